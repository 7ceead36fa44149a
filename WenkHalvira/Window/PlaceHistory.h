#pragma once

#include "Model/SidebarItem.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

// A place the main window has shown: the sidebar place and the note selected there.
struct Place {
    SidebarItem list = SidebarItem::notes();
    std::optional<QUuid> note;
    bool operator==(const Place &) const = default;
};

// Back and forward through the places visited, like a browser. A value: the
// window copies it out, changes it and stores it back.
class PlaceHistory {
public:
    static constexpr int maxBack = 200;

    // A new place becomes current. Choosing a note in a place shown without
    // one refines that place instead of adding a step.
    void record(const Place &place);
    // The place behind (or ahead), skipping places that are no longer valid
    // or equal to the current one (those are dropped); none when nothing is left.
    std::optional<Place> goBack(const std::function<bool(const Place &)> &isValid);
    std::optional<Place> goForward(const std::function<bool(const Place &)> &isValid);

    const QList<Place> &back() const { return m_back; }
    const QList<Place> &forward() const { return m_forward; }
    const std::optional<Place> &current() const { return m_current; }
    bool canGoBack() const { return !m_back.isEmpty(); }
    bool canGoForward() const { return !m_forward.isEmpty(); }

private:
    std::optional<Place> step(QList<Place> &from, QList<Place> &to, const std::function<bool(const Place &)> &isValid);

    QList<Place> m_back;
    QList<Place> m_forward;
    std::optional<Place> m_current;
};

} // namespace wenk
