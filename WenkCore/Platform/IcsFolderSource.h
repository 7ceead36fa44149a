#pragma once

#include "Platform/ReminderSource.h"

#include <QHash>
#include <QMutex>

#include <functional>
#include <optional>

namespace wenk {

class Defaults;

// Task lists kept as iCalendar files in a folder the user chose: each .ics
// file in it is a list (named by its X-WR-CALNAME, else the file's name),
// and so is each subfolder of .ics files (named by its "displayname" file,
// else the folder's name).
class IcsFolderSource : public ReminderSource {
public:
    // The preference that holds the chosen folder.
    static constexpr const char16_t *folderKey = u"reminderImportFolder";
    // Asks the user for a folder; none when they cancel. Called on the
    // reader's worker thread: the application hops to its own.
    using ChooseFolder = std::function<std::optional<QString>()>;

    IcsFolderSource(Defaults &defaults, ChooseFolder chooseFolder);

    QString idPrefix() const override;
    // No folder yet: not determined; a folder that is gone or unreadable: denied.
    Access access() const override;
    bool requestAccess() override;
    QList<List> lists() override;
    QList<Fetched> openReminders(const QList<List> &lists) override;
    QList<Fetched> completedReminders(const QList<List> &lists, const QDateTime &from, const QDateTime &to) override;

private:
    std::optional<QString> folder() const;
    // The tasks of one list, read at lists() and kept for the fetches after it.
    QList<SourceReminder> tasksOf(const QString &listID);

    Defaults &m_defaults;
    ChooseFolder m_choose;
    QMutex m_lock;
    QHash<QString, QList<SourceReminder>> m_read;
};

} // namespace wenk
