/*
 * Turns a repeat rule into text and back, and works out the next date it falls on. Typed text is
 * reduced by parse() to an interval, a unit and, for weeks, a set of weekdays; text() and label()
 * go the other way, for the marker and for display. A rule built from values is normalised by the
 * constructor, while one decoded from storage keeps its values as they were, so next() and the
 * weekday listing allow for values out of range. The unit words are shared by parsing, writing,
 * storage and hashing.
 */
#include "Model/Recurrence.h"

#include "Platform/Blanks.h"
#include "Model/VariantCoding.h"

#include <QHashFunctions>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Indexed by weekday number - 1 (Sunday first).
constexpr std::array<const char16_t *, 7> weekdayNames{u"sun", u"mon", u"tue", u"wed", u"thu", u"fri", u"sat"};
// Same order as weekdayNames: both are indexed by weekday number - 1.
constexpr std::array<const char16_t *, 7> weekdayLabels{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};

// The weekday numbers of a set that name a weekday, ascending.
QList<int> sortedWeekdays(const QSet<int> &set)
{
    // A set has no fixed order, so sorting keeps the written text stable. A decoded rule may hold
    // numbers outside 1 to 7; dropping them keeps the callers' `d - 1` inside the name arrays.
    QList<int> out;
    for (int d : set)
        if (d >= 1 && d <= 7) out.append(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool isOneOf(QStringView word, std::initializer_list<QStringView> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A count typed in decimal: an optional "+" and ASCII digits.
std::optional<qint64> decimal(QStringView text)
{
    if (text.startsWith(u'+')) text = text.sliced(1);
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // A number too large for 64 bits is refused rather than wrapped round.
        if (qMulOverflow(value, qint64(10), &value) || qAddOverflow(value, qint64(c.unicode() - u'0'), &value))
            return std::nullopt;
    }
    return value;
}

// Splits at any of the characters in `separators`, dropping empty pieces.
QList<QStringView> pieces(QStringView text, QStringView separators)
{
    QList<QStringView> out;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed as well. In "mon, wed" the space
    // directly follows the comma, so the piece between them is empty and dropped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !separators.contains(text[i])) continue;
        if (i > start) out.append(text.sliced(start, i - start));
        start = i + 1;
    }
    return out;
}

} // namespace

Recurrence::Recurrence(qint64 interval_, Unit unit_, const QSet<int> &weekdays_)
    : interval(interval_ < 2 ? 1 : interval_), unit(unit_), weekdays(unit_ == Unit::week ? weekdays_ : QSet<int>())
{
}

std::optional<Recurrence> Recurrence::parse(QStringView input)
{
    // Must outlive the parsing: `text` and `words` are views into this string.
    const QString lower = input.toString().toLower();
    QStringView text = Blanks::trimmed(lower);
    if (text.startsWith(u"every ")) text = Blanks::trimmed(text.sliced(6));

    if (isOneOf(text, {u"day", u"daily", u"days"})) return Recurrence(1, Unit::day);
    if (isOneOf(text, {u"weekday", u"weekdays"})) return weekdaysOnly();
    if (isOneOf(text, {u"week", u"weekly", u"weeks"})) return Recurrence(1, Unit::week);
    // "every other week" arrives here as "other week", its "every " already cut.
    if (isOneOf(text, {u"fortnight", u"other week"})) return Recurrence(2, Unit::week);
    if (isOneOf(text, {u"month", u"monthly", u"months"})) return Recurrence(1, Unit::month);
    if (isOneOf(text, {u"year", u"yearly", u"annually", u"years"})) return Recurrence(1, Unit::year);

    // «2 weeks», «3 month»: a number above 0 and a unit, singular or plural.
    const QList<QStringView> words = pieces(text, u" ");
    // Two words that are no count and unit, such as "mon wed", fall through to the weekday list;
    // "0 days" does too and fails there, "0" being shorter than three letters.
    if (words.size() == 2) {
        const std::optional<qint64> n = decimal(words[0]);
        QStringView unitWord = words[1];
        if (unitWord.endsWith(u's')) unitWord.chop(1);
        const std::optional<Unit> u = unitFromText(unitWord);
        if (n && *n > 0 && u) return Recurrence(*n, *u);
    }

    // «mon, wed and fri», «mondays»: weekdays by their first three letters.
    const QString list = text.toString().replace(u" and "_s, u","_s);
    // The pieces are views into `list`, which is why it is a named string. "mon, wed and fri"
    // becomes "mon, wed,fri" and ends as the set {2, 4, 6}.
    const QList<QStringView> days = pieces(list, u", ");
    // Blank text or bare separators would otherwise give a weekly rule without weekdays.
    if (days.isEmpty()) return std::nullopt;
    QSet<int> set;
    for (QStringView day : days) {
        if (day.size() < 3) return std::nullopt;
        const auto found = std::find_if(weekdayNames.begin(), weekdayNames.end(),
                                        [&](const char16_t *name) { return day.startsWith(QStringView(name)); });
        // One unknown word rejects the whole text, not just that day.
        if (found == weekdayNames.end()) return std::nullopt;
        set.insert(int(found - weekdayNames.begin()) + 1);
    }
    return Recurrence(1, Unit::week, set);
}

