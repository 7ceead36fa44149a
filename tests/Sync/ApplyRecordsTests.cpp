// Fetched records reaching the rows.
#include "SyncApplyTestSupport.h"

#include "Model/Note.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Four plain lines under a heading let a test pick its outcome. Changes to "one" on one side and
// "four" on the other can merge, while two different changes to "one" collide.
const QString base = u"# Plan\none\ntwo\nthree\nfour\n"_s;

// Each test feeds records in through changed(), or as a whole page through applyFetchedPage()
// inside apply(), and then reads the rows back. GoogleTest builds a new fixture object for every
// test, so the ids below are fresh each time and nothing is carried from one test to the next.
class ApplyRecordsTest : public SyncApplyTest {
protected:
    // Runs as a member initializer, so the store must be usable once the base class is
    // constructed, before any SetUp(). It is not const because the tests that loop over cases
    // delete all notes and put a new plan here.
    QUuid plan = addNoteAt(u"Work/Plan.md"_s, {}, base);

    // The plan, synced at tag t1, then edited here.
    void editLocally(const QString &text)
    {
        // The order matters: syncing first makes the text so far the common ancestor of a later
        // merge, and saving afterwards leaves the row waiting for upload. The edit is dated 1500,
        // and tests pick server times on either side of that to decide which side is later.
        markSynced(plan, u"t1"_s);
        store->saveBody(plan, text, at(1500), 0, pinnedNow());
    }
    // Applies a page of `held` whose attachment cannot be written (a file
    // stands where its folder goes), which fails; then a page of one new
    // note, applied whole.
    void failAPageThenApplyAnother(const SyncRecord &held)
    {
        writeFile(file(u"locked"_s), "in the way");
        // The hash fits the bytes, so the blocked folder is the one thing wrong with this record,
        // and the failure comes from writing the file.
        const SyncFetchResult failing{{held,
                                       record(SyncRecordName::attachment(u"locked/b.png"_s),
                                              {{u"relPath"_s, text(u"locked/b.png"_s)},
                                               {u"hash"_s, text(sha256Hex("b"))},
                                               {u"file"_s, SyncValue::data("b")}},
                                              {}, u"a"_s)},
                                      {}, {}, QByteArray("0"), false};
        // Both pages go through the same applier. Anything it still held in memory from the failed
        // page would be written along with the next one, which callers rule out by looking at the
        // held note afterwards.
        EXPECT_THROW(apply([&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage(failing, applier, db); }),
                     FileError);
        // The token "0" differs from the "1" that the calling tests put in their own page, so
        // their final look at the stored token can tell the two apart.
        const SyncFetchResult next{{noteRecord(afterFailure, u"x"_s, u"x.md"_s, u"x"_s)}, {}, {}, QByteArray("0"), false};
        apply([&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage(next, applier, db); });
        EXPECT_TRUE(store->note(afterFailure));
    }
    // Counts as one more row in the tests that call the helper above, which matters where they
    // count all notes.
    const QUuid afterFailure = QUuid::createUuid();

    // Finds a note by path because the id of a conflict copy is made while applying and the test
    // can't know it. If there is none, the failure is recorded and an empty note returned, so the
    // test runs on and its later checks compare against blank fields.
    StoredNote copyOf(const QString &relPath)
    {
        for (const StoredNote &note : store->allNotes())
            if (note.relPath == relPath) return note;
        ADD_FAILURE() << "no note at " << relPath.toStdString();
        return {};
    }
};

// The second pass sends the same record at the same tag. The row must come out equal in every
// compared field and no version may appear, or each repeated fetch would add to the note's
// history.
TEST_F(ApplyRecordsTest, ANewNoteBecomesACleanRowAndTheSameRecordTwiceChangesNothing)
{
    const QUuid id = QUuid::createUuid();
    const SyncRecord r = noteRecord(id, u"# Trip\nswim\n"_s, u"Trip.md"_s, u"t1"_s);
    EXPECT_FALSE(changed(r));
    const StoredNote first = row(id);
    EXPECT_EQ(first.body, u"# Trip\nswim\n"_s);
    EXPECT_EQ(first.baseBody, first.body);
    // The base is the text last agreed with the server. For a note that has just arrived it equals
    // the body, which leaves nothing to upload.
    EXPECT_EQ(first.baseHash, sha256Hex(first.body));
    EXPECT_EQ(first.title, u"Trip"_s);
    // The test passes no dates; 1000 and 2000 are what noteRecord() fills in.
    EXPECT_EQ(first.createdAt, at(1000));
    EXPECT_EQ(first.modifiedAt, at(2000));
    EXPECT_FALSE(first.needsUpload);
    EXPECT_TRUE(first.zone.isEmpty());
    EXPECT_FALSE(first.zonePath);

    EXPECT_FALSE(changed(r));
    EXPECT_EQ(row(id), first);
    EXPECT_TRUE(versionBodies(id).isEmpty());
}

