// Opening a library: the folder load (launch snapshot or full scan) and what
// keeps an open folder in step with the disk afterwards.
#include "Store/NoteStore.h"

#include "Platform/Defaults.h"
#include "Store/LibrarySnapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Folder loads go ahead of background rescans on the shared pool.
constexpr int loadPriority = 1;

// Notes rebuilt from snapshot records per pool task.
constexpr qsizetype noteRun = 256;

} // namespace

bool NoteStore::isCurrent(const QString &folder, quint64 opening) const
{
    return opening == m_opening && m_library.folderURL() == folder;
}

void NoteStore::openFolder(const QString &path)
{
    requireMainThread();
    saveNow();
    m_defaults->remove(u"lastLibrary"_s);
    const QString folder = FolderScan::standardized(path);
    resetForLibrarySwitch();
    setLibrary(Library::folder(folder));
    const QStringList pinList = m_defaults->stringList(u"pins:"_s + folder).value_or(QStringList());
    const QSet<QString> pins(pinList.cbegin(), pinList.cend());
    setNotes({});
    setFolders({});
    setLoading(true);
    installBodyLoader(BodyLoader::files(BodyLoader::defaultMaxEntries, BodyLoader::defaultMaxBytes));

    QThreadPool::globalInstance()->start(
        [folder, bodies = m_bodies, store = QPointer<NoteStore>(this), pins, data = m_dataFolder,
         opening = m_opening] { loadFolder(folder, bodies, store, pins, data, opening); },
        loadPriority);

    rememberFolder(folder);

    QMetaObject::invokeMethod(this, [this, folder] { startWatching(folder); }, Qt::QueuedConnection);
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(30000);
    connect(m_pollTimer.get(), &QTimer::timeout, this, [this] {
        requireMainThread();
        rescan(false);
    });
    m_pollTimer->start();
}

void NoteStore::rememberFolder(const QString &folder)
{
    // The recent-folders list and "lastFolder" are kept by the library
    // switching that comes with the built-in library; nothing is remembered
    // yet.
    Q_UNUSED(folder);
}

void NoteStore::loadBuiltIn()
{
    // Reading notes.json (and the welcome note) comes with the built-in
    // library's saving; until then it opens empty.
    resetForLibrarySwitch();
    setLibrary(Library::builtIn());
    setNotes({});
}

void NoteStore::saveNow()
{
    // Writing dirty notes and notes.json comes with saving; what exists now
    // is the folder's launch snapshot.
    m_saveWork.stop();
    if (m_library.isFolder()) writeSnapshot(true);
}

void NoteStore::loadFolder(const QString &folder, const std::shared_ptr<BodyLoader> &bodies,
                           QPointer<NoteStore> store, const QSet<QString> &pins, const QString &dataFolder,
                           quint64 opening)
{
    if (auto snapshot = LibrarySnapshot::read(folder, dataFolder)) {
        // Built in place on the pool: an ordered mapped() collects its results
        // through one lock.
        const QList<Note::Snapshot> &records = snapshot->notes;
        QList<Note> notes(records.size());
        Note *out = notes.data();
        QList<qsizetype> starts;
        for (qsizetype start = 0; start < records.size(); start += noteRun) starts.append(start);
        QtConcurrent::blockingMap(starts, [&](const qsizetype &start) {
            for (qsizetype i = start; i < std::min(start + noteRun, records.size()); ++i)
                out[i] = Note(records[i], bodies);
        });
        snapshot->notes.clear();
        onMainThread(std::move(store), [=, notes = std::move(notes), folders = snapshot->folders](
                                           NoteStore &s) mutable {
            s.applySnapshot(folder, std::move(notes), folders, pins, opening);
        });
        return;
    }

    QElapsedTimer clock;
    clock.start();
    const ScanResult scan = FolderScan::scanTree(folder);
    const double scanSeconds = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    QList<Note> notes = readFiles(scan.files, folder, {}, {}, bodies);
    const double readSeconds = double(clock.nsecsElapsed()) / 1e9;
    const auto cloudOnly = std::count_if(scan.files.cbegin(), scan.files.cend(),
                                         [](const FileInfo &file) { return !file.available; });
    std::printf("[Wenk] scanned %d files (%d in iCloud only) in %.2fs, read in %.2fs\n", int(scan.files.size()),
                int(cloudOnly), scanSeconds, readSeconds);
    std::fflush(stdout);

    onMainThread(std::move(store), [=, notes = std::move(notes), folders = scan.folders](NoteStore &s) mutable {
        s.finishLoad(folder, std::move(notes), folders, pins, opening);
    });
}

