/*
 * Checks the two-way sync between a folder of text files and the notes of a LocalStore, using real
 * files in a temporary folder. Tests seed files or notes, change one side or both, then run
 * importChanges (folder to notes), exportChanges (notes to folder) or runPass, and compare the
 * Report counters, the notes and the files. Where the sides should have come into step, a further
 * pass is expected to report nothing. The database keeps mirrorFile rows beside the notes, and an
 * import judges the folder against them, so a test that replaces the store or the folder has to
 * make a new mirror too. The later fixtures cover binding a store to one particular folder, and a
 * folder that is also open as a note library.
 */
#include "Cloud/FolderMirror.h"
#include "Cloud/MirrorBinding.h"

#include "Database/LocalStore.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"

#include "Store/NoteStoreFixture.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Report = FolderMirror::Report;

// Arguments are positional: counts(0, 1, 1, 0, 0, 0) means one edit and one rename. The export
// counters written, moved and removed keep the values Report starts with, so the result fits
// reports from importChanges.
Report counts(qint64 imported, qint64 edited, qint64 renamed, qint64 deleted, qint64 merged, qint64 conflicts)
{
    Report report;
    report.imported = imported;
    report.edited = edited;
    report.renamed = renamed;
    report.deleted = deleted;
    report.merged = merged;
    report.conflicts = conflicts;
    return report;
}

// Puts the three export counters beside the six import ones, so a failed comparison shows the
// whole report by name.
std::string shown(const Report &r)
{
    return QStringLiteral("imported %1 edited %2 renamed %3 deleted %4 merged %5 conflicts %6 written %7 moved %8 "
                          "removed %9")
        .arg(r.imported)
        .arg(r.edited)
        .arg(r.renamed)
        .arg(r.deleted)
        .arg(r.merged)
        .arg(r.conflicts)
        .arg(r.written)
        .arg(r.moved)
        .arg(r.removed)
        .toStdString();
}

// The members are public because the case tables hold plain lambdas that take a MirrorTest & and
// use its helpers from outside the class.
class MirrorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        QDir().mkpath(root);
        mirror = make();
    }

    // Binds the mirror to the store held at the moment of the call, so call it again after
    // replacing store. The argument clock drives timers and may be null. The member clock set
    // below is a different thing: it gives the date and time used in the names of conflict copies.
    std::shared_ptr<FolderMirror> make(WindowClock *clock = nullptr)
    {
        auto made = FolderMirror::make(root, store, u"Work Mac"_s, FolderMirror::DeleteMode::remove, clock);
        // Fixed at 3 Feb 2026, 14:05, so that a conflict copy has a name the tests can spell out,
        // such as "Work Mac 3 Feb 14-05".
        made->clock = [] { return QDateTime(QDate(2026, 2, 3), QTime(14, 5)); };
        return made;
    }

    QString path(const QString &rel) const { return root + u'/' + rel; }
    void put(const QString &rel, const QString &text) const { writeFile(path(rel), text.toUtf8()); }
    QString text(const QString &rel) const { return QString::fromUtf8(readFile(path(rel))); }
    bool exists(const QString &rel) const { return QFileInfo::exists(path(rel)); }
    // A failed ASSERT here leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    void remove(const QString &rel) const { ASSERT_TRUE(QFile::remove(path(rel))) << rel.toStdString(); }

    // Returns a copy of the first note with this path, so later changes in the store do not show
    // in it. Callers that dereference the result directly rely on the note being there.
    std::optional<StoredNote> noteAt(const QString &rel) const
    {
        for (const StoredNote &note : store->allNotes())
            if (note.relPath == rel) return note;
        return std::nullopt;
    }
    // Sorted, so expected lists must be written in sorted order as well.
    QStringList notePaths() const
    {
        QStringList paths;
        for (const StoredNote &note : store->allNotes()) paths.append(note.relPath);
        paths.sort();
        return paths;
    }
    QList<MirrorFile> rows() const
    {
        return store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<MirrorFile>(db); });
    }
    // Lets a test forge what the mirror remembers about a file, without touching the file or its
    // note.
    void setRow(const MirrorFile &row) const
    {
        store->write([&](DatabaseConnection &db) { LocalStoreRecord::save(db, row); });
    }
    // Files made into notes, as a first import does.
    void seed(const QMap<QString, QString> &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it) put(it.key(), it.value());
        // The count matches only if the mirror knows none of these files yet, so seed belongs on a
        // fresh store or with new names.
        ASSERT_EQ(mirror->importChanges().imported, files.size());
    }
    // Moves the modification time by whole seconds and writes the old access time back. The text
    // and the inode stay as they were, which makes this a touch and not an edit.
    void shiftTime(const QString &rel, int seconds) const
    {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path(rel)).constData(), &st), 0);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += seconds;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(rel)).constData(), times, 0), 0);
    }
    quint64 inode(const QString &rel) const
    {
        struct stat st {};
        ::stat(QFile::encodeName(path(rel)).constData(), &st);
        return st.st_ino;
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    QString root = dir.file(u"Notes"_s);
    std::shared_ptr<LocalStore> store = LocalStore::inMemory();
    std::shared_ptr<FolderMirror> mirror;
};

// In milliseconds, the last step up to a rescan: 29000 + 1000 = 30000.
constexpr int rescanStep = 1000;

