/*
 * Makes the library's thread pool on first use and then returns the same one.
 */
#include "Store/LibraryWork.h"

#include "Platform/WorkPool.h"

#include <QThreadPool>

namespace wenk {

using namespace Qt::StringLiterals;

QThreadPool &libraryWork()
{
    static QThreadPool *pool = makeWorkPool(u"fm.dask.wenkhalvira.library"_s);
    return *pool;
}

} // namespace wenk
