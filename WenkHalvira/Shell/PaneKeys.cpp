/*
 * Turns a key chord that the key table lists as a pane action into a command on the event bus; any
 * other key returns false and is left alone.
 */
#include "Shell/PaneKeys.h"

#include "Events/AppEvents.h"
#include "Events/TimingTrace.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace wenk {

PaneKeys::PaneKeys(AppEvents &events)
    : m_events(events)
{
}

QString PaneKeys::commandFor(int key, Qt::KeyboardModifiers modifiers)
{
    const KeyRow *row = KeyTable::find(KeyChord(modifiers, Qt::Key(key)));
    return row && row->action.kind == KeyAction::Kind::pane ? row->action.name : QString();
}

bool PaneKeys::keyDown(const KeyDown &key)
{
    const QString command = commandFor(key.chord.key, key.chord.modifiers);
    if (command.isEmpty()) return false;
    // Stamped before the command is sent, so the work it sets off follows the stamp.
    stampTimingAction(command == u"focusNext"_s ? u"ctrl-tab"_s : u"ctrl-shift-tab"_s);
    sendCommand(command, m_events);
    return true;
}

} // namespace wenk
