#pragma once

#include "Platform/Calendar.h"
#include "Model/Recurrence.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace wenk {

// One to-do of a note: a Markdown task line («- [ ] Call the bank @today»)
// with its done state and the schedule read from its markers.
struct NoteTask {
    int line = 0;          // 0-based line number in the note (TextLines numbering)
    QString text;          // display text: `key` without "**", "__", "~~", "==" and "`"
    QString key;           // the task text without its markers, trimmed; names the to-do within its note
    bool done = false;     // the box is "[x]" or "[X]"
    int indent = 0;        // spaces and tabs before the bullet, one each
    bool isToday = false;  // "@today"
    bool isEvening = false; // "@evening"
    bool isSomeday = false; // "@someday"
    std::optional<QDateTime> when;   // "@when(...)"
    std::optional<QDateTime> remind; // "@remind(...)"
    std::optional<QDateTime> due;    // "@due(...)"
    std::optional<Recurrence> recurrence; // "@every(...)"
    std::optional<int> parentLine; // the line of the task this one is nested under
    int depth = 0;                 // 0 without a parent, else the parent's depth + 1

    NoteTask() = default;
    // Reads the markers of `raw`, the task text after the checkbox, wherever
    // they stand in it; no parent, depth 0. To read the markers of a whole
    // line, pass the whole line with line 0, not done and indent 0. Marker
    // dates are local times of `calendar`.
    NoteTask(int line, QStringView raw, bool done, int indent, const Calendar &calendar = Calendar::current());

    // The to-dos of a note's text, in line order, with their nesting. Lines
    // that start inside a fenced code block (TagParser::fencedBlocks) are
    // never to-dos.
    static QList<NoteTask> tasksIn(QStringView text, const Calendar &calendar = Calendar::current());
    // Whether line `line` (TextLines numbering) starts inside a fenced code
    // block; false for a line the text does not have.
    static bool isInCode(QStringView text, int line);

    // One task line on its own, without nesting: nothing when the line is no
    // task line (a bullet "-", "*" or "+", one space, then "[ ]", "[x]" or "[X]",
    // after any spaces and tabs).
    static std::optional<NoteTask> fromLine(int line, QStringView lineText,
                                            const Calendar &calendar = Calendar::current());

    // The start of the day of `remind`, else of `when`; nothing without either.
    std::optional<QDateTime> startDay(const Calendar &calendar = Calendar::current()) const;
    // Whether the to-do belongs on today's list.
    bool isDueNow(const QDateTime &now = QDateTime::currentDateTime(),
                  const Calendar &calendar = Calendar::current()) const;
    // Carries "@today", "@evening" or "@someday", or a when, remind or due date
    // (a repeat rule alone does not count).
    bool hasOwnSchedule() const;

    // The keyed form: "line", "text", "key", "done", "indent", "isToday",
    // "isEvening", "isSomeday", "when", "remind", "due", "recurrence",
    // "parentLine", "depth"; the optional ones left out when absent. Decoding
    // fails on a missing required key or a value of the wrong type.
    QVariantMap encoded() const;
    static std::optional<NoteTask> decoded(const QVariant &value);

    friend bool operator==(const NoteTask &, const NoteTask &) = default;
};

size_t qHash(const NoteTask &task, size_t seed = 0);

} // namespace wenk
