/*
 * Turns a key press into an action. In the main window the list keys get it first, then a few
 * fixed chords; after that the key table decides by the kind of the row found. Commands go out
 * through AppEvents or a menu item, editor selectors to the focused editor. True means the key is
 * used up, false that it may travel on.
 */
#include "Menus/KeyDispatcher.h"

#include "Editor/MarkdownTextView.h"
#include "Events/AppEvents.h"
#include "Events/TimingTrace.h"
#include "Keys/SwipeMonitor.h"
#include "Menus/ListKeys.h"
#include "Window/MainWindowModel.h"

#include <QAction>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace wenk {

KeyDispatcher::KeyDispatcher(ListKeys &listKeys, AppEvents &events)
    : m_listKeys(listKeys)
    , m_events(events)
{
}

MarkdownTextView *KeyDispatcher::focusedEditor(QWidget *target)
{
    return qobject_cast<MarkdownTextView *>(target);
}

bool KeyDispatcher::keyDown(const KeyDown &key)
{
    if (!key.chord.isValid()) return false;
    // The null check matters while there is no main window: two null pointers would otherwise
    // compare equal.
    const bool inMain = key.window && key.window == SwipeMonitor::shared().mainWindow();
    if (inMain && mainWindowKeys(key)) return true;

    const KeyRow *row = KeyTable::find(key.chord);
    if (!row) return false;
    switch (row->action.kind) {
    case KeyAction::Kind::command:
        if (inMain && row->fast) {
            stampTimingAction(u"fast "_s + row->action.name);
            sendCommand(row->action.name, m_events);
            return true;
        }
        // Going through the menu item means a command whose item is disabled is refused; the fast
        // way above has no such check.
        return triggerMenuItem(row->action);
    case KeyAction::Kind::editor: {
        MarkdownTextView *editor = focusedEditor(key.target);
        return editor && editor->perform(row->action.name);
    }
    case KeyAction::Kind::app:
        return triggerMenuItem(row->action);
    case KeyAction::Kind::standard:
    case KeyAction::Kind::pane:
        return false;
    }
    return false;
}

bool KeyDispatcher::mainWindowKeys(const KeyDown &key)
{
    if (m_listKeys.handle(key)) return true;
    const Qt::Key k = key.chord.key;
    const bool ctrlAlone = key.chord.modifiers == Qt::ControlModifier;
    if (ctrlAlone && (k == Qt::Key_Backspace || k == Qt::Key_Delete)) {
        if (MainWindowModel::currentListFocus() == ListFocus::list && !isTextInput(key.target)) {
            Q_EMIT m_events.listDelete();
            return true;
        }
        // This ends only the fixed chords: keyDown() still looks the chord up in the key table.
        return false;
    }
    if (ctrlAlone && k == Qt::Key_F && !focusedEditor(key.target)) {
        stampTimingAction(u"fast search"_s);
        sendCommand(u"search"_s, m_events);
        return true;
    }
    return false;
}

bool KeyDispatcher::triggerMenuItem(const KeyAction &action)
{
    QAction *item = m_items ? m_items(action) : nullptr;
    if (!item || !item->isEnabled()) return false;
    item->trigger();
    return true;
}

} // namespace wenk
