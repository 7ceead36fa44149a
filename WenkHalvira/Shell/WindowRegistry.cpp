#include "Shell/WindowRegistry.h"

// NoteWindow.h reads its QPointer<EditorView> inline, so the type must be complete.
#include "Editor/EditorView.h"
#include "Editor/NoteWindow.h"
#include "Window/CommandRouter.h"
#include "Window/EditorColumn.h"
#include "Window/MainWindow.h"

#include <QAction>
#include <QApplication>

using namespace Qt::StringLiterals;

namespace wenk {

WindowRegistry::WindowRegistry(const MainWindowModel::Services &services, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<MainWindowModel>(services))
    , m_router(std::make_unique<CommandRouter>(*m_model))
    , m_quit(new QAction(u"Quit Wenk Halvira"_s, this))
{
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setShortcutContext(Qt::WindowShortcut);
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    m_model->actions().openWindow = [this](const QString &window) { open(window); };
}

WindowRegistry::~WindowRegistry()
{
    for (const QPointer<NoteWindow> &window : std::as_const(m_notes)) delete window.data();
    m_model->actions().openWindow = {};
    m_main.reset();
}

MainWindow &WindowRegistry::mainWindow()
{
    if (m_main) return *m_main;
    m_main = std::make_unique<MainWindow>(*m_model);
    m_column = new EditorColumn(*m_model);
    m_main->setDetailWidget(m_column);
    m_main->addAction(m_quit);
    // The window exists before its first appearance, so it follows where
    // that puts the keyboard (the list) like any later move.
    m_model->appear();
    return *m_main;
}

EditorColumn *WindowRegistry::editorColumn() const
{
    return m_column;
}

NoteWindow &WindowRegistry::openNoteWindow(const QUuid &id)
{
    if (NoteWindow *window = noteWindow(id)) {
        bringForward(window);
        return *window;
    }
    auto *window = new NoteWindow(m_model->store(), m_model->defaults(), id);
    window->addAction(m_quit);
    m_notes.insert(id, window);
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
