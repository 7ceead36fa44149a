// The entry for task lists read from iCalendar text.
#include "FuzzTargets.h"

#include "Platform/IcsTasks.h"
#include "RemindersImport/ReminderConversion.h"
#include "RemindersImport/ReminderMarkdown.h"
#include "RemindersImport/RemindersReader.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

// Takes task text through the whole import path: parsed, converted, nested by parent, written as a
// note, then merged into that same note.
void icalendar(QByteArrayView data)
{
    const Calendar calendar(QTimeZone("Europe/Berlin"));
    const IcsTasks::Calendar read = IcsTasks::parse(data.toByteArray());
    // The two lists run in parallel: entry i of parents belongs to reminder i and is unset for a
    // task without a parent, so both are appended to in the same step.
    QList<ImportedReminder> reminders;
    QList<std::optional<QString>> parents;
    for (const SourceReminder &task : read.tasks) {
        reminders.append(ReminderConversion::importedReminder(task, calendar));
        parents.append(task.parentID);
    }
    const ImportedList list{u"l"_s, read.name.value_or(u"List"_s), std::nullopt,
                            {ImportedSection{std::nullopt, RemindersReader::tree(reminders, parents)}}};
    // Parent IDs come from the input and may name a missing task, the task itself or a loop;
    // nesting must still neither drop nor repeat a task.
    check(list.reminderCount() == read.tasks.size(), "every task is in the list exactly once");

    // What a first import writes, a second one finds again whole.
    const QString text = ReminderMarkdown::noteText(list, calendar);
    const auto merged = ReminderMarkdown::merge(list, text, calendar);
    check(!merged.text && merged.added == 0 && merged.notWritten == 0, "a list merged into its own note adds nothing");
}

} // namespace wenk::fuzz
