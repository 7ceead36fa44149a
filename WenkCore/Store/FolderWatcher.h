#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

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
    // A running watcher, or nullptr when the folder cannot be watched.
    static std::unique_ptr<FolderWatcher> create(const QString &folder, double latencySeconds,
                                                 std::function<void()> onChange);
    ~FolderWatcher() override;

private:
    FolderWatcher(int fd, double latencySeconds, std::function<void()> onChange);
    void addTree(const QString &path);
    void readEvents();
    void changed();
    void latencyEnded();

    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_latency;
    bool m_pending = false;
    QHash<int, QString> m_paths; // watch descriptor -> folder
    std::function<void()> m_onChange;
};

} // namespace wenk
