#include "Model/TaskMarkers.h"

#include "Platform/Blanks.h"
#include "Model/NoteTask.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace wenk::TaskMarkers {

namespace {

// The box at the start of a to-do line, with the part up to "[" in group 1.
const Regex &openBox()
{
    static const Regex re(u"^([ \\t]*[-*+] \\[)[ ]\\]"_s);
    return re;
}

const Regex &tickedBox()
{
    static const Regex re(u"^([ \\t]*[-*+] \\[)[xX]\\]"_s);
    return re;
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString dayOf(QDate d)
{
    return QString::number(d.year()).rightJustified(4, u'0') + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day());
}

// The text without the marker pattern's matches.
QString withoutMarkers(const QString &text)
{
    QString out;
    qsizetype last = 0;
    MarkerReader markers(text);
    for (auto m = markers.next(); m; m = markers.next()) {
        out += QStringView(text).sliced(last, m->start - last);
        last = m->end;
    }
    if (last == 0) return text;
    out += QStringView(text).sliced(last);
    return out;
}

// The text without each «@when(», «@remind(», «@due(» or «@every(» that no
// ")" follows, with the white space before it: the pattern
// \s*@(?:when|remind|due|every)\((?=[^)]*$) replaced, read by hand, since
// the engine looks for a ")" to the end once per opening.
QString withoutUnclosedOpenings(const QString &text)
{
    static constexpr QStringView names[] = {u"when", u"remind", u"due", u"every"};
    const QStringView t = text;
    QString out;
    qsizetype last = 0;
    // An opening before the last ")" has one after it.
    for (qsizetype at = t.indexOf(u'@', t.lastIndexOf(u')') + 1); at >= 0; at = t.indexOf(u'@', at + 1)) {
        const QStringView after = t.sliced(at + 1);
        for (QStringView name : names) {
            if (!after.startsWith(name) || after.size() <= name.size() || after[name.size()] != u'(') continue;
            qsizetype start = at;
            while (start > last && Regex::isSpaceCharacter(t[start - 1].unicode())) --start;
            out += t.sliced(last, start - last);
            last = at + 1 + name.size() + 1;
            break;
        }
    }
    if (last == 0) return text;
    out += t.sliced(last);
    return out;
}

// The text part of a line: the line without any marker. Taking a marker out
// can join the text around it into a new one («@when @today(2026-12-01)»), so
// this repeats until none is left. When markers are to follow the text, an
// opening «@when(» with no ")" after it goes too: it would take them in as its
// argument on the next reading.
QString textPart(const QString &line, bool markersFollow)
{
    QString s = line;
    for (;;) {
        QString next = withoutMarkers(s);
        if (markersFollow) next = withoutUnclosedOpenings(next);
        if (next.size() == s.size()) break;
        s = std::move(next);
    }
    while (s.endsWith(u' ')) s.chop(1);
    if (markersFollow) {
        // White space before the markers would be taken up by the first of
        // them (the pattern \s+$, read by hand: it is quadratic in a long
        // run of blanks that something follows).
        while (!s.isEmpty() && Regex::isSpaceCharacter(s.back().unicode())) s.chop(1);
    }
    return s;
}

// The when-part that names a day: "@today" on the current day, else "@when(D)".
QString whenMarker(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    return calendar.isSameDay(date, now) ? u"@today"_s : u"@when("_s + dayText(date, calendar) + u')';
}

} // namespace

const Regex &markerPattern()
{
    static const Regex re(u"\\s*@(today|evening|someday)\\b|\\s*@(when|remind|due|every)\\(([^)]*)\\)"_s);
    return re;
}

QString dayText(const QDateTime &date, const Calendar &calendar)
{
    return dayOf(calendar.day(date));
}

QString dayAndTimeText(const QDateTime &date, const Calendar &calendar)
{
    const QTime t = calendar.timeOfDay(date);
    return dayOf(calendar.day(date)) + u' ' + twoDigits(t.hour()) + u':' + twoDigits(t.minute());
}

namespace {

// \b right after a word character, at `at` (never UseUnicodeWordBoundaries):
// the text ends there or a non-word character follows; a combining mark or
// format character that follows joins the word.
bool wordEndsAt(QStringView text, qsizetype at)
{
    if (at >= text.size()) return true;
    qsizetype units = 0;
    const char32_t c = Text::codePointAt(text, at, units);
    if (u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR)
        return false;
    return !Regex::isWordCharacter(c);
}

} // namespace

