// Sharing a folder as the user meets it: the checks and alerts before and
// after the sync controller's work, the sharing dialog of an owner and of a
// participant, and their pictures, over the in-process record service.
#include "Cloud/SyncControllerFixture.h"

#include "Appearance/AppTheme.h"
#include "Sharing/FolderSharing.h"
#include "Sharing/ShareDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Alert = FolderSharing::Alert;
using Failure = SyncController::SharingFailure;

// Runs the sharing flows with a presenter that records each alert and answers from a list, so no
// message box waits for a click. Tests fill answers before a call and read alerts after it.
class FolderSharingTest : public SyncControllerFixture {
protected:
    // The parent given to the sharing flows; the dialogs they open are found as its children.
    QWidget window;
    QList<Alert> alerts;
    // The answers the next alerts get, in order; -1 once they run out.
    QList<int> answers;

    void SetUp() override
    {
        SyncControllerFixture::SetUp();
        // The presenter is shared by the whole process and this one captures the fixture, so
        // TearDown has to clear it.
        FolderSharing::setPresenter([this](const Alert &alert, QWidget *) {
            alerts.append(alert);
            // The answer is the index of a button: for {"Share Anyway", "Cancel"} 0 goes ahead and
            // 1 cancels. With no answer left, -1 stands for no button.
            return answers.isEmpty() ? -1 : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        FolderSharing::setPresenter({});
        // The dialogs were made with the controller, so they go before the base class takes down
        // the rest.
        const auto dialogs = window.findChildren<ShareDialog *>();
        qDeleteAll(dialogs);
        SyncControllerFixture::TearDown();
    }
    void lockNote(const QString &relPath)
    {
        const auto store = controller->store();
        store->createNote(u"# Secret\n"_s, relPath, QUuid::createUuid(), QDateTime::currentDateTime());
        // Sets only the flag and encrypts nothing, which is enough for the check that counts
        // locked notes in a folder.
        store->write([&](DatabaseConnection &db) { db.execute(u"UPDATE note SET isLocked = 1 WHERE relPath = ?"_s, relPath); });
    }
    // The dialog opens only when the share is ready, so this waits up to five seconds. It returns
    // null if none came, which callers have to assert on.
    ShareDialog *dialog()
    {
        waitUntil([&] { return !window.findChildren<ShareDialog *>().isEmpty(); }, 5000);
        const auto found = window.findChildren<ShareDialog *>();
        return found.isEmpty() ? nullptr : found.first();
    }
    void finishSharing()
    {
        bool done = false;
        // Also used to show that nothing happened: after a cancel, it gives work started by
        // mistake time to finish before the test looks. The short spin then delivers events still
        // queued.
        controller->waitForSharing([&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, 5000));
        spin(20);
    }
};

// The alerts are built from plain values, so this needs neither the fixture nor a controller. It
// fixes the exact wording, singular and plural, and that a path such as "Travel/Trip" is shown by
// its last part, "Trip".
TEST(FolderSharingTexts, AlertsByCaseTable)
{
    // One failure serves several cases: code 26 has to appear in the text for sharing and stay out
    // of the texts for stopping and leaving.
    const Failure server{u"The zone is gone."_s, 26};
    struct Case {
        Alert alert;
        Alert expected;
    } cases[] = {
        {FolderSharing::lockedNotes(1),
         {u"1 locked note in this folder"_s,
          u"People you share the folder with will see it but can’t open it: its key stays on this computer."_s,
          {u"Share Anyway"_s, u"Cancel"_s}}},
        {FolderSharing::lockedNotes(3),
         {u"3 locked notes in this folder"_s,
          u"People you share the folder with will see them but can’t open them: its key stays on this computer."_s,
          {u"Share Anyway"_s, u"Cancel"_s}}},
        {FolderSharing::sharingFailed(u"Travel/Trip"_s, server),
         {u"Couldn’t share “Trip”"_s, u"The zone is gone. (sync server error 26)"_s, {}}},
        {FolderSharing::openFailed({u"Offline."_s, std::nullopt}), {u"Couldn’t open sharing"_s, u"Offline."_s, {}}},
        {FolderSharing::stopSharing(u"Trip"_s),
         {u"Stop sharing “Trip”?"_s, u"People you shared it with lose the folder. Its notes stay in your library."_s,
          {u"Stop Sharing"_s, u"Cancel"_s}}},
        {FolderSharing::leave(u"Trip"_s),
         {u"Leave “Trip”?"_s, u"The folder and its notes leave your library on all your devices. Others keep it."_s,
          {u"Leave"_s, u"Cancel"_s}}},
        // Stopping shows the plain description, without the code.
        {FolderSharing::stopFailed(true, server), {u"Couldn’t stop sharing"_s, u"The zone is gone."_s, {}}},
        {FolderSharing::stopFailed(false, server), {u"Couldn’t leave the folder"_s, u"The zone is gone."_s, {}}},
        {FolderSharing::syncNeeded(),
         {u"Sharing needs sync"_s, u"Turn on “Sync with server” in Settings to share folders."_s, {}}},
    };
    // Compared field by field, so that a failure shows which text differs.
    for (const Case &c : cases) {
        EXPECT_EQ(c.alert.title, c.expected.title);
        EXPECT_EQ(c.alert.message, c.expected.message);
        EXPECT_EQ(c.alert.buttons, c.expected.buttons);
    }
}

TEST_F(FolderSharingTest, WithoutSyncSharingSaysSoAndShareesFolderOpensItsSharingInstead)
{
    // The controller is made but sync isn't running, which is the state both halves of this test
    // need.
    make();
    FolderSharing::share(*controller, &window, u"Trip"_s);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, u"Sharing needs sync"_s);
    EXPECT_TRUE(controller->store()->sharedFolders().isEmpty());

    // A folder shared already skips the check and opens its sharing, which
    // cannot be reached without sync.
    alerts.clear();
    // Written straight to the database, in place of a share made earlier while sync was on. The
    // first value is the zone's name and owner joined by "|", the last says that this user owns
    // it.
    controller->store()->touchSharedFolder(SharedFolder::make(u"Share-A|__defaultOwner__"_s, u"Trip"_s, u"Trip"_s, true));
    // The controller's list follows the database with a delay. Without the wait, share() could
    // still take the folder for an unshared one and give the first alert again.
    ASSERT_TRUE(waitUntil([&] { return controller->sharedFolder(u"Trip"_s).has_value(); }, 5000));
    FolderSharing::share(*controller, &window, u"Trip"_s);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), FolderSharing::openFailed(SyncController::sharingFailure(SyncController::SharingError::syncOff)));
}

