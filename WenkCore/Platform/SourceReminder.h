#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// A reminder as a source holds it, before conversion: the properties a task
// list gives (an iCalendar VTODO, for instance), unconverted.
namespace wenk {

// A due or start date: a day, or a day and time in a zone (UTC included),
// or a floating day and time, read in the user's zone.
struct SourceDate {
    QDate day;
    std::optional<QTime> time; // none: a day without a time of day
    std::optional<QTimeZone> zone; // none: floating

    friend bool operator==(const SourceDate &, const SourceDate &) = default;
};

struct SourceAlarm {
    enum class Proximity { none, arriving, leaving };
    // What a relative trigger counts from.
    enum class Related { anchor, start, due };

    bool hasLocation = false;        // a location alert
    std::optional<QString> locationTitle;
    Proximity proximity = Proximity::none;
    std::optional<QDateTime> absoluteDate;
    std::optional<qint64> relativeOffset; // seconds; negative is before
    Related related = Related::anchor;

    friend bool operator==(const SourceAlarm &, const SourceAlarm &) = default;
};

struct SourceRule {
    enum class Frequency { daily, weekly, monthly, yearly, other };
    struct Weekday {
        int day = 1;        // 1 = Sunday ... 7 = Saturday
        int weekNumber = 0; // 0: every such day; 2: the second; -1: the last
        friend bool operator==(const Weekday &, const Weekday &) = default;
    };

    Frequency frequency = Frequency::daily;
    int interval = 1;
    bool hasEnd = false; // an end date or a count
    int setPositions = 0;
    int daysOfTheMonth = 0;
    int monthsOfTheYear = 0;
    int weeksOfTheYear = 0;
    int daysOfTheYear = 0;
    QList<Weekday> daysOfTheWeek;
    // Parts no rule of the notebook holds (extra or excluded dates, hours
    // of the day): the rule is simplified.
    bool otherParts = false;

    friend bool operator==(const SourceRule &, const SourceRule &) = default;
};

struct SourceReminder {
    QString id;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    bool completed = false;
    std::optional<QDateTime> completionDate;
    std::optional<QDateTime> creationDate;
    int priority = 0; // 0 none, 1 highest ... 9 lowest
    std::optional<SourceDate> due;
    std::optional<SourceDate> start;
    QList<SourceAlarm> alarms;
    QList<SourceRule> rules;
    std::optional<QString> parentID; // the reminder this one is a subtask of
    QStringList categories;

    friend bool operator==(const SourceReminder &, const SourceReminder &) = default;
};

} // namespace wenk
