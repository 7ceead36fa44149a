// The sync controller: its summary, the account and keyring, starting and
// stopping, passes and their retries, and the reactions to account and
// server events, over the in-process record service with a stepped clock.
#include "SyncControllerFixture.h"

#include "Cloud/FavoritesSync.h"
#include "Cloud/FolderMirror.h"
#include "Cloud/SettingsSync.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QUuid>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Phase = SyncStatus::Phase;
using Event = CloudKitTransportEvent;

// The summary depends only on its arguments, "now" included, so no controller is made here. Off
// outranks the rest: the first row has a failure, 4 pending and 2 conflicts, and still reads just
// "Sync is off".
TEST(SyncControllerSummary, PiecesByStateTable)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    auto status = [](Phase phase) {
        SyncStatus s;
        s.phase = phase;
        return s;
    };
    // The state comes first, then the uploads waiting, then the conflicts, and a count of zero
    // leaves its piece out. A failed phase reads "Not synced" when a change is waiting, and "Sync
    // problem" when none is.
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
        // The age is subtracted, so -120 puts the last success two minutes after now, and an empty
        // age leaves it unset, which reads as "Not synced yet". Ages show in whole units: 310 s is
        // 5 min, 26 hours is 1 day, 50 hours is 2 days.
        if (c.secondsAgo) last = now.addSecs(-*c.secondsAgo);
        EXPECT_EQ(SyncController::summary(c.enabled, status(c.phase), last, c.pending, c.conflicts, now), c.expected);
    }
}