TEST_F(ApplyRecordsTest, ACleanRowTakesTheServerTextKeepingItsOwnAsAVersion)
{
    markSynced(plan, u"t1"_s);
    SyncRecord r = noteRecord(plan, u"# Plan\nnew\n"_s, u"Work/Plan.md"_s, u"t2"_s);
    // Set apart from the heading "# Plan" on purpose: the check for "Shown" below proves that the
    // title came from the record and was not made anew from the text.
    r.setField(u"title"_s, text(u"Shown"_s));
    EXPECT_FALSE(changed(r));
    const StoredNote after = row(plan);
    EXPECT_EQ(after.body, u"# Plan\nnew\n"_s);
    EXPECT_EQ(after.title, u"Shown"_s);
    EXPECT_EQ(after.baseBody, after.body);
    EXPECT_FALSE(after.needsUpload);
    // The replaced text was already synced, yet it is kept as a version, so a change from another
    // device can still be undone here.
    EXPECT_EQ(versionBodies(plan), QStringList{base});
}

// A merge result needs sending only if it differs from what the server holds. With "ONE" here and
// "FOUR" there, the result has both and equals neither side, so the row stays dirty. When both
// sides wrote "TWO", the result is the server's text and the row becomes clean.
TEST_F(ApplyRecordsTest, ADirtyRowMergesAndStaysDirtyUnlessTheMergeIsTheServersNote)
{
    const struct {
        const char *what;
        QString mine, theirs, merged;
        bool dirty;
    } cases[] = {
        {"edits apart", u"# Plan\nONE\ntwo\nthree\nfour\n"_s, u"# Plan\none\ntwo\nthree\nFOUR\n"_s,
         u"# Plan\nONE\ntwo\nthree\nFOUR\n"_s, true},
        {"the same edit", u"# Plan\none\nTWO\nthree\nfour\n"_s, u"# Plan\none\nTWO\nthree\nfour\n"_s,
         u"# Plan\none\nTWO\nthree\nfour\n"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the note of the previous case, so that Work/Plan.md is free again and the new
        // plan starts without a sync state.
        store->write([&](DatabaseConnection &db) { db.execute(u"DELETE FROM note"_s); });
        plan = addNoteAt(u"Work/Plan.md"_s, {}, base);
        editLocally(c.mine);
        // The server's change is dated 1200, before the local edit at 1500, so the row must keep
        // 1500 even in the case where its text ends up equal to the server's.
        EXPECT_FALSE(changed(noteRecord(plan, c.theirs, u"Work/Plan.md"_s, u"t2"_s, 1200)));
        const StoredNote after = row(plan);
        EXPECT_EQ(after.body, c.merged);
        // The new base is the server's text, not the merged one. The next merge then still sees
        // "ONE" as a local change; with the merged text as base it would look like something the
        // server already had.
        EXPECT_EQ(after.baseBody, c.theirs);
        EXPECT_EQ(after.needsUpload, c.dirty);
        EXPECT_EQ(SyncRecordMetadata::decode(after.systemFields)->changeTag, u"t2"_s);
        EXPECT_EQ(after.modifiedAt, at(1500)) << "the later of the two";
    }
}

TEST_F(ApplyRecordsTest, AMergeTakesPathAndTrashFromTheLaterSide)
{
    // One server time before the local edit at 1500 and one after it. The texts merge the same way
    // in both rounds, so just the path, the trash flag and the date can depend on which side is
    // later.
    for (const double remote : {1200.0, 1800.0}) {
        store->write([&](DatabaseConnection &db) { db.execute(u"DELETE FROM note"_s); });
        plan = addNoteAt(u"Work/Plan.md"_s, {}, base);
        editLocally(u"# Plan\nONE\ntwo\nthree\nfour\n"_s);
        SyncRecord r = noteRecord(plan, u"# Plan\none\ntwo\nthree\nFOUR\n"_s, u"Home/Plan.md"_s, u"t2"_s, remote);
        r.setField(u"isTrashed"_s, SyncValue::boolean(true));
        changed(r);
        const StoredNote after = row(plan);
        const bool serverLater = remote > 1500;
        EXPECT_EQ(after.relPath, serverLater ? u"Home/Plan.md"_s : u"Work/Plan.md"_s) << remote;
        // The record says trashed in both rounds. At 1200 the local side is later and the note
        // stays out of the trash at Work/Plan.md; at 1800 it is trashed and moved to Home/Plan.md.
        EXPECT_EQ(after.isTrashed, serverLater) << remote;
        EXPECT_EQ(after.modifiedAt, at(std::max(remote, 1500.0)));
    }
}

// A text without a heading is titled by its file: the title and preview a
// fetched record leaves belong to the row's final text and path, whether
// the text changed or only the path did.
TEST_F(ApplyRecordsTest, TitleAndPreviewFollowTheFinalTextAndPath)
{
    // Without a heading the title has to come from the file name, so a title left over from the
    // old path shows up as "Plan" where "Trip" is expected.
    const QString plain = u"one\ntwo\nthree\nfour\n"_s;
    // Every record carries the path Home/Trip.md; what varies is whether the text changes and
    // which side is later. In the fourth case the server's text equals the base, so the merge
    // yields the local text unchanged and the path alone moves. In the last one the local edit at
    // 1500 beats 1200, so the note stays at Work/Plan.md.
    const struct {
        const char *what;
        std::optional<QString> mine; // none: the row is clean
        QString theirs;
        double remote;
        QString body, relPath;
    } cases[] = {
        {"clean, a new text moved", {}, u"one\ntwo\nthree\nFOUR\n"_s, 2000, u"one\ntwo\nthree\nFOUR\n"_s, u"Home/Trip.md"_s},
        {"clean, only moved", {}, plain, 2000, plain, u"Home/Trip.md"_s},
        {"merged, the server's later", u"ONE\ntwo\nthree\nfour\n"_s, u"one\ntwo\nthree\nFOUR\n"_s, 1800,
         u"ONE\ntwo\nthree\nFOUR\n"_s, u"Home/Trip.md"_s},
        {"merged into the local text, the server's later", u"ONE\ntwo\nthree\nfour\n"_s, plain, 1800,
         u"ONE\ntwo\nthree\nfour\n"_s, u"Home/Trip.md"_s},
        {"merged, the local edit later", u"ONE\ntwo\nthree\nfour\n"_s, u"one\ntwo\nthree\nFOUR\n"_s, 1200,
         u"ONE\ntwo\nthree\nFOUR\n"_s, u"Work/Plan.md"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->write([&](DatabaseConnection &db) { db.execute(u"DELETE FROM note"_s); });
        plan = addNoteAt(u"Work/Plan.md"_s, {}, plain);
        if (c.mine) editLocally(*c.mine);
        else markSynced(plan, u"t1"_s);
        EXPECT_FALSE(changed(noteRecord(plan, c.theirs, u"Home/Trip.md"_s, u"t2"_s, c.remote)));
        const StoredNote after = row(plan);
        EXPECT_EQ(after.body, c.body);
        EXPECT_EQ(after.relPath, c.relPath);
        // Checked against the bare file name as well as against makeSynced() below, so a mistake
        // inside that function can't hide by appearing on both sides of the comparison.
        EXPECT_EQ(after.title, QFileInfo(c.relPath).completeBaseName());
        EXPECT_EQ(std::pair(after.title, after.preview), Note::makeSynced(c.body, c.relPath));
    }
}

TEST_F(ApplyRecordsTest, CollidingEditsKeepTheLocalTextInAConflictCopyBesideIt)
{
    // The pin is set to find out below whether the flags go along to the copy.
    store->setPinned(plan, true, at(900));
    // Changes the line "one", which the server's text changes too but differently, so the two
    // can't be merged.
    editLocally(u"# Plan\nmine\ntwo\nthree\nfour\n"_s);
    // A note already has the first copy's path: the copy takes the next.
    const QUuid squatter = addNoteAt(u"Work/Plan (conflict, Laptop 3 Mar 14-05).md"_s);
    const QString theirs = u"# Plan\ntheirs\ntwo\nthree\nfour\n"_s;

    // Sent as a page rather than through changed(), because applyFetchedPage() returns the number
    // of conflicts and the test wants exactly one.
    const int conflicts = apply([&](DatabaseConnection &db) {
        return SyncEngine::applyFetchedPage({{noteRecord(plan, theirs, u"Work/Plan.md"_s, u"t2"_s)}, {}, {}, QByteArray("1"), false},
                                            applier, db);
    });
    EXPECT_EQ(conflicts, 1);

    // The original id follows the server completely and ends up clean. The local text survives
    // twice: as a version of this note and as the body of the copy.
    const StoredNote original = row(plan);
    EXPECT_EQ(original.body, theirs);
    EXPECT_EQ(original.baseBody, theirs);
    EXPECT_FALSE(original.needsUpload);
    EXPECT_TRUE(versionBodies(plan).contains(u"# Plan\nmine\ntwo\nthree\nfour\n"_s));

    const StoredNote copy = copyOf(u"Work/Plan (conflict, Laptop 3 Mar 14-05) 2.md"_s);
    EXPECT_NE(copy.id, squatter);
    // The path writes the time as 14-05, the title as 14:05. The " 2" that avoids the taken path
    // belongs to the file name and doesn't reach the title.
    EXPECT_EQ(copy.title, u"Plan (conflict, Laptop 3 Mar 14:05)"_s);
    EXPECT_EQ(copy.body, u"# Plan\nmine\ntwo\nthree\nfour\n"_s);
    EXPECT_TRUE(copy.needsUpload);
    EXPECT_TRUE(copy.zone.isEmpty());
    // Without a base and without system fields the copy is new to the server, so its upload
    // creates a record instead of changing the original's.
    EXPECT_FALSE(copy.baseBody);
    EXPECT_FALSE(copy.systemFields);
    EXPECT_EQ(copy.createdAt, pinnedNow());
    const auto flags = store->meta(copy.id);
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->pinned);
    // The copy's flags are stored under its own id, which the server doesn't know yet, so they
    // have to be uploaded as well.
    EXPECT_TRUE(flags->needsUpload);
}

// The copy takes its name from the title, here the heading "# Plan", and not from the file name
// "Ideas"; the extension .md is added although the original has none.
TEST_F(ApplyRecordsTest, ANoteWithoutExtensionGetsItsCopyAsMarkdown)
{
    const QUuid bare = addNoteAt(u"Ideas"_s, {}, base);
    markSynced(bare, u"t1"_s);
    // Both sides replace the four lines of the base with one line of their own, so the edits
    // overlap and a copy is due.
    store->saveBody(bare, u"# Plan\nmine\n"_s, at(1500), 0, pinnedNow());
    EXPECT_TRUE(changed(noteRecord(bare, u"# Plan\ntheirs\n"_s, u"Ideas"_s, u"t2"_s)));
    // The lookup is itself the check: copyOf() records a failure if no note has this path, so the
    // result isn't needed.
    copyOf(u"Plan (conflict, Laptop 3 Mar 14-05).md"_s);
}

// A pending deletion remembers the tag of the version that was deleted. A fetched record with that
// tag is the very version the user removed and is ignored. Another tag means that the note was
// changed elsewhere since, so it comes back and the deletion is dropped before it could remove the
// newer text.
TEST_F(ApplyRecordsTest, ANoteDeletedHereStaysDeletedOnlyAtThatVersion)
{
    const QUuid id = QUuid::createUuid();
    const QString name = SyncRecordName::note(id);
    const auto pending = [&](std::optional<QString> tag) {
        store->write([&](DatabaseConnection &db) {
            LocalStore::savePendingDelete(db, {name, SyncRecordMetadata{tag, std::nullopt}.encoded(), QString()});
        });
    };
    pending(u"T"_s);
    changed(noteRecord(id, u"back"_s, u"Back.md"_s, u"T"_s));
    EXPECT_FALSE(store->note(id));
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM pendingDelete"_s), 1);

    changed(noteRecord(id, u"back"_s, u"Back.md"_s, u"U"_s));
    EXPECT_EQ(row(id).body, u"back"_s);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM pendingDelete"_s), 0);
}

// Covers a known note and an unknown one. For the known note the whole row is compared, so the
// record's new path and its tag "t2" must be ignored too; for the unknown one no empty note may be
// created.
TEST_F(ApplyRecordsTest, ANoteRecordWithoutBodyChangesNothing)
{
    markSynced(plan, u"t1"_s);
    const StoredNote before = row(plan);
    const QUuid stranger = QUuid::createUuid();
    changed(noteRecord(plan, std::nullopt, u"Elsewhere.md"_s, u"t2"_s));
    changed(noteRecord(stranger, std::nullopt, u"Empty.md"_s, u"t1"_s));
    EXPECT_EQ(row(plan), before);
    EXPECT_FALSE(store->note(stranger));
}

// Pin and favourite each carry their own time and are decided separately, so one record can win
// with one flag and lose with the other. The row stays marked for upload as long as a local flag
// is later than the server's.
TEST_F(ApplyRecordsTest, FlagsTakeTheLaterChangeAndTiesGoToTheServer)
{
    const QDateTime nine = at(9 * 3600), ten = at(10 * 3600), eleven = at(11 * 3600);
    const auto flagRecord = [&](bool pinned, const QDateTime &pinnedAt, bool favorite, const QDateTime &favoriteAt,
                                const QString &tag) {
        return record(SyncRecordName::noteMeta(plan),
                      {{u"pinned"_s, SyncValue::boolean(pinned)},
                       {u"favorite"_s, SyncValue::boolean(favorite)},
                       {u"pinnedModifiedAt"_s, SyncValue::date(pinnedAt)},
                       {u"favoriteModifiedAt"_s, SyncValue::date(favoriteAt)}},
                      {}, tag);
    };
    store->setPinned(plan, true, ten);
    store->setFavorite(plan, false, ten);
    changed(flagRecord(false, nine, true, eleven, u"m1"_s));
    auto flags = *store->meta(plan);
    EXPECT_TRUE(flags.pinned) << "a local pin at 10:00 beats an unpin at 09:00";
    EXPECT_TRUE(flags.favorite) << "a favourite at 11:00 beats the local change at 10:00";
    EXPECT_TRUE(flags.needsUpload);

    // Now the pin is dated 10:00 on both sides and goes to the server. Nothing local is later than
    // the record any more, so the upload mark goes as well.
    changed(flagRecord(false, ten, true, eleven, u"m2"_s));
    flags = *store->meta(plan);
    EXPECT_FALSE(flags.pinned) << "a tie takes the server's";
    EXPECT_FALSE(flags.needsUpload);
}

// The record is dated 200 in each round. A local value from 300 stays and still has to be sent;
// one from 200 is a tie and loses, just like one from 100.
TEST_F(ApplyRecordsTest, ASettingKeepsALaterLocalValueOnly)
{
    const struct {
        double local;
        QString value;
        bool dirty;
    } cases[] = {{300, u"mine"_s, true}, {200, u"theirs"_s, false}, {100, u"theirs"_s, false}};
    for (const auto &c : cases) {
        store->setSetting(u"theme"_s, u"mine"_s, at(c.local));
        changed(record(SyncRecordName::setting(u"theme"_s),
                       {{u"value"_s, text(u"theirs"_s)}, {u"modifiedAt"_s, SyncValue::date(at(200))}}, {},
                       u"s" + QString::number(c.local)));
        // Reads the stored row and not just the value, since the upload mark is part of what is
        // checked.
        const auto row = store->read(
            [](DatabaseConnection &db) { return *LocalStoreRecord::fetchOne<StoredSetting>(db, {u"theme"_s}); });
        EXPECT_EQ(row.value, c.value) << c.local;
        EXPECT_EQ(row.needsUpload, c.dirty) << c.local;
    }
}

TEST_F(ApplyRecordsTest, AttachmentFilesAreWrittenOnlyWhenNewAndHeardOfAfterTheCommit)
{
    // Collects the paths of files announced as changed, which lets the test tell a file that was
    // written from one that was left alone.
    RecordingHook hook;
    const auto attachment = [](const QString &relPath, const QByteArray &bytes, const QString &tag) {
        return record(SyncRecordName::attachment(relPath),
                      {{u"relPath"_s, text(relPath)},
                       {u"hash"_s, text(sha256Hex(bytes))},
                       {u"file"_s, SyncValue::data(bytes)}},
                      {}, tag);
    };
    changed(attachment(u"img/a.png"_s, "one", u"a1"_s));
    EXPECT_EQ(readFile(file(u"img/a.png"_s)), "one");
    EXPECT_EQ(hook.paths(), QStringList{file(u"img/a.png"_s)});

    // The same bytes already on disk: nothing written, the row clean.
    writeFile(file(u"img/b.png"_s), "two");
    const auto before = QFileInfo(file(u"img/b.png"_s)).lastModified();
    changed(attachment(u"img/b.png"_s, "two", u"b1"_s));
    // Still just img/a.png. Announcing b.png without a write would report a change that didn't
    // happen.
    EXPECT_EQ(hook.paths().size(), 1);
    EXPECT_EQ(QFileInfo(file(u"img/b.png"_s)).lastModified(), before);

    // A local file waiting to upload wins over other bytes.
    writeFile(file(u"img/c.png"_s), "local");
    // Makes c.png an attachment recorded here and not yet sent. Without this row it would be just
    // a file on disk with other bytes.
    store->recordAttachment(u"img/c.png"_s, "local");
    changed(attachment(u"img/c.png"_s, "remote", u"c1"_s));
    EXPECT_EQ(readFile(file(u"img/c.png"_s)), "local");

    // Paths a note could not have are refused.
    changed(attachment(u"img/../../escape.png"_s, "bad", u"x1"_s));
    changed(attachment(u".hidden/x.png"_s, "bad", u"x2"_s));
    // From img/, two steps up lead out of the attachment root, so this is where the refused file
    // would have landed.
    EXPECT_FALSE(QFile::exists(files.path() + u"/../escape.png"_s));
    // Refused records leave no row either, and c.png keeps its single one.
    EXPECT_EQ(attachmentPaths(), (QStringList{u"img/a.png"_s, u"img/b.png"_s, u"img/c.png"_s}));
}

// A database rollback doesn't undo file writes, so files already replaced by the page have to be
// put back separately. The test checks both halves: the rows and the file.
TEST_F(ApplyRecordsTest, AnAttachmentThatCannotBeWrittenFailsThePageAndLeavesTheOldFile)
{
    RecordingHook hook;
    // Existing content at the first path makes the difference visible between a file that was put
    // back and one that was merely removed.
    writeFile(file(u"ro/a.png"_s), "old");
    const auto attachment = [](const QString &relPath, const QByteArray &bytes) {
        return record(SyncRecordName::attachment(relPath),
                      {{u"relPath"_s, text(relPath)}, {u"hash"_s, text(sha256Hex(bytes))}, {u"file"_s, SyncValue::data(bytes)}},
                      {}, u"t"_s);
    };
    const QUuid id = QUuid::createUuid();
    // The first file of the page is written, the second cannot be.
    const SyncFetchResult page{{attachment(u"ro/a.png"_s, "new"), noteRecord(id, u"x"_s, u"x.md"_s, u"t"_s),
                                attachment(u"locked/b.png"_s, "b")},
                               {}, {}, QByteArray("1"), false};
    // A file where the folder belongs: no write there, whoever runs the test.
    writeFile(file(u"locked"_s), "in the way");
    // A try block instead of EXPECT_THROW, because the message is examined too: it must name the
    // file that couldn't be written.
    try {
        apply([&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage(page, applier, db); });
        ADD_FAILURE() << "the page was applied";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.description().contains(u"locked/b.png"_s)) << error.description().toStdString();
    }
    EXPECT_EQ(readFile(file(u"ro/a.png"_s)), "old") << "the rolled-back page put the file back";
    EXPECT_FALSE(store->note(id));
    EXPECT_TRUE(attachmentPaths().isEmpty());
    // Although ro/a.png was written for a moment, nobody may hear of it, since the page was never
    // committed.
    EXPECT_TRUE(hook.paths().isEmpty());

    // With the obstacle gone, the very same page goes through the same applier. This shows that a
    // failed page can simply be fetched and applied again.
    QFile::remove(file(u"locked"_s));
    apply([&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage(page, applier, db); });
    EXPECT_EQ(readFile(file(u"ro/a.png"_s)), "new");
    EXPECT_EQ(readFile(file(u"locked/b.png"_s)), "b");
    EXPECT_TRUE(store->note(id));
    // One announcement for each of the two files, with none left over from the failed attempt.
    EXPECT_EQ(hook.paths().size(), 2);
}

