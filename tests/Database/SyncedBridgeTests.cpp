/*
 * Checks the step between stored rows and the notes held in memory. Light signatures of the rows
 * are compared with the current ones, and the result says which bodies must be read, which notes
 * need only new metadata and which are gone. Around that stand the path helpers, which map
 * relative paths to a root and find free names, and the merge of two edits of one text. The last
 * group fills a database with sample notes and checks which paths each target count produces and
 * that a failure leaves nothing behind.
 */
#include "LocalStoreFixture.h"

#include "Database/SyncedLibrary.h"
#include "Platform/Text.h"

#include <QSet>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Signature = SyncedLibrary::Signature;

// Dates and flags are the same in every signature made here, so two of them for one note differ
// only in the path or hash a test passes.
Signature sig(const QUuid &id, const QString &path, const QString &hash = u"h"_s)
{
    return Signature{id, path, hash, false, at(1), at(2), false, false};
}

// A new id or a changed hash calls for the body, any other difference is metadata only, and an id
// missing from the fetch is removed. Both lists of signatures keep the order of the fetch.
TEST(SyncedBridge, DiffSortsEachRowByWhatChanged)
{
    const QUuid same = QUuid::createUuid(), moved = QUuid::createUuid(), edited = QUuid::createUuid(),
                gone = QUuid::createUuid(), fresh = QUuid::createUuid(), flagged = QUuid::createUuid();
    const QHash<QUuid, Signature> current = {{same, sig(same, u"a.md"_s)},
                                             {moved, sig(moved, u"b.md"_s)},
                                             {edited, sig(edited, u"c.md"_s)},
                                             {gone, sig(gone, u"d.md"_s)},
                                             {flagged, sig(flagged, u"e.md"_s)}};
    Signature pinned = sig(flagged, u"e.md"_s);
    pinned.pinned = true;
    pinned.favorite = true;
    // A changed text wins over a changed path: the body is read again.
    const QList<Signature> fetched = {sig(fresh, u"n.md"_s), sig(same, u"a.md"_s), sig(moved, u"Work/b.md"_s),
                                      sig(edited, u"Work/c.md"_s, u"other"_s), pinned};
    const auto found = SyncedLibrary::diff(current, fetched);
    EXPECT_EQ(found.needBody, (QList<Signature>{sig(fresh, u"n.md"_s), sig(edited, u"Work/c.md"_s, u"other"_s)}));
    EXPECT_EQ(found.metaOnly, (QList<Signature>{sig(moved, u"Work/b.md"_s), pinned}));
    EXPECT_EQ(found.removed, QList<QUuid>{gone});

    // Once the fetched rows have become the current state, a second comparison must find nothing;
    // otherwise every refresh would repeat the same work.
    QHash<QUuid, Signature> applied;
    for (const Signature &s : fetched) applied.insert(s.id, s);
    EXPECT_TRUE(SyncedLibrary::diff(applied, fetched).isEmpty());
    EXPECT_FALSE(found.isEmpty());
}

TEST(SyncedBridge, MetadataMovesAndRetitlesWithoutTouchingText)
{
    const QUuid id = QUuid::createUuid();
    // The text has no heading, so the title comes from the file name, and moving the file has to
    // change it.
    Note note = SyncedLibrary::note(sig(id, u"Old name.md"_s), u"no heading here"_s);
    ASSERT_EQ(note.title(), u"Old name"_s);
    const ContentStamp stamp = note.contentStamp();
    Signature s{id, u"Work/New name.md"_s, u"h"_s, true, at(5), at(6), true, true};
    SyncedLibrary::applyMeta(s, note);
    EXPECT_EQ(note.filePath(), std::optional(u"/WenkCloud/Work/New name.md"_s));
    EXPECT_EQ(note.folderPath, u"Work"_s);
    EXPECT_EQ(note.title(), u"New name"_s);
    EXPECT_TRUE(note.pinned && note.trashed);
    EXPECT_EQ(note.created, at(5));
    EXPECT_EQ(note.modified, at(6));
    // The stamp stands for the text. A change of metadata must leave it alone, or a rename would
    // look like an edit.
    EXPECT_EQ(note.contentStamp(), stamp);
    EXPECT_EQ(note.text(), u"no heading here"_s);
}

// Outside the root only the file name is left. The root has to match as a whole folder:
// /WenkCloudX begins with the same letters but is another one. Joining to an empty folder adds no
// slash.
TEST(SyncedBridge, PathsUnderTheRoot)
{
    EXPECT_EQ(SyncedLibrary::relPath(SyncedLibrary::fileURL(u"Work/Plan.md"_s)), u"Work/Plan.md"_s);
    EXPECT_EQ(SyncedLibrary::relPath(u"/home/me/Notes/Plan.md"_s), u"Plan.md"_s);
    EXPECT_EQ(SyncedLibrary::relPath(u"/WenkCloudX/Plan.md"_s), u"Plan.md"_s);
    EXPECT_EQ(SyncedLibrary::joinPath({}, u"a.md"_s), u"a.md"_s);
    EXPECT_EQ(SyncedLibrary::joinPath(u"W/X"_s, u"a.md"_s), u"W/X/a.md"_s);
    EXPECT_EQ(SyncedLibrary::parentFolder(u"Work/Projects/Plan.md"_s), u"Work/Projects"_s);
    EXPECT_EQ(SyncedLibrary::parentFolder(u"Plan.md"_s), QString());
}