// A typed error picks its sentence by kind, while an "other" error is read from its text: the
// number after "Sync server error" chooses the sentence. Code 12 has none of its own, so the
// server's words are quoted; code 15 comes with no words, so the colon goes too. With "x" for a
// number the text counts as a plain failure. The description is used in the rows that have no
// error.
TEST(SyncControllerFailure, EachKindHasASentenceForTheRedLine)
{
    using Kind = SyncError::Kind;
    // This kind of error has to carry a record; nothing of the record shows in the expected
    // sentence.
    const SyncRecord record(u"Note:1"_s, u"Note"_s, {}, {}, std::nullopt, {});
    struct Case {
        std::optional<SyncError> error;
        QString description;
        QString expected;
    } cases[] = {
        {SyncError::of(Kind::NetworkUnavailable), {}, u"Offline — changes will upload when you’re back online."_s},
        {SyncError::of(Kind::QuotaExceeded), {},
         u"The sync server is full. Changes stay on this device until there’s space."_s},
        {SyncError::of(Kind::NotAuthenticated), {},
         u"The sync server doesn’t accept this device’s key. Check it in Sync settings."_s},
        {SyncError::serverRecordChanged(record), {},
         u"A note changed on the sync server while it was being sent. It syncs again shortly."_s},
        {SyncError::of(Kind::UnknownItem), {},
         u"An item this device changed is no longer on the sync server. It syncs again shortly."_s},
        {SyncError::of(Kind::PermissionFailure), {},
         u"A shared folder here can only be viewed: changes to it weren’t saved to the sync server."_s},
        {SyncError::of(Kind::ZoneNotFound), {},
         u"This library’s data is missing on the sync server. Wenk Halvira will upload it again."_s},
        // What the server itself said, by its code.
        {SyncError::other(u"Sync server error 1: boom"_s), {},
         u"The sync server ran into a problem of its own. Wenk Halvira will try again."_s},
        {SyncError::other(u"Sync server error 21: old token"_s), {},
         u"The sync server no longer knows where this device left off. The next sync starts over."_s},
        {SyncError::other(u"Sync server error 27: too big"_s), {}, u"A change is too large for the sync server."_s},
        {SyncError::other(u"Sync server error 1001: not trusted"_s), {},
         u"This computer doesn’t trust the sync server’s certificate."_s},
        {SyncError::other(u"Sync server error 12: Bad zone name"_s), {},
         u"The sync server refused a request: Bad zone name."_s},
        {SyncError::other(u"Sync server error 15: "_s), {}, u"The sync server refused a request."_s},
        // Anything else: what went wrong, as a sentence.
        {SyncError::other(u"couldn't write asset file: disk full"_s), {},
         u"Sync stopped partway: couldn't write asset file: disk full."_s},
        {SyncError::other(u"Sync server error x: no code"_s), {},
         u"Sync stopped partway: Sync server error x: no code."_s},
        {std::nullopt, u"The database is locked."_s, u"Sync stopped partway: The database is locked."_s},
        {std::nullopt, {}, u"Sync stopped partway: an unknown error."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncController::failureSentence(c.error, c.description), c.expected)
            << (c.error ? c.error->text() : c.description).toStdString();
}

class SyncControllerTest : public SyncControllerFixture {};

// The same sentences as in the table above, but reached through real passes against a service that
// answers with an error code.
TEST_F(SyncControllerTest, AFailedPassShowsItsSentenceNotTheEngineText)
{
    running();
    EXPECT_FALSE(controller->failureMessage()) << "no red line after a good pass";
    const struct {
        int code;
        QString expected;
    } cases[] = {
        {1, u"The sync server ran into a problem of its own. Wenk Halvira will try again."_s},
        {3, u"Offline — changes will upload when you’re back online."_s},
        {9, u"The sync server doesn’t accept this device’s key. Check it in Sync settings."_s},
        {12, u"The sync server refused a request: injected."_s},
    };
    for (const auto &c : cases) {
        // Nothing is healed between the rows, so from the second one on a failure follows another
        // failure, and the message has to change with it.
        failRequests(*alice, c.code);
        controller->syncSoon(u"manual"_s);
        settle();
        // The message is only worth comparing once the pass has failed, so a row that didn't fail
        // ends the test here.
        ASSERT_EQ(controller->status().phase, Phase::failed) << c.code;
        EXPECT_EQ(controller->failureMessage(), c.expected) << c.code;
    }
    // One good pass is enough to take the message away; no restart is needed.
    healRequests(*alice);
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_FALSE(controller->failureMessage());
}

// Enabled is what the user chose, running is whether an engine exists. Without both an address and
// a readable key the switch stays on, no engine starts, no pass is logged, and the notice gives
// the reason.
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
        // The rows share one set of defaults and one keyring, so each row first removes what the
        // row before it put there.
        defaults.remove(SyncController::serverKey);
        secrets.items.clear();
        secrets.failing.clear();
        if (c.server) defaults.set(SyncController::serverKey, u"https://sync.example.org"_s);
        if (c.key) secrets.items.insert(SyncController::keyService, "alice-key");
        if (c.keyringFailure) secrets.failing.insert(SyncController::keyService, *c.keyringFailure);
        // A first launch after the move: the old switch is on, nothing else is set.
        defaults.set(SyncController::enabledKey, true);
        // The controller is made only after the defaults and the keyring are filled, as at a
        // launch that finds them already there.
        make().startIfEnabled();
        settle();
        EXPECT_TRUE(controller->isEnabled());
        EXPECT_FALSE(controller->isRunning());
        // An empty keyring and one that can't be read are told apart: the first counts as having
        // no account, the second passes on the keyring's own words.
        EXPECT_EQ(controller->notice(), c.notice);
        EXPECT_TRUE(passLines().isEmpty());
    }
}

