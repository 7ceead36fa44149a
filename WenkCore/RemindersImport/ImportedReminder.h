#pragma once

#include "Model/Recurrence.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The records that carry reminder lists from a reader to the import: a list
// holds sections, a section holds reminders, a reminder holds its subtasks
// to any depth. Built once per reading, passed by value, never stored.
namespace wenk {

struct ImportedReminder {
    QString id;    // the source's identifier; written nowhere
    QString title; // as the source holds it: may hold line breaks or be empty
    std::optional<QString> notes;
    std::optional<QUrl> url;
    bool done = false;
    std::optional<QDateTime> completed;
    std::optional<QDateTime> created;
    std::optional<QDateTime> day;  // due day without a time of day
    std::optional<QDateTime> time; // due or alert moment; `day` is unused when set
    std::optional<Recurrence> recurrence;
    bool recurrenceSimplified = false; // the source's rule lost parts on the way
    int extraAlerts = 0;               // alerts beyond the one `time` keeps
    int priority = 0;                  // 0: none
    std::optional<QString> location;   // shown as a line under the to-do
    bool flagged = false;
    QStringList tags; // as the source spells them
    QList<ImportedReminder> children;

    ImportedReminder() = default;
    ImportedReminder(QString id, QString title) : id(std::move(id)), title(std::move(title)) {}

    // Every subtask below, depth first: each child, then its own descendants.
    QList<ImportedReminder> descendants() const;
    // The number of entries descendants() would give, without copying them.
    int descendantCount() const;

    friend bool operator==(const ImportedReminder &, const ImportedReminder &) = default;
};

struct ImportedSection {
    std::optional<QString> title; // none for the reminders outside any section
    QList<ImportedReminder> reminders; // top level; subtasks hang below

    friend bool operator==(const ImportedSection &, const ImportedSection &) = default;
};

struct ImportedList {
    QString id;
    QString title;
    std::optional<QString> group; // the group of lists; decides a subfolder
    QList<ImportedSection> sections;

    // Every reminder in reading order: each section's reminders, each
    // followed by its descendants.
    QList<ImportedReminder> allReminders() const;
    int reminderCount() const;
    int openCount() const;
    int doneCount() const;

    friend bool operator==(const ImportedList &, const ImportedList &) = default;
};

} // namespace wenk
