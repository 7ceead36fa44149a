#pragma once

#include "Platform/ReminderSource.h"

#include <functional>
#include <memory>

namespace wenk {

class Defaults;

// Several sources read as one: the lists of every part that has access, in
// the parts' order, each part's identifiers under its own prefix so lists
// and reminders of two parts never meet.
class CombinedReminderSource : public ReminderSource {
public:
    explicit CombinedReminderSource(QList<std::shared_ptr<ReminderSource>> parts);

    // Every part prefixes its own.
    QString idPrefix() const override { return {}; }
    // Full when any part is; else not determined when any part may still
    // ask; else denied.
    Access access() const override;
    // True at once when a part has access; else asks the parts that may
    // still ask, in order, until one grants it.
    bool requestAccess() override;
    QList<List> lists() override;
    QList<Fetched> openReminders(const QList<List> &lists) override;
    QList<Fetched> completedReminders(const QList<List> &lists, const QDateTime &from, const QDateTime &to) override;
    void cancel() override;

private:
    QList<Fetched> fetch(const QList<List> &lists,
                         const std::function<QList<Fetched>(ReminderSource &, const QList<List> &)> &request);

    QList<std::shared_ptr<ReminderSource>> m_parts;
};

// Where an import reads: the desktop's task lists when the program installed
// their source, and the folder of calendar files kept in the defaults. The
// desktop's source lives outside the core (it brings GLib): the program
// hands in how to make it.
namespace ReminderSources {

using Factory = std::function<std::shared_ptr<ReminderSource>()>;

// Set once by the program, before any import.
void setDesktop(Factory factory);

// The desktop's lists (when a source is installed) and the folder's, as
// one source. The folder part never asks for a folder itself: whoever
// shows the import asks the user and keeps the answer under
// IcsFolderSource::folderKey.
std::shared_ptr<ReminderSource> forImport(Defaults &defaults);

} // namespace ReminderSources

} // namespace wenk
