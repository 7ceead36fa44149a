/*
 * Keeps, for each key, its failures in a row and the time its wait ends.
 */
#include "Kitchen/Backoff.h"

#include <algorithm>

namespace wenk {

bool Backoff::isWaiting(const QString &key, qint64 now) const
{
    const auto found = m_keys.constFind(key);
    return found != m_keys.cend() && now < found->until;
}

void Backoff::failed(const QString &key, qint64 now)
{
    Entry &entry = m_keys[key];
    // 2^6 minutes already passes the hour: no need to count further.
    entry.failures = std::min(entry.failures + 1, 8);
    // The third failure shifts by 2 and waits 4 minutes; the seventh would wait 64 and is cut to
    // 60.
    entry.until = now + std::min(firstWaitMs << (entry.failures - 1), longestWaitMs);
}

void Backoff::prune(const QSet<QString> &kept, qint64 now)
{
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        // A kept key stays after its wait, so its next failure goes on doubling.
        if (!kept.contains(it.key()) && now >= it->until) it = m_keys.erase(it);
        else ++it;
    }
}

} // namespace wenk