TEST_F(SyncControllerTest, TurningOnSyncsAndTheSummarySaysSo)
{
    make();
    const QUuid id = QUuid::createUuid();
    // The note is written before sync is turned on, so the first passes have to pick up what was
    // already waiting.
    controller->store()->createNote(u"# Plan\n"_s, u"Plan.md"_s, id, at(10));
    running();
    EXPECT_EQ(passLines(), (QStringList{u"sync (start)"_s, u"sync (signed in)"_s})) << "a first key signs in";
    // The count and the success time are waited for rather than read at once, since they may
    // follow a little after the pass itself.
    EXPECT_TRUE(waitUntil([&] { return controller->pendingCount() == 0 && controller->lastSynced(); }, 5000));
    EXPECT_EQ(controller->statusText(), u"Synced just now"_s);
    EXPECT_TRUE(defaults.dateValue(SyncController::lastSuccessKey));
    EXPECT_TRUE(defaults.boolValue(SyncController::enabledKey));
    // This mark is a single byte of value 1 in the store. The sign-out row of the server event
    // test checks that it is removed again.
    EXPECT_EQ(controller->store()->syncState(u"initialFetchDone"_s), QByteArray(1, '\1'));
    EXPECT_FALSE(defaults.dictionaryRepresentation().values().contains(u"alice-key"_s))
        << "the key never reaches the defaults";

    // Later passes: the time shown follows each one; the saved one, for the
    // next launch, moves once it is a minute behind.
    const QDateTime first = *defaults.dateValue(SyncController::lastSuccessKey);
    // Each pair is the moment of a pass and the saved time expected after it, in seconds from the
    // first success. At 30 and 59 the saved time is less than a minute behind and stays at 0; at
    // 90 it moves to 90; at 100 it is only 10 s behind and stays.
    for (const auto &[seconds, saved] : {std::pair{30, 0}, std::pair{59, 0}, std::pair{90, 90}, std::pair{100, 90}}) {
        // The success time comes from the engine's clock, so fixing that clock gives an exact time
        // to compare with. The moment is copied into the function, which stays in use after this
        // line.
        controller->engine()->setClock([moment = first.addSecs(seconds)] { return moment; });
        controller->syncSoon(u"manual"_s);
        settle();
        EXPECT_EQ(controller->lastSynced(), first.addSecs(seconds)) << seconds;
        EXPECT_EQ(defaults.dateValue(SyncController::lastSuccessKey), first.addSecs(saved)) << seconds;
    }

    // Turning off resets the status and the notice at once, but keeps the last success. The
    // summary hides that time behind "Sync is off".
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
    // Each failure doubles the wait, starting from 20 s. After 1280 s doubling would give 2560 s,
    // so the limit of 1800 s applies, and the repeated last value shows that it stays there.
    const QList<int> waits{20, 40, 80, 160, 320, 640, 1280, 1800, 1800};
    controller->syncSoon(u"manual"_s);
    for (int wait : waits) {
        settle();
        EXPECT_EQ(controller->notice(), u"Offline — changes will upload when you’re back online."_s);
        ASSERT_EQ(scheduledIn(), wait * 1000LL);
        clearLog();
        // Stopping 1 ms short and then taking the last step pins the exact moment. The pass is
        // logged within the step itself, so the lines are read without settling first; its failure
        // is waited for at the top of the next round.
        clock.advance(wait * 1000LL - 1);
        EXPECT_TRUE(passLines().isEmpty());
        clock.advance(1);
        EXPECT_EQ(passLines(), QStringList{u"sync (scheduled)"_s});
    }
    // The last scheduled pass is still to fail; it has to end before the next request, which would
    // otherwise only be queued behind it.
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
    // The retry delay is the wait for the next failure, not for the one just scheduled: 900 s is
    // running now, while the delay already reads 1800 s. The failure after this one then gets
    // those 1800 s.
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
    // The delay had reached its limit before the good pass, so 20 s here can only come from
    // starting over.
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
        // Two minutes is longer than either delay, so a replaced request that was still waiting
        // would show up as a second line.
        clock.advance(120000);
        EXPECT_EQ(passLines().size(), 1) << "fires once";
    }

    // An asked-for pass replaces a waiting retry.
    controller->scheduleSync(20);
    controller->syncSoon(u"manual"_s);
    // The waiting retry is gone as soon as the request is made, before its pass has ended.
    EXPECT_FALSE(controller->scheduledAt());
    settle();
}

TEST_F(SyncControllerTest, RequestsDuringAPassGiveOneFollowUp)
{
    running();
    Gate gate;
    // Holding the fetch keeps the first pass open for as long as the test needs, so the three
    // requests surely arrive in the middle of it.
    holdFetches(*alice, gate);
    clearLog();
    controller->syncSoon(u"manual"_s);
    ASSERT_TRUE(waitUntil([&] { return gate.wasReached(); }, 5000));
    // Requests made during a pass aren't counted and their reasons aren't kept: all three lead to
    // a single pass logged as "queued".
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
    // The stepped clock stands still while the test waits in real time, so the pass is due exactly
    // 3000 ms from here, however long the count took to arrive.
    const qint64 due = clock.now() + 3000;
    EXPECT_EQ(scheduledIn(), 3000);

    clock.advance(1000);
    // Clearing the flag straight in the database makes the count fall from 2 to 1 without a pass,
    // which would have replaced the schedule being watched.
    store.write([](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 0 WHERE relPath = 'A.md'"_s); });
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 1; }, 5000));
    EXPECT_EQ(controller->scheduledAt(), due) << "a falling count schedules nothing";

    store.createNote(u"# C\n"_s, u"C.md"_s, QUuid::createUuid(), at(13));
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 2; }, 5000));
    // The count rises from 1 to 2 and the wait starts afresh: 3000 ms from now, not the 2000 ms
    // that were left of the earlier one.
    EXPECT_EQ(scheduledIn(), 3000);

    // With sync off the count follows but nothing is scheduled.
    controller->setEnabled(false);
    store.createNote(u"# D\n"_s, u"D.md"_s, QUuid::createUuid(), at(14));
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 3; }, 5000));
    EXPECT_FALSE(controller->scheduledAt());
}

