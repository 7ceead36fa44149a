#include "HeldWalks.h"
#include "NoteStoreFixture.h"

#include "Platform/Text.h"
#include "Store/BodyLoader.h"
#include "Store/FolderScan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>
#include <random>

#include <sys/stat.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);

} // namespace

using NoteStoreScan = NoteStoreFixture;

TEST_F(NoteStoreScan, LoadsEveryNoteFileWithItsFolder)
{
    writeFile(path(u"a.md"_s), "# Alpha\n#work");
    writeFile(path(u"Projects/Plans/b.txt"_s), "# Bravo");
    writeFile(path(u"Projects/assets/c.md"_s), "## Charlie");
    writeFile(path(u"build/hidden.md"_s), "never");
    makeStore();
    open();

    EXPECT_EQ(titles(), (QStringList{u"Alpha"_s, u"Bravo"_s, u"Charlie"_s}));
    EXPECT_EQ(noteAt(u"Projects/Plans/b.txt"_s)->folderPath, u"Projects/Plans"_s);
    EXPECT_EQ(noteAt(u"Projects/assets/c.md"_s)->folderPath, u"Projects/assets"_s);
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Projects"_s, u"Projects/Plans"_s}));
    EXPECT_EQ(store->idsByPath().size(), 3);
    // Read notes keep no text; it comes back through the body cache.
    EXPECT_FALSE(noteAt(u"a.md"_s)->holdsText());
    EXPECT_EQ(noteAt(u"a.md"_s)->text(), u"# Alpha\n#work"_s);
    EXPECT_EQ(noteAt(u"a.md"_s)->tags(), QStringList{u"work"_s});
    EXPECT_TRUE(store->menu().isFolder());
    EXPECT_EQ(store->menu().libraryItems().size(), 3);
}

TEST_F(NoteStoreScan, RescanKeepsIdentitiesAndReadsOnlyWhatChanged)
{
    // Each file gets one treatment between two scans.
    struct Case {
        QString file;
        QByteArray newText; // empty: the text stays
        qint64 dateShiftMs; // against the date the store knows
        bool read;
        QString titleAfter;
    };
    const QList<Case> cases = {
        {u"same.md"_s, {}, 0, false, u"same"_s},
        {u"edited.md"_s, "# edited now", 2000, true, u"edited now"_s},
        {u"touched.md"_s, {}, 2000, true, u"touched"_s},
        {u"slight.md"_s, "# slight change", 400, false, u"slight"_s},
        // Restored from a backup: an older date and another text.
        {u"restored.md"_s, "# from the backup", -86400000, true, u"from the backup"_s},
    };
    for (const Case &c : cases) {
        writeFile(path(c.file), "# " + c.file.section(u'.', 0, 0).toUtf8());
        setModified(path(c.file), base);
    }
    makeStore();
    open();
    QHash<QString, QUuid> ids;
    for (const Case &c : cases) ids.insert(c.file, noteAt(c.file)->id);

    for (const Case &c : cases) {
        if (!c.newText.isEmpty()) writeFile(path(c.file), c.newText);
        setModified(path(c.file), base.addMSecs(c.dateShiftMs));
    }
    writeFile(path(u"new.md"_s), "brand new");
    QSignalSpy changes(store.get(), &NoteStore::notesChanged);
    const qint64 readsBefore = NoteStore::fileReads();
    store->rescan(true);

    const qint64 expectedReads = 1 + std::count_if(cases.cbegin(), cases.cend(), [](const Case &c) { return c.read; });
    EXPECT_EQ(NoteStore::fileReads() - readsBefore, expectedReads);
    EXPECT_EQ(changes.count(), 1);
    ASSERT_EQ(store->notes().size(), cases.size() + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Note *note = noteAt(c.file);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->id, ids.value(c.file));
        EXPECT_EQ(note->title(), c.titleAfter);
        if (c.read) {
            EXPECT_EQ(store->knownModified().value(note->id), base.addMSecs(c.dateShiftMs));
        }
    }
    ASSERT_NE(noteAt(u"new.md"_s), nullptr);
    EXPECT_EQ(noteAt(u"restored.md"_s)->modified, base.addMSecs(-86400000));

    // Nothing changed since: no reads, nothing installed, nobody notified.
    const int version = store->notesVersion();
    const qint64 readsAfter = NoteStore::fileReads();
    store->rescan(true);
    EXPECT_EQ(NoteStore::fileReads(), readsAfter);
    EXPECT_EQ(store->notesVersion(), version);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(NoteStoreScan, RenamedFileGivesOneNoteAtItsNewPath)
{
    writeFile(path(u"Plans.md"_s), "# Plans\nsome text");
    writeFile(path(u"other.md"_s), "other");
    makeStore();
    open();
    const QUuid otherId = noteAt(u"other.md"_s)->id;

    QDir().mkpath(path(u"Archive"_s));
    ASSERT_TRUE(QFile::rename(path(u"Plans.md"_s), path(u"Archive/Plans.md"_s)));
    store->rescan(true);

    ASSERT_EQ(store->notes().size(), 2);
    EXPECT_EQ(noteAt(u"Plans.md"_s), nullptr);
    const Note *moved = noteAt(u"Archive/Plans.md"_s);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->title(), u"Plans"_s);
    EXPECT_EQ(moved->folderPath, u"Archive"_s);
    EXPECT_EQ(moved->text(), u"# Plans\nsome text"_s);
    EXPECT_EQ(noteAt(u"other.md"_s)->id, otherId);
    EXPECT_FALSE(store->idsByPath().contains(path(u"Plans.md"_s)));
    EXPECT_EQ(store->idsByPath().value(path(u"Archive/Plans.md"_s)), moved->id);
    EXPECT_EQ(store->folders(), QSet<QString>{u"Archive"_s});
}

