#pragma once

#include "Platform/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <optional>

namespace wenk {

// A repeat rule, the text inside a to-do's "@every(...)" marker: every
// `interval` days, weeks, months or years, or, for weeks, on a set of weekdays.
struct Recurrence {
    enum class Unit { day, week, month, year };
    static constexpr std::array<Unit, 4> allUnits{Unit::day, Unit::week, Unit::month, Unit::year};

    qint64 interval = 1;
    Unit unit = Unit::day;
    // Weekday numbers, 1 = Sunday ... 7 = Saturday; empty unless `unit` is week.
    QSet<int> weekdays;

    // Daily.
    Recurrence() = default;
    // The rule of construction: an interval below 1 becomes 1, and weekdays are
    // kept only for the unit week.
    Recurrence(qint64 interval, Unit unit, const QSet<int> &weekdays = {});

    // The rule a typed or stored text stands for («week», «2 weeks», «mon, thu»,
    // «every weekday»); nothing when the text is not a rule.
    static std::optional<Recurrence> parse(QStringView text);

    // The marker text written inside "@every(" and ")"; parse() reads it back
    // into an equal rule whenever the interval is 1 or there are no weekdays.
    QString text() const;
    // The label shown in menus and rows: «Weekly», «Every 2 Weeks», «Every Mon, Thu».
    QString label() const;

    // The occurrence after `after`, keeping its time of day; always later than
    // it. Invalid only when the date leaves the calendar's range.
    QDateTime next(const QDateTime &after, const Calendar &calendar = Calendar::current()) const;

    // The presets offered in menus, in their order.
    static const Recurrence &daily();
    static const Recurrence &weekdaysOnly(); // Monday to Friday
    static const Recurrence &weekly();
    static const Recurrence &biweekly();
    static const Recurrence &monthly();
    static const Recurrence &quarterly();
    static const Recurrence &halfYearly();
    static const Recurrence &yearly();
    static const QList<Recurrence> &presets();

    static QString unitText(Unit unit); // "day", "week", "month", "year"
    static std::optional<Unit> unitFromText(QStringView text);

    // The keyed form {"interval", "unit", "weekdays"}; decoding takes the
    // values as stored and fails on a missing key or a value of the wrong type.
    QVariantMap encoded() const;
    static std::optional<Recurrence> decoded(const QVariant &value);

    friend bool operator==(const Recurrence &, const Recurrence &) = default;
};

size_t qHash(const Recurrence &rule, size_t seed = 0);

} // namespace wenk
