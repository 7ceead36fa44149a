#pragma once
// TEMPORARY stand-in until the scheduler's types land.
#include <QDateTime>
#include <QString>
#include <QUuid>

namespace wenk {
struct DueReminder {
    QString id;
    QUuid noteID;
    QString key;
    QString text;
    QString noteTitle;
    QDateTime date;
    bool operator==(const DueReminder &) const = default;
};
enum class ReminderAction { Complete, Snooze10, Snooze15, Snooze60, Tomorrow, Open };
} // namespace wenk
