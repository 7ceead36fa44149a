#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace wenk {

// How long a key whose model request gave nothing waits before it is asked
// again: a minute after the first failure, doubling with each further one,
// at most an hour. A success forgets the key. Times are milliseconds of the
// caller's clock. Main thread only.
class Backoff {
public:
    static constexpr qint64 firstWaitMs = 60 * 1000;
    static constexpr qint64 longestWaitMs = 60 * 60 * 1000;

    bool isWaiting(const QString &key, qint64 now) const;
    void failed(const QString &key, qint64 now);
    void succeeded(const QString &key) { m_keys.remove(key); }
    // Forgets the keys not in `kept` whose wait is over.
    void prune(const QSet<QString> &kept, qint64 now);
    qsizetype size() const { return m_keys.size(); }

private:
    struct Entry {
        int failures = 0;
        qint64 until = 0;
    };
    QHash<QString, Entry> m_keys;
};

} // namespace wenk
