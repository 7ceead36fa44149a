// The server's answers to sends, written back to the rows.
#include "SyncApplyTestSupport.h"

#include "Platform/ContentHash.h"
#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The shared zone used by most tests here. A note whose zone is the empty string is in the user's
// own zone.
const QString zone = u"Share-1|bob"_s;

// Plays both ends of a send: built gives the record that goes up, savedAs turns it into the
// server's answer, and answer or fail applies the result to the rows. Whatever a test changes
// between built and answer counts as done while the send was in flight.
class SendResultsTest : public SyncApplyTest {
protected:
    // What buildRecords makes of the note now.
    SyncRecord built(const QUuid &id)
    {
        const auto [records, deletes] = store->read([&](DatabaseConnection &db) {
            return SyncEngine::buildRecords({SyncEngine::NoteItem{id}}, db, files.path());
        });
        // An ASSERT cannot be used in a function that returns a value, so the test goes on after a
        // mismatch. That is why value(0) follows: on an empty list it gives a default record,
        // where indexing would be out of range.
        EXPECT_EQ(records.size(), 1);
        return records.value(0);
    }
    // Works on its own copy, so the caller's record stays as it went out. Only the tag and the
    // system fields change, and the content still equals what was sent.
    static SyncRecord savedAs(SyncRecord record, const QString &tag)
    {
        record.changeTag = tag;
        record.systemFields = QByteArray("server");
        return record;
    }
    // The sent records are what a row is compared with to decide whether it is clean. Without
    // them, as in fail, only the failures matter.
    SyncEngine::SendOutcome answer(const SyncSendResult &result, const QList<SyncRecord> &sent = {})
    {
        return apply([&](DatabaseConnection &db) { return SyncEngine::applySendResult(result, sent, applier, db); });
    }
    // Failures are keyed by record name and zone together, because the same name can occur in more
    // than one zone. The default is the own zone.
    SyncEngine::SendOutcome fail(const QString &name, const SyncError &error, const QString &in = {})
    {
        SyncSendResult result;
        result.failed.insert({name, in}, error);
        return answer(result);
    }
};

