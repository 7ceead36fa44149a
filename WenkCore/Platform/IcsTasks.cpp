/*
 * Parses iCalendar text into a calendar name and plain task values, using libical loaded on
 * demand. parse() checks size and library, rewrites location alarms into extension properties, has
 * libical build a component tree and lets collect() walk it. Each VTODO goes through taskOf(),
 * which calls on dateOf(), alarmOf() and ruleOf() for its parts. The results are Qt values that
 * outlive the tree. The helpers reach libical through ical(), so they may run only after parse()
 * has found the library. Zone lookups share a cache guarded by a mutex, as files may be parsed on
 * several threads.
 */
#include "Platform/IcsTasks.h"

#include <QHash>
#include <QMutex>

#include "Platform/LazyLibrary.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace wenk::IcsTasks {

using namespace Qt::StringLiterals;

namespace {

// libical is opened by the first task list read, not by the program's start.
#define WENK_ICAL(F) \
    F(icalcomponent_free) F(icalcomponent_get_description) F(icalcomponent_get_first_component) \
    F(icalcomponent_get_first_property) F(icalcomponent_get_location) F(icalcomponent_get_next_component) \
    F(icalcomponent_get_next_property) F(icalcomponent_get_status) F(icalcomponent_get_summary) \
    F(icalcomponent_get_uid) F(icalcomponent_isa) F(icaldurationtype_as_int) F(icalparameter_get_related) \
    F(icalparameter_get_reltype) F(icalparameter_get_tzid) F(icalparser_parse_string) \
    F(icalproperty_get_categories) F(icalproperty_get_completed) F(icalproperty_get_created) \
    F(icalproperty_get_first_parameter) F(icalproperty_get_priority) F(icalproperty_get_property_name) \
    F(icalproperty_get_relatedto) F(icalproperty_get_rrule) F(icalproperty_get_trigger) F(icalproperty_get_url) \
    F(icalproperty_get_value) F(icalproperty_get_value_as_string) F(icalproperty_get_x) \
    F(icalproperty_get_x_name) F(icalrecurrencetype_day_day_of_week) F(icalrecurrencetype_day_position) \
    F(icaltime_convert_to_zone) F(icaltime_is_date) F(icaltime_is_null_time) F(icaltime_is_utc) \
    F(icaltime_is_valid_time) F(icaltimezone_get_utc_timezone) F(icalvalue_get_datetime)

// Holds the entry points listed in WENK_ICAL. A libical function used anywhere below has to be in
// that list, or ical() has no member for it.
struct Ical {
    WENK_ICAL(WENK_LIBRARY_FUNCTION)
};

// Null when the library can't be had; parse() tests for that before anything dereferences it.
const Ical *icalLibrary()
{
    return LazyLibrary::shared<Ical>(u"ical"_s, 3, [](LazyLibrary &l, Ical &a) { WENK_ICAL(WENK_BIND_FUNCTION) });
}

// Only reached below parse(), which checks that the library is there.
const Ical &ical() { return *icalLibrary(); }

// Lets unique_ptr free the whole component tree. It is called only for a non-null root, which can
// exist only once the library is loaded.
struct ComponentFree {
    void operator()(icalcomponent *c) const { ical().icalcomponent_free(c); }
};

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Treats an empty value like an absent one, so callers can fall back to another source with a
// single test.
std::optional<QString> optionalText(const char *value)
{
    if (!value || !*value) return std::nullopt;
    return QString::fromUtf8(value);
}

// libical keeps its property cursor inside the component. Calling this on a component while a loop
// is stepping through that component's properties would move the loop's position.
icalproperty *first(icalcomponent *c, icalproperty_kind kind)
{
    return ical().icalcomponent_get_first_property(c, kind);
}

// The TZID a date names; none without one.
std::optional<QString> zoneID(icalproperty *p)
{
    icalparameter *param = ical().icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    return param ? optionalText(ical().icalparameter_get_tzid(param)) : std::nullopt;
}

QDateTime utcMoment(const icaltimetype &t)
{
    // Takes the fields as UTC without converting; a time in another zone has to be converted
    // before it comes here.
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), QTimeZone::utc());
}

