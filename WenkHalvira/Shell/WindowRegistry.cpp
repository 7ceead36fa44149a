/*
 * Builds the application's windows around one shared MainWindowModel and keeps track of them until
 * they are deleted. Requests arrive as names through the model's openWindow action and reach
 * open(), which makes the window or brings the existing one forward. installServices() hands
 * callbacks into the file actions, sync and updates to the model, the menus and the sidebar, and
 * runs again when one of those sources is replaced or the main window is made. QPointer members
 * turn null when a closed window is deleted, so a later request builds a new one.
 */
#include "Shell/WindowRegistry.h"

#include "Appearance/AppTheme.h"
#include "Editor/BacklinksSection.h"

#include "Reminders/ReminderAlertSettings.h"
#include "RemindersImport/ReminderImport.h"

// NoteWindow.h reads its QPointer<EditorView> inline, so the type must be complete.
#include "Editor/EditorView.h"
#include "Editor/NoteWindow.h"
#include "Window/CommandRouter.h"
#include "NoteList/NoteListPane.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/MainWindow.h"
#include "Events/AppEvents.h"
#include "Kitchen/AddToShoppingListSheet.h"
#include "Kitchen/CookingSheet.h"
#include "Kitchen/RecipeReader.h"
#include "Menus/AppMenus.h"
#include "Keys/SwipeMonitor.h"
#include "Settings/SettingsDialog.h"
#include "Settings/ShortcutsView.h"
#include "Shell/FileActions.h"
#include "Shell/FilePanels.h"
#include "Shell/Shell.h"
#include "Shell/Updates.h"
#include "Sidebar/SidebarModel.h"
#include "Store/NoteStore.h"
#include "Cloud/SyncController.h"
#include "Sync/SyncSettingsModel.h"
#include "Sync/SyncSettingsView.h"

#include <QApplication>
#include <QLayout>
#include <QMenuBar>

using namespace Qt::StringLiterals;

