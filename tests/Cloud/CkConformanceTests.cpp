// One suite for every backend of the record service: what the sync
// transport relies on, through the client layer.
#include "CkBackends.h"

#include "Cloud/CkSyncEngine.h"
#include "Cloud/CloudKitTransport.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The owner stands for whoever asks: through alice's container this is her zone, through bob's his
// own. For bob, alice's zone is {WenkZone, alice}.
const CkRecordZoneID own{u"WenkZone"_s, currentUserOwner};

// Has a field of each kind that a round trip could blur: 3 and 3.0 must come back as integer and
// double, and the date ends in 123 milliseconds, which a store of whole seconds would lose. The
// record has no change tag, so saving it means creating it unless the caller sets one.
CkRecord note(const QString &name, const QString &title, const CkRecordZoneID &zone = own)
{
    CkRecord record(u"Note"_s, {name, zone});
    record.setValue(u"relPath"_s, CkValue(name + u".md"_s));
    record.setValue(u"isTrashed"_s, CkValue(false));
    record.setValue(u"count"_s, CkValue(qint64(3)));
    record.setValue(u"ratio"_s, CkValue(3.0));
    record.setValue(u"modifiedAt"_s, CkValue(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)));
    record.setEncryptedValue(u"title"_s, CkValue(title));
    record.setEncryptedValue(u"body"_s, CkValue(u"# "_s + title + u"\nThe body."_s));
    return record;
}

// The single outcome of saving one record.
std::variant<CkRecord, CkError> saveOne(CkDatabase &database, const CkRecord &record)
{
    // A refused record comes back as a value in its own result, while a refusal of the whole call
    // is thrown and passes through here.
    auto result = database.modifyRecords({record}, {});
    return result.saveResults.at(0).second;
}

// Turns an outcome into a number, 0 for saved, so that a mismatch prints the code.
int codeOf(const std::variant<CkRecord, CkError> &outcome)
{
    const CkError *error = std::get_if<CkError>(&outcome);
    return error ? error->code() : 0;
}

// A device of a user: its container over the backend.
struct Device {
    // The backend must know the user already. Each device gets a folder of its own for fetched
    // assets, so two devices of one user share nothing but the service.
    Device(CkBackend &backend, const QString &user, const QString &assets)
        : container(CkContainer::defaultIdentifier, backend.service(user), assets)
    {
    }
    CkContainer container;
    CkDatabase &priv() { return *container.privateCloudDatabase(); }
    CkDatabase &shared() { return *container.sharedCloudDatabase(); }
};

// Collects the engine's events and sends the records it is given.
class Recorder : public CkSyncEngine::Delegate {
public:
    // Takes the lock because a test may poll receivedCount() while an engine delivers from another
    // thread.
    void handleEvent(const CkSyncEngine::Event &event, CkSyncEngine &) override
    {
        std::lock_guard guard(lock);
        events.append(event);
        if (event.kind == CkSyncEngine::Event::Kind::stateUpdate) state = event.stateSerialization;
        // Keyed by record name without the zone, so a record delivered twice counts once.
        for (const CkRecord &record : event.modifications) received.insert(record.recordID().recordName, record);
        // Noted in `deleted` as well, because after the removal `received` no longer tells that
        // the record was ever there.
        for (const auto &[id, type] : event.deletions) received.remove(id.recordName), deleted.append(id.recordName);
    }
    // Deletions need only their ID; a save is looked up in `outgoing`, and one without a record
    // there is left out of the batch.
    std::optional<CkSyncEngine::RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const CkSyncEngine::SendContext &context, CkSyncEngine &) override
    {
        CkSyncEngine::RecordZoneChangeBatch batch;
        for (const auto &change : context.pending) {
            if (change.kind == CkSyncEngine::PendingRecordZoneChange::Kind::deleteRecord)
                batch.recordIDsToDelete.append(change.recordID);
            else if (outgoing.contains(change.recordID.recordName))
                batch.recordsToSave.append(outgoing.value(change.recordID.recordName));
            // Of 300 pending changes the first 250 go into this batch and the rest wait for
            // another call.
            if (batch.recordsToSave.size() + batch.recordIDsToDelete.size() >= 250) break;
        }
        return batch;
    }
    // Keeps the order of arrival, so that positions in the list show which event came first.
    QList<CkSyncEngine::Event::Kind> kinds() const
    {
        std::lock_guard guard(lock);
        QList<CkSyncEngine::Event::Kind> list;
        for (const auto &event : events) list.append(event.kind);
        return list;
    }
    qsizetype receivedCount() const
    {
        std::lock_guard guard(lock);
        return received.size();
    }

    // Mutable so that the const readers can take it. `outgoing` is read without it and has to be
    // filled before the engine sends.
    mutable std::mutex lock;
    QList<CkSyncEngine::Event> events;
    QHash<QString, CkRecord> received;
    QStringList deleted;
    QHash<QString, CkRecord> outgoing;
    std::optional<CkSyncEngine::StateSerialization> state;
};

