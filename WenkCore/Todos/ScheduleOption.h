#pragma once

#include "Model/TaskMarkers.h"

#include <QHashFunctions>
#include <QString>

namespace wenk {

// One choice of the schedule picker at the editor caret: its label, a
// secondary date text, a symbol, the four marker edits that choosing it
// applies to a to-do line, and further words it answers to when typed.
struct ScheduleOption {
    QString id;     // stable, the option's identity in lists
    QString title;  // the label shown
    QString detail; // a date or date-and-time text; empty for choices without one
    QString symbol; // the name of the symbol image beside the label
    TaskMarkers::When when;
    TaskMarkers::Stamp remind;
    TaskMarkers::Stamp due;
    TaskMarkers::Repeat every;
    QString keywords; // words separated by spaces; may be empty

    // The same choice showing the same date: the edits follow from those two.
    friend bool operator==(const ScheduleOption &a, const ScheduleOption &b)
    {
        return a.id == b.id && a.detail == b.detail;
    }
};

inline size_t qHash(const ScheduleOption &option, size_t seed = 0)
{
    return qHash(option.id, seed);
}

} // namespace wenk
