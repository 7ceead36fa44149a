/*
 * Turns a source reminder into the record the import uses. importedReminder() copies the plain
 * fields, then resolves the dates through moment(), reduces the alarms to one time plus a count of
 * the others, and passes the first repeat rule to recurrence(). What does not fit is counted or
 * flagged, except alarms that yield no moment, which are dropped. comesBefore() is a separate
 * ordering for the finished records.
 */
#include "RemindersImport/ReminderConversion.h"

#include <algorithm>
#include <cstdlib>

namespace wenk::ReminderConversion {

using namespace Qt::StringLiterals;

std::optional<QDateTime> moment(const SourceDate &date, const Calendar &calendar)
{
    if (!date.day.isValid()) return std::nullopt;
    // A date without a time resolves to midnight; the caller must look at the source date to tell
    // it from a real 00:00.
    const QTime time = date.time.value_or(QTime(0, 0));
    if (!time.isValid()) return std::nullopt;
    // A date with its own zone is read in that zone, any other by the calendar.
    QDateTime at = date.zone ? QDateTime(date.day, time, *date.zone) : calendar.moment(date.day, time);
    if (!at.isValid()) return std::nullopt;
    return at;
}

ImportedReminder importedReminder(const SourceReminder &source, const Calendar &calendar)
{
    ImportedReminder out(source.id, source.title.value_or(QString()));
    out.notes = source.notes;
    out.url = source.url;
    out.done = source.completed;
    out.completed = source.completionDate;
    out.created = source.creationDate;
    out.priority = source.priority;
    out.tags = source.categories;

    // The due date, else the start date, is the anchor of relative alerts.
    const std::optional<SourceDate> &dueDate = source.due ? source.due : source.start;
    std::optional<QDateTime> anchor;
    if (dueDate) {
        anchor = moment(*dueDate, calendar);
        if (anchor) {
            if (dueDate->time) out.time = anchor;
            else out.day = anchor;
        }
    }
    // Gives the named date's moment, or the anchor when that date is absent or invalid.
    const auto relatedMoment = [&](SourceAlarm::Related related) -> std::optional<QDateTime> {
        const std::optional<SourceDate> &named = related == SourceAlarm::Related::start ? source.start
                                                 : related == SourceAlarm::Related::due ? source.due
                                                                                         : std::nullopt;
        if (named)
            if (const auto at = moment(*named, calendar)) return at;
        return anchor;
    };

    QList<QDateTime> alerts;
    for (const SourceAlarm &alarm : source.alarms) {
        // Tested first, so a location alarm adds no alert even if it also has a date. With
        // several, the last one's text stays.
        if (alarm.hasLocation) {
            const QString place = alarm.locationTitle && !alarm.locationTitle->isEmpty() ? *alarm.locationTitle
                                                                                         : u"a place"_s;
            out.location = (alarm.proximity == SourceAlarm::Proximity::leaving ? u"Leaving: "_s : u"Arriving: "_s)
                           + place;
        } else if (alarm.absoluteDate) {
            alerts.append(*alarm.absoluteDate);
        } else if (alarm.relativeOffset) {
            // Without a base moment the offset has nothing to count from and the alert is dropped.
            if (const auto base = relatedMoment(alarm.related)) alerts.append(base->addSecs(*alarm.relativeOffset));
        }
    }
    std::sort(alerts.begin(), alerts.end());

    // With no timed date the earliest alert becomes the time and replaces the day, even if it
    // falls on another one. Three alerts give extraAlerts 2.
    if (!out.time && !alerts.isEmpty()) {
        out.time = alerts.constFirst();
        out.day.reset();
        out.extraAlerts = int(alerts.size()) - 1;
    } else if (out.time) {
        // An alert within 59 seconds of the time counts as the same moment: for 9:00:00, one at
        // 8:59:30 is not extra, one at 8:30:00 is.
        for (const QDateTime &alert : std::as_const(alerts))
            if (std::abs(out.time->msecsTo(alert)) > 59000) ++out.extraAlerts;
    }

    if (!source.rules.isEmpty()) {
        const auto [rule, simplified] = recurrence(source.rules.constFirst());
        out.recurrence = rule;
        out.recurrenceSimplified = simplified || source.rules.size() > 1;
    }
    return out;
}

std::pair<Recurrence, bool> recurrence(const SourceRule &rule)
{
    using Unit = Recurrence::Unit;
    Unit unit = Unit::day;
    switch (rule.frequency) {
    case SourceRule::Frequency::weekly: unit = Unit::week; break;
    case SourceRule::Frequency::monthly: unit = Unit::month; break;
    case SourceRule::Frequency::yearly: unit = Unit::year; break;
    case SourceRule::Frequency::daily:
    case SourceRule::Frequency::other: unit = Unit::day; break;
    }
    // Zero and negative intervals become 1.
    const int interval = rule.interval < 2 ? 1 : rule.interval;
    // A single month day or month does not set the flag; two or more do.
    const bool simplified = rule.hasEnd || rule.setPositions > 0 || rule.daysOfTheMonth > 1
                            || rule.monthsOfTheYear > 1 || rule.weeksOfTheYear > 0 || rule.daysOfTheYear > 0
                            || rule.otherParts;
    if (rule.daysOfTheWeek.isEmpty()) return {Recurrence(interval, unit), simplified};
    const bool numbered = std::any_of(rule.daysOfTheWeek.cbegin(), rule.daysOfTheWeek.cend(),
                                      [](const SourceRule::Weekday &d) { return d.weekNumber != 0; });
    // Weekdays are dropped here, so the result is always flagged: monthly on a numbered weekday
    // becomes plain monthly.
    if (numbered || unit == Unit::month || unit == Unit::year) return {Recurrence(interval, unit), true};
    // Daily rules with weekdays end up weekly too: daily, interval 1, on days 1 to 5 gives those
    // five days unflagged. Numbers outside 1 to 7 are skipped.
    QSet<int> days;
    for (const SourceRule::Weekday &d : rule.daysOfTheWeek)
        if (d.day >= 1 && d.day <= 7) days.insert(d.day);
    // A rule with weekdays repeats every week, whatever its interval.
    return {Recurrence(interval, Unit::week, days), simplified || interval >= 2};
}

bool comesBefore(const ImportedReminder &a, const ImportedReminder &b)
{
    if (a.done != b.done) return !a.done;
    // Must come before the check of a: two missing dates then give false both ways, as a sort's
    // comparison requires.
    if (!b.created) return false;
    if (!a.created) return true;
    return *a.created < *b.created;
}

} // namespace wenk::ReminderConversion