// Each test runs once for each kind in ckBackendKinds(), with a folder, backend and users of its
// own, so no test sees another's records.
class CkConformance : public ::testing::TestWithParam<CkBackendKind> {
protected:
    void SetUp() override
    {
        backend = makeCkBackend(GetParam(), dir.path());
        // GTEST_SKIP returns from SetUp and the test body is not run, so the devices left null
        // here are not touched.
        if (!backend) GTEST_SKIP() << "this backend cannot run here: " << ckBackendMissing(GetParam()).toStdString();
        // Comes before the devices, whose constructors ask the backend for the user's service.
        for (const QString &user : {u"alice"_s, u"bob"_s}) backend->addUser(user);
        alice = std::make_unique<Device>(*backend, u"alice"_s, dir.file(u"alice-assets"_s));
        bob = std::make_unique<Device>(*backend, u"bob"_s, dir.file(u"bob-assets"_s));
        // Both zones have the same name and stay apart by their owner.
        alice->priv().modifyRecordZones({own}, {});
        bob->priv().modifyRecordZones({own}, {});
    }

    // The devices go first, so that none holds a service of the old backend state. They come back
    // with the same asset folders, while a change token kept by the test stays valid across the
    // restart.
    void restart()
    {
        alice.reset();
        bob.reset();
        backend->restart();
        alice = std::make_unique<Device>(*backend, u"alice"_s, dir.file(u"alice-assets"_s));
        bob = std::make_unique<Device>(*backend, u"bob"_s, dir.file(u"bob-assets"_s));
    }

    // All pages from the token; the token moves on.
    QList<CkDatabase::Changes> fetchAll(CkDatabase &database, QByteArray &token, int limit = 250)
    {
        // Holds at least one page even when nothing has changed, so callers may look at [0]. The
        // token moves with each page, so a second call brings only what is new; the limit of 50
        // ends a feed that keeps announcing more.
        QList<CkDatabase::Changes> pages;
        do {
            pages.append(database.fetchChanges(token, limit));
            token = pages.last().token;
        } while (pages.last().moreComing && pages.size() < 50);
        return pages;
    }

    // Declared first and so destroyed last, after the devices and the backend that keep files in
    // it.
    TempDir dir;
    std::unique_ptr<CkBackend> backend;
    std::unique_ptr<Device> alice, bob;
};