TEST_F(NoteStoreScan, FileThatVanishesAndReturnsIsReadAgain)
{
    writeFile(path(u"a.md"_s), "# Comes back");
    setModified(path(u"a.md"_s), base);
    writeFile(path(u"b.md"_s), "stays");
    makeStore();
    open();

    const QByteArray saved = readFile(path(u"a.md"_s));
    ASSERT_TRUE(QFile::remove(path(u"a.md"_s)));
    store->rescan(true);
    EXPECT_EQ(noteAt(u"a.md"_s), nullptr);
    EXPECT_EQ(store->notes().size(), 1);

    // The same bytes with the same date, as a sync tool or an undo brings it back.
    writeFile(path(u"a.md"_s), saved);
    setModified(path(u"a.md"_s), base);
    store->rescan(true);
    ASSERT_NE(noteAt(u"a.md"_s), nullptr);
    EXPECT_EQ(noteAt(u"a.md"_s)->title(), u"Comes back"_s);
    EXPECT_EQ(store->notes().size(), 2);
}

TEST_F(NoteStoreScan, WalkThatCannotListEverythingKeepsTheNotesItMissed)
{
    for (const char *name : {"a.md", "b.md", "c.md"}) writeFile(path(QString::fromUtf8(name)), name);
    QDir().mkpath(path(u"Folder"_s));
    makeStore();
    open();
    ASSERT_EQ(store->notes().size(), 3);

    // A folder that cannot be listed says nothing about its files.
    store->mergeScan(NoteStore::ScanResult{}, {});
    EXPECT_EQ(store->notes().size(), 3);
    EXPECT_EQ(store->folders(), QSet<QString>{u"Folder"_s});

    // A walk cut short by the cap lists some files; the others still exist.
    const auto capped = FolderScan::scanTree(library.path(), 1);
    ASSERT_TRUE(capped.truncated);
    ASSERT_EQ(capped.files.size(), 1);
    store->mergeScan(capped, {});
    EXPECT_EQ(store->notes().size(), 3);

    // A file that is really gone still goes, also from a capped walk.
    const QString listed = capped.files.first().path;
    QString gone;
    for (const Note &note : store->notes())
        if (*note.filePath() != listed) gone = *note.filePath();
    ASSERT_TRUE(QFile::remove(gone));
    store->mergeScan(capped, {});
    EXPECT_EQ(store->notes().size(), 2);
    for (const Note &note : store->notes()) EXPECT_NE(*note.filePath(), gone);
}

