/*
 * Checks how incoming sync records become rows, note paths and attachment files in a local store.
 * A test seeds the store with folders, notes and attachments, builds a record by hand, sends it
 * through one applier inside a write, then reads rows, paths or files back. Shares and folder
 * records decide where a zone is mounted, and records of notes get their local path from that
 * mount. Times are small numbers given to at(), and the applier's own clock stands at 900, so a
 * row's modifiedAt tells whether a record or the applier set it. Steps within a test build on the
 * rows left by earlier ones, so their order matters.
 */
#include "Sync/Applier.h"

#include "SyncTestSupport.h"

#include "Model/Note.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocale>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Tests rely on how these keys sort: "Share-1|bob" comes before the other zones, so it keeps or
// takes a mount that another person's zone wants too. The part after the bar names the owner, and
// __defaultOwner__ marks the user's own zones.
const QString theirZone = u"Share-1|bob"_s;
const QString ownZone = u"Share-2|__defaultOwner__"_s;

class ApplierTest : public SyncStoreTest {
protected:
    // With a fixed clock, a modifiedAt of 900 in the tests below means the applier stamped the row
    // itself. Records meant to lose to such a change are dated before 900, the one meant to win
    // after it.
    Applier applier = [] {
        Applier made(u"Mac"_s, std::nullopt);
        made.clock = [] { return at(900); };
        return made;
    }();

    template <typename Apply>
    void apply(Apply apply)
    {
        // Going through the applier's own write matters for remounts: it puts moved files back
        // when the callback throws.
        applier.write(*store, [&](DatabaseConnection &db) { apply(db); });
    }

    void share(const SyncRecord &r) { apply([&](DatabaseConnection &db) { applier.applyShare(r, db); }); }
    void sharedFolder(const SyncRecord &r) { apply([&](DatabaseConnection &db) { applier.applySharedFolder(r, db); }); }
    std::optional<SyncRecord> local(const SyncRecord &r)
    {
        // Needs a write, not a read: a note from an unknown zone makes the applier add a
        // placeholder folder row before it can give the note a local path.
        return applier.write(*store, [&](DatabaseConnection &db) { return applier.localRecord(r, db); });
    }

    // With no title the field is left out altogether, which is not the same as an empty title.
    static SyncRecord shareRecord(const QString &zone, std::optional<QString> title)
    {
        QMap<QString, SyncValue> fields;
        if (title) fields.insert(u"title"_s, text(*title));
        return record(u"cloudkit.zoneshare"_s, fields, zone);
    }

    // The title is the last part of the mount, so "Shared/Holiday" also renames the folder to
    // "Holiday". The zone concerned travels as a field and in the record name, while the record
    // itself lies in the user's own zone. Without isOwner the field is absent.
    static SyncRecord folderRecord(const QString &zone, const QString &mount, double modified,
                                   std::optional<QString> tag = u"t1"_s, std::optional<bool> isOwner = std::nullopt)
    {
        QMap<QString, SyncValue> fields{{u"zone"_s, text(zone)}, {u"mount"_s, text(mount)},
                                        {u"title"_s, text(mount.section(u'/', -1))},
                                        {u"modifiedAt"_s, SyncValue::date(at(modified))}};
        if (isOwner) fields.insert(u"isOwner"_s, SyncValue::boolean(*isOwner));
        return record(SyncRecordName::sharedFolder(zone), fields, {}, tag);
    }
};

TEST_F(ApplierTest, ARowHoldsARecordWithItsChangeTag)
{
    // Builds the stored column for a row, varying only the change tag; the other bytes stay the
    // same, so the tag alone decides the result.
    const auto column = [](std::optional<QString> tag) { return SyncRecordMetadata{tag, QByteArray("s")}.encoded(); };
    const SyncRecord t7 = record(u"Note:X"_s, {}, {}, u"t7"_s);
    const SyncRecord untagged = record(u"Note:X"_s, {});
    EXPECT_TRUE(Applier::holdsVersion(column(u"t7"_s), t7));
    EXPECT_FALSE(Applier::holdsVersion(column(u"t6"_s), t7));
    EXPECT_FALSE(Applier::holdsVersion(column(std::nullopt), t7));
    // A record without a tag cannot be shown to be the version held, so it counts as new, as do a
    // row without metadata and one whose metadata does not decode.
    EXPECT_FALSE(Applier::holdsVersion(column(u"t7"_s), untagged));
    EXPECT_FALSE(Applier::holdsVersion(std::nullopt, t7));
    EXPECT_FALSE(Applier::holdsVersion(QByteArray("junk"), t7));
}

