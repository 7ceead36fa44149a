#pragma once

#include "Platform/ReminderSource.h"

#include <memory>

namespace wenk {

// The desktop's task lists, through its calendar service (Evolution Data
// Server): every enabled task list, local or on a server (CalDAV included).
// Lives in a small library of its own (WenkEds), so GLib stays out of the
// core, the tests and the precompiled headers; the service is reached only
// when the first list is read. Its calls run on the reader's thread.
class EdsReminderSource : public ReminderSource {
public:
    // The service of the desktop's sources, on the session bus.
    static constexpr const char16_t *registryService = u"org.gnome.evolution.dataserver.Sources5";
    // How long a list may take to open before it is skipped (and logged).
    static constexpr int openSeconds = 15;

    EdsReminderSource();
    ~EdsReminderSource() override;

    QString idPrefix() const override;
    // Running: full; installed but stopped: not determined (requestAccess
    // starts it); absent or failing: denied.
    Access access() const override;
    bool requestAccess() override;
    QList<List> lists() override;
    QList<Fetched> openReminders(const QList<List> &lists) override;
    QList<Fetched> completedReminders(const QList<List> &lists, const QDateTime &from, const QDateTime &to) override;
    void cancel() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace wenk
