// The Sync tab and the launch wiring over a sync controller running on the
// in-process service: the toggle, the switch question, the status row and
// its pictures.
#include "Cloud/SyncControllerFixture.h"

#include "Cloud/HttpCkService.h"
#include "support/TestCertificate.h"

#include "Events/AppEvents.h"
#include "Store/NoteStore.h"
#include "Sync/SyncLaunch.h"
#include "Sync/SyncSettingsModel.h"
#include "Sync/SyncSettingsView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Puts a note library and a settings model on top of the controller fixture. The model is
// constructed from the current controller and store, so a test that replaces either of them calls
// makeModel() again before it uses the model.
class SyncSettingsTest : public SyncControllerFixture {
protected:
    TempDir library;
    TempDir other;
    TempDir storeData;
    // The store's settings live in their own file under storeData, apart from the defaults the
    // tests change for the controller. This member must stay below storeData, because members are
    // initialised in the order of declaration and its initialiser calls storeData.file().
    Defaults storeDefaults{u"test.store"_s, storeData.file(u"config"_s)};
    std::unique_ptr<NoteStore> store;
    // The folder panel's answer and the starting folders it was opened at.
    std::optional<QString> panelAnswer;
    QStringList panelStarts;
    std::unique_ptr<SyncSettingsModel> model;

    void SetUp() override
    {
        SyncControllerFixture::SetUp();
        store = std::make_unique<NoteStore>(NoteStoreOptions{&storeDefaults, false, storeData.file(u"data"_s), {}});
    }
    void TearDown() override
    {
        // The model goes first because it was built over the controller and the store. The store
        // goes last, after the fixture's own tear-down.
        model.reset();
        SyncControllerFixture::TearDown();
        store.reset();
    }
    // Opens a folder holding one note and waits until the store has finished loading it. An ASSERT
    // in a helper ends only the helper, so after a timeout the calling test runs on with the
    // failure recorded.
    void openFolder(const QString &path)
    {
        writeFile(path + u"/Plan.md"_s, "# Plan\n");
        store->openFolder(path);
        ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }, 10000));
    }
    // Builds the model over the controller a test has already made, or makes one first if there is
    // none. A second call replaces the earlier model.
    SyncSettingsModel &makeModel()
    {
        if (!controller) make();
        SyncSettingsModel::Services services;
        // Stands in for the folder panel: it notes where the panel would have opened and returns
        // at once. An empty panelAnswer is a cancelled panel.
        services.chooseFolder = [this](const QString &, const QString &, const QString &start) {
            panelStarts.append(start);
            return panelAnswer;
        };
        model = std::make_unique<SyncSettingsModel>(*controller, *store, std::move(services));
        return *model;
    }
};

// Turning sync on needs a folder. A synced folder already set, or an open folder library, is taken
// without a question; with neither, the panel is shown, and cancelling it leaves sync off.
TEST_F(SyncSettingsTest, TheToggleTakesAFolderLibraryUnaskedAndOtherwiseAsks)
{
    struct Case {
        const char *name;
        bool folderLibrary;
        bool syncedFolderSet;
        std::optional<QString> panel;
        bool on;
        bool panelShown;
    } cases[] = {
        {"open folder library", true, false, std::nullopt, true, false},
        {"built-in, cancelled", false, false, std::nullopt, false, true},
        {"built-in, chosen", false, false, u"chosen"_s, true, true},
        {"synced folder set", false, true, std::nullopt, true, false},
    };
    signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with sync off, no synced folder and a new store, so a folder left by
        // the case before cannot decide this one.
        defaults.remove(SyncController::folderKey);
        defaults.set(SyncController::enabledKey, false);
        controller.reset();
        model.reset();
        store.reset();
        store = std::make_unique<NoteStore>(NoteStoreOptions{&storeDefaults, false, storeData.file(u"data"_s), {}});
        if (c.folderLibrary) openFolder(library.path());
        // Written while no controller exists, so the one makeModel() creates finds the folder in
        // its settings.
        if (c.syncedFolderSet) defaults.set(SyncController::folderKey, other.path());
        panelStarts.clear();
        // The name "chosen" becomes a path inside the second folder. A case without a name gives
        // an empty answer, which only matters where the panel is shown.
        panelAnswer = c.panel ? std::optional<QString>(other.file(*c.panel)) : std::nullopt;
        makeModel().setSyncEnabled(true);
        EXPECT_EQ(controller->isEnabled(), c.on);
        EXPECT_EQ(!panelStarts.isEmpty(), c.panelShown);
        if (c.folderLibrary) {
            EXPECT_EQ(controller->mirroredFolder(), QDir::cleanPath(library.path()));
        }
        if (c.panel) {
            EXPECT_EQ(controller->mirroredFolder(), other.file(*c.panel));
        }
        // Lets the work begun by the toggle finish before sync is turned off, and then lets that
        // finish before the next case takes the controller and the store away.
        settle();
        model->setSyncEnabled(false);
        settle();
    }

    // "Change…" opens at the synced folder, else at the library's folder.
    controller.reset();
    defaults.remove(SyncController::folderKey);
    openFolder(library.path());
    panelStarts.clear();
    panelAnswer.reset();
    // The panel is cancelled both times, so the first call leaves the synced folder unset. Only
    // setSyncFolder() moves the second starting point to the other folder.
    makeModel().chooseSyncFolder();
    controller->setSyncFolder(other.path());
    model->chooseSyncFolder();
    EXPECT_EQ(panelStarts, (QStringList{library.path(), QDir::cleanPath(other.path())}));
}