TEST_F(FolderSharingTest, LockedNotesAskFirstAndCancelSharesNothing)
{
    running();
    lockNote(u"Trip/Secret.md"_s);
    // Index 1 is "Cancel", the second button of the locked notes alert; the 0 further down is
    // "Share Anyway".
    answers = {1};
    FolderSharing::share(*controller, &window, u"Trip"_s);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), FolderSharing::lockedNotes(1));
    finishSharing();
    EXPECT_TRUE(controller->store()->sharedFolders().isEmpty());
    // The missing log line shows that the cancel came before the controller had begun, not that a
    // share was made and undone.
    EXPECT_FALSE(log().contains(u"sharing: preparing Trip"_s));

    answers = {0};
    FolderSharing::share(*controller, &window, u"Trip"_s);
    // Checked without waiting: the preparation has to be logged before share() returns, while the
    // dialog comes later.
    EXPECT_TRUE(log().contains(u"sharing: preparing Trip"_s));
    ShareDialog *shown = dialog();
    ASSERT_TRUE(shown);
    // Blocks the window it belongs to and leaves the application's other windows usable.
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown->participantLines(), QStringList{u"alice (you) · Owner"_s});
    EXPECT_EQ(controller->store()->sharedFolders().size(), 1);
}

// The controller's list of shared folders follows the database a moment
// after a share is made: a dialog opened before it caught up invited people
// into the own zone, which has no share ("The zone is not shared").
TEST_F(FolderSharingTest, AFolderJustSharedIsItsSharesZoneBeforeTheListShowsIt)
{
    running();
    CkShare share;
    // The zone is part of the share's record ID. Name "Share-1" and owner "__defaultOwner__"
    // become the "Share-1|__defaultOwner__" expected below.
    share.record = CkRecord(u"cloudkit.share"_s, CkRecordID{u"cloudkit.zoneshare"_s, {u"Share-1"_s, u"__defaultOwner__"_s}});
    // Makes sure the list doesn't know the folder yet, so the answer below has to be built from
    // the share and the path asked for.
    ASSERT_FALSE(controller->sharedFolder(u"Trip"_s));
    const SharedFolder unlisted = FolderSharing::sharedFolderOf(*controller, u"Trip"_s, share);
    EXPECT_EQ(unlisted.zone, u"Share-1|__defaultOwner__"_s);
    EXPECT_EQ(unlisted.mount, u"Trip"_s);
    EXPECT_TRUE(unlisted.isOwner);

    // Once listed, the row itself.
    controller->store()->touchSharedFolder(SharedFolder::make(u"Share-2|__defaultOwner__"_s, u"Trip"_s, u"Trip"_s, true));
    ASSERT_TRUE(waitUntil([&] { return controller->sharedFolder(u"Trip"_s).has_value(); }, 5000));
    // The same share is passed again but the row names another zone, so "Share-2" in the answer
    // proves that a listed row wins over the share.
    EXPECT_EQ(FolderSharing::sharedFolderOf(*controller, u"Trip"_s, share).zone, u"Share-2|__defaultOwner__"_s);
}

