#pragma once

#include "Model/Calendar.h"

#include <QDateTime>

// Reminder times offered by menus and typed phrases. Stateless: every function
// works from the moment and calendar it is given.
namespace wenk::ReminderPresets {

// About three hours ahead on a full hour: now plus three hours, moved forward
// to the next full hour unless its minute is already 0. The seconds of `now`
// are kept (14:23:17 gives 18:00:17); markers keep minutes only.
QDateTime laterToday(const QDateTime &now = QDateTime::currentDateTime(),
                     const Calendar &calendar = Calendar::current());

} // namespace wenk::ReminderPresets
