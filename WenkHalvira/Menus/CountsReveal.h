#pragma once

#include "Keys/KeyLayers.h"

#include <QObject>

class QVariantAnimation;

namespace wenk {

class WindowClock;

// Counts and other secondary figures stay hidden until Ctrl is held alone
// for a second; they fade in over 0.15 s and out again as soon as anything
// else happens (any key, another modifier, Ctrl let go, the application
// losing activation). Views follow `opacity()`.
class CountsReveal : public QObject, public InputObserver {
    Q_OBJECT
public:
    static constexpr int holdMs = 1000;
    static constexpr int fadeMs = 150;

    explicit CountsReveal(WindowClock &clock, QObject *parent = nullptr);
    ~CountsReveal() override;

    bool shown() const { return m_shown; }
    double opacity() const { return m_opacity; }

    void observe(const InputSeen &seen) override;
    void hide();

Q_SIGNALS:
    void shownChanged(bool shown);
    void opacityChanged(double opacity);

private:
    void setShown(bool shown);

    WindowClock &m_clock;
    int m_pending = 0;
    bool m_shown = false;
    double m_opacity = 0;
    QVariantAnimation *m_fade;
};

} // namespace wenk
