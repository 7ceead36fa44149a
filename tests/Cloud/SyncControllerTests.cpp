// The sync controller: its summary, the account and keyring, starting and
// stopping, passes and their retries, and the reactions to account and
// server events, over the in-process record service with a stepped clock.
#include "SyncControllerFixture.h"

#include <QUuid>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Phase = SyncStatus::Phase;
using Event = CloudKitTransportEvent;

TEST(SyncControllerSummary, PiecesByStateTable)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    auto status = [](Phase phase) {
        SyncStatus s;
        s.phase = phase;
        return s;
    };
    struct Case {
        bool enabled;
        Phase phase;
        std::optional<qint64> secondsAgo;
        qint64 pending, conflicts;
        QString expected;
    } cases[] = {
        {false, Phase::failed, 5, 4, 2, u"Sync is off"_s},
        {true, Phase::idle, std::nullopt, 3, 1, u"Not synced yet · 3 waiting to upload · 1 conflict"_s},
        {true, Phase::failed, 5, 0, 2, u"Sync problem · 2 conflicts"_s},
        {true, Phase::failed, 5, 1, 0, u"Not synced · 1 waiting to upload"_s},
        {true, Phase::idle, 30, 0, 0, u"Synced just now"_s},
        {true, Phase::idle, -120, 0, 0, u"Synced just now"_s}, // a success time ahead of the clock
        {true, Phase::idle, 5 * 60 + 10, 0, 0, u"Synced 5 min ago"_s},
        {true, Phase::idle, 3 * 3600, 0, 0, u"Synced 3 hr ago"_s},
        {true, Phase::idle, 26 * 3600, 0, 0, u"Synced 1 day ago"_s},
        {true, Phase::idle, 50 * 3600, 0, 0, u"Synced 2 days ago"_s},
        {true, Phase::fetching, 30, 2, 0, u"Syncing… · 2 waiting to upload"_s},
        {true, Phase::sending, std::nullopt, 0, 0, u"Syncing…"_s},
    };
    for (const Case &c : cases) {
        std::optional<QDateTime> last;
        if (c.secondsAgo) last = now.addSecs(-*c.secondsAgo);
        EXPECT_EQ(SyncController::summary(c.enabled, status(c.phase), last, c.pending, c.conflicts, now), c.expected);
    }
}

class SyncControllerTest : public SyncControllerFixture {};

TEST_F(SyncControllerTest, WithoutAnAccountSyncStaysOnAndSaysWhy)
{
    struct Case {
        const char *name;
        bool server;
        std::optional<QString> keyringFailure; // else: no key or the key
        bool key;
        QString notice;
    } cases[] = {
        {"no server, a key", false, std::nullopt, true, SyncController::noAccountNotice},
        {"a server, no key", true, std::nullopt, false, SyncController::noAccountNotice},
        {"locked keyring", true, u"The keyring is locked."_s, false,
         u"Couldn’t read this device’s key from the keyring: The keyring is locked."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(SyncController::serverKey);
        secrets.items.clear();
        secrets.failing.clear();
        if (c.server) defaults.set(SyncController::serverKey, u"https://sync.example.org"_s);
        if (c.key) secrets.items.insert(SyncController::keyService, "alice-key");
        if (c.keyringFailure) secrets.failing.insert(SyncController::keyService, *c.keyringFailure);
        // A first launch after the move: the old switch is on, nothing else is set.
        defaults.set(SyncController::enabledKey, true);
        make().startIfEnabled();
        settle();
        EXPECT_TRUE(controller->isEnabled());
        EXPECT_FALSE(controller->isRunning());
        EXPECT_EQ(controller->notice(), c.notice);
        EXPECT_TRUE(passLines().isEmpty());
    }
}

TEST_F(SyncControllerTest, TurningOnSyncsAndTheSummarySaysSo)
{
    make();
    const QUuid id = QUuid::createUuid();
    controller->store()->createNote(u"# Plan\n"_s, u"Plan.md"_s, id, at(10));
    running();
    EXPECT_EQ(passLines(), (QStringList{u"sync (start)"_s, u"sync (signed in)"_s})) << "a first key signs in";
    EXPECT_TRUE(waitUntil([&] { return controller->pendingCount() == 0 && controller->lastSynced(); }, 5000));
    EXPECT_EQ(controller->statusText(), u"Synced just now"_s);
    EXPECT_TRUE(defaults.dateValue(SyncController::lastSuccessKey));
    EXPECT_TRUE(defaults.boolValue(SyncController::enabledKey));
    EXPECT_EQ(controller->store()->syncState(u"initialFetchDone"_s), QByteArray(1, '\1'));
    EXPECT_FALSE(defaults.dictionaryRepresentation().values().contains(u"alice-key"_s))
        << "the key never reaches the defaults";

    controller->setEnabled(false);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->status(), SyncStatus());
    EXPECT_TRUE(controller->notice().isEmpty());
    EXPECT_TRUE(controller->lastSynced()) << "the last good pass still shows";
    EXPECT_EQ(controller->statusText(), u"Sync is off"_s);

    clearLog();
    controller->setEnabled(false);
    EXPECT_TRUE(log().isEmpty()) << "the same value does nothing";
}

