// Note operations: everything that changes the set of notes goes through here.
#include "Store/NoteStore.h"

#include "Platform/Blanks.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <QFileInfo>

#include <cerrno>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Moves a note file; a failure is shown only when the user asked for the move.
bool moveFile(const QString &from, const QString &to, bool showFailure)
{
    try {
        FileIO::move(from, to);
        return true;
    } catch (const Error &error) {
        if (showFailure) Platform::presentError(error);
        return false;
    }
}

} // namespace

// Tries the plain name first, then numbers it from 2: with "Plan.md" and "Plan 2.md" taken the
// result is "Plan 3.md". A non-empty own path ends the search even though it is taken, so a file
// already called "Plan 2.md" can keep that name. It is compared with the standardized candidate,
// so own must be standardized too.
QString NoteStore::uniqueFileURL(const QString &folder, const QString &base, const QString &extension,
                                 const QString &own)
{
    // The dot belongs to the suffix, so a file without an extension gets no trailing dot.
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    QString candidate = folder + u'/' + base + suffix;
    for (int n = 2; isTaken(candidate) && (own.isEmpty() || FolderScan::standardized(candidate) != own); ++n)
        candidate = folder + u'/' + base + u' ' + QString::number(n) + suffix;
    return FolderScan::standardized(candidate);
}

// ---- Making notes ----

Note NoteStore::create(const QString &text, const QString &folderPath)
{
    requireMainThread();
    if (m_library.isSynced()) {
        // Nothing written makes no note: a null id selects nothing.
        return createSyncedNote(text, folderPath, std::nullopt, true).value_or(Note());
    }
    // With keepUnwritten true, makeNote returns a note even when the write fails, which is what
    // makes this dereference valid.
    return *makeNote(text, folderPath, u"Untitled"_s, true);
}

// Gives nullopt in one case: a folder library, a failed write and keepUnwritten false. With
// keepUnwritten true the failure is shown and the note stays, marked dirty. Outside a folder
// library no file is involved and the note gets neither a path nor a folder.
std::optional<Note> NoteStore::makeNote(const QString &text, const QString &folderPath, const QString &fileStem,
                                        bool keepUnwritten)
{
    const QDateTime now = QDateTime::currentDateTime();
    Note note(QUuid::createUuid(), text, now, now);
    if (m_library.isFolder()) {
        // A path that would leave the library puts the note at the root.
        const QString path = isLibraryPath(folderPath) ? folderPath : QString();
        const QString file = uniqueFileURL(*folderURL(path), fileStem, u"md"_s);
        bool written = true;
        try {
            FileIO::write(text, file);
        } catch (const Error &error) {
            // Leaves before anything is entered in the store, so there is nothing to undo.
            if (!keepUnwritten) return std::nullopt;
            Platform::presentError(error);
            written = false;
        }
        note.setFilePath(file);
        note.folderPath = path;
        m_idsByPath.insert(file, note.id);
        m_knownModified.insert(note.id, now);
        // Its file does not exist yet: kept dirty, the next save writes it and
        // the rescan leaves it alone meanwhile.
        if (!written) m_dirty.insert(note.id);
    }
    // Until stopAutoNaming takes the id out, adoptNotes also carries this note over when a load
    // replaces the list.
    m_createdThisSession.insert(note.id);
    changeFew({note.id}, [&](QList<Note> &notes) { notes.append(note); });
    scheduleSave();
    return note;
}

// Slashes and colons become hyphens before cleanName sees the title, so "a/b:c" is passed on as
// "a-b-c" and cannot name a subfolder.
QString NoteStore::namedFileStem(const QString &title)
{
    QString name = title;
    name.replace(u'/', u'-').replace(u':', u'-');
    // A title that leaves no usable name gives the Untitled one.
    return cleanName(name).value_or(u"Untitled"_s);
}

// Without a text the note starts as a heading made from the title, followed by an empty line; a
// given text is used as it is, even when empty. A synced library that makes no note yields a null
// Note.
Note NoteStore::createNamed(const QString &title, const QString &folderPath, const std::optional<QString> &text)
{
    requireMainThread();
    if (m_library.isSynced())
        return createSyncedNote(text.value_or(u"# "_s + title + u"\n\n"_s), folderPath, FolderScan::sanitize(title),
                                false)
            .value_or(Note());
    // Named at once: no move, and so no rescan, after the file is written.
    const Note made = *makeNote(text.value_or(u"# "_s + title + u"\n\n"_s), folderPath, namedFileStem(title), true);
    stopAutoNaming(made.id);
    return note(made.id).value_or(made);
}

