#include "Shell/PaneKeys.h"

#include "Shell/TimingTrace.h"
#include "Events/AppEvents.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace wenk {

PaneKeys::PaneKeys(AppEvents &events, QObject *parent)
    : QObject(parent)
    , m_events(events)
{
}

QString PaneKeys::commandFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift may be either way; Ctrl must be down, Alt and Meta up.
    const auto counted = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (counted != Qt::ControlModifier) return {};
    const bool shift = modifiers & Qt::ShiftModifier;
    // With Shift, X11 reports Tab as Backtab.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) return u"focusPrev"_s;
    if (key == Qt::Key_Tab) return u"focusNext"_s;
    return {};
}

bool PaneKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString command = commandFor(key->key(), key->modifiers());
        if (!command.isEmpty()) {
            stampTimingAction(command == u"focusNext"_s ? u"ctrl-tab"_s : u"ctrl-shift-tab"_s);
            sendCommand(command, m_events);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wenk
