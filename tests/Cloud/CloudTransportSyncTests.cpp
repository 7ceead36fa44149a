// The transport's fetch, send and events over the in-process record
// service, and the sync engine running through it on two devices.
#include "CloudDevice.h"

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Kind = SyncError::Kind;

SyncRecord noteRecord(const QString &name, const QString &body, const QString &zone = {})
{
    return SyncRecord(u"Note:"_s + name, std::nullopt,
                      {{u"title"_s, SyncValue::string(name)}, {u"body"_s, SyncValue::string(body)}}, std::nullopt,
                      std::nullopt, zone);
}

SyncDelete deletionOf(const SyncRecord &saved)
{
    return {saved.name, saved.changeTag, saved.systemFields, saved.zone};
}

RecordProblem problem(int code)
{
    return RecordProblem{code, u"injected"_s, std::nullopt, 0};
}

// Rewrites the outcome of each save of the scope whose record the test picks.
void failSaves(FaultyCkService &service, RecordScope scope, int code,
               std::function<bool(const RecordSave &)> pick = [](const RecordSave &) { return true; })
{
    std::lock_guard guard(service.hookLock);
    service.afterModify = [=](RecordScope s, const QList<RecordSave> &saves, const QList<RecordDeletion> &,
                              ModifyResult &result) {
        if (s != scope) return;
        for (qsizetype i = 0; i < saves.size(); ++i)
            if (pick(saves[i])) {
                result.saved[i].reset();
                result.saveProblems[i] = problem(code);
            }
    };
}

void before(FaultyCkService &service, std::function<void(FaultyCkService::Op, RecordScope, qsizetype)> hook)
{
    std::lock_guard guard(service.hookLock);
    service.before = std::move(hook);
}

class CloudTransportTest : public ::testing::Test {
protected:
    TempDir temp;
    std::shared_ptr<RecordRules> rules = memoryRules({u"alice"_s, u"bob"_s});

    std::unique_ptr<CloudDevice> device(const QString &user, const QString &folder, bool automatic = false)
    {
        return std::make_unique<CloudDevice>(std::make_shared<InProcessCkService>(rules, user), temp.file(folder),
                                             u"Laptop"_s, automatic);
    }
    // Two devices of alice on a server of their own, for one round of a table.
    std::array<std::unique_ptr<CloudDevice>, 2> freshDevices(int round)
    {
        rules = memoryRules({u"alice"_s});
        return {device(u"alice"_s, u"a"_s + QString::number(round)), device(u"alice"_s, u"b"_s + QString::number(round))};
    }
    DeviceMaker maker()
    {
        return [this](const QString &user, const QString &folder, bool automatic) { return device(user, folder, automatic); };
    }
    // The owner's folder "Trip" in a zone of its own, sent in a pass, and its
    // share made; gives the zone.
    static QString shareTripOf(CloudDevice &owner)
    {
        const QString zone =
            u"Share-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u"|__defaultOwner__"_s;
        owner.store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(20)));
        });
        owner.pass();
        owner.transport->createShare(zone, u"Trip"_s);
        return zone;
    }
    // alice's folder "Trip", with the notes `notes` made, shared with bob (to
    // edit, or only to view), on a server of its own; alice's two devices and
    // bob's in step.
    struct SharedTrip {
        std::unique_ptr<CloudDevice> alice, alice2, bob;
        QString zone;
    };
    SharedTrip shareTrip(const QString &round, const std::function<void(LocalStore &)> &notes, bool readWrite = true)
    {
        rules = memoryRules({u"alice"_s, u"bob"_s});
        SharedTrip trip{device(u"alice"_s, u"alice"_s + round), device(u"alice"_s, u"alice2-"_s + round),
                        device(u"bob"_s, u"bob"_s + round), QString()};
        notes(*trip.alice->store);
        trip.zone = shareTripOf(*trip.alice);
        const QString address = trip.alice->transport->invite(trip.zone, u"bob"_s, readWrite);
        trip.bob->transport->acceptShare(trip.bob->transport->container()->shareMetadata(address));
        trip.bob->pass();
        trip.alice2->pass();
        return trip;
    }
};

// MARK: - Send

TEST_F(CloudTransportTest, DeletionsGoAsTombstonesThenForGood)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const SyncSendResult first = a->transport->send({noteRecord(u"1"_s, u"one"_s), noteRecord(u"2"_s, u"two"_s)}, {});
    ASSERT_EQ(first.saved.size(), 2);
    EXPECT_TRUE(first.failed.isEmpty());
    EXPECT_TRUE(first.saved[0].changeTag);
    EXPECT_EQ(first.saved[0].text(u"body"_s), u"one"_s);

    // One reached the server (a tombstone, then the deletion), one never did.
    const SyncSendResult second = a->transport->send({}, {deletionOf(first.saved[0]), SyncDelete{u"Note:never"_s, {}, {}, {}}});
    EXPECT_TRUE(second.failed.isEmpty());
    EXPECT_TRUE(second.saved.isEmpty());
    EXPECT_EQ(QSet<SyncRef>(second.deleted.begin(), second.deleted.end()),
              (QSet<SyncRef>{{u"Note:1"_s, u""_s}, {u"Note:never"_s, u""_s}}));
    EXPECT_THROW(rules->record(u"alice"_s, RecordScope::Private, CloudKitTransport::defaultZoneID(), u"Note:1"_s),
                 RecordFailure);
}

TEST_F(CloudTransportTest, ATombstoneMeetsAnotherDevicesEditOrTombstone)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    const SyncRecord saved = a->transport->send({noteRecord(u"1"_s, u"one"_s)}, {}).saved.value(0);

    // B edits it: A's deletion loses and hears the server's record.
    SyncRecord edit = saved;
    edit.fields[u"body"_s] = SyncValue::string(u"edited on B"_s);
    const SyncRecord edited = b->transport->send({edit}, {}).saved.value(0);
    const SyncSendResult lost = a->transport->send({}, {deletionOf(saved)});
    ASSERT_EQ(lost.failed.size(), 1);
    const SyncError error = lost.failed.value({u"Note:1"_s, u""_s});
    EXPECT_EQ(error.kind, Kind::ServerRecordChanged);
    ASSERT_TRUE(error.serverRecord);
    EXPECT_EQ(error.serverRecord->text(u"body"_s), u"edited on B"_s);
    EXPECT_TRUE(lost.deleted.isEmpty());
    // A deletion that saw no version (its row lost its tag) loses the same way.
    const SyncSendResult unseen = a->transport->send({}, {SyncDelete{u"Note:1"_s, {}, {}, {}}});
    const SyncError unseenError = unseen.failed.value({u"Note:1"_s, u""_s});
    EXPECT_EQ(unseenError.kind, Kind::ServerRecordChanged);
    ASSERT_TRUE(unseenError.serverRecord);
    EXPECT_EQ(unseenError.serverRecord->text(u"body"_s), u"edited on B"_s);
    EXPECT_TRUE(unseen.deleted.isEmpty());

    // B's own tombstone got there first (B stopped before the deletion).
    SyncRecord tombstone = edited;
    tombstone.fields = {{u"isDeleted"_s, SyncValue::boolean(true)}};
    ASSERT_EQ(b->transport->send({tombstone}, {}).saved.size(), 1);
    const SyncSendResult done = a->transport->send({}, {deletionOf(saved)});
    EXPECT_TRUE(done.failed.isEmpty());
    EXPECT_EQ(done.deleted, (QList<SyncRef>{{u"Note:1"_s, u""_s}}));
}

