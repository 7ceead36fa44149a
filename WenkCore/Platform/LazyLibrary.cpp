#include "Platform/LazyLibrary.h"

#include <cstdio>

namespace wenk {

void LazyLibrary::reportMissing() const
{
    // The feature then says it is off in its own words; this says why.
    if (m_missing.isEmpty())
        std::fprintf(stderr, "[Wenk] %s\n", qPrintable(m_library.errorString()));
    else
        std::fprintf(stderr, "[Wenk] %s has no function %s\n", qPrintable(m_library.fileName()), qPrintable(m_missing));
}

} // namespace wenk
