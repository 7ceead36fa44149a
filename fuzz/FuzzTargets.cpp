#include "FuzzTargets.h"

#include <QTimeZone>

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

} // namespace wenk::fuzz
