// The synced library: its notes are rows of the local database. Opening it,
// the first load, the observation of the rows and the application of what
// changed there to the notes, folders and favourites in memory.
#include "Store/NoteStore.h"

#include "Database/SyncedLibrary.h"
#include "Database/SyncedPaths.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Store/SyncedLibraryState.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace wenk {

using namespace Qt::StringLiterals;
using SyncedLibrary::Signature;

QString syncedIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

SyncedLibraryState::SyncedLibraryState(std::shared_ptr<LocalStore> store, Defaults &defaults, quint64 opening)
    : store(std::move(store)), opening(opening)
{
    const QStringList folders = defaults.stringList(u"syncedEmptyFolders"_s).value_or(QStringList());
    extraFolders = QSet<QString>(folders.cbegin(), folders.cend());
    saveQueue.setMaxThreadCount(1);
}

SyncedLibraryState::~SyncedLibraryState()
{
    observation.cancel();
    // A save under way finishes writing before its database goes.
    saveQueue.waitForDone();
}

int NoteStore::saveDelayMs() const
{
    // Rows are written whole and observed by sync: fewer, later saves.
    return m_library.isSynced() ? 1500 : 600;
}

QString NoteStore::syncedRelPath(const Note &note)
{
    if (note.filePath()) return SyncedLibrary::relPath(*note.filePath());
    return relPathForText(note.text(), QString());
}

void NoteStore::openSynced(std::shared_ptr<LocalStore> store)
{
    requireMainThread();
    QElapsedTimer started;
    started.start();
    if (!store) {
        Platform::presentError(Error(u"The synced library couldn\u2019t be opened."_s));
        return;
    }
    if (m_library.isSynced()) return;

    saveNow();
    resetForLibrarySwitch();
    m_builtInLoaded = false;
    setNotes({});
    setFolders({});

    // Texts come from the rows; a store that is gone reads nothing.
    const std::weak_ptr<LocalStore> source = store;
    installBodyLoader(std::make_shared<BodyLoader>(
        BodyLoader::defaultMaxEntries, BodyLoader::defaultMaxBytes,
        [source](const QUuid &id, const QString &) -> std::optional<QString> {
            const auto held = source.lock();
            if (!held) return std::nullopt;
            try {
                return held->read([&](DatabaseConnection &db) { return LocalStore::readStoredBody(db, id); });
            } catch (const Error &) {
                return std::nullopt;
            }
        }));

    setLibrary(Library::synced());
    m_defaults->set(u"lastLibrary"_s, u"synced"_s);
    setLoading(false);

    auto state = std::make_shared<SyncedLibraryState>(store, *m_defaults, m_opening);
    m_synced = state;

    try {
        const auto signatures = store->read([](DatabaseConnection &db) { return SyncedLibrary::allSignatures(db); });
        auto loaded = SyncedLibrary::loadNotes(signatures, *store, m_bodies, 256);
        const auto diff = SyncedLibrary::diff({}, signatures);
        applySyncedChanges(diff.needBody, diff.metaOnly, diff.removed, std::move(loaded), signatures);
    } catch (const Error &error) {
        syncLog(u"loading the synced library failed: "_s + error.description());
    }
    syncLog(u"synced library: %1 notes ready in %2 ms"_s.arg(m_notes.size()).arg(double(started.nsecsElapsed()) / 1e6,
                                                                                   0, 'f', 0));

    const QPointer<NoteStore> self(this);
    const std::weak_ptr<SyncedLibraryState> weakState = state;
    state->observation = store->writer()->observe(
        [](DatabaseConnection &db) { return SyncedLibrary::allSignatures(db); },
        [self, weakState](const QList<Signature> &list) {
            const auto held = weakState.lock();
            if (!self || !held || self->m_synced != held) return;
            self->requireMainThread();
            held->pending = list;
            if (!held->loading) self->loadPendingSyncedChanges();
        },
        [](const DatabaseError &error) { syncLog(u"library observation failed: "_s + error.description()); });
}

void NoteStore::closeSyncedLibrary()
{
    if (!m_synced) return;
    // Edits still on their way are written before the library goes.
    finishSyncedSaves(true);
    m_synced->observation.cancel();
    for (const QUuid &id : std::as_const(m_synced->pinnedEdits))
        if (m_bodies) m_bodies->unpin(id);
    m_synced.reset();
}

void NoteStore::loadPendingSyncedChanges()
{
    const auto state = m_synced;
    if (!state || !state->pending) return;
    const QList<Signature> list = *std::exchange(state->pending, std::nullopt);
    const auto diff = SyncedLibrary::diff(state->applied, list);
    if (diff.isEmpty()) return;
    state->loading = true;

    // A note being edited or saved keeps its text; its row is read again
    // once the save has settled it.
    QList<Signature> toLoad;
    for (const Signature &s : diff.needBody)
        if (!m_dirty.contains(s.id) && !state->saving.contains(s.id)) toLoad.append(s);

    const QPointer<NoteStore> self(this);
    const std::weak_ptr<SyncedLibraryState> weakState = state;
    QThreadPool::globalInstance()->start([self, weakState, database = state->store, bodies = m_bodies, toLoad, diff,
                                          list] {
        QHash<QUuid, Note> loaded;
        try {
            loaded = SyncedLibrary::loadNotes(toLoad, *database, bodies, 256);
        } catch (const Error &error) {
            syncLog(u"loading notes failed: "_s + error.description());
        }
        onMainThread(self, [weakState, diff, list, loaded = std::move(loaded)](NoteStore &store) mutable {
            const auto held = weakState.lock();
            // Another library (or another opening of this one) took over.
            if (!held || store.m_synced != held) return;
            store.applySyncedChanges(diff.needBody, diff.metaOnly, diff.removed, std::move(loaded), list);
            held->loading = false;
            if (held->pending) store.loadPendingSyncedChanges();
        });
    });
}

