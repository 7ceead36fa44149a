/*
 * Builds the schedule choices for a given moment and narrows them by the words typed. With nothing
 * typed, options cuts the fixed list from presets; otherwise it takes the choices of typedOptions
 * first and appends the ranked presets that are not there yet. The dates in the labels and marker
 * edits are worked out from `now` when the list is built, so a list kept past midnight still means
 * the old days. Nothing is stored between calls.
 */
#include "Todos/ScheduleOption.h"

#include "Platform/Blanks.h"
#include "Model/ReminderPresets.h"
#include "Store/FuzzyMatch.h"

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using When = TaskMarkers::When;
using Stamp = TaskMarkers::Stamp;
using Repeat = TaskMarkers::Repeat;

// Edits that are not passed stay at keep(), so a call names only the markers its choice is about.
ScheduleOption option(const QString &id, const QString &title, const QString &detail, const QString &symbol,
                      const QString &keywords, When when = When::keep(), Stamp remind = Stamp::keep(),
                      Stamp due = Stamp::keep(), Repeat every = Repeat::keep())
{
    return ScheduleOption{id, title, detail, symbol, when, remind, due, every, keywords};
}

} // namespace

QString ScheduleOption::dayText(const QDateTime &date, const Calendar &calendar)
{
    return ReminderPresets::shortDayText(date, calendar);
}

QList<ScheduleOption> ScheduleOption::presets(const QDateTime &now, const Calendar &calendar)
{
    const QDateTime tomorrow = calendar.startOfDay(calendar.day(now).addDays(1));
    const QDateTime nextWeek = calendar.startOfDay(ReminderPresets::nextWeek(now, calendar));
    const QDateTime tomorrowNine = ReminderPresets::tomorrowMorning(now, calendar);
    const QDateTime laterToday = ReminderPresets::laterToday(now, calendar);
    const QDateTime evening = ReminderPresets::thisEvening(now, calendar);
    // Once the evening time has come or gone, a reminder there would lie in the past, so the
    // later-today time takes its place.
    const QDateTime thisEvening = evening > now ? evening : laterToday;
    const auto relative = [&](const QDateTime &d) { return ReminderPresets::relativeDayText(d, now, calendar); };
    const auto day = [&](const QDateTime &d) { return dayText(d, calendar); };

    // The order matters: for an empty query options() cuts this list at its limit, so the first
    // entries are the ones shown.
    QList<ScheduleOption> list{
        option(u"today"_s, u"Today"_s, {}, u"sun.max"_s, u"now"_s, When::today()),
        option(u"evening"_s, u"This Evening"_s, {}, u"moon"_s, u"tonight"_s, When::evening()),
        option(u"tomorrow"_s, u"Tomorrow"_s, day(tomorrow), u"sunrise"_s, {}, When::date(tomorrow)),
        option(u"nextweek"_s, u"Next Week"_s, day(nextWeek), u"calendar"_s, {}, When::date(nextWeek)),
        option(u"remind-tomorrow"_s, u"Remind Me Tomorrow"_s, relative(tomorrowNine), u"bell"_s,
               u"reminder alarm notify morning"_s, When::keep(), Stamp::date(tomorrowNine)),
        option(u"remind-later"_s, u"Remind Me Later Today"_s, relative(laterToday), u"bell"_s,
               u"reminder alarm notify"_s, When::keep(), Stamp::date(laterToday)),
        option(u"due-tomorrow"_s, u"Deadline Tomorrow"_s, day(tomorrow), u"flag"_s, u"due by"_s, When::keep(),
               Stamp::keep(), Stamp::date(tomorrow)),
        option(u"someday"_s, u"Someday"_s, {}, u"archivebox"_s, u"later maybe"_s, When::someday(), Stamp::none()),
        option(u"remind-evening"_s, u"Remind Me This Evening"_s, relative(thisEvening), u"bell"_s,
               u"reminder alarm notify tonight"_s, When::keep(), Stamp::date(thisEvening)),
        option(u"due-nextweek"_s, u"Deadline Next Week"_s, day(nextWeek), u"flag"_s, u"due by"_s, When::keep(),
               Stamp::keep(), Stamp::date(nextWeek)),
    };
    // Ten choices above, one for each preset rule and the clear choice. It is only a capacity, so
    // another number of rules does no harm here.
    list.reserve(19);
    for (const Recurrence &rule : Recurrence::presets()) {
        const QString text = rule.text();
        list.append(option(u"every-"_s + text, u"Repeat "_s + rule.label(), {}, u"repeat"_s,
                           u"every recurring "_s + text, When::keep(), Stamp::keep(), Stamp::keep(),
                           Repeat::rule(rule)));
    }
    list.append(option(u"clear"_s, u"Clear Dates"_s, {}, u"xmark"_s, u"remove none anytime"_s, When::none(),
                       Stamp::none(), Stamp::none(), Repeat::none()));
    return list;
}

QList<ScheduleOption> ScheduleOption::rank(const QList<ScheduleOption> &options, QStringView query, qsizetype limit)
{
    const auto text = [](const ScheduleOption &o) -> QString { return o.title + u' ' + o.keywords; };
    return FuzzyMatch::rank(options, text, query, limit);
}

QList<ScheduleOption> ScheduleOption::options(const QString &query, const QDateTime &now, const Calendar &calendar,
                                              qsizetype limit)
{
    const QString trimmed = Blanks::trimmed(query).toString();
    const QList<ScheduleOption> fixed = presets(now, calendar);
    // A negative limit is raised to 0 because mid() takes -1 as "up to the end" and would return
    // the whole list.
    if (trimmed.isEmpty()) return fixed.mid(0, std::max<qsizetype>(limit, 0));

    QList<ScheduleOption> result = typedOptions(trimmed, now, calendar);
    // Ranking up to `limit` presets leaves enough to fill the gaps that duplicates make. With a
    // limit of 5, three typed choices and five presets give up to eight, and the last line cuts
    // them to five.
    for (const ScheduleOption &preset : rank(fixed, trimmed, limit)) {
        // A typed choice titled "Today" stands for the fixed one.
        const bool shown = std::any_of(result.cbegin(), result.cend(), [&](const ScheduleOption &o) {
            // Typed ids start with "typed-" and so differ from the fixed ones; it is the equal
            // title that drops the preset when a typed phrase gives the same repeat rule.
            return o.id == preset.id || o.title == preset.title;
        });
        if (!shown) result.append(preset);
    }
    return result.mid(0, std::max<qsizetype>(limit, 0));
}

} // namespace wenk
