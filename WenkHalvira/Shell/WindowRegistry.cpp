#include "Shell/WindowRegistry.h"

// NoteWindow.h reads its QPointer<EditorView> inline, so the type must be complete.
#include "Editor/EditorView.h"
#include "Editor/NoteWindow.h"
#include "Window/CommandRouter.h"
#include "NoteList/NoteListPane.h"
#include "Window/EditorPane.h"
#include "Window/MainWindow.h"
#include "Events/AppEvents.h"
#include "Menus/AppMenus.h"
#include "Menus/SwipeMonitor.h"

#include <QApplication>
#include <QLayout>
#include <QMenuBar>

using namespace Qt::StringLiterals;

namespace wenk {

WindowRegistry::WindowRegistry(const MainWindowModel::Services &services, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<MainWindowModel>(services))
    , m_router(std::make_unique<CommandRouter>(*m_model))
    , m_menus(std::make_unique<AppMenus>(m_model->store(), m_model->defaults(), m_model->events()))
{
    m_model->actions().openWindow = [this](const QString &window) { open(window); };
}

WindowRegistry::~WindowRegistry()
{
    // Also the closed ones still waiting for their deferred delete: they
    // hold their note in the store, which may go right after the registry.
    for (const QPointer<NoteWindow> &window : std::as_const(m_made)) delete window.data();
    m_model->actions().openWindow = {};
    m_main.reset();
}

MainWindow &WindowRegistry::mainWindow()
{
    if (m_main) return *m_main;
    m_main = std::make_unique<MainWindow>(*m_model);
    m_pane = new EditorPane(*m_model);
    // The pane's More button offers the note list's menu of one note.
    m_pane->setNoteMenu([main = m_main.get()](const Note &note) {
        return NoteMenus::noteMenu(main->notePane()->model(), note, std::nullopt);
    });
    m_main->setDetailWidget(m_pane);
    m_menus->install(m_main->menuBar());
    m_menus->setTheme(m_model->theme());
    connect(m_model.get(), &MainWindowModel::appearanceChanged, m_menus.get(),
            [this] { m_menus->setTheme(m_model->theme()); });
    SwipeMonitor &swipe = SwipeMonitor::shared();
    swipe.setMainWindow(m_main.get());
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
    m_notes.insert(id, window);
    m_made.removeAll(nullptr);
    m_made.append(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, id] {
        if (!m_notes.value(id)) m_notes.remove(id);
    });
    bringForward(window);
    return *window;
}

NoteWindow *WindowRegistry::noteWindow(const QUuid &id) const
{
    return m_notes.value(id).data();
}

QList<NoteWindow *> WindowRegistry::noteWindows() const
{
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
    if (window.startsWith(u"note:"_s)) {
        const QUuid id(QStringView(window).mid(5));
        if (id.isNull()) return false;
        openNoteWindow(id);
        return true;
    }
    return false;
}

bool WindowRegistry::eventFilter(QObject *watched, QEvent *event)
{
    // A closed note window deletes itself later; asking for its note again
    // before that makes a new window.
    if (event->type() == QEvent::Close) {
        for (auto it = m_notes.begin(); it != m_notes.end(); ++it) {
            if (it.value() == watched) {
                m_notes.erase(it);
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowRegistry::bringForward(QWidget *window)
{
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

} // namespace wenk