TEST_F(ApplierTest, CopyTitlesAreEnglishInAnyLocale)
{
    // The default locale is process-wide, so it is kept here and put back at the end. The checks
    // in between are EXPECTs, which do not leave the test early and so cannot skip that step.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime when(QDate(2026, 3, 3), QTime(14, 5));
    EXPECT_EQ(applier.copyTitle(u"Plan"_s, u"conflict"_s, when), u"Plan (conflict, Mac 3 Mar 14:05)"_s);
    // An empty device name leaves its separator behind, hence the two spaces before the date.
    EXPECT_EQ(Applier(QString(), std::nullopt).copyTitle(u"Plan"_s, u"not saved to shared folder"_s, when),
              u"Plan (not saved to shared folder,  3 Mar 14:05)"_s);
    QLocale::setDefault(before);
}

TEST_F(ApplierTest, AFolderPatternMatchesOnlyThatFolder)
{
    // Both % and _ are wildcards in LIKE. Unescaped, "100%_done" would also match "100x-done",
    // with % taking the x and _ the dash. "100%_donex" checks that the pattern ends at a folder
    // boundary. "100%_DONE" does match, since SQLite's LIKE ignores ASCII case, which makes two
    // rows.
    for (const QString &path : {u"100%_done/a.md"_s, u"100x-done/b.md"_s, u"100%_donex/c.md"_s, u"100%_DONE/d.md"_s})
        addNoteAt(path);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM note WHERE relPath LIKE '"_s +
                                    LocalStore::folderLikePattern(u"100%_done"_s) + u"' ESCAPE '\\'"_s),
              2)
        << "the folder itself, ASCII case aside";
    store->read([](DatabaseConnection &db) {
        EXPECT_FALSE(Applier::isMountFree(u"100%_done"_s, db));
        // "100" is only the beginning of other folders' names, so nothing lies under it.
        EXPECT_TRUE(Applier::isMountFree(u"100"_s, db));
        return 0;
    });
}

TEST_F(ApplierTest, AShareMountsANewZoneUnderAFreePath)
{
    // Lower case on purpose: "Shared/trip" already occupies "Shared/Trip", so the first share
    // titled Trip gets "Trip 2" and the next "Trip 3".
    addNoteAt(u"Shared/trip/old.md"_s);
    const struct {
        QString zone;
        std::optional<QString> title;
        QString mount, storedTitle;
    } cases[] = {
        {u"Share-3|bob"_s, u"Trip"_s, u"Shared/Trip 2"_s, u"Trip"_s},
        {u"Share-9|carol"_s, u"Trip"_s, u"Shared/Trip 3"_s, u"Trip"_s},
        {u"Share-4|bob"_s, u"a/b "_s, u"Shared/a-b"_s, u"a-b"_s},
        {u"Share-5|bob"_s, std::nullopt, u"Shared/Shared Folder"_s, u"Shared Folder"_s},
        // The user's own zone: its folder comes from the folder's record alone.
        {u"Share-6|__defaultOwner__"_s, u"Trip"_s, QString(), QString()},
        // A title that is no plain name names the folder, but not its path.
        {u"Share-7|bob"_s, u".."_s, u"Shared/Shared Folder 2"_s, u".."_s},
    };
    // The cases share one store and run in order. Share-7 gets "Shared Folder 2" because Share-5
    // took the plain name before it.
    for (const auto &c : cases) {
        share(shareRecord(c.zone, c.title));
        const auto row = folder(c.zone);
        if (c.mount.isEmpty()) {
            EXPECT_FALSE(row) << c.zone.toStdString() << " at " << row->mount.toStdString();
            continue;
        }
        ASSERT_TRUE(row) << c.zone.toStdString();
        EXPECT_EQ(row->mount, c.mount);
        EXPECT_EQ(row->title, c.storedTitle);
        EXPECT_FALSE(row->isOwner);
        // Time zero lets a later folder record win although this row is waiting for upload; the
        // mount picked here is only a stand-by until then.
        EXPECT_EQ(row->modifiedAt, at(0));
        EXPECT_TRUE(row->needsUpload) << "the user's other devices take the mount from it";
        EXPECT_EQ(row->permission, u"readWrite"_s);
    }
}

