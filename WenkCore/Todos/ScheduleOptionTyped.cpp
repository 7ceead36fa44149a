// The choices read from the words typed after "@".
#include "Todos/ScheduleOption.h"

#include "Platform/DateDetector.h"
#include "Platform/Regex.h"
#include "Model/ReminderPresets.h"

#include <array>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using When = TaskMarkers::When;
using Stamp = TaskMarkers::Stamp;
using Repeat = TaskMarkers::Repeat;

// A time word: a bare number is no time unless "at", ":", "h" or am/pm says so.
const Regex &timeWords()
{
    static const Regex re(uR"(\d{1,2}:\d{2}|\d{1,2}\s*(am|pm)\b|\bat\s+\d{1,2}\b|\d{1,2}\s*h\b|noon|midnight)"_s);
    return re;
}

// One of these as a separate word settles the half of the day, so typedOptions leaves the detected
// hour alone: "tonight at 9" may stay 21:00.
const Regex &dayPartWords()
{
    static const Regex re(uR"(\b(am|pm|tonight|evening|afternoon|noon|midnight)\b)"_s);
    return re;
}

const Regex &bareHour()
{
    // Only the hour is captured; minutes and "h" are looked at but left out, so "9:30" and "9 h"
    // both give 9.
    static const Regex re(uR"(\b(\d{1,2})(?=(:\d{2})?\s*h?\b))"_s);
    return re;
}

const Regex &trailingRepeatTime()
{
    // The time must end the phrase and follow a space: "every week at 8:30" matches from the space
    // before "at", while "every 2 weeks" has no match.
    static const Regex re(uR"((\s+at)?\s+(\d{1,2}([:.]\d{2})?\s*(am|pm|h)?|noon)$)"_s);
    return re;
}

const Regex &timeOfDayPattern()
{
    // Expects lower-case text without spaces, as timeOfDay prepares it. Minutes need a ":" or "."
    // before them, so "930" is no time.
    static const Regex re(uR"(^(\d{1,2})(?:[:.](\d{2}))?(am|pm|h)?$)"_s);
    return re;
}

struct KindPrefix {
    QString prefix;
    QString kind;
};

// Searched in order, so "remind me" must stand before "remind"; otherwise "remind me friday" would
// leave "me friday" as the date phrase.
const std::array<KindPrefix, 7> &kindPrefixes()
{
    static const std::array<KindPrefix, 7> table{{
        {u"remind me"_s, u"remind"_s},
        {u"remind"_s, u"remind"_s},
        {u"deadline"_s, u"due"_s},
        {u"due"_s, u"due"_s},
        {u"by"_s, u"due"_s},
        {u"start"_s, u"when"_s},
        {u"on"_s, u"when"_s},
    }};
    return table;
}

// Words that mean a repeat even without "every" or "rep" in front.
bool isSingleRepeatWord(const QString &s)
{
    static const QStringList words{u"daily"_s,    u"weekly"_s,  u"monthly"_s,  u"yearly"_s,
                                   u"weekdays"_s, u"weekday"_s, u"annually"_s, u"fortnightly"_s};
    return words.contains(s);
}

} // namespace

std::optional<QTime> ScheduleOption::timeOfDay(const QString &text)
{
    const QString t = text.toLower().remove(u' ');
    if (t == u"noon") return QTime(12, 0);
    const auto match = timeOfDayPattern().firstMatch(t);
    if (!match) return std::nullopt;
    int hour = match->capturedView(1).toInt();
    const int minute = match->hasGroup(2) ? match->capturedView(2).toInt() : 0;
    // "9 pm" gives 21, "12 pm" stays 12 and "12 am" becomes 0. An hour already above 12 is not
    // raised again.
    if (t.endsWith(u"pm") && hour < 12) hour += 12;
    else if (t.endsWith(u"am") && hour == 12) hour = 0;
    if (hour > 23 || minute >= 60) return std::nullopt;
    return QTime(hour, minute);
}