namespace wenk {

// The member order in the header matters here: the router and menus are built from parts of the
// model, and the file actions from the store and the panels, so each comes after what it refers
// to. No window is made yet.
WindowRegistry::WindowRegistry(const MainWindowModel::Services &services, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<MainWindowModel>(services))
    , m_router(std::make_unique<CommandRouter>(*m_model))
    , m_menus(std::make_unique<AppMenus>(m_model->store(), m_model->defaults(), m_model->events()))
    , m_panels(FilePanels::standard())
    , m_files(std::make_unique<FileActions>(m_model->store(), *m_panels))
{
    m_model->actions().openWindow = [this](const QString &window) { open(window); };
    // A function rather than a pointer, since the main window does not exist yet: each call reads
    // m_main afresh and gives null until mainWindow() has run.
    m_files->setMainWindow([this]() -> QWidget * { return m_main.get(); });
    installServices();
    // Every finished import of task lists asks for a sync, like a reminder's action.
    connect(&ReminderImportNotices::shared(), &ReminderImportNotices::syncRequested, this,
            [events = &m_model->events()](const QString &reason) { Q_EMIT events->syncSoon(reason); });
    // A link to anything but a passive document asks first, on the window in front.
    Shell::installOpenQuestion([this]() -> QWidget * {
        // With no active window of this application the question goes to the main window, which is
        // null until it is made.
        QWidget *front = QApplication::activeWindow();
        return front ? front : static_cast<QWidget *>(m_main.get());
    });
    // One appearance for every window, menu and dialog: the theme the window
    // resolves (a fixed theme's own light or dark, else the desktop's).
    AppTheme::apply(m_model->theme());
    connect(m_model.get(), &MainWindowModel::appearanceChanged, this, [this] { AppTheme::apply(m_model->theme()); });
}

// The callbacks capture raw pointers to the current FileActions and FilePanels, so this must run
// again when either is replaced, or the model, menus and sidebar would call deleted objects.
void WindowRegistry::installServices()
{
    FileActions *files = m_files.get();
    MainWindowModel::Actions &actions = m_model->actions();
    actions.exportMarkdown = [files](const QUuid &id) { files->exportNoteAsMarkdown(id); };
    actions.exportHTML = [files](const QUuid &id) { files->exportNoteAsHTML(id); };
    actions.print = [files](const QUuid &id) { files->printNote(id); };
    actions.revealInFileManager = [files](const QUuid &id) { files->revealNote(id); };
    // Takes a path rather than a note, so it goes straight to the panels; the sidebar gets this
    // same callback below.
    actions.revealPath = [panels = m_panels.get()](const QString &path) { panels->showInFileManager({path}); };
    actions.openFolderPanel = [files] { files->openFolderPanel(); };
    actions.exportAll = [files] { files->exportAllPanel(); };
    actions.importReminders = [files] { files->importRemindersSheet(); };
    actions.cleanUpImages = [files] { files->cleanUpUnusedImages(); };

    // Starts from an empty set on each run, so the entries for sync and updates are filled in only
    // while their source is there.
    AppMenus::Services services;
    services.openFolder = actions.openFolderPanel;
    services.importFiles = [files, events = &m_model->events()] {
        // An import that returns no note id leaves the selection alone.
        if (const auto id = files->importFilesPanel()) Q_EMIT events->selectNote(*id);
    };
    services.exportAll = actions.exportAll;
    services.importReminders = actions.importReminders;
    services.cleanUpImages = actions.cleanUpImages;
    services.settings = [this] { open(u"settings"_s); };
    services.shortcuts = [this] { open(u"shortcuts"_s); };
    services.noteFiles = true;
    if (m_sync) {
        // The callbacks hold their own QPointer and test it on each call, because the registry
        // does not own the controller and it may be deleted while the menus still have them.
        services.syncOn = [sync = m_sync] { return sync && sync->isEnabled(); };
        services.openSyncedLibrary = [sync = m_sync, store = &m_model->store()] {
            if (!sync) return;
            if (auto database = sync->store()) store->openSynced(database);
        };
    }
    // Whether there is an updater is asked once, here; whether a check can run right now is asked
    // on each call of canCheckForUpdates.
    if (m_updates && m_updates->hasUpdater()) {
        services.checkForUpdates = [updates = m_updates] {
            if (updates) updates->checkForUpdates();
        };
        services.canCheckForUpdates = [updates = m_updates] { return updates && updates->canCheck(); };
    }
    m_menus->setServices(std::move(services));

    // The file manager's own reveal and the folder panel, for the sidebar too.
    if (m_main) {
        // A reference to the sidebar's live services, so only these two entries change and the
        // others keep what was set before.
        SidebarModel::Services &sidebar = m_main->sidebarModel()->services();
        sidebar.revealInFileManager = actions.revealPath;
        sidebar.chooseLibraryFolder = [files] { files->openFolderPanel(); };
    }
}

QStringList WindowRegistry::libraryPlaces() const
{
    QStringList places;
    for (const SidebarItem &place : m_model->store().libraryItems()) places.append(place.title());
    return places;
}

void WindowRegistry::setFilePanels(std::unique_ptr<FilePanels> panels)
{
    // The new FileActions takes over while the old panels still exist, so the old one never
    // outlives the panels it was built on. `panels` must not be null, as it is dereferenced here.
    // The main window function went with the old FileActions and has to be given again.
    m_files = std::make_unique<FileActions>(m_model->store(), *panels);
    m_panels = std::move(panels);
    m_files->setMainWindow([this]() -> QWidget * { return m_main.get(); });
    installServices();
    // A link to anything but a passive document asks first, on the window in front.
    Shell::installOpenQuestion([this]() -> QWidget * {
        QWidget *front = QApplication::activeWindow();
        return front ? front : static_cast<QWidget *>(m_main.get());
    });
}

void WindowRegistry::setSyncController(SyncController *sync)
{
    if (m_sync) disconnect(m_sync, nullptr, this, nullptr);
    m_sync = sync;
    if (sync) connect(sync, &SyncController::enabledToggled, m_menus.get(), &AppMenus::scheduleRebuild);
    // A null controller comes through here too: the rebuilt set then has no sync entries.
    installServices();
}

void WindowRegistry::setUpdates(Updates *updates)
{
    if (m_updates) disconnect(m_updates, nullptr, this, nullptr);
    m_updates = updates;
    if (updates) connect(updates, &Updates::canCheckChanged, m_menus.get(), &AppMenus::scheduleRebuild);
    installServices();
}

// Null until open() makes the dialog, and again once the closed dialog has been deleted.
SettingsDialog *WindowRegistry::settingsWindow() const
{
    return m_settings;
}

QWidget *WindowRegistry::shortcutsWindow() const
{
    return m_shortcuts;
}

// The order is deliberate: first the open question, whose function captures this registry, then
// the note windows, which have no parent to delete them, then the model's actions, and last the
// dialogs and the main window, while the model they refer to still exists.
WindowRegistry::~WindowRegistry()
{
    Shell::installOpenQuestion({});
    // Also the closed ones still waiting for their deferred delete: they
    // hold their note in the store, which may go right after the registry.
    for (const QPointer<NoteWindow> &window : std::as_const(m_made)) delete window.data();
    // These callbacks capture the registry and its file actions; once they are dropped, nothing
    // torn down below can reach either through the model.
    m_model->actions() = {};
    delete m_settings.data();
    delete m_shortcuts.data();
    m_main.reset();
}

MainWindow &WindowRegistry::mainWindow()
{
    if (m_main) return *m_main;
    // m_main is set before the rest is built, so installServices() below finds the sidebar and a
    // nested call returns this window instead of making a second.
    m_main = std::make_unique<MainWindow>(*m_model);
    m_pane = new EditorPane(*m_model);
    // The pane's More button offers the note list's menu of one note.
    m_pane->setNoteMenu([main = m_main.get()](const Note &note) {
        return NoteMenus::noteMenu(main->notePane()->model(), note, std::nullopt);
    });
    // The note info panel lists the notes that link to the one it describes.
    m_pane->setBacklinksSection([model = m_model.get()](const Note &note, QWidget *parent) -> QWidget * {
        auto *section = new BacklinksSection(model->store(), note.id, model->events(), parent);
        section->setTheme(model->theme());
        return section;
    });
    // Cook opens the cooking mode over the window; its "Add to Shopping List"
    // opens the add sheet over it. Closing the mode turns cooking off again.
    connect(m_pane, &EditorPane::cookRequested, m_pane, [this](const QUuid &noteID) {
        // A child of the main window that blocks input to it and deletes itself on close. open()
        // returns at once, so what follows is driven by the sheet's signals.
        auto *sheet = new CookingSheet(m_model->store(), RecipeReader::shared(), noteID, m_main.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &CookingSheet::addToShoppingListRequested, sheet,
                [this, sheet](const Recipe &recipe, double factor) {
                    // The cooking sheet is the parent, so this sheet is deleted with it at the
                    // latest.
                    auto *add = new AddToShoppingListSheet(m_model->store(), recipe, factor, m_model->theme(), sheet);
                    add->setAttribute(Qt::WA_DeleteOnClose);
                    add->setWindowModality(Qt::WindowModal);
                    add->open();
                });
        // finished is emitted for accept and reject alike, so cooking is turned off however the
        // dialog ends.
        connect(sheet, &QDialog::finished, m_pane, [pane = QPointer<EditorPane>(m_pane)] {
            if (pane) pane->paneModel().setCooking(false);
        });
        sheet->open();
    });
    m_main->setDetailWidget(m_pane);
    // The window installs stand-ins of its own; the registry's services win.
    installServices();
    m_menus->install(m_main->menuBar());
    m_menus->setTheme(m_model->theme());
    connect(m_model.get(), &MainWindowModel::appearanceChanged, m_menus.get(),
            [this] { m_menus->setTheme(m_model->theme()); });
    SwipeMonitor &swipe = SwipeMonitor::shared();
    swipe.setMainWindow(m_main.get());
    // The monitor only reports a direction: true is sent on as swipeReveal, false as swipeHide,
    // like any other command on the model's events.
    swipe.start([events = &m_model->events()](bool reveal) {
        sendCommand(reveal ? u"swipeReveal"_s : u"swipeHide"_s, *events);
    });
    // The window exists before its first appearance, so it follows where
    // that puts the keyboard (the list) like any later move.
    m_model->appear();
    return *m_main;
}

EditorPane *WindowRegistry::editorPane() const
{
    return m_pane;
}

NoteWindow &WindowRegistry::openNoteWindow(const QUuid &id)
{
    if (NoteWindow *window = noteWindow(id)) {
        bringForward(window);
        return *window;
    }
    auto *window = new NoteWindow(m_model->store(), m_model->defaults(), id);
    auto *bar = new QMenuBar(window);
    m_menus->install(bar);
    window->layout()->setMenuBar(bar);
    // Two records with different lifetimes: m_notes finds the window for a note and loses it on
    // close, while m_made keeps it until it is really deleted, for the destructor's sake. Null
    // entries of windows already deleted are swept from m_made here.
    m_notes.insert(id, window);
    m_made.removeAll(nullptr);
    m_made.append(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, id] {
        // The QPointers to the dying window are null by now, so an entry still set belongs to a
        // newer window and must stay. Close a note, open it again before the first window is
        // deleted, and the first one's end leaves the second one's entry alone.
        if (!m_notes.value(id)) m_notes.remove(id);
    });
    bringForward(window);
    return *window;
}

