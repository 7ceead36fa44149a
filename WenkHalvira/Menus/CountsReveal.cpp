#include "Menus/CountsReveal.h"

#include "Platform/WindowClock.h"

#include <QEasingCurve>
#include <QVariantAnimation>

namespace wenk {

CountsReveal::CountsReveal(WindowClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_fade(new QVariantAnimation(this))
{
    m_fade->setDuration(fadeMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        Q_EMIT opacityChanged(m_opacity);
    });
}

CountsReveal::~CountsReveal()
{
    if (m_pending) m_clock.cancel(m_pending);
}

void CountsReveal::observe(const InputSeen &seen)
{
    // Ctrl alone: Caps Lock and the keypad bit aside; Ctrl itself may or may
    // not be in the flags of its own press, depending on the desktop.
    const auto others = seen.modifiers & ~(Qt::ControlModifier | Qt::KeypadModifier);
    if (seen.kind == InputSeen::Kind::keyDown && seen.key == Qt::Key_Control && !others) {
        if (seen.autoRepeat) return;
        if (m_pending) m_clock.cancel(m_pending);
        m_pending = m_clock.schedule(holdMs, [this] {
            m_pending = 0;
            setShown(true);
        });
        return;
    }
    // Clicks and the releases of ordinary keys change no modifier.
    if (seen.kind == InputSeen::Kind::click) return;
    if (seen.kind == InputSeen::Kind::keyUp && !isModifierKey(seen.key)) return;
    hide();
}

void CountsReveal::hide()
{
    if (m_pending) m_clock.cancel(std::exchange(m_pending, 0));
    setShown(false);
}

void CountsReveal::setShown(bool shown)
{
    if (m_shown == shown) return;
    m_shown = shown;
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    m_fade->start();
    Q_EMIT shownChanged(shown);
}

} // namespace wenk
