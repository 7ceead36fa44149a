/*
 * Reads several reminder sources as if they were one and builds the source an import uses. lists()
 * puts each part's prefix before the identifiers it hands out, and fetch() uses that prefix to
 * send a list back to its own part in the part's own spelling. The prefixes must therefore stay
 * the same between the two calls, and none may be the beginning of another.
 */
#include "RemindersImport/ReminderSources.h"

#include "Platform/IcsFolderSource.h"

#include <QMutex>

namespace wenk {

CombinedReminderSource::CombinedReminderSource(QList<std::shared_ptr<ReminderSource>> parts)
    : m_parts(std::move(parts))
{
}

ReminderSource::Access CombinedReminderSource::access() const
{
    bool undecided = false;
    for (const auto &part : m_parts) {
        const Access a = part->access();
        if (a == Access::full) return Access::full;
        undecided = undecided || a == Access::notDetermined;
    }
    return undecided ? Access::notDetermined : Access::denied;
}

bool CombinedReminderSource::requestAccess()
{
    // This pass goes through all parts before any is asked, so no request is made while some part
    // already has access.
    for (const auto &part : m_parts)
        if (part->access() == Access::full) return true;
    for (const auto &part : m_parts)
        if (part->access() == Access::notDetermined && part->requestAccess()) return true;
    return false;
}

QList<ReminderSource::List> CombinedReminderSource::lists()
{
    QList<List> out;
    for (const auto &part : m_parts) {
        if (part->access() != Access::full) continue;
        const QString prefix = part->idPrefix();
        for (List list : part->lists()) {
            list.id.prepend(prefix);
            out.append(std::move(list));
        }
    }
    return out;
}

QList<ReminderSource::Fetched> CombinedReminderSource::fetch(
    const QList<List> &lists, const std::function<QList<Fetched>(ReminderSource &, const QList<List> &)> &request)
{
    QList<Fetched> out;
    for (const auto &part : m_parts) {
        const QString prefix = part->idPrefix();
        QList<List> own;
        // With the prefix "a:", list "a:7" is asked for as "7", and its results are turned back to
        // "a:7" below.
        for (const List &list : lists)
            if (list.id.startsWith(prefix)) own.append({list.id.mid(prefix.size()), list.title});
        if (own.isEmpty()) continue;
        for (Fetched f : request(*part, own)) {
            f.listID.prepend(prefix);
            f.reminder.id.prepend(prefix);
            // The parent gets the same prefix as the reminder's own identifier, or a subtask would
            // no longer find its parent.
            if (f.reminder.parentID) f.reminder.parentID->prepend(prefix);
            out.append(std::move(f));
        }
    }
    return out;
}

QList<ReminderSource::Fetched> CombinedReminderSource::openReminders(const QList<List> &lists)
{
    return fetch(lists, [](ReminderSource &part, const QList<List> &own) { return part.openReminders(own); });
}

QList<ReminderSource::Fetched> CombinedReminderSource::completedReminders(const QList<List> &lists,
                                                                          const QDateTime &from, const QDateTime &to)
{
    return fetch(lists, [&](ReminderSource &part, const QList<List> &own) {
        return part.completedReminders(own, from, to);
    });
}

void CombinedReminderSource::cancel()
{
    for (const auto &part : m_parts) part->cancel();
}

namespace ReminderSources {

namespace {

QMutex lock;
Factory desktop;

} // namespace

void setDesktop(Factory factory)
{
    QMutexLocker locker(&lock);
    desktop = std::move(factory);
}

std::shared_ptr<ReminderSource> forImport(Defaults &defaults)
{
    Factory make;
    {
        // Only the copy is made under the lock. The factory runs after it is released, so it may
        // be slow or call setDesktop() itself without blocking on this mutex, which is not
        // recursive.
        QMutexLocker locker(&lock);
        make = desktop;
    }
    QList<std::shared_ptr<ReminderSource>> parts;
    // Calling an empty std::function would throw, and a factory may return null; in both cases the
    // folder's source is the only part.
    if (make)
        if (auto source = make()) parts.append(std::move(source));
    parts.append(std::make_shared<IcsFolderSource>(defaults, nullptr));
    return std::make_shared<CombinedReminderSource>(std::move(parts));
}

} // namespace ReminderSources

} // namespace wenk
