#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QThreadPool;

namespace wenk {

// Tells its owner that something changed somewhere under one folder: no
// paths, only "look again". Watches every folder of the tree (new ones as they
// appear) and calls onChange on the thread that created it (the main thread).
// The first change after a quiet spell is reported at once; later ones within
// the latency are gathered into one more call. A lost event queue is reported
// as a change. Dropping the watcher stops it; no call follows.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    // A running watcher, or nullptr when the folder cannot be watched. Every
    // folder of the tree is watched when it returns.
    static std::unique_ptr<FolderWatcher> create(const QString &folder, double latencySeconds,
                                                 std::function<void()> onChange);
    // The same, but only the folder itself is watched when it returns: the
    // folders under it are found and watched on a thread of their own (a tree
    // of thousands of folders took the launch's main thread tens of
    // milliseconds). onReady follows on this thread once all of them are;
    // a change in a folder not yet watched is reported only if it happens
    // after that folder's watch began, so whoever looked at the tree before
    // onReady looks again then.
    static std::unique_ptr<FolderWatcher> createInBackground(const QString &folder, double latencySeconds,
                                                             std::function<void()> onChange,
                                                             std::function<void()> onReady);
    ~FolderWatcher() override;

    // Every folder found in the tree at the start is watched.
    bool isReady() const { return m_ready; }
    // Where the background watchers walk their trees, one at a time.
    static QThreadPool &backgroundQueue();

private:
    struct Watches;

    FolderWatcher(std::shared_ptr<Watches> watches, double latencySeconds, std::function<void()> onChange);
    static std::shared_ptr<Watches> watchRoot(const QString &folder);
    void readEvents();
    void changed();
    void latencyEnded();

    std::shared_ptr<Watches> m_watches;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_latency;
    bool m_pending = false;
    bool m_ready = false;
    std::function<void()> m_onChange;
    std::function<void()> m_onReady;
};

} // namespace wenk
