// The sidebar's keyboard cursor.
#include "Sidebar/SidebarModel.h"

#include "Store/NoteStore.h"

namespace wenk {

using namespace Qt::StringLiterals;

// Left and right in handleKey() rely on expandKey, which is set only for tags with a chevron and
// equals the key used in m_expanded.
QList<SidebarModel::Entry> SidebarModel::entries()
{
    // From the same sources as the rows, made afresh: every row but the headers.
    QList<Entry> made;
    for (const SidebarRow &row : buildRows()) {
        if (row.isHeader()) continue;
        // The action keeps its own copy of the id, because the row belongs to the temporary list
        // from buildRows() and is gone after the loop.
        Entry entry{row.id, [this, id = row.id] { activate(id); }, std::nullopt};
        if (row.kind == SidebarRow::Kind::tag && row.disclosure) entry.expandKey = row.id;
        made.append(std::move(entry));
    }
    return made;
}

// Gives the id under which a place is looked up among the rows. A folder with a path of its own,
// or the root while none is set, has no id: focusGained() then takes the first stop, and
// selectionChanged() leaves the cursor alone.
std::optional<QString> SidebarModel::entryID(const SidebarItem &place) const
{
    switch (place.kind()) {
    case SidebarItem::Kind::tag: return u"tag:"_s + place.path();
    case SidebarItem::Kind::folder: {
        if (!place.path().isEmpty()) return std::nullopt;
        const auto root = currentRoot();
        if (!root) return std::nullopt;
        return u"loc:"_s + *root;
    }
    default: return u"lib:"_s + place.key();
    }
}

// Returns true once a key is taken, even if nothing moved. If the cursor's id is not among the
// stops it is lost: up and down go to the first stop, left does nothing, and right and enter only
// move the focus to the list.
bool SidebarModel::handleKey(NavKey key, Qt::KeyboardModifiers modifiers)
{
    if (key == NavKey::other) return false;
    // Only the four modifiers count; keypad and other flags don't.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QList<Entry> stops = entries();
    if (stops.isEmpty()) return false;

    qsizetype position = -1;
    if (m_cursor)
        for (qsizetype i = 0; i < stops.size(); ++i)
            if (stops[i].id == *m_cursor) {
                position = i;
                break;
            }
    const bool lost = position < 0;
    if (lost) position = 0;
    setKeyboardCursor(true);

    const Entry &entry = stops[position];
    switch (key) {
    case NavKey::up: setCursor(stops[lost ? 0 : std::max<qsizetype>(0, position - 1)].id); break;
    // Clamped at the end: with 5 stops, down from position 4 gives min(4, 5) = 4.
    case NavKey::down: setCursor(stops[lost ? 0 : std::min(stops.size() - 1, position + 1)].id); break;
    case NavKey::left:
        if (!lost && entry.expandKey && m_expanded.contains(*entry.expandKey)) setExpanded(*entry.expandKey, false);
        break;
    case NavKey::right:
        // A closed tag is opened first and the focus stays; pressing right again activates it and
        // moves to the list.
        if (!lost && entry.expandKey && !m_expanded.contains(*entry.expandKey)) {
            setExpanded(*entry.expandKey, true);
            break;
        }
        if (!lost) entry.activate();
        m_window.setListFocus(ListFocus::list);
        break;
    case NavKey::enter:
        if (!lost) entry.activate();
        m_window.setListFocus(ListFocus::list);
        break;
    case NavKey::other: break;
    }
    return true;
}

void SidebarModel::focusGained()
{
    std::optional<QString> id = entryID(selection());
    if (!id) {
        const QList<Entry> stops = entries();
        if (!stops.isEmpty()) id = stops.first().id;
    }
    setCursor(id);
    setKeyboardCursor(keyDownNow());
}

void SidebarModel::selectionChanged()
{
    if (const auto id = entryID(selection())) setCursor(*id);
    if (!keyDownNow()) setKeyboardCursor(false);
}

void SidebarModel::tapped() { setKeyboardCursor(false); }

} // namespace wenk
