#pragma once

#include "RemindersImport/ImportedReminder.h"

#include <QList>
#include <QStringList>

namespace wenk {

// What the chosen lists hold, and the sentences that tell the user what
// will not survive the trip into notes.
struct ReminderImportSummary {
    int lists = 0;
    int open = 0;
    int done = 0;
    int groups = 0;   // distinct group names
    int sections = 0; // titled sections
    int subtasks = 0;
    int tagged = 0;
    int flagged = 0;
    int priorities = 0;
    int locations = 0;
    int simplifiedRepeats = 0;
    int extraAlerts = 0;

    ReminderImportSummary() = default;
    explicit ReminderImportSummary(const QList<ImportedList> &lists);

    // The caveats in display order; `full` when the source gave everything
    // (groups, sections, subtasks, tags, flags) and the import reports no problem.
    QStringList caveats(bool full) const;

    friend bool operator==(const ReminderImportSummary &, const ReminderImportSummary &) = default;
};

} // namespace wenk