TEST_P(CkConformance, ConditionalSavesByChangeTag)
{
    const auto first = saveOne(alice->priv(), note(u"Note:1"_s, u"Plan"_s));
    ASSERT_EQ(codeOf(first), 0);
    const CkRecord saved = std::get<CkRecord>(first);
    // The tag names the stored version; a later save has to bring it along to replace the record.
    ASSERT_TRUE(saved.recordChangeTag());

    // Values come back as their own kinds, dates to the millisecond.
    const CkRecord fetched = alice->priv().record(saved.recordID());
    EXPECT_EQ(fetched.fields(), saved.fields());
    EXPECT_EQ(fetched.encryptedFields(), saved.encryptedFields());
    EXPECT_EQ(fetched.recordChangeTag(), saved.recordChangeTag());
    // The variant's kind is checked as well as its value, since a service that carries values as
    // JSON could easily return 3.0 as the integer 3.
    EXPECT_TRUE(std::holds_alternative<bool>(*fetched.value(u"isTrashed"_s)));
    EXPECT_TRUE(std::holds_alternative<qint64>(*fetched.value(u"count"_s)));
    EXPECT_TRUE(std::holds_alternative<double>(*fetched.value(u"ratio"_s)));

    CkRecord next = note(u"Note:1"_s, u"Plan 2"_s);
    // The tag matches the stored version, so the save goes through and the record gets a new tag.
    next.setRecordChangeTag(saved.recordChangeTag());
    const auto second = saveOne(alice->priv(), next);
    ASSERT_EQ(codeOf(second), 0);
    const CkRecord current = std::get<CkRecord>(second);

    CkRecord stale = note(u"Note:1"_s, u"Old"_s);
    // By now the tag of the first save is one version behind.
    stale.setRecordChangeTag(saved.recordChangeTag());
    CkRecord unknown = note(u"Note:2"_s, u"Never saved"_s);
    unknown.setRecordChangeTag(saved.recordChangeTag());
    // Code 14 means the stored record is not the version the caller named, 11 that there is no
    // such record and 26 that there is no such zone.
    struct Case {
        const char *what;
        CkRecord record;
        int code;
    } cases[] = {
        {"stale tag", stale, 14},
        {"no tag over a record", note(u"Note:1"_s, u"New"_s), 14},
        {"tag of an unknown record", unknown, 11},
        {"missing zone", note(u"Note:3"_s, u"X"_s, {u"Missing"_s, currentUserOwner}), 26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = saveOne(alice->priv(), c.record);
        // An ASSERT, because std::get below would throw if the outcome held a record.
        ASSERT_EQ(codeOf(outcome), c.code);
        if (c.code == 14) {
            // The refusal carries the stored record with its current tag, which is what a caller
            // needs to merge and try again.
            const auto &server = std::get<CkError>(outcome).serverRecord();
            ASSERT_TRUE(server);
            EXPECT_EQ(server->recordChangeTag(), current.recordChangeTag());
            EXPECT_EQ(server->encryptedValue(u"title"_s), CkValue(u"Plan 2"_s));
        }
    }

    // A deletion bound to a version erases that version only.
    const CkRecordID id = saved.recordID();
    // Bound to the first tag while the second version is stored, so it is refused, and the record
    // must still be there afterwards.
    const auto refused = alice->priv().modifyRecords({}, {id}, SavePolicy::IfServerRecordUnchanged,
                                                     {{id, *saved.recordChangeTag()}});
    ASSERT_TRUE(refused.deleteResults[0].second);
    EXPECT_EQ(refused.deleteResults[0].second->code(), 14);
    ASSERT_TRUE(refused.deleteResults[0].second->serverRecord());
    EXPECT_EQ(refused.deleteResults[0].second->serverRecord()->recordChangeTag(), current.recordChangeTag());
    EXPECT_EQ(alice->priv().record(id).recordChangeTag(), current.recordChangeTag());
    const auto erased = alice->priv().modifyRecords({}, {id}, SavePolicy::IfServerRecordUnchanged,
                                                    {{id, *current.recordChangeTag()}});
    // An empty optional is success: there is no error for this record.
    EXPECT_FALSE(erased.deleteResults[0].second);
    try {
        alice->priv().record({u"Note:none"_s, own});
        ADD_FAILURE() << "an unknown record was found";
    } catch (const CkError &error) {
        EXPECT_EQ(error.code(), 11);
    }
    try {
        // Note:1 has just been erased, yet the answer is 26 and not 11: the missing zone is what
        // counts.
        alice->priv().record({u"Note:1"_s, {u"Missing"_s, currentUserOwner}});
        ADD_FAILURE() << "a missing zone was found";
    } catch (const CkError &error) {
        EXPECT_EQ(error.code(), 26);
    }
}

TEST_P(CkConformance, OversizedBatchIsRefusedWhole)
{
    QList<CkRecord> records;
    // More than one call may carry; the feed test below stays within the limit with batches of
    // 200.
    for (int i = 0; i < 401; ++i) records.append(note(u"Note:%1"_s.arg(i), u"T"_s));
    try {
        alice->priv().modifyRecords(records, {});
        ADD_FAILURE() << "an oversized batch was taken";
    } catch (const CkError &error) {
        // Thrown for the call as a whole, not returned record by record.
        EXPECT_EQ(error.code(), 27);
    }
    // An empty token reads the feed from its beginning, so even one record that slipped in would
    // show on the first page.
    QByteArray token;
    EXPECT_TRUE(fetchAll(alice->priv(), token)[0].modifications.isEmpty());
}

TEST_P(CkConformance, PagesTombstonesAndZoneDeletionsInTheFeed)
{
    // Three calls of 200 records, starting at 0, 200 and 400, as 600 in one call would be refused.
    for (int at = 0; at < 600; at += 200) {
        QList<CkRecord> records;
        // Padded to four digits, so 5 becomes Note:0005, the name deleted further down.
        for (int i = at; i < at + 200; ++i) records.append(note(u"Note:%1"_s.arg(i, 4, 10, QChar(u'0')), u"T"_s));
        for (const auto &[id, outcome] : alice->priv().modifyRecords(records, {}).saveResults) ASSERT_EQ(codeOf(outcome), 0);
    }
    QByteArray token;
    auto pages = fetchAll(alice->priv(), token);
    // 600 records at 250 a page make 250, 250 and 100, and only the last page says that nothing
    // more is coming.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0].modifications.size(), 250);
    EXPECT_EQ(pages[1].modifications.size(), 250);
    EXPECT_EQ(pages[2].modifications.size(), 100);
    EXPECT_TRUE(pages[0].moreComing && pages[1].moreComing && !pages[2].moreComing);

    // No tag is given, so the deletion does not depend on the stored version.
    const auto deleted = alice->priv().modifyRecords({}, {{u"Note:0005"_s, own}});
    EXPECT_FALSE(deleted.deleteResults[0].second);
    pages = fetchAll(alice->priv(), token);
    ASSERT_EQ(pages[0].deletions.size(), 1);
    EXPECT_EQ(pages[0].deletions[0].first, (CkRecordID{u"Note:0005"_s, own}));
    // The record is gone, so the feed itself has to tell the type of what was deleted.
    EXPECT_EQ(pages[0].deletions[0].second, u"Note"_s);

    const CkRecordZoneID folder{u"Share-9"_s, currentUserOwner};
    alice->priv().modifyRecordZones({folder}, {});
    // Moves the token past the new zone, so that the next pages start at its deletion.
    fetchAll(alice->priv(), token);
    alice->priv().modifyRecordZones({}, {folder});
    pages = fetchAll(alice->priv(), token);
    ASSERT_EQ(pages[0].zoneDeletions.size(), 1);
    EXPECT_EQ(pages[0].zoneDeletions[0], (ZoneDeletion{folder, u"deleted"_s}));
}

TEST_P(CkConformance, LargeAssetRoundTripIntoAPrivateFolder)
{
    // 5 MiB, or 5,242,880 bytes, of a fixed pattern in which each byte value occurs, zero
    // included: i = 0 gives 0, and i = 1 gives 7919 >> 3 = 989, cut to 221. Text handling anywhere
    // on the way would damage it.
    QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
    const QString source = dir.file(u"picture.bin"_s);
    writeFile(source, bytes);
    CkRecord record(u"Attachment"_s, {u"Attachment:1"_s, own});
    record.setValue(u"fileAsset"_s, CkValue(CkAsset{source}));
    ASSERT_EQ(codeOf(saveOne(alice->priv(), record)), 0);

    // The second device has its own folder, so the bytes must have come through the service and
    // not from the source file.
    Device laptop(*backend, u"alice"_s, dir.file(u"laptop-assets"_s));
    const CkRecord fetched = laptop.priv().record(record.recordID());
    const auto value = fetched.value(u"fileAsset"_s);
    ASSERT_TRUE(value);
    const auto asset = std::get_if<CkAsset>(&*value);
    ASSERT_TRUE(asset);
    EXPECT_NE(asset->fileURL, source);
    EXPECT_EQ(readFile(asset->fileURL), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(asset->fileURL).constData(), &info), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner alone,
    // and 0700 for the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.file(u"laptop-assets"_s)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Another user cannot reach it: not the record, not through a record of
    // their own naming the same bytes' digest.
    EXPECT_THROW(bob->shared().record({u"Attachment:1"_s, {u"WenkZone"_s, u"alice"_s}}), CkError);

    // A folder that others may use, or a link, is refused.
    const QString open = dir.file(u"open-assets"_s);
    QDir().mkpath(open);
    // Gives mode 0705, so the folder differs from an accepted one only in what others may do.
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    Device careless(*backend, u"alice"_s, open);
    // Creating the device succeeds; the refusal comes when the fetched asset has to be stored.
    EXPECT_THROW(careless.priv().record(record.recordID()), CkError);
    // The link leads to the folder accepted above with mode 0700, so being a link is the only
    // ground for refusal.
    QFile::link(dir.file(u"laptop-assets"_s), dir.file(u"linked-assets"_s));
    Device linked(*backend, u"alice"_s, dir.file(u"linked-assets"_s));
    EXPECT_THROW(linked.priv().record(record.recordID()), CkError);
}

TEST_P(CkConformance, SharesReadOnlyAcceptLeaveAndStop)
{
    const CkRecordZoneID folder{u"Share-1"_s, currentUserOwner};
    alice->priv().modifyRecordZones({folder}, {});
    ASSERT_EQ(codeOf(saveOne(alice->priv(), note(u"Note:s"_s, u"Trip"_s, folder))), 0);
    const CkShare share = alice->priv().saveShare(folder, u"Trips"_s);
    EXPECT_EQ(share.title, u"Trips"_s);
    // The share covers the whole zone and is itself a record there, under a fixed name.
    EXPECT_EQ(share.record.recordID().recordName, CkRecordNameZoneWideShare);
    ASSERT_TRUE(share.currentUserParticipant);
    EXPECT_TRUE(share.currentUserParticipant->isOwner);

    const QString address = alice->priv().invite(folder, u"bob"_s, CkShareParticipant::Permission::readOnly);
    const CkShareMetadata metadata = bob->container.shareMetadata(address);
    EXPECT_EQ(metadata.title, u"Trips"_s);
    EXPECT_EQ(metadata.participantPermission, CkShareParticipant::Permission::readOnly);
    // Reading the metadata does not join the share; bob stays pending until accept().
    EXPECT_EQ(metadata.participantStatus, CkShareParticipant::AcceptanceStatus::pending);
    EXPECT_THROW(alice->container.shareMetadata(address), CkError); // only for its invited user
    const CkShareMetadata accepted = bob->container.accept(metadata);
    // One zone with two names: alice reaches it as her own, bob only with her name as the owner.
    const CkRecordZoneID asBob{u"Share-1"_s, u"alice"_s};
    EXPECT_EQ(accepted.zoneID, asBob);
    ASSERT_TRUE(accepted.share);
    ASSERT_TRUE(accepted.share->currentUserParticipant);
    EXPECT_EQ(accepted.share->currentUserParticipant->permission, CkShareParticipant::Permission::readOnly);
    EXPECT_EQ(accepted.share->currentUserParticipant->acceptanceStatus, CkShareParticipant::AcceptanceStatus::accepted);
    EXPECT_EQ(CloudKitTransport::zoneKey(asBob), u"Share-1|alice"_s);

    QByteArray token;
    auto pages = fetchAll(bob->shared(), token);
    // Only the note counts as a modification; the share arrives in its own list.
    ASSERT_EQ(pages[0].modifications.size(), 1);
    EXPECT_EQ(pages[0].modifications[0].encryptedValue(u"title"_s), CkValue(u"Trip"_s));
    ASSERT_EQ(pages[0].shares.size(), 1);
    EXPECT_EQ(pages[0].shares[0].title, u"Trips"_s);

    // Read-only: saves and deletions answer 10.
    CkRecord change = pages[0].modifications[0];
    // The record keeps the tag it was just fetched with, so the refusal comes from the permission
    // and not from a stale tag, which would give 14.
    change.setEncryptedValue(u"title"_s, CkValue(u"Bob's"_s));
    EXPECT_EQ(codeOf(saveOne(bob->shared(), change)), 10);
    const auto deletion = bob->shared().modifyRecords({}, {change.recordID()});
    ASSERT_TRUE(deletion.deleteResults[0].second);
    EXPECT_EQ(deletion.deleteResults[0].second->code(), 10);

    // All kept across a restart.
    restart();
    // bob does not accept again, so the service must have stored his acceptance.
    EXPECT_EQ(bob->shared().record(change.recordID()).encryptedValue(u"title"_s), CkValue(u"Trip"_s));
    EXPECT_TRUE(bob->shared().share(asBob));

    bob->shared().deleteShare(asBob); // leaving
    // The token is from before the restart. Leaving reaches bob's own feed as a deletion of the
    // zone, though alice still has it.
    pages = fetchAll(bob->shared(), token);
    ASSERT_EQ(pages[0].zoneDeletions.size(), 1);
    EXPECT_EQ(pages[0].zoneDeletions[0].zone, asBob);
    EXPECT_THROW(bob->shared().record(change.recordID()), CkError);

    bob->container.accept(bob->container.shareMetadata(
        alice->priv().invite(folder, u"bob"_s, CkShareParticipant::Permission::readWrite)));
    // Reads past the zone that has just come back, so that the next pages hold only the deletion
    // caused by stopping.
    fetchAll(bob->shared(), token);
    alice->priv().deleteShare(folder); // stopping
    // The share is gone but alice's zone is not: asking gives an empty result and no error.
    EXPECT_FALSE(alice->priv().share(folder));
    pages = fetchAll(bob->shared(), token);
    ASSERT_EQ(pages[0].zoneDeletions.size(), 1);
}

// The code a call fails with; 0 when it succeeds.
int codeOfCall(const std::function<void()> &call)
{
    // Only CkError is turned into a code; another exception gets through and fails the test.
    try {
        call();
    } catch (const CkError &error) {
        return error.code();
    }
    return 0;
}

// The owner invites by name or e-mail, changes permissions and removes
// participants; nobody else may, and a removed participant loses the zone
// as one who left.
TEST_P(CkConformance, ParticipantsByNameOrEmailChangedAndRemovedByTheOwner)
{
    // The stored address and the one invited below differ in letter case before and after the @,
    // so matching must ignore it.
    backend->addUser(u"carol"_s, u"Carol@Example.org"_s);
    Device carol(*backend, u"carol"_s, dir.file(u"carol-assets"_s));
    // The same zone as alice names it and as its members have to name it.
    const CkRecordZoneID folder{u"Share-2"_s, currentUserOwner}, theirs{u"Share-2"_s, u"alice"_s};
    alice->priv().modifyRecordZones({folder}, {});
    ASSERT_EQ(codeOf(saveOne(alice->priv(), note(u"Note:t"_s, u"Trip"_s, folder))), 0);
    alice->priv().saveShare(folder, u"Trip"_s);
    const QString bobsAddress = alice->priv().invite(folder, u"bob"_s, CkShareParticipant::Permission::readWrite);
    const QString carolsAddress =
        alice->priv().invite(folder, u"carol@EXAMPLE.org"_s, CkShareParticipant::Permission::readOnly);
    EXPECT_EQ(bob->container.accept(bob->container.shareMetadata(bobsAddress)).zoneID, theirs);
    carol.container.accept(carol.container.shareMetadata(carolsAddress));

    const auto people = [&] {
        QStringList list;
        // Dereferenced without a check, so it may be called only while the share exists.
        const CkShare share = *alice->priv().share(folder);
        for (const CkShareParticipant &p : share.participants)
            list.append(p.userName + (p.permission == CkShareParticipant::Permission::readWrite ? u":rw"_s : u":ro"_s));
        return list;
    };
    EXPECT_EQ(people(), (QStringList{u"alice:rw"_s, u"bob:rw"_s, u"carol:ro"_s}));
    // Kept for carol's save further down, together with its change tag.
    const CkRecord shared = bob->shared().record({u"Note:t"_s, theirs});
    EXPECT_EQ(codeOf(saveOne(carol.shared(), shared)), 10);

    // Refusals, each leaving the share as it was.
    using Permission = CkShareParticipant::Permission;
    // In these calls 12 answers someone who cannot be the target, unknown to the service or the
    // owner; 10 a member without the right; 11 a name that is not among the participants; and 26 a
    // zone that is not the caller's.
    const struct {
        const char *what;
        std::function<void()> call;
        int code;
    } refusals[] = {
        {"an unknown name", [&] { alice->priv().invite(folder, u"nobody"_s, Permission::readOnly); }, 12},
        {"an unknown e-mail", [&] { alice->priv().invite(folder, u"nobody@example.org"_s, Permission::readOnly); }, 12},
        {"the owner by name", [&] { alice->priv().invite(folder, u"alice"_s, Permission::readOnly); }, 12},
        {"a member removes", [&] { bob->shared().removeParticipant(theirs, u"carol"_s); }, 10},
        {"a member changes", [&] { bob->shared().setParticipantPermission(theirs, u"carol"_s, Permission::readWrite); }, 10},
        {"not one's zone", [&] { alice->priv().removeParticipant({u"Share-2"_s, u"bob"_s}, u"carol"_s); }, 26},
        {"an unknown participant", [&] { alice->priv().removeParticipant(folder, u"dave"_s); }, 11},
        {"no participant yet", [&] { alice->priv().setParticipantPermission(folder, u"dave"_s, Permission::readOnly); }, 11},
        {"the owner removed", [&] { alice->priv().removeParticipant(folder, u"alice"_s); }, 12},
        {"the owner changed", [&] { alice->priv().setParticipantPermission(folder, u"alice"_s, Permission::readOnly); }, 12},
    };
    for (const auto &refusal : refusals) EXPECT_EQ(codeOfCall(refusal.call), refusal.code) << refusal.what;
    // The same list as before the refusals, so none of them had half an effect.
    EXPECT_EQ(people(), (QStringList{u"alice:rw"_s, u"bob:rw"_s, u"carol:ro"_s}));

    // Permissions change both ways, and the service holds to them at once.
    alice->priv().setParticipantPermission(folder, u"carol"_s, Permission::readWrite);
    alice->priv().setParticipantPermission(folder, u"bob"_s, Permission::readOnly);
    EXPECT_EQ(people(), (QStringList{u"alice:rw"_s, u"bob:ro"_s, u"carol:rw"_s}));
    // None of the saves and calls since bob's fetch changed the record, so its tag still fits and
    // only carol's new permission decides.
    EXPECT_EQ(codeOf(saveOne(carol.shared(), shared)), 0);
    // Fetched afresh because carol's save has changed the tag; the 10 can then only come from the
    // permission.
    EXPECT_EQ(codeOf(saveOne(bob->shared(), bob->shared().record({u"Note:t"_s, theirs}))), 10);

    // Removed: the zone goes from bob's feed and reach, and his address no longer opens it.
    QByteArray token;
    // Brings the token up to date, so that the removal is the only news left.
    fetchAll(bob->shared(), token);
    alice->priv().removeParticipant(folder, u"bob"_s);
    EXPECT_EQ(people(), (QStringList{u"alice:rw"_s, u"carol:rw"_s}));
    const auto pages = fetchAll(bob->shared(), token);
    ASSERT_EQ(pages[0].zoneDeletions.size(), 1);
    EXPECT_EQ(pages[0].zoneDeletions[0].zone, theirs);
    // Code 26 and not 10: to a removed participant the zone does not exist, whereas a reader is
    // merely refused.
    EXPECT_EQ(codeOfCall([&] { bob->shared().record({u"Note:t"_s, theirs}); }), 26);
    EXPECT_NE(codeOfCall([&] { bob->container.shareMetadata(bobsAddress); }), 0);
    // Removing bob leaves carol's access alone.
    EXPECT_EQ(carol.shared().record({u"Note:t"_s, theirs}).recordID().recordName, u"Note:t"_s);

    // A pending invitation taken back cannot be accepted.
    const QString again = alice->priv().invite(folder, u"bob"_s, Permission::readOnly);
    alice->priv().removeParticipant(folder, u"bob"_s);
    // Either reading the metadata or accepting may fail; the test fixes only that the two together
    // do.
    EXPECT_NE(codeOfCall([&] { bob->container.accept(bob->container.shareMetadata(again)); }), 0);
    EXPECT_EQ(codeOfCall([&] { bob->shared().share(theirs); }), 26);
}

TEST_P(CkConformance, NothingOfAnotherUsersZones)
{
    ASSERT_EQ(codeOf(saveOne(alice->priv(), note(u"Note:a"_s, u"Alice's"_s))), 0);
    const CkRecordZoneID alicesZone{u"WenkZone"_s, u"alice"_s};
    EXPECT_THROW(bob->shared().record({u"Note:a"_s, alicesZone}), CkError);
    // The same code as for a zone that does not exist, so the answer does not tell bob that alice
    // has one by this name.
    EXPECT_EQ(codeOf(saveOne(bob->shared(), note(u"Note:a"_s, u"Bob's"_s, alicesZone))), 26);
    EXPECT_EQ(bob->shared().modifyRecords({}, {{u"Note:a"_s, alicesZone}}).deleteResults[0].second->code(), 26);
    EXPECT_THROW(bob->shared().share(alicesZone), CkError);
    QByteArray token;
    const auto pages = fetchAll(bob->shared(), token);
    EXPECT_TRUE(pages[0].modifications.isEmpty() && pages[0].shares.isEmpty());
    // False, since nothing came up for bob after his token within the short wait.
    EXPECT_FALSE(bob->shared().waitForChanges(token, 10));
    EXPECT_EQ(alice->priv().record({u"Note:a"_s, own}).encryptedValue(u"title"_s), CkValue(u"Alice's"_s));
}

TEST_P(CkConformance, EngineSendsFetchesAndResumesFromItsJson)
{
    // Declared before the engines that hold pointers to them, so they are destroyed after them.
    Recorder phone, laptop;
    // There is no saved state, and the last value turns automatic work off, so the engine sends
    // and fetches only when told to.
    auto engine = std::make_unique<CkSyncEngine>(
        CkSyncEngine::Configuration{alice->container.privateCloudDatabase(), std::nullopt, &phone, false});
    for (int i = 0; i < 3; ++i) {
        const CkRecord record = note(u"Note:%1"_s.arg(i), u"Note %1"_s.arg(i));
        // Both steps are needed: the engine's state holds only the ID, and the recorder supplies
        // the record when the batch is built.
        phone.outgoing.insert(record.recordID().recordName, record);
        engine->state().add({{CkSyncEngine::PendingRecordZoneChange::Kind::saveRecord, record.recordID()}});
    }
    engine->sendChanges();
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().isEmpty());
    const auto sent = std::find_if(phone.events.begin(), phone.events.end(), [](const auto &event) {
        return event.kind == CkSyncEngine::Event::Kind::sentRecordZoneChanges;
    });
    ASSERT_NE(sent, phone.events.end());
    EXPECT_EQ(sent->savedRecords.size(), 3);
    // An engine without saved state first reports whose account it runs on.
    EXPECT_EQ(phone.events.first().kind, CkSyncEngine::Event::Kind::accountChange);
    EXPECT_EQ(phone.events.first().currentUser, u"alice"_s);

    auto second = std::make_unique<CkSyncEngine>(
        CkSyncEngine::Configuration{alice->container.privateCloudDatabase(), std::nullopt, &laptop, false});
    second->fetchChanges();
    // A second engine without a token starts at the beginning of the feed and receives all three
    // notes.
    EXPECT_EQ(laptop.receivedCount(), 3);
    const QList<CkSyncEngine::Event::Kind> kinds = laptop.kinds();
    EXPECT_LT(kinds.indexOf(CkSyncEngine::Event::Kind::willFetchChanges),
              kinds.indexOf(CkSyncEngine::Event::Kind::fetchedRecordZoneChanges));
    EXPECT_LT(kinds.indexOf(CkSyncEngine::Event::Kind::fetchedRecordZoneChanges),
              kinds.lastIndexOf(CkSyncEngine::Event::Kind::didFetchChanges));

    // A pending deletion and the token survive the JSON round trip.
    second->state().add({{CkSyncEngine::PendingRecordZoneChange::Kind::deleteRecord, {u"Note:0"_s, own}}});
    // Turned into JSON text and not only into a QJsonValue, so what is tested is what a file would
    // hold.
    const QByteArray json = QJsonDocument(QJsonObject{{u"private"_s, second->serialization().toJson()}}).toJson();
    second.reset();
    const auto decoded = CkSyncEngine::StateSerialization::fromJson(QJsonDocument::fromJson(json).object().value(u"private"_s));
    ASSERT_TRUE(decoded);
    Recorder resumed;
    // Starts with the token and the pending deletion of the engine destroyed above.
    CkSyncEngine third({alice->container.privateCloudDatabase(), decoded, &resumed, false});
    ASSERT_EQ(third.state().pendingRecordZoneChanges().size(), 1);
    third.fetchChanges();
    EXPECT_EQ(resumed.receivedCount(), 0); // nothing delivered twice
    // The account was already known in the saved state, so it is not announced again.
    EXPECT_FALSE(resumed.kinds().contains(CkSyncEngine::Event::Kind::accountChange));
    third.sendChanges();
    // The deletion queued in the earlier engine is carried out by this one.
    EXPECT_THROW(alice->priv().record({u"Note:0"_s, own}), CkError);
    EXPECT_FALSE(CkSyncEngine::StateSerialization::fromJson(QJsonValue(u"not a state"_s)));
}

