/*
 * Adds up what the chosen lists hold and words the losses that follow from it. The constructor
 * walks lists, sections and reminders and hands each top-level reminder to count(), which goes
 * down through the subtasks itself. caveats() then reads only the finished totals, so it does not
 * need the lists again.
 */
#include "RemindersImport/ReminderImportSummary.h"

#include <QSet>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Subtasks run through the same tallies as their parents, so open plus done covers every level.
// Each call adds only its direct children to subtasks: a reminder with two children, one of which
// has a child of its own, gives 2 + 1 = 3.
void count(const ImportedReminder &reminder, ReminderImportSummary &summary)
{
    ++(reminder.done ? summary.done : summary.open);
    if (reminder.priority > 0) ++summary.priorities;
    if (reminder.location) ++summary.locations;
    if (reminder.recurrenceSimplified) ++summary.simplifiedRepeats;
    summary.extraAlerts += reminder.extraAlerts;
    summary.subtasks += int(reminder.children.size());
    if (!reminder.tags.isEmpty()) ++summary.tagged;
    if (reminder.flagged) ++summary.flagged;
    for (const ImportedReminder &child : reminder.children) count(child, summary);
}

} // namespace

ReminderImportSummary::ReminderImportSummary(const QList<ImportedList> &given)
{
    lists = int(given.size());
    QSet<QString> groupNames;
    for (const ImportedList &list : given) {
        if (list.group) groupNames.insert(*list.group);
        for (const ImportedSection &section : list.sections) {
            if (section.title) ++sections;
            for (const ImportedReminder &reminder : section.reminders) count(reminder, *this);
        }
    }
    groups = int(groupNames.size());
}

QStringList ReminderImportSummary::caveats(bool full) const
{
    QStringList out;
    if (!full)
        out.append(u"Task lists have no groups, sections or flags: each arrives as one list."_s);
    out.append(u"The order inside each list follows when reminders were created."_s);
    if (priorities > 0)
        out.append(QString::number(priorities) + u" with a priority: the priority isn\u2019t kept."_s);
    if (locations > 0)
        out.append(QString::number(locations)
                   + u" with a location alert: kept as a line under the to-do, without the alert."_s);
    // Here the ending belongs to the verb, so it is the reverse of the noun below: "1 repeats" and
    // "2 repeat", but "1 extra alert" and "2 extra alerts".
    if (simplifiedRepeats > 0)
        out.append(QString::number(simplifiedRepeats) + u" repeat"_s + (simplifiedRepeats == 1 ? u"s"_s : QString())
                   + u" in a way that\u2019s simplified (end dates and rules like \u201clast Friday\u201d are dropped)."_s);
    if (extraAlerts > 0)
        out.append(QString::number(extraAlerts) + u" extra alert"_s + (extraAlerts == 1 ? QString() : u"s"_s)
                   + u" (beyond the first on a reminder) aren\u2019t kept."_s);
    out.append(u"Attachments aren\u2019t kept."_s);
    return out;
}

} // namespace wenk