TEST_F(SyncControllerTest, FailuresWaitLongerEachTimeUpToHalfAnHour)
{
    running();
    failRequests(*alice, 3);
    const QList<int> waits{20, 40, 80, 160, 320, 640, 1280, 1800, 1800};
    controller->syncSoon(u"manual"_s);
    for (int wait : waits) {
        settle();
        EXPECT_EQ(controller->notice(), u"Offline — changes will upload when you’re back online."_s);
        ASSERT_EQ(scheduledIn(), wait * 1000LL);
        clearLog();
        clock.advance(wait * 1000LL - 1);
        EXPECT_TRUE(passLines().isEmpty());
        clock.advance(1);
        EXPECT_EQ(passLines(), QStringList{u"sync (scheduled)"_s});
    }
    settle();

    // Storage full: at least 900 s, then the longest wait.
    controller->syncSoon(u"manual"_s);
    healRequests(*alice);
    settle();
    EXPECT_EQ(controller->retryDelay(), 20.0) << "a good pass starts over";
    EXPECT_TRUE(controller->notice().isEmpty());
    failRequests(*alice, 25);
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_EQ(controller->notice(), u"The sync server is full. Changes stay on this device until there’s space."_s);
    EXPECT_EQ(scheduledIn(), 900000);
    EXPECT_EQ(controller->retryDelay(), 1800.0);
    clock.advance(900000);
    settle();
    EXPECT_EQ(scheduledIn(), 1800000);

    // A good pass, then a failure waits 20 s again.
    healRequests(*alice);
    controller->syncSoon(u"manual"_s);
    settle();
    failRequests(*alice, 3);
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_EQ(scheduledIn(), 20000);
}

TEST_F(SyncControllerTest, OneDelayedPassWaitsAndTheLaterRequestDecides)
{
    running();
    struct Case {
        double first, second;
        qint64 firesAt;
    } cases[] = {{60, 0.5, 500}, {0.5, 60, 60000}};
    for (const Case &c : cases) {
        clearLog();
        controller->scheduleSync(c.first);
        controller->scheduleSync(c.second);
        clock.advance(c.firesAt - 1);
        EXPECT_TRUE(passLines().isEmpty());
        clock.advance(1);
        EXPECT_EQ(passLines(), QStringList{u"sync (scheduled)"_s});
        settle();
        clock.advance(120000);
        EXPECT_EQ(passLines().size(), 1) << "fires once";
    }

    // An asked-for pass replaces a waiting retry.
    controller->scheduleSync(20);
    controller->syncSoon(u"manual"_s);
    EXPECT_FALSE(controller->scheduledAt());
    settle();
}

TEST_F(SyncControllerTest, RequestsDuringAPassGiveOneFollowUp)
{
    running();
    Gate gate;
    holdFetches(*alice, gate);
    clearLog();
    controller->syncSoon(u"manual"_s);
    ASSERT_TRUE(waitUntil([&] { return gate.wasReached(); }, 5000));
    for (const QString &reason : {u"push"_s, u"app active"_s, u"notch"_s}) controller->syncSoon(reason);
    gate.release();
    settle();
    EXPECT_EQ(passLines(), (QStringList{u"sync (manual)"_s, u"sync (queued)"_s}));
}

TEST_F(SyncControllerTest, PendingRowsRisingScheduleAPassInThreeSeconds)
{
    running();
    LocalStore &store = *controller->store();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    Q_UNUSED(a);
    store.createNote(u"# A\n"_s, u"A.md"_s, a, at(10));
    store.createNote(u"# B\n"_s, u"B.md"_s, b, at(11));
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 2; }, 5000));
    const qint64 due = clock.now() + 3000;
    EXPECT_EQ(scheduledIn(), 3000);

    clock.advance(1000);
    store.write([](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 0 WHERE relPath = 'A.md'"_s); });
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 1; }, 5000));
    EXPECT_EQ(controller->scheduledAt(), due) << "a falling count schedules nothing";

    store.createNote(u"# C\n"_s, u"C.md"_s, QUuid::createUuid(), at(13));
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 2; }, 5000));
    EXPECT_EQ(scheduledIn(), 3000);

    // With sync off the count follows but nothing is scheduled.
    controller->setEnabled(false);
    store.createNote(u"# D\n"_s, u"D.md"_s, QUuid::createUuid(), at(14));
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 3; }, 5000));
    EXPECT_FALSE(controller->scheduledAt());
}

