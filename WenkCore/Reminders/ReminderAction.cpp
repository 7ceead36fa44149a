/*
 * Builds the text keys that identify reminders and translates reminder actions to and from their
 * raw names, button titles and snooze lengths. Those lookups all read one table, indexed by the
 * enumeration's value.
 */
#include "Reminders/ReminderAction.h"
#include "Reminders/DueReminder.h"

using namespace Qt::StringLiterals;

namespace wenk {

QString DueReminder::presentedKey(const QString &id, const QDateTime &date)
{
    // Taken in UTC, so the key stays the same when the local time zone changes; milliseconds are
    // dropped.
    return id + u'@' + date.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

QString DueReminder::idFor(const QUuid &noteID, const QString &key)
{
    return noteID.toString(QUuid::WithoutBraces).toUpper() + u'|' + key;
}

namespace ReminderActions {

namespace {

struct Entry {
    const char16_t *raw;
    const char16_t *title;
    int snoozeSeconds; // 0: not a snooze
};

// In the order of the enumeration.
constexpr Entry entries[] = {
    {u"complete", u"Complete", 0},        {u"snooze10", u"In 10 Minutes", 600},
    {u"snooze15", u"In 15 Minutes", 900}, {u"snooze60", u"In 1 Hour", 3600},
    {u"tomorrow", u"Tomorrow Morning", 0}, {u"open", u"Open", 0},
};
// Catches a missing or extra row only: rows in the wrong order still compile.
static_assert(std::size(entries) == all.size());

const Entry &entry(ReminderAction action) { return entries[std::size_t(action)]; }

} // namespace

QString rawValue(ReminderAction action) { return QString::fromUtf16(entry(action).raw); }

QString title(ReminderAction action) { return QString::fromUtf16(entry(action).title); }

std::optional<ReminderAction> fromRaw(const QString &raw)
{
    // The match is exact and case-sensitive; empty or unknown text yields none.
    for (ReminderAction action : all)
        if (raw == QStringView(entry(action).raw)) return action;
    return std::nullopt;
}

std::optional<int> snoozeSeconds(ReminderAction action)
{
    // A 0 in the table becomes none here.
    if (const int seconds = entry(action).snoozeSeconds) return seconds;
    return std::nullopt;
}

} // namespace ReminderActions
} // namespace wenk