// A folder with more note files than a library shows lists the same ones on
// every opening, the first in the file manager's order, and each opening says
// once which folder was cut and how many files were left out.
TEST_F(NoteStoreScan, FolderPastTheFileCapListsTheSameFilesAndTellsWhatWasLeftOut)
{
    const int total = FolderScan::fileCap + 50;
    QStringList names;
    for (int i = 0; i < total; ++i) names.append(u"n%1.md"_s.arg(i));
    // Made in a shuffled order, so the file system's order is no help.
    std::shuffle(names.begin(), names.end(), std::mt19937(19));
    for (const QString &name : std::as_const(names)) writeFile(path(name), "x");
    std::sort(names.begin(), names.end(), Text::localizedStandardLess);
    QSet<QString> firstFiles;
    for (qsizetype i = 0; i < FolderScan::fileCap; ++i) firstFiles.insert(path(names[i]));
    const auto listed = [&] {
        QSet<QString> files;
        for (const Note &note : store->notes()) files.insert(*note.filePath());
        return files;
    };
    const NoteStore::ScanLimitNotice notice{FolderScan::standardized(library.path()), 50};

    LogCapture log;
    makeStore();
    QSignalSpy told(store.get(), &NoteStore::scanLimitNoticeChanged);
    open();
    EXPECT_EQ(listed(), firstFiles);
    EXPECT_EQ(store->scanLimitNotice(), notice);
    EXPECT_EQ(told.count(), 1);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(notice.folder));
    EXPECT_TRUE(log.lines().first().contains(u" 50 were left out"_s)) << log.lines().first().toStdString();

    // Later scans of the same opening neither count again nor tell again.
    store->rescan(true);
    store->rescan(false);
    settle();
    EXPECT_EQ(listed(), firstFiles);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(log.lines().size(), 1);

    // Another folder clears the notice.
    TempDir other;
    open(other.path());
    EXPECT_EQ(store->scanLimitNotice(), std::nullopt);

    // The next opening starts from the launch snapshot; its first rescan tells again.
    open();
    store->writeSnapshot(true);
    makeStore();
    open();
    EXPECT_EQ(listed(), firstFiles);
    EXPECT_EQ(store->scanLimitNotice(), notice);
    EXPECT_EQ(log.lines().size(), 3);
}