TEST_F(ApplyRecordsTest, APageAppliesFoldersAndSharesBeforeTheirNotes)
{
    const QString zone = u"Share-1|bob"_s;
    const QUuid id = QUuid::createUuid();
    // The path in a shared zone's record is relative to the shared folder. Where the folder sits
    // on this device is known only from the folder record.
    const SyncRecord note = noteRecord(id, u"swim"_s, u"Day 1.md"_s, u"n1"_s, 2000, zone);
    const SyncRecord share = record(u"cloudkit.zoneshare"_s, {{u"title"_s, text(u"Trip"_s)}}, zone);
    const SyncRecord folderRecord =
        record(SyncRecordName::sharedFolder(zone),
               {{u"zone"_s, text(zone)}, {u"mount"_s, text(u"Trips/Summer"_s)}, {u"title"_s, text(u"Summer"_s)}}, {},
               u"f1"_s);
    SyncRecord shareTyped = share;
    shareTyped.type = u"Share"_s;
    apply([&](DatabaseConnection &db) {
        // The note comes first and its folder last, so applying the records in the order given
        // would place the note before its mount is known.
        return SyncEngine::applyFetchedPage({{note, shareTyped, folderRecord}, {}, {}, QByteArray("1"), false}, applier, db);
    });
    // The mount "Trips/Summer" joined with the record's "Day 1.md". The zone's own path is kept
    // beside it, so the two can be told apart later.
    EXPECT_EQ(row(id).relPath, u"Trips/Summer/Day 1.md"_s);
    EXPECT_EQ(row(id).zonePath, u"Day 1.md"_s);
    EXPECT_EQ(row(id).zone, zone);
    EXPECT_EQ(store->syncState(u"serverChangeToken"_s), QByteArray("1"));
}


