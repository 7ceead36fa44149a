/*
 * Makes named thread pools, lists them under a lock, and waits for the listed ones in a routine Qt
 * runs as the application object is destroyed.
 */
#include "Platform/WorkPool.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>

#include <vector>

namespace wenk {

namespace {

QMutex poolsLock;
std::vector<QThreadPool *> pools;

void endPools()
{
    std::vector<QThreadPool *> ending;
    {
        // Copied so that the lock is free during the wait: a task calling makeWorkPool() would
        // otherwise block it forever.
        const QMutexLocker locker(&poolsLock);
        ending = pools;
    }
    // Waiting for done also ends every thread of the pool.
    for (QThreadPool *pool : ending) pool->waitForDone();
}

} // namespace

QThreadPool *makeWorkPool(const QString &name)
{
    auto *made = new QThreadPool;
    made->setObjectName(name);
    const QMutexLocker locker(&poolsLock);
    if (pools.empty() && QCoreApplication::instance()) qAddPostRoutine(endPools);
    pools.push_back(made);
    return made;
}

} // namespace wenk
