#include "Reminders/ReminderPresets.h"

namespace wenk::ReminderPresets {

QDateTime laterToday(const QDateTime &now, const Calendar &calendar)
{
    // Added as elapsed time, so a daylight-saving change in between still
    // leaves three real hours; the minute is read on the local clock.
    const QDateTime t = now.addSecs(3 * 3600);
    const int minute = calendar.timeOfDay(t).minute();
    return t.addSecs(qint64((60 - minute) % 60) * 60);
}

} // namespace wenk::ReminderPresets