TEST_F(FolderSharingTest, TheOwnerInvitesAndCopiesAnAddressNeverShown)
{
    running();
    FolderSharing::share(*controller, &window, u"Trip"_s);
    ShareDialog *shown = dialog();
    ASSERT_TRUE(shown);
    // With no user typed there is nobody to invite, and with no invitation made there is no
    // address to copy.
    EXPECT_FALSE(shown->inviteButton()->isEnabled());
    EXPECT_FALSE(shown->copyButton()->isEnabled());
    EXPECT_EQ(shown->endButton()->text(), u"Stop Sharing…"_s);

    shown->userField()->setText(u"bob"_s);
    // Index 1 is "Can view", as the participant line below shows; index 0 is "Can edit".
    shown->permissionChoice()->setCurrentIndex(1);
    shown->inviteButton()->click();
    // The copy button becoming enabled is the sign that the invitation was made. The participant
    // line may follow later and so has a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return shown->copyButton()->isEnabled(); }, 5000)) << shown->inviteStatus()->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown->participantLines().contains(u"bob · Invited · Can view"_s); }, 5000))
        << shown->participantLines().join(u" | "_s).toStdString();
    shown->copyButton()->click();
    // The clipboard is the one place the test reads the address from. It is then searched for in
    // each label of the dialog and each line of the log.
    const QString address = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(address.startsWith(u"wenk-share:"_s, Qt::CaseInsensitive)) << address.toStdString();
    for (const QLabel *label : shown->findChildren<QLabel *>()) EXPECT_FALSE(label->text().contains(address));
    for (const QString &line : log()) EXPECT_FALSE(line.contains(address));

    // Someone the server does not know.
    shown->userField()->setText(u"nobody@example.org"_s);
    shown->inviteButton()->click();
    // Only the beginning is compared, since the rest is the reason for the failure.
    EXPECT_TRUE(waitUntil([&] { return shown->inviteStatus()->text().startsWith(u"Couldn’t invite nobody@example.org: "_s); }, 5000))
        << shown->inviteStatus()->text().toStdString();
}