std::optional<Marker> nextMarker(QStringView text, qsizetype from)
{
    return MarkerReader(text, from).next();
}

std::optional<Marker> MarkerReader::next()
{
    static constexpr QStringView words[] = {u"today", u"evening", u"someday"};
    static constexpr QStringView names[] = {u"when", u"remind", u"due", u"every"};
    const QStringView text = m_text;
    const qsizetype from = m_from;
    for (qsizetype at = text.indexOf(u'@', from); at >= 0; at = text.indexOf(u'@', at + 1)) {
        const QStringView after = text.sliced(at + 1);
        Marker m;
        for (QStringView word : words) {
            if (after.startsWith(word) && wordEndsAt(text, at + 1 + word.size())) {
                m.word = after.first(word.size());
                m.end = at + 1 + word.size();
                break;
            }
        }
        if (m.word.isEmpty()) {
            for (QStringView name : names) {
                if (!after.startsWith(name) || after.size() <= name.size() || after[name.size()] != u'(') continue;
                const qsizetype open = at + 1 + name.size();
                if (m_close != -1 && m_close < open + 1) m_close = text.indexOf(u')', open + 1);
                if (m_close >= 0) {
                    m.name = after.first(name.size());
                    m.argument = text.sliced(open + 1, m_close - open - 1);
                    m.end = m_close + 1;
                }
                break;
            }
        }
        if (m.end == 0) continue;
        // The white space before the marker, from where the search began.
        m.start = at;
        while (m.start > from && Regex::isSpaceCharacter(text[m.start - 1].unicode())) --m.start;
        m_from = m.end;
        return m;
    }
    m_from = text.size();
    return std::nullopt;
}

