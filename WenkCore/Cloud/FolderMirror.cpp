#include "Cloud/FolderMirror.h"

#include "Database/SyncedPaths.h"
#include "Model/LockedText.h"
#include "Model/Note.h"
#include "Model/TextMerge.h"
#include "Platform/ContentHash.h"
#include "Platform/LibraryPath.h"
#include "Platform/TextEncoding.h"
#include "Platform/WindowClock.h"
#include "Store/BodyLoader.h"
#include "Store/FolderScan.h"
#include "Store/FolderWatcher.h"
#include "Sync/Applier.h"
#include "Sync/SyncLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <numeric>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

constexpr int rescanMs = 30000;
constexpr double watchLatency = 0.4;
constexpr int eventDelayMs = 500;
constexpr qint64 pairedSize = -1;
constexpr int lastNumber = 10000;

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString takenKey(const QString &relPath)
{
    return nfc(relPath).toLower();
}

bool isUsablePath(QStringView relPath)
{
    return !relPath.isEmpty() && LibraryPath::isLibraryPath(relPath);
}

std::pair<QString, QString> splitRel(const QString &relPath)
{
    const qsizetype slash = relPath.lastIndexOf(u'/');
    if (slash < 0) return {QString(), relPath};
    return {relPath.left(slash), relPath.mid(slash + 1)};
}

double seconds(const struct statx_timestamp &t)
{
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// What a file is now matches what the row recorded.
bool matchesRow(const struct statx &st, const MirrorFile &row, dev_t rootDevice)
{
    if (!S_ISREG(st.stx_mode)) return false;
    if (seconds(st.stx_mtime) != row.mtime || qint64(st.stx_size) != row.size) return false;
    if (!row.fileID) return true;
    return makedev(st.stx_dev_major, st.stx_dev_minor) == rootDevice && qint64(st.stx_ino) == *row.fileID;
}

// One file (or, without a name, the folder itself) to flush to the disk.
struct Flush {
    int dirFd;
    QString name;
    QString shown;
    std::optional<QString> error;
};

QThreadPool &flushPool();

// A flush waits on the disk, not the processor: many in flight at once share
// the disk's commits, where one after another each waits for its own.
void flushAll(QList<Flush> &flushes)
{
    QtConcurrent::blockingMap(&flushPool(), flushes, [](Flush &flush) {
        try {
            FileIO::flushAt(flush.dirFd, flush.name, flush.shown);
        } catch (const FileError &error) {
            flush.error = error.description();
        }
    });
}

// The threads the export's flushes and removals wait on: more than the
// processors, as each mostly waits on the disk.
QThreadPool &flushPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(16);
        made->setExpiryTimeout(10000);
        return made;
    }();
    return *pool;
}

} // namespace

// ---- The worker: one thread, one job at a time, in order ----