TEST_F(SendResultsTest, ASavedNoteIsCleanOnlyWhenItStillIsWhatWentOut)
{
    const struct {
        const char *what;
        // Runs after the record is built and before the answer is applied, like a change made
        // during the upload.
        std::function<void(const QUuid &)> inFlight;
        bool dirty;
    } cases[] = {
        {"unchanged", [](const QUuid &) {}, false},
        {"edited again", [this](const QUuid &id) { store->saveBody(id, u"# Plan\nmore\n"_s, at(1600), 0); }, true},
        {"moved", [this](const QUuid &id) { store->setRelPath(id, u"Home/Plan.md"_s, at(1600)); }, true},
        {"trashed", [this](const QUuid &id) { store->setTrashed(id, true, at(1600)); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid id = addNoteAt(u"Work/Plan.md"_s, {}, u"# Plan\n"_s);
        const SyncRecord sent = built(id);
        c.inFlight(id);
        const SyncEngine::SendOutcome outcome = answer({{savedAs(sent, u"t1"_s)}, {}, {}}, {sent});
        EXPECT_EQ(outcome.conflicts, 0);
        EXPECT_FALSE(outcome.stop);
        const StoredNote after = row(id);
        EXPECT_EQ(after.needsUpload, c.dirty);
        // The base is the text the server now holds, not the row's present text. In the "edited
        // again" case the body is already "# Plan\nmore\n", while the base must be "# Plan\n" for
        // a later merge to find the right changes.
        EXPECT_EQ(after.baseBody, u"# Plan\n"_s);
        EXPECT_EQ(after.baseHash, sha256Hex(u"# Plan\n"_s));
        EXPECT_EQ(SyncRecordMetadata::decode(after.systemFields)->changeTag, u"t1"_s);
        EXPECT_FALSE(after.zonePath);
    }
}

TEST_F(SendResultsTest, ASharedNoteKeepsItsWirePathAndWithoutItsFolderStaysDirty)
{
    addFolder(zone, u"Shared/Trip"_s);
    const QUuid id = addNoteAt(u"Shared/Trip/Day.md"_s, zone);
    const SyncRecord sent = built(id);
    answer({{savedAs(sent, u"t1"_s)}, {}, {}}, {sent});
    // What is kept is the path as the server knows it, below the mount, and not
    // "Shared/Trip/Day.md". A note in the own zone keeps none, as the test before shows.
    EXPECT_EQ(row(id).zonePath, u"Day.md"_s);
    EXPECT_FALSE(row(id).needsUpload);

    // With the folder row gone there is no mount to turn the saved path back into a local one. The
    // row cannot be matched with what was saved, so it must stay pending although nothing changed
    // in flight.
    store->write([](DatabaseConnection &db) { db.execute(u"DELETE FROM sharedFolder"_s); });
    store->saveBody(id, u"again"_s, at(1700), 0);
    const SyncRecord again = built(id);
    answer({{savedAs(again, u"t2"_s)}, {}, {}}, {again});
    EXPECT_TRUE(row(id).needsUpload) << "no local path for the saved one";
}

TEST_F(SendResultsTest, ANoteSavedToAZoneItLeftGetsADeletionThere)
{
    const QUuid id = addNoteAt(u"Plan.md"_s);
    const SyncRecord sent = built(id);
    // The zone changes after the record was built, so the save lands in the own zone while the row
    // already belongs to the shared one. Without a deletion the server would keep a second copy of
    // the note.
    store->write([&](DatabaseConnection &db) { db.execute(u"UPDATE note SET zone = ?"_s, zone); });
    answer({{savedAs(sent, u"t1"_s)}, {}, {}}, {sent});
    // The deletion is looked up under the zone the record was saved to, and it carries the tag of
    // that save, t1, since that is the version to be deleted.
    const auto deletion = store->read(
        [&](DatabaseConnection &db) { return LocalStore::fetchPendingDelete(db, SyncRecordName::note(id), QString()); });
    ASSERT_TRUE(deletion);
    EXPECT_EQ(SyncRecordMetadata::decode(deletion->systemFields)->changeTag, u"t1"_s);
}

TEST_F(SendResultsTest, ASliceOfSavedNotesIsWrittenBackAsOneByOne)
{
    // 300 notes sent together; in flight each fourth is edited again, moved
    // or trashed, one goes into a shared zone and one away; the answer
    // names one note twice.
    addFolder(zone, u"Shared/Trip"_s);
    QList<QUuid> ids;
    for (int i = 0; i < 300; ++i) ids.append(addNoteAt(u"Work/Plan %1.md"_s.arg(i), {}, u"# Plan %1\n"_s.arg(i)));
    QList<SyncRecord> sent;
    for (const QUuid &id : std::as_const(ids)) sent.append(built(id));
    // The remainder of i by 4 picks the fate: 0 is edited, 1 moved, 2 trashed and 3 left alone, 75
    // notes each. Notes 3, 7 and 11, used for the special cases, all have remainder 3, so no other
    // change mixes in.
    for (int i = 0; i < 300; i += 4) store->saveBody(ids[i], u"# Plan\nmore\n"_s, at(1600), 0);
    for (int i = 1; i < 300; i += 4) store->setRelPath(ids[i], u"Home/Plan %1.md"_s.arg(i), at(1600));
    for (int i = 2; i < 300; i += 4) store->setTrashed(ids[i], true, at(1600));
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET zone = ?, relPath = 'Shared/Trip/Day.md' WHERE id = ?"_s, zone,
                   LocalStoreValue::uuidText(ids[7]));
    });
    store->removeNote(ids[11], at(1600));
    SyncSendResult result;
    for (const SyncRecord &record : std::as_const(sent)) result.saved.append(savedAs(record, u"t1"_s));
    // Note 3 is named a second time with a newer tag. The later entry has to win, as it would if
    // the records were written one by one, so its row must end with t2.
    result.saved.append(savedAs(sent[3], u"t2"_s));

    // The same rows as the records written back one at a time.
    TempDir folder;
    // The copy is taken after the changes in flight and before the answer, so both stores start
    // from the same rows and differ only in how the answer is written.
    store->backup(folder.file(u"twin.sqlite"_s));
    const auto twin = LocalStore::open(folder.file(u"twin.sqlite"_s));
    twin->write([&](DatabaseConnection &db) {
        // There are 301 saved records but 300 sent ones. Index 300 is the repeated entry, so it is
        // paired with sent[3], the record of the same note.
        for (qsizetype i = 0; i < result.saved.size(); ++i)
            SyncEngine::writeBackSaved(result.saved[i], &sent[i < sent.size() ? i : 3], db);
    });
    answer(result, sent);
    // Sorting by id makes the comparison depend on the rows alone, not on the order in which each
    // store returns them.
    const auto byID = [](QList<StoredNote> notes) {
        std::sort(notes.begin(), notes.end(), [](const StoredNote &a, const StoredNote &b) { return a.id < b.id; });
        return notes;
    };
    EXPECT_EQ(byID(store->allNotes()), byID(twin->allNotes()));
    const auto deletions = [](const LocalStore &from) {
        return from.read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<PendingDelete>(db); });
    };
    EXPECT_EQ(deletions(*store), deletions(*twin));
    EXPECT_FALSE(deletions(*store).isEmpty()) << "the note that left its zone";
    EXPECT_FALSE(row(ids[3]).needsUpload);
    EXPECT_EQ(SyncRecordMetadata::decode(row(ids[3]).systemFields)->changeTag, u"t2"_s);
    EXPECT_TRUE(row(ids[4]).needsUpload);
    EXPECT_EQ(row(ids[4]).baseBody, u"# Plan 4\n"_s);
}