// Opening a folder library other than the synced one leads to a question, but only while sync is
// on, only after the library has been open for 300 on the test clock, and only once for the same
// folder.
TEST_F(SyncSettingsTest, AnotherFolderLibraryAsksToSwitchOnceAfterAMoment)
{
    signIn();
    defaults.set(SyncController::folderKey, library.path());
    make();
    AppEvents events;
    QStringList asked;
    // False declines the switch, so the synced folder has to stay as it was.
    bool answer = false;
    SyncLaunch launch(*controller, *store, events, clock, [&](const QString &message, const QString &, const QStringList &) {
        asked.append(message);
        return answer;
    });
    launch.start();
    settle();

    // Off: nothing is asked.
    controller->setEnabled(false);
    openFolder(other.path());
    // Far beyond the 300 the question takes further down, so the silence here comes from sync
    // being off and not from too short a wait.
    clock.advance(1000);
    EXPECT_TRUE(asked.isEmpty());

    controller->setEnabled(true);
    settle();
    openFolder(library.path());
    clock.advance(1000);
    EXPECT_TRUE(asked.isEmpty()) << "the synced folder itself";
    openFolder(other.path());
    // 299 is one step short of the delay and must stay silent; the single step after it makes 300
    // and brings the question.
    clock.advance(299);
    EXPECT_TRUE(asked.isEmpty());
    clock.advance(1);
    const QString name = QFileInfo(other.path()).fileName();
    EXPECT_EQ(asked, QStringList{u"Sync “"_s + name + u"” with the server instead?"_s});
    // Leaving the folder and coming back would start the wait again, yet the count stays at 1
    // because this folder has already been asked about.
    openFolder(library.path());
    openFolder(other.path());
    clock.advance(1000);
    EXPECT_EQ(asked.size(), 1) << "once per folder and run";
    EXPECT_EQ(controller->mirroredFolder(), QDir::cleanPath(library.path())) << "declined";

    // A request for a pass from anywhere reaches the controller (after the
    // pass the folder switch may have started, else it is only queued).
    settle();
    // The log is emptied first, so the one line expected below can only come from the event. The
    // event's text shows up as the reason in brackets.
    clearLog();
    Q_EMIT events.syncSoon(u"notch"_s);
    settle();
    EXPECT_EQ(passLines(), QStringList{u"sync (notch)"_s});
}

// Waiting changes choose the picture only while idle: 1 pending gives sync.upload and 0 gives
// sync.done. Sending with 4 pending still shows sync.running, and failed with 2 still shows
// sync.problem.
TEST(SyncSettingsSymbols, ByPhaseAndWaitingChanges)
{
    struct Case {
        SyncStatus::Phase phase;
        qint64 pending;
        QString symbol;
    } cases[] = {
        {SyncStatus::Phase::idle, 1, u"sync.upload"_s},
        {SyncStatus::Phase::idle, 0, u"sync.done"_s},
        {SyncStatus::Phase::fetching, 0, u"sync.running"_s},
        {SyncStatus::Phase::sending, 4, u"sync.running"_s},
        {SyncStatus::Phase::failed, 2, u"sync.problem"_s},
    };
    for (const Case &c : cases) {
        SyncStatus status;
        status.phase = c.phase;
        status.pending = c.pending;
        EXPECT_EQ(SyncSettingsModel::statusSymbol(status), c.symbol);
    }
}

// Goes through the view's own widgets, from typing an account to a finished pass and then a
// failing one. The synced folder is set beforehand, so the toggle has no need of the panel.
TEST_F(SyncSettingsTest, TypedAccountSyncsAndTheStatusRowFollows)
{
    defaults.set(SyncController::folderKey, library.path());
    make();
    SyncSettingsView view(makeModel());
    EXPECT_FALSE(view.statusShown());
    view.serverField()->setText(u"https://sync.example.org"_s);
    view.keyField()->setText(u"alice-key"_s);
    // setText() does not emit editingFinished, so the test emits it to stand for the user leaving
    // the field.
    Q_EMIT view.keyField()->editingFinished();
    EXPECT_TRUE(view.keyField()->text().isEmpty()) << "the key is never shown again";
    // The key arrives in the secret store some time later, hence the wait. The server address goes
    // to the plain settings and the key does not share its place.
    ASSERT_TRUE(waitUntil([&] { return secrets.items.value(SyncController::keyService) == "alice-key"; }, 5000));
    EXPECT_EQ(defaults.stringValue(SyncController::serverKey), u"https://sync.example.org"_s);
    view.toggle()->click();
    ASSERT_TRUE(waitForLine(u"sync (signed in)"_s));
    settle();
    EXPECT_TRUE(view.statusShown());
    EXPECT_EQ(view.statusLabel()->text(), u"Synced just now"_s);
    EXPECT_TRUE(view.syncNowButton()->isEnabled());

    // A failing server: the red line; the notice stays once sync is off.
    failRequests(*alice, 3);
    view.syncNowButton()->click();
    settle();
    EXPECT_EQ(view.noticeLabel()->text(), u"Offline — changes will upload when you’re back online."_s);
    EXPECT_FALSE(view.failureLabel()->isHidden());
    view.toggle()->click();
    EXPECT_FALSE(view.statusShown());
    EXPECT_TRUE(view.failureLabel()->isHidden());
}