// A row without a pass expects no pass lines at all. A row with one compares only the first line,
// because other passes may follow it.
TEST_F(SyncControllerTest, EachServerEventHasItsNoticeAndItsPass)
{
    struct Case {
        Event event;
        QString notice;
        std::optional<QString> pass; // the first pass it asks for
        bool staysOn = true;
    } cases[] = {
        {Event::accountSignedIn, {}, u"sync (signed in)"_s},
        {Event::accountSignedOut,
         u"The sync server no longer accepts this device’s key. Your notes stay on this device; check the key in "
         u"Sync settings."_s,
         std::nullopt},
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
        // This changes nothing while sync is on. It matters after a row whose event turned sync
        // off, so that the rows don't depend on their order.
        controller->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return controller->isRunning(); }, 5000));
        settle();
        // The lines from starting up are dropped only after everything has settled, so that what
        // follows comes from the event alone.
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
        // The saved switch has to follow the one in memory. After a purge both are off; were only
        // the one in memory off, the next launch would upload everything again without being
        // asked.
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
    // Unlike the events in the table, this one only schedules: no pass is started until the clock
    // moves.
    EXPECT_EQ(scheduledIn(), 500);
    controller->setEnabled(false);
    clearLog();
    // While off, an account event and a direct request are both dropped without even a log line,
    // and they aren't kept for later.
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
        // The row is copied into the function, since the function stays installed after this round
        // of the loop and a reference to the row would depend on when it is called.
        accountStatus = [c](CloudKitTransport &) {
            CkContainer::Account account{c.status, u"alice"_s, std::nullopt};
            // An error outranks the status beside it: "could not determine" alone gives a notice,
            // but with an error it gives none and the pass goes ahead.
            if (c.error) account.error = CkError(3, u"offline"_s);
            return account;
        };
        // The account is asked about when sync starts, so each row turns sync off and on again to
        // have its own answer read. The log line awaited below shows that the answer has come.
        controller->setEnabled(false);
        clearLog();
        controller->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return log().join(u'\n').contains(u"account status"_s); }, 5000));
        settle();
        EXPECT_EQ(controller->notice(), c.notice);
        // Just one line is expected although the passes fail: the retry waits on the stepped
        // clock, which nobody has moved.
        EXPECT_EQ(passLines(), c.pass ? QStringList{u"sync (start)"_s} : QStringList{});
        if (!c.pass) {
            // A server that is busy for now puts the first pass off by 60 s instead of refusing
            // it. That pass then carries the reason "scheduled" rather than "start".
            EXPECT_EQ(scheduledIn(), 60000);
            clock.advance(60000);
            EXPECT_EQ(passLines(), QStringList{u"sync (scheduled)"_s}) << "the account is not asked again";
            settle();
        }
    }
}

