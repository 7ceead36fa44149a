// Saving: text changes are installed at once and written 0.6 s after the last
// one; the change notice waits while the user types.
#include "Store/NoteStore.h"

#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

std::optional<QString> NoteStore::currentText(const Note &note) const
{
    if (note.placeholder()) return std::nullopt;
    return note.loadText(true);
}

bool NoteStore::changesText(const Note &note, const QString &text) const
{
    const auto current = currentText(note);
    if (!current) {
        Platform::systemLog(u"Wenk Halvira: not editing "_s + note.fileName().value_or(note.title())
                            + u": its text isn't loaded"_s);
        return false;
    }
    return *current != text;
}

void NoteStore::updateText(const QUuid &id, const QString &text, bool touch)
{
    requireMainThread();
    // Typing waiting for its fields comes first, so this edit lands after it.
    settleTyping();
    const auto found = note(id);
    if (!found || !changesText(*found, text)) return;
    applyText(id, text, touch);
}

void NoteStore::updateTextWhileTyping(const QUuid &id, const QString &text)
{
    if (text.size() >= deferredDerivationLength) {
        typeDeferred(id, text);
    } else {
        ++m_quietEdits;
        updateText(id, text, true);
        --m_quietEdits;
    }
    if (!m_quietPending) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_quietSince) m_quietSince = now;
    const double elapsed = double(m_quietSince->msecsTo(now)) / 1000.0;
    const double delay = std::max(0.0, std::min(1.0 - elapsed, 0.3));
    m_quietFlush.start(int(delay * 1000.0));
}

void NoteStore::typeDeferred(const QUuid &id, const QString &text)
{
    requireMainThread();
    const qsizetype position = positionOf(id);
    if (position < 0) return;
    if (!changesText(m_notes.at(position), text)) return;
    if (m_deferredNote != id) settleTyping();
    syncedWillEdit(m_notes.at(position));
    // Only this note changes, and nobody hears of it before typing pauses:
    // no list, count or follow-up needs redoing per key.
    m_notes[position].setTextDeferringDerivation(text);
    m_deferredNote = id;
    m_deferredAt = QDateTime::currentDateTime();
    m_dirty.insert(id);
    m_keepFileDate.remove(id);
    m_quietPending = true;
    scheduleSave();
}

void NoteStore::settleTyping()
{
    if (!m_deferredNote) return;
    const QUuid id = *std::exchange(m_deferredNote, std::nullopt);
    const qsizetype position = positionOf(id);
    if (position < 0 || !m_notes.at(position).derivationPending()) return;
    const QDateTime when = m_deferredAt;
    changeFew({id}, [&](QList<Note> &notes) { notes[position].deriveAgain(); });
    // Whoever heard of the first change may have changed the notes since.
    const qsizetype now = positionOf(id);
    if (now >= 0) changeFew({id}, [&](QList<Note> &notes) { notes[now].modified = when; });
}

void NoteStore::retainResident(const QUuid &id)
{
    ++m_residentCounts[id];
    if (m_bodies) m_bodies->pin(id);
}

void NoteStore::releaseResident(const QUuid &id)
{
    const auto count = m_residentCounts.find(id);
    if (count == m_residentCounts.end()) return;
    if (--count.value() == 0) m_residentCounts.erase(count);
    if (m_bodies) m_bodies->unpin(id);
}

void NoteStore::flushTyping()
{
    settleTyping();
    m_quietFlush.stop();
    m_quietSince.reset();
    if (!m_quietPending) return;
    m_quietPending = false;
    Q_EMIT willChange();
}

void NoteStore::scheduleSave()
{
    m_saveWork.start(saveDelayMs());
}

void NoteStore::saveNow()
{
    save(true);
}

void NoteStore::save(bool waitForSnapshot)
{
    requireMainThread();
    // A new note's file is named after its title: derive it first.
    settleTyping();
    m_saveWork.stop();
    // Quitting: an index update still waiting would leave the words of a
    // note just locked in the index.
    if (waitForSnapshot && m_searchIndexWork.isActive()) {
        m_searchIndexWork.stop();
        runIndexUpdate();
    }
    if (m_library.isSynced()) {
        // The pause after typing hands the save to its queue; everyone else
        // (quitting, an operation) waits until the rows are written.
        saveSyncedNotes(waitForSnapshot);
        return;
    }
    if (m_library.isFolder()) {
        saveFolderNotes();
        // The pause after typing does not wait for the snapshot of a large
        // library: the notes change already asked for one 3 s later.
        if (waitForSnapshot) writeSnapshot(true);
        return;
    }
    if (!m_builtInLoaded) return;
    if (m_heldLibraryFile) {
        // The file on disk could not be read: writing would replace notes we
        // never saw.
        Platform::systemLog(u"Wenk Halvira: failed to save notes: "_s + *m_heldLibraryFile);
        return;
    }
    try {
        const QJsonDocument document(Note::libraryToJson(m_notes));
        FileIO::writeData(document.toJson(QJsonDocument::Indented), m_libraryURL);
    } catch (const Error &error) {
        Platform::systemLog(u"Wenk Halvira: failed to save notes: "_s + error.description());
        return;
    }
    setBuiltInHasNotes(std::any_of(m_notes.cbegin(), m_notes.cend(),
                                   [](const Note &note) { return !note.isEffectivelyEmpty(); }));
}