TEST_F(CloudTransportTest, ASaveMeetingATombstoneGoesOverIt)
{
    // How the service answers the save sent again over the tombstone.
    const struct {
        const char *what;
        std::optional<int> againCode;
        std::optional<Kind> failed;
    } cases[] = {
        {"accepted", std::nullopt, std::nullopt},
        {"offline", 22, Kind::NetworkUnavailable},
        {"record gone meanwhile", RecordCode::unknownItem, Kind::UnknownItem},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [a, b] = freshDevices(round++);
        const SyncRecord saved = a->transport->send({noteRecord(u"1"_s, u"one"_s)}, {}).saved.value(0);
        SyncRecord tombstone = saved;
        tombstone.fields = {{u"isDeleted"_s, SyncValue::boolean(true)}};
        ASSERT_EQ(b->transport->send({tombstone}, {}).saved.size(), 1);

        std::atomic<int> modifies{0};
        {
            std::lock_guard guard(a->service->hookLock);
            a->service->afterModify = [&](RecordScope, const QList<RecordSave> &saves, const QList<RecordDeletion> &,
                                          ModifyResult &result) {
                if (++modifies != 2 || !c.againCode) return;
                for (qsizetype i = 0; i < saves.size(); ++i) {
                    result.saved[i].reset();
                    result.saveProblems[i] = problem(*c.againCode);
                }
            };
        }
        SyncRecord edit = saved;
        edit.fields[u"body"_s] = SyncValue::string(u"kept"_s);
        const SyncSendResult result = a->transport->send({edit}, {});
        EXPECT_EQ(modifies, 2);
        EXPECT_TRUE(result.deleted.isEmpty());
        if (c.failed) {
            EXPECT_TRUE(result.saved.isEmpty());
            EXPECT_EQ(result.failed.value({u"Note:1"_s, u""_s}).kind, *c.failed);
            continue;
        }
        EXPECT_TRUE(result.failed.isEmpty());
        ASSERT_EQ(result.saved.size(), 1);
        EXPECT_EQ(result.saved[0].text(u"body"_s), u"kept"_s);
        EXPECT_FALSE(CloudKitTransport::isTombstone(result.saved[0]));
        // The other device hears of the note, not of a deletion.
        const SyncFetchResult heard = b->transport->fetch(std::nullopt);
        ASSERT_EQ(heard.changed.size(), 1);
        EXPECT_EQ(heard.changed[0].text(u"body"_s), u"kept"_s);
        EXPECT_TRUE(heard.deleted.isEmpty());
    }
}