TEST(SyncedBridge, UniqueRelPath)
{
    const QString longStem(250, u'\u00e9'); // 500 UTF-8 bytes: cut where the number needs room
    const struct {
        QString path;
        QStringList taken;
        QString expected;
    } cases[] = {
        {u"Work/Plan.md"_s, {}, u"Work/Plan.md"_s},
        {u"Work/Plan.md"_s, {u"work/plan.md"_s}, u"Work/Plan 2.md"_s},
        {u"Work/Plan.md"_s, {u"work/plan.md"_s, u"work/plan 2.md"_s}, u"Work/Plan 3.md"_s},
        {u"Work/Plan"_s, {u"work/plan"_s}, u"Work/Plan 2"_s},
        {u"work/PLAN.md"_s, {u"work/plan.md"_s}, u"work/PLAN 2.md"_s},
        {u"Untitled.md"_s, {u"untitled.md"_s}, u"Untitled 2.md"_s},
        {u"a.b/c.tar.gz"_s, {u"a.b/c.tar.gz"_s}, u"a.b/c.tar 2.gz"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QStringList &t = c.taken;
        EXPECT_EQ(SyncedLibrary::uniqueRelPath(c.path, QSet<QString>(t.cbegin(), t.cend())), c.expected);
    }
    // The five bytes held back are for " 2.md". The limit of 255 counts UTF-8 bytes and not
    // characters, and each of these letters takes two.
    const QString fitted = Text::fittingPrefix(longStem, 255 - 5);
    const QString made = SyncedLibrary::uniqueRelPath(u"F/"_s + fitted + u".md"_s, {(u"f/"_s + fitted + u".md"_s).toLower()});
    EXPECT_LE(made.mid(2).toUtf8().size(), 255);
    EXPECT_TRUE(made.endsWith(u"\u00e9 2.md"_s)) << made.toStdString();
}

// With x.md and the numbers 2 to 100000 all taken, the path comes back unchanged. A returned path
// is therefore not proof that the name is free.
TEST(SyncedBridge, UniqueRelPathGivesUpAfterEveryNumber)
{
    QSet<QString> taken = {u"x.md"_s};
    for (int n = 2; n <= 100000; ++n) taken.insert(u"x "_s + QString::number(n) + u".md"_s);
    EXPECT_EQ(SyncedLibrary::uniqueRelPath(u"x.md"_s, taken), u"x.md"_s);
}

// A note contributes its folder and every folder above it: a/b/c.md gives a/b and a. Folders
// passed by themselves are treated the same way, which keeps empty ones in the set, and a note at
// the top adds none.
TEST(SyncedBridge, FoldersWithAncestors)
{
    EXPECT_EQ(SyncedLibrary::folders({u"a/b/c.md"_s, u"d.md"_s}, {u"x/y"_s}),
              (QSet<QString>{u"a"_s, u"a/b"_s, u"x"_s, u"x/y"_s}));
    EXPECT_TRUE(SyncedLibrary::folders({u"top.md"_s}, {}).isEmpty());
}

// The flag in the result marks a conflict. The text is then mine, unchanged, with no part of
// theirs mixed in, so the caller has to keep theirs elsewhere.
TEST(SyncedBridge, MergeEdit)
{
    using R = SyncedLibrary::MergeResult;
    const struct {
        std::optional<QString> base;
        QString mine, theirs;
        R expected;
    } cases[] = {
        {u"a"_s, u"b"_s, u"a"_s, {u"b"_s, false}},                                  // theirs is still the base
        // Other lines, a line kept by both between them: merged. (Changes on
        // neighbouring lines make one hunk, and collide.)
        {u"x\nm\ny\n"_s, u"X\nm\ny\n"_s, u"x\nm\nY\n"_s, {u"X\nm\nY\n"_s, false}},
        {u"x\ny\n"_s, u"X\ny\n"_s, u"x\nY\n"_s, {u"X\ny\n"_s, true}},
        {u"x\n"_s, u"m\n"_s, u"t\n"_s, {u"m\n"_s, true}},                           // same line: conflict
        {u"a"_s, u"b"_s, u"b"_s, {u"b"_s, false}},                                  // both wrote the same
        {std::nullopt, u"mine"_s, u"mine"_s, {u"mine"_s, false}},                   // nothing to merge
        {std::nullopt, u"mine"_s, u"theirs"_s, {u"mine"_s, true}},                  // no base: kept apart
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mine.toStdString() + " / " + c.theirs.toStdString());
        EXPECT_EQ(SyncedLibrary::mergeEdit(c.base, c.mine, c.theirs), c.expected);
    }
}

