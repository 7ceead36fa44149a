#include "Platform/LibraryPath.h"

#include "Platform/FileIO.h"

#include <QList>

#include <algorithm>

namespace wenk::LibraryPath {

bool isPlainName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/')) return false;
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return false;
    return name.toUtf8().size() <= FileIO::maxNameBytes;
}

bool isLibraryPath(QStringView path)
{
    if (path.isEmpty()) return true;
    const auto parts = path.split(u'/');
    return std::all_of(parts.cbegin(), parts.cend(), isPlainName);
}

} // namespace wenk::LibraryPath
