#include "Reminders/ReminderAction.h"
#include "Reminders/DueReminder.h"

using namespace Qt::StringLiterals;

namespace wenk {

QString DueReminder::presentedKey(const QString &id, const QDateTime &date)
{
    return id + u'@' + date.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

QString DueReminder::idFor(const QUuid &noteID, const QString &key)
{
    return noteID.toString(QUuid::WithoutBraces).toUpper() + u'|' + key;
}

namespace ReminderActions {

QString rawValue(ReminderAction action)
{
    switch (action) {
    case ReminderAction::complete:
        return u"complete"_s;
    case ReminderAction::snooze10:
        return u"snooze10"_s;
    case ReminderAction::snooze15:
        return u"snooze15"_s;
    case ReminderAction::snooze60:
        return u"snooze60"_s;
    case ReminderAction::tomorrow:
        return u"tomorrow"_s;
    case ReminderAction::open:
        return u"open"_s;
    }
    return {};
}

QString title(ReminderAction action)
{
    switch (action) {
    case ReminderAction::complete:
        return u"Complete"_s;
    case ReminderAction::snooze10:
        return u"In 10 Minutes"_s;
    case ReminderAction::snooze15:
        return u"In 15 Minutes"_s;
    case ReminderAction::snooze60:
        return u"In 1 Hour"_s;
    case ReminderAction::tomorrow:
        return u"Tomorrow Morning"_s;
    case ReminderAction::open:
        return u"Open"_s;
    }
    return {};
}

std::optional<ReminderAction> fromRaw(const QString &raw)
{
    for (ReminderAction action : all)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

std::optional<int> snoozeSeconds(ReminderAction action)
{
    switch (action) {
    case ReminderAction::snooze10:
        return 600;
    case ReminderAction::snooze15:
        return 900;
    case ReminderAction::snooze60:
        return 3600;
    default:
        return std::nullopt;
    }
}

} // namespace ReminderActions
} // namespace wenk