// Unlike createNamed, a failed write in a folder library shows no error and leaves no note behind,
// so the caller must handle nullopt.
std::optional<Note> NoteStore::createNamedIfWritten(const QString &title, const QString &folderPath,
                                                    const QString &text)
{
    requireMainThread();
    if (m_library.isSynced()) return createSyncedNote(text, folderPath, FolderScan::sanitize(title), false);
    const auto made = makeNote(text, folderPath, namedFileStem(title), false);
    if (!made) return std::nullopt;
    stopAutoNaming(made->id);
    return note(made->id).value_or(*made);
}

// First step of making a note whose file is written separately: the path is chosen and the note
// listed at once, with its id held in m_unwritten. The caller then has writeNewFile write the text
// to that path and reports the outcome to finishNewFile, which keeps the note or takes it back.
// Works in folder libraries only.
std::optional<Note> NoteStore::createNamedUnwritten(const QString &title, const QString &folderPath,
                                                    const QString &text)
{
    requireMainThread();
    if (!m_library.isFolder()) return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    Note note(QUuid::createUuid(), text, now, now);
    const QString path = isLibraryPath(folderPath) ? folderPath : QString();
    const QString file = uniqueFileURL(*folderURL(path), namedFileStem(title), u"md"_s);
    note.setFilePath(file);
    note.folderPath = path;
    m_idsByPath.insert(file, note.id);
    m_knownModified.insert(note.id, now);
    m_unwritten.insert(note.id);
    m_createdThisSession.insert(note.id);
    changeFew({note.id}, [&](QList<Note> &notes) { notes.append(note); });
    stopAutoNaming(note.id);
    return this->note(note.id).value_or(note);
}

// Touches no store state and does not ask for the main thread, unlike the steps before and after
// it. Failure is only returned; finishNewFile acts on it.
bool NoteStore::writeNewFile(const QString &file, const QString &text)
{
    try {
        FileIO::write(text, file);
        return true;
    } catch (const Error &) {
        return false;
    }
}

void NoteStore::finishNewFile(const QUuid &id, bool written)
{
    requireMainThread();
    // Removing the id doubles as the check, so a second call for the same note, or one for a note
    // made another way, does nothing.
    if (!m_unwritten.remove(id)) return;
    const auto found = note(id);
    if (!found) return;
    if (written) {
        // The file as written is the one a rescan knows.
        if (found->filePath()) m_knownModified.insert(id, QFileInfo(*found->filePath()).lastModified());
        return;
    }
    // The write failed: every entry createNamedUnwritten made is taken back, and the note leaves
    // the list.
    if (found->filePath()) m_idsByPath.remove(*found->filePath());
    m_knownModified.remove(id);
    m_dirty.remove(id);
    m_createdThisSession.remove(id);
    changeFew({id}, [&](QList<Note> &notes) { notes.removeIf([&](const Note &held) { return held.id == id; }); });
}

// Copies what currentText gives and makes no note if that has no text to give. The copy goes
// through create, so in a folder library it lands in the same folder under an Untitled name, not
// the original's.
std::optional<Note> NoteStore::duplicate(const QUuid &id)
{
    requireMainThread();
    const auto found = note(id);
    if (!found) return std::nullopt;
    const auto text = currentText(*found);
    if (!text) return std::nullopt;
    return create(*text, found->folderPath);
}

QUuid NoteStore::inboxNote(const QString &folderPath)
{
    requireMainThread();
    // Resolved before the search, so that looking for an Inbox and making one use the same folder;
    // otherwise a path outside the library would never match the note made at the root.
    const QString path = isLibraryPath(folderPath) ? folderPath : QString();
    for (const Note &held : std::as_const(m_notes))
        if (held.isActive() && held.title() == u"Inbox"_s && held.folderPath == path) return held.id;

    const Note made = create(u"# Inbox\n\n"_s, path);
    // Auto naming ends before the file is given its fixed name below.
    stopAutoNaming(made.id);
    if (m_library.isFolder() && made.filePath()) {
        const QString &from = *made.filePath();
        const QString to = QFileInfo(from).absolutePath() + u"/Inbox.md"_s;
        // A taken Inbox.md leaves the Untitled name.
        if (!isTaken(to) && moveFile(from, to, false)) remap(from, to);
    }
    // Only the id is returned, because after a move this local copy still carries the old path.
    return made.id;
}