// Finds out by trial whether the file system under the folder records creation times. The probe
// file is removed again so that a later scan cannot meet it.
bool keepsBirthTimes(const QString &folder)
{
    writeFile(folder + u"/.probe"_s, "x");
    struct statx st {};
    // A successful statx is not enough: the call can succeed without a creation time, and stx_mask
    // tells whether the field was really filled in.
    const bool kept = ::statx(AT_FDCWD, QFile::encodeName(folder + u"/.probe"_s).constData(), 0, STATX_BTIME, &st) == 0
                      && (st.stx_mask & STATX_BTIME);
    QFile::remove(folder + u"/.probe"_s);
    return kept;
}

// ---- Planning ----

struct PlanCase {
    const char *name;
    QMap<QString, QString> seed;
    // Runs after the seed files were imported and before the import whose report is checked.
    std::function<void(MirrorTest &)> change;
    Report expected;
    QStringList notes;
    bool needsBirthTimes = false;
};

// Runs each case on an empty folder with a new store and mirror, so no row or inode remembered
// from one case can affect the next.
TEST_F(MirrorTest, PlansEachKindOfChangeFromWhatTheFolderShows)
{
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The touch case expects an empty report: a new modification time with the same text is no
    // edit.
    const QList<PlanCase> cases = {
        {"touch", {{u"a.md"_s, u"A\n"_s}}, [](MirrorTest &t) { t.shiftTime(u"a.md"_s, 10); }, {}, {u"a.md"_s}},
        {"edit", {{u"a.md"_s, u"A\n"_s}}, [](MirrorTest &t) { t.put(u"a.md"_s, u"A2\n"_s); },
         counts(0, 1, 0, 0, 0, 0), {u"a.md"_s}},
        {"rename by identifier, then edit",
         {{u"a.md"_s, u"A\n"_s}},
         [](MirrorTest &t) {
             // The rename keeps the inode and the append changes the text. Equal content can no
             // longer link b.md to the old note, so only the file's identity can, and the report
             // shows one rename and one edit.
             ASSERT_TRUE(QFile::rename(t.path(u"a.md"_s), t.path(u"b.md"_s)));
             QFile file(t.path(u"b.md"_s));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more\n");
         },
         counts(0, 1, 1, 0, 0, 0), {u"b.md"_s}},
        {"rename by content (a new inode)",
         {{u"a.md"_s, u"A\n"_s}},
         [](MirrorTest &t) {
             // Written before a.md is removed, so both files exist for a moment and the new one
             // cannot get the old inode. That leaves the equal text as the link between them.
             t.put(u"sub/b.md"_s, u"A\n"_s);
             t.remove(u"a.md"_s);
         },
         counts(0, 0, 1, 0, 0, 0), {u"sub/b.md"_s}},
        {"two equal files gone, one new with their text",
         {{u"x.md"_s, u"same\n"_s}, {u"y.md"_s, u"same\n"_s}},
         [](MirrorTest &t) {
             // Either of the two missing files could be the source of z.md, so no rename is
             // assumed: the result is one import and two deletions.
             t.put(u"z.md"_s, u"same\n"_s);
             t.remove(u"x.md"_s);
             t.remove(u"y.md"_s);
         },
         counts(1, 0, 0, 2, 0, 0), {u"z.md"_s}},
        {"a copy", {{u"a.md"_s, u"A\n"_s}},
         [](MirrorTest &t) { ASSERT_TRUE(QFile::copy(t.path(u"a.md"_s), t.path(u"c.md"_s))); },
         counts(1, 0, 0, 0, 0, 0), {u"a.md"_s, u"c.md"_s}},
        {"an unreadable new file while a file is gone",
         {{u"a.md"_s, u"A\n"_s}},
         [png](MirrorTest &t) {
             // The new file's bytes are not valid text, so it can't be compared with the note
             // whose file is gone. The import then reports nothing and keeps the note a.md instead
             // of deleting it.
             writeFile(t.path(u"b.md"_s), png);
             t.remove(u"a.md"_s);
         },
         {}, {u"a.md"_s}},
        {"an inode reused by a new file",
         {{u"a.md"_s, u"A\n"_s}},
         [](MirrorTest &t) {
             // Sets the creation times of a.md and b.md apart. The row of a.md is then given the
             // inode of b.md, as if the system had reused the number, and the creation time is
             // what shows that the two are different files. Without that check this could pass for
             // a rename with an edit.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             t.put(u"b.md"_s, u"B\n"_s);
             t.remove(u"a.md"_s);
             MirrorFile row = t.rows().first();
             row.fileID = qint64(t.inode(u"b.md"_s));
             t.setRow(row);
         },
         counts(1, 0, 0, 1, 0, 0), {u"b.md"_s}, true},
    };
    const bool birthTimes = keepsBirthTimes(root);
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Without creation times a reused inode can't be told from a rename this way, so the case
        // is left out on such file systems.
        if (c.needsBirthTimes && !birthTimes) continue;
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        store = LocalStore::inMemory();
        mirror = make();
        seed(c.seed);
        c.change(*this);
        const Report report = mirror->importChanges();
        EXPECT_EQ(report, c.expected) << shown(report);
        EXPECT_EQ(notePaths(), c.notes);
        // The first import must also have brought the rows up to date, or the same change would be
        // found again.
        EXPECT_TRUE(mirror->importChanges().isEmpty()) << "a second import finds nothing";
    }
}

// ---- Applying ----

