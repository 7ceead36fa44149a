#pragma once

#include "Database/LocalStore.h"
#include "Database/SyncedLibrary.h"
#include "Sync/SyncLog.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <memory>
#include <optional>

namespace wenk {

class Defaults;

// What one note's save wrote, handed back to the main thread.
struct SyncedSaveResult {
    QUuid id;
    // The text the note had when its save was taken, and the one written
    // (a merge of it with the row's).
    QString taken;
    QString saved;
    std::optional<SyncedLibrary::Signature> signature;
    // The other side's text, kept as a note of its own after a collision.
    std::optional<std::pair<SyncedLibrary::Signature, QString>> conflictCopy;
    // Why it failed; then nothing was written for it.
    std::optional<QString> failure;
};

// One save of the dirty notes, running on the library's save queue.
struct SyncedSaveBatch {
    QFuture<QList<SyncedSaveResult>> results;
    bool handled = false;
};

// The store's state of the open synced library: the database, what of it the
// notes in memory show, and the edits on their way into it. Main thread only,
// but for the save queue, which gets copies.
struct SyncedLibraryState {
    SyncedLibraryState(std::shared_ptr<LocalStore> store, Defaults &defaults, quint64 opening);
    ~SyncedLibraryState();

    std::shared_ptr<LocalStore> store;
    DatabaseObservation observation;
    // Per note, the row's signature last applied to the note in memory.
    QHash<QUuid, SyncedLibrary::Signature> applied;
    // Per edited note, its text before its first edit since its last save:
    // what a row changed elsewhere is merged against.
    QHash<QUuid, QString> base;
    // Notes whose flag row says favourite.
    QSet<QUuid> favorites;
    // The newest observed rows not yet applied.
    std::optional<QList<SyncedLibrary::Signature>> pending;
    bool loading = false;
    // Folders made by hand, kept while empty ("syncedEmptyFolders").
    QSet<QString> extraFolders;

    // The store's opening this state belongs to: late results of another are dropped.
    quint64 opening = 0;
    // Notes whose text the body cache holds pinned from their first edit
    // until a save of it succeeded.
    QSet<QUuid> pinnedEdits;
    // Notes being saved: neither loaded nor removed by an observed list meanwhile.
    QSet<QUuid> saving;
    // A change of the rows was passed over for a note being edited or saved:
    // the rows are read again once saves settle, since no further change of
    // them may come to bring it.
    bool passedOver = false;
    // Saves run here one after another, in the order they were asked for.
    QThreadPool saveQueue;
    QList<std::shared_ptr<SyncedSaveBatch>> saves;
};

// A note id as the logs and favourite keys write it: upper case, no braces.
QString syncedIdText(const QUuid &id);

} // namespace wenk
