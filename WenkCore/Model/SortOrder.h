#pragma once

#include "Platform/Text.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace wenk {

// The order of a note list, in the order offered to the user.
enum class SortOrder { modified, created, title };

namespace SortOrders {

inline constexpr std::array<SortOrder, 3> allCases = {SortOrder::modified, SortOrder::created, SortOrder::title};

QString rawValue(SortOrder order);
QString label(SortOrder order);
// Only the exact raw value ("modified", "created", "title") gives an order.
std::optional<SortOrder> fromRawValue(const QString &raw);

// A note's title, whether the type keeps it as a field or behind an accessor.
template <typename NoteT>
QStringView titleOf(const NoteT &note)
{
    if constexpr (requires { note.title(); }) return note.title();
    else return note.title;
}

// Whether note `a` comes before note `b`: pinned first, then by the order.
// Equal notes are left to a stable sort. Works on any note type with
// `pinned`, `title` (field or accessor), `modified` and `created`.
template <typename NoteT>
bool comesBefore(SortOrder order, const NoteT &a, const NoteT &b)
{
    if (a.pinned != b.pinned) return a.pinned;
    switch (order) {
    case SortOrder::title: return Text::localizedStandardCompare(titleOf(a), titleOf(b)) < 0;
    case SortOrder::modified: return a.modified > b.modified;
    case SortOrder::created: return a.created > b.created;
    }
    return false;
}

} // namespace SortOrders

// The date of a note in its row: the time today, "Yesterday", month and day
// this year, else the short date.
QString relativeDateLabel(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());
// The shorter label: the time today, "Yesterday", else two-digit day, month and year.
QString compactDateLabel(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());
// The abbreviated date and the shortened time, in the locale's order and
// forms ("Dec 16, 2026, 12:13" in English).
QString dateTimeLabel(const QDateTime &date);

} // namespace wenk
