/*
 * Keeps two stacks of places around a current one, the nearest step at the end of each. A new step
 * puts the old place on the back stack and empties the forward one; both directions share step(),
 * which gets the stacks in swapped roles.
 */
#include "Window/PlaceHistory.h"

namespace wenk {

void PlaceHistory::record(const Place &place)
{
    if (m_current == place) return;
    if (m_current && m_current->list == place.list && !m_current->note) {
        m_current = place;
        return;
    }
    if (m_current) {
        if (m_back.size() >= maxBack) m_back.removeFirst();
        m_back.append(*m_current);
    }
    m_forward.clear();
    m_current = place;
}

std::optional<Place> PlaceHistory::goBack(const std::function<bool(const Place &)> &isValid)
{
    return step(m_back, m_forward, isValid);
}

std::optional<Place> PlaceHistory::goForward(const std::function<bool(const Place &)> &isValid)
{
    return step(m_forward, m_back, isValid);
}

std::optional<Place> PlaceHistory::step(QList<Place> &from, QList<Place> &to,
                                        const std::function<bool(const Place &)> &isValid)
{
    while (!from.isEmpty()) {
        const Place place = from.takeLast();
        if (!isValid(place) || m_current == place) continue;
        // The place being left goes on the opposite stack, so the reverse move returns to it.
        if (m_current) to.append(*m_current);
        m_current = place;
        return place;
    }
    return std::nullopt;
}

} // namespace wenk