QString Recurrence::text() const
{
    // Tested first, since the rule would otherwise be written out as "mon, tue, wed, thu, fri".
    if (*this == weekdaysOnly()) return u"weekday"_s;
    if (weekdays.isEmpty() && interval == 1) return unitText(unit);
    if (interval == 1) {
        QStringList names;
        for (int d : sortedWeekdays(weekdays)) names.append(QStringView(weekdayNames[d - 1]).toString());
        return names.join(u", ");
    }
    // The plural "s" is the one parse() takes off again: 2 and week give "2 weeks".
    return QString::number(interval) + u' ' + unitText(unit) + u's';
}

QString Recurrence::label() const
{
    if (*this == weekdaysOnly()) return u"Weekdays"_s;
    if (weekdays.isEmpty() && interval == 1) {
        switch (unit) {
        case Unit::day: return u"Daily"_s;
        case Unit::week: return u"Weekly"_s;
        case Unit::month: return u"Monthly"_s;
        case Unit::year: return u"Yearly"_s;
        }
    }
    if (interval == 1) {
        QStringList names;
        for (int d : sortedWeekdays(weekdays)) names.append(QStringView(weekdayLabels[d - 1]).toString());
        return u"Every "_s + names.join(u", ");
    }
    QString unitName = unitText(unit);
    unitName[0] = unitName[0].toUpper();
    return u"Every "_s + QString::number(interval) + u' ' + unitName + u's';
}

QDateTime Recurrence::next(const QDateTime &after, const Calendar &calendar) const
{
    // A stored rule may hold an interval below 1; it counts as 1.
    const qint64 n = std::max<qint64>(interval, 1);
    if (!weekdays.isEmpty()) {
        // The first later day on one of the weekdays, at the same time of day.
        const QDate start = calendar.day(after);
        if (!start.isValid()) return {};
        // Starts at 1 so that the result is later than `after`, and reaches 7 so that a single
        // weekday finds itself a week on. From a Friday, Monday to Friday skips Saturday and
        // Sunday and matches at k = 3.
        for (qint64 k = 1; k <= 7; ++k)
            if (weekdays.contains(Calendar::weekday(start.addDays(k)))) return calendar.addingDays(k, after);
        // No weekday in the set: where the day-by-day walk of 7 × (interval + 1) steps ends.
        qint64 steps = 0;
        // With the set {9} and interval 1 this gives (1 + 1) × 7 = 14 days; an overflow gives an
        // invalid date.
        if (qAddOverflow(n, qint64(1), &steps) || qMulOverflow(steps, qint64(7), &steps)) return {};
        return calendar.addingDays(steps, after);
    }
    switch (unit) {
    case Unit::day: return calendar.addingDays(n, after);
    case Unit::week: {
        qint64 days = 0;
        if (qMulOverflow(qint64(7), n, &days)) return {};
        return calendar.addingDays(days, after);
    }
    case Unit::month: return calendar.addingMonths(n, after);
    case Unit::year: return calendar.addingYears(n, after);
    }
    // Reached only when `unit` holds none of the four enumerators.
    return {};
}