// The sample library: what each target count writes.
class SampleLibraryTest : public LocalStoreTest {
protected:
    // Sorted by character code, which makes the order independent of the store's and puts Work
    // before work.
    QStringList paths() const
    {
        QStringList list;
        for (const StoredNote &note : store->allNotes()) list.append(note.relPath);
        list.sort();
        return list;
    }
};

// An empty database gets three fixed notes, then numbered ones from 1 up to one below the target.
// Target 3 gives numbers 1 and 2, and with the conflict copy of number 2 there are six notes.
TEST_F(SampleLibraryTest, ThreeNotesOnAnEmptyDatabase)
{
    SyncedLibrary::seedSampleLibrary(*store, 3, at(100000));
    EXPECT_EQ(paths(), (QStringList{u"Groceries.md"_s, u"Pasta al limone.md"_s,
                                    u"Welcome to the synced library.md"_s, u"Work/Garden lantern 1.md"_s,
                                    u"Work/Projects/River timber 2 (conflict, Laptop 15 Nov 19-40).md"_s,
                                    u"Work/Projects/River timber 2.md"_s}));
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM noteMeta WHERE pinned = 1"_s), 1);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM note WHERE needsUpload = 1 AND zone = ''"_s), 6);
    // The branches below skip notes they do not know; the list of paths above has already made
    // sure that the ones they look for exist.
    for (const StoredNote &note : store->allNotes()) {
        if (note.relPath.startsWith(u"Welcome"_s)) {
            EXPECT_EQ(note.title, u"Welcome to the synced library"_s);
            EXPECT_TRUE(note.body.contains(u"\t- [x] Pick dates\n"_s));
            EXPECT_TRUE(note.body.contains(u"#work"_s));
            EXPECT_TRUE(note.body.contains(u"- [ ] Follow up on "_s));
        }
        if (note.relPath.contains(u"(conflict,"_s)) {
            // The title has 19:40 where the file name has 19-40.
            EXPECT_EQ(note.title, u"River timber 2 (conflict, Laptop 15 Nov 19:40)"_s);
            EXPECT_TRUE(note.body.endsWith(u"\nEdited offline on the phone.\n"_s));
            EXPECT_EQ(note.modifiedAt, note.createdAt.addSecs(60));
        }
        if (note.relPath == u"Work/Garden lantern 1.md"_s) {
            EXPECT_EQ(note.createdAt, at(100000 - 3700));
        }
    }
}

TEST_F(SampleLibraryTest, TargetsThatWriteNothingOrContinue)
{
    // A target of zero writes nothing at all, not even the fixed notes.
    SyncedLibrary::seedSampleLibrary(*store, 0);
    EXPECT_EQ(store->noteCount(), 0);
    for (int i = 0; i < 10; ++i) addNote(u"# Mine %1"_s.arg(i), u"Mine %1.md"_s.arg(i));
    SyncedLibrary::seedSampleLibrary(*store, 10);
    EXPECT_EQ(store->noteCount(), 10);
    // Numbering goes on from the ten notes already there, so 10 and 11 are added. The fixed notes
    // are left out because the database is not empty.
    SyncedLibrary::seedSampleLibrary(*store, 12);
    QStringList mine;
    for (int i = 0; i < 10; ++i) mine.append(u"Mine %1.md"_s.arg(i));
    mine << u"Journal/2026/Lantern pepper 10.md"_s << u"Reading/Draft quiet 11.md"_s;
    mine.sort();
    EXPECT_EQ(paths(), mine);
}

TEST_F(SampleLibraryTest, ATakenPathGetsANumber)
{
    addNote(u"x"_s, u"work/GARDEN lantern 1.md"_s); // one row: no seeds, generation starts at 1
    // The existing path differs only in case and still counts as taken, so the new note becomes "1
    // 2", number 1 with the suffix for a second file.
    SyncedLibrary::seedSampleLibrary(*store, 2);
    EXPECT_EQ(paths(), (QStringList{u"Work/Garden lantern 1 2.md"_s, u"work/GARDEN lantern 1.md"_s}));
}

// The trigger refuses notes under Work/Projects, where target 3 puts number 2. The fixed notes and
// number 1 must disappear with it, and so must the metadata, which means that everything is
// written in one transaction.
TEST_F(SampleLibraryTest, AFailedWriteLeavesNothing)
{
    store->write([](DatabaseConnection &db) {
        db.execute(u"CREATE TRIGGER refuse BEFORE INSERT ON note WHEN NEW.relPath LIKE 'Work/Projects/%' "
                   u"BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    });
    EXPECT_THROW(SyncedLibrary::seedSampleLibrary(*store, 3), DatabaseError);
    EXPECT_EQ(store->noteCount(), 0);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM noteMeta"_s), 0);
}

} // namespace
