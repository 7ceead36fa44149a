#include "Editor/EditorView.h"
#include "Editor/EncodingBanner.h"
#include "Lock/LockManager.h"
#include "Lock/LockService.h"
#include "Lock/PasswordAuthenticator.h"
#include "Shell/LaunchPath.h"
#include "Shell/AppKeys.h"
#include "Shell/FontSetup.h"
#include "Shell/ImageFormatSetup.h"
#include "Sidebar/SidebarModel.h"
#include "Shell/QuitGuard.h"
#include "Shell/Shell.h"
#include "Shell/SingleInstance.h"
#include "Events/TimingTrace.h"
#include "Kitchen/RecipeReader.h"
#include "Platform/Defaults.h"
#include "Platform/LocalProcessLanguageModel.h"
#include "Shell/Updates.h"
#include "Shell/WakeWatch.h"
#include "Shell/WindowRegistry.h"
#include "Platform/DesktopTasksModule.h"
#include "Platform/NotificationCenter.h"
#include "Reminders/AlarmPlayer.h"
#include "Reminders/AlarmLaunch.h"
#include "Reminders/ReminderScheduler.h"
#include "Reminders/SoundModule.h"
#include "RemindersImport/ReminderSources.h"
#include "Store/AppSupport.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"
#include "MainWindow/MainWindow.h"
#include "Platform/WindowClock.h"
#include "Clipper/FolderImages.h"
#include "Cloud/SyncController.h"
#include "NoteList/NoteListModel.h"
#include "Sharing/FolderSharing.h"
#include "Sync/SyncLaunch.h"

#include <QApplication>

#include "Web/WebEngineSetup.h"
#include <QDir>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <latch>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Qt's raster engine splits a large fill over the global pool and the
// painting thread waits for every part. Its threads are started here, while
// starting one is cheap: during the first paints the library's readers keep
// the address space's lock busy, and a thread's stack waited 50 ms for it.
void startPaintHelpers()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int count = pool->maxThreadCount() - pool->activeThreadCount();
    if (count <= 0) return;
    // Each waits for the others, so every one gets a thread of its own.
    auto started = std::make_shared<std::latch>(count);
    for (int i = 0; i < count; ++i) pool->start([started] { started->arrive_and_wait(); });
}

} // namespace

