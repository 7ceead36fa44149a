// Creating and saving notes of the synced library. A save runs on the
// library's save queue, one after another, so typing never waits for the
// database; it merges an edit with what another device wrote meanwhile, and
// keeps the other text as a conflict copy when the two collide.
#include "Store/NoteStore.h"

#include "Database/SyncedLibrary.h"
#include "Database/SyncedPaths.h"
#include "Platform/Platform.h"
#include "Store/SyncedLibraryState.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <cstdio>

namespace wenk {

using namespace Qt::StringLiterals;
using SyncedLibrary::Signature;

namespace {

// What a save needs of a note, copied off the main thread.
struct SaveItem {
    QUuid id;
    QString text;
    QString relPath;
    std::optional<QString> base;
    QDateTime created;
    QDateTime modified;
    // The path the note's title asks for, made free already.
    std::optional<QString> rename;
};

QSet<QString> takenRows(DatabaseConnection &db)
{
    QSet<QString> taken;
    auto rows = db.query(u"SELECT lower(relPath) FROM note"_s);
    while (rows.next()) taken.insert(rows.text(0));
    return taken;
}

// The other side's text, kept beside the note as "<name> (conflict, elsewhere d MMM HH-mm).md".
std::pair<Signature, QString> keepConflictCopy(DatabaseConnection &db, const StoredNote &row, const QString &relPath)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString stem = relPath.section(u'/', -1);
    if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0) stem.truncate(dot);
    const QString path = SyncedLibrary::uniqueRelPath(
        relPathForTitle(stem + SyncedLibrary::conflictSuffix(u"elsewhere"_s, now, true), SyncedLibrary::parentFolder(relPath),
                        u"md"_s),
        takenRows(db));
    const QUuid id = QUuid::createUuid();
    LocalStore::insertNote(db, StoredNote::make(row.body, path, id, now));
    return {*SyncedLibrary::signature(db, id), row.body};
}

SyncedSaveResult saveOne(const LocalStore &store, const SaveItem &item)
{
    SyncedSaveResult result{item.id, item.text, item.text, std::nullopt, std::nullopt, std::nullopt};
    try {
        bool purge = false;
        store.write([&](DatabaseConnection &db) {
            const auto row = LocalStore::note(db, item.id);
            QString relPath = item.relPath;
            if (!row) {
                // Deleted elsewhere while it was edited: written back, at a
                // path no other note has meanwhile taken.
                relPath = SyncedLibrary::uniqueRelPath(relPath, takenRows(db));
                LocalStore::insertNote(db, StoredNote::make(item.text, relPath, item.id, item.created, item.modified));
            } else {
                relPath = row->relPath;
                const auto merged = SyncedLibrary::mergeEdit(item.base, item.text, row->body);
                double window = 300;
                if (merged.conflict) {
                    result.conflictCopy = keepConflictCopy(db, *row, relPath);
                    // The other text also becomes a version before this one replaces it.
                    window = 0;
                }
                result.saved = merged.text;
                purge = LocalStore::saveBody(db, item.id, merged.text, item.modified, window);
            }
            if (item.rename && item.rename->toLower() != relPath.toLower()) {
                QSet<QString> taken = takenRows(db);
                taken.remove(relPath.toLower());
                LocalStore::setRelPath(db, item.id, SyncedLibrary::uniqueRelPath(*item.rename, taken),
                                       QDateTime::currentDateTime());
            }
            result.signature = SyncedLibrary::signature(db, item.id);
        });
        if (result.conflictCopy)
            syncLog(u"note "_s + syncedIdText(item.id) + u" changed elsewhere while editing; kept this device\u2019s text"_s);
        // A note just locked leaves no plain text in the file.
        if (purge) store.purgeDeletedText();
    } catch (const Error &error) {
        result.failure = error.description();
        result.saved = item.text;
        result.signature.reset();
        result.conflictCopy.reset();
    }
    return result;
}

} // namespace

std::optional<Note> NoteStore::createSyncedNote(const QString &text, const QString &folder,
                                                const std::optional<QString> &title, bool markCreated)
{
    requireMainThread();
    const auto state = m_synced;
    if (!state) return std::nullopt;
    const QString place = isLibraryPath(folder) ? folder : QString();
    const QString name = cleanName(title.value_or(u"Untitled"_s)).value_or(u"Untitled"_s) + u".md"_s;
    const QString relPath = SyncedLibrary::uniqueRelPath(SyncedLibrary::joinPath(place, name), takenSyncedPaths());
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid id = QUuid::createUuid();
    std::optional<Signature> signature;
    try {
        state->store->write([&](DatabaseConnection &db) {
            LocalStore::insertNote(db, StoredNote::make(text, relPath, id, now, now));
        });
        signature = SyncedLibrary::signatureInStore(*state->store, id);
    } catch (const Error &error) {
        Platform::presentError(error);
        return std::nullopt;
    }
    if (!signature) return std::nullopt;
    Note made = SyncedLibrary::note(*signature, text);
    if (m_bodies) made.releaseText(m_bodies, true);
    state->applied.insert(id, *signature);
    if (markCreated) m_createdThisSession.insert(id);
    changeNotes([&](QList<Note> &notes) { notes.append(made); });
    refreshSyncedFolders();
    return made;
}