TEST_F(SendResultsTest, FlagsAndSettingsAreCleanOnlyWhenEqual)
{
    const QUuid id = addNoteAt(u"Plan.md"_s);
    store->setPinned(id, true, at(100));
    store->setSetting(u"a"_s, u"1"_s, at(100));
    store->setSetting(u"b"_s, u"1"_s, at(100));
    const auto [sent, none] = store->read([&](DatabaseConnection &db) {
        return SyncEngine::buildRecords({SyncEngine::MetaItem{id}, SyncEngine::SettingItem{u"a"_s},
                                         SyncEngine::SettingItem{u"b"_s}},
                                        db, std::nullopt);
    });
    store->setPinned(id, true, at(100.5));       // the date moved by half a second
    store->setSetting(u"a"_s, u"2"_s, at(101));  // another value
    store->setSetting(u"b"_s, u"1"_s, at(101));  // only a newer time
    QList<SyncRecord> saved;
    for (const SyncRecord &r : sent) saved.append(savedAs(r, u"t1"_s));
    // Flags are compared with their date, so 100 against 100.5 leaves them pending although the
    // pin is the same. For a setting the value decides: "b" is still "1" and becomes clean in
    // spite of its newer time.
    answer({saved, {}, {}}, sent);
    EXPECT_TRUE(store->meta(id)->needsUpload);
    const auto dirty = [&](const QString &key) {
        return store->read([&](DatabaseConnection &db) { return LocalStoreRecord::fetchOne<StoredSetting>(db, {key})->needsUpload; });
    };
    EXPECT_TRUE(dirty(u"a"_s));
    EXPECT_FALSE(dirty(u"b"_s));
}

TEST_F(SendResultsTest, AFailedDeletionOfANoteEditedElsewhereBringsItBack)
{
    const QUuid gone = QUuid::createUuid();
    const QUuid here = addNoteAt(u"Here.md"_s, {}, u"# Here\n"_s);
    for (const QUuid &id : {gone, here})
        store->write([&](DatabaseConnection &db) {
            LocalStore::savePendingDelete(db, {SyncRecordName::note(id), std::nullopt, QString()});
        });
    // Both deletions are refused because the server has a newer version. For the id without a row
    // that version becomes a note again, and for the id with a row the local text wins. Either way
    // the waiting deletion is dropped, and no conflict is counted.
    for (const QUuid &id : {gone, here})
        EXPECT_EQ(fail(SyncRecordName::note(id),
                       SyncError::serverRecordChanged(noteRecord(id, u"# Edited\n"_s, u"Edited.md"_s, u"t9"_s)))
                      .conflicts,
                  0);
    EXPECT_EQ(row(gone).body, u"# Edited\n"_s);
    EXPECT_EQ(row(here).body, u"# Here\n"_s) << "a row with that id stays as it is";
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM pendingDelete"_s), 0);
}