// The check works on a bare store, with no controller or engine. It goes by the saved environment
// mark and by whether any note has been on a server before.
TEST_F(SyncControllerTest, EnvironmentCheckUploadsEverythingOnlyForSyncedRows)
{
    const auto store = LocalStore::open(temp.file(u"env.sqlite"_s));
    const QUuid id = QUuid::createUuid();
    store->createNote(u"# A\n"_s, u"A.md"_s, id, at(1));
    clearLog();
    // This note has no system fields, so it has never been uploaded and there is nothing to send
    // again. The check only writes its mark, without a log line.
    SyncController::checkEnvironment(*store);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(store->syncState(u"ckEnvironment"_s), "Production");

    // Now the note looks uploaded: it has system fields, isn't waiting, and the environment mark
    // is gone. The check takes such a store as coming from Development.
    store->write([](DatabaseConnection &db) {
        db.execute(u"UPDATE note SET systemFields = x'01', needsUpload = 0"_s);
        db.execute(u"DELETE FROM syncState WHERE key = 'ckEnvironment'"_s);
    });
    store->saveSyncState(u"ckZoneReady"_s, QByteArray("1"));
    // Starting from zero shows that the one waiting upload found afterwards was put there by the
    // check.
    ASSERT_EQ(store->pendingUploadCount(), 0);
    SyncController::checkEnvironment(*store);
    EXPECT_EQ(log(), QStringList{u"moving from Development to Production: uploading everything again"_s});
    EXPECT_EQ(store->pendingUploadCount(), 1);
    EXPECT_FALSE(store->syncState(u"ckZoneReady"_s));
    EXPECT_EQ(store->syncState(u"ckEnvironment"_s), "Production");

    clearLog();
    // The mark written by the call before makes this one do nothing. Without it each check would
    // upload the whole library again.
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
    // The pass is still held in its fetch, yet the controller reports at once that neither an
    // engine nor a pass is running. Its own view is ahead of the work that is still ending.
    controller->setEnabled(false);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->isPassRunning());

    clearLog();
    controller->setEnabled(true);
    // Time is allowed to go by so that a start that didn't wait for the old pass would show itself
    // here.
    spin(100);
    EXPECT_FALSE(controller->isRunning()) << "never two engines on one database";
    healRequests(*alice);
    gate.release();
    ASSERT_TRUE(waitForLine(u"sync (start)"_s));
    settle();
    EXPECT_TRUE(controller->isRunning());
    // The pass that was stopped must not leave its outcome behind as a notice in the new run.
    EXPECT_TRUE(controller->notice().isEmpty());
}

