// Note and folder operations of the synced library: each writes the rows in
// one transaction, all or nothing, then brings the notes, folders and
// favourites in memory up to date without waiting for the observation,
// which later delivers the same rows.
#include "Store/NoteStore.h"

#include "Database/SyncedLibrary.h"
#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"
#include "Platform/Text.h"
#include "Store/SyncedLibraryState.h"

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;
using SyncedLibrary::Signature;

namespace {

// A path without a slash comes back whole, so a top-level "a.md" yields "a.md".
QString lastComponent(const QString &path)
{
    return path.section(u'/', -1);
}

// The slash is added before the prefix test to keep siblings apart: "Work/2024" is within "Work",
// "Workshop" is not. A folder counts as within itself, and the comparison is case-sensitive.
bool isWithinFolder(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

// Runs the change as one write, then copies the rows' new metadata into the notes in memory. The
// result tells whether the write succeeded, not whether memory is up to date; callers touch extra
// folders and favourites only after true. The ids merely name the rows to read back, so the change
// must cover the same notes. With no ids it still runs and refreshes the folders.
bool NoteStore::updateSyncedNotes(const QList<QUuid> &ids, const std::function<void(DatabaseConnection &)> &change)
{
    requireMainThread();
    const auto state = m_synced;
    if (!state) return false;
    saveNow();
    QList<std::optional<Signature>> signatures;
    try {
        state->store->write(change);
    } catch (const Error &error) {
        Platform::presentError(error);
        return false;
    }
    try {
        // One entry per id, empty ones included, so that signatures[i] belongs to ids[i] below.
        signatures = state->store->read([&](DatabaseConnection &db) {
            QList<std::optional<Signature>> read;
            for (const QUuid &id : ids) read.append(SyncedLibrary::signature(db, id));
            return read;
        });
    } catch (const Error &error) {
        // Written, but not read back: the observation brings the rows.
        Platform::presentError(error);
        return true;
    }
    changeNotes([&](QList<Note> &) {
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // Looked up by id at this point because positions found before the save and the write
            // may have shifted. A note no longer in memory, or a row no longer in the database, is
            // skipped.
            const qsizetype position = positionOf(ids[i]);
            if (position >= 0 && signatures[i]) applySyncedSignature(position, *signatures[i]);
        }
    });
    refreshSyncedFolders();
    return true;
}

void NoteStore::setSyncedPinned(const QUuid &id)
{
    const auto found = note(id);
    if (!found) return;
    // The new state is fixed here from the note in memory; the transaction writes that value and
    // does not toggle whatever the row holds.
    const bool pinned = !found->pinned;
    updateSyncedNotes({id}, [&](DatabaseConnection &db) {
        LocalStore::updateMeta(db, id, LocalStore::pinning(pinned, QDateTime::currentDateTime()));
    });
}

// Writes the row first and changes the set afterwards, so a failed write leaves both as they were.
// The list of favourite keys is not touched here.
bool NoteStore::setSyncedFavorite(const QUuid &id, bool on)
{
    const auto state = m_synced;
    if (!state) return false;
    try {
        state->store->setFavorite(id, on, QDateTime::currentDateTime());
    } catch (const Error &error) {
        Platform::presentError(error);
        return false;
    }
    if (on) state->favorites.insert(id);
    else state->favorites.remove(id);
    return true;
}

void NoteStore::trashSyncedNotes(const QUuid &id, bool trashed)
{
    const auto state = m_synced;
    if (!state) return;
    const bool written = updateSyncedNotes({id}, [&](DatabaseConnection &db) {
        LocalStore::setTrashed(db, id, trashed, QDateTime::currentDateTime());
    });
    // A note that stays out of the Trash stays a favourite.
    if (written && trashed && state->favorites.contains(id)) setFavorite(u"note:"_s + syncedIdText(id), false);
}

// All rows go in one write sharing one time. An empty list returns before anything is saved or
// written.
void NoteStore::deleteSyncedNotes(const QList<QUuid> &ids)
{
    requireMainThread();
    const auto state = m_synced;
    if (!state || ids.isEmpty()) return;
    saveNow();
    try {
        const QDateTime now = QDateTime::currentDateTime();
        state->store->write([&](DatabaseConnection &db) {
            for (const QUuid &id : ids) LocalStore::removeNote(db, id, true, now);
        });
    } catch (const Error &error) {
        // Nothing was removed: every note stays in the list.
        Platform::presentError(error);
        return;
    }
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    changeNotes([&](QList<Note> &notes) { notes.removeIf([&](const Note &note) { return gone.contains(note.id); }); });
    // Bookkeeping kept by id has to go with the note: a leftover base would make syncedWillEdit
    // skip recording a new one. The remove on pinnedEdits tells whether a pin was held, so each
    // pin is released once.
    for (const QUuid &id : ids) {
        state->applied.remove(id);
        state->base.remove(id);
        m_createdThisSession.remove(id);
        m_dirty.remove(id);
        if (state->pinnedEdits.remove(id) && m_bodies) m_bodies->unpin(id);
    }
    refreshSyncedFolders();
}

// Keeps the file name and changes the folder. Where the name is taken there, uniqueRelPath picks
// the path, whereas renameSyncedNote refuses.
void NoteStore::moveSyncedNote(const QUuid &id, const QString &folder)
{
    if (!m_synced || !isLibraryPath(folder)) return;
    const auto found = note(id);
    if (!found || found->folderPath == folder) return;
    const QString current = syncedRelPath(*found);
    QSet<QString> taken = takenSyncedPaths();
    // The note's own path must not count as taken: paths are compared in lower case, so moving
    // from "work" to "Work" would otherwise collide with itself.
    taken.remove(current.toLower());
    const QString path = SyncedLibrary::uniqueRelPath(SyncedLibrary::joinPath(folder, lastComponent(current)), taken);
    updateSyncedNotes({id}, [&](DatabaseConnection &db) {
        LocalStore::setRelPath(db, id, path, QDateTime::currentDateTime());
    });
}

void NoteStore::renameSyncedNote(const QUuid &id, const QString &name)
{
    if (!m_synced) return;
    const auto found = note(id);
    if (!found) return;
    const auto clean = cleanName(name);
    if (!clean) return;
    const QString current = syncedRelPath(*found);
    const QString file = lastComponent(current);
    // The last dot splits the name: "a.b.md" gives "a.b" and "md". A dot at position 0 starts no
    // extension, so ".notes" is compared whole and its new name gets "md".
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString extension = dot > 0 ? file.mid(dot + 1) : u"md"_s;
    if (*clean == (dot > 0 ? file.left(dot) : file)) return;
    const QString path = SyncedLibrary::joinPath(SyncedLibrary::parentFolder(current), *clean + u'.' + extension);
    QSet<QString> taken = takenSyncedPaths();
    taken.remove(current.toLower());
    if (taken.contains(path.toLower())) {
        Platform::beep();
        return;
    }
    // The user's name sticks.
    m_createdThisSession.remove(id);
    // The id has to leave m_createdThisSession before this call, which saves first:
    // saveSyncedNotes picks a path from the title for notes in that set.
    updateSyncedNotes({id}, [&](DatabaseConnection &db) {
        LocalStore::setRelPath(db, id, path, QDateTime::currentDateTime());
    });
}

// Writes no row: a folder without notes exists only as an entry in extraFolders, stored in the
// defaults. Returns the path really used, which may carry a number.
std::optional<QString> NoteStore::createSyncedFolder(const QString &name, const QString &parent)
{
    requireMainThread();
    const auto state = m_synced;
    const auto clean = cleanName(name);
    if (!state || !clean || !isLibraryPath(parent)) return std::nullopt;
    QSet<QString> taken;
    for (const QString &folder : std::as_const(m_folders)) taken.insert(folder.toLower());
    QString path = SyncedLibrary::joinPath(parent, *clean);
    // With "Ideas" and "Ideas 2" taken, n reaches 3 and gives "Ideas 3". Each try starts from the
    // clean name, so numbers don't pile up, and that name is shortened to leave room for the tail,
    // whose characters take one byte each.
    for (int n = 2; taken.contains(path.toLower()); ++n) {
        const QString tail = u' ' + QString::number(n);
        path = SyncedLibrary::joinPath(parent, Text::fittingPrefix(*clean, FileIO::maxNameBytes - tail.size()) + tail);
    }
    state->extraFolders.insert(path);
    saveSyncedEmptyFolders();
    refreshSyncedFolders();
    return path;
}

std::optional<QString> NoteStore::renameSyncedFolder(const QString &path, const QString &name)
{
    const auto clean = cleanName(name);
    if (!clean) return std::nullopt;
    return moveSyncedFolderPath(path, SyncedLibrary::joinPath(SyncedLibrary::parentFolder(path), *clean));
}

// A folder can't go into itself or a folder below it. Moving it to the parent it already has gives
// an unchanged path, which moveSyncedFolderPath turns down.
std::optional<QString> NoteStore::moveSyncedFolder(const QString &path, const QString &parent)
{
    if (!isLibraryPath(parent) || isWithinFolder(parent, path)) return std::nullopt;
    return moveSyncedFolderPath(path, SyncedLibrary::joinPath(parent, lastComponent(path)));
}

// A folder is no row of its own: its path lives in its notes' paths, in extraFolders and in its
// favourite key. The rows are written first and the rest follows. Returns nothing when the move is
// refused or the write fails.
std::optional<QString> NoteStore::moveSyncedFolderPath(const QString &oldPath, const QString &newPath)
{
    requireMainThread();
    const auto state = m_synced;
    if (!state || oldPath.isEmpty() || oldPath == newPath || newPath.startsWith(oldPath + u'/')) return std::nullopt;
    if (!isLibraryPath(oldPath) || !isLibraryPath(newPath)) return std::nullopt;
    // The folder itself counts: a rename in letter case only is refused.
    const QString lowered = newPath.toLower();
    if (std::any_of(m_folders.cbegin(), m_folders.cend(),
                    [&](const QString &folder) { return folder.toLower() == lowered; })) {
        Platform::beep();
        return std::nullopt;
    }

    QList<QUuid> ids;
    QList<QString> paths;
    for (const Note &note : std::as_const(m_notes)) {
        if (!isWithinFolder(note.folderPath, oldPath)) continue;
        // Swaps the leading part: moving "Work" to "Jobs" turns "Work/2024" into "Jobs/2024", and
        // "Work" itself into "Jobs" plus an empty rest. Trashed notes are moved as well.
        const QString folder = newPath + note.folderPath.sliced(oldPath.size());
        ids.append(note.id);
        paths.append(SyncedLibrary::joinPath(folder, lastComponent(syncedRelPath(note))));
    }
    const bool written = updateSyncedNotes(ids, [&](DatabaseConnection &db) {
        const QDateTime now = QDateTime::currentDateTime();
        for (qsizetype i = 0; i < ids.size(); ++i) LocalStore::setRelPath(db, ids[i], paths[i], now);
    });
    // A failed write moved no note: the folder and its favourite stay too.
    if (!written) return std::nullopt;

    QSet<QString> extra;
    for (const QString &folder : std::as_const(state->extraFolders))
        extra.insert(isWithinFolder(folder, oldPath) ? newPath + folder.sliced(oldPath.size()) : folder);
    state->extraFolders = extra;
    saveSyncedEmptyFolders();

    const auto oldURL = folderURL(oldPath);
    const auto newURL = folderURL(newPath);
    if (oldURL && newURL) {
        QStringList keys = m_favorites;
        const qsizetype at = keys.indexOf(u"folder:"_s + *oldURL);
        if (at >= 0) {
            // Replaced at its index, so the favourite keeps its place in the order.
            keys[at] = u"folder:"_s + *newURL;
            storeFavorites(keys);
        }
    }
    // updateSyncedNotes refreshed while extraFolders still named the old paths; this second pass
    // drops them.
    refreshSyncedFolders();
    return newPath;
}

// Moves the folder's notes to the Trash without changing their paths. Notes already there are left
// out of the write.
void NoteStore::deleteSyncedFolder(const QString &path)
{
    requireMainThread();
    const auto state = m_synced;
    if (!state || path.isEmpty()) return;
    QList<QUuid> ids;
    for (const Note &note : std::as_const(m_notes))
        if (!note.trashed && isWithinFolder(note.folderPath, path)) ids.append(note.id);
    const bool written = updateSyncedNotes(ids, [&](DatabaseConnection &db) {
        const QDateTime now = QDateTime::currentDateTime();
        for (const QUuid &id : ids) LocalStore::setTrashed(db, id, true, now);
    });
    if (!written) return;
    // These entries must go too, or refreshSyncedFolders would bring the folder back from them.
    state->extraFolders.removeIf([&](const QString &folder) { return isWithinFolder(folder, path); });
    saveSyncedEmptyFolders();
    if (const auto url = folderURL(path)) setFavorite(u"folder:"_s + *url, false);
    refreshSyncedFolders();
}

void NoteStore::saveSyncedEmptyFolders()
{
    if (!m_synced) return;
    QStringList folders(m_synced->extraFolders.cbegin(), m_synced->extraFolders.cend());
    // A set has no fixed order; sorting stores the same list for the same folders. The
    // SyncedLibraryState constructor reads it back.
    folders.sort();
    m_defaults->set(u"syncedEmptyFolders"_s, folders);
}

} // namespace wenk