TEST_F(SendResultsTest, AStaleSaveMergesWithTheServersVersion)
{
    const QUuid id = addNoteAt(u"Plan.md"_s, {}, u"# Plan\na\nb\nc\n"_s);
    markSynced(id, u"t1"_s);
    // The three texts differ line by line: the base has a, b, c, the local body A, b, c, and the
    // server's version a, b, C. Each side changed another line, so the merge takes both and gives
    // A, b, C.
    store->saveBody(id, u"# Plan\nA\nb\nc\n"_s, at(1500), 0, pinnedNow());
    fail(SyncRecordName::note(id),
         SyncError::serverRecordChanged(noteRecord(id, u"# Plan\na\nb\nC\n"_s, u"Plan.md"_s, u"t2"_s, 1200)));
    EXPECT_EQ(row(id).body, u"# Plan\nA\nb\nC\n"_s);
    // The merged text is on neither side yet, since the server lacks the A, so the row has to go
    // up again.
    EXPECT_TRUE(row(id).needsUpload);
}

TEST_F(SendResultsTest, AnUnknownItemClearsTheMetadataOfThatZoneOnly)
{
    const QUuid own = addNoteAt(u"Plan.md"_s);
    markSynced(own, u"t1"_s);
    // The note's row is in the own zone, so a failure reported for the shared zone is not about it
    // and must leave its metadata alone. The second call names the right zone and clears it, so
    // the note next goes out without a change tag.
    fail(SyncRecordName::note(own), SyncError::of(SyncError::Kind::UnknownItem), zone);
    EXPECT_TRUE(row(own).systemFields);
    fail(SyncRecordName::note(own), SyncError::of(SyncError::Kind::UnknownItem));
    EXPECT_FALSE(row(own).systemFields);
}

