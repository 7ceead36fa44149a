/*
 * Keeps two process-wide hooks behind one mutex and hands them the paths of image files, while
 * trashing goes straight to FileIO. Setters and reporting calls share the mutex, so a hook can be
 * replaced while other threads report.
 */
#include "Platform/AttachmentHooks.h"

#include "Platform/FileIO.h"

#include <QMutex>

namespace wenk::Attachments {

namespace {

QMutex &hookMutex()
{
    static QMutex mutex;
    return mutex;
}
FileHook &savedHook()
{
    static FileHook hook;
    return hook;
}
FileHook &changedHook()
{
    static FileHook hook;
    return hook;
}

void callHook(const FileHook &hook, const QString &path)
{
    FileHook copy;
    {
        const QMutexLocker lock(&hookMutex());
        copy = hook;
    }
    // With the lock released, a hook may install another without deadlock, but a replaced hook may
    // still be running after its setter returns.
    if (copy) copy(path);
}

} // namespace

void moveToTrash(const QString &path)
{
    FileIO::trash(path);
}

void setOnImageSaved(FileHook hook)
{
    const QMutexLocker lock(&hookMutex());
    savedHook() = std::move(hook);
}

void setOnImageFileChanged(FileHook hook)
{
    const QMutexLocker lock(&hookMutex());
    changedHook() = std::move(hook);
}

void imageSaved(const QString &path)
{
    callHook(savedHook(), path);
}

void imageFileChanged(const QString &path)
{
    callHook(changedHook(), path);
}

} // namespace wenk::Attachments