void NoteStore::applySnapshot(const QString &folder, QList<Note> notes, const QStringList &folders,
                              const QSet<QString> &pins, quint64 opening)
{
    requireMainThread();
    if (!isCurrent(folder, opening)) return;
    const auto count = notes.size();
    adoptNotes(std::move(notes), QSet<QString>(folders.cbegin(), folders.cend()), folder, pins);
    setLoading(false);
    std::printf("[Wenk] %d notes shown from the launch snapshot; scanning for changes\n", int(count));
    std::fflush(stdout);
    rescan(false);
}

void NoteStore::finishLoad(const QString &folder, QList<Note> notes, const QSet<QString> &folders,
                           const QSet<QString> &pins, quint64 opening)
{
    requireMainThread();
    if (!isCurrent(folder, opening)) return;
    adoptNotes(std::move(notes), folders, folder, pins);
    setLoading(false);
    scheduleDownloadCheck();
}

void NoteStore::adoptNotes(QList<Note> incoming, const QSet<QString> &folders, const QString &folder,
                           const QSet<QString> &pins)
{
    QList<Note> list = std::move(incoming);
    m_idsByPath.reserve(m_idsByPath.size() + list.size());
    m_knownModified.reserve(m_knownModified.size() + list.size());
    for (Note &note : list) {
        if (!note.filePath()) continue;
        const QString &path = *note.filePath();
        m_idsByPath.insert(path, note.id);
        m_knownModified.insert(note.id, note.placeholder() ? distantPast() : note.modified);
        // Relative paths cost a path cleanup each; without pins there is nothing to match.
        note.pinned = !pins.isEmpty() && pins.contains(FolderScan::relPath(path, folder));
    }

    QList<Note> carried;
    for (const Note &note : std::as_const(m_notes))
        if (m_createdThisSession.contains(note.id)) carried.append(note);
    if (!carried.isEmpty()) {
        QSet<QString> carriedPaths;
        for (const Note &note : std::as_const(carried))
            if (note.filePath()) carriedPaths.insert(FolderScan::standardized(*note.filePath()));
        list.removeIf([&](const Note &note) {
            return note.filePath() && carriedPaths.contains(FolderScan::standardized(*note.filePath()));
        });
        list.append(carried);
        for (const Note &note : std::as_const(carried))
            if (note.filePath()) m_idsByPath.insert(*note.filePath(), note.id);
    }

    setNotes(dedupeByPath(list, m_idsByPath));
    setFolders(folders);
}

void NoteStore::scheduleDownloadCheck()
{
    if (m_downloadCheck.isActive()) return;
    if (std::none_of(m_notes.cbegin(), m_notes.cend(), [](const Note &note) { return note.placeholder(); }))
        return;
    m_downloadCheck.start();
}

void NoteStore::startWatching(const QString &folder)
{
    requireMainThread();
    if (m_library.folderURL() != folder) return;
    m_watcher = FolderWatcher::create(folder, 0.4, [this] {
        requireMainThread();
        rescan(false);
    });
}

void NoteStore::finishRescan(const QString &root, const ScanResult &scan, const QList<Note> &read, quint64 opening)
{
    requireMainThread();
    m_isScanning = false;
    if (isCurrent(root, opening)) mergeScan(scan, read);
}

} // namespace wenk
