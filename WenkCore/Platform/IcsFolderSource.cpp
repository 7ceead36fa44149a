/*
 * Reads a folder of .ics files as task lists and answers queries from what it read. lists() scans
 * the folder, parses the files in parallel, settles each list's title and stores the tasks by list
 * id in m_read. openReminders() and completedReminders() filter those stored tasks without
 * touching the disk, so they show the state of the last completed lists() call. m_lock guards
 * m_read between the two sides.
 */
#include "Platform/IcsFolderSource.h"

#include "Platform/Blanks.h"
#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/IcsTasks.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Enough for any real folder of task lists; a larger one is read in part.
constexpr int maxEntries = 4096;
constexpr qint64 maxNameBytes = 4096;

bool isIcs(const QFileInfo &info)
{
    return info.isFile() && info.suffix().compare(u"ics"_s, Qt::CaseInsensitive) == 0;
}

QFileInfoList entries(const QString &folder)
{
    QFileInfoList out = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The cut comes after sorting by name, so the same first entries are kept on each scan. It
    // applies to the chosen folder and to each subfolder separately.
    if (out.size() > maxEntries) out.resize(maxEntries);
    return out;
}

IcsTasks::Calendar read(const QString &file)
{
    // A file that can't be read, or is over the size limit, counts as an empty calendar: its list
    // still appears, without tasks.
    const auto bytes = FileIO::readRegularFile(file, IcsTasks::maxBytes);
    return bytes ? IcsTasks::parse(*bytes) : IcsTasks::Calendar{};
}

QString oneLine(const QString &text)
{
    const QString first = text.section(u'\n', 0, 0);
    return Blanks::trimmedWithLineBreaks(first).toString();
}

} // namespace

IcsFolderSource::IcsFolderSource(Defaults &defaults, ChooseFolder chooseFolder)
    : m_defaults(defaults), m_choose(std::move(chooseFolder))
{
}

QString IcsFolderSource::idPrefix() const
{
    return u"ics:"_s;
}

std::optional<QString> IcsFolderSource::folder() const
{
    const auto stored = m_defaults.stringValue(QString::fromUtf16(folderKey));
    if (!stored || stored->isEmpty()) return std::nullopt;
    return stored;
}

ReminderSource::Access IcsFolderSource::access() const
{
    const auto chosen = folder();
    if (!chosen) return Access::notDetermined;
    const QFileInfo info(*chosen);
    // Listing a folder takes read permission and reaching the files in it takes execute
    // permission, so both are required.
    return info.isDir() && info.isReadable() && info.isExecutable() ? Access::full : Access::denied;
}

bool IcsFolderSource::requestAccess()
{
    const auto chosen = m_choose ? m_choose() : std::nullopt;
    if (!chosen) return false;
    // Stored before access is checked: an unreadable choice is remembered and then reported as
    // denied, not as undetermined.
    m_defaults.set(QString::fromUtf16(folderKey), *chosen);
    return access() == Access::full;
}

QList<ReminderSource::List> IcsFolderSource::lists()
{
    QList<List> out;
    const auto root = folder();
    if (!root || access() != Access::full) return out;
    // Each list with the files that hold it; the files are read in parallel.
    struct Found {
        List list;
        QStringList files;
        bool named = false; // the title is final; otherwise a file may name it
    };
    QList<Found> found;
    for (const QFileInfo &entry : entries(*root)) {
        // Links to folders are passed over; a link to a file stays, because isFile() follows it.
        if (entry.isSymLink() && !entry.isFile()) continue;
        if (isIcs(entry)) {
            // The title is provisional: work.home.ics starts as "work.home" until a calendar name
            // replaces it.
            found.append({{entry.fileName(), entry.completeBaseName()}, {entry.filePath()}, false});
        } else if (entry.isDir() && !entry.isSymLink()) {
            QStringList files;
            for (const QFileInfo &inner : entries(entry.filePath()))
                if (isIcs(inner)) files.append(inner.filePath());
            if (files.isEmpty()) continue;
            QString title = entry.fileName();
            // A missing, empty or oversized displayname leaves the folder's name as the title.
            if (const auto name = FileIO::readRegularFile(entry.filePath() + u"/displayname"_s, maxNameBytes)) {
                const QString line = oneLine(QString::fromUtf8(*name));
                if (!line.isEmpty()) title = line;
            }
            // The slash marks the id as a folder's; no file name can contain one.
            found.append({{entry.fileName() + u'/', title}, files, true});
        }
    }
    QStringList files;
    for (const Found &f : std::as_const(found)) files.append(f.files);
    // Results come back in the order of the input, which the merge below relies on.
    const auto calendars = QtConcurrent::blockingMapped<QList<IcsTasks::Calendar>>(files, &::wenk::read);

    QHash<QString, QList<SourceReminder>> read;
    // Runs on across all lists, in step with the flattened file names: with lists of 1 and 3
    // files, the second takes results 1 to 3.
    qsizetype next = 0;
    for (Found &f : found) {
        QList<SourceReminder> &tasks = read[f.list.id];
        for (qsizetype i = 0; i < f.files.size(); ++i) {
            const IcsTasks::Calendar &calendar = calendars.at(next++);
            if (!f.named && calendar.name) {
                const QString title = oneLine(*calendar.name);
                if (!title.isEmpty()) f.list.title = title;
            }
            tasks.append(calendar.tasks);
        }
        out.append(f.list);
    }
    // Held only for the swap, so a fetch during the scan still gets the previous tasks, complete.
    QMutexLocker locker(&m_lock);
    m_read = std::move(read);
    return out;
}

QList<SourceReminder> IcsFolderSource::tasksOf(const QString &listID)
{
    // An id that the last read did not produce gives an empty list.
    QMutexLocker locker(&m_lock);
    return m_read.value(listID);
}

QList<ReminderSource::Fetched> IcsFolderSource::openReminders(const QList<List> &lists)
{
    QList<Fetched> out;
    for (const List &list : lists)
        for (const SourceReminder &task : tasksOf(list.id))
            if (!task.completed) out.append({list.id, task});
    return out;
}

QList<ReminderSource::Fetched> IcsFolderSource::completedReminders(const QList<List> &lists, const QDateTime &from,
                                                                   const QDateTime &to)
{
    QList<Fetched> out;
    for (const List &list : lists)
        for (const SourceReminder &task : tasksOf(list.id))
            if (task.completed && task.completionDate && *task.completionDate >= from && *task.completionDate <= to)
                out.append({list.id, task});
    return out;
}

} // namespace wenk