// B deletes a note A edits; whichever way the deletion's two steps meet the
// edit, the edit wins on both devices.
TEST_F(CloudTransportTest, AnEditMeetingADeletionsTombstoneWinsOnBothDevices)
{
    const QString edited = u"# Plan\nswim\nrun\n"_s;
    struct Case {
        const char *what;
        std::function<void(CloudDevice &a, CloudDevice &b, const QUuid &id)> meet;
    } cases[] = {
        {"B stopped between the tombstone and the deletion; the tombstone stays and B takes it as gone",
         [&](CloudDevice &a, CloudDevice &b, const QUuid &id) {
             std::atomic<int> modifies{0};
             before(*b.service, [&](FaultyCkService::Op op, RecordScope, qsizetype) {
                 if (op == FaultyCkService::Op::modify && ++modifies == 2) throw RecordFailure(3, u"offline"_s);
             });
             b.store->removeNote(id, at(5));
             EXPECT_ANY_THROW(b.pass());
             before(*b.service, {});
             b.pass();
             a.store->saveBody(id, edited, at(10), 0);
         }},
        {"A saves its edit over the tombstone before B's deletion: that must not erase a version B never saw",
         [&](CloudDevice &a, CloudDevice &b, const QUuid &id) {
             a.store->saveBody(id, edited, at(10), 0);
             std::atomic<int> modifies{0};
             before(*b.service, [&](FaultyCkService::Op op, RecordScope, qsizetype) {
                 if (op == FaultyCkService::Op::modify && ++modifies == 2) a.pass();
             });
             b.store->removeNote(id, at(5));
             b.pass();
             before(*b.service, {});
             EXPECT_EQ(modifies.load(), 2) << "the tombstone, then the deletion";
         }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [a, b] = freshDevices(round++);
        const QUuid id = QUuid::createUuid();
        a->store->createNote(u"# Plan\nswim\n"_s, u"Plan.md"_s, id, at(1));
        a->pass();
        b->pass();
        ASSERT_TRUE(b->store->note(id));
        c.meet(*a, *b, id);
        for (int i = 0; i < 2; ++i) {
            a->pass();
            b->pass();
        }
        for (const CloudDevice *d : {a.get(), b.get()}) {
            const auto note = d->store->note(id);
            ASSERT_TRUE(note) << (d == a.get() ? "on A" : "on B");
            EXPECT_EQ(note->body, edited);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
            EXPECT_EQ(d->engine->status().phase, SyncStatus::Phase::idle);
        }
    }
}

TEST_F(CloudTransportTest, ARequestTooLargeHalvesTheBatch)
{
    RecordLimits limits;
    limits.maxBatch = 62;
    rules = memoryRules({u"alice"_s}, limits);
    const auto a = device(u"alice"_s, u"a"_s);
    QList<SyncRecord> records;
    for (int i = 0; i < 250; ++i) records.append(noteRecord(QString::number(i), u"text"_s));
    const SyncSendResult result = a->transport->send(records, {});
    EXPECT_EQ(result.saved.size(), 250);
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_EQ(a->transport->effectiveBatchSize(), 62) << "250, 125, 62";

    // Refused even alone: the send fails at size 1.
    before(*a->service, [](FaultyCkService::Op op, RecordScope, qsizetype) {
        if (op == FaultyCkService::Op::modify) throw RecordFailure(RecordCode::limitExceeded, u"too large"_s);
    });
    EXPECT_THROW(a->transport->send({noteRecord(u"x"_s, u"x"_s), noteRecord(u"y"_s, u"y"_s)}, {}), SyncFailure);
    EXPECT_EQ(a->transport->effectiveBatchSize(), 1);
}

TEST_F(CloudTransportTest, OneRecordTooLargeAtSizeOneFailsAloneAndOnce)
{
    const auto a = device(u"alice"_s, u"a"_s);
    // Whole requests of more than one item are refused until the size is 1.
    before(*a->service, [](FaultyCkService::Op op, RecordScope, qsizetype items) {
        if (op == FaultyCkService::Op::modify && items > 1) throw RecordFailure(RecordCode::limitExceeded, u"big"_s);
    });
    std::atomic<int> bigSent{0};
    {
        std::lock_guard guard(a->service->hookLock);
        a->service->afterModify = [&](RecordScope, const QList<RecordSave> &saves, const QList<RecordDeletion> &,
                                      ModifyResult &result) {
            for (qsizetype i = 0; i < saves.size(); ++i)
                if (saves[i].record.name == u"Note:big"_s) {
                    ++bigSent;
                    result.saved[i].reset();
                    result.saveProblems[i] = problem(RecordCode::limitExceeded);
                }
        };
    }
    const SyncSendResult result =
        a->transport->send({noteRecord(u"a"_s, u"a"_s), noteRecord(u"big"_s, u"b"_s), noteRecord(u"c"_s, u"c"_s)}, {});
    EXPECT_EQ(a->transport->effectiveBatchSize(), 1);
    EXPECT_EQ(result.saved.size(), 2);
    ASSERT_EQ(result.failed.size(), 1);
    EXPECT_EQ(result.failed.value({u"Note:big"_s, u""_s}).kind, Kind::Other);
    EXPECT_EQ(bigSent, 1) << "not sent again in the same send";
}

TEST_F(CloudTransportTest, MissingZones)
{
    const auto a = device(u"alice"_s, u"a"_s);
    a->transport->send({noteRecord(u"1"_s, u"one"_s)}, {});
    const int zoneCalls = a->service->saveZonesCalls;

    // The own zone went on the server: made again once, then the save goes.
    rules->deleteZones(u"alice"_s, {CloudKitTransport::defaultZoneID()});
    SyncSendResult result = a->transport->send({noteRecord(u"2"_s, u"two"_s)}, {});
    EXPECT_EQ(result.saved.size(), 1);
    EXPECT_EQ(a->service->saveZonesCalls, zoneCalls + 1);

    // Missing again after that: zoneNotFound, and made once only.
    failSaves(*a->service, RecordScope::Private, RecordCode::zoneNotFound);
    result = a->transport->send({noteRecord(u"3"_s, u"three"_s)}, {});
    EXPECT_EQ(result.failed.value({u"Note:3"_s, u""_s}), SyncError::of(Kind::ZoneNotFound));
    EXPECT_EQ(a->service->saveZonesCalls, zoneCalls + 2);

    // Another user's zone cannot be made: zoneNotFound at once.
    failSaves(*a->service, RecordScope::Shared, 28);
    const int modifies = a->service->modifyCalls;
    result = a->transport->send({noteRecord(u"4"_s, u"four"_s, u"Share-1|bob"_s)}, {});
    EXPECT_EQ(result.failed.value({u"Note:4"_s, u"Share-1|bob"_s}), SyncError::of(Kind::ZoneNotFound));
    EXPECT_EQ(a->service->modifyCalls, modifies + 1);
    EXPECT_EQ(a->service->saveZonesCalls, zoneCalls + 2);
}

TEST_F(CloudTransportTest, ItemsThatCannotGoOutFailAloneAndReachNoDatabase)
{
    const auto a = device(u"alice"_s, u"a"_s);
    // A zone key that names no zone, and an attachment whose asset file
    // cannot be written, fail; nothing of them is sent.
    writeFile(temp.file(u"plain"_s), "not a folder");
    CloudKitTransport::Options options;
    options.assetFolder = temp.file(u"plain/assets"_s);
    options.automaticallySync = false;
    CloudKitTransport blocked(a->store, a->service, CkContainer::defaultIdentifier, options);
    const SyncRecord file(u"Attachment:f"_s, std::nullopt, {{u"file"_s, SyncValue::data("bytes")}});
    const SyncSendResult result = blocked.send({noteRecord(u"ok"_s, u"ok"_s), noteRecord(u"odd"_s, u"x"_s, u"NoBar"_s), file}, {});
    EXPECT_EQ(result.saved.size(), 1);
    EXPECT_EQ(result.failed.value({u"Note:odd"_s, u"NoBar"_s}).kind, Kind::Other);
    EXPECT_TRUE(result.failed.value({u"Attachment:f"_s, u""_s}).message.startsWith(u"couldn't write asset file"_s));
    EXPECT_THROW(rules->record(u"alice"_s, RecordScope::Private, CloudKitTransport::defaultZoneID(), u"Attachment:f"_s),
                 RecordFailure);
}

TEST_F(CloudTransportTest, QuotaFailuresAreToldOncePerItem)
{
    const auto a = device(u"alice"_s, u"a"_s);
    failSaves(*a->service, RecordScope::Private, RecordCode::quotaExceeded);
    const SyncSendResult result = a->transport->send({noteRecord(u"1"_s, u"1"_s), noteRecord(u"2"_s, u"2"_s)}, {});
    EXPECT_EQ(result.failed.size(), 2);
    for (const SyncError &error : result.failed) EXPECT_EQ(error, SyncError::of(Kind::QuotaExceeded));
    EXPECT_EQ(a->takeEvents().count(CloudKitTransportEvent::quotaExceeded), 2);
}

TEST_F(CloudTransportTest, ASendThatBreaksOffFailsWhatGotNoAnswer)
{
    const auto a = device(u"alice"_s, u"a"_s);
    // The first request is too large; of its two halves the second meets a
    // network failure.
    std::atomic<int> calls{0};
    before(*a->service, [&](FaultyCkService::Op op, RecordScope, qsizetype) {
        if (op != FaultyCkService::Op::modify) return;
        const int call = ++calls;
        if (call == 1) throw RecordFailure(RecordCode::limitExceeded, u"big"_s);
        if (call == 3) throw RecordFailure(3, u"offline"_s);
    });
    QList<SyncRecord> records;
    for (int i = 0; i < 250; ++i) records.append(noteRecord(QString::number(i), u"t"_s));
    const SyncSendResult result = a->transport->send(records, {});
    EXPECT_EQ(result.saved.size(), 125);
    EXPECT_EQ(result.failed.size(), 125);
    for (const SyncError &error : result.failed) EXPECT_EQ(error, SyncError::of(Kind::NetworkUnavailable));
}

// MARK: - Fetch and events

TEST_F(CloudTransportTest, AFetchedPageStaysUntilItsTokenComesBack)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    a->transport->send({noteRecord(u"1"_s, u"one"_s)}, {});

    const SyncFetchResult first = b->transport->fetch(std::nullopt);
    ASSERT_EQ(first.changed.size(), 1);
    EXPECT_FALSE(first.moreComing);
    ASSERT_TRUE(first.token);
    EXPECT_TRUE(CloudKitTransport::States::decode(first.token));
    EXPECT_EQ(b->store->syncState(CloudKitTransport::stateKey), std::nullopt) << "the fetch saves no state";

    // A state update while the page is not saved leaves the stored state alone.
    b->transport->send({noteRecord(u"b"_s, u"from b"_s)}, {});
    EXPECT_EQ(b->store->syncState(CloudKitTransport::stateKey), std::nullopt);

    // The page was not saved: it comes again, with what arrived since.
    a->transport->send({noteRecord(u"2"_s, u"two"_s)}, {});
    const SyncFetchResult again = b->transport->fetch(std::nullopt);
    QStringList names;
    for (const SyncRecord &record : again.changed) names.append(record.name);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Note:1"_s, u"Note:2"_s, u"Note:b"_s}));

    // Saved now, as the sync engine saves it: the next fetch is empty under
    // the same token, and state updates are stored at once again.
    b->store->saveSyncState(CloudKitTransport::stateKey, again.token);
    const SyncFetchResult empty = b->transport->fetch(again.token);
    EXPECT_TRUE(empty.changed.isEmpty());
    EXPECT_EQ(empty.token, again.token);
    b->transport->send({noteRecord(u"b2"_s, u"more"_s)}, {});
    EXPECT_EQ(b->store->syncState(CloudKitTransport::stateKey), b->transport->latestState()->json());
}

