#pragma once

#include "Platform/SourceReminder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The tasks (VTODO) of iCalendar text, as source reminders: the one reading
// of task lists, whether they come from files or from the desktop's
// calendar service. Linear in the text; malformed parts are skipped.
namespace wenk::IcsTasks {

// The most a task list's text may hold; a larger one is not read.
inline constexpr qint64 maxBytes = 16 * 1024 * 1024;

struct Calendar {
    std::optional<QString> name; // X-WR-CALNAME
    QList<SourceReminder> tasks;
};

// Every VTODO of the text, at the top level or inside VCALENDARs.
Calendar parse(const QByteArray &ics);

// A zone named by a TZID: an IANA name, also behind a prefix such as
// "/freeassociation.sourceforge.net/"; none when no part of it names one.
std::optional<QTimeZone> zoneNamed(const QString &tzid);

} // namespace wenk::IcsTasks
