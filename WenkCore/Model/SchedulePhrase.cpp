#include "Model/SchedulePhrase.h"

#include "Platform/Blanks.h"
#include "Model/NoteTask.h"
#include "Model/TaskMarkers.h"
#include "Platform/DateDetector.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Model/ReminderPresets.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk::TaskMarkers {

namespace {

// Typed text is read and rewritten as the text of a task line.
QString taskLine(const QString &text)
{
    return u"- [ ] "_s + text;
}

QString withoutTaskPrefix(const QString &line)
{
    return line.mid(6);
}

const Regex &repeatPhrase()
{
    static const Regex re(u"\\s+every\\s+([a-z0-9, ]+?)(?=\\s+(?:at|from|starting)\\b|\\s*$)"_s,
                          Regex::CaseInsensitive);
    return re;
}

const Regex &halfDayWords()
{
    static const Regex re(u"\\b(am|pm|tonight|evening|afternoon|noon|midnight)\\b"_s);
    return re;
}

const Regex &hourNumber()
{
    static const Regex re(u"\\b(\\d{1,2})(?=(:\\d{2})?\\s*h?\\b)"_s);
    return re;
}

const Regex &timeOfDay()
{
    static const Regex re(u"\\d{1,2}:\\d{2}|\\d{1,2}\\s*(am|pm)\\b|\\bat\\s+\\d{1,2}\\b|\\d{1,2}\\s*h\\b|noon|midnight"_s);
    return re;
}

const Regex &danglingPreposition()
{
    static const Regex re(u"\\s+(on|at|by)$"_s);
    return re;
}

// A detector that reads a bare «at 7» as 19:00 gets the morning: 7:00 of that
// day, or of the next day when that has passed. The hour is looked for in
// the time words only, so the day of «dec 3 at 15:00» is not taken for one.
QDateTime morningCorrected(const QString &phrase, const QDateTime &date, const QDateTime &now,
                           const Calendar &calendar)
{
    if (halfDayWords().matches(phrase)) return date;
    const auto time = timeOfDay().firstMatch(phrase);
    if (!time) return date;
    const auto hour = hourNumber().firstMatch(phrase, time->start());
    if (!hour) return date;
    const int n = hour->capturedView(1).toInt();
    const QTime clock = calendar.timeOfDay(date);
    if (n < 1 || n > 11 || clock.hour() != n + 12) return date;
    // The same minutes twelve hours earlier on the clock, whatever a
    // daylight-saving change in between does to elapsed time.
    QDateTime morning = calendar.moment(calendar.day(date), clock.addSecs(-12 * 3600));
    if (!morning.isValid()) return date;
    if (morning <= now) morning = calendar.addingDays(1, morning);
    return morning.isValid() ? morning : date;
}

bool overlaps(qsizetype start, qsizetype end, const Regex::Match &m)
{
    return start < m.end() && m.start() < end;
}

} // namespace

std::optional<EveryPhrase> extractEveryPhrase(const QString &text)
{
    const QList<Regex::Match> found = repeatPhrase().allMatches(text);
    if (found.isEmpty()) return std::nullopt;
    const Regex::Match &last = found.last();
    const std::optional<Recurrence> rule = Recurrence::parse(last.capturedView(1));
    if (!rule) return std::nullopt;
    QString rest = text;
    rest.remove(last.start(), last.length());
    rest = Blanks::trimmed(rest).toString();
    if (rest.isEmpty()) return std::nullopt;
    return EveryPhrase{rest, *rule};
}