TEST_F(SendResultsTest, AReadOnlyFolderSendsTheLocalTextToACopyAtTheTop)
{
    addFolder(zone, u"Shared/Trip"_s);
    // Three notes, three outcomes: the first still equals what the server has, the second was
    // changed after its last sync, and the third was never synced because markSynced is not called
    // for it.
    const QUuid unchanged = addNoteAt(u"Shared/Trip/Same.md"_s, zone, u"# Same\n"_s);
    const QUuid edited = addNoteAt(u"Shared/Trip/Day.md"_s, zone, u"# Day\nbase\n"_s);
    const QUuid fresh = addNoteAt(u"Shared/Trip/New.md"_s, zone, u"# New\nnever sent\n"_s);
    markSynced(unchanged, u"t1"_s);
    markSynced(edited, u"t1"_s);
    store->saveBody(edited, u"# Day\nmine\n"_s, at(1500), 0, pinnedNow());
    // This marks the unchanged note as pending too, so it is refused like the others but has no
    // text of its own to rescue.
    store->write([&](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 1"_s); });
    // Takes the very name that the copy of the edited note would get, so that copy must move on to
    // the name ending in " 2".
    addNoteAt(u"Day (not saved to shared folder, Laptop 3 Mar 14-05).md"_s);
    addAttachment(u"Shared/Trip/a.png"_s, zone);
    addAttachment(u"Shared/Trip/b.png"_s, zone);

    const auto denied = SyncError::of(SyncError::Kind::PermissionFailure);
    SyncSendResult result;
    for (const QUuid &id : {unchanged, edited, fresh}) result.failed.insert({SyncRecordName::note(id), zone}, denied);
    // Only a.png is refused, yet no attachment may be pending afterwards. The waiting b.png is in
    // the same read-only folder and would meet the same refusal.
    result.failed.insert({SyncRecordName::attachment(u"a.png"_s), zone}, denied);
    EXPECT_EQ(answer(result).conflicts, 3);

    EXPECT_FALSE(row(unchanged).needsUpload);
    // The row goes back to the text the server has. The user's own text is not lost: it is kept as
    // a version of this note and as the body of the copy.
    EXPECT_EQ(row(edited).body, u"# Day\nbase\n"_s);
    EXPECT_FALSE(row(edited).needsUpload);
    EXPECT_TRUE(versionBodies(edited).contains(u"# Day\nmine\n"_s));
    EXPECT_FALSE(store->note(fresh)) << "the server never had it";
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM attachment WHERE needsUpload"_s), 0);

    // Maps the path of each copy to its text. The expected paths have no folder in front, which
    // puts the copies at the top and outside the mount.
    QHash<QString, QString> copies;
    for (const StoredNote &note : store->allNotes())
        if (note.title.contains(u"not saved to shared folder"_s)) copies.insert(note.relPath, note.body);
    EXPECT_EQ(copies.value(u"Day (not saved to shared folder, Laptop 3 Mar 14-05) 2.md"_s), u"# Day\nmine\n"_s);
    EXPECT_EQ(copies.value(u"New (not saved to shared folder, Laptop 3 Mar 14-05).md"_s), u"# New\nnever sent\n"_s);
}

// A note that came in from the own zone was never saved in the folder: its
// own-zone record is gone, so a read-only folder keeps it only as a copy.
// Its flags, whose record the server keeps, stay as they are.
TEST_F(SendResultsTest, ANoteMovedIntoAReadOnlyFolderLivesOnAsACopy)
{
    addFolder(zone, u"Shared/Trip"_s);
    const QUuid moved = addNoteAt(u"Shared/Trip/Plan.md"_s, {}, u"# Plan\nmine\n"_s);
    markSynced(moved, u"t1"_s);
    store->setPinned(moved, true, at(1200));
    // The flags row is made clean and given metadata, as if the server held its record. The checks
    // at the end can then tell whether it outlives the note.
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE noteMeta SET systemFields = X'01', needsUpload = 0"_s);
    });
    // Repeats what a move leaves behind: a new zone, no metadata and a pending row. Its earlier
    // sync was in the own zone, so it does not show that the folder ever had the note.
    store->write([&](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET zone = ?, systemFields = NULL, needsUpload = 1 WHERE id = ?"_s, zone,
                   LocalStoreValue::uuidText(moved));
    });

    EXPECT_EQ(fail(SyncRecordName::note(moved), SyncError::of(SyncError::Kind::PermissionFailure), zone).conflicts, 1);
    EXPECT_FALSE(store->note(moved)) << "the folder's server never had it";
    QStringList copies;
    // A copy counts only if it is in the own zone, is pending and has the full text; otherwise the
    // text would not reach the server again.
    for (const StoredNote &note : store->allNotes())
        if (note.zone.isEmpty() && note.needsUpload && note.body == u"# Plan\nmine\n"_s) copies.append(note.relPath);
    EXPECT_EQ(copies, QStringList{u"Plan (not saved to shared folder, Laptop 3 Mar 14-05).md"_s});
    const auto flags = store->meta(moved);
    ASSERT_TRUE(flags) << "the server still holds them";
    EXPECT_TRUE(flags->pinned);
    EXPECT_TRUE(flags->systemFields);
    // Nothing may be queued for deletion, neither the note, which the folder never had, nor the
    // flags, which are to stay.
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM pendingDelete"_s), 0);
}

TEST_F(SendResultsTest, AccountAndNetworkFailuresEndTheRoundOnceTheRestIsApplied)
{
    const QUuid saved = addNoteAt(u"Saved.md"_s);
    const QUuid waiting = addNoteAt(u"Waiting.md"_s);
    const SyncRecord sent = built(saved);
    for (const auto kind : {SyncError::Kind::NetworkUnavailable, SyncError::Kind::QuotaExceeded,
                            SyncError::Kind::NotAuthenticated, SyncError::Kind::ZoneNotFound}) {
        // Each answer holds one saved record and one failure. The failure sets stop, but it must
        // not keep the saved record from being written back.
        SyncSendResult result{{savedAs(sent, u"t1"_s)}, {}, {}};
        result.failed.insert({SyncRecordName::note(waiting), {}}, SyncError::of(kind));
        const SyncEngine::SendOutcome outcome = answer(result, {sent});
        // An ASSERT, because the next line reads through the optional.
        ASSERT_TRUE(outcome.stop);
        EXPECT_EQ(outcome.stop->kind, kind);
        EXPECT_EQ(outcome.conflicts, 0);
        EXPECT_FALSE(row(saved).needsUpload) << "the rest of the answer is applied";
        // The failed note stays pending, so a later round can send it.
        EXPECT_TRUE(row(waiting).needsUpload);
    }
    // Any other failure of one record is logged with its name and message.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fail(SyncRecordName::note(waiting), SyncError::other(u"odd answer"_s)).stop);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(SyncRecordName::note(waiting).toStdString() + " failed: odd answer"), std::string::npos) << log;
    EXPECT_TRUE(row(waiting).needsUpload);
}

} // namespace

