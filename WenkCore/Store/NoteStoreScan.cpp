// Reading note files and folding a scan of the library folder into the notes held.
#include "Store/NoteStore.h"

#include "Model/NoteHead.h"
#include "Platform/Platform.h"
#include "Store/FileNotes.h"
#include "Store/LibraryWork.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

std::atomic<qint64> readCount{0};

// A file is read again when its date moved by more than this either way: a
// file restored from a backup has an older date and a different text.
constexpr qint64 modifiedToleranceMs = 500;

// Background rescans wait behind folder loads on the shared pool.
constexpr int rescanPriority = 0;

} // namespace

Note FileNotes::read(const QUuid &id, const QString &text, const FolderScan::FileInfo &file,
                     const QString &folderPath, const ReadCallback &callback,
                     const std::shared_ptr<BodyLoader> &bodies)
{
    Note note(id, text, file.created, file.modified, file.path);
    note.folderPath = folderPath;
    if (callback) callback(note, text);
    // The text is read again on demand; a large library keeps only its derived fields.
    if (bodies) note.releaseText(bodies, false);
    return note;
}

Note FileNotes::listed(const QUuid &id, const QString &text, const FolderScan::FileInfo &file,
                       const QString &folderPath, const std::shared_ptr<BodyLoader> &bodies)
{
    Note::Snapshot record;
    record.id = id;
    record.path = file.path;
    record.folderPath = folderPath;
    record.created = file.created;
    record.modified = file.modified;
    record.head = noteHeadOf(text);
    record.isLocked = record.head.lockedTitle.has_value();
    // Without its tags read, only a text of marks and blanks is known to be empty.
    record.isEffectivelyEmpty = !record.isLocked && Note::checkEffectivelyEmpty(text, {});
    Note note(record, bodies);
    // The derivation to come reads the text whole; till then the note's
    // fields are those of its head alone, and its stamp is no text's.
    note.setTextDeferringDerivation(text);
    note.releaseText(bodies, false);
    return note;
}

Note FileNotes::placeholder(const QUuid &id, const FolderScan::FileInfo &file, const QString &folderPath)
{
    Note note(id, QString(), file.created, file.modified, file.path);
    note.setPlaceholder(true);
    note.folderPath = folderPath;
    return note;
}

bool NoteStore::dateMoved(const QDateTime &known, const QDateTime &onDisk)
{
    return qAbs(known.msecsTo(onDisk)) > modifiedToleranceMs;
}

std::optional<QString> NoteStore::readText(const QString &filePath)
{
    readCount.fetch_add(1, std::memory_order_relaxed);
    return BodyLoader::readFile(filePath);
}

qint64 NoteStore::fileReads()
{
    return readCount.load(std::memory_order_relaxed);
}

void NoteStore::readNoteFile(qsizetype index, const QList<FileInfo> &files, const QString &rootPath,
                             const QHash<QString, QUuid> &idsByPath, const ReadCallback &callback,
                             const std::shared_ptr<BodyLoader> &bodies, QMutex &lock,
                             QList<std::optional<Note>> &results)
{
    const FileInfo &file = files[index];
    const QString folderPath = FolderScan::folderPathOf(file.path, rootPath);
    const auto known = idsByPath.constFind(file.path);
    const QUuid id = known != idsByPath.cend() ? known.value() : QUuid::createUuid();

    std::optional<Note> note;
    if (file.available) {
        const std::optional<QString> text = readText(file.path);
        if (!text) return;
        note = FileNotes::read(id, *text, file, folderPath, callback, bodies);
    } else {
        note = FileNotes::placeholder(id, file, folderPath);
    }
    QMutexLocker locker(&lock);
    results[index] = std::move(note);
}

QList<Note> NoteStore::readFiles(const QList<FileInfo> &files, const QString &rootPath,
                                 const QHash<QString, QUuid> &idsByPath, const ReadCallback &callback,
                                 const std::shared_ptr<BodyLoader> &bodies)
{
    QList<std::optional<Note>> slots(files.size());
    QMutex lock;
    std::vector<qsizetype> indexes(size_t(files.size()));
    std::iota(indexes.begin(), indexes.end(), qsizetype(0));
    // The calling thread takes part in the work, so this may run on a pool thread.
    QtConcurrent::blockingMap(&libraryWork(), indexes, [&](qsizetype index) {
        readNoteFile(index, files, rootPath, idsByPath, callback, bodies, lock, slots);
    });
    QList<Note> notes;
    notes.reserve(slots.size());
    for (auto &slot : slots)
        if (slot) notes.append(std::move(*slot));
    return notes;
}

