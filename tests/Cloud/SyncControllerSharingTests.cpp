// The sync controller's shared folders: the folder of a path, the locked
// notes of a folder, sharing, the share, stopping and leaving, and joining
// an invitation under "Shared/", over the in-process record service.
#include "SyncControllerFixture.h"

#include "Database/SyncZone.h"

#include <QDir>
#include <QFile>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Failure = SyncController::SharingFailure;
using Outcome = SyncController::ShareOutcome;

// The helpers turn the controller's callback operations into plain calls: each starts one, runs
// the event loop until the answer is there or five seconds have passed, and returns the result.
// They use the fixture's controller, so a test calls make() or running() first. aliceShares goes
// to the service directly and needs no controller.
class SyncControllerSharingTest : public SyncControllerFixture {
protected:
    // Runs an operation and waits for its answer.
    Outcome prepare(const QString &path)
    {
        std::optional<Outcome> got;
        controller->prepareShare(path, [&](const Outcome &outcome) { got = outcome; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 5000));
        // A little longer than the answer, so that work queued behind it also runs before the test
        // looks at rows or the log.
        spin(20);
        return got.value_or(Outcome{});
    }
    std::optional<Failure> stop(const SharedFolder &folder)
    {
        // Two layers: the outer optional is empty until the callback has run, the inner one is
        // empty when stopping succeeded. With a single optional, success and no answer yet would
        // look the same.
        std::optional<std::optional<Failure>> got;
        controller->stopSharing(folder, [&](const std::optional<Failure> &failure) { got = failure; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 5000));
        spin(20);
        return got.value_or(std::nullopt);
    }
    void accept(const QString &address)
    {
        controller->acceptShare(address);
        bool done = false;
        // acceptShare takes no callback, so the end is learned from waitForSharing. It is asked
        // after acceptShare, so that there is an operation to wait for; tests read the notice
        // right after this helper.
        controller->waitForSharing([&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, 5000));
        spin(20);
    }
    // A share of alice's, made on the service as her other device would,
    // with an invitation for `invitee`.
    QString aliceShares(const QString &zoneName, const QString &title, const QString &invitee = u"bob"_s)
    {
        // The order counts: the zone has to exist before it can be shared, and the share before
        // anyone is invited to it. The zone's owner is the current user because the calls go
        // through alice's own service. The returned address is what acceptShare takes.
        const ZoneId zone{zoneName, currentUserOwner};
        alice->saveZones({zone});
        alice->createShare(zone, title);
        return alice->invite(zone, invitee, true);
    }
    QStringList mounts() const
    {
        QStringList list;
        for (const SharedFolder &folder : controller->sharedFolders()) list << folder.mount;
        return list;
    }
    void addNote(const QString &relPath, bool locked)
    {
        const auto store = controller->store();
        store->createNote(u"# Note\n\ntext"_s, relPath, QUuid::createUuid(), QDateTime::currentDateTime());
        // createNote is given no lock state, so the flag is set on the finished row, found by its
        // path.
        if (locked)
            store->write([&](DatabaseConnection &db) { db.execute(u"UPDATE note SET isLocked = 1 WHERE relPath = ?"_s, relPath); });
    }
};

