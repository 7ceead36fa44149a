#include "Store/FolderWatcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace wenk {

namespace {

constexpr uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
                                | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QString &folder, double latencySeconds,
                                                     std::function<void()> onChange)
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    int root = inotify_add_watch(fd, QFile::encodeName(folder).constData(), folderMask);
    if (root < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(fd, latencySeconds, std::move(onChange)));
    watcher->m_paths.insert(root, folder);
    watcher->addTree(folder);
    return watcher;
}

FolderWatcher::FolderWatcher(int fd, double latencySeconds, std::function<void()> onChange)
    : m_fd(fd), m_onChange(std::move(onChange))
{
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    m_latency.setSingleShot(true);
    m_latency.setInterval(std::max(0, int(latencySeconds * 1000.0 + 0.5)));
    connect(&m_latency, &QTimer::timeout, this, &FolderWatcher::latencyEnded);
}

FolderWatcher::~FolderWatcher()
{
    m_latency.stop();
    m_notifier->setEnabled(false);
    m_onChange = nullptr;
    ::close(m_fd);
}

void FolderWatcher::addTree(const QString &path)
{
    // Symbolic links are not followed: the scan does not follow them either,
    // and a link loop would never end.
    QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString dir = it.next();
        int wd = inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), folderMask);
        // Out of watches (ENOSPC) or gone already: the owner's regular rescans
        // still find what changed there.
        if (wd >= 0) m_paths.insert(wd, dir);
    }
}

void FolderWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break; // EAGAIN: drained
        for (char *p = buffer; p < buffer + n;) {
            auto *event = reinterpret_cast<struct inotify_event *>(p);
            p += sizeof(struct inotify_event) + event->len;
            any = true;
            if (event->mask & IN_Q_OVERFLOW) continue; // reported as a change all the same
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                const QString parent = m_paths.value(event->wd);
                if (parent.isEmpty()) continue;
                const QString dir = parent + u'/' + QFile::decodeName(event->name);
                int wd = inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), folderMask);
                if (wd >= 0) m_paths.insert(wd, dir);
                // Folders made inside it before the watch began.
                addTree(dir);
            }
        }
    }
    if (any) changed();
}

void FolderWatcher::changed()
{
    if (m_latency.isActive()) {
        m_pending = true;
        return;
    }
    m_latency.start();
    if (m_onChange) m_onChange();
}

void FolderWatcher::latencyEnded()
{
    if (!m_pending) return;
    m_pending = false;
    m_latency.start();
    if (m_onChange) m_onChange();
}

} // namespace wenk
