/*
 * Flattens and counts the reminder trees by recursion, parents before their subtasks. The counts
 * walk the same trees as the flattened lists, so reminderCount() equals the length of
 * allReminders() without copying a reminder.
 */
#include "RemindersImport/ImportedReminder.h"

namespace wenk {

namespace {

// Leaves out the reminder itself; allReminders() appends it first, descendants() does not want it.
void appendDescendants(const ImportedReminder &reminder, QList<ImportedReminder> &out)
{
    for (const ImportedReminder &child : reminder.children) {
        out.append(child);
        appendDescendants(child, out);
    }
}

int countDone(const ImportedReminder &reminder, bool done)
{
    // Each reminder counts by its own state: a done parent with two open subtasks gives 2 for open
    // and 1 for done.
    int n = reminder.done == done ? 1 : 0;
    for (const ImportedReminder &child : reminder.children) n += countDone(child, done);
    return n;
}

} // namespace

QList<ImportedReminder> ImportedReminder::descendants() const
{
    QList<ImportedReminder> out;
    appendDescendants(*this, out);
    return out;
}

int ImportedReminder::descendantCount() const
{
    int n = 0;
    for (const ImportedReminder &child : children) n += 1 + child.descendantCount();
    return n;
}

QList<ImportedReminder> ImportedList::allReminders() const
{
    QList<ImportedReminder> out;
    for (const ImportedSection &section : sections)
        for (const ImportedReminder &reminder : section.reminders) {
            out.append(reminder);
            appendDescendants(reminder, out);
        }
    return out;
}

int ImportedList::reminderCount() const
{
    int n = 0;
    for (const ImportedSection &section : sections)
        for (const ImportedReminder &reminder : section.reminders) n += 1 + reminder.descendantCount();
    return n;
}

int ImportedList::openCount() const
{
    int n = 0;
    for (const ImportedSection &section : sections)
        for (const ImportedReminder &reminder : section.reminders) n += countDone(reminder, false);
    return n;
}

int ImportedList::doneCount() const
{
    // Holds because every reminder is either open or done.
    return reminderCount() - openCount();
}

} // namespace wenk