QString applyTimeWords(const QString &text, const QDateTime &now, const Calendar &calendar)
{
    const QString trimmed = Blanks::trimmed(text).toString();
    const QString lower = Text::lowercased(trimmed);

    struct DayWord {
        QStringView word;
        QStringView marker;
    };
    static constexpr DayWord dayWords[] = {
        {u"someday", u"@someday"}, {u"this evening", u"@evening"}, {u"tonight", u"@evening"}};
    for (const DayWord &d : dayWords) {
        if (trimmed.size() < d.word.size() || !lower.endsWith(d.word)) continue;
        if (lower.size() > d.word.size() && !Blanks::isBlank(lower[lower.size() - d.word.size() - 1])) continue;
        return Blanks::trimmed(QStringView(trimmed).chopped(d.word.size())).toString() + u' ' + d.marker;
    }

    QList<DateDetector::Match> found = DateDetector(now, calendar).matches(trimmed);
    // A date inside a marker typed by hand («@due(2026-12-01)») is that marker's.
    const QList<Regex::Match> markers = markerPattern().allMatches(trimmed);
    found.removeIf([&](const DateDetector::Match &m) {
        return std::any_of(markers.begin(), markers.end(),
                           [&](const Regex::Match &marker) { return overlaps(m.start, m.end(), marker); });
    });
    if (found.isEmpty()) return trimmed;
    // Only a date that ends the text (one character may follow) and has task text before it.
    const DateDetector::Match &last = found.last();
    if (last.end() < trimmed.size() - 1 || last.start == 0 || !last.date.isValid()) return trimmed;

    const QString phrase = Text::lowercased(QStringView(trimmed).sliced(last.start, last.length));
    const QDateTime date = morningCorrected(phrase, last.date, now, calendar);

    QString title = Blanks::trimmed(QStringView(trimmed).first(last.start)).toString();
    title = danglingPreposition().replacedFirst(title, QString());
    const QString line = taskLine(title);
    // A time makes a reminder; a day alone is the day to start.
    const QString rewritten = timeOfDay().matches(phrase)
        ? apply(line, When::none(), Stamp::date(date), Stamp::keep(), Repeat::keep(), now, calendar)
        : apply(line, When::date(date), Stamp::keep(), Stamp::keep(), Repeat::keep(), now, calendar);
    return withoutTaskPrefix(rewritten);
}

QString parseQuickEntry(const QString &text, const QDateTime &now, const Calendar &calendar)
{
    const std::optional<EveryPhrase> every = extractEveryPhrase(text);
    if (!every) return applyTimeWords(text, now, calendar);
    const Recurrence &rule = every->rule;
    QString line = taskLine(applyTimeWords(every->rest, now, calendar));

    // «gym every thursday at 7pm» typed on a Monday: the detected day moves to
    // the first day of the rule, keeping its time.
    const NoteTask task(0, line, false, 0, calendar);
    if (!rule.weekdays.isEmpty() && (task.remind || task.when)) {
        const QDateTime anchor = task.remind ? *task.remind : *task.when;
        if (!rule.weekdays.contains(calendar.weekday(anchor))) {
            const QDateTime first = rule.next(calendar.startOfDay(anchor), calendar);
            if (first.isValid()) {
                const QTime clock = calendar.timeOfDay(anchor);
                QDateTime moved = calendar.moment(calendar.day(first), QTime(clock.hour(), clock.minute()));
                if (!moved.isValid()) moved = first;
                line = task.remind
                    ? apply(line, When::keep(), Stamp::date(moved), Stamp::keep(), Repeat::keep(), now, calendar)
                    : apply(line, When::date(moved), Stamp::keep(), Stamp::keep(), Repeat::keep(), now, calendar);
            }
        }
    }

    line = apply(line, When::keep(), Stamp::keep(), Stamp::keep(), Repeat::rule(rule), now, calendar);
    return withoutTaskPrefix(line);
}

std::optional<QuickReminder> quickReminder(const QString &text, const QDateTime &now, const Calendar &calendar)
{
    if (Blanks::trimmed(text).isEmpty()) return std::nullopt;
    QString line = taskLine(parseQuickEntry(text, now, calendar));
    const NoteTask task(0, line, false, 0, calendar);
    if (task.remind) return QuickReminder{withoutTaskPrefix(line), *task.remind};

    QDateTime remind;
    if (task.when) {
        remind = calendar.moment(calendar.day(*task.when), QTime(9, 0));
        if (!remind.isValid()) remind = *task.when;
        if (remind <= now) remind = now.addSecs(3600);
    } else {
        remind = ReminderPresets::laterToday(now, calendar);
    }
    line = apply(line, When::none(), Stamp::date(remind), Stamp::keep(), Repeat::keep(), now, calendar);
    return QuickReminder{withoutTaskPrefix(line), remind};
}

} // namespace wenk::TaskMarkers