// While the engines still fetch, a fetch hands out what came, so that it is
// applied while the rest arrives: a page not saved comes again, a start over
// waits for the fetch under way and brings everything, and a device's pass
// over such pages ends with every note.
TEST_F(CloudTransportTest, PagesAreHandedOutWhileTheRestArrives)
{
    const auto a = device(u"alice"_s, u"a"_s);
    for (int i = 0; i < 12; ++i)
        a->store->createNote(u"# N\n"_s + QString::number(i), u"N%1.md"_s.arg(i), QUuid::createUuid(), at(i));
    a->pass();
    const QStringList all = [&] {
        QStringList names;
        for (const StoredNote &note : a->store->allNotes()) names.append(u"Note:"_s + note.id.toString(QUuid::WithoutBraces).toUpper());
        names.sort();
        return names;
    }();
    const auto notesOf = [](const QList<SyncRecord> &records) {
        QStringList names;
        for (const SyncRecord &record : records)
            if (record.name.startsWith(u"Note:"_s)) names.append(record.name);
        names.sort();
        return names;
    };
    CloudKitTransport::Options options;
    options.automaticallySync = false;
    options.pageSize = 2;
    options.handOutAfter = 3;
    // A transport of device `b` whose private changes requests after the
    // third wait at the gate; the gate opens at the latest after 10 s, so
    // that a fetch that waits for the whole run fails rather than hangs.
    struct Held {
        std::unique_ptr<CloudDevice> device;
        std::shared_ptr<CloudKitTransport> transport;
        Gate gate;
        std::promise<void> handedOut;
        std::atomic<bool> opened{false};
        std::thread opener;
        ~Held()
        {
            release();
            opener.join();
        }
        void release()
        {
            if (!opened.exchange(true)) handedOut.set_value();
        }
    };
    const auto held = [&](const QString &folder) {
        auto h = std::make_unique<Held>();
        h->device = device(u"alice"_s, folder);
        options.assetFolder = temp.file(folder + u"-streamed"_s);
        h->transport = std::make_shared<CloudKitTransport>(h->device->store, h->device->service,
                                                           CkContainer::defaultIdentifier, options);
        auto count = std::make_shared<std::atomic<int>>(0);
        Gate &gate = h->gate;
        before(*h->device->service, [&gate, count](FaultyCkService::Op op, RecordScope scope, qsizetype) {
            if (op == FaultyCkService::Op::changes && scope == RecordScope::Private && ++*count > 3) gate.pass();
        });
        h->opener = std::thread([h = h.get()] {
            h->handedOut.get_future().wait_for(std::chrono::seconds(10));
            h->opened = true;
            h->gate.release();
        });
        return h;
    };

    {
        SCOPED_TRACE("pages as they come, one not saved coming again");
        const auto b = held(u"b"_s);
        const SyncFetchResult first = b->transport->fetch(std::nullopt);
        EXPECT_FALSE(b->opened) << "the first page waited for the whole fetch";
        b->release();
        EXPECT_TRUE(first.moreComing);
        EXPECT_GE(notesOf(first.changed).size(), 3);
        EXPECT_LT(notesOf(first.changed).size(), 12);
        QStringList got = notesOf(first.changed);
        SyncFetchResult page = b->transport->fetch(first.token);
        const QStringList unsaved = notesOf(page.changed);
        if (page.moreComing) {
            // Not saved: it comes again, under what came since.
            page = b->transport->fetch(first.token);
            for (const QString &name : unsaved) EXPECT_TRUE(notesOf(page.changed).contains(name)) << name.toStdString();
        }
        got += notesOf(page.changed);
        for (std::optional<QByteArray> token = first.token; page.moreComing;) {
            EXPECT_NE(page.token, token) << "a page that does not move on";
            token = page.token;
            page = b->transport->fetch(token);
            got += notesOf(page.changed);
        }
        got.removeDuplicates();
        got.sort();
        EXPECT_EQ(got, all);
    }
    {
        SCOPED_TRACE("a start over while the fetch goes on");
        const auto b = held(u"b2"_s);
        const SyncFetchResult first = b->transport->fetch(std::nullopt);
        ASSERT_TRUE(first.moreComing);
        b->release();
        const SyncFetchResult whole = b->transport->fetch(std::nullopt);
        EXPECT_TRUE(whole.sharedZonesFromStart);
        EXPECT_FALSE(whole.moreComing);
        EXPECT_EQ(notesOf(whole.changed), all);
    }
    {
        SCOPED_TRACE("a pass over such pages");
        const auto b = held(u"b3"_s);
        b->release();
        SyncEngine engine(b->device->store, b->transport, u"Phone"_s, 250, b->device->attachments);
        engine.setClock(pinnedNow);
        engine.runPass();
        EXPECT_EQ(b->device->store->noteCount(), 12);
        EXPECT_EQ(b->device->store->pendingUploadCount(), 0);
        EXPECT_EQ(b->device->store->syncState(CloudKitTransport::stateKey), b->transport->latestState()->json());
    }
}

TEST_F(CloudTransportTest, OneEngineFailingHandsOutTheOtherAndFailsThePass)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    a->transport->send({noteRecord(u"1"_s, u"one"_s)}, {});
    before(*b->service, [](FaultyCkService::Op op, RecordScope scope, qsizetype) {
        if (op == FaultyCkService::Op::changes && scope == RecordScope::Shared) throw RecordFailure(3, u"offline"_s);
    });
    const SyncFetchResult first = b->transport->fetch(std::nullopt);
    EXPECT_EQ(first.changed.size(), 1);
    EXPECT_TRUE(first.moreComing);
    try {
        b->transport->fetch(first.token);
        ADD_FAILURE() << "the retried engine's failure passed";
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(failure.error(), SyncError::of(Kind::NetworkUnavailable));
    }

    // Both fail with nothing to hand out: the private engine's error.
    before(*b->service, [](FaultyCkService::Op op, RecordScope scope, qsizetype) {
        if (op == FaultyCkService::Op::changes) throw RecordFailure(scope == RecordScope::Private ? 9 : 3, u"no"_s);
    });
    try {
        b->transport->fetch(first.token);
        ADD_FAILURE() << "a failed fetch passed";
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(failure.error(), SyncError::of(Kind::NotAuthenticated));
    }
    before(*b->service, {});
    EXPECT_FALSE(b->transport->fetch(first.token).moreComing);
}

TEST_F(CloudTransportTest, ARecordWhoseAssetCannotBeFetchedFailsTheFetchUntilItCan)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    const SyncRecord big(u"Note:big"_s, std::nullopt, {{u"body"_s, SyncValue::string(QString(900000, u'x'))}});
    ASSERT_EQ(a->transport->send({big}, {}).saved.size(), 1);
    EXPECT_TRUE(QDir(a->transport->assetFolder()).isEmpty()) << "the send's asset files are gone";

    before(*b->service, [](FaultyCkService::Op op, RecordScope, qsizetype) {
        if (op == FaultyCkService::Op::asset) throw RecordFailure(3, u"offline"_s);
    });
    EXPECT_THROW(b->transport->fetch(std::nullopt), SyncFailure);
    before(*b->service, {});
    const SyncFetchResult result = b->transport->fetch(std::nullopt);
    ASSERT_EQ(result.changed.size(), 1);
    EXPECT_EQ(result.changed[0].text(u"body"_s)->size(), 900000);
    EXPECT_TRUE(QDir(b->transport->assetFolder()).isEmpty()) << "fetched copies are gone once read";
}

