/*
 * Maps each target's name to the entry that handles it, and gives the entries what they share: the
 * property check, the input as text, a fixed clock and a date made from raw bytes. A caller looks
 * a name up and calls the entry it gets; the entry reports a broken property through check, which
 * throws. The table is a static that never changes, so pointers handed out by the lookup stay
 * valid.
 */
#include "FuzzTargets.h"

#include <QTimeZone>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

void check(bool holds, const char *what)
{
    if (!holds) throw Finding(what);
}

const QList<Target> &targets()
{
    static const QList<Target> all = {
        {"tags", fuzz::tags},
        {"tasks", fuzz::tasks},
        {"recurrence", fuzz::recurrence},
        {"schedule", fuzz::schedule},
        {"links", fuzz::links},
        {"notes", fuzz::notes},
        {"export", fuzz::exportMarkdown},
        {"editing", fuzz::editing},
        {"highlight", fuzz::highlight},
        {"plist", fuzz::propertyList},
        {"snapshot", fuzz::snapshot},
        {"defaults", fuzz::defaults},
        {"search", fuzz::search},
        {"article", fuzz::article},
        {"locked", fuzz::locked},
        {"records", fuzz::syncRecords},
        {"metadata", fuzz::syncMetadata},
        {"http", fuzz::httpRequest},
        {"recordbodies", fuzz::recordBodies},
        {"recordmapping", fuzz::recordMapping},
        {"settingvalues", fuzz::settingValues},
        {"favorites", fuzz::favoriteKeys},
        {"ingredient", fuzz::ingredient},
        {"recipe", fuzz::recipe},
        {"groceries", fuzz::groceries},
        {"recipecache", fuzz::recipeAnswers},
        {"modelanswer", fuzz::modelAnswer},
        {"icalendar", fuzz::icalendar},
    };
    return all;
}

const Target *target(QStringView name)
{
    for (const Target &t : targets())
        if (name == QLatin1StringView(t.name)) return &t;
    return nullptr;
}

QString text(QByteArrayView data)
{
    return QString::fromUtf8(data);
}

QDateTime now()
{
    // The night the clocks go forward in Berlin: day arithmetic meets a short day.
    return QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone("Europe/Berlin"));
}

std::optional<QDateTime> moment(QByteArrayView data)
{
    // The read below takes eight bytes at once, so shorter input must leave here.
    if (data.size() < 8) return std::nullopt;
    const qint64 ms = qFromLittleEndian<qint64>(data.data());
    // The remainder keeps the sign, so moments before 1970 come up too: 2^45 + 5 becomes 5, and
    // -(2^45 + 5) becomes -5.
    return QDateTime::fromMSecsSinceEpoch(ms % (qint64(1) << 45), Qt::UTC);
}

} // namespace wenk::fuzz