void NoteStore::applySyncedSignature(qsizetype position, const Signature &signature)
{
    SyncedLibrary::applyMeta(signature, m_notes[position]);
    // The row's text may have changed elsewhere since the note's was read:
    // only its metadata counts as applied, so the next observed list still
    // brings the text.
    Signature applied = signature;
    const auto known = m_synced->applied.constFind(signature.id);
    applied.contentHash = known == m_synced->applied.cend() ? QString() : known->contentHash;
    m_synced->applied.insert(signature.id, applied);
}

void NoteStore::applySyncedChanges(const QList<Signature> &needBody, const QList<Signature> &metaOnly,
                                   const QList<QUuid> &removed, QHash<QUuid, Note> loaded, const QList<Signature> &all)
{
    const auto state = m_synced;
    if (!state) return;
    const auto busy = [&](const QUuid &id) { return m_dirty.contains(id) || state->saving.contains(id); };

    QList<Note> notes = m_notes;
    QHash<QUuid, qsizetype> positions;
    positions.reserve(notes.size() + needBody.size());
    for (qsizetype i = 0; i < notes.size(); ++i) positions.insert(notes[i].id, i);
    bool changed = false;

    for (const Signature &s : needBody) {
        // A note being edited keeps this device's text until its save merges.
        if (busy(s.id)) {
            state->passedOver = true;
            continue;
        }
        const auto found = loaded.find(s.id);
        // Not read (its row went, or the read failed): offered again next time.
        if (found == loaded.end()) continue;
        const auto at = positions.constFind(s.id);
        if (at != positions.cend()) {
            Note &note = notes[*at];
            if (note.contentStamp() != found->contentStamp()) note.adoptContent(*found);
            // What the cache holds may be older than the row just read.
            if (m_bodies) m_bodies->forget(s.id);
            SyncedLibrary::applyMeta(s, note);
        } else {
            positions.insert(s.id, notes.size());
            notes.append(std::move(*found));
            if (m_bodies) m_bodies->forget(s.id);
        }
        state->applied.insert(s.id, s);
        changed = true;
    }
    for (const Signature &s : metaOnly) {
        const auto at = positions.constFind(s.id);
        if (at == positions.cend()) continue;
        SyncedLibrary::applyMeta(s, notes[*at]);
        state->applied.insert(s.id, s);
        changed = true;
    }

    QSet<QUuid> gone;
    for (const QUuid &id : removed) {
        if (!busy(id)) gone.insert(id);
        else state->passedOver = true;
    }
    if (!gone.isEmpty()) {
        notes.removeIf([&](const Note &note) { return gone.contains(note.id); });
        for (const QUuid &id : std::as_const(gone)) {
            state->applied.remove(id);
            state->base.remove(id);
            if (m_bodies) m_bodies->forget(id);
        }
        changed = true;
    }
    if (changed) setNotes(std::move(notes));

    state->favorites.clear();
    for (const Signature &s : all)
        if (s.favorite) state->favorites.insert(s.id);
    refreshSyncedFolders();
    mirrorSyncedFavorites();
}

void NoteStore::refreshSyncedFolders()
{
    if (!m_synced) return;
    QSet<QString> folders;
    for (const Note &note : std::as_const(m_notes)) {
        if (note.trashed || !note.filePath()) continue;
        SyncedLibrary::addFolderWithAncestors(SyncedLibrary::parentFolder(SyncedLibrary::relPath(*note.filePath())),
                                              folders);
    }
    for (const QString &folder : std::as_const(m_synced->extraFolders))
        SyncedLibrary::addFolderWithAncestors(folder, folders);
    if (folders != m_folders) setFolders(folders);
}

void NoteStore::mirrorSyncedFavorites()
{
    if (!m_synced) return;
    QSet<QUuid> present;
    present.reserve(m_notes.size());
    for (const Note &note : std::as_const(m_notes)) present.insert(note.id);

    QStringList keys;
    QSet<QString> held;
    for (const QString &key : std::as_const(m_favorites)) {
        if (key.startsWith(u"note:"_s)) {
            const QUuid id = QUuid::fromString(QStringView(key).sliced(5));
            // Only a note this library holds can tell that it is no favourite.
            if (!id.isNull() && present.contains(id) && !m_synced->favorites.contains(id)) continue;
        }
        keys.append(key);
        held.insert(key);
    }
    QStringList added;
    for (const QUuid &id : std::as_const(m_synced->favorites)) {
        const QString key = u"note:"_s + syncedIdText(id);
        if (!held.contains(key)) added.append(key);
    }
    std::sort(added.begin(), added.end());
    keys += added;
    if (keys != m_favorites) storeFavorites(keys);
}

QSet<QString> NoteStore::takenSyncedPaths() const
{
    QSet<QString> taken;
    taken.reserve(m_notes.size());
    for (const Note &note : std::as_const(m_notes)) taken.insert(syncedRelPath(note).toLower());
    return taken;
}

void NoteStore::syncedWillEdit(const Note &note)
{
    if (!m_synced || m_synced->base.contains(note.id)) return;
    const auto text = currentText(note);
    if (!text) return;
    m_synced->base.insert(note.id, *text);
    // Until a save of it succeeds, the edit exists only in memory: the body
    // cache must not let it go.
    if (m_bodies && !m_synced->pinnedEdits.contains(note.id)) {
        m_bodies->pin(note.id);
        m_synced->pinnedEdits.insert(note.id);
    }
}

} // namespace wenk