int main(int argc, char **argv)
{
    // The launch's split: what the program and its libraries cost before main.
    traceLaunchStep(u"main"_s);
    // Without TZ, glibc checks /etc/localtime on every local-time conversion;
    // naming the file once makes those conversions cheap.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
    // "--help" and "--version" answer before anything starts; no option is a path.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const Shell::CommandLine commandLine = Shell::readCommandLine(arguments);
    if (commandLine.exitCode) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), *commandLine.exitCode == 0 ? stdout : stderr);
        return *commandLine.exitCode;
    }

    FontSetup fonts;
    wenk::prepareWebEngine();
    QApplication app(argc, argv);
    startPaintHelpers();
    // The window's first icons read picture files: their plugins load beside it.
    const std::jthread imageFormats = startImageFormatSetup();
    Shell::applyApplicationIdentity(app);
    traceLaunchStep(u"application object"_s);
    // The library's snapshot is read as the store opens: time it too.
    installCoreTimingLines();

    // A later launch hands its path to the running program and ends.
    const QString argument =
        commandLine.path.isEmpty() ? QString() : absoluteLaunchArgument(commandLine.path, QDir::currentPath());
    SingleInstance instance;
    if (instance.handOver(argument)) return 0;

    // What follows the notes hears of them from the first load on; the
    // recipe reader's model is the program the preferences name, if any.
    ReminderScheduler::shared();
    LocalProcessLanguageModel::installFromPreferences(Defaults::standard());
    RecipeReader::shared();

    // The store exists, its library opening, before any window.
    if (!Shell::openLibraryOrExplain([] { NoteStore::shared(); })) return 1;
    NoteStore &store = NoteStore::shared();
    traceLaunchStep(u"store opening"_s);
    instance.listen();
    QuitGuard quitGuard([&store] { store.saveNow(); });
    quitGuard.catchSignals();

    // Launch, in order: the application's own keys, the reminders (their
    // presenter, the alarm panel, is installed before they start) and the
    // wake watch that re-checks them, then the timing trace when asked for.
    AppKeys keys(AppEvents::shared(), WindowClock::system());
    keys.install();
    AlarmPlayer::shared().setOutput(std::make_unique<ModuleAlarmOutput>([] { QApplication::beep(); }));
    NotificationCenter &notifications = NotificationCenter::shared();
    notifications.setRecordFile(AppSupport::directory() + u"/Notifications.json"_s);
    ReminderScheduler &reminders = ReminderScheduler::shared();
    QObject::connect(&reminders, &ReminderScheduler::revealTask, &AppEvents::shared(), &AppEvents::revealTask);
    QObject::connect(&reminders, &ReminderScheduler::syncRequested, &AppEvents::shared(), &AppEvents::syncSoon);
    // Task lists are imported from the desktop's calendar service when it is
    // there (the window registry passes on the sync each import asks for);
    // its module is loaded by the first import.
    ReminderSources::setDesktop(&desktopTaskSource);
    installAlarmPanel(store);
    reminders.start();
    WakeWatch wake([&reminders, &notifications] {
        reminders.checkDue();
        notifications.recheck();
    });
    installTimingTrace();

    // Locked notes: the manager follows the application's activity and the
    // screens' locking from here on; its prompts sit on the window in front.
    // From here on the window and its dialogs measure text.
    fonts.wait();
    LockManager &lockManager = LockManager::shared();
    LockService lockService(lockManager);
    MainWindowModel::Services services{&store};
    services.locks = &lockService;
    WindowRegistry windows(services);
    PasswordAuthenticator authenticator({
        [&windows]() -> QWidget * {
            QWidget *front = QApplication::activeWindow();
            return front ? front : &windows.mainWindow();
        },
        [&windows] { return std::optional<Theme>(windows.model().theme()); },
        {},
    });
    lockManager.setAuthenticator(&authenticator);
    installEncodingQuestion(store, [&windows]() -> QWidget * {
        QWidget *front = QApplication::activeWindow();
        return front ? front : &windows.mainWindow();
    });
    lockManager.setAlert(&LockService::alert);
    keys.setMenus(&windows.menus());
    // The updater exists only with an https feed built in.
    if (Updates &updates = Updates::shared(); updates.hasUpdater()) {
        updates.useStandardDialogs();
        windows.setUpdates(&updates);
        updates.startScheduledChecks();
    }
    MainWindow &window = windows.mainWindow();
    traceLaunchStep(u"window made"_s);
    // Ctrl held alone shows the counts of the sidebar, the list and the To-dos pane.
    window.followCountsReveal(keys.countsReveal());
    // The launch's end as the user sees it: the window drawn with the notes listed.
    traceWhenFirstListed(*window.noteList()->model(), u"main window lists notes"_s);
    // Sync last, before the window comes forward: it starts when it is on,
    // hears every request for a pass and every return to the front.
    SyncController &sync = SyncController::shared();
    windows.setSyncController(&sync);
    SyncLaunch syncLaunch(sync, store, AppEvents::shared(), WindowClock::system(),
                          [&window](const QString &message, const QString &informative, const QStringList &buttons) {
                              // Closing the alert keeps the synced folder.
                              QMessageBox box(&window);
                              box.setTextFormat(Qt::PlainText);
                              box.setText(message);
                              box.setInformativeText(informative);
                              QPushButton *keep = box.addButton(buttons.value(0), QMessageBox::RejectRole);
                              QPushButton *change = box.addButton(buttons.value(1), QMessageBox::AcceptRole);
                              box.setDefaultButton(keep);
                              box.setEscapeButton(keep);
                              box.exec();
                              return box.clickedButton() == change;
                          });
    syncLaunch.start();
    // Shared folders: the list's symbol, the folder menu's items, and the
    // invitation addresses a launch hands over.
    FolderSharing::install(sync, windows.model(), qobject_cast<NoteListModel *>(window.noteList()->model()), &window);
    Shell::setShareOpener([&sync, &window](const QString &address) { FolderSharing::open(sync, &window, address); });
    // The synced folder's images travel as attachments.
    FolderImages::install(sync);
    WindowRegistry::bringForward(&window);
    traceLaunchStep(u"window shown"_s);
    // A reminder's "Open" brings the main window forward before it reveals the to-do.
    QObject::connect(&reminders, &ReminderScheduler::activationRequested, &window,
                     [&window] { WindowRegistry::bringForward(&window); });
    // The editor's first styling and drawing (its fonts, each with its
    // fallbacks) is paid once the window is on screen, while the library is
    // usually still being read, not when the first note is drawn.
    Shell::afterFirstPaint(window, [&windows] { EditorView::warmUp(windows.model().editorStyle()); });

    // A path that can't be opened leaves the last library open and says so
    // in the window, without holding up the event loop. A shared folder's
    // address goes to the share opener before anything reads it as a path:
    // its secret must not reach a message.
    if (!argument.isEmpty()) Shell::openHandedOver(argument, store, Shell::tellOn(&window));
    QObject::connect(&instance, &SingleInstance::argumentReceived, &window, [&store, &window](const QString &path) {
        WindowRegistry::bringForward(&window);
        if (!path.isEmpty()) Shell::openHandedOver(path, store, Shell::tellOn(&window));
    });

    return app.exec();
}
