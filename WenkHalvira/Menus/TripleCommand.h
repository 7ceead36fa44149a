#pragma once

#include "Keys/KeyLayers.h"

#include <QList>

namespace wenk {

class AppEvents;
class WindowClock;

// Three quick taps of the right Ctrl key send "revealInTree": each tap
// shorter than 0.35 s, the three releases within 0.9 s. Any other key,
// click, modifier, or Shift, Alt or Meta held in between starts again. The
// right Ctrl is told by its keysym, so a left Ctrl never counts.
class TripleCommand : public InputObserver {
public:
    static constexpr quint32 rightControlKeysym = 0xffe4; // XK_Control_R
    static constexpr qint64 tapMs = 350;
    static constexpr qint64 windowMs = 900;

    TripleCommand(AppEvents &events, WindowClock &clock);
    void observe(const InputSeen &seen) override;

private:
    void reset();

    AppEvents &m_events;
    WindowClock &m_clock;
    QList<qint64> m_presses;
    qint64 m_downAt = -1;
};

} // namespace wenk