TEST_F(MirrorTest, ADiskEditOfAnUnchangedNoteReplacesItsTextAndKeepsTheOld)
{
    seed({{u"a.md"_s, u"one\n"_s}});
    put(u"a.md"_s, u"two\n"_s);
    EXPECT_EQ(mirror->importChanges(), counts(0, 1, 0, 0, 0, 0));
    const StoredNote note = *noteAt(u"a.md"_s);
    EXPECT_EQ(note.body, u"two\n"_s);
    EXPECT_TRUE(note.needsUpload);
    // The text that the disk edit replaced has to be recoverable from the note's versions.
    const QList<NoteVersion> versions = store->read([&](DatabaseConnection &db) { return LocalStore::versions(db, note.id); });
    ASSERT_FALSE(versions.isEmpty());
    EXPECT_EQ(versions.first().body, u"one\n"_s);
    // The new text came from the file itself, so there is nothing to write back.
    EXPECT_TRUE(mirror->exportChanges().isEmpty());
}

TEST_F(MirrorTest, EditsOnBothSidesMergeOrBecomeACopy)
{
    seed({{u"Groceries.md"_s, u"# Groceries\nmilk\nbread\n"_s}, {u"Plan.md"_s, u"a\nb\nc\n"_s}});
    const QDateTime now = QDateTime::currentDateTime();
    store->saveBody(noteAt(u"Plan.md"_s)->id, u"A\nb\nc\n"_s, now, 0);
    store->saveBody(noteAt(u"Groceries.md"_s)->id, u"# Groceries\neggs\nbread\n"_s, now, 0);
    put(u"Plan.md"_s, u"a\nb\nC\n"_s);
    put(u"Groceries.md"_s, u"# Groceries\nbutter\nbread\n"_s);

    // The conflict copy is counted under conflicts and not also under imported.
    EXPECT_EQ(mirror->importChanges(), counts(0, 0, 0, 0, 1, 1));
    EXPECT_EQ(noteAt(u"Plan.md"_s)->body, u"A\nb\nC\n"_s);
    EXPECT_EQ(noteAt(u"Groceries.md"_s)->body, u"# Groceries\neggs\nbread\n"_s) << "the note keeps its text";
    // The path has 14-05 where the title has 14:05, which keeps the colon out of the file name.
    const QString copyPath = u"Groceries (conflict, Work Mac 3 Feb 14-05).md"_s;
    const std::optional<StoredNote> copy = noteAt(copyPath);
    ASSERT_TRUE(copy) << notePaths().join(u", "_s).toStdString();
    EXPECT_EQ(copy->title, u"Groceries (conflict, Work Mac 3 Feb 14:05)"_s);
    EXPECT_EQ(copy->body, u"# Groceries\nbutter\nbread\n"_s);

    const Report exported = mirror->exportChanges();
    // Three files: the merged Plan.md, Groceries.md brought back to the note's text, and the new
    // copy.
    EXPECT_EQ(exported.written, 3);
    EXPECT_EQ(text(u"Plan.md"_s), u"A\nb\nC\n"_s);
    EXPECT_EQ(text(u"Groceries.md"_s), u"# Groceries\neggs\nbread\n"_s);
    EXPECT_EQ(text(copyPath), u"# Groceries\nbutter\nbread\n"_s);
    EXPECT_TRUE(mirror->runPass().isEmpty());
}

// An edit on disk outweighs a deletion that has not been sent yet. The note returns under its old
// id, and the pending delete must go with it, or the next upload could still carry the deletion.
TEST_F(MirrorTest, AFileEditedAfterItsNoteWasDeletedElsewhereBringsItBack)
{
    seed({{u"a.md"_s, u"one\n"_s}});
    const QUuid id = noteAt(u"a.md"_s)->id;
    store->removeNote(id);
    const QString record = u"Note:"_s + LocalStoreValue::uuidText(id);
    ASSERT_TRUE(store->read([&](DatabaseConnection &db) { return LocalStore::fetchPendingDelete(db, record, {}); }));
    put(u"a.md"_s, u"two\n"_s);
    EXPECT_EQ(mirror->importChanges(), counts(1, 0, 0, 0, 0, 0));
    // Looked up by the old id, so a new note with the same path would not pass.
    ASSERT_TRUE(store->note(id));
    EXPECT_EQ(store->note(id)->body, u"two\n"_s);
    EXPECT_FALSE(store->read([&](DatabaseConnection &db) { return LocalStore::fetchPendingDelete(db, record, {}); }));
}

// The lock is recognised from the file's text alone. The preview must read "Locked" and show
// nothing of the body.
TEST_F(MirrorTest, NewFilesBecomeNotesLockedOnesLocked)
{
    put(u"Secret.md"_s, u"🔒 Secret\n\nwenk-locked:v1:AAAA\n"_s);
    EXPECT_EQ(mirror->importChanges(), counts(1, 0, 0, 0, 0, 0));
    const StoredNote note = *noteAt(u"Secret.md"_s);
    EXPECT_TRUE(note.isLocked);
    EXPECT_EQ(note.preview, u"Locked"_s);
    EXPECT_TRUE(note.needsUpload);
}