// New notes of a page are inserted together at its end; whatever needs the
// rows before then must still see every note the page brought so far.
TEST_F(ApplyRecordsTest, APageOfManyNewNotesArrivesWholeBesideItsMergesAndCopies)
{
    // The number is part of the word, as in "word0" or "word299", so a full-text search for it can
    // hit one note alone.
    const auto bodyOf = [](int i) { return u"# Note %1\nword%1\n"_s.arg(i); };
    QList<SyncRecord> records;
    QList<QUuid> fresh;
    for (int i = 0; i < 300; ++i) {
        fresh.append(QUuid::createUuid());
        records.append(noteRecord(fresh.last(), bodyOf(i), u"Inbox/Note %1.md"_s.arg(i), u"n"_s));
    }
    // A new note at the path the conflict copy below would take first.
    const QUuid squatter = QUuid::createUuid();
    // Arrives in the same page, ahead of the conflict. The search for a free copy path must
    // therefore take into account a note that may not have been inserted yet.
    records.append(noteRecord(squatter, u"squat"_s, u"Work/Plan (conflict, Laptop 3 Mar 14-05).md"_s, u"s1"_s));
    editLocally(u"# Plan\nmine\ntwo\nthree\nfour\n"_s);
    records.append(noteRecord(plan, u"# Plan\ntheirs\ntwo\nthree\nfour\n"_s, u"Work/Plan.md"_s, u"t2"_s));
    // The same new note twice: the later record is the one that stays.
    const QUuid twice = QUuid::createUuid();
    records.append(noteRecord(twice, u"first"_s, u"Twice.md"_s, u"w1"_s));
    records.append(noteRecord(twice, u"second"_s, u"Twice.md"_s, u"w2"_s));
    records.append(noteRecord(QUuid::createUuid(), u"last"_s, u"Last.md"_s, u"l1"_s));

    // A page that fails keeps none of its held notes, now or in a later page.
    failAPageThenApplyAnother(noteRecord(fresh[0], bodyOf(0), u"Inbox/Note 0.md"_s, u"n"_s));
    EXPECT_FALSE(store->note(fresh[0]));

    const int conflicts = apply(
        [&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage({records, {}, {}, QByteArray("1"), false}, applier, db); });
    EXPECT_EQ(conflicts, 1);

    store->read([&](DatabaseConnection &db) {
        for (int i = 0; i < fresh.size(); ++i) {
            const auto note = LocalStore::note(db, fresh[i]);
            // ASSERT_TRUE returns from the lambda alone, so if a note is missing the rest of this
            // block is skipped while the checks after it still run.
            ASSERT_TRUE(note) << i;
            EXPECT_EQ(note->body, bodyOf(i));
            EXPECT_EQ(note->relPath, u"Inbox/Note %1.md"_s.arg(i));
            EXPECT_FALSE(note->needsUpload);
        }
        // Found by the full-text index, first and last of the held rows.
        for (const int i : {0, 299})
            EXPECT_EQ(db.fetchValue<QString>(u"SELECT relPath FROM note WHERE rowid IN"
                                             u" (SELECT rowid FROM noteSearch WHERE noteSearch MATCH ?)"_s,
                                             u"word%1"_s.arg(i)),
                      u"Inbox/Note %1.md"_s.arg(i));
        // The six beside the 300 are the plan, its conflict copy, the squatter, the note sent
        // twice, the last note and the one from the helper's second page.
        EXPECT_EQ(db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s), 300 + 6);
    });
    EXPECT_EQ(row(squatter).body, u"squat"_s);
    const StoredNote copy = copyOf(u"Work/Plan (conflict, Laptop 3 Mar 14-05) 2.md"_s);
    EXPECT_EQ(copy.body, u"# Plan\nmine\ntwo\nthree\nfour\n"_s);
    EXPECT_TRUE(copy.needsUpload);
    EXPECT_EQ(row(twice).body, u"second"_s);
    // Text and tag must come from the same record. The second text with the tag "w1" would make
    // the next upload refer to a version the server has already replaced.
    EXPECT_EQ(SyncRecordMetadata::decode(row(twice).systemFields)->changeTag, u"w2"_s);
    EXPECT_FALSE(row(twice).needsUpload);
    EXPECT_EQ(store->syncState(u"serverChangeToken"_s), QByteArray("1"));
}

