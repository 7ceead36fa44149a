#include "Store/LibraryWork.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace wenk {

using namespace Qt::StringLiterals;

QThreadPool &libraryWork()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(u"fm.dask.wenkhalvira.library"_s);
        // Never deleted (work may still be queued at exit), but nothing of it
        // runs past the application object.
        if (QCoreApplication::instance()) qAddPostRoutine([] { libraryWork().waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace wenk