// Derives a title from the first line and a note text that keeps the selection. "- [ ] Buy
// milk\nmore" gives the title "Buy milk" and the text "# Buy milk\n\n- [ ] Buy milk\nmore\n". A
// selection that opens with an empty line is titled Untitled.
NoteStore::TitledText NoteStore::titleFromSelection(const QString &selection)
{
    // A blank must follow the hashes, so "#tag" is no heading and stays whole as the title.
    static const Regex heading(u"^[ \t]{0,3}#{1,6}[ \t]+");
    // Takes off one marker, with its checkbox if there is one: "> - a" leaves "- a".
    static const Regex listOrQuote(u"^[ \t]*([-*+][ \t]+(\\[[ xX]\\][ \t]+)?|\\d+[.)][ \t]+|>[ \t]*)");
    constexpr qsizetype maxTitleCharacters = 60;

    const qsizetype lineFeed = selection.indexOf(u'\n');
    QString first = lineFeed < 0 ? selection : selection.left(lineFeed);
    // A CR before the line feed belongs to the line ending.
    if (lineFeed >= 0 && first.endsWith(u'\r')) first.chop(1);

    const auto headingMatch = heading.firstMatch(first);
    const QString bare = headingMatch ? first.sliced(headingMatch->end()) : listOrQuote.replacedFirst(first, QString());
    QString title = Blanks::trimmed(QStringView(bare), Blanks::isSpaceOrTab).toString();
    // Cuts to 60 characters, then back to the last space so that no word is left in part. One
    // unbroken word of 70 characters keeps its first 60, and the ellipsis makes 61.
    if (Text::characterCount(title) > maxTitleCharacters) {
        title = Text::leadingCharacters(title, maxTitleCharacters);
        if (const qsizetype space = title.lastIndexOf(u' '); space >= 0) title.truncate(space);
        title += u'\u2026';
    }
    // An empty title would make a note no link can name.
    if (title.isEmpty()) title = u"Untitled"_s;
    // The selection brings its own heading, so none is added, and a shortened title does not
    // shorten the text.
    if (headingMatch) return {title, selection + u'\n'};

    const QString whole = Blanks::trimmed(QStringView(selection), Blanks::isSpaceOrTab).toString();
    // A single line that equals its title becomes the heading itself instead of appearing twice. A
    // line that lost a marker or was shortened differs from the title and is kept in full below
    // the heading.
    if (lineFeed < 0 && title == whole) return {title, u"# "_s + whole + u'\n'};
    return {title, u"# "_s + title + u"\n\n"_s + selection + u'\n'};
}

// ---- Removing notes ----

void NoteStore::deletePermanently(const QUuid &id)
{
    requireMainThread();
    const auto found = note(id);
    if (!found) return;
    if (m_library.isSynced()) {
        deleteSyncedNotes({id});
        return;
    }
    // The file goes first and the list follows, so a failed removal can still return with the
    // store unchanged. A note without a file skips straight to the list.
    if (const auto &file = found->filePath()) {
        try {
            FileIO::remove(*file);
        } catch (const FileError &error) {
            // A file that is already gone is what was asked for; any other
            // failure leaves the note where the user can still see it.
            if (error.code() != ENOENT) {
                Platform::presentError(error);
                return;
            }
        }
        m_idsByPath.remove(*file);
        m_dirty.remove(id);
        m_knownModified.remove(id);
    }
    changeFew({id}, [&](QList<Note> &notes) { notes.removeIf([&](const Note &held) { return held.id == id; }); });
    // A pin left behind would pin a later file of the same name.
    savePins();
    scheduleSave();
}