TEST_F(MirrorTest, AConflictOverAFileWithoutExtensionMakesAMarkdownCopy)
{
    const QUuid id = QUuid::createUuid();
    store->createNote(u"first\n"_s, u"Ideas"_s, id, QDateTime::currentDateTime());
    EXPECT_EQ(mirror->exportChanges().written, 1);
    EXPECT_EQ(text(u"Ideas"_s), u"first\n"_s);
    store->saveBody(id, u"second\n"_s, QDateTime::currentDateTime(), 0);
    // The base is "first", the note has "second" and the file "third": one line changed on both
    // sides, so no merge is possible.
    put(u"Ideas"_s, u"third\n"_s);
    EXPECT_EQ(mirror->importChanges(), counts(0, 0, 0, 0, 0, 1));
    bool found = false;
    // The copy ends in .md although the path it comes from, Ideas, has no extension.
    for (const QString &p : notePaths()) found = found || (p.contains(u"(conflict, Work Mac"_s) && p.endsWith(u".md"_s));
    EXPECT_TRUE(found) << notePaths().join(u", "_s).toStdString();
}

// ---- Exporting ----

// Ids in a known order: of two notes on one path, the smaller keeps it.
const QUuid smallerID = QUuid::fromString(u"00000000-0000-4000-8000-000000000001"_s);
const QUuid largerID = QUuid::fromString(u"00000000-0000-4000-8000-000000000002"_s);

TEST_F(MirrorTest, ExportNumbersTakenNamesAndMovesRenamedNotes)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid first = smallerID, second = largerID;
    store->createNote(u"one\n"_s, u"Plan.md"_s, first, now);
    store->createNote(u"two\n"_s, u"Plan.md"_s, second, now);
    // These two files are on disk without a note or a row. An export must not write over them, so
    // the notes that want their paths get numbered names.
    put(u"Ideas"_s, u"not a note\n"_s);
    put(u"a.b/c"_s, u"not a note\n"_s);
    const QUuid ideas = QUuid::createUuid(), inFolder = QUuid::createUuid();
    store->createNote(u"ideas\n"_s, u"Ideas"_s, ideas, now);
    store->createNote(u"c\n"_s, u"a.b/c"_s, inFolder, now);
    EXPECT_EQ(mirror->exportChanges().written, 4);
    EXPECT_EQ(store->note(first)->relPath, u"Plan.md"_s);
    // The number goes before the extension. Without one it goes at the end, as in "Ideas 2", and
    // the dot in the folder name a.b does not count as an extension: the result is "a.b/c 2".
    EXPECT_EQ(store->note(second)->relPath, u"Plan 2.md"_s);
    EXPECT_TRUE(store->note(second)->needsUpload);
    EXPECT_EQ(store->note(ideas)->relPath, u"Ideas 2"_s);
    EXPECT_EQ(store->note(inFolder)->relPath, u"a.b/c 2"_s);
    EXPECT_EQ(text(u"Plan 2.md"_s), u"two\n"_s);
    EXPECT_EQ(text(u"Ideas"_s), u"not a note\n"_s);

    // A change of case only moves the file, without a number.
    store->setRelPath(first, u"plan.md"_s, now);
    Report report = mirror->exportChanges();
    EXPECT_EQ(report.moved, 1);
    EXPECT_EQ(store->note(first)->relPath, u"plan.md"_s);
    EXPECT_TRUE(exists(u"plan.md"_s));
    // Holds only on a file system that tells upper and lower case apart.
    EXPECT_FALSE(exists(u"Plan.md"_s));

    // Swapped paths: the first handled takes the other's name numbered.
    store->setRelPath(first, u"Plan 2.md"_s, now);
    store->setRelPath(second, u"plan.md"_s, now);
    report = mirror->exportChanges();
    EXPECT_EQ(report.moved, 2);
    const QStringList paths = {store->note(first)->relPath, store->note(second)->relPath};
    // Which note is handled first is left open, so the test asks only that one of them ends on
    // plan.md. The texts are then checked by note id, which shows that neither file overwrote the
    // other during the swap.
    EXPECT_TRUE(paths.contains(u"plan.md"_s)) << paths.join(u", "_s).toStdString();
    EXPECT_EQ(text(store->note(first)->relPath), u"one\n"_s);
    EXPECT_EQ(text(store->note(second)->relPath), u"two\n"_s);
    EXPECT_TRUE(mirror->runPass().isEmpty());
}

