#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace wenk {

// A reminder gathered from an undone to-do with a reminder time.
struct DueReminder {
    QString id;        // the note's upper-case identifier, "|", the to-do's key
    QUuid noteID;
    QString key;       // the to-do's text without markers
    QString text;      // its display text, "To-do" when empty
    QString noteTitle;
    QDateTime date;    // the reminder time

    bool operator==(const DueReminder &) const = default;

    // The reminder at its time: the id, "@", the time in UTC to the second
    // ("…|Call Bob@2026-12-15 08:00:00 +0000"). A snoozed reminder gets a new one.
    QString presentedKey() const { return presentedKey(id, date); }
    static QString presentedKey(const QString &id, const QDateTime &date);
    // The id of a note's to-do key.
    static QString idFor(const QUuid &noteID, const QString &key);
};

} // namespace wenk