TEST_F(SyncControllerTest, APushReturnsOnceNoPassIsLeft)
{
    running();
    controller->setEnabled(false);
    bool returned = false;
    // With sync off there is nothing to wait for, so the callback runs inside the call and the
    // flag can be read on the next line.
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
    // The pass already under way may have fetched before the pushed change existed. The callback
    // therefore waits for the queued pass that starts after the push, not just for the one being
    // held.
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
    // All three notes are on alice's side before the key changes, so whatever reaches bob later
    // was sent a second time and not merely still waiting.
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 0; }, 5000));

    clearLog();
    bool saved = false;
    // The callback gets an error text when saving fails and nothing when it succeeds. The flag
    // proves that it was called at all, as the check inside would otherwise pass unseen.
    controller->setAccount(controller->serverAddress(), "bob-key", [&](std::optional<QString> error) {
        EXPECT_FALSE(error);
        saved = true;
    });
    ASSERT_TRUE(waitForLine(u"sync (account switched)"_s)) << log().join(u'\n').toStdString();
    settle();
    EXPECT_TRUE(saved);
    EXPECT_EQ(secrets.items.value(SyncController::keyService), "bob-key");
    EXPECT_EQ(controller->store()->noteCount(), 3);
    // Zero waiting isn't proof enough: it would also hold if the switch had marked nothing for
    // upload. The fresh device below settles that.
    EXPECT_EQ(controller->pendingCount(), 0);
    // What bob's server holds: a fresh device of bob fetches the three notes.
    const auto fresh = LocalStore::open(temp.file(u"bob/Synced.sqlite"_s));
    CloudKitTransport::Options options;
    // With automatic syncing off, the one explicit pass below is what does the fetching, so the
    // result doesn't depend on timing.
    options.automaticallySync = false;
    options.assetFolder = temp.file(u"bob/assets"_s);
    auto transport = std::make_shared<CloudKitTransport>(fresh, bob, CkContainer::defaultIdentifier, options);
    {
        // The pass is run directly and has ended when the call returns. The inner block makes the
        // engine go away before its transport is stopped.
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

// Trashed notes are passed over even when their path matches. An empty result means there is no
// such live note, which differs from a note with an empty body.
std::optional<QString> noteTextAt(LocalStore &store, const QString &relPath)
{
    for (const auto &note : store.allNotes())
        if (note.relPath == relPath && !note.isTrashed) return note.body;
    return std::nullopt;
}

TEST_F(SyncControllerTest, TheSyncedFolderIsBoundThenMirroredUntilItGoesMissing)
{
    const QString folder = temp.file(u"Notes"_s);
    // The file is there before the folder is chosen, so its text can reach the store only through
    // the binding.
    writeFile(folder + u"/Plan.md"_s, "# Plan\nfrom the folder\n");
    running();
    clearLog();

    controller->setSyncFolder(folder);
    EXPECT_TRUE(log().contains(u"mirrored folder: "_s + folder));
    ASSERT_TRUE(waitForLine(u"sync (folder changed)"_s));
    settle();
    // The store has no notes yet, so no pairs are made and the file is imported as a new note
    // instead.
    EXPECT_TRUE(log().contains(u"bound Notes: 0 notes paired with files"_s)) << log().join(u'\n').toStdString();
    EXPECT_TRUE(log().contains(u"mirroring "_s + folder));
    ASSERT_TRUE(controller->mirror());
    EXPECT_EQ(noteTextAt(*controller->store(), u"Plan.md"_s), u"# Plan\nfrom the folder\n"_s);
    EXPECT_EQ(controller->pendingCount(), 0) << "the binding's import went up with the same pass";

    // A new file becomes a note; an import asks for a pass in a second
    // (seen alone once the note waits already, so the count doesn't rise).
    writeFile(folder + u"/Idea.md"_s, "# Idea\n");
    ASSERT_TRUE(waitUntil([&] { return noteTextAt(*controller->store(), u"Idea.md"_s).has_value(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return controller->scheduledAt().has_value(); }, 5000));
    // The first import asks for more than one pass, by the import and by the rising count. This
    // pause lets those requests pass, so that a late one can't replace the 1000 ms expected below.
    spin(300);
    writeFile(folder + u"/Idea.md"_s, "# Idea\nmore\n");
    ASSERT_TRUE(waitUntil([&] { return noteTextAt(*controller->store(), u"Idea.md"_s) == u"# Idea\nmore\n"_s; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return scheduledIn() == 1000; }, 5000)) << scheduledIn();
    clearLog();
    clock.advance(1000);
    EXPECT_EQ(passLines(), QStringList{u"sync (scheduled)"_s});
    settle();

    // The folder moved away: the mirror stops and says so, and a pass
    // neither binds nor clears that.
    const QString moved = temp.file(u"Moved"_s);
    ASSERT_TRUE(QDir().rename(folder, moved));
    // The file is written at the new place after the move, to show that the mirror stays with the
    // path and doesn't follow the renamed folder.
    writeFile(moved + u"/Later.md"_s, "# Later\n");
    const QString missing = u"The synced folder “Notes” can’t be found."_s;
    ASSERT_TRUE(waitUntil([&] { return !controller->mirror(); }, 10000));
    EXPECT_EQ(controller->notice(), missing);
    // A good pass normally clears the notice, but here it has to stay for as long as the folder is
    // missing.
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_EQ(controller->notice(), missing);
    EXPECT_FALSE(controller->mirror());
    EXPECT_FALSE(noteTextAt(*controller->store(), u"Later.md"_s)) << "nothing read from the moved folder";
    EXPECT_TRUE(noteTextAt(*controller->store(), u"Plan.md"_s)) << "no note deleted";

    // Put back: the same folder is mirrored again without a new binding.
    ASSERT_TRUE(QDir().rename(moved, folder));
    clearLog();
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_TRUE(controller->notice().isEmpty());
    ASSERT_TRUE(controller->mirror());
    // The store holds two notes, Plan and Idea, and both have their files in the folder. A new
    // binding would pair them and log exactly this line.
    EXPECT_FALSE(log().contains(u"bound Notes: 2 notes paired with files"_s));

    // Another folder stops the mirror at once; turning sync off too.
    const QString other = temp.file(u"Other"_s);
    QDir().mkpath(other);
    controller->setSyncFolder(other);
    // The old mirror is gone before the call returns, so nothing more is written to the former
    // folder. The new one is there only after the pass that follows.
    EXPECT_FALSE(controller->mirror());
    settle();
    ASSERT_TRUE(controller->mirror());
    EXPECT_TRUE(QFileInfo::exists(other + u"/Plan.md"_s)) << "the new folder gets the notes";
    controller->setEnabled(false);
    EXPECT_FALSE(controller->mirror());
}

TEST_F(SyncControllerTest, SettingsAndFolderFavouritesTravelWhileSyncRuns)
{
    const QString folder = temp.file(u"Notes"_s);
    QDir().mkpath(folder);
    defaults.set(SyncController::folderKey, folder);
    NoteStoreOptions options;
    options.defaults = &defaults;
    options.openLastLibrary = false;
    options.dataFolder = temp.file(u"notes-a"_s);
    NoteStore notesA(options);
    // The pointer says which note store a device works with. It is set before that device starts,
    // moved to the second store for the second device, and moved back before the first one makes
    // its favourites sync again.
    notes = &notesA;
    running();
    ASSERT_TRUE(controller->settingsSync());
    ASSERT_TRUE(controller->favoritesSync());

    // The same user's second device, with a folder elsewhere.
    Defaults defaultsB{u"test.sync.b"_s, temp.file(u"b"_s)};
    FakeSecretStore secretsB;
    const QString folderB = temp.file(u"b/Notes"_s);
    QDir().mkpath(folderB);
    defaultsB.set(SyncController::serverKey, u"https://sync.example.org"_s);
    // Both devices use the same key but keep their folder at different paths, so a favourite can't
    // simply be copied as it stands.
    defaultsB.set(SyncController::folderKey, folderB);
    secretsB.items.insert(SyncController::keyService, "alice-key");
    options.defaults = &defaultsB;
    options.dataFolder = temp.file(u"notes-b"_s);
    NoteStore notesB(options);
    notes = &notesB;
    std::unique_ptr<SyncController> deviceB = makeDevice(defaultsB, secretsB, u"b/data"_s);
    deviceB->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return deviceB->isRunning() && deviceB->lastSynced(); }, 10000));

    defaults.set(u"theme"_s, u"dark"_s);
    notesA.setFavorite(u"folder:"_s + folder + u"/Work"_s, true);
    // This favourite lies outside the synced folder and has no counterpart on another device, so
    // it must not travel.
    notesA.setFavorite(u"file:/elsewhere/a.md"_s, true);
    spin(100);
    controller->syncSoon(u"manual"_s);
    settle();
    EXPECT_EQ(controller->pendingCount(), 0);
    deviceB->syncSoon(u"manual"_s);
    ASSERT_TRUE(waitUntil([&] { return defaultsB.stringValue(u"theme"_s) == u"dark"_s; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !notesB.favorites().isEmpty(); }, 10000));
    // The path is rebuilt for the receiving device: "Work" under the first folder arrives as
    // "Work" under the second one.
    EXPECT_EQ(notesB.favorites(), QStringList{u"folder:"_s + folderB + u"/Work"_s}) << "only what lies in the folder";
    spin(100);
    // Applying a received value must not count as a local change. Otherwise each device would send
    // back what it had just fetched, and the two would keep answering each other.
    EXPECT_EQ(deviceB->pendingCount(), 0) << "nothing written back";

    // Another folder makes the favourites sync anew, mapping that folder;
    // sync off drops both.
    notes = &notesA;
    const QString other = temp.file(u"Other"_s);
    QDir().mkpath(other);
    controller->setSyncFolder(other);
    settle();
    ASSERT_TRUE(controller->favoritesSync());
    notesA.setFavorite(u"folder:"_s + other + u"/Plans"_s, true);
    EXPECT_TRUE(waitUntil(
        [&] {
            // The store keeps the path relative to the synced folder: "Plans" inside the other
            // folder is saved as "folder:Plans". If the old folder were still being mapped, the
            // new favourite would lie outside it and not appear here.
            return controller->store()->settingValue(u"favorites"_s).value_or(QString()).contains(u"\"folder:Plans\""_s);
        },
        5000))
        << controller->store()->settingValue(u"favorites"_s).value_or(QString()).toStdString();
    controller->setEnabled(false);
    EXPECT_FALSE(controller->settingsSync());
    EXPECT_FALSE(controller->favoritesSync());
    deviceB.reset();
}

} // namespace
