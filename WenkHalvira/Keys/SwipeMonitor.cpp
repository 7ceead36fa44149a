/*
 * Sums the pixel deltas of touchpad scrolling over the main window and calls the handler at most
 * once per gesture. The sums and the fired flag carry over from event to event, and a begin phase
 * or a long enough pause clears them.
 */
#include "Keys/SwipeMonitor.h"

#include "Platform/Defaults.h"

#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

SwipeMonitor::SwipeMonitor(QObject *parent)
    : QObject(parent)
{
}

SwipeMonitor &SwipeMonitor::shared()
{
    static SwipeMonitor monitor;
    return monitor;
}

void SwipeMonitor::reset()
{
    m_dx = 0;
    m_dy = 0;
}

void SwipeMonitor::wheel(QWindow *window, const QWheelEvent &event)
{
    const Defaults &defaults = m_defaults ? *m_defaults : Defaults::standard();
    const QVariant on = defaults.object(u"swipeToToggle"_s);
    // A stored boolean false turns swipes off; a missing value or one of another type leaves them
    // on.
    if (on.typeId() == QMetaType::Bool && !on.toBool()) return;
    // A wheel mouse sends neither phases nor pixels; a touchpad's gesture
    // begins and ends with empty deltas.
    if ((event.phase() == Qt::NoScrollPhase && event.pixelDelta().isNull()) || event.phase() == Qt::ScrollMomentum)
        return;
    if (!window || !m_mainWindow || m_mainWindow->windowHandle() != window) return;

    switch (event.phase()) {
    case Qt::ScrollBegin:
        reset();
        m_fired = false;
        break;
    case Qt::ScrollUpdate:
        break;
    case Qt::ScrollEnd:
        reset();
        return;
    case Qt::NoScrollPhase: {
        // Without phases a pause is the only end a gesture has.
        const qint64 at = qint64(event.timestamp());
        if (m_last < 0 || at - m_last > pauseEndsGestureMs) {
            reset();
            m_fired = false;
        }
        // Moves with each such event, so the pause is measured from the latest one, not from the
        // gesture's start.
        m_last = at;
        break;
    }
    default:
        return;
    }

    m_dx += event.pixelDelta().x();
    m_dy += event.pixelDelta().y();
    // With sums of 70 across and 30 down, 70 passes 60 but not 2.5 * 30 = 75, so nothing fires
    // yet; 80 across would.
    if (m_fired || std::abs(m_dx) <= threshold || std::abs(m_dx) <= 2.5 * std::abs(m_dy)) return;
    m_fired = true;
    const double toward = event.inverted() ? m_dx : -m_dx;
    if (m_handler) m_handler(toward > 0);
}

} // namespace wenk