TEST_F(SyncControllerTest, EachServerEventHasItsNoticeAndItsPass)
{
    struct Case {
        Event event;
        QString notice;
        std::optional<QString> pass; // the first pass it asks for
        bool staysOn = true;
    } cases[] = {
        {Event::accountSignedIn, {}, u"sync (signed in)"_s},
        {Event::accountSignedOut, u"This device’s key was removed. Your notes stay on this device."_s, std::nullopt},
        {Event::accountSwitched, {}, u"sync (account switched)"_s},
        {Event::zoneDeleted, {}, u"sync (zone recreated)"_s},
        {Event::zoneEncryptedDataReset, {}, u"sync (zone recreated)"_s},
        {Event::quotaExceeded, u"The sync server is full. Changes stay on this device until there’s space."_s,
         std::nullopt},
        {Event::zonePurged,
         u"Wenk Halvira’s data was deleted from the sync server. Your notes stay on this device; turn on “Sync with "
         u"server” to upload them again."_s,
         std::nullopt, false},
    };
    // Resetting the transport forgets the account: its next pass meets it
    // again and asks for one more ("signed in").
    running();
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.event));
        controller->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return controller->isRunning(); }, 5000));
        settle();
        clearLog();
        controller->handleTransportEvent(c.event);
        settle();
        EXPECT_EQ(controller->notice(), c.notice);
        if (c.pass) {
            ASSERT_FALSE(passLines().isEmpty());
            EXPECT_EQ(passLines().first(), *c.pass);
        } else {
            EXPECT_TRUE(passLines().isEmpty());
        }
        EXPECT_EQ(controller->isEnabled(), c.staysOn);
        EXPECT_EQ(defaults.boolValue(SyncController::enabledKey), c.staysOn);
        if (c.event == Event::accountSignedOut) {
            EXPECT_FALSE(controller->store()->syncState(u"initialFetchDone"_s));
        }
    }

    // Remote changes ask for a pass half a second later; nothing while off.
    controller->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return controller->isRunning(); }, 5000));
    settle();
    controller->handleTransportEvent(Event::remoteChangesAvailable);
    EXPECT_EQ(scheduledIn(), 500);
    controller->setEnabled(false);
    clearLog();
    controller->handleTransportEvent(Event::accountSignedIn);
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(SyncControllerTest, EachAccountStatusHasItsNoticeAndMostAskForAPass)
{
    struct Case {
        CkAccountStatus status;
        bool error;
        QString notice;
        bool pass;
    } cases[] = {
        {CkAccountStatus::available, false, {}, true},
        {CkAccountStatus::restricted, false, u"The sync server doesn’t let this device sync."_s, true},
        {CkAccountStatus::noAccount, false, u"The sync server doesn’t accept this device’s key. Check it in Sync settings."_s,
         true},
        {CkAccountStatus::couldNotDetermine, false, u"Couldn’t check the account on the sync server."_s, true},
        {CkAccountStatus::temporarilyUnavailable, false, u"The sync server is busy for now. Wenk Halvira will try again."_s,
         false},
        {CkAccountStatus::couldNotDetermine, true, {}, true}, // the question failed: logged, pass anyway
    };
    running();
    // Passes fail without a notice of their own, so the account's stays.
    failRequests(*alice, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.status));
        accountStatus = [c](CloudKitTransport &) {
            CkContainer::Account account{c.status, u"alice"_s, std::nullopt};
            if (c.error) account.error = CkError(3, u"offline"_s);
            return account;
        };
        controller->setEnabled(false);
        clearLog();
        controller->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return log().join(u'\n').contains(u"account status"_s); }, 5000));
        settle();
        EXPECT_EQ(controller->notice(), c.notice);
        EXPECT_EQ(passLines(), c.pass ? QStringList{u"sync (start)"_s} : QStringList{});
        if (!c.pass) {
            EXPECT_EQ(scheduledIn(), 60000);
            clock.advance(60000);
            EXPECT_EQ(passLines(), QStringList{u"sync (scheduled)"_s}) << "the account is not asked again";
            settle();
        }
    }
}