// The owner's dialog changes a participant's permission and removes them;
// the lines follow the server. A participant's dialog has neither control.
TEST_F(FolderSharingTest, TheOwnerChangesAndRemovesParticipants)
{
    // Carol gets a mail address as well, so that she can be invited by it and still be listed by
    // her user name.
    rules->addUser(u"carol"_s, std::nullopt, 0, u"carol@example.org"_s);
    running();
    FolderSharing::share(*controller, &window, u"Trip"_s);
    ShareDialog *shown = dialog();
    ASSERT_TRUE(shown);
    // The second invitee is typed in mixed case: the address has to match regardless of case, the
    // status repeats it as typed, and the line shows "carol".
    for (const QString &invitee : {u"bob"_s, u"Carol@Example.org"_s}) {
        shown->userField()->setText(invitee);
        shown->permissionChoice()->setCurrentIndex(0);
        shown->inviteButton()->click();
        // Each invitation has to be confirmed before the next is typed, as both go through the
        // same field and status line.
        ASSERT_TRUE(waitUntil([&] { return shown->inviteStatus()->text().startsWith(u"Invited "_s + invitee); }, 5000))
            << shown->inviteStatus()->text().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return shown->participantLines().size() == 3; }, 5000));
    EXPECT_EQ(shown->participantLines(),
              (QStringList{u"alice (you) · Owner"_s, u"bob · Invited · Can edit"_s, u"carol · Invited · Can edit"_s}));
    // The owner's own row has neither control, so owners can't lower their own permission or
    // remove themselves here.
    EXPECT_FALSE(shown->permissionMenu(u"alice"_s));
    EXPECT_FALSE(shown->removeButton(u"alice"_s));
    ASSERT_TRUE(shown->permissionMenu(u"bob"_s) && shown->removeButton(u"bob"_s));
    EXPECT_EQ(shown->permissionMenu(u"bob"_s)->currentText(), u"Can edit"_s);

    shown->permissionMenu(u"bob"_s)->setCurrentIndex(1);
    // A combo box emits activated only for a choice made by the user, not for setCurrentIndex(),
    // so the test emits it to stand in for the click.
    Q_EMIT shown->permissionMenu(u"bob"_s)->activated(1);
    EXPECT_TRUE(waitUntil([&] { return shown->participantLines().contains(u"bob · Invited · Can view"_s); }, 5000))
        << shown->participantLines().join(u" | "_s).toStdString();
    // Looked up again and not kept from before, since the rows may have been rebuilt after the
    // change.
    ASSERT_TRUE(shown->permissionMenu(u"bob"_s));
    EXPECT_EQ(shown->permissionMenu(u"bob"_s)->currentText(), u"Can view"_s);

    shown->removeButton(u"carol"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return shown->participantLines().size() == 2; }, 5000));
    EXPECT_EQ(shown->participantLines(), (QStringList{u"alice (you) · Owner"_s, u"bob · Invited · Can view"_s}));
    EXPECT_EQ(shown->inviteStatus()->text(), u"Removed carol."_s);

    // Someone no longer there: the server's answer, and nothing else changes.
    std::optional<Failure> failure;
    bool done = false;
    // Carol's row and its button are gone, so the controller is called directly. The answer is
    // empty on success, and here it has to carry the server's code for an unknown item.
    controller->removeParticipant(*controller->sharedFolder(u"Trip"_s), u"carol"_s, [&](const auto &answer) {
        failure = answer;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->serverCode, RecordCode::unknownItem);

    // A participant's dialog: no menu, no "Remove".
    CkShare share;
    share.participants = {{u"alice"_s, CkShareParticipant::Permission::readWrite, CkShareParticipant::AcceptanceStatus::accepted, true},
                          {u"bob"_s, CkShareParticipant::Permission::readOnly, CkShareParticipant::AcceptanceStatus::accepted, false}};
    // The false marks the folder as someone else's, which makes this a participant's dialog. It
    // has no parent and lives on the stack, so dialog() and TearDown don't see it.
    ShareDialog joined(*controller, SharedFolder::make(u"Trip|alice"_s, u"Shared/Trip"_s, u"Trip"_s, false), share);
    EXPECT_EQ(joined.participantLines(), (QStringList{u"alice · Owner"_s, u"bob · Joined · Can view"_s}));
    // Bob can't change even his own entry; the permission still shows in his line as text.
    EXPECT_FALSE(joined.permissionMenu(u"bob"_s));
    EXPECT_FALSE(joined.removeButton(u"bob"_s));
}

TEST_F(FolderSharingTest, StoppingAsksAndCancelKeepsTheShare)
{
    running();
    FolderSharing::share(*controller, &window, u"Trip"_s);
    ASSERT_TRUE(dialog());
    // The dialog can be open before the list shows the folder, and the next line needs the listed
    // row.
    ASSERT_TRUE(waitUntil([&] { return controller->sharedFolder(u"Trip"_s).has_value(); }, 5000));
    // A copy, since both calls below need the folder and the second takes it off the list.
    const SharedFolder folder = *controller->sharedFolder(u"Trip"_s);

    answers = {1};
    FolderSharing::stopOrLeave(*controller, &window, folder);
    EXPECT_EQ(alerts.last(), FolderSharing::stopSharing(u"Trip"_s));
    // Waits before checking that the share is still there; otherwise a stop started by mistake
    // could go unnoticed.
    finishSharing();
    EXPECT_TRUE(controller->sharedFolder(u"Trip"_s).has_value());

    answers = {0};
    FolderSharing::stopOrLeave(*controller, &window, folder);
    finishSharing();
    EXPECT_TRUE(waitUntil([&] { return controller->sharedFolders().isEmpty(); }, 5000)) << log().join(u'\n').toStdString();
    // Two alerts are the two questions. A third would be a failure to stop, so its text is
    // printed.
    EXPECT_EQ(alerts.size(), 2) << alerts.last().title.toStdString() << alerts.last().message.toStdString();
}

