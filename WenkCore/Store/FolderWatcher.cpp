#include "Store/FolderWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wenk {

namespace {

constexpr uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
                                | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

QThreadPool &FolderWatcher::backgroundQueue()
{
    // One at a time, since a new library's watcher follows the old one's end.
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

// The inotify descriptor and what each watch stands for, shared by the
// watcher and the thread that may still be adding watches to it.
struct FolderWatcher::Watches {
    explicit Watches(int fd) : fd(fd) {}
    Watches(const Watches &) = delete;
    Watches &operator=(const Watches &) = delete;
    ~Watches() { ::close(fd); }

    bool watch(const QByteArray &dir)
    {
        const int wd = inotify_add_watch(fd, dir.constData(), folderMask);
        // Out of watches (ENOSPC) or gone already: the owner's regular rescans
        // still find what changed there.
        if (wd < 0) return false;
        const QMutexLocker locked(&mutex);
        paths.insert(wd, QFile::decodeName(dir));
        return true;
    }

    QString pathOf(int wd)
    {
        const QMutexLocker locked(&mutex);
        return paths.value(wd);
    }

    void forget(int wd)
    {
        const QMutexLocker locked(&mutex);
        paths.remove(wd);
    }

    // Watches every folder under `top`, which is watched already. Each
    // folder's watch begins before its entries are listed, so a folder made
    // in it meanwhile is either listed or reported. Symbolic links are not
    // followed: the scan does not follow them either, and a link loop would
    // never end. The entries' types come from the listing itself; only a
    // file system that does not give them costs a stat per entry.
    void addTree(const QByteArray &top)
    {
        std::vector<QByteArray> pending{top};
        while (!pending.empty() && !stopped.load(std::memory_order_relaxed)) {
            const QByteArray dir = std::move(pending.back());
            pending.pop_back();
            const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dirFd < 0) continue;
            DIR *listing = ::fdopendir(dirFd);
            if (!listing) {
                ::close(dirFd);
                continue;
            }
            while (const struct dirent *entry = ::readdir(listing)) {
                const char *name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info;
                    isFolder = ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
                }
                if (!isFolder) continue;
                QByteArray child = dir + '/' + name;
                if (watch(child)) pending.push_back(std::move(child));
            }
            ::closedir(listing);
        }
    }

    const int fd;
    std::atomic<bool> stopped = false;
    QMutex mutex;
    QHash<int, QString> paths; // watch descriptor -> folder
};

std::shared_ptr<FolderWatcher::Watches> FolderWatcher::watchRoot(const QString &folder)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    auto watches = std::make_shared<Watches>(fd);
    if (!watches->watch(QFile::encodeName(folder))) return nullptr;
    return watches;
}

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QString &folder, double latencySeconds,
                                                     std::function<void()> onChange)
{
    auto watches = watchRoot(folder);
    if (!watches) return nullptr;
    watches->addTree(QFile::encodeName(folder));
    std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(std::move(watches), latencySeconds, std::move(onChange)));
    watcher->m_ready = true;
    return watcher;
}

std::unique_ptr<FolderWatcher> FolderWatcher::createInBackground(const QString &folder, double latencySeconds,
                                                                 std::function<void()> onChange,
                                                                 std::function<void()> onReady)
{
    auto watches = watchRoot(folder);
    if (!watches) return nullptr;
    std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(watches, latencySeconds, std::move(onChange)));
    watcher->m_onReady = std::move(onReady);
    backgroundQueue().start([watches, top = QFile::encodeName(folder), self = QPointer<FolderWatcher>(watcher.get())] {
        watches->addTree(top);
        if (watches->stopped) return;
        // The pointer is looked at on the main thread only.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (!self) return;
                    self->m_ready = true;
                    if (self->m_onReady) self->m_onReady();
                },
                Qt::QueuedConnection);
    });
    return watcher;
}

FolderWatcher::FolderWatcher(std::shared_ptr<Watches> watches, double latencySeconds, std::function<void()> onChange)
    : m_watches(std::move(watches)), m_onChange(std::move(onChange))
{
    m_notifier = new QSocketNotifier(m_watches->fd, QSocketNotifier::Read, this);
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
    m_onReady = nullptr;
    // A walk still under way ends at its next folder; the descriptor is
    // closed when it has.
    m_watches->stopped = true;
}

void FolderWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        ssize_t n = ::read(m_watches->fd, buffer, sizeof buffer);
        if (n <= 0) break; // EAGAIN: drained
        for (char *p = buffer; p < buffer + n;) {
            auto *event = reinterpret_cast<struct inotify_event *>(p);
            p += sizeof(struct inotify_event) + event->len;
            any = true;
            if (event->mask & IN_Q_OVERFLOW) continue; // reported as a change all the same
            if (event->mask & IN_IGNORED) {
                m_watches->forget(event->wd);
                continue;
            }
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                const QString parent = m_watches->pathOf(event->wd);
                if (parent.isEmpty()) continue;
                const QByteArray dir = QFile::encodeName(parent) + '/' + QByteArray(event->name);
                // With the folders made inside it before the watch began.
                if (m_watches->watch(dir)) m_watches->addTree(dir);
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