// A path counts when it lies below the synced folder once links and ".." are resolved. The synced
// folder itself has no relative path, with or without a trailing slash. Notes2 only begins with
// the same letters as Notes, so comparing plain text prefixes would wrongly let it in.
TEST_F(SyncControllerSharingTest, RelativePathsInsideTheSyncedFolderOnly)
{
    // The folders are really made on disk, since a link can only be resolved to something that
    // exists.
    QDir().mkpath(temp.file(u"Notes/A/B"_s));
    QDir().mkpath(temp.file(u"Notes2/A"_s));
    ASSERT_TRUE(QFile::link(temp.file(u"Notes/A"_s), temp.file(u"link"_s)));
    make().setSyncFolder(temp.file(u"Notes"_s));
    struct Case {
        std::optional<QString> folder;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {temp.file(u"Notes"_s), std::nullopt},
        {temp.file(u"Notes/"_s), std::nullopt},
        {temp.file(u"Notes/A/B"_s), u"A/B"_s},
        {temp.file(u"Notes/A/../A/B"_s), u"A/B"_s},
        {temp.file(u"link/B"_s), u"A/B"_s},
        {temp.file(u"Notes2/A"_s), std::nullopt},
        {temp.path(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controller->syncedRelativePath(c.folder), c.expected) << c.folder.value_or(u"(none)"_s).toStdString();

    // Reached through a link, the synced folder itself still matches.
    controller->setSyncFolder(temp.file(u"link"_s));
    // The link leads to Notes/A, so that is now the synced folder and Notes/A/B shortens to "B"
    // where it was "A/B" before.
    EXPECT_EQ(controller->syncedRelativePath(temp.file(u"Notes/A/B"_s)), u"B"_s);
    controller->setSyncFolder({});
    EXPECT_EQ(controller->syncedRelativePath(temp.file(u"Notes/A/B"_s)), std::nullopt);
}

// The names are chosen to catch loose matching. "_" and "%" are wildcards in an SQL LIKE pattern:
// unescaped, A_1 would also count AB1/three.md, and 50% would also count 50x/six.md. "A_1 copy"
// and "A_1.md" begin with the folder's name but do not lie in it. That leaves one.md and
// Deep/two.md for A_1, as open.md is not locked.
TEST_F(SyncControllerSharingTest, LockedNotesCountOnlyBelowTheFolderItself)
{
    make();
    addNote(u"A_1/one.md"_s, true);
    addNote(u"A_1/Deep/two.md"_s, true);
    addNote(u"A_1/open.md"_s, false);
    addNote(u"AB1/three.md"_s, true);
    addNote(u"A_1 copy/four.md"_s, true);
    addNote(u"50%/five.md"_s, true);
    addNote(u"50x/six.md"_s, true);
    addNote(u"A_1.md"_s, true);
    struct Case {
        QString folder;
        int expected;
    } cases[] = {
        {u"A_1"_s, 2}, {u"AB1"_s, 1}, {u"A_1/Deep"_s, 1}, {u"50%"_s, 1}, {u"50x"_s, 1}, {u"Other"_s, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(controller->lockedNoteCount(c.folder), c.expected) << c.folder.toStdString();
}

// The code is appended only when the failure carries one. With an empty description the bracketed
// part stands alone, without a leading space; without a code the description is left as it is.
TEST_F(SyncControllerSharingTest, FailureTextsNameTheServerCodeOnlyForItsFailures)
{
    struct Case {
        Failure failure;
        QString expected;
    } cases[] = {
        {{u"The zone is gone."_s, 26}, u"The zone is gone. (sync server error 26)"_s},
        {{u""_s, 10}, u"(sync server error 10)"_s},
        {{u"The disk is full."_s, std::nullopt}, u"The disk is full."_s},
        {SyncController::sharingFailure(SyncController::SharingError::syncOff),
         u"Turn on “Sync with server” in Settings to share folders."_s},
    };
    for (const Case &c : cases) EXPECT_EQ(SyncController::errorText(c.failure), c.expected);
}

TEST_F(SyncControllerSharingTest, SyncOffRefusesEveryOperationAndAcceptingSaysWhatToDo)
{
    make();
    // Made up and not in the store: with sync off, the operations answer with syncOff and do not
    // need the share to exist.
    const SharedFolder folder = SharedFolder::make(u"Share-X|__defaultOwner__"_s, u"Trip"_s, u"Trip"_s, true);
    const Failure off = SyncController::sharingFailure(SyncController::SharingError::syncOff);
    EXPECT_EQ(prepare(u"Trip"_s).failure, off);
    std::optional<Outcome> existing;
    controller->existingShare(folder, [&](const Outcome &outcome) { existing = outcome; });
    // Checked without waiting, because with sync off the callback runs before existingShare
    // returns.
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->failure, off);
    EXPECT_EQ(stop(folder), off);
    // Called directly and not through accept(), as the notice is already set when acceptShare
    // returns.
    controller->acceptShare(u"wenk-share:secret"_s);
    EXPECT_EQ(controller->notice(),
              u"Turn on “Sync with server” in Settings to open folders shared with you, then open the link again."_s);
    EXPECT_TRUE(controller->store()->sharedFolders().isEmpty());
}

TEST_F(SyncControllerSharingTest, SharingTwiceKeepsOneRowAndOneShareAndStoppingRemovesIt)
{
    running();
    addNote(u"Trip/Day 1.md"_s, false);
    // Cleared so that the log lines checked below can only come from this share.
    clearLog();
    const Outcome first = prepare(u"Trip"_s);
    ASSERT_TRUE(first.share) << first.failure.value_or(Failure{}).description.toStdString();
    EXPECT_EQ(first.share->title, u"Trip"_s);
    EXPECT_TRUE(waitUntil([&] { return controller->sharedFolders().size() == 1; }, 5000));
    // A copy, not a reference: it is used again further down, after its row has been removed.
    const SharedFolder folder = controller->sharedFolders().value(0);
    EXPECT_TRUE(folder.isOwner);
    EXPECT_EQ(folder.title, u"Trip"_s);
    EXPECT_TRUE(folder.zone.startsWith(u"Share-"_s) && folder.zone.endsWith(u"|__defaultOwner__"_s)) << folder.zone.toStdString();
    // The four parts are "Share-" with 6 characters, 36 for the unique part, 1 for the bar and 16
    // for "__defaultOwner__", 59 in all.
    EXPECT_EQ(folder.zone.size(), 6 + 36 + 1 + 16);
    EXPECT_EQ(controller->sharedFolder(u"Trip"_s), folder);
    // Only the exact path of a shared folder finds it; a path below it does not.
    EXPECT_EQ(controller->sharedFolder(u"Trip/Day"_s), std::nullopt);
    EXPECT_EQ(controller->sharedFolder(std::nullopt), std::nullopt);
    EXPECT_TRUE(log().contains(u"shared Trip"_s));
    EXPECT_TRUE(waitForLine(u"sync (folder shared)"_s));
    settle();

    const Outcome second = prepare(u"Trip"_s);
    ASSERT_TRUE(second.share);
    // The same record ID shows that the second call returned the share already there and did not
    // make another.
    EXPECT_EQ(second.share->record.recordID(), first.share->record.recordID());
    settle();
    EXPECT_EQ(controller->store()->sharedFolders().size(), 1);

    std::optional<Outcome> existing;
    controller->existingShare(controller->sharedFolders().value(0), [&](const Outcome &outcome) { existing = outcome; });
    ASSERT_TRUE(waitUntil([&] { return existing.has_value(); }, 5000));
    ASSERT_TRUE(existing->share);
    EXPECT_EQ(existing->share->title, u"Trip"_s);

    clearLog();
    EXPECT_EQ(stop(controller->sharedFolders().value(0)), std::nullopt);
    EXPECT_TRUE(log().contains(u"stopped sharing Trip"_s));
    EXPECT_TRUE(waitForLine(u"sync (sharing ended)"_s));
    settle();
    EXPECT_TRUE(controller->sharedFolders().isEmpty());
    // The notes stay, back in the own zone.
    EXPECT_EQ(controller->store()->noteCount(), 1);
    // A zone already gone on the server is done all the same.
    alice->deleteZones({ZoneId{SyncZone::split(folder.zone)->first, currentUserOwner}}, u"deleted"_s);
    // The stop above removed the row, so the saved copy is handed to the store again to give the
    // second stop something to remove.
    controller->store()->touchSharedFolder(folder);
    EXPECT_EQ(stop(folder), std::nullopt);
    EXPECT_TRUE(controller->store()->sharedFolders().isEmpty());
}

// A folder that was not shared before must not look shared after a failed attempt, although its
// zone was already made on the server. The next test covers the opposite case, where an earlier
// share exists and its row must survive a failure.
TEST_F(SyncControllerSharingTest, AFirstShareThatFailsLeavesNoRow)
{
    running();
    {
        // Saving the share fails; the zone is made all the same.
        std::lock_guard guard(alice->hookLock);
        alice->before = [](FaultyCkService::Op op, RecordScope, qsizetype) {
            if (op == FaultyCkService::Op::share) throw RecordFailure(RecordCode::quotaExceeded, u"full"_s);
        };
    }
    const Outcome outcome = prepare(u"Trip"_s);
    ASSERT_TRUE(outcome.failure);
    // The service's code reaches the caller unchanged, so errorText can show it.
    EXPECT_EQ(outcome.failure->serverCode, RecordCode::quotaExceeded);
    settle();
    EXPECT_TRUE(controller->store()->sharedFolders().isEmpty());
}

TEST_F(SyncControllerSharingTest, SharingAgainWhileTheServerIsOutOfReachKeepsTheShare)
{
    running();
    addNote(u"Trip/Day 1.md"_s, false);
    ASSERT_TRUE(prepare(u"Trip"_s).share);
    settle();
    const QList<SharedFolder> before = controller->store()->sharedFolders();
    ASSERT_EQ(before.size(), 1);
    // Unlike the hook in the test before, this one fails each request of alice's service, whatever
    // its kind, and the sync passes with it.
    failRequests(*alice, RecordCode::internalError);
    const Outcome outcome = prepare(u"Trip"_s);
    EXPECT_TRUE(outcome.failure);
    healRequests(*alice);
    settle();
    // Whole rows are compared, so a row that was removed and made anew with another zone would be
    // noticed.
    EXPECT_EQ(controller->store()->sharedFolders(), before);
    std::optional<Outcome> existing;
    controller->existingShare(before.value(0), [&](const Outcome &got) { existing = got; });
    ASSERT_TRUE(waitUntil([&] { return existing.has_value(); }, 5000));
    EXPECT_TRUE(existing->share) << "the share stays on the server";
}

// A title becomes a single folder name: "Plans/2026" turns into "Plans-2026", as a slash would
// start a subfolder, and a blank title becomes "Shared Folder". The third title is then the same
// as the first one's cleaned name, so its mount gets " 2". The cases build on each other and must
// run in this order.
TEST_F(SyncControllerSharingTest, AcceptedSharesMountUnderSharedWithPlainUniqueNames)
{
    // running() would sign in as alice, so the same steps are done here with bob's key, by which
    // the fixture picks his service.
    signIn("bob-key");
    make().setEnabled(true);
    ASSERT_TRUE(waitForLine(u"sync (signed in)"_s));
    settle();
    struct Case {
        QString zone, title, mount;
    } cases[] = {
        {u"Z1"_s, u"Plans/2026"_s, u"Shared/Plans-2026"_s},
        {u"Z2"_s, u"  "_s, u"Shared/Shared Folder"_s},
        {u"Z3"_s, u"Plans-2026"_s, u"Shared/Plans-2026 2"_s},
    };
    for (const Case &c : cases) {
        // Without this, the "share accepted" line of an earlier case would satisfy the wait below.
        clearLog();
        accept(aliceShares(c.zone, c.title));
        EXPECT_TRUE(waitUntil([&] { return mounts().contains(c.mount); }, 5000)) << c.mount.toStdString() << " in "
                                                                                << mounts().join(u", "_s).toStdString();
        EXPECT_TRUE(waitForLine(u"sync (share accepted)"_s));
        settle();
    }
    const auto folder = controller->sharedFolder(u"Shared/Plans-2026"_s);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->isOwner);
    // The stored title is the cleaned one, not alice's "Plans/2026".
    EXPECT_EQ(folder->title, u"Plans-2026"_s);
    // The same share again keeps its row and mount.
    accept(alice->invite(ZoneId{u"Z1"_s, currentUserOwner}, u"bob"_s, true));
    settle();
    EXPECT_EQ(controller->store()->sharedFolders().size(), 3);
    EXPECT_EQ(controller->sharedFolder(u"Shared/Plans-2026"_s)->zone, folder->zone);
    // No line of the log holds an address.
    for (const QString &line : log()) EXPECT_FALSE(line.contains(u"wenk-share"_s)) << line.toStdString();
}

TEST_F(SyncControllerSharingTest, AnUninvitedUserCannotOpenTheAddress)
{
    signIn("bob-key");
    make().setEnabled(true);
    ASSERT_TRUE(waitForLine(u"sync (signed in)"_s));
    settle();
    // Meant for carol: bob holds the address anyway.
    rules->addUser(u"carol"_s);
    const QString address = aliceShares(u"Z1"_s, u"Trip"_s, u"carol"_s);
    accept(address);
    EXPECT_TRUE(controller->notice().startsWith(u"Couldn’t open the shared folder: "_s)) << controller->notice().toStdString();
    // The notice and the log may give the reason for the failure, but not the address itself.
    EXPECT_FALSE(controller->notice().contains(address));
    EXPECT_TRUE(controller->store()->sharedFolders().isEmpty());
    const QStringList lines = log();
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(u"accepting the share failed: "_s);
    }));
    for (const QString &line : lines) EXPECT_FALSE(line.contains(address)) << line.toStdString();
}

