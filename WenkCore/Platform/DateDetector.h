#pragma once

#include "Platform/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QStringView>

#include <optional>

namespace wenk {

// Finds the date and time phrases of English text that people type into
// to-dos and reminders, and the moment each stands for:
//   days      today, tonight, tomorrow, yesterday, the day after tomorrow,
//             friday, fri, this/next/coming friday, next week, in 3 days,
//             dec 3, december 3rd 2027, 3 dec, the 3rd of december, the 1st,
//             2026-12-03, 12/3 and 12/3/2026 (in the user's day order)
//   times     at 9, 9:30, at 9.30, 7pm, 7:30 p.m., 9h, 9 o'clock, noon,
//             midnight, optionally followed by in the morning/afternoon/evening
//   parts     tomorrow morning, friday evening, this afternoon
//   relative  in 20 minutes, in 2 hours
// and a day with a time in either order ("tomorrow at 9", "7pm on friday",
// "at 7 tonight"). A leading "on", "from" or "starting" belongs to the phrase.
//
// Readings: a day is the next such day from today on ("friday" on a Friday is
// today, "next friday" is the first Friday after today), a month and day
// without a year the next such day from today on. A bare hour ("at 7") is
// read on the 24-hour clock; evening words ("tonight", "7 in the evening")
// make an hour from 1 to 11 an afternoon hour. A time without a day is its
// next occurrence: today when it is still ahead, else tomorrow. A day without
// a time is the start of that day, or the usual hour of a part of the day
// (morning 9:00, afternoon 15:00, evening 19:00, tonight 20:00).
class DateDetector {
public:
    // How a numeric date such as 3/12 is read.
    enum class DayOrder { monthFirst, dayFirst };

    struct Match {
        qsizetype start = 0;  // UTF-16 index in the searched text
        qsizetype length = 0; // UTF-16 units
        QDateTime date;       // a moment in the calendar's time zone
        bool hasTime = false; // the phrase names a time of day (or a number of hours or minutes)

        qsizetype end() const { return start + length; }
        friend bool operator==(const Match &, const Match &) = default;
    };

    // Phrases are read relative to `now`, in `calendar`.
    explicit DateDetector(const QDateTime &now = QDateTime::currentDateTime(),
                          const Calendar &calendar = Calendar::current(), DayOrder order = localDayOrder());

    // Every phrase in the text, in text order; phrases do not overlap, and each
    // starts and ends at a word boundary.
    QList<Match> matches(QStringView text) const;
    std::optional<Match> firstMatch(QStringView text) const;

    // The order of the user's locale's short date format.
    static DayOrder localDayOrder();

private:
    QDateTime m_now;
    Calendar m_calendar;
    DayOrder m_order;
};

} // namespace wenk