TEST_F(CloudTransportTest, ZoneDeletionsReachTheControllerAndTheNextFetch)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const QString shared = u"Share-1|__defaultOwner__"_s;
    a->transport->send({noteRecord(u"1"_s, u"one"_s), noteRecord(u"2"_s, u"two"_s, shared)}, {});
    a->transport->fetch(std::nullopt);
    EXPECT_TRUE(a->transport->zoneReady());

    rules->deleteZones(u"alice"_s, {CloudKitTransport::zoneID(shared)});
    rules->deleteZones(u"alice"_s, {CloudKitTransport::defaultZoneID()}, u"purged"_s);
    a->takeEvents();
    const SyncFetchResult result = a->transport->fetch(std::nullopt);
    EXPECT_EQ(result.removedZones, QStringList{shared}) << "the own zone is no removed folder";
    EXPECT_FALSE(a->transport->zoneReady());
    EXPECT_EQ(a->store->syncState(CloudKitTransport::zoneReadyKey), std::nullopt);
    EXPECT_EQ(a->takeEvents(), QList<CloudKitTransportEvent>{CloudKitTransportEvent::zonePurged})
        << "no remoteChangesAvailable during a fetch";
}

TEST_F(CloudTransportTest, ASaveRaisesRemoteChangesOnTheOtherDeviceWithin100ms)
{
    remoteChangesWithin100ms(maker());
}

// MARK: - The sync engine through the transport

TEST_F(CloudTransportTest, TwoDevicesKeepNotesFlagsSettingsAndFilesInStep)
{
    twoDevicesInStep(maker(), {});
}

TEST_F(CloudTransportTest, EditsOnTwoDevicesMergeOrLeaveOneConflictCopy)
{
    const struct {
        const char *what;
        QString onA, onB;
        qsizetype copies;
    } cases[] = {
        {"separate places", u"# Plan\nA one\ntwo\nthree\n"_s, u"# Plan\none\ntwo\nB three\n"_s, 0},
        {"the same line", u"# Plan\nA one\ntwo\nthree\n"_s, u"# Plan\nB one\ntwo\nthree\n"_s, 1},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [a, b] = freshDevices(round++);
        const QUuid id = QUuid::createUuid();
        a->store->createNote(u"# Plan\none\ntwo\nthree\n"_s, u"Plan.md"_s, id, at(1));
        a->pass();
        b->pass();
        a->store->saveBody(id, c.onA, at(10), 0);
        b->store->saveBody(id, c.onB, at(11), 0);
        a->pass();
        b->pass();
        a->pass();
        EXPECT_EQ(b->engine->status().conflicts, c.copies);
        for (const CloudDevice *d : {a.get(), b.get()}) {
            EXPECT_EQ(d->store->note(id)->body, c.copies ? c.onA : u"# Plan\nA one\ntwo\nB three\n"_s);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
            EXPECT_EQ(d->store->allNotes().size(), 1 + c.copies);
        }
    }
}

TEST_F(CloudTransportTest, AFolderSharedReadOnlyKeepsTheMembersEditInACopyAndDetaches)
{
    sharedReadOnlyFolder(maker());
}

} // namespace

namespace {

// Two of alice's devices share "Trip" before either saw the other's folder:
// two zones, and bob joined both. The devices keep one zone, the same on
// both; the other zone's share ends, so no member holds a folder nobody
// syncs, and what bob sent there before reaches alice. carol, invited only
// to the zone that goes, is invited to the one that stays.
TEST_F(CloudTransportTest, AFolderSharedTwiceKeepsOneZoneOnEveryDeviceAndEndsTheOthersShare)
{
    rules = memoryRules({u"alice"_s, u"bob"_s, u"carol"_s});
    const auto a1 = device(u"alice"_s, u"a1"_s);
    const auto a2 = device(u"alice"_s, u"a2"_s);
    const auto bob = device(u"bob"_s, u"bob"_s);
    const QString low = u"Share-11111111-1111-1111-1111-111111111111|__defaultOwner__"_s;
    const QString high = u"Share-EEEEEEEE-EEEE-EEEE-EEEE-EEEEEEEEEEEE|__defaultOwner__"_s;
    const QUuid day = QUuid::createUuid();
    a1->store->createNote(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, day, at(10));
    a1->pass();
    a2->pass();
    const auto share = [](CloudDevice &owner, const QString &zone) {
        owner.store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(20)));
        });
        owner.transport->createShare(zone, u"Trip"_s);
    };
    const auto join = [&](CloudDevice &owner, const QString &zone) {
        const QString address = owner.transport->invite(zone, u"bob"_s, true);
        bob->transport->acceptShare(bob->transport->container()->shareMetadata(address));
    };

    // a2's folder reaches the server first, with the note, and bob edits there.
    share(*a2, high);
    join(*a2, high);
    a2->transport->invite(high, u"carol"_s, false);
    a2->pass();
    bob->pass();
    ASSERT_EQ(bob->paths(), QStringList{u"Shared/Trip/Day.md"_s});
    bob->store->saveBody(day, u"# Day\nbase\nfrom bob\n"_s, at(30), 0);
    bob->pass();
    share(*a1, low);
    join(*a1, low);

    for (int round = 0; round < 3; ++round)
        for (CloudDevice *d : {a1.get(), a2.get(), bob.get()}) d->pass();

    for (CloudDevice *owner : {a1.get(), a2.get()}) {
        const auto folders = owner->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0].zone, low) << "every device keeps the same zone";
        EXPECT_EQ(folders[0].mount, u"Trip"_s);
        EXPECT_EQ(owner->store->note(day)->body, u"# Day\nbase\nfrom bob\n"_s) << "bob's edit reached alice";
        EXPECT_EQ(owner->store->pendingUploadCount(), 0);
    }
    EXPECT_FALSE(a1->transport->existingShare(high)) << "the zone that went shares nothing";
    const auto kept = a1->transport->existingShare(low);
    ASSERT_TRUE(kept);
    QStringList members;
    for (const CkShareParticipant &p : kept->participants)
        if (!p.isOwner) members << p.userName;
    members.sort();
    EXPECT_EQ(members, (QStringList{u"bob"_s, u"carol"_s}));

    const auto bobs = bob->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
    ASSERT_EQ(bobs.size(), 1) << "bob holds no folder that nobody owns";
    EXPECT_EQ(bobs[0].zone.section(u'|', 0, 0), low.section(u'|', 0, 0));
    ASSERT_EQ(bob->store->allNotes().size(), 1);
    EXPECT_EQ(bob->store->note(day)->body, u"# Day\nbase\nfrom bob\n"_s);
}