TEST_P(CkConformance, AutomaticEngineWakesOnAnotherDevicesSave)
{
    Recorder watcher;
    CkSyncEngine::Configuration configuration{bob->container.privateCloudDatabase(), std::nullopt, &watcher, true};
    // Short enough for several waits to fit into the ten seconds allowed below.
    configuration.longPollMs = 2000;
    CkSyncEngine engine(configuration);
    // Catches up first, so that the record saved next can arrive only because the engine notices
    // it by itself.
    engine.fetchChanges();
    // A second device of the same user: the save goes past the engine, which has to learn of it
    // from the service.
    Device other(*backend, u"bob"_s, dir.file(u"bob-other"_s));
    ASSERT_EQ(codeOf(saveOne(other.priv(), note(u"Note:pushed"_s, u"Pushed"_s))), 0);
    EXPECT_TRUE(waitUntil([&] { return watcher.receivedCount() == 1; }, 10000));
}

TEST_P(CkConformance, AccountAndIdentifiers)
{
    const auto account = alice->container.accountStatus();
    EXPECT_EQ(account.status, CkAccountStatus::available);
    EXPECT_EQ(account.userName, u"alice"_s);
    EXPECT_EQ(alice->container.containerIdentifier(), u"fm.dask.wenkhalvira"_s);
}

// Puts the backend's name at the end of each test name, as in
// Backends/CkConformance.AccountAndIdentifiers/ServerSqlite, so a filter can pick out one backend.
INSTANTIATE_TEST_SUITE_P(Backends, CkConformance, ::testing::ValuesIn(ckBackendKinds()),
                         [](const auto &info) { return ckBackendName(info.param).toStdString(); });

} // namespace
