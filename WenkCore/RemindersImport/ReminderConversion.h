#pragma once

#include "Platform/Calendar.h"
#include "RemindersImport/ImportedReminder.h"
#include "Platform/SourceReminder.h"

#include <utility>

// How a source's reminder becomes an imported one: the due date, start date
// and alerts boiled down to the one day or time a to-do line carries, the
// alerts that are lost on the way, and the repeat rule in the notebook's
// own form with a flag when it lost parts.
namespace wenk::ReminderConversion {

// The moment of a source date; none when the day is invalid.
std::optional<QDateTime> moment(const SourceDate &date, const Calendar &calendar = Calendar::current());

ImportedReminder importedReminder(const SourceReminder &source, const Calendar &calendar = Calendar::current());

// The rule and whether it was simplified.
std::pair<Recurrence, bool> recurrence(const SourceRule &rule);

// The order of one list's reminders: open before done, then by creation,
// a missing creation date first. Stable.
bool comesBefore(const ImportedReminder &a, const ImportedReminder &b);

} // namespace wenk::ReminderConversion