// Note files that are no notes are named in the notice of the opening's
// first scan, with the reason; one fixed or deleted since is not.
TEST_F(NoteStoreScan, NoteFilesThatAreNoNotesAreNamedInTheScanNotice)
{
    writeFile(path(u"picture.md"_s), QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    writeFile(path(u"Sub/nul.md"_s), QByteArray("# Text\0#tag", 11));
    writeFile(path(u"..md"_s), "# Dots");
    writeFile(path(u"plain.md"_s), "# Plain");
    TempDir other;
    writeFile(other.file(u"elsewhere.md"_s), QByteArray("\0", 1));
    const auto skipped = [&] {
        QStringList found;
        if (const auto &notice = store->scanLimitNotice())
            for (const FolderScan::LeftOutFile &file : notice->skipped)
                found.append(FolderScan::relPath(file.path, library.path()) + u": "_s + file.reason);
        return found;
    };
    makeStore();
    open(other.path());
    ASSERT_TRUE(store->scanLimitNotice().has_value());
    open();
    ASSERT_TRUE(store->scanLimitNotice().has_value());
    EXPECT_EQ(store->scanLimitNotice()->leftOut, 0);
    EXPECT_EQ(skipped(), (QStringList{u"..md: its name begins with a dot, which hides it"_s,
                                      u"picture.md: it is not a text file"_s, u"Sub/nul.md: it is not a text file"_s}));

    // A picture that became text and a deleted file no longer count at the next opening.
    writeFile(path(u"picture.md"_s), "# Picture");
    QFile::remove(path(u"Sub/nul.md"_s));
    open(other.path());
    open();
    EXPECT_EQ(skipped(), QStringList{u"..md: its name begins with a dot, which hides it"_s});
    EXPECT_NE(noteAt(u"picture.md"_s), nullptr);

    // A folder without such files and within the cap has no notice.
    TempDir clean;
    writeFile(clean.file(u"a.md"_s), "# A");
    open(clean.path());
    EXPECT_EQ(store->scanLimitNotice(), std::nullopt);
}

TEST_F(NoteStoreScan, ResultForALibraryNoLongerOpenIsDiscarded)
{
    TempDir other;
    writeFile(path(u"first.md"_s), "first");
    writeFile(other.file(u"second.md"_s), "second");
    makeStore();

    // A load overtaken by the next opening.
    store->openFolder(library.path());
    store->openFolder(other.path());
    settle();
    spin(200);
    EXPECT_EQ(titles(), QStringList{u"second"_s});

    // A background rescan overtaken by the next opening.
    open();
    ASSERT_EQ(titles(), QStringList{u"first"_s});
    writeFile(path(u"late.md"_s), "late");
    store->rescan(false);
    ASSERT_TRUE(store->isScanning());
    store->openFolder(other.path());
    settle();
    spin(200);
    EXPECT_EQ(titles(), QStringList{u"second"_s});
    EXPECT_FALSE(store->isScanning());
}

// What a shared folder, a checkout or an unpacked archive may hold in a
// note's place: the library opens as fast as without them (give or take a
// second), every such entry that is no note is named once in the log, and
// each note of hostile text is listed with bounded fields.
TEST_F(NoteStoreScan, HostileEntriesNeitherHoldUpNorBreakTheLibrary)
{
    const auto writeNotes = [](const TempDir &folder) {
        for (int i = 0; i < 300; ++i)
            writeFile(folder.file(u"Notes/note %1.md"_s.arg(i)), "# Note\n\n- [ ] a to-do #work/plan\n");
    };
    const auto timedOpen = [&](const QString &folder) {
        QElapsedTimer timer;
        timer.start();
        open(folder);
        return timer.elapsed();
    };
    TempDir plain;
    writeNotes(plain);
    writeNotes(library);
    QStringList levels;
    for (int i = 0; i < 50000; ++i) levels.append(u"a"_s);
    struct Entry {
        QString file;
        QByteArray text; // what a listed note holds
    };
    const QList<Entry> notes = {
        {u"one line.md"_s, QByteArray(5 * 1024 * 1024, 'x')},
        {u"deep tag.md"_s, "# Deep\n#" + levels.join(u'/').toUtf8() + " #fine"},
        {u"links.md"_s, "# Links\n" + QByteArray("[a](").repeated(50000)},
        {u"reminders.md"_s, "# Reminders\n- [ ] " + QByteArray("@remind(").repeated(100000)},
        {u"<img src=\"%2Fdev%2Fzero\">.md"_s, "# <b>Bold</b>"},
    };
    for (const Entry &entry : notes) writeFile(path(entry.file), entry.text);
    const QStringList refused = {u"pipe.md"_s, u"pipe link.md"_s, u"zero.md"_s, u"dangling.md"_s, u"loop.md"_s,
                                 u"huge.md"_s};
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"pipe.md"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path(u"pipe.md"_s), path(u"pipe link.md"_s)));
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, path(u"zero.md"_s)));
    ASSERT_TRUE(QFile::link(path(u"nowhere.md"_s), path(u"dangling.md"_s)));
    ASSERT_TRUE(QFile::link(path(u"loop.md"_s), path(u"loop.md"_s)));
    {
        // Past the size a note may have, without taking the disk's room.
        QFile huge(path(u"huge.md"_s));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(BodyLoader::maxFileBytes + 1));
    }

    makeStore();
    const qint64 plainMs = timedOpen(plain.path());
    LogCapture log;
    const qint64 hostileMs = timedOpen(library.path());
    // Alone it opens well within a second of the plain folder; the margin is
    // for a machine running the whole suite at once. A blocking read or a
    // parser that is not linear takes far longer.
    EXPECT_LT(hostileMs, plainMs + 4000);
    // Later looks meet the same entries and say nothing more.
    store->rescan(true);
    store->rescan(false);
    settle();

    EXPECT_EQ(store->notes().size(), 300 + notes.size());
    for (const Entry &entry : notes) EXPECT_NE(noteAt(entry.file), nullptr) << entry.file.toStdString();
    QStringList named;
    for (const QString &line : log.lines())
        if (line.contains(u"left out"_s)) named.append(line.section(u'/', -1).section(u':', 0, 0));
    named.sort();
    QStringList expected = refused;
    expected.sort();
    EXPECT_EQ(named, expected);
    // The window's notice names the same files.
    ASSERT_TRUE(store->scanLimitNotice().has_value());
    QStringList noticed;
    for (const FolderScan::LeftOutFile &file : store->scanLimitNotice()->skipped)
        noticed.append(QFileInfo(file.path).fileName());
    noticed.sort();
    EXPECT_EQ(noticed, expected);

    EXPECT_EQ(noteAt(u"deep tag.md"_s)->tags(), QStringList{u"fine"_s});
    for (const TreeNode &node : store->tagTree()) EXPECT_TRUE(node.id == u"fine"_s || node.id == u"work"_s);
    EXPECT_EQ(noteAt(u"reminders.md"_s)->tasks().size(), 1);
    EXPECT_EQ(noteAt(u"links.md"_s)->snippet().size(), 220);
}

