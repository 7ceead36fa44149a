#include "Keys/KeyLayers.h"

#include "Keys/SwipeMonitor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

namespace wenk {

namespace {
int clickCount = 1;
} // namespace

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

void markKeyOverlay(QWidget *overlay) { overlay->setProperty("wenkKeyOverlay", true); }

bool isInKeyOverlay(const QWidget *widget)
{
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (w->property("wenkKeyOverlay").toBool()) return true;
    return false;
}

bool isTextInput(const QWidget *widget)
{
    if (!widget) return false;
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget)) return !edit->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
           || qobject_cast<const QAbstractSpinBox *>(widget);
}

KeyLayers::KeyLayers(QObject *parent)
    : QObject(parent)
{
}

KeyLayers::~KeyLayers() = default;

void KeyLayers::install()
{
    qApp->installEventFilter(this);
}

int KeyLayers::currentClickCount()
{
    return clickCount;
}

void KeyLayers::notify(const InputSeen &seen)
{
    for (InputObserver *observer : std::as_const(m_observers)) observer->observe(seen);
}

bool KeyLayers::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here: the type decides first.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        clickCount = 1;
        return keyEvent(watched, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
        // A press reaches the window and then its widgets: once is enough.
        if (watched->isWindowType()) notify({InputSeen::Kind::click, 0, 0, {}, false});
        return false;
    case QEvent::MouseButtonRelease:
        return false;
    case QEvent::Wheel:
        if (m_swipe && watched->isWindowType())
            m_swipe->wheel(static_cast<QWindow *>(watched), *static_cast<QWheelEvent *>(event));
        return false;
    case QEvent::ApplicationDeactivate:
        notify({InputSeen::Kind::deactivated, 0, 0, {}, false});
        return false;
    default:
        return false;
    }
}

bool KeyLayers::keyEvent(QObject *receiver, QKeyEvent *event)
{
    // A key event visits the window, then the focus widget, then its
    // parents while none accepts it: only the first widget's visit counts.
    if (!receiver->isWidgetType()) return false;
    auto *target = static_cast<QWidget *>(receiver);
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != target && target->isAncestorOf(focus)) return false;
    if (event == m_lastEvent && m_lastTarget && target != m_lastTarget && target->isAncestorOf(m_lastTarget))
        return false;
    m_lastEvent = event;
    if (m_lastTarget != target) m_lastTarget = target; // a weak pointer's assignment costs atomics

    if (event->type() == QEvent::KeyRelease) {
        notify({InputSeen::Kind::keyUp, event->key(), event->nativeVirtualKey(), event->modifiers(), event->isAutoRepeat()});
        return false;
    }
    // Observers see the KeyPress, which comes also for a key the chain
    // took (it is swallowed here) and carries the desktop's key code.
    if (event->type() == QEvent::KeyPress) {
        notify({InputSeen::Kind::keyDown, event->key(), event->nativeVirtualKey(), event->modifiers(), event->isAutoRepeat()});
        if (m_pending.valid) {
            const Pending pending = std::exchange(m_pending, {});
            if (pending.key == event->key() && pending.modifiers == event->modifiers()) return pending.taken;
        }
    }

    bool taken = false;
    // A modifier pressed alone is only a change of the held modifiers (the
    // Shift before a capital): the observers' news, never a layer's key.
    if (!isModifierKey(event->key()) && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()
        && !isInKeyOverlay(target)) {
        const KeyDown down{event, KeyChord::fromEvent(*event), target, target->window()};
        for (KeyLayer *layer : std::as_const(m_layers)) {
            if (layer->keyDown(down)) {
                taken = true;
                break;
            }
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        m_pending = {event->key(), event->modifiers(), taken, true};
        // Accepted, the override keeps every shortcut off the key; the
        // KeyPress that follows is swallowed above.
        if (taken) event->accept();
    }
    return taken;
}

} // namespace wenk