// alice's laptop shares "Trip" (zone A); her desk, not yet knowing, shares
// it too (zone B, whose key sorts after A's) and bob joins B. The desk's
// pass pairs the two and merges B away, and its share of B may land only
// after that, as the sharing dialog's request runs beside the pass. Then the
// desk stops sharing A. The laptop, hearing of B from its share alone, owns
// no folder for it, and B's share ends: bob holds no folder nobody syncs.
// A share of A made again after the stop (a release into A on a device
// that had not heard of it) ends too.
TEST_F(CloudTransportTest, AShareThatLandsAfterItsFolderMergedAwayEndsAndMakesNoFolderOnTheOtherDevice)
{
    const struct Case {
        const char *what;
        bool shareLandsBeforeTheMerge;
        bool laptopFetchesBeforeTheStop;
        bool keptSharedAgain = false;
    } cases[] = {
        {"the share lands after the merge; the laptop fetches after the stop", false, false},
        {"the share lands after the merge; the laptop fetches before the stop", false, true},
        {"the share lands before the merge; the laptop fetches before the stop", true, true},
        {"the share lands before the merge; the kept folder is shared again after the stop", true, true, true},
    };
    const QString kept = u"Share-11111111-1111-1111-1111-111111111111|__defaultOwner__"_s;
    const QString dropped = u"Share-EEEEEEEE-EEEE-EEEE-EEEE-EEEEEEEEEEEE|__defaultOwner__"_s;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [laptop, desk] = freshDevices(round);
        rules->addUser(u"bob"_s);
        const auto bob = device(u"bob"_s, u"bob"_s + QString::number(round++));
        const QUuid day = QUuid::createUuid();
        desk->store->createNote(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, day, at(10));
        desk->pass();
        laptop->pass();
        laptop->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(kept, u"Trip"_s, u"Trip"_s, true, at(20)));
        });
        laptop->transport->createShare(kept, u"Trip"_s);
        laptop->pass();

        // The desk's row comes first, then its share, as sharing makes them.
        desk->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(dropped, u"Trip"_s, u"Trip"_s, true, at(30)));
        });
        const auto shareDropped = [&] {
            desk->transport->createShare(dropped, u"Trip"_s);
            const QString address = desk->transport->invite(dropped, u"bob"_s, true);
            bob->transport->acceptShare(bob->transport->container()->shareMetadata(address));
            bob->pass();
        };
        if (c.shareLandsBeforeTheMerge) shareDropped();
        desk->pass();
        ASSERT_TRUE(desk->store->read([&](DatabaseConnection &db) { return SyncEngine::releasedShares(db); }).contains(dropped));
        if (!c.shareLandsBeforeTheMerge) shareDropped();
        if (c.laptopFetchesBeforeTheStop) laptop->pass();

        desk->transport->deleteShare(kept);
        SyncEngine::stopSharedFolder(*desk->store, kept);
        if (c.keptSharedAgain) laptop->transport->createShare(kept, u"Trip"_s);
        for (int i = 0; i < 3; ++i)
            for (CloudDevice *d : {desk.get(), laptop.get(), bob.get()}) d->pass();

        for (CloudDevice *d : {laptop.get(), desk.get()}) {
            SCOPED_TRACE(d == laptop.get() ? "the laptop" : "the desk");
            const auto folders =
                d->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
            EXPECT_TRUE(folders.isEmpty()) << "a folder for " << folders.value(0).zone.toStdString() << " at "
                                           << folders.value(0).mount.toStdString();
            EXPECT_EQ(d->paths(), QStringList{u"Trip/Day.md"_s});
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
        for (const QString &zone : {kept, dropped})
            EXPECT_FALSE(desk->transport->existingShare(zone)) << "alice's share of " << zone.toStdString()
                                                               << " is live, and no device of hers holds it";
        const auto bobs = bob->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
        EXPECT_TRUE(bobs.isEmpty()) << "bob holds " << bobs.value(0).mount.toStdString();
        EXPECT_TRUE(desk->store->read([](DatabaseConnection &db) { return SyncEngine::sharesToEnd(db); }).isEmpty());
    }
}

} // namespace

namespace {

// alice shares "Trip" with bob, who edits Day.md and adds New.md just as
// alice stops sharing. What bob sent before the share ended reaches alice's
// notes where they now live, Trip/ of her own zone, on both her devices,
// merged with her own edit, and no folder appears for the ended zone; what
// bob had not sent stays bob's own note.
TEST_F(CloudTransportTest, AMembersEditMeetingTheEndOfTheShareLivesOn)
{
    enum class Bob { sentBeforeAlicesPass, sentWhileAliceSends, unsent };
    struct Case {
        const char *what;
        Bob bob;
        bool aliceEdits;
    } cases[] = {
        {"bob's edit is on the server before alice's next pass fetches", Bob::sentBeforeAlicesPass, false},
        {"bob's edit lands after alice moved her notes home, before her deletions", Bob::sentWhileAliceSends, false},
        {"the same, alice having edited another line", Bob::sentWhileAliceSends, true},
        {"bob's edit never reached the server", Bob::unsent, false},
    };
    const QString base = u"# Day\nbase\n"_s;
    const QString bobs = u"# Day\nbase\nfrom bob\n"_s;
    const QString alices = u"# Day from alice\nbase\n"_s;
    const QString newText = u"# New\nbob's own\n"_s;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid day = QUuid::createUuid();
        const QUuid added = QUuid::createUuid();
        const auto [alice, alice2, bob, zone] = shareTrip(QString::number(round++), [&](LocalStore &store) {
            store.createNote(base, u"Trip/Day.md"_s, day, at(10));
        });
        ASSERT_EQ(bob->paths(), QStringList{u"Shared/Trip/Day.md"_s});
        ASSERT_EQ(alice2->paths(), QStringList{u"Trip/Day.md"_s});

        const auto bobEdits = [&] {
            bob->store->saveBody(day, bobs, at(30), 0);
            bob->store->createNote(newText, u"Shared/Trip/New.md"_s, added, at(30));
        };
        const auto stop = [&] {
            alice->transport->deleteShare(zone);
            SyncEngine::stopSharedFolder(*alice->store, zone);
        };
        if (c.aliceEdits) alice->store->saveBody(day, alices, at(40), 0);
        switch (c.bob) {
        case Bob::sentBeforeAlicesPass:
            bobEdits();
            bob->pass();
            stop();
            alice->pass();
            break;
        case Bob::sentWhileAliceSends: {
            // The share ends once alice's fetch is done: bob could still write.
            SyncEngine::stopSharedFolder(*alice->store, zone);
            std::atomic<int> modifies{0};
            before(*alice->service, [&](FaultyCkService::Op op, RecordScope, qsizetype) {
                if (op != FaultyCkService::Op::modify || ++modifies != 1) return;
                bobEdits();
                bob->pass();
                alice2->transport->deleteShare(zone);
            });
            alice->pass();
            before(*alice->service, {});
            ASSERT_GE(modifies.load(), 1);
            break;
        }
        case Bob::unsent:
            bobEdits();
            stop();
            alice->pass();
            break;
        }
        for (int i = 0; i < 3; ++i)
            for (CloudDevice *d : {alice.get(), alice2.get(), bob.get()}) d->pass();

        const QString expected = c.bob == Bob::unsent ? (c.aliceEdits ? alices : base)
                                                      : (c.aliceEdits ? u"# Day from alice\nbase\nfrom bob\n"_s : bobs);
        for (CloudDevice *owner : {alice.get(), alice2.get()}) {
            SCOPED_TRACE(owner == alice.get() ? "alice's device that stopped" : "alice's other device");
            const auto folders =
                owner->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
            EXPECT_TRUE(folders.isEmpty()) << "no folder for the ended zone: " << folders.value(0).mount.toStdString();
            const auto note = owner->store->note(day);
            ASSERT_TRUE(note);
            EXPECT_EQ(note->body, expected);
            EXPECT_EQ(note->relPath, u"Trip/Day.md"_s);
            EXPECT_TRUE(note->zone.isEmpty());
            const QStringList paths = c.bob == Bob::unsent ? QStringList{u"Trip/Day.md"_s}
                                                           : QStringList{u"Trip/Day.md"_s, u"Trip/New.md"_s};
            EXPECT_EQ(owner->paths(), paths) << "no copies";
            if (c.bob != Bob::unsent) {
                const auto other = owner->store->note(added);
                ASSERT_TRUE(other);
                EXPECT_EQ(other->body, newText);
            }
            EXPECT_EQ(owner->store->pendingUploadCount(), 0);
        }
        const auto bobsFolders =
            bob->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
        EXPECT_TRUE(bobsFolders.isEmpty());
        EXPECT_EQ(bob->store->pendingUploadCount(), 0);
        QStringList bobsTexts;
        for (const StoredNote &note : bob->store->allNotes()) bobsTexts.append(note.body);
        bobsTexts.sort();
        EXPECT_EQ(bobsTexts, c.bob == Bob::unsent ? (QStringList{bobs, newText}) : QStringList{})
            << "an unsent edit stays bob's own; a sent one went with the folder";
    }
}

} // namespace