TEST_F(FolderSharingTest, MenuItemsOnlyForFoldersStrictlyInsideTheSyncedFolder)
{
    // Parent folders are made along the way, so "Notes/Trip" and "Notes/Shared" exist as well.
    for (const QString &folder : {u"Notes/Trip/Day"_s, u"Notes/Other"_s, u"Notes/Shared/Plans"_s, u"Elsewhere"_s})
        QDir().mkpath(temp.file(folder));
    // Set before the controller is made, so that it knows the synced folder from the start.
    defaults.set(SyncController::folderKey, temp.file(u"Notes"_s));
    make();
    const QString trip = temp.file(u"Notes/Trip"_s);
    auto items = [&](const std::optional<QString> &path) {
        // Turns the menu into a list of its titles, with "-" for a divider, so whole menus can be
        // compared.
        return NoteMenus::dump(FolderSharing::menuItems(*controller, &window, path));
    };
    // Sync off: nothing.
    EXPECT_EQ(items(trip), QStringList{});
    // The controller without sync goes before running() sets up the one with sync.
    controller.reset();
    running();
    // A folder owned by carol: not being the owner is what turns "Stop Sharing…" into "Leave
    // Shared Folder…" in the last case.
    controller->store()->touchSharedFolder(SharedFolder::make(u"Plans|carol"_s, u"Shared/Plans"_s, u"Plans"_s, false));
    ASSERT_TRUE(waitUntil([&] { return controller->sharedFolders().size() == 1; }, 5000));
    struct Case {
        std::optional<QString> folder;
        QStringList expected;
    } cases[] = {
        {std::nullopt, {}},
        {temp.file(u"Notes"_s), {}},
        {temp.file(u"Elsewhere"_s), {}},
        {trip, {u"-"_s, u"Share Folder…"_s}},
        {temp.file(u"Notes/Shared/Plans"_s), {u"-"_s, u"Manage Sharing…"_s, u"Leave Shared Folder…"_s}},
    };
    // No folder, the synced folder itself and a folder outside it give no items at all, not even a
    // divider.
    for (const Case &c : cases) EXPECT_EQ(items(c.folder), c.expected) << c.folder.value_or(u"(none)"_s).toStdString();

    // "Share Folder…" shares it; then its owner manages or stops, and a
    // folder inside it has only the divider.
    FolderSharing::menuItems(*controller, &window, trip).last().action();
    ASSERT_TRUE(dialog());
    // Two folders: the one shared by carol from above and the trip just shared.
    ASSERT_TRUE(waitUntil([&] { return controller->sharedFolders().size() == 2; }, 5000));
    EXPECT_EQ(items(trip), (QStringList{u"-"_s, u"Manage Sharing…"_s, u"Stop Sharing…"_s}));
    EXPECT_EQ(items(temp.file(u"Notes/Trip/Day"_s)), QStringList{u"-"_s});
    EXPECT_TRUE(FolderSharing::isShared(*controller, trip));
    // Being inside a shared folder doesn't count as shared: "Trip" is, "Trip/Day" is not.
    EXPECT_FALSE(FolderSharing::isShared(*controller, temp.file(u"Notes/Trip/Day"_s)));
}

TEST_F(FolderSharingTest, AnAddressThatCannotBeOpenedSaysSoWithoutTheAddress)
{
    running();
    // Has the form of a share address but leads to no share, so the failure comes from looking it
    // up.
    FolderSharing::open(*controller, &window, u"wenk-share:nothing-here-0123456789"_s);
    finishSharing();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, u"Couldn’t open the shared folder"_s);
    // Searches for the end of the address only, so that a shortened form of it in the message
    // would be caught too.
    EXPECT_FALSE(alerts.first().message.contains(u"0123456789"_s));
    // The failure is also kept as the controller's notice, where it stays after the alert is
    // closed.
    EXPECT_TRUE(controller->notice().startsWith(u"Couldn’t open the shared folder: "_s));
}