TEST_F(SyncControllerTest, EnvironmentCheckUploadsEverythingOnlyForSyncedRows)
{
    const auto store = LocalStore::open(temp.file(u"env.sqlite"_s));
    const QUuid id = QUuid::createUuid();
    store->createNote(u"# A\n"_s, u"A.md"_s, id, at(1));
    clearLog();
    SyncController::checkEnvironment(*store);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(store->syncState(u"ckEnvironment"_s), "Production");

    store->write([](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET systemFields = x'01', needsUpload = 0"_s);
        db.execute(u"DELETE FROM syncState WHERE key = 'ckEnvironment'"_s);
    });
    store->saveSyncState(u"ckZoneReady"_s, QByteArray("1"));
    ASSERT_EQ(store->pendingUploadCount(), 0);
    SyncController::checkEnvironment(*store);
    EXPECT_EQ(log(), QStringList{u"moving from Development to Production: uploading everything again"_s});
    EXPECT_EQ(store->pendingUploadCount(), 1);
    EXPECT_FALSE(store->syncState(u"ckZoneReady"_s));
    EXPECT_EQ(store->syncState(u"ckEnvironment"_s), "Production");

    clearLog();
    SyncController::checkEnvironment(*store);
    EXPECT_TRUE(log().isEmpty()) << "once is enough";
}

TEST_F(SyncControllerTest, StoppingDuringAPassWaitsForItBeforeTheNextEngine)
{
    running();
    Gate gate;
    holdFetches(*alice, gate);
    controller->syncSoon(u"manual"_s);
    ASSERT_TRUE(waitUntil([&] { return gate.wasReached(); }, 5000));
    controller->setEnabled(false);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->isPassRunning());

    clearLog();
    controller->setEnabled(true);
    spin(100);
    EXPECT_FALSE(controller->isRunning()) << "never two engines on one database";
    healRequests(*alice);
    gate.release();
    ASSERT_TRUE(waitForLine(u"sync (start)"_s));
    settle();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_TRUE(controller->notice().isEmpty());
}

TEST_F(SyncControllerTest, APushReturnsOnceNoPassIsLeft)
{
    running();
    controller->setEnabled(false);
    bool returned = false;
    controller->handlePush([&] { returned = true; });
    EXPECT_TRUE(returned) << "at once while off";

    controller->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return controller->isRunning(); }, 5000));
    settle();
    Gate gate;
    holdFetches(*alice, gate);
    controller->syncSoon(u"manual"_s);
    ASSERT_TRUE(waitUntil([&] { return gate.wasReached(); }, 5000));
    clearLog();
    returned = false;
    controller->handlePush([&] { returned = true; });
    spin(50);
    EXPECT_FALSE(returned);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return returned; }, 5000));
    EXPECT_EQ(passLines(), QStringList{u"sync (queued)"_s}) << "the push's pass came after, and was awaited";
    EXPECT_FALSE(controller->isPassRunning());
}

TEST_F(SyncControllerTest, AnotherUsersKeyUploadsEverythingThereAndDeletesNothingHere)
{
    make();
    for (int i = 0; i < 3; ++i)
        controller->store()->createNote(u"# N%1\n"_s.arg(i), u"N%1.md"_s.arg(i), QUuid::createUuid(), at(10 + i));
    running();
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 0; }, 5000));

    clearLog();
    bool saved = false;
    controller->setAccount(controller->serverAddress(), "bob-key", [&](std::optional<QString> error) {
        EXPECT_FALSE(error);
        saved = true;
    });
    ASSERT_TRUE(waitForLine(u"sync (account switched)"_s)) << log().join(u'\n').toStdString();
    settle();
    EXPECT_TRUE(saved);
    EXPECT_EQ(secrets.items.value(SyncController::keyService), "bob-key");
    EXPECT_EQ(controller->store()->noteCount(), 3);
    EXPECT_EQ(controller->pendingCount(), 0);
    // What bob's server holds: a fresh device of bob fetches the three notes.
    const auto fresh = LocalStore::open(temp.file(u"bob/Synced.sqlite"_s));
    CloudKitTransport::Options options;
    options.automaticallySync = false;
    options.assetFolder = temp.file(u"bob/assets"_s);
    auto transport = std::make_shared<CloudKitTransport>(fresh, bob, CkContainer::defaultIdentifier, options);
    {
        SyncEngine engine(fresh, transport, u"Desk"_s, 250, std::nullopt);
        engine.runPass();
    }
    transport->stop();
    EXPECT_EQ(fresh->noteCount(), 3);

    // Removing the key stops sync with its notice; the notes stay.
    controller->setAccount(controller->serverAddress(), QByteArray());
    ASSERT_TRUE(waitUntil([&] { return !controller->isRunning(); }, 5000));
    EXPECT_EQ(controller->notice(), u"This device’s key was removed. Your notes stay on this device."_s);
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_FALSE(secrets.items.contains(SyncController::keyService));
    EXPECT_EQ(controller->store()->noteCount(), 3);
}

} // namespace