std::optional<QDateTime> ScheduleOption::detectDate(const QString &text, const QDateTime &now,
                                                    const Calendar &calendar)
{
    // Both lists are read with the same index, so their order must agree.
    static const QStringList abbreviations{u"sun"_s, u"mon"_s, u"tue"_s, u"wed"_s, u"thu"_s, u"fri"_s, u"sat"_s};
    static const QStringList names{u"sunday"_s,   u"monday"_s, u"tuesday"_s, u"wednesday"_s,
                                   u"thursday"_s, u"friday"_s, u"saturday"_s};
    QString phrase = text;
    // A short first word that starts like a weekday is that weekday: "fri", "thur".
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    // The limit of four letters leaves full names as they are. "fri 15:00" becomes "friday 15:00"
    // before the detector sees it.
    if (!words.isEmpty() && words.first().size() <= 4) {
        const QString &first = words.first();
        for (qsizetype i = 0; i < abbreviations.size(); ++i) {
            if (!first.startsWith(abbreviations[i])) continue;
            const qsizetype at = text.indexOf(first);
            phrase = text.left(at) + names[i] + text.mid(at + first.size());
            break;
        }
    }
    const auto match = DateDetector(now, calendar).firstMatch(phrase);
    // Measured against the phrase with the weekday written out: of 13 characters a match of 10 is
    // enough, one of 9 is not.
    if (!match || match->length < phrase.size() - 3 || !match->date.isValid()) return std::nullopt;
    return match->date;
}

QList<ScheduleOption> ScheduleOption::typedOptions(const QString &phrase, const QDateTime &now,
                                                   const Calendar &calendar)
{
    // Repeats are tried on the whole phrase, before a kind word is cut off, because repeatOptions
    // looks at its beginning itself.
    if (QList<ScheduleOption> repeats = repeatOptions(phrase, now, calendar); !repeats.isEmpty()) return repeats;

    QString text = phrase.toLower();
    QString kind;
    for (const KindPrefix &k : kindPrefixes()) {
        // The space is part of the test, so "only" does not lose its "on". Just the first kind
        // word found is cut.
        if (text.startsWith(k.prefix + u' ')) {
            text.remove(0, k.prefix.size() + 1);
            kind = k.kind;
            break;
        }
    }
    // A single character is not tried as a date, so "due 5" gives no choices.
    if (text.size() < 2) return {};
    const auto date = detectDate(text, now, calendar);
    if (!date) return {};
    const bool hasTime = timeWords().matches(text);

    // A bare "at 9" read as 21:00 means 09:00 of that day, or of the next
    // when that has passed. On the wall clock, so a daylight-saving change
    // in between does not shift it.
    QDateTime d = *date;
    if (hasTime && !dayPartWords().matches(text)) {
        if (const auto hour = bareHour().firstMatch(text)) {
            const int n = hour->capturedView(1).toInt();
            const QTime time = calendar.timeOfDay(*date);
            // True only when the detector chose the afternoon for a morning number: "at 9" read as
            // 21:00 gives n = 9 and hour 21. Going back 12 hours keeps the minutes, and if it is
            // already 10:00 on that day, d moves on to 09:00 of the next.
            if (n >= 1 && n <= 11 && time.hour() == n + 12) {
                d = calendar.moment(calendar.day(*date), time.addSecs(-12 * 3600));
                if (d <= now) d = calendar.addingDays(1, d);
            }
        }
    }
    // Taken after the correction above, since d may have moved to the next day.
    const QDateTime day = calendar.startOfDay(d);

    QList<ScheduleOption> out;
    // Without a kind word, a date with a time gives all three choices and a date alone gives the
    // start day and the deadline. With "remind" there is one reminder, at 09:00 when no time was
    // typed.
    if (kind == u"remind" || (kind.isEmpty() && hasTime)) {
        const QDateTime r = hasTime ? d : calendar.moment(calendar.day(day), QTime(9, 0));
        out.append({u"typed-remind"_s, u"Remind Me"_s, ReminderPresets::relativeDayText(r, now, calendar),
                    u"bell"_s, When::keep(), Stamp::date(r), Stamp::keep(), Repeat::keep(), {}});
    }
    if (kind.isEmpty() || kind == u"when") {
        const QString title = calendar.isSameDay(day, now) ? u"Today"_s : u"Start"_s;
        out.append({u"typed-when"_s, title, dayText(day, calendar), u"calendar"_s, When::date(day), Stamp::keep(),
                    Stamp::keep(), Repeat::keep(), {}});
    }
    if (kind.isEmpty() || kind == u"due") {
        out.append({u"typed-due"_s, u"Deadline"_s, dayText(day, calendar), u"flag"_s, When::keep(), Stamp::keep(),
                    Stamp::date(day), Repeat::keep(), {}});
    }
    return out;
}