TEST_F(ApplierTest, AShareNamesThePlaceholderAndKeepsItsMount)
{
    // A note of an unknown zone comes first: it lands under a placeholder.
    const auto note = local(record(u"Note:A"_s, {{u"relPath"_s, text(u"Day 1.md"_s)}}, theirZone));
    ASSERT_TRUE(note);
    // The path in the record is relative to its zone; the applier puts the folder's mount in front
    // of it.
    EXPECT_EQ(note->text(u"relPath"_s), u"Shared/Shared Folder/Day 1.md"_s);
    EXPECT_EQ(note->zone, theirZone);

    SyncRecord named = shareRecord(theirZone, u"Trip"_s);
    named.setField(u"permission"_s, text(u"readOnly"_s));
    named.setField(u"participants"_s, text(u"alice\nbob"_s));
    share(named);
    const auto row = folder(theirZone);
    EXPECT_EQ(row->title, u"Trip"_s);
    // Only the title is filled in. Moving the mount as well would move the notes already under it.
    EXPECT_EQ(row->mount, u"Shared/Shared Folder"_s);
    EXPECT_EQ(row->permission, u"readOnly"_s);
    EXPECT_EQ(row->participantNames(), (QStringList{u"alice"_s, u"bob"_s}));
    // A renamed share does not rename a named folder.
    share(shareRecord(theirZone, u"Holiday"_s));
    EXPECT_EQ(folder(theirZone)->title, u"Trip"_s);
}

TEST_F(ApplierTest, ASharedFolderRecordMountsAndRemounts)
{
    // An unknown zone takes the mount as given, notes there or not.
    addNoteAt(u"Shared/Trip/mine.md"_s);
    // Unlike a share, which looks for a free path, a folder record carries a mount already chosen,
    // so the user's note lying there does not push it to "Trip 2".
    sharedFolder(folderRecord(ownZone, u"Shared/Trip"_s, 500, u"t1"_s, true));
    auto row = folder(ownZone);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mount, u"Shared/Trip"_s);
    EXPECT_TRUE(row->isOwner);
    EXPECT_EQ(row->modifiedAt, at(500));
    EXPECT_EQ(SyncRecordMetadata::decode(row->systemFields)->changeTag, u"t1"_s);

    const QUuid day = addNoteAt(u"Shared/Trip/Day 1.md"_s, ownZone, u"swim\n"_s);
    addAttachment(u"Shared/Trip/map.png"_s, ownZone);
    // Rows other zones' records hold under the old mount stay where those
    // records put them: the user's other device, which moved the folder,
    // may have put them there since. Rows of the own zone no record holds
    // yet were put into the folder here and go along.
    addAttachment(u"Shared/Trip/new.png"_s);
    addAttachment(u"Shared/Trip/synced.png"_s, {}, false, QByteArray("s"));
    const QUuid synced = addNoteAt(u"Shared/Trip/synced.md"_s);
    // Gives the note system fields, as if a record held it. The byte is the letter s, the same
    // content the synced attachment above was given.
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET systemFields = x'73' WHERE id = ?"_s, LocalStoreValue::uuidText(synced));
    });
    addNoteAt(u"Shared/Trip/theirs.md"_s, theirZone);
    sharedFolder(folderRecord(ownZone, u"Shared/Holiday"_s, 600, u"t2"_s));
    row = folder(ownZone);
    EXPECT_EQ(row->mount, u"Shared/Holiday"_s);
    EXPECT_EQ(row->title, u"Holiday"_s);
    EXPECT_FALSE(row->needsUpload);
    EXPECT_EQ(notePaths(), (QStringList{u"Shared/Holiday/Day 1.md"_s, u"Shared/Holiday/mine.md"_s,
                                        u"Shared/Trip/synced.md"_s, u"Shared/Trip/theirs.md"_s}));
    // A note's title is worked out from its text and path, so a remount has to bring it up to date
    // too. The local variable row hides the fixture's method of that name, hence this->.
    EXPECT_EQ(this->row(day).title, Note::makeSynced(u"swim\n"_s, u"Shared/Holiday/Day 1.md"_s).first);
    EXPECT_EQ(attachmentPaths(), (QStringList{u"Shared/Holiday/map.png"_s, u"Shared/Holiday/new.png"_s,
                                              u"Shared/Trip/synced.png"_s}));

    // The same record again changes nothing; an older one loses to a pending change.
    sharedFolder(folderRecord(ownZone, u"Shared/Elsewhere"_s, 600, u"t2"_s));
    EXPECT_EQ(folder(ownZone)->mount, u"Shared/Holiday"_s);
    store->touchSharedFolder(*folder(ownZone), at(900));
    sharedFolder(folderRecord(ownZone, u"Shared/Elsewhere"_s, 800, u"t3"_s));
    row = folder(ownZone);
    EXPECT_EQ(row->mount, u"Shared/Holiday"_s);
    EXPECT_TRUE(row->needsUpload);
    // The pending mount wins, since 900 is later than 800, but the tag of the losing record is
    // still stored, so that the coming upload builds on the server's current version.
    EXPECT_EQ(SyncRecordMetadata::decode(row->systemFields)->changeTag, u"t3"_s);
}

