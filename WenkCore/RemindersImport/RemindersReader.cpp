/*
 * Reads the lists of a source on a worker thread and turns their flat reminders into trees.
 * lists() queues load() on a pool with one thread; load() fetches, converts and sorts the
 * reminders of each list and passes them to tree(), which hangs subtasks below their parents. The
 * sort has to come before tree(), since tree() keeps the order it is given, both among siblings
 * and at the top.
 */
#include "RemindersImport/RemindersReader.h"

#include "Platform/Text.h"
#include "RemindersImport/ReminderConversion.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

namespace wenk {

RemindersReader::RemindersReader(std::shared_ptr<ReminderSource> source) : m_source(std::move(source))
{
    // One request at a time, in the order asked.
    m_worker.setMaxThreadCount(1);
}

RemindersReader::~RemindersReader()
{
    // Blocks until running and queued requests are done, so a caller in a hurry calls cancel()
    // first.
    m_worker.waitForDone();
}

void RemindersReader::cancel()
{
    // Runs on the caller's thread and not in the queue, so it reaches the source while a request
    // is still running.
    if (m_source) m_source->cancel();
}

ReminderSource::Access RemindersReader::access() const
{
    return m_source->access();
}

bool RemindersReader::hasAccess() const
{
    return access() == ReminderSource::Access::full;
}

QFuture<bool> RemindersReader::requestAccess()
{
    // The task holds its own reference to the source and does not touch the reader.
    return QtConcurrent::run(&m_worker, [source = m_source] { return source->requestAccess(); });
}

QFuture<QList<ImportedList>> RemindersReader::lists(std::optional<QDateTime> completedSince)
{
    return QtConcurrent::run(&m_worker, [source = m_source, completedSince] {
        return load(*source, completedSince);
    });
}

QList<ImportedReminder> RemindersReader::tree(QList<ImportedReminder> reminders,
                                              const QList<std::optional<QString>> &parents)
{
    const qsizetype n = reminders.size();
    QHash<QString, qsizetype> byID;
    byID.reserve(n);
    // Inserting from the back lets the first of several equal identifiers win.
    for (qsizetype i = n - 1; i >= 0; --i) byID.insert(reminders.at(i).id, i);
    QList<qsizetype> parent(n, -1);
    for (qsizetype i = 0; i < n; ++i)
        if (i < parents.size() && parents.at(i)) parent[i] = byID.value(*parents.at(i), -1);

    // Every member of a loop goes to the top: none of them is below another.
    std::vector<char> state(size_t(n), 0); // 0 unseen, 1 on the walk, 2 settled
    QList<qsizetype> walk;
    // Walks up from each reminder until it meets the top, a settled one or its own trail. If 0
    // lies below 1, 1 below 2 and 2 below 1, the walk from 0 is 0, 1, 2 and comes back to 1, so 1
    // and 2 go to the top and 0 stays below 1.
    for (qsizetype i = 0; i < n; ++i) {
        walk.clear();
        qsizetype at = i;
        while (at >= 0 && state[size_t(at)] == 0) {
            state[size_t(at)] = 1;
            walk.append(at);
            at = parent.at(at);
        }
        if (at >= 0 && state[size_t(at)] == 1)
            for (qsizetype k = walk.indexOf(at); k < walk.size(); ++k) parent[walk.at(k)] = -1;
        for (qsizetype k : std::as_const(walk)) state[size_t(k)] = 2;
    }

    QList<QList<qsizetype>> children(n);
    QList<qsizetype> roots;
    for (qsizetype i = 0; i < n; ++i) {
        if (parent.at(i) >= 0) children[parent.at(i)].append(i);
        else roots.append(i);
    }

    QHash<qsizetype, ImportedReminder> built;
    const auto build = [&](const auto &self, qsizetype i, int depth) -> ImportedReminder {
        // Each reminder is moved out just once, as it is either a root or the child of one parent.
        ImportedReminder r = std::move(reminders[i]);
        for (qsizetype c : std::as_const(children.at(i))) {
            // A root has depth 0, so with maxDepth 32 a child that would be at 33 becomes a new
            // root. The loop below builds it later, from depth 0 and with its own subtasks.
            if (depth + 1 > maxDepth) roots.append(c);
            else r.children.append(self(self, c, depth + 1));
        }
        return r;
    };
    // Building may add roots (those too deep): by index, never by reference.
    for (qsizetype k = 0; k < roots.size(); ++k) {
        const qsizetype root = roots.at(k);
        ImportedReminder made = build(build, root, 0);
        built.insert(root, std::move(made));
    }
    // The numbers are places in the given list, so sorting them puts roots that were added late
    // back in order.
    std::sort(roots.begin(), roots.end());
    QList<ImportedReminder> out;
    out.reserve(roots.size());
    for (qsizetype i : std::as_const(roots)) out.append(std::move(built[i]));
    return out;
}

QList<ImportedList> RemindersReader::load(ReminderSource &source, const std::optional<QDateTime> &completedSince,
                                          const QDateTime &now, const Calendar &calendar)
{
    const QList<ReminderSource::List> lists = source.lists();
    if (lists.isEmpty()) return {};
    QList<ReminderSource::Fetched> fetched = source.openReminders(lists);
    if (completedSince) fetched.append(source.completedReminders(lists, *completedSince, now));

    QHash<QString, QList<qsizetype>> byList;
    for (qsizetype i = 0; i < fetched.size(); ++i) byList[fetched.at(i).listID].append(i);

    const QString prefix = source.idPrefix();
    QList<ImportedList> out;
    out.reserve(lists.size());
    for (const ReminderSource::List &list : lists) {
        struct Entry {
            ImportedReminder reminder;
            std::optional<QString> parent;
        };
        QList<Entry> entries;
        for (qsizetype i : byList.value(list.id)) {
            const SourceReminder &task = fetched.at(i).reminder;
            ImportedReminder r = ReminderConversion::importedReminder(task, calendar);
            r.id = prefix + r.id;
            std::optional<QString> parent;
            // Prefixed like r.id above, since tree() looks the parent up among those identifiers.
            if (task.parentID) parent = prefix + *task.parentID;
            entries.append({std::move(r), std::move(parent)});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return ReminderConversion::comesBefore(a.reminder, b.reminder);
        });
        QList<ImportedReminder> reminders;
        QList<std::optional<QString>> parents;
        for (Entry &e : entries) {
            reminders.append(std::move(e.reminder));
            parents.append(std::move(e.parent));
        }
        // A list without reminders is kept too, with one empty untitled section.
        out.append(ImportedList{prefix + list.id, list.title, std::nullopt,
                                {ImportedSection{std::nullopt, tree(std::move(reminders), parents)}}});
    }
    std::stable_sort(out.begin(), out.end(), [](const ImportedList &a, const ImportedList &b) {
        return Text::localizedStandardLess(a.title, b.title);
    });
    return out;
}

} // namespace wenk