void NoteStore::saveFolderNotes()
{
    const auto root = m_library.folderURL();
    if (!root || m_dirty.isEmpty()) return;

    // In list order, so names taken by new notes do not depend on hashing.
    QSet<QUuid> failed;
    QSet<QUuid> pending = m_dirty;
    const QSet<QUuid> saving = m_dirty;
    QList<Note> list = m_notes;
    for (Note &note : list) {
        const QUuid id = note.id;
        if (!pending.remove(id) || !note.filePath()) continue;
        const auto text = currentText(note);
        if (!text) {
            Platform::systemLog(u"Wenk Halvira: not writing "_s + *note.filePath() + u": its text isn't loaded"_s);
            continue;
        }

        keepForeignText(note, *text);

        if (m_createdThisSession.contains(id) && note.title() != u"Untitled"_s) {
            const QString base = FolderScan::sanitize(note.title());
            const QString &path = *note.filePath();
            if (base != note.fileStem()) {
                const QFileInfo file(path);
                const QString target =
                    uniqueFileURL(file.absolutePath(), base, file.suffix(), FolderScan::standardized(path));
                try {
                    FileIO::move(path, target);
                    m_idsByPath.remove(path);
                    m_idsByPath.insert(target, id);
                    note.setFilePath(target);
                } catch (const FileError &) {
                    // The note keeps its file and is written under its old name.
                }
            }
        }

        const QString path = *note.filePath();
        try {
            FileIO::write(*text, path);
        } catch (const Error &error) {
            Platform::systemLog(u"Wenk Halvira: failed to write "_s + path + u": "_s + error.description());
            // Kept dirty: the next change, rescan or quit writes it again.
            failed.insert(id);
            continue;
        }
        if (m_keepFileDate.remove(id) && note.modified.isValid()) {
            // An edit that keeps the note's date (a lock, a tag rename) keeps
            // the file's, which is where a folder note's date is read from.
            QFile file(path);
            if (file.open(QIODevice::Append)) file.setFileTime(note.modified, QFileDevice::FileModificationTime);
        }
        const QDateTime written = QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
        m_knownModified.insert(id, written.isValid() ? written : QDateTime::currentDateTimeUtc());
        if (m_bodies && note.holdsText()) note.releaseText(m_bodies, true);
    }
    m_dirty = failed;
    m_keepFileDate.intersect(failed);
    // Only the written notes changed (their files' names, their texts now in the cache).
    changeFew(QList<QUuid>(saving.cbegin(), saving.cend()), [&](QList<Note> &notes) { notes = std::move(list); });
}

void NoteStore::keepForeignText(const Note &note, const QString &text)
{
    const QString &path = *note.filePath();
    const auto known = m_knownModified.constFind(note.id);
    if (known == m_knownModified.cend() || *known == distantPast()) return;
    const QFileInfo info(path);
    if (!info.exists()) return;
    if (!dateMoved(*known, info.fileTime(QFileDevice::FileModificationTime))) return;
    const auto other = readText(path);
    if (!other || *other == text) return;

    // Another program wrote the file while the note had unsaved edits: the
    // note's text goes into the file, the other text into a copy beside it,
    // which the next rescan shows as a note of its own.
    static const QLocale posix(QLocale::C);
    const QString time = posix.toString(QDateTime::currentDateTime(), u"d MMM HH-mm"_s);
    const QString copy = uniqueFileURL(info.absolutePath(), *note.fileStem() + u" (conflict, on disk "_s + time + u')',
                                       info.suffix());
    try {
        FileIO::write(*other, copy);
        Platform::systemLog(u"Wenk Halvira: "_s + path + u" changed on disk while it had unsaved edits; the other text is kept in "_s + copy);
    } catch (const Error &error) {
        Platform::systemLog(u"Wenk Halvira: failed to write "_s + copy + u": "_s + error.description());
    }
}

void NoteStore::savePins()
{
    const auto root = m_library.folderURL();
    if (!root) return;
    QStringList pins;
    for (const Note &note : std::as_const(m_notes))
        if (note.pinned && note.filePath()) pins.append(FolderScan::relPath(*note.filePath(), *root));
    m_defaults->set(u"pins:"_s + *root, pins);
}

} // namespace wenk
