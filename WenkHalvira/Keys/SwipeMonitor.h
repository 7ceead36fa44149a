#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWheelEvent;
class QWidget;
class QWindow;

namespace wenk {

class Defaults;

// Turns a horizontal two-finger swipe over the main window into one yes or
// no per gesture (reveal or hide the side columns). Only touchpad scrolling
// counts (events with pixel deltas), never the coasting after the fingers
// lift. A gesture fires once, as soon as its horizontal sum exceeds 60 pixels
// and 2.5 times its vertical sum; the sign is corrected for natural
// scrolling, so the same hand movement answers the same. Desktops that send
// no phases (X11) end a gesture after a 200 ms pause.
class SwipeMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr double threshold = 60.0;
    static constexpr qint64 pauseEndsGestureMs = 200;

    explicit SwipeMonitor(QObject *parent = nullptr);
    static SwipeMonitor &shared();

    // The window whose swipes count; the app-wide key table reads it too.
    // Held weakly: a closed window leaves it empty.
    QWidget *mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget *window) { m_mainWindow = window; }

    // Replaces the handler; true reveals.
    void start(std::function<void(bool)> handler) { m_handler = std::move(handler); }
    // "swipeToToggle" is read here at every event; the standard defaults when null.
    void setDefaults(Defaults *defaults) { m_defaults = defaults; }

    void wheel(QWindow *window, const QWheelEvent &event);

private:
    void reset();

    QPointer<QWidget> m_mainWindow;
    std::function<void(bool)> m_handler;
    Defaults *m_defaults = nullptr;
    double m_dx = 0;
    double m_dy = 0;
    bool m_fired = false;
    qint64 m_last = -1;
};

} // namespace wenk
