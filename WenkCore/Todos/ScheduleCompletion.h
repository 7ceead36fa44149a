#pragma once

#include "Todos/ScheduleOption.h"
#include "Model/TaskMove.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The text side of the schedule picker: whether the caret stands in a phrase
// typed after "@" on a list line, and the line after a choice is applied.
// Pure; lines are without their line ending, offsets in UTF-16 units.
namespace wenk::ScheduleCompletion {

using TaskMove::TextRange;

struct Query {
    TextRange range; // the "@" up to the caret
    QString text;    // what was typed after the "@"
    friend bool operator==(const Query &, const Query &) = default;
};

// The query before `caret` on a list line: the last "@" before the caret,
// at the line's start or after a space or tab, followed by at most 32
// characters without "(", ")", "@", a leading space or two spaces in a row.
std::optional<Query> typedQuery(const QString &line, qsizetype caret);
// Whether `text` holds an "@" that close before `caret`: without one there is
// no query, and the caret's line (which may be long) need not be read.
bool mayHoldQuery(QStringView text, qsizetype caret);

struct Applied {
    QString line;
    qsizetype caret = 0; // after the to-do's own words, before its markers
    friend bool operator==(const Applied &, const Applied &) = default;
};

// Removes the query (and one space before it), makes a plain list item a
// to-do and rewrites the line's markers with the option's edits.
Applied apply(const ScheduleOption &option, const QString &line, TextRange query,
              const QDateTime &now = QDateTime::currentDateTime(), const Calendar &calendar = Calendar::current());

} // namespace wenk::ScheduleCompletion