namespace {

// alice moves Day.md out of the folder she shares with bob while bob's edit
// of it is on its way: the move stands and bob's words reach the note,
// the same on both her devices, whichever comes first.
TEST_F(CloudTransportTest, AMembersEditOfANoteTheOwnerMovesOutOfTheFolderLivesOn)
{
    struct Case {
        const char *what;
        bool duringSend;
    } cases[] = {
        {"bob's edit is on the server before alice's pass", false},
        {"bob's edit lands after alice moved the note home, before her deletion", true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid day = QUuid::createUuid();
        const auto [alice, alice2, bob, zone] = shareTrip(u"move"_s + QString::number(round++), [&](LocalStore &store) {
            store.createNote(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, day, at(10));
            // Another note stays, so the folder does not follow Day.md.
            store.createNote(u"# Plan\n"_s, u"Trip/Plan.md"_s, QUuid::createUuid(), at(10));
        });
        ASSERT_EQ(bob->paths(), (QStringList{u"Shared/Trip/Day.md"_s, u"Shared/Trip/Plan.md"_s}));

        const auto bobEdits = [&] {
            bob->store->saveBody(day, u"# Day\nbase\nfrom bob\n"_s, at(30), 0);
            bob->pass();
        };
        alice->store->setRelPath(day, u"Home/Day.md"_s, at(40));
        if (c.duringSend) {
            std::atomic<int> modifies{0};
            before(*alice->service, [&](FaultyCkService::Op op, RecordScope, qsizetype) {
                if (op == FaultyCkService::Op::modify && ++modifies == 1) bobEdits();
            });
            alice->pass();
            before(*alice->service, {});
        } else {
            bobEdits();
            alice->pass();
        }
        for (int i = 0; i < 3; ++i)
            for (CloudDevice *d : {alice.get(), alice2.get(), bob.get()}) d->pass();

        for (CloudDevice *owner : {alice.get(), alice2.get()}) {
            QString texts;
            for (const StoredNote &note : owner->store->allNotes()) texts += note.body;
            EXPECT_TRUE(texts.contains(u"from bob"_s)) << texts.toStdString();
            EXPECT_EQ(owner->store->pendingUploadCount(), 0);
        }
        EXPECT_EQ(alice->paths(), (QStringList{u"Home/Day.md"_s, u"Trip/Plan.md"_s})) << "the move stands, with no copy";
        EXPECT_EQ(alice2->paths(), alice->paths());
        EXPECT_EQ(bob->paths(), QStringList{u"Shared/Trip/Plan.md"_s}) << "the note left bob's folder";
        EXPECT_EQ(bob->store->pendingUploadCount(), 0);
    }
}

// alice moves Day.md out of the folder and its deletion there goes through;
// she edits it at home and that edit is sent. bob, who had not heard of the
// move, edited it in the folder: his version reaches the folder after the
// deletion, a text that never saw alice's. Whether alice stopped sharing
// before she fetches it or not, both texts live on with her.
TEST_F(CloudTransportTest, AVersionSentToTheFolderAfterTheNoteLeftItKeepsTheOwnersLaterEdit)
{
    const struct Case {
        const char *what;
        bool stopFirst;
    } cases[] = {
        {"alice stops sharing before she fetches bob's version", true},
        {"the share still stands", false},
    };
    const QString base = u"# Day\nbase\n"_s;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid day = QUuid::createUuid();
        const auto [alice, alice2, bob, zone] = shareTrip(u"left"_s + QString::number(round++), [&](LocalStore &store) {
            store.createNote(base, u"Trip/Day.md"_s, day, at(10));
            store.createNote(u"# Plan\n"_s, u"Trip/Plan.md"_s, QUuid::createUuid(), at(10));
        });
        bob->store->saveBody(day, base + u"from bob\n"_s, at(30), 0);
        alice->store->setRelPath(day, u"Home/Day.md"_s, at(40));
        alice->pass();
        alice->store->saveBody(day, base + u"from alice\n"_s, at(50), 0);
        alice->pass();
        ASSERT_EQ(alice->store->pendingUploadCount(), 0);
        bob->pass();

        if (c.stopFirst) {
            alice->transport->deleteShare(zone);
            SyncEngine::stopSharedFolder(*alice->store, zone);
        }
        for (int i = 0; i < 3; ++i)
            for (CloudDevice *d : {alice.get(), alice2.get(), bob.get()}) d->pass();

        QStringList bodies[2];
        for (int i = 0; CloudDevice * owner : {alice.get(), alice2.get()}) {
            SCOPED_TRACE(owner == alice.get() ? "alice's device that moved it" : "alice's other device");
            for (const StoredNote &note : owner->store->allNotes()) bodies[i].append(note.body);
            bodies[i].sort();
            const QString texts = bodies[i++].join(u'|');
            EXPECT_TRUE(texts.contains(u"from alice"_s)) << texts.toStdString();
            EXPECT_TRUE(texts.contains(u"from bob"_s)) << texts.toStdString();
            EXPECT_EQ(owner->store->pendingUploadCount(), 0);
        }
        EXPECT_EQ(bodies[0], bodies[1]) << "alice's devices agree";
    }
}

} // namespace