// Takes the tab through its states and saves a light and a dark picture of each. The order of the
// steps matters, because many states are reached from what the step before left behind.
TEST_F(SyncSettingsTest, Screenshots)
{
    // Reads the model at the time of the call, so it keeps working after makeModel() has replaced
    // it, but a model must exist. Each picture gets a new view; the light one keeps the view's own
    // palette and the dark one overrides single colours.
    auto shoot = [&](const QString &name) {
        for (const bool dark : {false, true}) {
            SyncSettingsView view(*model);
            QPalette palette = view.palette();
            if (dark) {
                palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
                palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
                palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
                palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
                palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
                palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
                palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
            }
            view.setPalette(palette);
            view.setAutoFillBackground(true);
            view.setContentsMargins(16, 8, 16, 8);
            view.resize(600, view.sizeHint().height() + 16);
            EXPECT_TRUE(view.grab().save(test::screenshotFolder() + u"/settings-sync-"_s + name + u"-"_s +
                                         (dark ? u"dark"_s : u"light"_s) + u".png"_s));
        }
    };
    defaults.set(SyncController::folderKey, library.path());
    make();
    makeModel();
    shoot(u"off"_s);
    // Sync is switched on in the settings before the new controller starts, and signIn() has not
    // been called yet, which gives the state without an account.
    defaults.set(SyncController::enabledKey, true);
    controller.reset();
    make().startIfEnabled();
    makeModel();
    settle();
    shoot(u"no-account"_s);
    controller->setEnabled(false);
    shoot(u"off-notice"_s);

    signIn();
    // The requests are made to fail before sync is turned on, so the starting pass already runs
    // into the failure.
    failRequests(*alice, 1);
    controller->setEnabled(true);
    ASSERT_TRUE(waitForLine(u"sync (start)"_s));
    settle();
    shoot(u"failed"_s);

    healRequests(*alice);
    controller.reset();
    make().startIfEnabled();
    makeModel();
    Gate gate;
    holdFetches(*alice, gate);
    // The fetch waits at the gate, which keeps the pass running while the text is checked and the
    // picture taken. Settling has to come after release().
    ASSERT_TRUE(waitUntil([&] { return gate.wasReached(); }, 5000));
    spin(50);
    EXPECT_EQ(model->statusText(), u"Syncing…"_s);
    shoot(u"syncing"_s);
    gate.release();
    settle();
    healRequests(*alice);
    settle();
    controller->store()->createNote(u"# A\n"_s, u"A.md"_s, QUuid::createUuid(), at(1));
    controller->store()->createNote(u"# B\n"_s, u"B.md"_s, QUuid::createUuid(), at(2));
    // This note counts twice, once as waiting and once as a conflict, since its name marks it as a
    // conflict copy. The three notes therefore give "3 waiting to upload · 1 conflict".
    controller->store()->createNote(u"# Plan\n"_s, u"Plan (conflict, Laptop 3 Dec 10:00).md"_s, QUuid::createUuid(),
                                    at(3));
    ASSERT_TRUE(waitUntil([&] { return controller->pendingCount() == 3; }, 5000));
    EXPECT_EQ(model->statusText(), u"Synced just now · 3 waiting to upload · 1 conflict"_s);
    shoot(u"waiting"_s);

    // A confirmed certificate shows by its fingerprint, with nothing to trust.
    const TestIdentity identity = TestIdentity::make("sync.example.org", "DNS:sync.example.org");
    controller->setPinnedCertificate(identity.certificate.toPem());
    settle();
    EXPECT_EQ(model->certificateLine(), u"Trusted: SHA-256 "_s + HttpCkService::fingerprint(identity.certificate));
    EXPECT_FALSE(model->canTrustCertificate());
    shoot(u"certificate"_s);
    // An empty certificate takes the pin away, and the line disappears with it.
    controller->setPinnedCertificate({});
    settle();
    EXPECT_FALSE(model->certificateLine());

    // Points at a path that was never created, which gives the missing folder state.
    controller->setSyncFolder(library.file(u"gone"_s));
    shoot(u"folder-missing"_s);

    // Never synced: a fresh database.
    controller.reset();
    // Removed while no controller exists, so the next one starts without a last success in its
    // settings.
    defaults.remove(SyncController::lastSuccessKey);
    make();
    makeModel();
    shoot(u"never-synced"_s);
}

} // namespace