TEST_F(ApplyRecordsTest, APageOfManyChangedNotesIsWrittenWholeAndIndexed)
{
    // For 0 and "fresh" this gives the lines "# Note 0", "fresh0", "one", "two", "three". The
    // three plain lines keep an edit at the end apart from one in the second line.
    const auto bodyOf = [](int i, const QString &word) {
        return u"# Note %1\n%2%1\none\ntwo\nthree\n"_s.arg(QString::number(i), word);
    };
    const auto pathOf = [](int i) { return u"Inbox/Note %1.md"_s.arg(i); };
    QList<QUuid> ids;
    for (int i = 0; i < 300; ++i) {
        ids.append(addNoteAt(pathOf(i), {}, bodyOf(i, u"word"_s)));
        markSynced(ids.last(), u"a"_s);
    }
    // Edited here at its end, elsewhere in its second line: they merge.
    const QString mine = bodyOf(5, u"word"_s) + u"mine\n"_s;
    store->saveBody(ids[5], mine, at(1500), 0, pinnedNow());

    // A page that fails writes none of the changes it held, now or later.
    failAPageThenApplyAnother(noteRecord(ids[0], bodyOf(0, u"lost"_s), pathOf(0), u"z"_s));
    // Read after the helper's second page was committed, so a change still held from the failed
    // page would show here as "lost0".
    EXPECT_EQ(row(ids[0]).body, bodyOf(0, u"word"_s));

    QList<SyncRecord> records;
    for (int i = 0; i < 300; ++i) records.append(noteRecord(ids[i], bodyOf(i, u"fresh"_s), pathOf(i), u"b"_s));
    // Changed twice in one page: the second record applies over the first.
    records.append(noteRecord(ids[7], u"second"_s, pathOf(7), u"c"_s));
    // Moved to the path the conflict copy below would take first.
    const QString copyPath = u"Work/Plan (conflict, Laptop 3 Mar 14-05).md"_s;
    // An existing note moving onto the path, where the test above used a new one: the copy must
    // see the pending move as well and take the name ending in " 2".
    records.append(noteRecord(ids[9], bodyOf(9, u"fresh"_s), copyPath, u"c"_s));
    editLocally(u"# Plan\nmine\ntwo\nthree\nfour\n"_s);
    records.append(noteRecord(plan, u"# Plan\ntheirs\ntwo\nthree\nfour\n"_s, u"Work/Plan.md"_s, u"t2"_s));
    const int conflicts = apply(
        [&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage({records, {}, {}, QByteArray("1"), false}, applier, db); });
    EXPECT_EQ(conflicts, 1);

    for (int i = 0; i < 300; ++i) {
        const StoredNote note = row(ids[i]);
        if (i == 7) EXPECT_EQ(note.body, u"second"_s);
        else if (i == 5) EXPECT_EQ(note.body, bodyOf(5, u"fresh"_s) + u"mine\n"_s);
        else EXPECT_EQ(note.body, bodyOf(i, u"fresh"_s)) << i;
        // Just note 5 has text the server lacks, its added line "mine"; the others now equal their
        // records and are clean.
        EXPECT_EQ(note.needsUpload, i == 5) << i;
        EXPECT_EQ(SyncRecordMetadata::decode(note.systemFields)->changeTag, i == 7 || i == 9 ? u"c"_s : u"b"_s) << i;
    }
    EXPECT_EQ(row(ids[9]).relPath, copyPath);
    // Exactly one version: the text replaced by this page. Had the failed page left something
    // behind, there would be a second entry.
    EXPECT_EQ(versionBodies(ids[0]), QStringList{bodyOf(0, u"word"_s)});
    EXPECT_EQ(copyOf(copyPath).id, ids[9]);
    const StoredNote copy = copyOf(u"Work/Plan (conflict, Laptop 3 Mar 14-05) 2.md"_s);
    EXPECT_EQ(copy.body, u"# Plan\nmine\ntwo\nthree\nfour\n"_s);
    EXPECT_EQ(row(plan).body, u"# Plan\ntheirs\ntwo\nthree\nfour\n"_s);

    // The index finds the new words, no longer the old ones, and holds
    // exactly what the rows hold.
    store->write([&](DatabaseConnection &db) {
        const auto matches = [&](const QString &word) {
            return *db.fetchValue<qint64>(u"SELECT COUNT(*) FROM noteSearch WHERE noteSearch MATCH ?"_s, word);
        };
        EXPECT_EQ(matches(u"fresh0"_s), 1);
        EXPECT_EQ(matches(u"fresh299"_s), 1);
        EXPECT_EQ(matches(u"word0"_s), 0);
        EXPECT_EQ(matches(u"mine"_s), 2) << "the merged note and the copy";
        // A command to SQLite's full-text index, given as an insert into the column named like the
        // table, which is why this block uses write(). There is no result to compare: a damaged
        // index makes the statement itself fail.
        db.execute(u"INSERT INTO noteSearch (noteSearch) VALUES ('integrity-check')"_s);
    });
    EXPECT_EQ(store->syncState(u"serverChangeToken"_s), QByteArray("1"));
}

} // namespace
