#pragma once

#include "Platform/Calendar.h"
#include "Model/Recurrence.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace wenk {
class Regex;
}

// The schedule markers of a to-do line: "@today", "@evening", "@someday",
// «@when(2026-12-01)», «@remind(2026-12-01 09:00)», «@due(2026-12-01)» and
// «@every(week)». Reading them is NoteTask's constructor; apply() is the one
// writer, used by every change of a to-do's schedule.
namespace wenk::TaskMarkers {

// What a rewrite writes for the when-part ("@today", "@evening", "@someday"
// and "@when(...)" together): a date, what the line has (keep), nothing
// (none), or one of the three words.
struct When {
    enum class Kind { date, keep, none, today, evening, someday };
    Kind kind = Kind::keep;
    QDateTime value; // only for Kind::date

    static When date(const QDateTime &d) { return {Kind::date, d}; }
    static When keep() { return {Kind::keep, {}}; }
    static When none() { return {Kind::none, {}}; }
    static When today() { return {Kind::today, {}}; }
    static When evening() { return {Kind::evening, {}}; }
    static When someday() { return {Kind::someday, {}}; }
    // Same case and equal payload.
    friend bool operator==(const When &a, const When &b)
    {
        return a.kind == b.kind && (a.kind != Kind::date || a.value == b.value);
    }
};

// What a rewrite writes for "@remind(...)" or "@due(...)".
struct Stamp {
    enum class Kind { date, keep, none };
    Kind kind = Kind::keep;
    QDateTime value; // only for Kind::date

    static Stamp date(const QDateTime &d) { return {Kind::date, d}; }
    static Stamp keep() { return {Kind::keep, {}}; }
    static Stamp none() { return {Kind::none, {}}; }
    friend bool operator==(const Stamp &a, const Stamp &b)
    {
        return a.kind == b.kind && (a.kind != Kind::date || a.value == b.value);
    }
};

// What a rewrite writes for "@every(...)".
struct Repeat {
    enum class Kind { rule, keep, none };
    Kind kind = Kind::keep;
    Recurrence value; // only for Kind::rule

    static Repeat rule(const Recurrence &r) { return {Kind::rule, r}; }
    static Repeat keep() { return {Kind::keep, {}}; }
    static Repeat none() { return {Kind::none, {}}; }
    friend bool operator==(const Repeat &a, const Repeat &b)
    {
        return a.kind == b.kind && (a.kind != Kind::rule || a.value == b.value);
    }
};

// The marker pattern: group 1 a bare word (today, evening, someday), group 2
// the name of a marker with an argument (when, remind, due, every), group 3
// its argument. Each match includes the white space before the marker.
const Regex &markerPattern();

// One match of the marker pattern, read by hand (reading the markers of every
// to-do of a library is a large part of loading it): where it lies, and the
// word, or the name and argument, as views of the searched text.
struct Marker {
    qsizetype start = 0; // the white space before the "@"
    qsizetype end = 0;
    QStringView word;     // today, evening or someday; empty for a marker with an argument
    QStringView name;     // when, remind, due or every
    QStringView argument;
};

// The first match of the marker pattern at or after `from`, as the pattern finds it.
std::optional<Marker> nextMarker(QStringView text, qsizetype from = 0);

// Every match of the marker pattern in one text, in order, each searched
// from the end of the one before, as replacing them all finds them. Linear
// in the text: where no ")" follows, it is looked for once, not once for
// every "@due(" before it (a line of them would otherwise take minutes).
class MarkerReader {
public:
    explicit MarkerReader(QStringView text, qsizetype from = 0) : m_text(text), m_from(from) {}
    std::optional<Marker> next();

private:
    QStringView m_text;
    qsizetype m_from;
    qsizetype m_close = -2; // the first ")" at or after some place; -1: none; -2: not looked for
};

// The two date forms of markers, local times of the calendar: "yyyy-MM-dd"
// (@when, @due) and "yyyy-MM-dd HH:mm" (@remind).
QString dayText(const QDateTime &date, const Calendar &calendar = Calendar::current());
QString dayAndTimeText(const QDateTime &date, const Calendar &calendar = Calendar::current());
// A marker argument as a date: the longer form first, then the day alone
// (local midnight); nothing when neither reads it.
std::optional<QDateTime> readDate(QStringView argument, const Calendar &calendar = Calendar::current());

// Rewrites the markers of a line (any line: the caller knows it is a to-do).
// The text keeps its place, every marker is taken out, and the markers the
// four edits ask for are appended in the fixed order: when-part, @remind, @due,
// @every. So a rewrite with every edit keep normalises a line, and applying it
// again changes nothing. `now` and `calendar` say what "today" is.
QString apply(const QString &line, const When &when, const Stamp &remind, const Stamp &due, const Repeat &repeat,
              const QDateTime &now = QDateTime::currentDateTime(), const Calendar &calendar = Calendar::current());

// Completes a repeating to-do: the box is opened and its dates move to the
// next occurrence that falls after today. Nothing when the line's to-do has
// no readable repeat rule (then it is ticked as usual), or when its dates
// cannot be moved.
std::optional<QString> advanceRecurring(const QString &line, const QDateTime &now = QDateTime::currentDateTime(),
                                        const Calendar &calendar = Calendar::current());

// The tick of one to-do line, as the store and the editor's checkbox do it:
// an open to-do that repeats moves to its next occurrence and stays open, any
// other open box is ticked («- [ ] a» to «- [x] a»), a ticked box is opened.
// Nothing when the line has no box at its start.
std::optional<QString> toggle(const QString &line, const QDateTime &now = QDateTime::currentDateTime(),
                              const Calendar &calendar = Calendar::current());

} // namespace wenk::TaskMarkers