TEST_F(ApplierTest, UnsafePathsAreRefusedInEveryZone)
{
    addFolder(theirZone, u"Shared/Trip"_s);
    // Covers hidden names, steps upwards, absolute and empty paths, empty or dot components,
    // control characters, a name of 259 characters and a path that ends in a slash.
    const QString unsafe[] = {
        u".h/x.md"_s, u"../x.md"_s, u"a/../../x.md"_s, u"/etc/x.md"_s, u""_s, u"a//b.md"_s, u"./a.md"_s,
        u"a/."_s, u"a\nb.md"_s, u"a\u0007.md"_s, QString(256, u'x') + u".md"_s, u"a/"_s,
    };
    for (const QString &zone : {QString(), theirZone}) {
        for (const QString &path : unsafe) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(local(record(u"Note:A"_s, {{u"relPath"_s, text(path)}}, zone)), std::nullopt) << path.toStdString();
            const std::string log = testing::internal::GetCapturedStdout();
            // Exactly one line, also for the path that contains a line break: text from a record
            // must not be able to start a log line of its own.
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_EQ(log.rfind("[WenkSync] ignored Note:A: unsafe path", 0), 0u) << log;
        }
    }
    // A note record with no path at all is refused like an unsafe one, while an ordinary nested
    // path in the user's own zone passes unchanged.
    EXPECT_EQ(local(record(u"Note:A"_s, {}, QString())), std::nullopt);
    EXPECT_EQ(local(record(u"Note:A"_s, {{u"relPath"_s, text(u"a/b.md"_s)}}))->text(u"relPath"_s), u"a/b.md"_s);

    for (const QString &mount : {u""_s, u"Shared/../x"_s, u"/Shared/x"_s, u".Shared/x"_s, u"Shared//x"_s}) {
        testing::internal::CaptureStdout();
        sharedFolder(folderRecord(u"Share-5|bob"_s, mount, 1));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("unsafe mount"), std::string::npos);
        EXPECT_FALSE(folder(u"Share-5|bob"_s)) << mount.toStdString();
    }
}