namespace {

// What the folder's server refused or passed over reaches the member's
// device through a fetch that starts over, within the running transport.
// bob's laptop changes a folder alice shares with him; bob's desktop and the
// laptop end alike.
TEST_F(CloudTransportTest, AMembersDevicesEndAlikeWhenAFetchMustStartOver)
{
    enum class Step { removeReadOnly, moveOutOfReadOnly, moveOutDeletionLate };
    struct Case {
        const char *what;
        Step step;
        QStringList paths; // bob's, on both devices
    } cases[] = {
        {"a read-only folder refuses the deletion of a note", Step::removeReadOnly,
         {u"Shared/Trip/Day.md"_s, u"Shared/Trip/Plan.md"_s}},
        {"a read-only folder refuses a note's move out of it", Step::moveOutOfReadOnly,
         {u"Shared/Trip/Day.md"_s, u"Shared/Trip/Plan.md"_s}},
        {"the desktop fetched the moved note's own record before the folder's deletion", Step::moveOutDeletionLate,
         {u"Day.md"_s, u"Shared/Trip/Plan.md"_s}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = u"again"_s + QString::number(round++);
        const QUuid day = QUuid::createUuid();
        const auto [alice, alice2, bob, zone] = shareTrip(
            name,
            [&](LocalStore &store) {
                store.createNote(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, day, at(10));
                store.createNote(u"# Plan\n"_s, u"Trip/Plan.md"_s, QUuid::createUuid(), at(10));
            },
            c.step == Step::moveOutDeletionLate);
        const auto desktop = device(u"bob"_s, u"bob-desktop-"_s + name);
        desktop->pass();
        ASSERT_EQ(desktop->paths(), (QStringList{u"Shared/Trip/Day.md"_s, u"Shared/Trip/Plan.md"_s}));

        switch (c.step) {
        case Step::removeReadOnly:
            bob->store->removeNote(day, at(30));
            bob->pass();
            break;
        case Step::moveOutOfReadOnly:
            bob->store->setRelPath(day, u"Day.md"_s, at(30));
            bob->pass();
            break;
        case Step::moveOutDeletionLate:
            bob->store->setRelPath(day, u"Day.md"_s, at(30));
            // The note's save in bob's own zone goes; its deletion in the
            // folder waits.
            before(*bob->service, [](FaultyCkService::Op op, RecordScope scope, qsizetype) {
                if (op == FaultyCkService::Op::modify && scope == RecordScope::Shared)
                    throw RecordFailure(3, u"offline"_s);
            });
            EXPECT_ANY_THROW(bob->pass());
            before(*bob->service, {});
            desktop->pass();
            EXPECT_EQ(desktop->paths(), (QStringList{u"Shared/Trip/Day.md"_s, u"Shared/Trip/Plan.md"_s}))
                << "still in the folder here";
            bob->pass();
            break;
        }
        for (int i = 0; i < 2; ++i)
            for (CloudDevice *d : {bob.get(), desktop.get(), alice.get()}) d->pass();

        for (CloudDevice *d : {bob.get(), desktop.get()}) {
            SCOPED_TRACE(d == bob.get() ? "bob's laptop" : "bob's desktop");
            EXPECT_EQ(d->paths(), c.paths);
            const auto note = d->store->note(day);
            EXPECT_EQ(note ? note->body : u"(none)"_s, u"# Day\nbase\n"_s);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
        EXPECT_EQ(alice->paths().contains(u"Trip/Day.md"_s), c.step != Step::moveOutDeletionLate);
    }
}

} // namespace

namespace {

// bob's desk hears, in fetches of its own (the long poll's), of a note alice
// adds and then that the folder she shares with him went away; he may be a
// member again before the desk's next pass. That pass meets the zone's going
// and its records in one page: what came before the going goes with the
// folder, what came after stays, and no later pass needs to bring it.
TEST_F(CloudTransportTest, AFolderThatWentKeepsOnlyWhatCameAfterItsGoing)
{
    const struct Case {
        const char *what;
        bool sharedAgain;
        bool heardAfter; // the desk's engine hears the zone's records again before its pass
    } cases[] = {
        {"not shared again", false, false},
        {"shared again, its records in the pass", true, false},
        {"shared again, its records heard before the pass", true, true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rules = memoryRules({u"alice"_s, u"bob"_s});
        const QString n = QString::number(round++);
        const auto alice = device(u"alice"_s, u"alice"_s + n);
        const auto laptop = device(u"bob"_s, u"laptop"_s + n);
        const auto desk = device(u"bob"_s, u"desk"_s + n);
        alice->store->createNote(u"# Day\n"_s, u"Trip/Day.md"_s, QUuid::createUuid(), at(10));
        const QString zone = shareTripOf(*alice);
        const auto accept = [&] {
            const QString address = alice->transport->invite(zone, u"bob"_s, true);
            laptop->transport->acceptShare(laptop->transport->container()->shareMetadata(address));
        };
        accept();
        laptop->pass();
        desk->pass();
        ASSERT_EQ(desk->paths(), QStringList{u"Shared/Trip/Day.md"_s});

        const auto shared = desk->transport->engine(CloudKitTransport::Database::Shared);
        alice->store->createNote(u"# Noon\n"_s, u"Trip/Noon.md"_s, QUuid::createUuid(), at(30));
        alice->pass();
        shared->fetchChanges();
        alice->transport->removeParticipant(zone, u"bob"_s);
        shared->fetchChanges();
        if (c.sharedAgain) {
            accept();
            alice->store->createNote(u"# Night\n"_s, u"Trip/Night.md"_s, QUuid::createUuid(), at(40));
            alice->pass();
        }
        if (c.heardAfter) shared->fetchChanges();

        for (int i = 0; i < 2; ++i) desk->pass();
        const auto folders = desk->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
        EXPECT_EQ(desk->store->pendingUploadCount(), 0);
        if (!c.sharedAgain) {
            EXPECT_TRUE(folders.isEmpty()) << "a folder at " << folders.value(0).mount.toStdString();
            EXPECT_EQ(desk->paths(), QStringList{});
            continue;
        }
        EXPECT_EQ(desk->paths(),
                  (QStringList{u"Shared/Trip/Day.md"_s, u"Shared/Trip/Night.md"_s, u"Shared/Trip/Noon.md"_s}));
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0].zone, zone.section(u'|', 0, 0) + u"|alice"_s);
        EXPECT_EQ(folders[0].title, u"Trip"_s);
    }
}

// A device starts over while the owner takes it out of a folder: the pass
// before the start over brought the folder's records, the start over no
// longer lists its zone and cannot tell it went (only a token can). The
// folder goes, and its record does not bring it back.
TEST_F(CloudTransportTest, AFolderTakenAwayWhileADeviceStartsOverGoes)
{
    rules = memoryRules({u"alice"_s, u"bob"_s});
    const auto alice = device(u"alice"_s, u"alice"_s);
    const auto desk = device(u"bob"_s, u"desk"_s);
    alice->store->createNote(u"# Day\n"_s, u"Trip/Day.md"_s, QUuid::createUuid(), at(10));
    const QString zone = shareTripOf(*alice);
    const QString address = alice->transport->invite(zone, u"bob"_s, true);
    desk->transport->acceptShare(desk->transport->container()->shareMetadata(address));
    desk->pass();
    ASSERT_EQ(desk->paths(), QStringList{u"Shared/Trip/Day.md"_s});

    alice->store->createNote(u"# Noon\n"_s, u"Trip/Noon.md"_s, QUuid::createUuid(), at(30));
    alice->pass();
    desk->store->write([](DatabaseConnection &db) { SyncEngine::forgetFetchToken(db); });
    int sharedFetches = 0;
    before(*desk->service, [&](FaultyCkService::Op op, RecordScope scope, qsizetype) {
        if (op == FaultyCkService::Op::changes && scope == RecordScope::Shared && ++sharedFetches == 2)
            alice->transport->removeParticipant(zone, u"bob"_s);
    });
    desk->pass();
    before(*desk->service, {});
    ASSERT_GE(sharedFetches, 2) << "no start over";
    for (int i = 0; i < 2; ++i) desk->pass();
    const auto folders = desk->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
    EXPECT_TRUE(folders.isEmpty()) << "a folder at " << folders.value(0).mount.toStdString();
    EXPECT_EQ(desk->paths(), QStringList{});
}

} // namespace