// Saves a picture of each dialog and alert in the light and the dark theme. It checks that the
// files could be written and that the dialogs list three people; how they look is left to the eye.
TEST_F(FolderSharingTest, Screenshots)
{
    // No sync is needed, as the dialogs and alerts are built from values made here.
    make();
    auto participant = [](const QString &name, CkShareParticipant::AcceptanceStatus status,
                          CkShareParticipant::Permission permission, bool owner = false) {
        CkShareParticipant p;
        p.userName = name;
        p.acceptanceStatus = status;
        p.permission = permission;
        p.isOwner = owner;
        return p;
    };
    using Status = CkShareParticipant::AcceptanceStatus;
    using Permission = CkShareParticipant::Permission;
    CkShare share;
    share.title = u"Trip"_s;
    share.participants = {participant(u"owner"_s, Status::accepted, Permission::readWrite, true),
                          participant(u"writer"_s, Status::accepted, Permission::readWrite),
                          participant(u"reader"_s, Status::pending, Permission::readOnly)};
    const SharedFolder owned = SharedFolder::make(u"Share-A|__defaultOwner__"_s, u"Trip"_s, u"Trip"_s, true);
    const SharedFolder joined = SharedFolder::make(u"Trip|owner"_s, u"Shared/Trip"_s, u"Trip"_s, false);

    const Failure failure{u"The sync server couldn’t be reached."_s, 4};
    const QList<std::pair<QString, Alert>> alertCases{
        {u"sync-needed"_s, FolderSharing::syncNeeded()},
        {u"locked-notes"_s, FolderSharing::lockedNotes(1)},
        {u"share-failed"_s, FolderSharing::sharingFailed(u"Trip"_s, failure)},
        {u"share-gone"_s, FolderSharing::shareGone()},
        {u"open-failed"_s, FolderSharing::openFailed(failure)},
        {u"stop-sharing"_s, FolderSharing::stopSharing(u"Trip"_s)},
        {u"leave"_s, FolderSharing::leave(u"Trip"_s)},
        {u"stop-failed"_s, FolderSharing::stopFailed(true, failure)},
        {u"leave-failed"_s, FolderSharing::stopFailed(false, failure)},
        {u"open-link-failed"_s, FolderSharing::openLinkFailed({u"This invitation is for another user."_s, 10})},
    };
    // The theme belongs to the whole application, so it is put back at the end for the tests that
    // follow.
    const Theme before = AppTheme::current();
    for (const bool dark : {false, true}) {
        AppTheme::apply(dark ? Theme::graphite() : Theme::paper());
        const QString suffix = dark ? u"-dark.png"_s : u"-light.png"_s;
        for (const auto &[folder, name] : {std::pair{owned, u"owner"_s}, std::pair{joined, u"participant"_s}}) {
            CkShare shown = share;
            // The first entry is the owner and the second the writer, so the participant's picture
            // is drawn as the writer sees it.
            shown.currentUserParticipant = shown.participants.value(folder.isOwner ? 0 : 1);
            ShareDialog view(*controller, folder, shown);
            // At least 460 wide and as high as the layout asks: a hint of 400 by 300 would become
            // 460 by 300, a wider one stays as it is.
            view.resize(view.sizeHint().expandedTo(QSize(460, 0)));
            view.show();
            // Lets the events from showing the dialog, such as layout and painting, run before the
            // picture is taken.
            spin(30);
            EXPECT_EQ(view.participantLines().size(), 3);
            EXPECT_TRUE(view.grab().save(screenshotFolder() + u"/sharing-dialog-"_s + name + suffix));
        }
        for (const auto &[name, alert] : alertCases) {
            // Made without a parent, so the pointer here is its only owner. It is shown and not
            // executed, as a modal loop would wait for an answer.
            std::unique_ptr<QMessageBox> box(FolderSharing::makeAlertBox(alert, nullptr));
            box->show();
            spin(30);
            // The name joins case and theme, as in "sharing-alert-leave-dark.png", so no picture
            // overwrites another.
            EXPECT_TRUE(box->grab().save(screenshotFolder() + u"/sharing-alert-"_s + name + suffix));
        }
    }
    AppTheme::apply(before);
}

} // namespace