class FolderMirror::Worker {
public:
    Worker() : m_thread([this] { run(); }) {}
    ~Worker()
    {
        {
            const std::lock_guard guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        // The last owner may let go on the worker itself.
        if (std::this_thread::get_id() == m_thread.get_id()) m_thread.detach();
        else m_thread.join();
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard guard(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock guard(m_mutex);
        m_idle.wait(guard, [&] { return m_jobs.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock guard(m_mutex);
        for (;;) {
            m_wake.wait(guard, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
            m_busy = false;
            if (m_jobs.empty()) m_idle.notify_all();
            if (m_stopping && m_jobs.empty()) return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// ---- Actions ----

struct FolderMirror::Action {
    enum Kind { create, edit, rename, touch, remove } kind;
    std::optional<MirrorFile> row;
    DiskFile file;
    QString text;
    std::optional<StoredNote> note = std::nullopt; // a new file's note, made while it was read
};

// ---- Identity ----

QByteArray FolderMirror::FolderID::bytes() const
{
    return QByteArray::number(device) + ':' + QByteArray::number(inode);
}

std::optional<FolderMirror::FolderID> FolderMirror::FolderID::fromBytes(const QByteArray &bytes)
{
    const QList<QByteArray> parts = bytes.split(':');
    if (parts.size() != 2) return std::nullopt;
    bool a = false, b = false;
    FolderID id{parts[0].toULongLong(&a), parts[1].toULongLong(&b)};
    if (!a || !b) return std::nullopt;
    return id;
}

std::optional<FolderMirror::FolderID> FolderMirror::folderID(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderID{quint64(st.st_dev), quint64(st.st_ino)};
}

QString FolderMirror::missingNotice(const QString &folderPath)
{
    return u"The synced folder “"_s + QFileInfo(folderPath).fileName() + u"” can’t be found."_s;
}

// ---- Making, starting, stopping ----

std::shared_ptr<FolderMirror> FolderMirror::make(const QString &folder, std::shared_ptr<LocalStore> store,
                                                 QString deviceName, DeleteMode deleteMode, WindowClock *clock)
{
    QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty()) resolved = FolderScan::standardized(folder);
    FileIO::Handle root;
    try {
        root = FileIO::openFolder(resolved);
    } catch (const FileError &) {
    }
    return std::shared_ptr<FolderMirror>(
        new FolderMirror(resolved, std::move(root), std::move(store), std::move(deviceName), deleteMode, clock));
}

FolderMirror::FolderMirror(QString rootPath, FileIO::Handle root, std::shared_ptr<LocalStore> store,
                           QString deviceName, DeleteMode deleteMode, WindowClock *clock)
    : deleteMode(deleteMode), deviceName(std::move(deviceName)), m_rootPath(std::move(rootPath)),
      m_root(std::move(root)), m_store(std::move(store)), m_clock(clock ? clock : &WindowClock::system()),
      m_worker(std::make_unique<Worker>())
{
    if (m_root.isOpen()) {
        struct stat st {};
        if (::fstat(m_root.fd(), &st) == 0) m_heldID = FolderID{quint64(st.st_dev), quint64(st.st_ino)};
    }
    m_boundID = m_heldID;
}

FolderMirror::~FolderMirror()
{
    // Dropping the worker lets it finish what is queued (every job holds the
    // mirror weakly, so none finds it any more) and ends its thread.
    m_worker.reset();
}

void FolderMirror::setBoundID(std::optional<FolderID> id)
{
    m_boundID = id;
}

void FolderMirror::onMain(std::function<void()> call)
{
    if (!call) return;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void FolderMirror::post(std::function<void(FolderMirror &)> work)
{
    std::weak_ptr<FolderMirror> weak = weak_from_this();
    m_worker->post([weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

void FolderMirror::start()
{
    m_running = true;
    post([](FolderMirror &self) {
        const Report report = self.runPass();
        if (!report.isEmpty()) self.onMain(self.onImported);
    });
    std::weak_ptr<FolderMirror> weak = weak_from_this();
    m_watcher = FolderWatcher::create(m_rootPath, watchLatency, [weak] {
        if (const auto self = weak.lock()) self->fileEvent();
    });
    scheduleRescan();
    m_observation = m_store->writer()->observe(
        [](DatabaseConnection &db) {
            QStringList signature;
            auto rows = db.query(u"SELECT id || contentHash || relPath FROM note"_s);
            while (rows.next()) signature.append(rows.value<std::optional<QString>>(0).value_or(QString()));
            return signature;
        },
        [weak](const QStringList &signature) {
            const auto self = weak.lock();
            if (!self || signature == self->m_lastSignature) return;
            self->m_lastSignature = signature;
            self->post([](FolderMirror &mirror) {
                try {
                    mirror.exportChanges();
                } catch (const std::exception &) {
                    // The next change or pass finds the same differences.
                }
            });
        },
        [](const DatabaseError &) {});
}

void FolderMirror::fileEvent()
{
    // The watcher reports the first change of a burst at once and the rest
    // after its latency; waiting a little longer than that makes one import
    // of the whole burst.
    if (m_eventDelay) return;
    std::weak_ptr<FolderMirror> weak = weak_from_this();
    m_eventDelay = m_clock->schedule(eventDelayMs, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->m_eventDelay = 0;
        if (self->m_running) self->queueImport();
    });
}

void FolderMirror::scheduleRescan()
{
    std::weak_ptr<FolderMirror> weak = weak_from_this();
    m_rescan = m_clock->schedule(rescanMs, [weak] {
        const auto self = weak.lock();
        if (!self || !self->m_running) return;
        self->queueImport();
        self->scheduleRescan();
    });
}

void FolderMirror::stop()
{
    m_running = false;
    m_watcher.reset();
    m_observation.cancel();
    if (m_rescan) m_clock->cancel(m_rescan);
    if (m_eventDelay) m_clock->cancel(m_eventDelay);
    m_rescan = m_eventDelay = 0;
}

void FolderMirror::waitIdle()
{
    m_worker->waitIdle();
}

int FolderMirror::importsRun() const
{
    return m_importsRun;
}

FolderMirror::Report FolderMirror::runPass()
{
    // A failed import or export ends the pass; the next trigger finds the
    // same differences again.
    try {
        Report report = importChanges();
        const Report exported = exportChanges();
        report.written = exported.written;
        report.moved = exported.moved;
        report.removed = exported.removed;
        return report;
    } catch (const std::exception &) {
        return {};
    }
}

void FolderMirror::queueImport()
{
    {
        const std::lock_guard guard(m_lock);
        if (m_importQueued) return;
        m_importQueued = true;
    }
    post([](FolderMirror &self) {
        {
            const std::lock_guard guard(self.m_lock);
            self.m_importQueued = false;
        }
        Report report;
        try {
            report = self.importChanges();
        } catch (const std::exception &) {
            return;
        }
        if (report.imported + report.edited + report.renamed + report.deleted + report.merged > 0)
            self.onMain(self.onImported);
    });
}

void FolderMirror::requireRoot()
{
    bool bound = !m_lost && m_heldID && m_boundID && *m_heldID == *m_boundID;
    if (bound) {
        struct stat held {};
        const std::optional<FolderID> there = folderID(m_rootPath);
        bound = there && *there == *m_heldID && ::fstat(m_root.fd(), &held) == 0 && held.st_nlink > 0;
    }
    if (bound) return;
    if (!m_lost) {
        m_lost = true;
        syncLog(u"the mirrored folder is no longer at "_s + m_rootPath + u": mirroring stopped"_s);
        onMain(onFolderMissing);
    }
    throw FolderMissing(missingNotice(m_rootPath));
}

void FolderMirror::logOnce(const QString &line) const
{
    {
        const std::lock_guard guard(m_logLock);
        if (m_logged.contains(line)) return;
        m_logged.insert(line);
    }
    syncLog(line);
}

// ---- Scan and reading ----

FolderScan::ScanResult FolderMirror::scanFiles() const
{
    if (!m_root.isOpen()) return {};
    return FolderScan::scanHeld(m_root.fd(), m_rootPath);
}

// The path of a scanned file relative to the root, as the folder spells it.
QStringView FolderMirror::relativePath(const FolderScan::FileInfo &info) const
{
    return QStringView(info.path).mid(m_rootPath.size() + 1);
}

FolderMirror::DiskFile FolderMirror::diskFile(const FolderScan::FileInfo &info) const
{
    return {relativePath(info).toString(), info.relPath, info.fileID, info.mtime, info.created, info.born, info.size};
}

QHash<QString, FolderMirror::DiskFile> FolderMirror::scanDisk() const
{
    const FolderScan::ScanResult scan = scanFiles();
    QHash<QString, DiskFile> disk;
    disk.reserve(scan.files.size());
    for (const FolderScan::FileInfo &info : scan.files)
        if (isUsablePath(relativePath(info))) disk.insert(info.relPath, diskFile(info));
    return disk;
}

std::optional<FolderMirror::DiskFile> FolderMirror::lookUp(const QString &relPath, int *error) const
{
    *error = 0;
    const auto [folder, name] = splitRel(relPath);
    FileIO::Handle dir;
    try {
        dir = FileIO::openBeneath(m_root.fd(), folder, false, relPath);
    } catch (const FileError &e) {
        *error = e.code() ? e.code() : EIO;
        return std::nullopt;
    }
    struct statx st {};
    if (!FileIO::statAt(dir.fd(), name, &st)) {
        *error = errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.stx_mode)) {
        *error = EINVAL;
        return std::nullopt;
    }
    DiskFile file;
    file.path = relPath;
    file.relPath = nfc(relPath);
    file.mtime = seconds(st.stx_mtime);
    file.created = QDateTime::fromMSecsSinceEpoch(qint64(((st.stx_mask & STATX_BTIME) ? seconds(st.stx_btime)
                                                                                      : file.mtime)
                                                         * 1000),
                                                  Qt::UTC);
    if (st.stx_mask & STATX_BTIME) file.born = seconds(st.stx_btime);
    file.size = qint64(st.stx_size);
    if (m_heldID && makedev(st.stx_dev_major, st.stx_dev_minor) == dev_t(m_heldID->device)) file.fileID = st.stx_ino;
    return file;
}

std::optional<QString> FolderMirror::readText(const DiskFile &file) const
{
    const auto [folder, name] = splitRel(file.path);
    try {
        const FileIO::Handle dir = FileIO::openBeneath(m_root.fd(), folder, false, file.path);
        const std::optional<QByteArray> bytes = FileIO::readRegularFileAt(dir.fd(), name, BodyLoader::maxFileBytes);
        if (!bytes) return std::nullopt;
        const std::optional<DecodedText> decoded = TextEncodings::decode(*bytes);
        if (!decoded) return std::nullopt;
        return decoded->text;
    } catch (const FileError &) {
        return std::nullopt;
    }
}

// ---- The import ----

namespace {

StoredNote noteFromFile(const QString &text, const FolderMirror::DiskFile &file, const QUuid &id)
{
    return StoredNote::make(text, file.path, id, file.created,
                            QDateTime::fromMSecsSinceEpoch(qint64(file.mtime * 1000), Qt::UTC));
}

MirrorFile rowFor(const QUuid &noteID, const FolderMirror::DiskFile &file, const QString &hash)
{
    MirrorFile row;
    row.noteID = noteID;
    row.relPath = file.path;
    if (file.fileID) row.fileID = qint64(*file.fileID);
    row.mtime = file.mtime;
    row.size = file.size;
    row.hash = hash;
    return row;
}

void requireUpdate(bool updated)
{
    if (!updated) throw DatabaseError(12, u"the row to update is gone"_s); // SQLITE_NOTFOUND
}

} // namespace


// The mirror rows as read at one count of their changes, with what every
// pass asks of them: each row's path in NFC (none for a path outside the
// folder) and the first row of each such path.
struct FolderMirror::KnownRows {
    qint64 count = -1;
    QList<MirrorFile> rows;
    QStringList keys;
    QList<qsizetype> first;
    QHash<QString, qsizetype> byPath;
};

FolderMirror::Changes FolderMirror::changesIn(DatabaseConnection &db)
{
    auto rows = db.query(u"SELECT notes, files FROM mirrorChange"_s);
    if (!rows.next()) return {};
    return {rows.value<qint64>(0), rows.value<qint64>(1)};
}

FolderMirror::Report FolderMirror::importChanges()
{
    requireRoot();
    ++m_importsRun;
    const FolderScan::ScanResult scan = scanFiles();
    const bool complete = scan.enumerated && !scan.incomplete;
    std::shared_ptr<const KnownRows> known;
    {
        const std::lock_guard guard(m_knownLock);
        known = m_known;
    }
    // Most passes follow one that left the rows as they were: those rows
    // serve again, and only a change brings a new read of them all.
    auto [count, fetched] = m_store->read([&](DatabaseConnection &db) {
        const qint64 count = changesIn(db).files;
        std::optional<QList<MirrorFile>> rows;
        if (!known || known->count != count || count < 0) rows = LocalStoreRecord::fetchAll<MirrorFile>(db);
        return std::pair(count, std::move(rows));
    });
    if (fetched) {
        auto made = std::make_shared<KnownRows>();
        made->count = count;
        made->rows = std::move(*fetched);
        made->keys.reserve(made->rows.size());
        made->first.reserve(made->rows.size());
        made->byPath.reserve(made->rows.size());
        for (qsizetype at = 0; at < made->rows.size(); ++at) {
            const MirrorFile &row = made->rows[at];
            if (!isUsablePath(row.relPath)) {
                logOnce(u"left out the mirror row of "_s + row.relPath + u": not a path inside the folder"_s);
                made->keys.append(QString());
                made->first.append(at);
                continue;
            }
            const QString &key = made->keys.emplace_back(nfc(row.relPath));
            const auto first = made->byPath.constFind(key);
            if (first != made->byPath.cend()) {
                made->first.append(*first);
            } else {
                made->byPath.insert(key, at);
                made->first.append(at);
            }
        }
        known = std::move(made);
        const std::lock_guard guard(m_knownLock);
        m_known = known;
    }
    const QList<MirrorFile> &rows = known->rows;

    QList<Action> changes;
    QList<DiskFile> fresh;
    QSet<QString> freshKeys;
    // A known file: compared by time and size, read only when they differ.
    QList<std::pair<MirrorFile, DiskFile>> differing;
    const auto differs = [](const MirrorFile &row, const auto &file) {
        return row.mtime != file.mtime || row.size != file.size;
    };
    // Per row: its path was met by the scan. Two files whose paths differ
    // only by Unicode form count once.
    QList<bool> met(rows.size(), false);
    for (const FolderScan::FileInfo &info : scan.files) {
        if (!isUsablePath(relativePath(info))) continue;
        const auto row = known->byPath.constFind(info.relPath);
        if (row == known->byPath.cend()) {
            if (!freshKeys.contains(info.relPath)) {
                freshKeys.insert(info.relPath);
                fresh.append(diskFile(info));
            }
        } else if (!met[*row]) {
            met[*row] = true;
            // Most files are as their rows say: those need nothing more.
            const MirrorFile &rowOfFile = rows[*row];
            if (differs(rowOfFile, info)) differing.append({rowOfFile, diskFile(info)});
        }
    }
    // Rows the scan did not meet: looked up where they say; only a file that
    // is truly gone counts as vanished.
    QList<MirrorFile> vanished;
    QSet<QString> seen;
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const MirrorFile &row = rows[at];
        const QString &key = known->keys[at];
        if (key.isEmpty() || met[known->first[at]] || seen.contains(key)) continue;
        if (known->first[at] != at) {
            // A second row of one path: its file is the first row's.
            vanished.append(row);
            continue;
        }
        seen.insert(key);
        int error = 0;
        if (const std::optional<DiskFile> file = lookUp(row.relPath, &error)) {
            if (differs(row, *file)) differing.append({row, *file});
        } else if (error == ENOENT) vanished.append(row);
    }

    // Reading and hashing the files that changed or are new is most of an
    // import after many changes and needs nothing shared: it runs on every core.
    const QList<std::optional<std::pair<QString, QString>>> read = QtConcurrent::blockingMapped(
        differing, [this](const std::pair<MirrorFile, DiskFile> &known) -> std::optional<std::pair<QString, QString>> {
            std::optional<QString> text = readText(known.second);
            if (!text) return std::nullopt;
            QString hash = sha256Hex(*text);
            return std::pair(std::move(*text), std::move(hash));
        });
    for (qsizetype at = 0; at < differing.size(); ++at) {
        if (!read[at]) continue;
        const auto &[row, file] = differing[at];
        if (read[at]->second == row.hash) changes.append({Action::touch, row, file, {}});
        else changes.append({Action::edit, row, file, read[at]->first});
    }

    std::sort(fresh.begin(), fresh.end(), [](const DiskFile &a, const DiskFile &b) { return a.relPath < b.relPath; });
    // So is deriving each new file's note, the most of a first import.
    const QList<std::optional<StoredNote>> made = QtConcurrent::blockingMapped(
        fresh, [this](const DiskFile &file) -> std::optional<StoredNote> {
            const std::optional<QString> text = readText(file);
            if (!text) return std::nullopt;
            return noteFromFile(*text, file, QUuid::createUuid());
        });
    bool unreadable = !complete;
    for (qsizetype at = 0; at < fresh.size(); ++at) {
        const DiskFile &file = fresh[at];
        if (!made[at]) {
            unreadable = true;
            continue;
        }
        const StoredNote &note = *made[at];
        const QString &hash = note.contentHash;
        qsizetype match = -1;
        if (file.fileID) {
            for (qsizetype i = 0; i < vanished.size(); ++i) {
                const MirrorFile &row = vanished[i];
                // Inodes are reused: a file born after its row was last seen is another file.
                if (row.fileID && quint64(*row.fileID) == *file.fileID && (!file.born || *file.born <= row.mtime)) {
                    match = i;
                    break;
                }
            }
        }
        if (match < 0) {
            qsizetype count = 0;
            for (qsizetype i = 0; i < vanished.size(); ++i)
                if (vanished[i].hash == hash) {
                    if (count++ == 0) match = i;
                }
            if (count != 1) match = -1;
        }
        if (match >= 0) changes.append({Action::rename, vanished.takeAt(match), file, note.body});
        else changes.append({Action::create, std::nullopt, file, note.body, note});
    }
    // A pass that could not look at everything deletes nothing.
    if (!unreadable)
        for (const MirrorFile &row : std::as_const(vanished)) changes.append({Action::remove, row, {}, {}});

    if (changes.isEmpty()) return {};
    if (afterScan) afterScan();
    requireRoot();
    Applier applier(deviceName, std::nullopt);
    applier.clock = clock;
    bool purge = false;
    const Report report =
        m_store->write([&](DatabaseConnection &db) { return applyActions(changes, db, applier, purge); });
    if (purge) m_store->purgeDeletedText();
    return report;
}


FolderMirror::Report FolderMirror::applyActions(const QList<Action> &actions, DatabaseConnection &db,
                                                const Applier &applier, bool &purge)
{
    Report report;
    // New files' notes go in together, after the rest: they share nothing
    // with the other actions, and many rows to a statement index their text
    // many times faster.
    QList<StoredNote> created;
    QList<MirrorFile> createdRows;
    for (const Action &action : actions) {
        switch (action.kind) {
        case Action::create: {
            const StoredNote &note = *action.note;
            created.append(note);
            createdRows.append(rowFor(note.id, action.file, note.contentHash));
            ++report.imported;
            break;
        }
        case Action::edit: importNote(*action.row, action.file, action.text, applier, report, db, purge); break;
        case Action::rename: {
            const MirrorFile &old = *action.row;
            if (std::optional<StoredNote> note = LocalStore::note(db, old.noteID)) {
                note->relPath = action.file.path;
                std::tie(note->title, note->preview) = Note::makeSynced(note->body, note->relPath);
                note->needsUpload = true;
                requireUpdate(LocalStoreRecord::update(db, *note));
            }
            MirrorFile moved = old;
            moved.relPath = action.file.path;
            LocalStoreRecord::remove<MirrorFile>(db, old.primaryKey());
            LocalStoreRecord::insert(db, moved);
            ++report.renamed;
            if (sha256Hex(action.text) != old.hash) {
                importNote(moved, action.file, action.text, applier, report, db, purge);
            } else {
                requireUpdate(LocalStoreRecord::update(db, rowFor(old.noteID, action.file, old.hash)));
            }
            break;
        }
        case Action::touch:
            requireUpdate(LocalStoreRecord::update(db, rowFor(action.row->noteID, action.file, action.row->hash)));
            break;
        case Action::remove: {
            const MirrorFile &row = *action.row;
            LocalStoreRecord::remove<MirrorFile>(db, row.primaryKey());
            const std::optional<StoredNote> note = LocalStore::note(db, row.noteID);
            if (note && note->contentHash == row.hash) {
                LocalStore::removeNote(db, row.noteID, true, applier.now());
                ++report.deleted;
            }
            break;
        }
        }
    }
    LocalStoreRecord::insertAll(db, created);
    LocalStoreRecord::insertAll(db, createdRows);
    return report;
}

void FolderMirror::importNote(const MirrorFile &row, const DiskFile &file, const QString &text,
                              const Applier &applier, Report &report, DatabaseConnection &db, bool &purge)
{
    const QString hash = sha256Hex(text);
    const MirrorFile updated = rowFor(row.noteID, file, hash);
    std::optional<StoredNote> note = LocalStore::note(db, row.noteID);
    if (!note) {
        // Deleted elsewhere while the file changed here: the file brings it back.
        LocalStore::removePendingDelete(db, u"Note:"_s + LocalStoreValue::uuidText(row.noteID), QString());
        LocalStoreRecord::insert(db, noteFromFile(text, file, row.noteID));
        LocalStoreRecord::save(db, updated);
        ++report.imported;
        return;
    }
    if (note->contentHash == hash) {
        // The file already has the note's text (the export wrote it but its
        // row was not saved, or a paired file equals its note).
        requireUpdate(LocalStoreRecord::update(db, updated));
        return;
    }
    const QDateTime fileTime = QDateTime::fromMSecsSinceEpoch(qint64(file.mtime * 1000), Qt::UTC);
    const auto takeText = [&](const QString &body) {
        purge = note->setBodyKeepingVersion(db, body, applier.now()) || purge;
        note->needsUpload = true;
        note->modifiedAt = std::max(fileTime, note->modifiedAt);
        requireUpdate(LocalStoreRecord::update(db, *note));
        requireUpdate(LocalStoreRecord::update(db, updated));
    };
    if (note->contentHash == row.hash) {
        // A file just paired with its note: the folder's text wins, and the
        // database's is kept beside it rather than only among the versions.
        if (row.size == pairedSize && !note->body.isEmpty()) {
            applier.keepCopy(db, *note, u"conflict"_s, note->folderPath());
            ++report.conflicts;
        }
        takeText(text);
        ++report.edited;
        return;
    }
    // Both sides changed: merged against the last text they shared, when kept.
    std::optional<QString> base;
    for (const NoteVersion &version : LocalStore::versions(db, note->id))
        if (sha256Hex(version.body) == row.hash) {
            base = version.body;
            break;
        }
    if (base) {
        if (const TextMerge::Result merged = TextMerge::merge(*base, text, note->body)) {
            takeText(*merged);
            ++report.merged;
            return;
        }
    }
    StoredNote fromFile = *note;
    fromFile.body = text;
    applier.keepCopy(db, fromFile, u"conflict"_s, note->folderPath());
    ++report.conflicts;
    requireUpdate(LocalStoreRecord::update(db, updated));
}

// ---- Pairing ----

int FolderMirror::pairNotesWithFiles()
{
    requireRoot();
    const QHash<QString, DiskFile> disk = scanDisk();
    QHash<QString, DiskFile> byKey;
    for (const DiskFile &file : disk) {
        const QString key = file.relPath.toLower();
        if (!byKey.contains(key)) byKey.insert(key, file);
    }
    return m_store->write([&](DatabaseConnection &db) {
        db.execute(u"DELETE FROM mirrorFile"_s);
        QSet<QString> used;
        int count = 0;
        for (StoredNote note : LocalStoreRecord::fetchAll<StoredNote>(db)) {
            const QString key = takenKey(note.relPath);
            const auto file = byKey.constFind(key);
            if (file == byKey.cend() || used.contains(key)) continue;
            used.insert(key);
            MirrorFile row;
            row.noteID = note.id;
            row.relPath = file->path;
            if (file->fileID) row.fileID = qint64(*file->fileID);
            // Matches no real file, so the next import reads every paired file.
            row.mtime = 0;
            row.size = pairedSize;
            row.hash = note.contentHash;
            LocalStoreRecord::insert(db, row);
            if (note.relPath != file->path) {
                note.relPath = file->path;
                std::tie(note.title, note.preview) = Note::makeSynced(note.body, note.relPath);
                note.needsUpload = true;
                requireUpdate(LocalStoreRecord::update(db, note));
            }
            ++count;
        }
        return count;
    });
}

// ---- The export ----

bool FolderMirror::isFreeRelPath(const QString &relPath, const std::optional<QString> &current,
                                 const QSet<QString> &taken) const
{
    if (current && takenKey(relPath) == takenKey(*current)) return true;
    if (taken.contains(takenKey(relPath))) return false;
    int error = 0;
    const auto [folder, name] = splitRel(relPath);
    try {
        const FileIO::Handle dir = FileIO::openBeneath(m_root.fd(), folder, false, relPath);
        struct statx st {};
        if (FileIO::statAt(dir.fd(), name, &st)) return false;
        error = errno;
    } catch (const FileError &e) {
        error = e.code();
    }
    return error == ENOENT;
}

std::optional<QString> FolderMirror::uniqueRelPath(const QString &relPath, const QSet<QString> &taken,
                                                   const std::optional<QString> &current) const
{
    if (isFreeRelPath(relPath, current, taken)) return relPath;
    const auto [folder, name] = splitRel(relPath);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
    const QString base = dot >= 0 ? relPath.left(relPath.size() - extension.size() - 1) : relPath;
    for (int n = 2; n <= lastNumber; ++n) {
        const QString candidate =
            base + u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
        if (current && takenKey(candidate) == takenKey(*current)) return candidate;
        if (taken.contains(takenKey(candidate))) continue;
        if (isFreeRelPath(candidate, std::nullopt, taken)) return candidate;
    }
    return std::nullopt;
}

bool FolderMirror::moveFile(const QString &from, const QString &to)
{
    if (from == to) return true;
    const auto [fromFolder, fromName] = splitRel(from);
    const auto [toFolder, toName] = splitRel(to);
    try {
        const FileIO::Handle source = FileIO::openBeneath(m_root.fd(), fromFolder, false, from);
        struct statx st {};
        if (!FileIO::statAt(source.fd(), fromName, &st)) {
            if (errno == ENOENT) return true;
            throw FileError(from, errno, {});
        }
        const FileIO::Handle target = FileIO::openBeneath(m_root.fd(), toFolder, true, to);
        FileIO::moveAt(source.fd(), fromName, target.fd(), toName, from);
        return true;
    } catch (const FileError &error) {
        if (error.code() == ENOENT && error.path() == from) return true;
        syncLog(u"couldn't move "_s + from + u" to "_s + to + u": "_s + error.description());
        return false;
    }
}

// One note file being written by the export: first to a hidden temporary
// beside its place, then into it.
struct FolderMirror::Write {
    StoredNote note;
    QString path;
    std::optional<MirrorFile> row;
    bool renames = false;
    QString folder, name;
    FileIO::Handle dir;
    QString temporary;
    bool displaced = false; // the temporary holds the replaced file, to remove
    struct statx written {};

    void dropTemporary()
    {
        if (!temporary.isEmpty()) ::unlinkat(dir.fd(), QFile::encodeName(temporary).constData(), 0);
        temporary.clear();
    }
};

bool FolderMirror::startWrite(Write &write)
{
    std::tie(write.folder, write.name) = splitRel(write.path);
    try {
        write.dir = FileIO::openBeneath(m_root.fd(), write.folder, true, write.path);
        write.temporary = FileIO::writeTemporaryAt(write.dir.fd(), write.name, write.note.body.toUtf8(), write.path,
                                                   &write.written, FileIO::Flush::later);
        return true;
    } catch (const FileError &error) {
        syncLog(u"couldn't write "_s + write.path + u" ("_s + error.description() + u")"_s);
        return false;
    }
}

std::optional<MirrorFile> FolderMirror::finishWrite(Write &write)
{
    const QString &path = write.path;
    const QString &name = write.name;
    const int dir = write.dir.fd();
    try {
        const dev_t device = m_heldID ? dev_t(m_heldID->device) : 0;
        struct statx there {};
        const bool exists = FileIO::statAt(dir, name, &there);
        if (!exists && errno != ENOENT) throw FileError(path, errno, {});
        if (!exists || !write.row) {
            // A new file never replaces anything.
            FileIO::moveAt(dir, write.temporary, dir, name, path);
            write.temporary.clear();
        } else {
            // Only the file the mirror last knew is replaced; one changed since
            // is the user's and comes in by the import.
            if (!matchesRow(there, *write.row, device)) {
                write.dropTemporary();
                if (m_running) queueImport();
                return std::nullopt;
            }
            if (beforeReplace) beforeReplace(path);
            if (FileIO::exchangeAt(dir, write.temporary, name)) {
                struct statx displaced {};
                if (!FileIO::statAt(dir, write.temporary, &displaced) || !matchesRow(displaced, *write.row, device)) {
                    // Written to between the check and the swap: put it back.
                    FileIO::exchangeAt(dir, write.temporary, name);
                    write.dropTemporary();
                    if (m_running) queueImport();
                    return std::nullopt;
                }
                // The old text now under the temporary's name goes with the
                // group's other old texts, all at once (an unlink waits on the
                // disk's journal as a flush does).
                write.displaced = true;
            } else {
                FileIO::replaceAt(dir, write.temporary, name, path);
                write.temporary.clear();
            }
        }
    } catch (const FileError &error) {
        write.dropTemporary();
        syncLog(u"couldn't write "_s + path + u" ("_s + error.description() + u")"_s);
        return std::nullopt;
    }
    MirrorFile saved;
    saved.noteID = write.note.id;
    saved.relPath = path;
    if (m_heldID && makedev(write.written.stx_dev_major, write.written.stx_dev_minor) == dev_t(m_heldID->device))
        saved.fileID = qint64(write.written.stx_ino);
    saved.mtime = seconds(write.written.stx_mtime);
    saved.size = qint64(write.written.stx_size);
    saved.hash = write.note.contentHash;
    return saved;
}

void FolderMirror::writeNoteFiles(const QList<Planned> &planned,
                                  Report &report)
{
    // In groups, each in four steps: every temporary written, then flushed
    // (one journal commit for the group rather than one per file), then moved
    // into place and the folders flushed, so that the rows the database then
    // takes in one write never describe a file the disk could still lose.
    constexpr qsizetype group = 128;
    for (qsizetype start = 0; start < planned.size(); start += group) {
        const qsizetype end = std::min(planned.size(), start + group);
        const QList<std::optional<StoredNote>> notes = m_store->read([&](DatabaseConnection &db) {
            QList<std::optional<StoredNote>> found;
            for (qsizetype i = start; i < end; ++i) found.append(LocalStore::note(db, planned[i].id));
            return found;
        });
        std::deque<Write> writes;
        for (qsizetype i = start; i < end; ++i) {
            // A note gone meanwhile: the next export removes its file.
            if (!notes[i - start]) continue;
            Write &write = writes.emplace_back();
            write.note = *notes[i - start];
            write.path = planned[i].path;
            write.row = planned[i].row;
            write.renames = planned[i].renames;
            if (!startWrite(write)) writes.pop_back();
        }
        QList<Flush> flushes;
        for (const Write &write : writes) flushes.append({write.dir.fd(), write.temporary, write.path, {}});
        flushAll(flushes);
        for (qsizetype i = 0; i < flushes.size(); ++i) {
            if (!flushes[i].error) continue;
            syncLog(u"couldn't write "_s + writes[i].path + u" ("_s + *flushes[i].error + u")"_s);
            writes[i].dropTemporary();
        }
        QList<MirrorFile> saved;
        QSet<QUuid> renamed;
        QHash<QString, int> folders;
        for (Write &write : writes) {
            if (write.temporary.isEmpty()) continue;
            if (std::optional<MirrorFile> row = finishWrite(write)) {
                saved.append(*row);
                if (write.renames) renamed.insert(row->noteID);
                folders.insert(write.folder, write.dir.fd());
            }
        }
        QList<Flush> folderFlushes;
        for (auto it = folders.cbegin(); it != folders.cend(); ++it) folderFlushes.append({it.value(), {}, it.key(), {}});
        flushAll(folderFlushes);
        for (const Flush &flush : std::as_const(folderFlushes))
            if (flush.error) syncLog(u"couldn't flush "_s + flush.shown + u" ("_s + *flush.error + u")"_s);
        QList<Write *> displaced;
        for (Write &write : writes)
            if (write.displaced) displaced.append(&write);
        QtConcurrent::blockingMap(&flushPool(), displaced, [](Write *write) { write->dropTemporary(); });
        if (saved.isEmpty()) continue;
        const QDateTime now = QDateTime::currentDateTime();
        m_store->write([&](DatabaseConnection &db) {
            for (const MirrorFile &row : std::as_const(saved)) {
                LocalStoreRecord::save(db, row);
                // The note takes the numbered name its file got.
                if (renamed.contains(row.noteID)) LocalStore::setRelPath(db, row.noteID, row.relPath, now);
            }
        });
        report.written += saved.size();
    }
}

void FolderMirror::deleteFile(const MirrorFile &row, Report &report)
{
    const auto [folder, name] = splitRel(row.relPath);
    bool gone = false;
    try {
        const FileIO::Handle dir = FileIO::openBeneath(m_root.fd(), folder, false, row.relPath);
        FileIO::Refusal why{};
        const std::optional<QByteArray> bytes =
            FileIO::readRegularFileAt(dir.fd(), name, BodyLoader::maxFileBytes, &why);
        if (!bytes) {
            gone = why == FileIO::Refusal::missing;
        } else {
            const std::optional<DecodedText> text = TextEncodings::decode(*bytes);
            // A file changed since the mirror wrote it is the user's: it stays.
            if (text && sha256Hex(text->text) == row.hash) {
                if (deleteMode == DeleteMode::trash) FileIO::trashAt(dir.fd(), name, row.relPath);
                else FileIO::removeFileAt(dir.fd(), name, row.relPath);
                gone = true;
            }
        }
    } catch (const FileError &error) {
        gone = error.code() == ENOENT;
        if (!gone) syncLog(u"couldn't remove "_s + row.relPath + u" ("_s + error.description() + u")"_s);
    }
    m_store->write([&](DatabaseConnection &db) { LocalStoreRecord::remove<MirrorFile>(db, row.primaryKey()); });
    if (gone) ++report.removed;
}

FolderMirror::Report FolderMirror::exportChanges()
{
    requireRoot();
    // Most passes find every note beside its file: one query tells, without
    // a walk over every note and row; and while nothing it compares has
    // changed since it last told so, not even that.
    std::optional<Changes> exportedAt;
    {
        const std::lock_guard guard(m_knownLock);
        exportedAt = m_exportedAt;
    }
    const auto [changes, differs] = m_store->read([&](DatabaseConnection &db) {
        const Changes changes = changesIn(db);
        if (changes.notes >= 0 && changes == exportedAt) return std::pair(changes, false);
        const bool differs =
            db.fetchValue<bool>(u"SELECT EXISTS (SELECT 1 FROM note LEFT JOIN mirrorFile ON noteID = id"
                                u" WHERE hash IS NOT contentHash OR mirrorFile.relPath IS NOT note.relPath)"
                                u" OR EXISTS (SELECT 1 FROM mirrorFile WHERE noteID NOT IN (SELECT id FROM note))"_s)
                .value_or(true);
        return std::pair(changes, differs);
    });
    if (!differs) {
        const std::lock_guard guard(m_knownLock);
        m_exportedAt = changes;
        return {};
    }
    // What tells a change: bodies are read only for the notes to write.
    struct NoteHead {
        QUuid id;
        QString relPath;
        QString contentHash;
        qint64 made = 0; // the row's number: the order the notes were made in
    };
    auto [notes, rows] = m_store->read([](DatabaseConnection &db) {
        QList<NoteHead> heads;
        // Read from the index of ids, paths and hashes (no body), then put
        // in the order the notes were made, so passes export in one order.
        auto found = db.query(u"SELECT id, relPath, contentHash, rowid FROM note"_s);
        while (found.next())
            heads.append({LocalStoreValue::readUuid(found, 0), found.value<QString>(1), found.value<QString>(2),
                          found.value<qint64>(3)});
        std::sort(heads.begin(), heads.end(), [](const NoteHead &a, const NoteHead &b) { return a.made < b.made; });
        return std::pair(heads, LocalStoreRecord::fetchAll<MirrorFile>(db));
    });
    QHash<QUuid, MirrorFile> byNote;
    QSet<QString> taken;
    for (const MirrorFile &row : std::as_const(rows)) {
        byNote.insert(row.noteID, row);
        taken.insert(takenKey(row.relPath));
    }
    // Two notes on one path: the same one keeps it on every device (the
    // smaller id), whichever has the file here; the other takes a numbered
    // name now. Deciding by who has the file would have each device rename
    // the other's note, back and forth without end.
    {
        QSet<QString> used = taken;
        for (const NoteHead &note : std::as_const(notes)) used.insert(takenKey(note.relPath));
        QList<qsizetype> byID(notes.size());
        std::iota(byID.begin(), byID.end(), 0);
        std::sort(byID.begin(), byID.end(), [&](qsizetype a, qsizetype b) { return notes[a].id < notes[b].id; });
        QSet<QString> claimed;
        const QDateTime now = QDateTime::currentDateTime();
        for (const qsizetype i : std::as_const(byID)) {
            NoteHead &note = notes[i];
            if (!isUsablePath(note.relPath)) continue;
            if (!claimed.contains(takenKey(note.relPath))) {
                claimed.insert(takenKey(note.relPath));
                continue;
            }
            const std::optional<QString> free = uniqueRelPath(note.relPath, used, std::nullopt);
            if (!free) continue; // left out below, logged there
            used.insert(takenKey(*free));
            claimed.insert(takenKey(*free));
            m_store->setRelPath(note.id, *free, now);
            note.relPath = *free;
        }
        // Files that move go first: a path one note leaves is free for the
        // note that takes it.
        std::stable_partition(notes.begin(), notes.end(),
                              [&](const NoteHead &note) { return byNote.contains(note.id); });
    }
    Report report;
    // Moves a note's file to its path (numbered when taken) and its row
    // with it; false when it stays where it is.
    const auto moveNoteFile = [&](NoteHead &note, MirrorFile &row) {
        const std::optional<QString> target = uniqueRelPath(note.relPath, taken, row.relPath);
        if (!target) {
            logOnce(u"left "_s + row.relPath + u" where it is: no free name for "_s + note.relPath);
            return false;
        }
        if (!moveFile(row.relPath, *target)) return false;
        taken.remove(takenKey(row.relPath));
        taken.insert(takenKey(*target));
        MirrorFile moved = row;
        moved.relPath = *target;
        m_store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::remove<MirrorFile>(db, row.primaryKey());
            LocalStoreRecord::insert(db, moved);
        });
        row = moved;
        byNote.insert(note.id, moved);
        if (*target != note.relPath) {
            m_store->setRelPath(note.id, *target, QDateTime::currentDateTime());
            note.relPath = *target;
        }
        ++report.moved;
        return true;
    };
    // Moves into free paths first, again while one frees another's path: a
    // chain of renames then needs no numbered name, which would be a rename
    // of its own for the other devices. What is left (a swap) is numbered.
    for (bool progress = true; progress;) {
        progress = false;
        for (NoteHead &note : notes) {
            const auto found = byNote.find(note.id);
            if (found == byNote.end() || !isUsablePath(note.relPath) || !isUsablePath(found->relPath)) continue;
            if (found->relPath == note.relPath || nfc(found->relPath) == nfc(note.relPath)) continue;
            if (!isFreeRelPath(note.relPath, found->relPath, taken)) continue;
            MirrorFile row = *found;
            progress = moveNoteFile(note, row) || progress;
        }
    }
    QList<Planned> planned;
    for (NoteHead &note : notes) {
        if (!isUsablePath(note.relPath)) {
            logOnce(u"left out "_s + note.relPath + u": not a path inside the folder"_s);
            continue;
        }
        std::optional<MirrorFile> row;
        if (const auto found = byNote.constFind(note.id); found != byNote.cend()) {
            if (!isUsablePath(found->relPath)) continue;
            row = *found;
        }
        if (row && row->relPath != note.relPath && nfc(row->relPath) != nfc(note.relPath) && !moveNoteFile(note, *row))
            continue;
        if (row && row->hash == note.contentHash) continue;
        QString path;
        if (row) {
            path = row->relPath;
        } else {
            const std::optional<QString> free = uniqueRelPath(note.relPath, taken, std::nullopt);
            if (!free) {
                logOnce(u"left out "_s + note.relPath + u": no free name up to "_s + QString::number(lastNumber));
                continue;
            }
            path = *free;
            taken.insert(takenKey(path));
        }
        planned.append({note.id, path, row, path != note.relPath});
    }
    writeNoteFiles(planned, report);
    QSet<QUuid> ids;
    for (const NoteHead &note : std::as_const(notes)) ids.insert(note.id);
    bool checked = false;
    for (const MirrorFile &row : std::as_const(rows)) {
        if (ids.contains(row.noteID)) continue;
        if (!checked) {
            requireRoot();
            checked = true;
        }
        if (!isUsablePath(row.relPath)) {
            m_store->write([&](DatabaseConnection &db) { LocalStoreRecord::remove<MirrorFile>(db, row.primaryKey()); });
            continue;
        }
        deleteFile(row, report);
    }
    return report;
}

} // namespace wenk
