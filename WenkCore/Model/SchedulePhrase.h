#pragma once

#include "Platform/Calendar.h"
#include "Model/Recurrence.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Typed schedule phrases: a to-do or reminder in plain words («call the bank
// tomorrow at 9», «water plants every monday», «read that book someday»)
// becomes task text with schedule markers. The recognised words leave the
// text and the markers follow it in the standard order (TaskMarkers::apply).
// The results are task text without the "- [ ] " of a task line; nothing here
// reads or writes notes.
namespace wenk::TaskMarkers {

// A repeat phrase taken out of a text.
struct EveryPhrase {
    QString rest;    // the text without the phrase, trimmed
    Recurrence rule;
    friend bool operator==(const EveryPhrase &, const EveryPhrase &) = default;
};

// A typed reminder: the task text with its markers, and when to remind.
struct QuickReminder {
    QString text;
    QDateTime date;
    friend bool operator==(const QuickReminder &, const QuickReminder &) = default;
};

// A typed to-do: a repeat phrase («every week», «every mon and thu») and a
// trailing day or time phrase become markers.
QString parseQuickEntry(const QString &text, const QDateTime &now = QDateTime::currentDateTime(),
                        const Calendar &calendar = Calendar::current());

// A typed reminder: like a typed to-do, and always with a reminder time (9:00
// of a named day, else about three hours ahead). Nothing for an empty text.
std::optional<QuickReminder> quickReminder(const QString &text, const QDateTime &now = QDateTime::currentDateTime(),
                                           const Calendar &calendar = Calendar::current());

// The last « every <rule>» of the text (it needs a blank before "every" and
// ends before " at", " from", " starting" or at the end); nothing when there is
// none, when its words are no rule, or when nothing else is left.
std::optional<EveryPhrase> extractEveryPhrase(const QString &text);

// A trailing "someday", "this evening" or "tonight", or a date phrase that
// ends the text, becomes a marker: a day alone a when-marker, a day with a
// time a reminder. A date phrase at the start of the text is left as text.
QString applyTimeWords(const QString &text, const QDateTime &now = QDateTime::currentDateTime(),
                       const Calendar &calendar = Calendar::current());

} // namespace wenk::TaskMarkers