// Takes one of three ways: synced notes go to trashSyncedNotes, notes without a file are only
// marked and wait for emptyTrash, and notes with a file have it moved to the Trash and leave the
// list at once.
void NoteStore::trash(const QUuid &id)
{
    requireMainThread();
    auto found = note(id);
    if (!found) return;
    if (m_library.isSynced()) {
        trashSyncedNotes(id, true);
        return;
    }
    if (!found->filePath()) {
        markTrashed(id);
        return;
    }
    // The Trash keeps the latest text; saving may also rename the file.
    saveFolderNotes();
    // Fetched again because the copy from before the save may hold a path that no longer exists.
    found = note(id);
    if (!found || !found->filePath()) return;
    const QString file = *found->filePath();
    try {
        FileIO::trash(file);
    } catch (const Error &error) {
        Platform::presentError(error);
        return;
    }
    // Reached only after the move succeeded; on failure the note keeps its place and its records.
    m_idsByPath.remove(file);
    m_dirty.remove(id);
    m_knownModified.remove(id);
    changeFew({id}, [&](QList<Note> &notes) { notes.removeIf([&](const Note &held) { return held.id == id; }); });
    savePins();
}

void NoteStore::emptyTrash()
{
    requireMainThread();
    if (m_library.isSynced()) {
        QList<QUuid> trashed;
        for (const Note &held : std::as_const(m_notes))
            if (held.trashed) trashed.append(held.id);
        deleteSyncedNotes(trashed);
        return;
    }
    // Finds notes by their trashed mark. Files that trash moved away are not touched here, since
    // their notes have already left the list.
    changeNotes([](QList<Note> &notes) { notes.removeIf([](const Note &held) { return held.trashed; }); });
    scheduleSave();
}

// ---- Flags ----

void NoteStore::togglePin(const QUuid &id)
{
    if (m_library.isSynced()) {
        setSyncedPinned(id);
        return;
    }
    flipPinned(id);
    savePins();
}

void NoteStore::toggleArchive(const QUuid &id)
{
    // Archiving does nothing in a library that has folders.
    if (!m_library.hasFolders()) flipArchived(id);
}

void NoteStore::restore(const QUuid &id)
{
    if (m_library.isSynced()) {
        trashSyncedNotes(id, false);
        return;
    }
    markRestored(id);
}

// ---- Files ----

void NoteStore::moveNote(const QUuid &id, const QString &folderPath)
{
    requireMainThread();
    if (m_library.isSynced()) {
        moveSyncedNote(id, folderPath);
        return;
    }
    const auto found = note(id);
    const auto target = folderURL(folderPath);
    // The same folder ends here as well; otherwise the note's own file would count as taken and
    // the move would add a number to its name.
    if (!found || !found->filePath() || !target || found->folderPath == folderPath) return;
    saveFolderNotes();
    // Saving may have named the file after its title.
    const auto saved = note(id);
    if (!saved || !saved->filePath()) return;
    const QString from = *saved->filePath();
    const QFileInfo info(from);
    // Splits at the last dot, so "a.b.md" keeps "a.b" as its base. If the target folder already
    // has that name, the file arrives as "a.b 2.md".
    const QString to = uniqueFileURL(*target, info.completeBaseName(), info.suffix());
    // The store's paths change only once the file has really moved.
    if (moveFile(from, to, true)) remap(from, to);
}

// Changes the name but keeps the folder and the extension. A taken name is refused with a beep
// rather than numbered as in moveNote, since the user asked for exactly this one.
void NoteStore::renameFile(const QUuid &id, const QString &newName)
{
    requireMainThread();
    if (m_library.isSynced()) {
        renameSyncedNote(id, newName);
        return;
    }
    const auto found = note(id);
    if (!found || !found->filePath()) return;
    const auto name = cleanName(newName);
    if (!name || name == found->fileStem()) return;
    saveFolderNotes();
    // The save may have renamed the file, so the source path is taken from the note as it is now.
    const auto saved = note(id);
    if (!saved || !saved->filePath()) return;
    const QString from = *saved->filePath();
    const QFileInfo info(from);
    const QString suffix = info.suffix();
    const QString to = info.absolutePath() + u'/' + *name + (suffix.isEmpty() ? QString() : u'.' + suffix);
    if (to == from) {
        // Saving has just given it this name.
        stopAutoNaming(id);
        return;
    }
    if (isTaken(to)) {
        Platform::beep();
        return;
    }
    // A failed move returns before auto naming is stopped, leaving the note as it was.
    if (!moveFile(from, to, true)) return;
    // The user's name sticks.
    stopAutoNaming(id);
    remap(from, to);
}

void NoteStore::stopAutoNaming(const QUuid &id)
{
    m_createdThisSession.remove(id);
}

} // namespace wenk