QList<Note> NoteStore::readChangedFiles(const QList<FileInfo> &files, const QHash<QString, QUuid> &idsByPath,
                                        const QHash<QUuid, QDateTime> &knownModified, const QString &root,
                                        const std::shared_ptr<BodyLoader> &bodies)
{
    QList<FileInfo> selected;
    for (const FileInfo &file : files) {
        const auto id = idsByPath.constFind(file.path);
        const auto known = id != idsByPath.cend() ? knownModified.constFind(id.value()) : knownModified.cend();
        if (known == knownModified.cend() || dateMoved(known.value(), file.modified))
            selected.append(file);
    }
    if (selected.isEmpty()) return {};
    return readFiles(selected, FolderScan::standardized(root), idsByPath, {}, bodies);
}

void NoteStore::mergeScan(const ScanResult &scan, const QList<Note> &read)
{
    requireMainThread();
    // Works on a shared copy of the list, so a rescan that finds nothing new
    // copies no note.
    QList<Note> list = m_notes;
    QHash<QUuid, qsizetype> index;
    index.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) index.insert(list.at(i).id, i);
    bool changed = false;

    for (const Note &incoming : read) {
        if (!incoming.filePath()) continue;
        const QString &path = *incoming.filePath();
        qsizetype position = index.value(incoming.id, -1);
        if (position < 0) {
            if (const auto known = m_idsByPath.constFind(path); known != m_idsByPath.cend())
                position = index.value(known.value(), -1);
        }
        const QDateTime knownDate = incoming.placeholder() ? distantPast() : incoming.modified;
        if (position >= 0) {
            const Note &current = list.at(position);
            // Unsaved edits win: the next save writes them over the file; a
            // first file still being written is not read back half done.
            if (m_dirty.contains(current.id) || m_unwritten.contains(current.id)) continue;
            m_knownModified.insert(current.id, knownDate);
            // A note whose stored to-dos did not read takes the file's content again.
            if (current.contentStamp() == incoming.contentStamp() && current.placeholder() == incoming.placeholder()
                && current.readTasks())
                continue;
            Note &held = list[position];
            held.adoptContent(incoming);
            held.modified = incoming.modified;
            if (m_bodies) m_bodies->forget(held.id);
            changed = true;
        } else {
            m_idsByPath.insert(path, incoming.id);
            m_knownModified.insert(incoming.id, knownDate);
            list.append(incoming);
            changed = true;
        }
    }

    // Notes whose files vanished go, unless they hold unsaved edits. A walk
    // that could not list the folder says nothing about its files; one cut
    // short by the cap has not listed every file that still exists, and a
    // note made and written while the walk ran is not in its listing.
    bool removed = false;
    if (scan.enumerated) {
        QSet<QString> scanned;
        scanned.reserve(scan.files.size());
        for (const FileInfo &file : scan.files) scanned.insert(file.path);
        const auto vanished = [&](const Note &note) {
            return note.filePath() && !m_dirty.contains(note.id) && !m_unwritten.contains(note.id)
                   && !scanned.contains(*note.filePath())
                   && !QFileInfo::exists(*note.filePath());
        };
        // One pass: the existence check stats the disk, so each note is asked once.
        QList<Note> kept;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Note &note = list.at(i);
            if (!vanished(note)) {
                if (removed) kept.append(note);
                continue;
            }
            if (!removed) {
                kept = list.first(i);
                kept.reserve(list.size());
                removed = true;
            }
            // Forgotten with the note, so a file that comes back is read again.
            if (const auto it = m_idsByPath.constFind(*note.filePath());
                it != m_idsByPath.cend() && it.value() == note.id)
                m_idsByPath.erase(it);
            m_knownModified.remove(note.id);
        }
        if (removed) list = std::move(kept);
    }

    const QList<Note> deduped = dedupeByPath(list, m_idsByPath);
    if (deduped.size() != list.size()) setNotes(deduped);
    else if (removed || changed) setNotes(list);
    // Edits whose write failed are tried again.
    if (!m_dirty.isEmpty() && !m_saveWork.isActive()) scheduleSave();

    if (scan.enumerated && scan.folders != m_folders) setFolders(scan.folders);
    scheduleDownloadCheck();
    takeScanLimit(scan.leftOut);
}

