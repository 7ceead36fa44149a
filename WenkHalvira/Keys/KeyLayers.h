#pragma once

#include "Keys/KeyChord.h"

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace wenk {

class SwipeMonitor;

// One physical key-down as the layers see it: the event, its folded chord,
// the widget it is addressed to (the focus widget, else the window) and
// that widget's window.
struct KeyDown {
    QKeyEvent *event = nullptr;
    KeyChord chord;
    QWidget *target = nullptr;
    QWidget *window = nullptr;
};

// A layer that may take a key; a taken key reaches no widget.
class KeyLayer {
public:
    virtual ~KeyLayer() = default;
    virtual bool keyDown(const KeyDown &key) = 0;
};

// What the observers see, each physical event once; they never take anything.
struct InputSeen {
    enum class Kind { keyDown, keyUp, click, deactivated };
    Kind kind = Kind::keyDown;
    int key = 0;             // Qt::Key
    quint32 keysym = 0;      // the desktop's own key (XK_Control_R tells the right Ctrl)
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};

class InputObserver {
public:
    virtual ~InputObserver() = default;
    virtual void observe(const InputSeen &seen) = 0;
};

// Whether the widget takes typed text (line and text edits, spin boxes,
// editable combo boxes): single keys are then left to it.
bool isTextInput(const QWidget *widget);

// An overlay that keeps the window's chords off while it is open (the
// command bar, the folder picker): inside it every key goes to its widgets.
void markKeyOverlay(QWidget *overlay);
bool isInKeyOverlay(const QWidget *widget);

// Whether a key is a modifier by itself (its press or release only changes
// the held modifiers).
bool isModifierKey(int key);

// The application's key layers: one event filter on the application that
// runs an ordered chain once per physical key-down. Qt offers a key first
// as a ShortcutOverride to the focus widget, then (unless a shortcut took
// it) as the KeyPress itself: the chain runs at the first of the two, and a
// key it takes is swallowed whole, so neither a shortcut nor a widget sees
// it. Under a modal dialog or an open popup, or inside a key overlay, every
// key passes. Observers see
// key-downs, key-ups, clicks and the application losing activation.
// Wheel events go to the swipe monitor, once per event at its window.
class KeyLayers : public QObject {
    Q_OBJECT
public:
    explicit KeyLayers(QObject *parent = nullptr);
    ~KeyLayers() override;

    // Installs the filter on the application.
    void install();

    // In the order they are asked; the layers stay the caller's.
    void addLayer(KeyLayer *layer) { m_layers.append(layer); }
    void addObserver(InputObserver *observer) { m_observers.append(observer); }
    void setSwipeMonitor(SwipeMonitor *monitor) { m_swipe = monitor; }

    // Clicks of the mouse event being handled now (2 for a double click);
    // 1 when a key or nothing is being handled.
    static int currentClickCount();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyEvent(QObject *receiver, QKeyEvent *event);
    void notify(const InputSeen &seen);

    QList<KeyLayer *> m_layers;
    QList<InputObserver *> m_observers;
    SwipeMonitor *m_swipe = nullptr;
    // The last key event and the widget it first reached, to know its
    // propagation to the parents when no widget has the keyboard.
    const QEvent *m_lastEvent = nullptr;
    QPointer<QWidget> m_lastTarget;
    // The key-down whose ShortcutOverride ran the chain, until its KeyPress comes.
    struct Pending {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool taken = false;
        bool valid = false;
    } m_pending;
};

} // namespace wenk
