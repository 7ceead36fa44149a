#pragma once

#include "Platform/Calendar.h"
#include "RemindersImport/ImportedReminder.h"
#include "Platform/ReminderSource.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace wenk {

// Reads every list of a source with its reminders, afresh at each load: on
// a worker thread of its own, one request at a time. Reads only; never
// throws, never shows a message. Tests of its callers replace the requests.
class RemindersReader {
public:
    // Subtasks deeper than this stay at the top level of their list.
    static constexpr int maxDepth = 32;

    explicit RemindersReader(std::shared_ptr<ReminderSource> source);
    virtual ~RemindersReader();

    virtual bool hasAccess() const;
    ReminderSource::Access access() const;
    virtual QFuture<bool> requestAccess();
    // The lists with their open reminders and, given a start, those
    // completed since then; sorted by title as the file manager sorts.
    virtual QFuture<QList<ImportedList>> lists(std::optional<QDateTime> completedSince = std::nullopt);
    // Stops the source's work under way, so what is queued ends soon.
    virtual void cancel();

    // The same load, on the calling thread.
    static QList<ImportedList> load(ReminderSource &source, const std::optional<QDateTime> &completedSince,
                                    const QDateTime &now = QDateTime::currentDateTime(),
                                    const Calendar &calendar = Calendar::current());

    // A list's reminders in order, subtasks hung below their parents: a
    // missing parent or a loop leaves a reminder at the top, and so does
    // a place deeper than maxDepth.
    static QList<ImportedReminder> tree(QList<ImportedReminder> reminders, const QList<std::optional<QString>> &parents);

private:
    std::shared_ptr<ReminderSource> m_source;
    QThreadPool m_worker;
};

} // namespace wenk
