#include "Model/SortOrder.h"

#include <QLocale>
#include "Platform/Regex.h"

namespace wenk {

using namespace Qt::StringLiterals;

namespace SortOrders {

QString rawValue(SortOrder order)
{
    switch (order) {
    case SortOrder::modified: return u"modified"_s;
    case SortOrder::created: return u"created"_s;
    case SortOrder::title: return u"title"_s;
    }
    return {};
}

QString label(SortOrder order)
{
    switch (order) {
    case SortOrder::modified: return u"Date Edited"_s;
    case SortOrder::created: return u"Date Created"_s;
    case SortOrder::title: return u"Title"_s;
    }
    return {};
}

std::optional<SortOrder> fromRawValue(const QString &raw)
{
    for (SortOrder order : allCases)
        if (rawValue(order) == raw) return order;
    return std::nullopt;
}

} // namespace SortOrders

namespace {

enum class Day { today, yesterday, other };

Day dayOf(const QDateTime &date, const QDateTime &now)
{
    const QDate d = date.toLocalTime().date(), n = now.toLocalTime().date();
    if (d == n) return Day::today;
    if (d == n.addDays(-1)) return Day::yesterday;
    return Day::other;
}

// The user's locale; the C locale of servers and CI reads as US English
// (its own formats are ISO-like and spell months in numbers).
QLocale locale()
{
    QLocale l;
    return l.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : l;
}

QString shortTime(const QDateTime &date)
{
    return locale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

// The locale's long date without the weekday and with abbreviated month
// names: "MMM d, yyyy" in English, "d. MMM yyyy" in German.
QString abbreviatedPattern()
{
    QString p = locale().dateFormat(QLocale::LongFormat);
    static const Regex weekday(u"d{4}[^\\p{L}']*"_s), month(u"M{3,}"_s);
    return month.replaced(weekday.replaced(p, {}), u"MMM"_s).trimmed();
}

// The same without the year and the separator that joins it.
QString monthDayPattern()
{
    static const Regex year(u"[\\s,/.-]*y+[\\s,/.-]*"_s);
    return year.replaced(abbreviatedPattern(), u" "_s).trimmed();
}

// The locale's short date pattern with each field forced to two digits.
QString twoDigitPattern()
{
    QString pattern = locale().dateFormat(QLocale::ShortFormat);
    static const Regex day(u"d+"_s), month(u"M+"_s), year(u"y+"_s);
    return year.replaced(month.replaced(day.replaced(pattern, u"dd"_s), u"MM"_s), u"yy"_s);
}

} // namespace

QString relativeDateLabel(const QDateTime &date, const QDateTime &now)
{
    switch (dayOf(date, now)) {
    case Day::today: return shortTime(date);
    case Day::yesterday: return u"Yesterday"_s;
    case Day::other: break;
    }
    const QDate d = date.toLocalTime().date();
    if (d.year() == now.toLocalTime().date().year()) return locale().toString(d, monthDayPattern());
    return locale().toString(d, abbreviatedPattern());
}

QString dateTimeLabel(const QDateTime &date)
{
    return locale().toString(date.toLocalTime().date(), abbreviatedPattern()) + u", "_s + shortTime(date);
}

QString compactDateLabel(const QDateTime &date, const QDateTime &now)
{
    switch (dayOf(date, now)) {
    case Day::today: return shortTime(date);
    case Day::yesterday: return u"Yesterday"_s;
    case Day::other: break;
    }
    return locale().toString(date.toLocalTime().date(), twoDigitPattern());
}

} // namespace wenk