// The notes of a first load as the list first shows them, and whether the
// store still said it was loading then.
struct FirstListing {
    std::optional<QList<Note>> notes;
    bool loading = false;
};

TEST_F(NoteStoreScan, AFirstLoadListsEveryFileBeforeDerivingAndEndsAsAWholeDerivation)
{
    QStringList longText;
    for (int i = 0; i < 60; ++i) longText.append(u"Line %1 of a long note with [a link](x) and **words**"_s.arg(i));
    // A text of every kind the head reads differently.
    const QList<std::pair<QString, QByteArray>> files = {
        {u"a.md"_s, "# Alpha\nfirst line #work\n- [ ] call @today\n- [x] done\nsee [[Bravo]]"},
        {u"Projects/b.txt"_s, "\n\n  plain start\nsecond #later/soon\n- [ ] one\n"},
        {u"long.md"_s, longText.join(u'\n').toUtf8()},
        {u"crlf.md"_s, "## Windows\r\nline two\r\n- [ ] x\r\n"},
        {u"locked.md"_s, u"🔒 Secret plans\nwenk-locked:v1:AAAA"_s.toUtf8()},
        {u"latin.md"_s, "caf\xe9 au lait\n#drinks"},
        {u"empty.md"_s, ""},
        {u"tags.md"_s, "#one #two"},
    };
    for (const auto &[name, text] : files) writeFile(path(name), text);
    makeStore();
    FirstListing first;
    QObject::connect(store.get(), &NoteStore::notesChanged, store.get(), [&] {
        if (first.notes || store->notes().isEmpty()) return;
        first.notes = store->notes();
        first.loading = store->isLoading();
    });
    open();

    ASSERT_TRUE(first.notes);
    EXPECT_TRUE(first.loading);
    const auto byPath = [](const QList<Note> &notes) {
        QHash<QString, Note> out;
        for (const Note &note : notes) out.insert(note.filePath().value_or(QString()), note);
        return out;
    };
    const QHash<QString, Note> listed = byPath(*first.notes);
    const QHash<QString, Note> loaded = byPath(store->notes());
    ASSERT_EQ(listed.size(), files.size());
    ASSERT_EQ(loaded.size(), files.size());
    EXPECT_FALSE(store->isLoading());

    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        const Note &shown = listed.value(path(name));
        const Note &note = loaded.value(path(name));
        // Listed ahead of its derivation, with the title and snippet it keeps.
        EXPECT_TRUE(shown.derivationPending());
        EXPECT_EQ(shown.id, note.id);
        EXPECT_EQ(shown.title(), note.title());
        EXPECT_EQ(shown.snippet(), note.snippet());
        EXPECT_EQ(shown.filePreview(), note.filePreview());
        EXPECT_EQ(shown.head(), note.head());
        EXPECT_EQ(shown.isLocked(), note.isLocked());

        // Ends as a whole derivation of its file.
        const std::optional<QString> text = BodyLoader::readFile(path(name));
        ASSERT_TRUE(text);
        const Note whole(note.id, *text, note.created, note.modified, path(name));
        EXPECT_FALSE(note.derivationPending());
        EXPECT_EQ(note.contentStamp(), whole.contentStamp());
        EXPECT_EQ(note.title(), whole.title());
        EXPECT_EQ(note.snippet(), whole.snippet());
        EXPECT_EQ(note.head(), whole.head());
        EXPECT_EQ(note.tags(), whole.tags());
        EXPECT_EQ(note.tasks(), whole.tasks());
        EXPECT_EQ(note.todoCounts(), whole.todoCounts());
        EXPECT_EQ(note.wordCount(), whole.wordCount());
        EXPECT_EQ(note.linkTargets(), whole.linkTargets());
        EXPECT_EQ(note.isLocked(), whole.isLocked());
        EXPECT_EQ(note.isEffectivelyEmpty(), whole.isEffectivelyEmpty());
        EXPECT_EQ(note.text(), *text);
    }
    EXPECT_EQ(loaded.value(path(u"Projects/b.txt"_s)).folderPath, u"Projects"_s);
    EXPECT_EQ(loaded.value(path(u"locked.md"_s)).title(), u"Secret plans"_s);
}