QList<ScheduleOption> ScheduleOption::repeatOptions(const QString &phrase, const QDateTime &now,
                                                    const Calendar &calendar)
{
    // Kept beside s because the check for a leading "rep" further down needs the phrase as it was
    // before the prefix was cut.
    const QString lowered = phrase.toLower();
    QString s = lowered.trimmed();
    for (const QString &prefix : {u"repeats "_s, u"repeat "_s, u"rep "_s})
        if (s.startsWith(prefix)) s.remove(0, prefix.size());

    std::optional<QTime> time;
    if (const auto match = trailingRepeatTime().firstMatch(s)) {
        QString words = match->captured();
        words.remove(u"at"_s);
        // The tail is cut only when it is a valid time. "every day at 25" keeps its ending, and
        // the rule parser gets the whole phrase.
        if ((time = timeOfDay(words.trimmed()))) s.truncate(match->start());
    }
    const auto rule = Recurrence::parse(s);
    if (!rule) return {};
    // "week" or "mon" alone is a date phrase; "every week" and "rep week" repeat.
    if (!s.startsWith(u"every") && !s.contains(u' ') && !isSingleRepeatWord(s) && !lowered.startsWith(u"rep"))
        return {};
    if (time) return {repeatOption(u"typed-every-time"_s, time, *rule, now, calendar)};
    // Without a time the user can choose between the bare rule and the same rule with a reminder
    // at 09:00.
    return {repeatOption(u"typed-every"_s, std::nullopt, *rule, now, calendar),
            repeatOption(u"typed-every-9"_s, QTime(9, 0), *rule, now, calendar)};
}

ScheduleOption ScheduleOption::repeatOption(const QString &id, std::optional<QTime> time, const Recurrence &rule,
                                            const QDateTime &now, const Calendar &calendar)
{
    ScheduleOption o{id, u"Repeat "_s + rule.label(), {}, u"repeat"_s, When::keep(), Stamp::keep(), Stamp::keep(),
                     Repeat::rule(rule), {}};
    if (!time) return o;

    // The first occurrence of the time after now, stepped on the wall clock.
    QDateTime day = calendar.startOfDay(now);
    const bool onWeekdays = !rule.weekdays.isEmpty();
    // When today is not one of the rule's weekdays, the search starts at the rule's next day
    // instead.
    if (onWeekdays && !rule.weekdays.contains(calendar.weekday(day))) day = rule.next(day, calendar);
    QDateTime first = calendar.moment(calendar.day(day), *time);
    // A time equal to now counts as passed, and an invalid date ends the loop. For a Monday and
    // Wednesday rule at 8:30, Monday 9:00 leads to Wednesday 8:30.
    while (first.isValid() && first <= now) {
        // A rule such as every month, with no weekdays, names no day to start on, so it begins the
        // next time the clock shows that time: at 10:00 now, 09:00 means tomorrow, not a month
        // from now. Weekday and day rules step by the rule itself.
        day = onWeekdays || rule.unit == Recurrence::Unit::day ? calendar.startOfDay(rule.next(day, calendar))
                                                               : calendar.addingDays(1, day);
        first = calendar.moment(calendar.day(day), *time);
    }
    // Minutes are padded to two digits and hours are not: "8:05".
    o.title += u" at "_s + QString::number(time->hour()) + u':' + u"%1"_s.arg(time->minute(), 2, 10, QChar(u'0'));
    o.detail = u"from "_s + ReminderPresets::relativeDayText(first, now, calendar);
    o.remind = Stamp::date(first);
    return o;
}

} // namespace wenk