// The form ^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?: ([0-9]{1,2}):([0-9]{2}))?$,
// read by hand: it is read for every dated to-do of a library.
std::optional<QDateTime> readDate(QStringView argument, const Calendar &calendar)
{
    const QStringView s = Blanks::trimmed(argument);
    qsizetype i = 0;
    // A number of `min` to `max` ASCII digits at i, or -1.
    const auto number = [&](int min, int max) {
        int value = 0, n = 0;
        for (; n < max && i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++n, ++i)
            value = value * 10 + (s[i].unicode() - u'0');
        return n >= min ? value : -1;
    };
    const auto skip = [&](QChar c) {
        if (i >= s.size() || s[i] != c) return false;
        ++i;
        return true;
    };
    // $ without multi-line: the end, or one line terminator (or CR LF) before it.
    const auto atEnd = [&] {
        const qsizetype left = s.size() - i;
        return left == 0 || (left == 1 && Regex::isLineTerminator(s[i].unicode()))
            || (left == 2 && s[i] == u'\r' && s[i + 1] == u'\n');
    };
    const int year = number(4, 4);
    if (year < 0 || !skip(u'-')) return std::nullopt;
    const int month = number(1, 2);
    if (month < 0 || !skip(u'-')) return std::nullopt;
    const int dayOfMonth = number(1, 2);
    if (dayOfMonth < 0) return std::nullopt;
    QTime time(0, 0);
    if (!atEnd()) {
        if (!skip(u' ')) return std::nullopt;
        const int hour = number(1, 2);
        if (hour < 0 || !skip(u':')) return std::nullopt;
        const int minute = number(2, 2);
        if (minute < 0 || !atEnd()) return std::nullopt;
        time = QTime(hour, minute);
    }
    const QDate day(year, month, dayOfMonth);
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime moment = calendar.moment(day, time);
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

QString apply(const QString &line, const When &when, const Stamp &remind, const Stamp &due, const Repeat &repeat,
              const QDateTime &now, const Calendar &calendar)
{
    const NoteTask t(0, line, false, 0, calendar);

    QStringList m;
    switch (when.kind) {
    case When::Kind::keep:
        if (t.isToday) m.append(u"@today"_s);
        if (t.isEvening) m.append(u"@evening"_s);
        if (t.isSomeday) m.append(u"@someday"_s);
        if (t.when) m.append(u"@when("_s + dayText(*t.when, calendar) + u')');
        break;
    case When::Kind::none: break;
    case When::Kind::today: m.append(u"@today"_s); break;
    case When::Kind::evening: m.append(u"@evening"_s); break;
    case When::Kind::someday: m.append(u"@someday"_s); break;
    case When::Kind::date:
        if (when.value.isValid()) m.append(whenMarker(when.value, now, calendar));
        break;
    }

    const auto stamp = [&](const Stamp &edit, const std::optional<QDateTime> &current, QStringView name,
                           QString (*format)(const QDateTime &, const Calendar &)) {
        std::optional<QDateTime> date;
        if (edit.kind == Stamp::Kind::date && edit.value.isValid()) date = edit.value;
        else if (edit.kind == Stamp::Kind::keep) date = current;
        if (date) m.append(u'@' + name + u'(' + format(*date, calendar) + u')');
    };
    stamp(remind, t.remind, u"remind", dayAndTimeText);
    stamp(due, t.due, u"due", dayText);

    switch (repeat.kind) {
    case Repeat::Kind::rule: {
        if (m.isEmpty()) {
            // A new repeat rule with no schedule starts at its first occurrence from today on.
            const Recurrence &rule = repeat.value;
            const QDateTime today = calendar.startOfDay(now);
            const bool todayFits = rule.weekdays.isEmpty() || rule.weekdays.contains(calendar.weekday(today));
            const QDateTime first = todayFits ? today : rule.next(today, calendar);
            if (first.isValid()) m.append(whenMarker(first, now, calendar));
        }
        m.append(u"@every("_s + repeat.value.text() + u')');
        break;
    }
    case Repeat::Kind::keep:
        if (t.recurrence) m.append(u"@every("_s + t.recurrence->text() + u')');
        break;
    case Repeat::Kind::none: break;
    }

    const QString s = textPart(line, !m.isEmpty());
    return m.isEmpty() ? s : s + u' ' + m.join(u' ');
}

std::optional<QString> advanceRecurring(const QString &line, const QDateTime &now, const Calendar &calendar)
{
    const NoteTask t(0, line, false, 0, calendar);
    if (!t.recurrence) return std::nullopt;
    const Recurrence &rule = *t.recurrence;

    const QDateTime today = calendar.startOfDay(now);
    const QDateTime base = t.remind ? *t.remind : t.when ? *t.when : t.due ? *t.due : today;

    // A rule that repeats over a fixed number of days reaches the same days
    // from any whole number of periods later: skip the periods that lie
    // wholly before today, so that a long-overdue to-do costs no more.
    QDateTime from = base;
    qint64 period = 0;
    if (!rule.weekdays.isEmpty()) period = 7;
    else if (rule.unit == Recurrence::Unit::day) period = std::max<qint64>(rule.interval, 1);
    else if (rule.unit == Recurrence::Unit::week && rule.interval < std::numeric_limits<qint64>::max() / 7)
        period = 7 * std::max<qint64>(rule.interval, 1);
    if (period > 0) {
        const qint64 periods = calendar.daysBetween(base, today) / period - 1;
        if (periods > 0) from = calendar.addingDays(periods * period, base);
    }

    QDateTime next = rule.next(from, calendar);
    while (next.isValid() && calendar.startOfDay(next) <= today) next = rule.next(next, calendar);
    if (!next.isValid()) return std::nullopt;
    const qint64 shift = calendar.daysBetween(base, next);
    // Dates move by the days between the old and the new occurrence, keeping their time of day.
    std::optional<QDateTime> when, remind, due;
    for (auto [old, moved] : {std::pair{&t.when, &when}, std::pair{&t.remind, &remind}, std::pair{&t.due, &due}}) {
        if (!*old) continue;
        *moved = calendar.addingDays(shift, **old);
        if (!(*moved)->isValid()) return std::nullopt;
    }

    When whenEdit = When::none();
    if (when) whenEdit = When::date(*when);
    else if (remind) whenEdit = When::none();
    else if (!due || t.isToday || t.isEvening) whenEdit = When::date(next);
    const Stamp remindEdit = remind ? Stamp::date(*remind) : Stamp::none();
    const Stamp dueEdit = due ? Stamp::date(*due) : Stamp::none();
    const QString unticked = tickedBox().replacedFirst(line, u"$1 ]"_s);
    return apply(unticked, whenEdit, remindEdit, dueEdit, Repeat::keep(), now, calendar);
}

std::optional<QString> toggle(const QString &line, const QDateTime &now, const Calendar &calendar)
{
    if (openBox().matches(line)) {
        if (auto advanced = advanceRecurring(line, now, calendar)) return advanced;
        return openBox().replacedFirst(line, u"$1x]"_s);
    }
    if (tickedBox().matches(line)) return tickedBox().replacedFirst(line, u"$1 ]"_s);
    return std::nullopt;
}

} // namespace wenk::TaskMarkers