// The member's side of stopping: the same call that leaves an owner's notes in place takes the
// folder's notes away here, because the zone belongs to alice. Mine.md lies outside the folder and
// shows that nothing else is removed.
TEST_F(SyncControllerSharingTest, LeavingTakesTheFolderAndItsNotesOut)
{
    signIn("bob-key");
    make().setEnabled(true);
    ASSERT_TRUE(waitForLine(u"sync (signed in)"_s));
    settle();
    accept(aliceShares(u"Z1"_s, u"Trip"_s));
    ASSERT_TRUE(waitUntil([&] { return mounts() == QStringList{u"Shared/Trip"_s}; }, 5000));
    addNote(u"Shared/Trip/Day 1.md"_s, false);
    addNote(u"Mine.md"_s, false);
    // Sent, so the folder's note is the zone's own and goes with it.
    controller->syncSoon(u"test"_s);
    settle();
    // A note still waiting to be sent would make the check below meaningless, so the test ends
    // here if the queue is not empty.
    ASSERT_EQ(controller->pendingCount(), 0);
    clearLog();
    EXPECT_EQ(stop(controller->sharedFolders().value(0)), std::nullopt);
    // For a folder owned by someone else the log says "left" and the mount, where an owner's stop
    // says "stopped sharing".
    EXPECT_TRUE(log().contains(u"left Shared/Trip"_s));
    EXPECT_TRUE(waitUntil([&] { return controller->sharedFolders().isEmpty(); }, 5000));
    settle();
    QStringList paths;
    for (const StoredNote &note : controller->store()->allNotes()) paths << note.relPath;
    EXPECT_FALSE(paths.join(u'\n').contains(u"Shared/Trip/"_s)) << paths.join(u", "_s).toStdString();
    EXPECT_TRUE(paths.contains(u"Mine.md"_s));
}

} // namespace
