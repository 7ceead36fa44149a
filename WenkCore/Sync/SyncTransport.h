#pragma once

#include "Sync/SyncRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace wenk {

// How the sync engine talks to a server. The engine holds one transport for
// its whole life and calls it one call at a time, from its worker thread or
// (a send, while the slice before it is written back) a thread of its own;
// both calls block until the server answered and throw a SyncFailure (or
// another Error) when the whole call failed. A failure of single records of
// a send is in the result's `failed` instead.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    // The most records and deletions together that one send may carry; read
    // once, when the engine is made.
    virtual int maxBatchSize() const = 0;

    // Saves the records and deletes the deletions; every entry ends up in
    // exactly one of saved, deleted and failed.
    virtual SyncSendResult send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes) = 0;

    // The page of changes after `token` (none: from the beginning), with the
    // token after it, which the engine keeps opaque and hands back next time.
    virtual SyncFetchResult fetch(const std::optional<QByteArray> &token) = 0;

    // A folder the user shares twice keeps `keptZone`: the members of
    // `droppedZone`'s share are invited to the kept one where they are not
    // yet, and the dropped share ends, which detaches it on their devices.
    // Throws when that could not be done; a server without shares has
    // nothing to do.
    virtual void releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle)
    {
        Q_UNUSED(droppedZone);
        Q_UNUSED(keptZone);
        Q_UNUSED(keptTitle);
    }

    // Ends the share of the user's own zone `zone`, which detaches it on
    // its members' devices; a share already ended, or never made, is done.
    // Throws when that could not be done.
    virtual void endShare(const QString &zone) { Q_UNUSED(zone); }
};

} // namespace wenk
