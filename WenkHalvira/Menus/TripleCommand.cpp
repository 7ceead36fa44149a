/*
 * Turns observed input into one command. A right Ctrl press sets m_downAt, a quick enough release
 * adds its time to m_presses, and the third recent release sends revealInTree. Input that breaks
 * the series goes through reset(), which clears both fields.
 */
#include "Menus/TripleCommand.h"

#include "Events/AppEvents.h"
#include "Platform/WindowClock.h"

using namespace Qt::StringLiterals;

namespace wenk {

TripleCommand::TripleCommand(AppEvents &events, WindowClock &clock)
    : m_events(events)
    , m_clock(clock)
{
}

void TripleCommand::reset()
{
    m_presses.clear();
    m_downAt = -1;
}

void TripleCommand::observe(const InputSeen &seen)
{
    using Kind = InputSeen::Kind;
    if (seen.kind == Kind::deactivated) return;
    const bool modifierChange = (seen.kind == Kind::keyDown || seen.kind == Kind::keyUp) && isModifierKey(seen.key);
    if (!modifierChange) {
        // Releases of ordinary keys are no news: their presses already reset.
        if (seen.kind != Kind::keyUp) reset();
        return;
    }
    if (seen.keysym != rightControlKeysym
        || (seen.modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))) {
        reset();
        return;
    }
    const qint64 now = m_clock.now();
    if (seen.kind == Kind::keyDown) {
        if (!seen.autoRepeat) m_downAt = now;
        return;
    }
    // A negative m_downAt means that no press came before this release.
    if (m_downAt < 0 || now - m_downAt >= tapMs) {
        reset();
        return;
    }
    m_downAt = -1;
    // Releases at 0, 500 and 950 ms send nothing: at 950 the first is dropped, leaving two.
    m_presses.removeIf([now](qint64 at) { return now - at >= windowMs; });
    m_presses.append(now);
    if (m_presses.size() >= 3) {
        m_presses.clear();
        sendCommand(u"revealInTree"_s, m_events);
    }
}

} // namespace wenk