NoteWindow *WindowRegistry::noteWindow(const QUuid &id) const
{
    // An unknown id yields a null QPointer, so a note without a window and one whose window was
    // deleted both give null.
    return m_notes.value(id).data();
}

QList<NoteWindow *> WindowRegistry::noteWindows() const
{
    // The order is arbitrary, since the windows come out of a hash.
    QList<NoteWindow *> windows;
    for (const QPointer<NoteWindow> &window : m_notes)
        if (window) windows.append(window);
    return windows;
}

bool WindowRegistry::open(const QString &window)
{
    if (window == u"main"_s) {
        bringForward(&mainWindow());
        return true;
    }
    if (window == u"settings"_s) {
        // Deletion after a close empties this pointer, so the next request builds the dialog again
        // with the library places and the sync controller of that moment.
        if (!m_settings) {
            m_settings = new SettingsDialog(m_model->defaults(), libraryPlaces());
            m_settings->setAttribute(Qt::WA_DeleteOnClose);
            m_settings->addEditorSection(new ReminderAlertSettings(m_model->defaults(), ReminderAlertSettings::systemHooks()));
            if (m_sync) {
                SyncSettingsModel::Services services;
                services.chooseFolder = [panels = m_panels.get()](const QString &prompt, const QString &message,
                                                                  const QString &start) {
                    return panels->chooseFolder(prompt, message, start);
                };
                // The dialog is the model's parent, so the model is deleted along with it.
                auto *model = new SyncSettingsModel(*m_sync, m_model->store(), std::move(services), m_settings);
                m_settings->addTab(new SyncSettingsView(*model), u"Sync"_s, u"sync.server"_s);
            }
        }
        bringForward(m_settings);
        return true;
    }
    if (window == u"shortcuts"_s) {
        if (!m_shortcuts) {
            auto *view = new ShortcutsView(libraryPlaces());
            view->setWindowTitle(u"Keyboard Shortcuts"_s);
            view->setAttribute(Qt::WA_DeleteOnClose);
            view->resize(480, 640);
            m_shortcuts = view;
        }
        bringForward(m_shortcuts);
        return true;
    }
    if (window.startsWith(u"note:"_s)) {
        // Skips the five characters of "note:". Text that is no identifier gives a null QUuid, and
        // the answer is false with no window made.
        const QUuid id(QStringView(window).mid(5));
        if (id.isNull()) return false;
        openNoteWindow(id);
        return true;
    }
    return false;
}

// Installed on each note window by openNoteWindow(). It only updates m_notes and lets the event go
// on to the window.
bool WindowRegistry::eventFilter(QObject *watched, QEvent *event)
{
    // A closed note window deletes itself later; asking for its note again
    // before that makes a new window.
    if (event->type() == QEvent::Close) {
        for (auto it = m_notes.begin(); it != m_notes.end(); ++it) {
            if (it.value() == watched) {
                // erase() invalidates the iterator the loop would advance, so the search has to
                // stop here.
                m_notes.erase(it);
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowRegistry::bringForward(QWidget *window)
{
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized()) window->showNormal();
    else window->show();
    // raise() only changes the stacking order; activateWindow() asks for the keyboard focus as
    // well.
    window->raise();
    window->activateWindow();
}

} // namespace wenk