// A note from another device on the path of a note that has its file here:
// the same note keeps the path on every device, whichever had the file, so
// that two devices never rename each other's notes back and forth.
TEST_F(MirrorTest, TwoNotesOnOnePathLeaveItToTheSameNoteOnEveryDevice)
{
    // The same pair of ids is tried in both orders of arrival, and the checks below are the same
    // for both: the smaller id ends on Plan.md and the larger on "Plan 2.md".
    struct Case {
        const char *name;
        QUuid holder, arriving;
    } cases[] = {
        {"the note with the file keeps it", smallerID, largerID},
        {"the arriving note takes it", largerID, smallerID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = LocalStore::inMemory();
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        mirror = make();
        const QDateTime now = QDateTime::currentDateTime();
        store->createNote(u"holder\n"_s, u"Plan.md"_s, c.holder, now);
        // Exported before the second note exists, so the holder really has its file at Plan.md
        // when the other arrives.
        ASSERT_EQ(mirror->exportChanges().written, 1);
        store->createNote(u"arriving\n"_s, u"Plan.md"_s, c.arriving, now);
        mirror->exportChanges();
        EXPECT_EQ(store->note(smallerID)->relPath, u"Plan.md"_s);
        EXPECT_EQ(store->note(largerID)->relPath, u"Plan 2.md"_s);
        EXPECT_TRUE(store->note(largerID)->needsUpload);
        // In the second case the holder's file has to make way first, so this also shows that its
        // text went along to the numbered name and was not lost.
        EXPECT_EQ(text(u"Plan.md"_s), store->note(smallerID)->body);
        EXPECT_EQ(text(u"Plan 2.md"_s), store->note(largerID)->body);
        EXPECT_TRUE(mirror->runPass().isEmpty());
    }
}

// Notes that moved one into the path another left (a chain of renames from
// another device): every file follows its note, none takes a numbered name.
TEST_F(MirrorTest, AChainOfMovesNeedsNoNumberedNames)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    store->createNote(u"a\n"_s, u"a.md"_s, a, now);
    store->createNote(u"b\n"_s, u"b.md"_s, b, now);
    ASSERT_EQ(mirror->exportChanges().written, 2);
    store->setRelPath(a, u"b.md"_s, now);
    store->setRelPath(b, u"c.md"_s, now);
    // The path b.md is still occupied when the moves begin. Handling a on its own would find the
    // name taken and number it, so the moves have to be considered together.
    EXPECT_EQ(mirror->exportChanges().moved, 2);
    EXPECT_EQ(store->note(a)->relPath, u"b.md"_s);
    EXPECT_EQ(store->note(b)->relPath, u"c.md"_s);
    EXPECT_EQ(text(u"b.md"_s), u"a\n"_s);
    EXPECT_EQ(text(u"c.md"_s), u"b\n"_s);
    EXPECT_FALSE(exists(u"a.md"_s));
    EXPECT_TRUE(mirror->runPass().isEmpty());
}

// Paths from rows come from other devices: none may reach outside the folder
// or hide in it, and files the scan does not list are not taken for gone.
TEST_F(MirrorTest, RowPathsNeverLeaveTheFolder)
{
    TempDir outside;
    writeFile(outside.file(u"x.md"_s), "outside\n");
    // The link makes link/x.md look like a path inside the folder although it leads to the file
    // outside.
    ASSERT_TRUE(QFile::link(outside.path(), path(u"link"_s)));
    const QStringList asked = {u"../e.md"_s, u"/abs.md"_s, u"build/x.md"_s, u".h/x.md"_s, u"Ideas"_s, u"link/x.md"_s};
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString &rel : asked) store->createNote(u"text of "_s + rel + u'\n', rel, QUuid::createUuid(), now);
    // The second pass matters: by then some notes have no file in the folder, or one that the scan
    // does not list, and neither may be read as a deletion.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        mirror->runPass();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"e.md"_s)));
    EXPECT_FALSE(QFileInfo::exists(u"/abs.md"_s));
    EXPECT_FALSE(exists(u".h/x.md"_s));
    EXPECT_EQ(readFile(outside.file(u"x.md"_s)), "outside\n");
    // Hidden files are counted too, so a temporary file left behind through the link would also
    // fail the test.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(text(u"build/x.md"_s), u"text of build/x.md\n"_s);
    EXPECT_EQ(text(u"Ideas"_s), u"text of Ideas\n"_s);
    QStringList expected = asked;
    expected.sort();
    EXPECT_EQ(notePaths(), expected) << "nothing deleted";
    EXPECT_TRUE(mirror->runPass().isEmpty());
}