void NoteStore::saveSyncedNotes(bool wait)
{
    requireMainThread();
    const auto state = m_synced;
    if (!state) {
        m_dirty.clear();
        return;
    }
    QList<SaveItem> items;
    // Names chosen in this save: two new notes with one title get two paths.
    QSet<QString> chosen;
    for (const Note &note : std::as_const(m_notes)) {
        if (!m_dirty.contains(note.id)) continue;
        const auto text = currentText(note);
        if (!text) {
            // Kept dirty: the edit is not dropped, a later save tries again.
            syncLog(u"not saving note "_s + syncedIdText(note.id) + u": its text isn't loaded"_s);
            continue;
        }
        SaveItem item{note.id, *text, syncedRelPath(note), state->base.value(note.id), note.created, note.modified,
                      std::nullopt};
        if (!state->base.contains(note.id)) item.base.reset();
        if (m_createdThisSession.contains(note.id) && note.title() != u"Untitled"_s) {
            const QString extension = [&] {
                const QString name = item.relPath.section(u'/', -1);
                const qsizetype dot = name.lastIndexOf(u'.');
                return dot > 0 ? name.mid(dot + 1) : u"md"_s;
            }();
            const QString name = cleanName(FolderScan::sanitize(note.title())).value_or(u"Untitled"_s);
            const QString wanted =
                SyncedLibrary::joinPath(SyncedLibrary::parentFolder(item.relPath), name + u'.' + extension);
            if (wanted.toLower() != item.relPath.toLower()) {
                QSet<QString> taken = takenSyncedPaths() + chosen;
                taken.remove(item.relPath.toLower());
                item.rename = SyncedLibrary::uniqueRelPath(wanted, taken);
                chosen.insert(item.rename->toLower());
            }
        }
        m_dirty.remove(note.id);
        state->saving.insert(note.id);
        items.append(std::move(item));
    }
    // Ids without a note (deleted meanwhile) have nothing left to save.
    m_dirty.removeIf([&](const QUuid &id) { return positionOf(id) < 0; });

    if (!items.isEmpty()) {
        auto batch = std::make_shared<SyncedSaveBatch>();
        const QPointer<NoteStore> self(this);
        const std::weak_ptr<SyncedSaveBatch> weakBatch = batch;
        batch->results = QtConcurrent::run(&state->saveQueue, [database = state->store, items, self, weakBatch] {
            QList<SyncedSaveResult> results;
            results.reserve(items.size());
            for (const SaveItem &item : items) results.append(saveOne(*database, item));
            onMainThread(self, [weakBatch](NoteStore &store) {
                if (const auto done = weakBatch.lock()) store.finishSyncedSaves(false, done.get());
            });
            return results;
        });
        state->saves.append(std::move(batch));
    }
    if (wait) finishSyncedSaves(true);
}

void NoteStore::finishSyncedSaves(bool wait, const SyncedSaveBatch *upTo)
{
    const auto state = m_synced;
    if (!state) return;
    while (!state->saves.isEmpty()) {
        const auto batch = state->saves.first();
        const bool asked = wait || batch.get() == upTo ||
                           std::any_of(state->saves.cbegin(), state->saves.cend(),
                                       [&](const auto &later) { return later.get() == upTo; });
        if (!batch->results.isFinished() && !asked) break;
        // Saves finish in order: one asked for waits for those before it.
        batch->results.waitForFinished();
        state->saves.removeFirst();
        for (const SyncedSaveResult &result : batch->results.result()) applySyncedSave(result);
        if (batch.get() == upTo && !wait) break;
    }
    // What the rows changed meanwhile for the notes just saved.
    if (state->passedOver && state->saving.isEmpty() && !state->loading && !state->pending) {
        state->passedOver = false;
        state->pending = state->lastList;
        loadPendingSyncedChanges();
    }
}

void NoteStore::applySyncedSave(const SyncedSaveResult &result)
{
    const auto state = m_synced;
    state->saving.remove(result.id);
    const auto unpin = [&] {
        if (state->pinnedEdits.remove(result.id) && m_bodies) m_bodies->unpin(result.id);
    };
    const qsizetype position = positionOf(result.id);
    if (result.failure) {
        syncLog(u"saving note "_s + syncedIdText(result.id) + u" failed: "_s + *result.failure);
        // Tried again at the next save; its base and pin stay.
        if (position >= 0) m_dirty.insert(result.id);
        return;
    }
    if (position < 0) {
        // Deleted while it was saved.
        state->base.remove(result.id);
        unpin();
        return;
    }
    // Typed into while the save ran: the next save merges that edit with
    // what this one wrote.
    const bool editedSince = m_dirty.contains(result.id);
    changeNotes([&](QList<Note> &notes) {
        Note &note = notes[position];
        if (editedSince) {
            state->base.insert(result.id, result.taken);
        } else {
            if (result.saved != result.taken) note.setText(result.saved);
            state->base.remove(result.id);
            if (m_bodies && note.holdsText()) note.releaseText(m_bodies, true);
        }
        if (result.signature) {
            const QDateTime modified = note.modified;
            SyncedLibrary::applyMeta(*result.signature, note);
            if (editedSince) note.modified = modified;
            state->applied.insert(result.id, *result.signature);
        }
        if (result.conflictCopy) {
            const auto &[signature, text] = *result.conflictCopy;
            Note copy = SyncedLibrary::note(signature, text);
            if (m_bodies) copy.releaseText(m_bodies, true);
            state->applied.insert(signature.id, signature);
            notes.append(std::move(copy));
        }
    });
    if (!editedSince) unpin();
    refreshSyncedFolders();
}

} // namespace wenk