const Recurrence &Recurrence::daily()
{
    // Built on the first call and kept from then on, so the returned reference stays valid; the
    // other presets work the same way.
    static const Recurrence r(1, Unit::day);
    return r;
}

const Recurrence &Recurrence::weekdaysOnly()
{
    // Monday (2) to Friday (6). text() and label() compare with this rule to choose the short
    // name, whichever way the set was made.
    static const Recurrence r(1, Unit::week, {2, 3, 4, 5, 6});
    return r;
}

const Recurrence &Recurrence::weekly()
{
    static const Recurrence r(1, Unit::week);
    return r;
}

const Recurrence &Recurrence::biweekly()
{
    static const Recurrence r(2, Unit::week);
    return r;
}

const Recurrence &Recurrence::monthly()
{
    static const Recurrence r(1, Unit::month);
    return r;
}

const Recurrence &Recurrence::quarterly()
{
    static const Recurrence r(3, Unit::month);
    return r;
}

const Recurrence &Recurrence::halfYearly()
{
    static const Recurrence r(6, Unit::month);
    return r;
}

const Recurrence &Recurrence::yearly()
{
    static const Recurrence r(1, Unit::year);
    return r;
}

const QList<Recurrence> &Recurrence::presets()
{
    static const QList<Recurrence> all{daily(),  weekdaysOnly(), weekly(),     biweekly(),
                                       monthly(), quarterly(),    halfYearly(), yearly()};
    return all;
}

// These words are also the stored form: changing one would make decoded() refuse rules saved with
// the old word.
QString Recurrence::unitText(Unit unit)
{
    switch (unit) {
    case Unit::day: return u"day"_s;
    case Unit::week: return u"week"_s;
    case Unit::month: return u"month"_s;
    case Unit::year: return u"year"_s;
    }
    return {};
}

std::optional<Recurrence::Unit> Recurrence::unitFromText(QStringView text)
{
    // Matches the exact lower-case singular; parse() lowers the case and cuts the plural
    // beforehand.
    for (Unit u : allUnits)
        if (text == unitText(u)) return u;
    return std::nullopt;
}

QVariantMap Recurrence::encoded() const
{
    QVariantList days;
    // Written in the set's own order, which may differ between equal rules; decoding into a set
    // makes that harmless.
    for (int d : weekdays) days.append(d);
    return {{u"interval"_s, interval}, {u"unit"_s, unitText(unit)}, {u"weekdays"_s, days}};
}

std::optional<Recurrence> Recurrence::decoded(const QVariant &value)
{
    namespace C = VariantCoding;
    const auto map = C::map(value);
    if (!map) return std::nullopt;
    const auto n = C::integer(map->value(u"interval"_s));
    const auto unitName = C::string(map->value(u"unit"_s));
    const auto days = C::list(map->value(u"weekdays"_s));
    if (!n || !unitName || !days) return std::nullopt;
    const auto u = unitFromText(*unitName);
    if (!u) return std::nullopt;
    // Filled field by field, not through the normalising constructor, so that an interval below 1
    // or weekdays beside another unit survive as stored.
    Recurrence rule;
    rule.interval = *n;
    rule.unit = *u;
    for (const QVariant &d : *days) {
        const auto day = C::integer(d);
        // Checked before narrowing to int, which could otherwise turn a huge number into a valid
        // weekday.
        if (!day || *day < std::numeric_limits<int>::min() || *day > std::numeric_limits<int>::max())
            return std::nullopt;
        rule.weekdays.insert(int(*day));
    }
    return rule;
}

size_t qHash(const Recurrence &rule, size_t seed)
{
    // The hash of a set does not depend on its order, so equal rules hash alike.
    return qHashMulti(seed, rule.interval, Recurrence::unitText(rule.unit), rule.weekdays);
}

} // namespace wenk