TEST_F(ApplierTest, ARemountNeverGivesTwoRowsOnePath)
{
    addFolder(ownZone, u"Shared/Old"_s, true);
    addNoteAt(u"Shared/New/Plan.md"_s);
    addNoteAt(u"Shared/New/Plan 2.md"_s);
    addNoteAt(u"Shared/New/Notes"_s);
    const QUuid plan = addNoteAt(u"Shared/Old/Plan.md"_s, ownZone);
    const QUuid notes = addNoteAt(u"Shared/Old/Notes"_s, ownZone);
    const QUuid free = addNoteAt(u"Shared/Old/Free.md"_s, ownZone);
    addAttachment(u"Shared/New/a.png"_s);
    addAttachment(u"Shared/Old/a.png"_s, ownZone, false);
    addAttachment(u"Shared/Old/b.png"_s, ownZone, false);
    // Cleared so that a flag found set afterwards can only come from the remount.
    store->write([](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 0"_s); });

    sharedFolder(folderRecord(ownZone, u"Shared/New"_s, 500));
    // Plan.md and Plan 2.md are both taken in the new folder, so the number goes up to 3, placed
    // before the extension. The name "Notes" has none and gets its number at the end.
    EXPECT_EQ(row(plan).relPath, u"Shared/New/Plan 3.md"_s);
    EXPECT_TRUE(row(plan).needsUpload);
    EXPECT_EQ(row(notes).relPath, u"Shared/New/Notes 2"_s);
    EXPECT_EQ(row(free).relPath, u"Shared/New/Free.md"_s);
    // A note that keeps its name has the same path within its zone, so nothing needs to go up; the
    // renamed Plan does.
    EXPECT_FALSE(row(free).needsUpload);
    // Attachments are not renamed. The one whose path is taken keeps its old path, and b.png
    // moves.
    EXPECT_EQ(attachmentPaths(), (QStringList{u"Shared/New/a.png"_s, u"Shared/New/b.png"_s, u"Shared/Old/a.png"_s}));
}

TEST_F(ApplierTest, ARemountTakesTheFilesAlong)
{
    TempDir root;
    applier.attachmentRoot = root.path();
    addFolder(ownZone, u"Shared/Old"_s, true);
    for (const QString &name : {u"a.png"_s, u"b.png"_s, u"c.png"_s}) {
        addAttachment(u"Shared/Old/"_s + name, ownZone, false);
        writeFile(root.file(u"Shared/Old/"_s + name), name.toUtf8());
    }
    addAttachment(u"Shared/Old/d.png"_s, ownZone, false); // not downloaded yet
    // A file on disk that no row knows of; the remount must notice it without help from the
    // database.
    writeFile(root.file(u"Shared/New/b.png"_s), "someone else's");

    // A write that rolls back puts the files back.
    EXPECT_THROW(applier.write(*store,
                               [&](DatabaseConnection &db) {
                                   applier.applySharedFolder(folderRecord(ownZone, u"Shared/New"_s, 500), db);
                                   // The files have already moved by now, before the write
                                   // commits, so a failure after this point has to undo moves on
                                   // disk as well as rows.
                                   EXPECT_TRUE(QFileInfo::exists(root.file(u"Shared/New/a.png"_s)));
                                   throw DatabaseError(1, u"later failure"_s);
                               }),
                 DatabaseError);
    EXPECT_EQ(readFile(root.file(u"Shared/Old/a.png"_s)), "a.png");
    EXPECT_FALSE(QFileInfo::exists(root.file(u"Shared/New/a.png"_s)));
    EXPECT_EQ(folder(ownZone)->mount, u"Shared/Old"_s);

    // The same record can be applied again because the rollback also left the folder row as it was
    // before.
    sharedFolder(folderRecord(ownZone, u"Shared/New"_s, 500));
    EXPECT_EQ(readFile(root.file(u"Shared/New/a.png"_s)), "a.png");
    EXPECT_EQ(readFile(root.file(u"Shared/New/c.png"_s)), "c.png");
    // A file in the way is not overwritten: that row stays with its file.
    EXPECT_EQ(readFile(root.file(u"Shared/New/b.png"_s)), "someone else's");
    EXPECT_EQ(readFile(root.file(u"Shared/Old/b.png"_s)), "b.png");
    // d.png has no file to move, so its row simply follows the mount. The row of b.png stays
    // behind, keeping row and file at one path.
    EXPECT_EQ(attachmentPaths(), (QStringList{u"Shared/New/a.png"_s, u"Shared/New/c.png"_s, u"Shared/New/d.png"_s,
                                              u"Shared/Old/b.png"_s}));
}

TEST_F(ApplierTest, TwoPeoplesZonesNeverShareAMount)
{
    addFolder(theirZone, u"Shared/Trip"_s);
    // Onto another person's folder: the first free numbered mount.
    // The mount it took goes up, newer than the record, so that the
    // user's other devices mount the folder there too.
    sharedFolder(folderRecord(ownZone, u"Shared/Trip"_s, 500, u"t1"_s, true));
    EXPECT_EQ(folder(ownZone)->mount, u"Shared/Trip 2"_s);
    EXPECT_TRUE(folder(ownZone)->needsUpload);
    // The clock's 900, not the record's 500: with the older time, the mount chosen here would not
    // count as the newer one.
    EXPECT_EQ(folder(ownZone)->modifiedAt, at(900));
    // A remount onto it likewise, and the zone stays where it is when that is the free one.
    sharedFolder(folderRecord(ownZone, u"Shared/Trip"_s, 600, u"t2"_s, true));
    EXPECT_EQ(folder(ownZone)->mount, u"Shared/Trip 2"_s);
    EXPECT_TRUE(folder(ownZone)->needsUpload);
    addFolder(u"Share-8|carol"_s, u"Shared/Other"_s);
    sharedFolder(folderRecord(u"Share-8|carol"_s, u"Shared/Trip"_s, 700, u"t3"_s));
    // Both "Trip" and "Trip 2" are taken by now, the latter by the user's own zone above.
    EXPECT_EQ(folder(u"Share-8|carol"_s)->mount, u"Shared/Trip 3"_s);
    EXPECT_TRUE(folder(u"Share-8|carol"_s)->needsUpload);
    // The mount as the record has it: nothing goes up.
    sharedFolder(folderRecord(ownZone, u"Shared/Trip 2"_s, 1000, u"t4"_s, true));
    // Dated 1000, the record is newer than the pending change of 900, and it names the mount the
    // row already has, so the flag is cleared and the record's time is taken over.
    EXPECT_FALSE(folder(ownZone)->needsUpload);
    EXPECT_EQ(folder(ownZone)->modifiedAt, at(1000));

    // Two of the user's own folders may: the engine merges them.
    addFolder(u"Share-3|__defaultOwner__"_s, u"Shared/Mine"_s, true);
    sharedFolder(folderRecord(u"Share-4|__defaultOwner__"_s, u"Shared/Mine"_s, 500, u"t1"_s, true));
    // No number is added here, because both zones belong to the user.
    EXPECT_EQ(folder(u"Share-4|__defaultOwner__"_s)->mount, u"Shared/Mine"_s);
}

// Two people's zones that want one mount: the zone whose key sorts first
// takes it, whichever folder was here first; the other goes beside it and
// sends that mount up.
TEST_F(ApplierTest, TheZoneSortingFirstTakesAMountTwoPeoplesZonesWant)
{
    // Sorts after "Share-1|bob", so this zone has to give way although its folder is here first.
    // Going by key rather than by arrival lets devices that hear of the zones in different orders
    // settle on the same mounts.
    const QString later = u"Share-9|carol"_s;
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "a folder already here" : "a folder new here");
        // A new store for each round, so that folders of the first do not count as known in the
        // second.
        store = LocalStore::inMemory();
        addFolder(later, u"Shared/Trip"_s);
        addNoteAt(u"Shared/Trip/Day.md"_s, later);
        if (known) {
            addFolder(theirZone, u"Shared/Elsewhere"_s);
            addNoteAt(u"Shared/Elsewhere/Night.md"_s, theirZone);
        }
        sharedFolder(folderRecord(theirZone, u"Shared/Trip"_s, 500));
        EXPECT_EQ(folder(theirZone)->mount, u"Shared/Trip"_s);
        EXPECT_FALSE(folder(theirZone)->needsUpload);
        EXPECT_EQ(folder(theirZone)->modifiedAt, at(500));
        // The folder that gives way is changed by a record that is not its own: its notes move
        // along, and it is stamped by the clock and marked for upload.
        EXPECT_EQ(folder(later)->mount, u"Shared/Trip 2"_s);
        EXPECT_TRUE(folder(later)->needsUpload);
        EXPECT_EQ(folder(later)->modifiedAt, at(900));
        // "Trip 2/" comes before "Trip/" because a space sorts before a slash.
        const QStringList paths = known ? QStringList{u"Shared/Trip 2/Day.md"_s, u"Shared/Trip/Night.md"_s}
                                        : QStringList{u"Shared/Trip 2/Day.md"_s};
        EXPECT_EQ(notePaths(), paths);
    }
}

} // namespace