void NoteStore::takeScanLimit(const std::optional<int> &leftOut)
{
    if (!leftOut || m_scanLimitChecked) return;
    m_scanLimitChecked = true;
    const auto folder = m_library.folderURL();
    if (!folder) return;
    QList<FolderScan::LeftOutFile> skipped = FolderScan::leftOutUnder(*folder);
    if (*leftOut <= 0 && skipped.isEmpty()) return;
    setScanLimitNotice(ScanLimitNotice{*folder, *leftOut, std::move(skipped)});
    if (*leftOut <= 0) return; // each skipped file was named in the log as it was met
    const QString line = u"%1 holds more note files than a library shows (%2): %3 %4 left out"_s.arg(
        *folder, QString::number(FolderScan::fileCap), QString::number(*leftOut), *leftOut == 1 ? u"was"_s : u"were"_s);
    std::printf("[Wenk] %s\n", line.toUtf8().constData());
    std::fflush(stdout);
    Platform::systemLog(u"Wenk Halvira: "_s + line);
}

void NoteStore::setScanLimitNotice(const std::optional<ScanLimitNotice> &value)
{
    if (value == m_scanLimitNotice) return;
    Q_EMIT willChange();
    m_scanLimitNotice = value;
    Q_EMIT scanLimitNoticeChanged();
}

void NoteStore::rescan(bool synchronous)
{
    requireMainThread();
    const auto root = m_library.folderURL();
    if (!root || !QFileInfo(*root).isDir()) return;

    // Until a scan of this opening has counted the files past the cap (an
    // opening from the launch snapshot starts with a rescan), one does.
    const auto pastCap = m_scanLimitChecked ? FolderScan::PastCap::stop : FolderScan::PastCap::count;
    if (synchronous) {
        if (m_watcher && !m_watcher->isReady()) m_scannedBeforeWatching = true;
        const ScanResult scan = FolderScan::scanTree(*root, FolderScan::fileCap, pastCap);
        mergeScan(scan, readChangedFiles(scan.files, m_idsByPath, m_knownModified, *root, m_bodies));
        return;
    }
    if (m_isScanning || m_isLoading) return;
    m_isScanning = true;
    // This scan looks at everything a change asked to look at again.
    m_rescanAgain = false;
    if (m_watcher && !m_watcher->isReady()) m_scannedBeforeWatching = true;
    libraryWork().start(
        [root = *root, ids = m_idsByPath, known = m_knownModified, bodies = m_bodies,
         store = QPointer<NoteStore>(this), opening = m_opening, pastCap]() mutable {
            ScanResult scan = FolderScan::scanTree(root, FolderScan::fileCap, pastCap);
            QList<Note> read = readChangedFiles(scan.files, ids, known, root, bodies);
            onMainThread(std::move(store), [root, scan = std::move(scan), read = std::move(read),
                                            opening](NoteStore &s) { s.finishRescan(root, scan, read, opening); });
        },
        rescanPriority);
}

QList<Note> NoteStore::dedupeByPath(const QList<Note> &notes, const QHash<QString, QUuid> &preferred)
{
    QHash<QString, QUuid> winners;
    winners.reserve(notes.size());
    qsizetype withFile = 0;
    for (const Note &note : notes) {
        if (!note.filePath()) continue;
        ++withFile;
        const QString &path = *note.filePath();
        const auto winner = winners.find(path);
        if (winner == winners.end()) {
            winners.insert(path, note.id);
        } else if (const auto wanted = preferred.constFind(path);
                   wanted != preferred.cend() && wanted.value() == note.id) {
            winner.value() = note.id;
        }
    }
    if (winners.size() == withFile) return notes;

    QList<Note> result;
    result.reserve(winners.size());
    for (const Note &note : notes)
        if (!note.filePath() || winners.value(*note.filePath()) == note.id) result.append(note);
    return result;
}

} // namespace wenk
