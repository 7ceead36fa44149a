#pragma once

#include "Model/TaskMarkers.h"

#include "Platform/Calendar.h"
#include "Model/Recurrence.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>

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

    // The choices for the words typed after "@": the choices read from the
    // phrase first, then the fixed ones that fit it, best first, never two
    // with the same id or title; at most `limit`. An empty query gives the
    // first fixed choices.
    static QList<ScheduleOption> options(const QString &query, const QDateTime &now, const Calendar &calendar,
                                         qsizetype limit);
    // The 19 fixed choices, in the order shown for an empty query.
    static QList<ScheduleOption> presets(const QDateTime &now, const Calendar &calendar);
    // A date as the picker shows it: weekday, day and month.
    static QString dayText(const QDateTime &date, const Calendar &calendar);
    // At most `limit` options that fit the query (FuzzyMatch::rank), matched
    // against the title, a space and the keywords, so a choice is also found
    // by a word its label does not show.
    static QList<ScheduleOption> rank(const QList<ScheduleOption> &options, QStringView query, qsizetype limit);

    // ---- Choices read from a typed phrase ----
    // A repeat phrase ("daily", "every week at 8:30", "rep mon, wed") gives its
    // repeat choices alone; otherwise a date phrase, with an optional kind word
    // in front ("remind me", "due", "start", ...), gives up to three choices:
    // a reminder, a start day and a deadline.
    static QList<ScheduleOption> typedOptions(const QString &phrase, const QDateTime &now, const Calendar &calendar);
    // One or two repeat choices, or none when the phrase is no repeat phrase.
    static QList<ScheduleOption> repeatOptions(const QString &phrase, const QDateTime &now,
                                               const Calendar &calendar);
    // A repeat choice; with a time it also reminds at the rule's first
    // occurrence of that time after now.
    static ScheduleOption repeatOption(const QString &id, std::optional<QTime> time, const Recurrence &rule,
                                       const QDateTime &now, const Calendar &calendar);
    // "9", "9:30", "9.30", "9 pm", "9h", "12am", "noon"; nothing otherwise.
    static std::optional<QTime> timeOfDay(const QString &text);
    // The date a lower-case phrase names, when it names little else: at most
    // three characters may lie outside the date.
    static std::optional<QDateTime> detectDate(const QString &text, const QDateTime &now, const Calendar &calendar);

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