// The export has a gap between checking that a file is unchanged and replacing it. The hook writes
// to the file in that gap, and the export must notice and give up the replacement.
TEST_F(MirrorTest, AUserWriteBetweenTheCheckAndTheReplacementSurvives)
{
    seed({{u"a.md"_s, u"one\n"_s}});
    store->saveBody(noteAt(u"a.md"_s)->id, u"two\n"_s, QDateTime::currentDateTime(), 0);
    mirror->beforeReplace = [&](const QString &) {
        QFile file(path(u"a.md"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("user\n");
    };
    EXPECT_EQ(mirror->exportChanges().written, 0);
    EXPECT_EQ(text(u"a.md"_s), u"user\n"_s);
    // Left in place, the hook would write into a.md again during the export below.
    mirror->beforeReplace = nullptr;
    // The row still stands for "one", while the note has "two" and the file "user", so the import
    // sees changes on both sides.
    EXPECT_EQ(mirror->importChanges().conflicts, 1);
    mirror->exportChanges();
    bool kept = false;
    // The user's text must exist both as a note and as a file, under whatever name the copy was
    // given.
    for (const StoredNote &note : store->allNotes()) kept = kept || (note.body == u"user\n"_s && exists(note.relPath));
    EXPECT_TRUE(kept) << notePaths().join(u", "_s).toStdString();
    EXPECT_EQ(text(u"a.md"_s), u"two\n"_s);
}

TEST_F(MirrorTest, AFileChangedByTheUserStaysWhenItsNoteGoes)
{
    seed({{u"kept.md"_s, u"one\n"_s}, {u"gone.md"_s, u"two\n"_s}});
    put(u"kept.md"_s, u"changed\n"_s);
    store->removeNote(noteAt(u"kept.md"_s)->id);
    store->removeNote(noteAt(u"gone.md"_s)->id);
    const Report report = mirror->exportChanges();
    // Only gone.md still has the text the mirror knew. The file kept.md was changed since then, so
    // removing it would lose the user's edit.
    EXPECT_EQ(report.removed, 1);
    EXPECT_TRUE(exists(u"kept.md"_s));
    EXPECT_FALSE(exists(u"gone.md"_s));
    // Both rows are dropped, also that of the file that stays. This is why the next import takes
    // kept.md for a new file.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(mirror->importChanges().imported, 1) << "the kept file comes back as a note";
}

// Passes keep what they read while nothing it came from changed: a change
// by another connection to the same file (the app's own writer) between two
// passes that found nothing to do must still be seen by the next.
TEST_F(MirrorTest, PassesSeeWhatAnotherConnectionChangedSinceTheLast)
{
    struct Case {
        const char *name;
        std::function<void(MirrorTest &, LocalStore &)> change;
        std::function<void(MirrorTest &)> check;
    };
    // Searches through the second connection, so the change starts from what that connection
    // reads. If there is no such note the failure is recorded and an empty note returned, because
    // a helper with a return value cannot use ASSERT.
    const auto noteIn = [](LocalStore &other, const QString &rel) {
        for (const StoredNote &note : other.allNotes())
            if (note.relPath == rel) return note;
        ADD_FAILURE() << "no note at " << rel.toStdString();
        return StoredNote();
    };
    const QList<Case> cases = {
        {"a note's text",
         [&](MirrorTest &, LocalStore &other) {
             StoredNote note = noteIn(other, u"a.md"_s);
             other.write([&](DatabaseConnection &db) {
                 note.setBody(db, u"edited elsewhere\n"_s);
                 LocalStoreRecord::update(db, note);
             });
         },
         [](MirrorTest &t) {
             EXPECT_EQ(t.mirror->runPass().written, 1);
             EXPECT_EQ(t.text(u"a.md"_s), u"edited elsewhere\n"_s);
         }},
        {"a note's path",
         [&](MirrorTest &, LocalStore &other) {
             other.setRelPath(noteIn(other, u"a.md"_s).id, u"c.md"_s, QDateTime::currentDateTime());
         },
         [](MirrorTest &t) {
             EXPECT_EQ(t.mirror->runPass().moved, 1);
             EXPECT_TRUE(t.exists(u"c.md"_s));
             EXPECT_FALSE(t.exists(u"a.md"_s));
         }},
        {"a note removed",
         [&](MirrorTest &, LocalStore &other) { other.removeNote(noteIn(other, u"a.md"_s).id); },
         [](MirrorTest &t) {
             EXPECT_EQ(t.mirror->runPass().removed, 1);
             EXPECT_FALSE(t.exists(u"a.md"_s));
         }},
        {"a row forgotten",
         [](MirrorTest &, LocalStore &other) {
             // Removes the row but neither the note nor the file. The import then makes a second
             // note for a.md, and the following pass has to settle two notes on one path.
             other.write([](DatabaseConnection &db) { db.execute(u"DELETE FROM mirrorFile WHERE relPath = 'a.md'"_s); });
         },
         [](MirrorTest &t) {
             EXPECT_EQ(t.mirror->importChanges().imported, 1) << "a file no row knows is new";
             t.mirror->runPass(); // the second note of the path takes a numbered name
         }},
        {"a row's time",
         [](MirrorTest &, LocalStore &other) {
             // A time that can't match the file forces another look at it. The text turns out to
             // be the same, so the report stays empty, but the row must get its real time back.
             other.write([](DatabaseConnection &db) { db.execute(u"UPDATE mirrorFile SET mtime = 0"_s); });
         },
         [](MirrorTest &t) {
             EXPECT_TRUE(t.mirror->importChanges().isEmpty());
             for (const MirrorFile &row : t.rows()) EXPECT_NE(row.mtime, 0) << "the file was looked at again";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        // Each case has its own database file, named after it. It has to be on disk, since a
        // second connection is opened on it below.
        const QString database = dir.file(u"%1.sqlite"_s.arg(QString::fromUtf8(c.name).replace(u' ', u'-')));
        store = LocalStore::open(database);
        mirror = make();
        seed({{u"a.md"_s, u"one\n"_s}, {u"b.md"_s, u"two\n"_s}});
        // Twice: the second pass is one that finds nothing and keeps what it read.
        mirror->runPass();
        ASSERT_TRUE(mirror->runPass().isEmpty());
        // Opened after the quiet pass, so its changes arrive when the mirror already holds what it
        // read.
        const auto other = LocalStore::open(database);
        c.change(*this, *other);
        c.check(*this);
        EXPECT_TRUE(mirror->runPass().isEmpty()) << "in step again";
    }
}

// ---- The folder itself ----

TEST_F(MirrorTest, AFolderRenamedOrSwappedIsNeverTakenForDeletedFiles)
{
    seed({{u"a.md"_s, u"one\n"_s}, {u"b.md"_s, u"two\n"_s}});
    int missing = 0;
    mirror->onFolderMissing = [&] { ++missing; };
    put(u"a.md"_s, u"edited\n"_s);
    const QString aside = dir.file(u"Aside"_s);
    // The folder vanishes after the scan has listed it and before the result is applied. The edit
    // of a.md was already seen, yet it must not reach the note, and nothing may be counted as
    // deleted.
    mirror->afterScan = [&] { ASSERT_TRUE(QDir().rename(root, aside)); };
    EXPECT_THROW(mirror->importChanges(), FolderMirror::FolderMissing);
    EXPECT_THROW(mirror->exportChanges(), FolderMirror::FolderMissing);
    // Two calls failed, but the missing folder is announced once. The wait allows for a callback
    // that arrives later.
    EXPECT_TRUE(waitUntil([&] { return missing == 1; }, 2000));
    EXPECT_EQ(notePaths(), (QStringList{u"a.md"_s, u"b.md"_s}));
    EXPECT_EQ(noteAt(u"a.md"_s)->body, u"one\n"_s);

    // An empty folder in its place.
    QDir().mkpath(root);
    auto other = make();
    // Ties the new mirror to the identity of the original folder, so the empty one at the same
    // path is recognised as a stranger. Here runPass reports nothing, while importChanges throws.
    other->setBoundID(mirror->heldID());
    EXPECT_TRUE(other->runPass().isEmpty()) << shown(other->runPass());
    EXPECT_THROW(other->importChanges(), FolderMirror::FolderMissing);
    EXPECT_EQ(notePaths(), (QStringList{u"a.md"_s, u"b.md"_s}));
    EXPECT_EQ(rows().size(), 2);
    // The notes must not be written into the strange folder either.
    EXPECT_TRUE(QDir(root).isEmpty());

    // Put back: the pass goes on where it stopped.
    ASSERT_TRUE(QDir().rmdir(root));
    ASSERT_TRUE(QDir().rename(aside, root));
    auto back = make();
    back->setBoundID(mirror->heldID());
    // The one edit is the change made to a.md before the folder was moved away, which had not been
    // applied until now.
    EXPECT_EQ(back->importChanges(), counts(0, 1, 0, 0, 0, 0));
    EXPECT_EQ(FolderMirror::missingNotice(root), u"The synced folder “Notes” can’t be found."_s);
}

TEST_F(MirrorTest, ABurstOfTouchedFilesGivesOneImport)
{
    QMap<QString, QString> files;
    for (int i = 0; i < 500; ++i) files.insert(u"n%1.md"_s.arg(i), u"note %1\n"_s.arg(i));
    seed(files);
    mirror->start();
    // One import from seed and one from the start of the mirror.
    ASSERT_TRUE(waitUntil([&] { return mirror->importsRun() == 2; }, 5000));
    mirror->waitIdle();
    spin(700); // the watcher's events of the first pass's writes, if any
    mirror->waitIdle();
    const int before = mirror->importsRun();
    const QList<StoredNote> notesBefore = store->allNotes();
    for (int i = 0; i < 500; ++i) shiftTime(u"n%1.md"_s.arg(i), 5);
    ASSERT_TRUE(waitUntil([&] { return mirror->importsRun() > before; }, 5000));
    // Leaves time for further imports to show up, so that the count below proves there was a
    // single one for all 500 events.
    spin(1200);
    mirror->waitIdle();
    EXPECT_EQ(mirror->importsRun(), before + 1);
    EXPECT_EQ(store->allNotes(), notesBefore) << "no note written";
    for (const MirrorFile &row : rows()) {
        struct stat st {};
        ::stat(QFile::encodeName(path(row.relPath)).constData(), &st);
        // The row keeps seconds with a fraction as a double. The comparison is exact, so the sum
        // here must be formed in the same way as the stored value.
        EXPECT_EQ(row.mtime, double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    }
    mirror->stop();
}

TEST_F(MirrorTest, TheFolderIsLookedAtAgainEveryThirtySeconds)
{
    // A local variable, gone before the fixture's mirror is. The mirror must therefore be stopped
    // within the test, and the last check makes sure that it left no timer waiting on this clock.
    ManualClock clock;
    mirror = make(&clock);
    mirror->start();
    ASSERT_TRUE(waitUntil([&] { return mirror->importsRun() == 1; }, 5000));
    mirror->waitIdle();
    // One second short of the interval, so no second import may have run.
    clock.advance(29000);
    spin(50);
    mirror->waitIdle();
    EXPECT_EQ(mirror->importsRun(), 1);
    for (int round = 2; round <= 3; ++round) {
        clock.advance(rescanStep);
        ASSERT_TRUE(waitUntil([&] { return mirror->importsRun() == round; }, 5000));
        mirror->waitIdle();
        // Brings the clock to one step before the next rescan: 30000 - 1000 = 29000, and the
        // following round adds the missing 1000.
        clock.advance(30000 - rescanStep);
    }
    mirror->stop();
    EXPECT_EQ(clock.pending(), 0);
}

} // namespace

// ---- Binding ----

namespace {

class BindingTest : public MirrorTest {
protected:
    // Built anew on each call, so it takes up the current store. The callbacks count the first
    // fetches and keep the last notice in the fixture, which must outlive whatever uses the
    // binding.
    MirrorBinding binding() { return {root, store, u"Work Mac"_s, [this] { ++fetches; }, [this](const QString &n) { notice = n; }}; }
    int fetches = 0;
    QString notice;
};

TEST_F(BindingTest, PairsNotesWithFilesKeepingBothTextsAndDeletingNothing)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s}) {
        store->createNote(name + u"\n"_s, name + u".md"_s, QUuid::createUuid(), now);
        put(name + u".md"_s, name + u"\n"_s);
    }
    // Now a and b agree on both sides, c differs, d exists only as a file and e only as a note.
    put(u"c.md"_s, u"c from the folder\n"_s);
    put(u"d.md"_s, u"only in the folder\n"_s);
    store->createNote(u"only in the database\n"_s, u"e.md"_s, QUuid::createUuid(), now);

    bindMirrorIfNeeded(binding(), nullptr);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(QString::fromUtf8(*store->syncState(u"mirrorBoundFolder"_s)), root);
    // On first binding there is no common base to merge from: the file's text takes the path, and
    // the note's text lives on under another name.
    EXPECT_EQ(noteAt(u"c.md"_s)->body, u"c from the folder\n"_s);
    bool kept = false;
    for (const StoredNote &note : store->allNotes()) kept = kept || (note.body == u"c\n"_s && note.relPath != u"c.md"_s && exists(note.relPath));
    EXPECT_TRUE(kept) << notePaths().join(u", "_s).toStdString();
    EXPECT_TRUE(noteAt(u"d.md"_s));
    EXPECT_EQ(text(u"e.md"_s), u"only in the database\n"_s);
    // Five names, a to e, and the copy that keeps the database's text of c.
    EXPECT_EQ(store->allNotes().size(), 6);

    // Bound: nothing more until another folder stands at the path.
    bindMirrorIfNeeded(binding(), nullptr);
    EXPECT_EQ(fetches, 1);
    auto running = startMirror(binding(), {}, {});
    ASSERT_TRUE(running);
    running->waitIdle();
    // Also clears the pointer passed in, as the next line checks.
    stopMirror(running);
    EXPECT_FALSE(running);

    ASSERT_TRUE(QDir().rename(root, dir.file(u"Old"_s)));
    QDir().mkpath(root);
    EXPECT_FALSE(startMirror(binding(), {}, {})) << "another folder at the path is not the bound one";
    // Binding again accepts the empty folder and fills it from the notes. The missing files are
    // not taken for deletions, and all six are written anew.
    bindMirrorIfNeeded(binding(), nullptr);
    EXPECT_EQ(fetches, 1) << "no new first fetch";
    EXPECT_EQ(store->allNotes().size(), 6) << "nothing deleted";
    EXPECT_EQ(QDir(root).entryList(QDir::Files).size(), 6);
}

TEST_F(BindingTest, AMissingFolderSetsTheNoticeAndBindsNothing)
{
    QDir(root).removeRecursively();
    bindMirrorIfNeeded(binding(), nullptr);
    EXPECT_EQ(notice, u"The synced folder “Notes” can’t be found."_s);
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(store->syncState(u"mirrorBoundFolder"_s));
    // Without a bound folder there is nothing to start, and the result is null.
    EXPECT_FALSE(startMirror(binding(), {}, {}));
}

} // namespace

// ---- The synced folder also open as the folder library ----

namespace {

// In this fixture store is the library's note store, not a LocalStore. The database side of the
// mirror is the separate variable synced.
class MirroredLibraryTest : public NoteStoreFixture {};

TEST_F(MirroredLibraryTest, AnEditDuringAnExportGivesOneCopyNotOneFromEach)
{
    const QString root = library.path();
    writeFile(library.file(u"plan.md"_s), "# Plan\nbase\n");
    // Older than the library's tolerance, so it sees the mirror's write.
    setModified(library.file(u"plan.md"_s), QDateTime::currentDateTime().addSecs(-60));
    auto synced = LocalStore::inMemory();
    auto mirror = FolderMirror::make(root, synced, u"Work Mac"_s, FolderMirror::DeleteMode::remove);
    ASSERT_EQ(mirror->runPass().imported, 1);
    makeStore();
    open();
    ASSERT_NE(noteAt(u"plan.md"_s), nullptr);
    const QUuid local = noteAt(u"plan.md"_s)->id;

    // The user types in the library while another device's text arrives and
    // the mirror writes it into the same file.
    store->updateText(local, u"# Plan\nmy edit\n"_s, true);
    const StoredNote arrived = synced->allNotes().first();
    synced->saveBody(arrived.id, u"# Plan\nfrom elsewhere\n"_s, QDateTime::currentDateTime(), 0);
    ASSERT_EQ(mirror->exportChanges().written, 1);
    // The library now finds the other device's text in plan.md. It puts its own edit there and
    // keeps the arrived text in a copy.
    store->saveNow();

    // The mirror takes the library's save as an edit of an unchanged note and
    // the library's copy as a new note, making no copy of its own.
    const FolderMirror::Report report = mirror->runPass();
    EXPECT_EQ(report.conflicts, 0);
    EXPECT_EQ(report.edited, 1);
    EXPECT_EQ(report.imported, 1);
    store->rescan(true);
    EXPECT_TRUE(mirror->runPass().isEmpty());

    QStringList files = QDir(root).entryList({u"*.md"_s}, QDir::Files);
    ASSERT_EQ(files.size(), 2) << files.join(u", "_s).toStdString();
    // Exactly one note may hold the arrived text. A second would mean that the library and the
    // mirror had both made a copy for the same clash.
    int copies = 0;
    for (const StoredNote &note : synced->allNotes()) {
        if (note.body.contains(u"from elsewhere"_s)) ++copies;
        EXPECT_EQ(QString::fromUtf8(readFile(library.file(note.relPath))), note.body) << note.relPath.toStdString();
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(synced->allNotes().size(), 2);
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(QString::fromUtf8(readFile(library.file(u"plan.md"_s))), u"# Plan\nmy edit\n"_s);
}

} // namespace