// A DATE or DATE-TIME property: a day, a time in its zone, in UTC, or
// floating.
std::optional<SourceDate> dateOf(icalproperty *p)
{
    if (!p) return std::nullopt;
    icalvalue *value = ical().icalproperty_get_value(p);
    if (!value) return std::nullopt;
    const icaltimetype t = ical().icalvalue_get_datetime(value);
    // Rejects absent and out-of-range values, so a malformed date gives no date instead of a wrong
    // one.
    if (ical().icaltime_is_null_time(t) || !ical().icaltime_is_valid_time(t)) return std::nullopt;
    SourceDate out;
    out.day = QDate(t.year, t.month, t.day);
    if (!out.day.isValid()) return std::nullopt;
    // A DATE carries no time of day; leaving the time unset is what tells it from midnight.
    if (ical().icaltime_is_date(t)) return out;
    out.time = QTime(t.hour, t.minute, t.second);
    if (!out.time->isValid()) return std::nullopt;
    if (ical().icaltime_is_utc(t)) {
        out.zone = QTimeZone::utc();
        return out;
    }
    if (const auto tzid = zoneID(p)) {
        // A zone Qt knows is kept with the local time: 09:00 in Europe/Berlin stays 09:00 with
        // that zone, so it follows daylight saving there.
        if (const auto zone = zoneNamed(*tzid)) {
            out.zone = zone;
            return out;
        }
        // A zone only the calendar's VTIMEZONE defines: libical places it.
        if (t.zone) {
            // The day is taken again along with the time, since conversion can cross midnight:
            // 00:30 at two hours ahead of UTC becomes 22:30 on the day before.
            const icaltimetype utc = ical().icaltime_convert_to_zone(t, ical().icaltimezone_get_utc_timezone());
            out.day = QDate(utc.year, utc.month, utc.day);
            out.time = QTime(utc.hour, utc.minute, utc.second);
            out.zone = QTimeZone::utc();
        }
    }
    // The zone is still unset here for a floating time, and also for a TZID that neither Qt nor
    // libical could place.
    return out;
}

// Reads a VALARM as one of three kinds: at a place, at a fixed moment, or at an offset from the
// task's dates. A place wins: once a proximity is found, the trigger is not read. An alarm with no
// usable trigger comes back with its defaults.
SourceAlarm alarmOf(icalcomponent *alarm, const std::optional<QString> &taskLocation)
{
    SourceAlarm out;
    for (icalproperty *p = ical().icalcomponent_get_first_property(alarm, ICAL_ANY_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(alarm, ICAL_ANY_PROPERTY)) {
        const char *name = ical().icalproperty_get_property_name(p);
        // Matches the name that withLocationAlarms() gives to PROXIMITY.
        if (!name || qstrcmp(name, "X-PROXIMITY") != 0) continue;
        const QString value = text(ical().icalproperty_get_value_as_string(p)).trimmed().toUpper();
        if (value.isEmpty()) continue;
        out.hasLocation = true;
        // DEPART in any case means leaving; every other non-empty value, such as ARRIVE, counts as
        // arriving.
        out.proximity = value == u"DEPART"_s ? SourceAlarm::Proximity::leaving : SourceAlarm::Proximity::arriving;
    }
    if (out.hasLocation) {
        // The place's name: its VLOCATION's NAME, else the task's LOCATION.
        for (icalcomponent *c = ical().icalcomponent_get_first_component(alarm, ICAL_ANY_COMPONENT); c && !out.locationTitle;
             c = ical().icalcomponent_get_next_component(alarm, ICAL_ANY_COMPONENT)) {
            // Looks through the alarm's child components for X-NAME, the form NAME has after the
            // rewrite. An empty one is skipped and the search goes on.
            for (icalproperty *p = ical().icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
                 p = ical().icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
                const char *name = ical().icalproperty_get_property_name(p);
                if (name && qstrcmp(name, "X-NAME") == 0) {
                    out.locationTitle = optionalText(ical().icalproperty_get_value_as_string(p));
                    if (out.locationTitle) break;
                }
            }
        }
        if (!out.locationTitle) out.locationTitle = taskLocation;
        return out;
    }
    icalproperty *trigger = first(alarm, ICAL_TRIGGER_PROPERTY);
    if (!trigger) return out;
    const icaltriggertype t = ical().icalproperty_get_trigger(trigger);
    // A trigger holds either a moment or a duration; a null time means it is a duration.
    if (!ical().icaltime_is_null_time(t.time)) {
        if (ical().icaltime_is_valid_time(t.time)) {
            // A moment that is neither marked UTC nor tied to a zone is read as UTC.
            const QDateTime at = ical().icaltime_is_utc(t.time) || !t.time.zone
                                     ? utcMoment(t.time)
                                     : utcMoment(ical().icaltime_convert_to_zone(t.time, ical().icaltimezone_get_utc_timezone()));
            if (at.isValid()) out.absoluteDate = at;
        }
        // Leaves even when the moment was invalid, so that the unused duration is not mistaken for
        // an offset of zero.
        return out;
    }
    // Seconds, negative for before: -PT15M gives -900.
    out.relativeOffset = ical().icaldurationtype_as_int(t.duration);
    // Without a RELATED parameter the default of SourceAlarm stands.
    if (icalparameter *related = ical().icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER)) {
        out.related = ical().icalparameter_get_related(related) == ICAL_RELATED_END ? SourceAlarm::Related::due
                                                                              : SourceAlarm::Related::start;
    }
    return out;
}