namespace {

TEST_F(SendResultsTest, AStaleSaveInTheOwnSharedZoneStaysThereWhoeverWroteTheServersVersion)
{
    // A member saved the server's version, which carries the member's
    // spelling of the zone; the owner's rows keep theirs.
    const QString own = u"Trip|__defaultOwner__"_s;
    addFolder(own, u"Trip"_s, true);
    const QUuid id = addNoteAt(u"Trip/Day.md"_s, own, u"# Day\na\nb\nc\n"_s);
    markSynced(id, u"t1"_s);
    store->saveBody(id, u"# Day\nA\nb\nc\n"_s, at(1500), 0, pinnedNow());
    // The failure is reported under the zone the note was sent to, while the record inside names
    // "Trip|alice". The row has to be found and kept by the first, or the note would move to a
    // zone without a folder here.
    fail(SyncRecordName::note(id),
         SyncError::serverRecordChanged(noteRecord(id, u"# Day\na\nb\nC\n"_s, u"Day.md"_s, u"t2"_s, 1200, u"Trip|alice"_s)),
         own);
    EXPECT_EQ(row(id).zone, own);
    EXPECT_EQ(row(id).relPath, u"Trip/Day.md"_s);
    EXPECT_EQ(row(id).body, u"# Day\nA\nb\nC\n"_s);
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM sharedFolder"_s), 1) << "no folder for another spelling";
}

} // namespace

namespace {

// A member left a folder while its record was on the way up: the saved
// record goes as well, and fetched back it makes no folder again.
TEST_F(SendResultsTest, AFolderRecordSavedAfterItsFolderWentIsDeleted)
{
    const struct {
        const char *what;
        std::optional<QString> tagBefore; // of the record the server held before
        bool leftInFlight;
    } cases[] = {
        {"left before its first save lands", std::nullopt, true},
        {"left after an earlier save", u"t0"_s, true},
        {"still there", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = SyncRecordName::sharedFolder(zone);
        // The cases share one store, so the folder and the deletion left by the case before are
        // cleared first.
        store->write([](DatabaseConnection &db) {
            db.execute(u"DELETE FROM sharedFolder"_s);
            db.execute(u"DELETE FROM pendingDelete"_s);
        });
        addFolder(zone, u"Shared/Work 2"_s, false, true);
        // This case starts with the older tag t0 in the row. The deletion must still end up with
        // t1, the tag of the save that landed last.
        if (c.tagBefore)
            store->write([&](DatabaseConnection &db) {
                db.execute(u"UPDATE sharedFolder SET systemFields = ?"_s,
                           *SyncRecordMetadata{*c.tagBefore, QByteArray("sys")}.encoded());
            });
        const auto [sent, none] = store->read([&](DatabaseConnection &db) {
            return SyncEngine::buildRecords({SyncEngine::FolderItem{zone}}, db, files.path());
        });
        ASSERT_EQ(sent.size(), 1);
        // The folder is left after its record was built and before the answer comes, which is the
        // moment under test.
        if (c.leftInFlight) SyncEngine::detachZone(*store, zone, files.path());
        answer({{savedAs(sent[0], u"t1"_s)}, {}, {}}, sent);

        // Looked up in the own zone, as that is where folder records lie, whatever zone they
        // describe.
        const auto deletion = store->read(
            [&](DatabaseConnection &db) { return LocalStore::fetchPendingDelete(db, name, QString()); });
        EXPECT_EQ(deletion.has_value(), c.leftInFlight);
        if (deletion) {
            EXPECT_EQ(SyncRecordMetadata::decode(deletion->systemFields)->changeTag, u"t1"_s);
        }
        if (!c.leftInFlight) {
            ASSERT_TRUE(folder(zone));
            EXPECT_FALSE(folder(zone)->needsUpload);
            continue;
        }
        // The deletion is still waiting at this point, so a fetch can bring the saved record back.
        // Taking it as new would make the folder again that the user has just left.
        changed(savedAs(sent[0], u"t1"_s)); // the own record, fetched back
        EXPECT_FALSE(folder(zone)) << "a folder of a zone left";
    }
}

} // namespace