TEST_F(NoteStoreScan, AnEditWhileTheNotesAreListedOutlivesTheirDerivation)
{
    writeFile(path(u"a.md"_s), "# Alpha\n#old");
    writeFile(path(u"b.md"_s), "# Bravo\n#kept");
    makeStore();
    bool edited = false;
    QObject::connect(store.get(), &NoteStore::notesChanged, store.get(), [&] {
        const Note *a = noteAt(u"a.md"_s);
        if (edited || !a) return;
        edited = true;
        // The user types before the rest of the file is derived.
        ASSERT_TRUE(a->derivationPending());
        store->updateText(a->id, u"# Edited\n#new"_s, true);
    });
    open();

    ASSERT_TRUE(edited);
    const Note *a = noteAt(u"a.md"_s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title(), u"Edited"_s);
    EXPECT_EQ(a->tags(), QStringList{u"new"_s});
    EXPECT_EQ(a->text(), u"# Edited\n#new"_s);
    EXPECT_EQ(noteAt(u"b.md"_s)->tags(), QStringList{u"kept"_s});
    store->saveNow();
    EXPECT_EQ(readFile(path(u"a.md"_s)), "# Edited\n#new");
}

// The watcher watches the folders under the library in the background: a note
// written after the opening's scan listed its folder, but before that folder
// was watched, is listed once the whole tree is, not at the next poll (30 s).
// Both ways a library opens: a first load, and from the launch snapshot.
TEST_F(NoteStoreScan, ANoteWrittenBeforeItsFolderIsWatchedIsListedOnceItIs)
{
    writeFile(path(u"a/b/c/old.md"_s), "# Old");
    writeFile(path(u"top.md"_s), "# Top");
    for (const bool fromSnapshot : {false, true}) {
        SCOPED_TRACE(fromSnapshot ? "from the snapshot" : "first load");
        QFile::remove(path(u"a/b/c/new.md"_s));
        if (fromSnapshot) {
            makeStore();
            open();
            store->writeSnapshot(true);
        }
        makeStore();
        HeldWalks held;
        open();
        ASSERT_TRUE(noteAt(u"a/b/c/old.md"_s));
        writeFile(path(u"a/b/c/new.md"_s), "# New");
        spin(300);
        ASSERT_FALSE(noteAt(u"a/b/c/new.md"_s)) << "nothing looked at the folder again yet";
        held.release();
        EXPECT_TRUE(waitUntil([&] { return noteAt(u"a/b/c/new.md"_s) != nullptr; }, 5000));
        settle();
    }
}

TEST(NoteStoreDedupe, KeepsOneNotePerPath)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto make = [&](const char *text, std::optional<QString> file) {
        return Note(QUuid::createUuid(), QString::fromUtf8(text), now, now, file);
    };
    const Note first = make("first", u"/lib/a.md"_s), second = make("second", u"/lib/a.md"_s),
               loose = make("loose", std::nullopt), other = make("other", u"/lib/b.md"_s);
    const QList<Note> notes = {first, loose, second, other};

    struct Case {
        const char *name;
        QHash<QString, QUuid> preferred;
        QList<Note> expected;
    };
    const QList<Case> cases = {
        {"first wins without a preference", {}, {first, loose, other}},
        {"the preferred note wins", {{u"/lib/a.md"_s, second.id}}, {loose, second, other}},
        {"a preference naming no note leaves the first", {{u"/lib/a.md"_s, QUuid::createUuid()}},
         {first, loose, other}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteStore::dedupeByPath(notes, c.preferred), c.expected);
    }
    EXPECT_EQ(NoteStore::dedupeByPath({first, loose, other}, {}), (QList<Note>{first, loose, other}));
}