// libical ends each list with a marker value, but a completely filled array has none, hence the
// capacity check. BYMONTHDAY=1,15 counts as 2.
int count(const short *values, int capacity)
{
    int n = 0;
    while (n < capacity && values[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

// Reduces a libical recurrence to what SourceRule holds. Except for the weekdays, the BY parts are
// passed on as the number of their values, not the values themselves.
SourceRule ruleOf(const icalrecurrencetype &r)
{
    SourceRule out;
    switch (r.freq) {
    case ICAL_DAILY_RECURRENCE: out.frequency = SourceRule::Frequency::daily; break;
    case ICAL_WEEKLY_RECURRENCE: out.frequency = SourceRule::Frequency::weekly; break;
    case ICAL_MONTHLY_RECURRENCE: out.frequency = SourceRule::Frequency::monthly; break;
    case ICAL_YEARLY_RECURRENCE: out.frequency = SourceRule::Frequency::yearly; break;
    // Hourly and finer frequencies end up here.
    default: out.frequency = SourceRule::Frequency::other; break;
    }
    out.interval = r.interval;
    // A rule ends either by COUNT or by UNTIL; which of them it was is not kept.
    out.hasEnd = r.count > 0 || !ical().icaltime_is_null_time(r.until);
    out.setPositions = count(r.by_set_pos, ICAL_BY_SETPOS_SIZE);
    out.daysOfTheMonth = count(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    out.monthsOfTheYear = count(r.by_month, ICAL_BY_MONTH_SIZE);
    out.weeksOfTheYear = count(r.by_week_no, ICAL_BY_WEEKNO_SIZE);
    out.daysOfTheYear = count(r.by_year_day, ICAL_BY_YEARDAY_SIZE);
    out.otherParts = count(r.by_hour, ICAL_BY_HOUR_SIZE) > 0 || count(r.by_minute, ICAL_BY_MINUTE_SIZE) > 0
                     || count(r.by_second, ICAL_BY_SECOND_SIZE) > 0;
    const int days = count(r.by_day, ICAL_BY_DAY_SIZE);
    for (int i = 0; i < days; ++i) {
        // libical packs weekday and position into one number, with Sunday as 1. 2MO comes out as
        // weekday 2, position 2, and -1FR as weekday 6, position -1; a plain MO has position 0.
        const int weekday = int(ical().icalrecurrencetype_day_day_of_week(r.by_day[i]));
        if (weekday < 1 || weekday > 7) continue;
        out.daysOfTheWeek.append({weekday, ical().icalrecurrencetype_day_position(r.by_day[i])});
    }
    return out;
}

// Copies a VTODO into a SourceReminder. Missing or unusable optional parts are left unset, so one
// bad property does not cost the whole task.
SourceReminder taskOf(icalcomponent *todo)
{
    SourceReminder out;
    out.id = text(ical().icalcomponent_get_uid(todo));
    out.title = optionalText(ical().icalcomponent_get_summary(todo));
    out.notes = optionalText(ical().icalcomponent_get_description(todo));
    if (icalproperty *p = first(todo, ICAL_URL_PROPERTY)) {
        const QUrl url(text(ical().icalproperty_get_url(p)));
        if (url.isValid() && !url.isEmpty()) out.url = url;
    }
    icalproperty *completed = first(todo, ICAL_COMPLETED_PROPERTY);
    // Either sign is enough: STATUS:COMPLETED or the mere presence of a COMPLETED property. A task
    // can therefore be completed without a completion date.
    out.completed = ical().icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED || completed;
    if (completed) {
        const icaltimetype t = ical().icalproperty_get_completed(completed);
        // iCalendar requires COMPLETED and CREATED to be in UTC, so the fields are used without
        // conversion.
        if (!ical().icaltime_is_null_time(t) && ical().icaltime_is_valid_time(t)) out.completionDate = utcMoment(t);
    }
    if (icalproperty *p = first(todo, ICAL_CREATED_PROPERTY)) {
        const icaltimetype t = ical().icalproperty_get_created(p);
        if (!ical().icaltime_is_null_time(t) && ical().icaltime_is_valid_time(t)) out.creationDate = utcMoment(t);
    }
    if (icalproperty *p = first(todo, ICAL_PRIORITY_PROPERTY)) {
        const int priority = ical().icalproperty_get_priority(p);
        // iCalendar priorities run from 1 to 9, with 0 for undefined; a value outside that, such
        // as 12, becomes 0.
        out.priority = priority >= 0 && priority <= 9 ? priority : 0;
    }
    out.due = dateOf(first(todo, ICAL_DUE_PROPERTY));
    out.start = dateOf(first(todo, ICAL_DTSTART_PROPERTY));
    // Read once for all alarms, which use it as the place's name when they carry none.
    const std::optional<QString> location = optionalText(ical().icalcomponent_get_location(todo));
    for (icalcomponent *a = ical().icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = ical().icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT))
        out.alarms.append(alarmOf(a, location));
    for (icalproperty *p = first(todo, ICAL_RRULE_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(todo, ICAL_RRULE_PROPERTY))
        out.rules.append(ruleOf(ical().icalproperty_get_rrule(p)));
    // Added or excluded dates change the series in a way the rule alone can't express, so the
    // first rule is flagged as having parts beyond the modelled ones.
    if (!out.rules.isEmpty() && (first(todo, ICAL_RDATE_PROPERTY) || first(todo, ICAL_EXDATE_PROPERTY)))
        out.rules.first().otherParts = true;
    for (icalproperty *p = first(todo, ICAL_RELATEDTO_PROPERTY); p && !out.parentID;
         p = ical().icalcomponent_get_next_property(todo, ICAL_RELATEDTO_PROPERTY)) {
        icalparameter *type = ical().icalproperty_get_first_parameter(p, ICAL_RELTYPE_PARAMETER);
        // A relation without RELTYPE means a parent by the iCalendar standard; only one explicitly
        // typed as something else is skipped. The first non-empty parent ends the loop.
        if (type && ical().icalparameter_get_reltype(type) != ICAL_RELTYPE_PARENT) continue;
        out.parentID = optionalText(ical().icalproperty_get_relatedto(p));
    }
    for (icalproperty *p = first(todo, ICAL_CATEGORIES_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(todo, ICAL_CATEGORIES_PROPERTY))
        if (const auto name = optionalText(ical().icalproperty_get_categories(p))) out.categories.append(*name);
    return out;
}

// Walks the tree depth first, so tasks keep their order in the text. The first calendar with a
// non-empty X-WR-CALNAME names the result, even when several calendars share one text.
void collect(icalcomponent *c, Calendar &out)
{
    const icalcomponent_kind kind = ical().icalcomponent_isa(c);
    if (kind == ICAL_VTODO_COMPONENT) {
        out.tasks.append(taskOf(c));
        return;
    }
    if (kind == ICAL_VCALENDAR_COMPONENT && !out.name) {
        for (icalproperty *p = ical().icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
             p = ical().icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
            if (qstrcmp(ical().icalproperty_get_x_name(p), "X-WR-CALNAME") == 0) {
                out.name = optionalText(ical().icalproperty_get_x(p));
                break;
            }
        }
    }
    // Only calendars, and the XROOT that libical wraps around several top-level components, are
    // descended into. Events, time zones and the like are passed over with their contents.
    if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_XROOT_COMPONENT) return;
    for (icalcomponent *child = ical().icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = ical().icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        collect(child, out);
}

// True when the line opens with the whole property name: PROXIMITY: and PROXIMITY; match,
// PROXIMITYX: does not.
bool startsWithName(const char *at, const char *end, QByteArrayView name)
{
    // Guarantees that the character after the name, read below, lies within the line.
    if (end - at <= name.size()) return false;
    if (QByteArrayView(at, name.size()).compare(name, Qt::CaseInsensitive) != 0) return false;
    const char next = at[name.size()];
    return next == ':' || next == ';';
}

bool isLine(const char *at, const char *end, QByteArrayView line)
{
    if (end - at < line.size() || QByteArrayView(at, line.size()).compare(line, Qt::CaseInsensitive) != 0)
        return false;
    // Accepts CRLF, a bare LF or the end of the text after the content, but no further characters.
    return end - at == line.size() || at[line.size()] == '\r' || at[line.size()] == '\n';
}

// Location alarms (PROXIMITY, and a VLOCATION holding the place's NAME) are
// newer than the iCalendar reader, which would drop them: they are read as
// extensions instead. One pass over the text.
QByteArray withLocationAlarms(const QByteArray &ics)
{
    // Texts with none of these spellings are returned as they are, which spares most files the
    // copy.
    if (!ics.contains("PROXIMITY") && !ics.contains("proximity") && !ics.contains("Proximity")) return ics;
    QByteArray out;
    out.reserve(ics.size() + 64);
    const char *at = ics.constData();
    const char *end = at + ics.size();
    int inLocation = 0;
    while (at < end) {
        const char *lineEnd = static_cast<const char *>(memchr(at, '\n', size_t(end - at)));
        // The line keeps its newline, and a last line without one runs to the end, so the loop
        // always moves forward. Folded continuation lines start with a blank and so match none of
        // the names below.
        lineEnd = lineEnd ? lineEnd + 1 : end;
        if (startsWithName(at, lineEnd, "PROXIMITY")) {
            out.append("X-");
        } else if (isLine(at, lineEnd, "BEGIN:VLOCATION")) {
            // Writes the opening itself and skips the six characters of BEGIN: in the source; the
            // common append below adds the rest, giving BEGIN:X-VLOCATION with its line ending.
            out.append("BEGIN:X-");
            at += 6;
            ++inLocation;
        } else if (isLine(at, lineEnd, "END:VLOCATION")) {
            out.append("END:X-");
            at += 4;
            // A stray END must not push the depth below zero, or a later VLOCATION would not count
            // as open.
            inLocation = std::max(0, inLocation - 1);
        } else if (inLocation > 0 && startsWithName(at, lineEnd, "NAME")) {
            // NAME is renamed only inside a VLOCATION; elsewhere it may belong to something else
            // and stays as it is.
            out.append("X-");
        }
        out.append(at, lineEnd - at);
        at = lineEnd;
    }
    return out;
}

} // namespace

std::optional<QTimeZone> zoneNamed(const QString &tzid)
{
    // Asking for a zone name lists every zone: once per name is enough.
    static QMutex lock;
    // Failed lookups are stored too, as an empty optional, so an unknown name is not searched for
    // again.
    static QHash<QString, std::optional<QTimeZone>> known;
    {
        // The lock is dropped before the slow search. Two threads may then look up the same name
        // at once, which costs time but stores the same answer.
        QMutexLocker locker(&lock);
        if (const auto it = known.constFind(tzid); it != known.cend()) return *it;
    }
    std::optional<QTimeZone> zone;

    // "/freeassociation.sourceforge.net/Europe/Berlin" and the like: the
    // longest tail that names a zone.
    QStringView rest(tzid);
    // For the name above, the full text is tried first, then Europe/Berlin, which matches. Eight
    // tries bound the work on names with many slashes.
    for (int guard = 0; guard < 8 && !rest.isEmpty(); ++guard) {
        const QByteArray id = rest.toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(id)) {
            zone = QTimeZone(id);
            break;
        }
        // Starting at 1 steps over a leading slash, so the first cut also removes the part after
        // it.
        const qsizetype slash = rest.indexOf(u'/', 1);
        if (slash < 0) break;
        rest = rest.sliced(slash + 1);
    }
    QMutexLocker locker(&lock);
    // Names come from files: the cache stays small whatever they hold.
    if (known.size() < 1024) known.insert(tzid, zone);
    return zone;
}

// Gives an empty Calendar for empty, oversized or unparsable input; callers can't tell these from
// a calendar without tasks.
Calendar parse(const QByteArray &ics)
{
    Calendar out;
    // Without libical no task list is read (the reason is logged once).
    if (ics.isEmpty() || ics.size() > maxBytes || !icalLibrary()) return out;
    const QByteArray text = withLocationAlarms(ics);
    // Owns the tree until the function returns, by which time collect() has copied out what is
    // kept. libical reads up to the terminating zero that QByteArray supplies.
    std::unique_ptr<icalcomponent, ComponentFree> root(ical().icalparser_parse_string(text.constData()));
    if (root) collect(root.get(), out);
    return out;
}

} // namespace wenk::IcsTasks
