// Opening a library: the folder load (launch snapshot or full scan) and what
// keeps an open folder in step with the disk afterwards.
#include "Store/NoteStore.h"

#include "Platform/CorePerf.h"
#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"
#include "Store/FileNotes.h"
#include "Store/LibrarySnapshot.h"
#include "Store/LibraryWork.h"
#include "Store/SearchFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <numeric>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Folder loads go ahead of background rescans on the library's pool.
constexpr int loadPriority = 1;

// The recent folders remembered.
constexpr qsizetype maxRecentFolders = 8;

// Notes rebuilt from snapshot records per pool task.
constexpr qsizetype noteRun = 256;

// A first load lists its notes before it derives them; the derived ones
// reach the list at most this often, so the list fills in without being
// rebuilt for every few notes.
constexpr qint64 landingIntervalMs = 150;
// Files derived between two looks at that clock.
constexpr qsizetype deriveRun = 512;

// A derived note, and the stamp its listed note was shown with.
struct Landing {
    ContentStamp listed;
    Note note;
};

// Gives each listed note its derived fields, unless it is gone or changed
// since it was listed: an edit gives it another stamp, and its text is newer
// than the file this derivation read.
void land(QList<Note> &held, const QList<Landing> &landings)
{
    QHash<QUuid, qsizetype> positions;
    positions.reserve(held.size());
    for (qsizetype i = 0; i < held.size(); ++i) positions.insert(held.at(i).id, i);
    for (const Landing &landing : landings) {
        const qsizetype at = positions.value(landing.note.id, -1);
        if (at < 0 || held.at(at).contentStamp() != landing.listed) continue;
        held[at].adoptContent(landing.note);
    }
}

std::vector<qsizetype> indexRange(qsizetype from, qsizetype to)
{
    std::vector<qsizetype> indexes(size_t(to - from));
    std::iota(indexes.begin(), indexes.end(), from);
    return indexes;
}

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
    m_builtInLoaded = false;
    setLibrary(Library::folder(folder));
    const QStringList pinList = m_defaults->stringList(u"pins:"_s + folder).value_or(QStringList());
    const QSet<QString> pins(pinList.cbegin(), pinList.cend());
    setNotes({});
    setFolders({});
    setLoading(true);
    installBodyLoader(BodyLoader::files(BodyLoader::defaultMaxEntries, BodyLoader::defaultMaxBytes));
    // The load's scan starts before the watcher has watched the tree.
    m_scannedBeforeWatching = true;

    libraryWork().start(
        [folder, bodies = m_bodies, store = QPointer<NoteStore>(this), pins, data = m_dataFolder,
         opening = m_opening, index = m_searchIndex, indexKey = searchKey()] {
            loadFolder(folder, bodies, store, pins, data, opening, index, indexKey);
        },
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
    QStringList recent = m_recentFolders;
    recent.removeIf([&](const QString &path) { return FolderScan::standardized(path) == folder; });
    setRecentFolders(recent);
    recent.prepend(folder);
    setRecentFolders(recent);
    if (recent.size() > maxRecentFolders) {
        recent = recent.first(maxRecentFolders);
        setRecentFolders(recent);
    }
    m_defaults->set(u"recentFolders"_s, m_recentFolders);
    m_defaults->set(u"lastFolder"_s, folder);
}

void NoteStore::forgetRecent(const QString &folder)
{
    QStringList recent = m_recentFolders;
    recent.removeAll(folder);
    setRecentFolders(recent);
    m_defaults->set(u"recentFolders"_s, m_recentFolders);
}

void NoteStore::switchToBuiltIn()
{
    if (!m_library.isFolder() && m_builtInLoaded) return;
    saveNow();
    m_defaults->remove(u"lastFolder"_s);
    m_defaults->remove(u"lastLibrary"_s);
    loadBuiltIn();
}

QString NoteStore::welcomeText()
{
    static const QString text = QStringList{
        u"# Welcome to Wenk Halvira"_s,
        QString(),
        u"Wenk Halvira is a quiet, fast Markdown notebook. Formatting is styled as you type and everything saves on its own. Markup hides itself on lines you're not editing \u2014 click into a line to see it."_s,
        QString(),
        u"## Write"_s,
        u"- **Bold** \u2318B, *italic* \u2318I, ~~strike~~ \u2318\u21e7X, ==highlight== \u2318\u21e7H"_s,
        u"- `Inline code` \u2318\u21e7K, [links](https://www.markdownguide.org/basic-syntax/) \u2325\u2318L"_s,
        u"- Headings \u23181 \u2013 \u23186, quotes \u2318', lists \u2318L, numbered lists \u2318\u21e7L"_s,
        u"- Select text and type `*`, `_`, `(` or `[` to wrap it"_s,
        QString(),
        u"## To-dos"_s,
        u"- [x] Click a checkbox to tick it"_s,
        u"- [ ] \u2318T turns a line into a to-do, \u2318\u21a9 ticks it off"_s,
        u"- [ ] Return continues a list, Return on an empty item ends it"_s,
        u"- [ ] Tab / \u21e7Tab or \u2318] / \u2318[ indent, \u2303\u2318\u2191 / \u2303\u2318\u2193 move lines"_s,
        QString(),
        u"## Organise"_s,
        u"Tag anywhere: #welcome, nested like #wenk/tips, or #multi word tags#. Right-click a tag to rename it everywhere."_s,
        QString(),
        u"Link notes with [[Welcome to Wenk Halvira]] \u2014 type `[[` to pick a title. \u2318K jumps to any note or command, \u2318[ goes back."_s,
        QString(),
        u"> Open a folder of `.md` or `.txt` files with \u2318O and Wenk Halvira edits them in place."_s,
        QString(),
        u"---"_s,
        QString(),
        u"Navigate with \u2325\u2318F to search, \u2191 \u2193 in the list, Return to edit, Esc to go back. Change the look in Settings (\u2318,)."_s,
    }.join(u'\n');
    return text;
}

void NoteStore::loadBuiltIn()
{
    resetForLibrarySwitch();
    setLibrary(Library::builtIn());
    // A folder load still under way is dropped when it completes.
    if (m_isLoading) setLoading(false);
    m_builtInLoaded = true;
    m_heldLibraryFile.reset();

    const auto welcome = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        setNotes({Note(QUuid::createUuid(), welcomeText(), now, now)});
    };
    const auto keepAside = [this](const QByteArray &data) {
        const QFileInfo info(m_libraryURL);
        const QString copy = info.absolutePath() + u'/' + info.completeBaseName() + u".corrupt-"_s
                             + QString::number(QDateTime::currentSecsSinceEpoch()) + u".json"_s;
        try {
            FileIO::writeData(data, copy);
            return copy;
        } catch (const FileError &) {
            return QString();
        }
    };

    QFile file(m_libraryURL);
    if (!file.exists()) {
        welcome();
        saveNow();
        return;
    }
    QByteArray data;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        data = file.readAll();
        readable = file.error() == QFileDevice::NoError;
    }
    if (!readable) {
        // Its notes must not be lost: the file stays as it is and is not
        // written in this session.
        m_heldLibraryFile = u"notes.json could not be read (%1) and is kept as it was"_s.arg(file.errorString());
        welcome();
        Platform::alert(u"Wenk Halvira couldn\u2019t read its notes"_s,
                        u"The file %1 could not be read: %2. It was left as it is; notes written now in the "
                        u"built-in library are not saved until the file can be read again."_s
                            .arg(m_libraryURL, file.errorString()));
        return;
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (document.isArray()) {
        QList<Note> notes;
        int dropped = 0;
        for (const QJsonValue &value : document.array()) {
            try {
                notes.append(Note::fromJson(value));
            } catch (const Error &) {
                ++dropped;
            }
        }
        if (dropped > 0) {
            // The next save writes the file without the notes that could not
            // be read: the copy keeps them.
            const QString copy = keepAside(data);
            if (copy.isEmpty()) {
                m_heldLibraryFile = u"some notes in notes.json could not be read and no copy of it could be made"_s;
            }
            const QString count = dropped == 1 ? u"One note"_s : QString::number(dropped) + u" notes"_s;
            const QString kept = copy.isEmpty() ? u"The file is not changed in this session."_s
                                                : u"The whole file was kept as %1."_s.arg(copy);
            Platform::alert(u"Wenk Halvira couldn\u2019t read some notes"_s,
                            u"%1 in %2 could not be read and %3 left out. %4"_s.arg(count, m_libraryURL, dropped == 1 ? u"was"_s : u"were"_s, kept));
        }
        setNotes(std::move(notes));
        return;
    }

    const QString copy = keepAside(data);
    m_heldLibraryFile = u"notes.json could not be decoded and is kept as it was"_s;
    welcome();
    Platform::alert(u"Wenk Halvira couldn\u2019t read its notes"_s,
                    u"The file %1 is damaged and was left as it is%2. Notes written now in the built-in library "
                    u"are not saved until the file is repaired or removed."_s
                        .arg(m_libraryURL, copy.isEmpty() ? QString() : u"; a copy is at "_s + copy));
}

void NoteStore::loadFolder(const QString &folder, const std::shared_ptr<BodyLoader> &bodies,
                           QPointer<NoteStore> store, const QSet<QString> &pins, const QString &dataFolder,
                           quint64 opening, const std::shared_ptr<SearchIndex> &index, const QString &indexKey)
{
    // The launch's split in the timing trace: reading and decoding the
    // snapshot, building its notes, and (on the main thread) adopting them.
    if (auto snapshot =
            CorePerf::measure(u"  snapshot read"_s, [&] { return LibrarySnapshot::read(folder, dataFolder, true); })) {
        // Built in place on the pool: an ordered mapped() collects its results
        // through one lock.
        const QList<Note::Snapshot> &records = snapshot->notes;
        QList<Note> notes(records.size());
        Note *out = notes.data();
        QList<qsizetype> starts;
        for (qsizetype start = 0; start < records.size(); start += noteRun) starts.append(start);
        CorePerf::measure(u"  snapshot notes built"_s, [&] {
            QtConcurrent::blockingMap(&libraryWork(), starts, [&](const qsizetype &start) {
                for (qsizetype i = start; i < std::min(start + noteRun, records.size()); ++i)
                    out[i] = Note(records[i], bodies);
            });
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
    // The first scan of an opening counts what the cap leaves out, to say so.
    const ScanResult scan = CorePerf::measure(u"  folder scanned"_s, [&] {
        return FolderScan::scanTree(folder, FolderScan::fileCap, FolderScan::PastCap::count);
    });
    const double scanSeconds = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    // The index learns the texts as they are read, so no file is read twice.
    std::shared_ptr<SearchFeed> feed;
    ReadCallback offer;
    if (index) {
        QHash<QString, QString> known;
        try {
            known = index->indexedStamps(indexKey);
        } catch (const std::exception &) {
            // Then every text read is offered.
        }
        feed = std::make_shared<SearchFeed>(std::move(known));
        offer = [feed](const Note &note, const QString &text) { feed->offer(note, text); };
    }

    // The list first: each file is read once and its head taken, so every
    // note is shown with the title and snippet it keeps; the rest of each
    // text is derived after, from the text kept meanwhile. Each task writes
    // only its own slots.
    const QList<FileInfo> &files = scan.files;
    QList<std::optional<Note>> listed(files.size());
    QList<QString> texts(files.size());
    std::optional<Note> *listedOut = listed.data();
    QString *textOut = texts.data();
    CorePerf::measure(u"  folder notes listed"_s, [&] {
        QtConcurrent::blockingMap(&libraryWork(), indexRange(0, files.size()), [&](qsizetype i) {
            const FileInfo &file = files.at(i);
            const QString folderPath = FolderScan::folderPathOf(file.path, folder);
            if (!file.available) {
                listedOut[i] = FileNotes::placeholder(QUuid::createUuid(), file, folderPath);
                return;
            }
            std::optional<QString> text = readText(file.path);
            if (!text) return;
            listedOut[i] = FileNotes::listed(QUuid::createUuid(), *text, file, folderPath, bodies);
            textOut[i] = std::move(*text);
        });
    });
    QList<Note> shown;
    shown.reserve(files.size());
    for (const std::optional<Note> &note : std::as_const(listed))
        if (note) shown.append(*note);
    onMainThread(store, [=, shown = std::move(shown), folders = scan.folders,
                         leftOut = scan.leftOut](NoteStore &s) mutable {
        s.finishLoad(folder, std::move(shown), folders, pins, opening, leftOut);
    });

    // Then the derivation, landing in the list as it goes.
    // The store stays loading till the last of them: the load's results
    // are whole only then (to-dos for reminders, fields for a snapshot).
    const auto post = [&](QList<Landing> landings, bool last) {
        onMainThread(store, [=, landings = std::move(landings)](NoteStore &s) {
            if (!s.isCurrent(folder, opening)) return;
            if (!landings.isEmpty()) s.changeNotes([&](QList<Note> &held) { land(held, landings); });
            if (!last) return;
            s.setLoading(false);
            s.scheduleDownloadCheck();
            if (std::exchange(s.m_rescanAgain, false)) s.rescan(false);
        });
    };
    QList<std::optional<Note>> derived(files.size());
    std::optional<Note> *derivedOut = derived.data();
    QList<Landing> landings;
    QElapsedTimer sinceLanding;
    sinceLanding.start();
    CorePerf::measure(u"  folder notes derived"_s, [&] {
        for (qsizetype start = 0; start < files.size(); start += deriveRun) {
            const qsizetype end = std::min(start + deriveRun, files.size());
            QtConcurrent::blockingMap(&libraryWork(), indexRange(start, end), [&](qsizetype i) {
                const std::optional<Note> &note = listed.at(i);
                if (!note || note->placeholder()) return;
                derivedOut[i] = FileNotes::read(note->id, textOut[i], files.at(i), note->folderPath, offer, bodies);
                textOut[i] = QString();
            });
            for (qsizetype i = start; i < end; ++i)
                if (derived.at(i)) landings.append({listed.at(i)->contentStamp(), *derived.at(i)});
            if (end < files.size() && sinceLanding.elapsed() >= landingIntervalMs) {
                post(std::exchange(landings, {}), false);
                sinceLanding.restart();
            }
        }
    });
    QList<Note> notes;
    notes.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (derived.at(i)) notes.append(std::move(*derived[i]));
        else if (listed.at(i)) notes.append(std::move(*listed[i]));
    }
    const double readSeconds = double(clock.nsecsElapsed()) / 1e9;
    const auto cloudOnly = std::count_if(scan.files.cbegin(), scan.files.cend(),
                                         [](const FileInfo &file) { return !file.available; });
    std::printf("[Wenk] scanned %d files (%d not downloaded) in %.2fs, read in %.2fs\n", int(scan.files.size()),
                int(cloudOnly), scanSeconds, readSeconds);
    std::fflush(stdout);

    if (index) {
        searchIndexQueue().start([index, indexKey, feed, loaded = std::move(notes)] {
            indexFirstRead(*index, indexKey, loaded, *feed);
        });
    }
    // Last, so that the index's own update after this change follows its first read.
    post(std::move(landings), true);
}

void NoteStore::applySnapshot(const QString &folder, QList<Note> notes, const QStringList &folders,
                              const QSet<QString> &pins, quint64 opening)
{
    requireMainThread();
    if (!isCurrent(folder, opening)) return;
    const auto count = notes.size();
    CorePerf::measure(u"  snapshot notes adopted"_s, [&] {
        adoptNotes(std::move(notes), QSet<QString>(folders.cbegin(), folders.cend()), folder, pins);
        setLoading(false);
    });
    std::printf("[Wenk] %d notes shown from the launch snapshot; scanning for changes\n", int(count));
    std::fflush(stdout);
    rescan(false);
    readSnapshotTasks(folder, opening);
}

void NoteStore::readSnapshotTasks(const QString &folder, quint64 opening)
{
    libraryWork().start(
        [notes = m_notes, store = QPointer<NoteStore>(this), folder, opening] {
            QList<qsizetype> starts;
            for (qsizetype start = 0; start < notes.size(); start += noteRun) starts.append(start);
            QMutex lock;
            QList<QUuid> unreadable;
            QtConcurrent::blockingMap(&libraryWork(), starts, [&](const qsizetype &start) {
                for (qsizetype i = start; i < std::min(start + noteRun, notes.size()); ++i) {
                    if (notes[i].readTasks()) continue;
                    const QMutexLocker locked(&lock);
                    unreadable.append(notes[i].id);
                }
            });
            if (unreadable.isEmpty()) return;
            onMainThread(std::move(store), [=](NoteStore &s) { s.rereadFiles(folder, opening, unreadable); });
        });
}

void NoteStore::rereadFiles(const QString &folder, quint64 opening, const QList<QUuid> &ids)
{
    requireMainThread();
    if (!isCurrent(folder, opening)) return;
    std::printf("[Wenk] the to-dos of %d notes in the launch snapshot did not read; reading their files\n",
                int(ids.size()));
    std::fflush(stdout);
    // A date no file has makes the next scan read the file again.
    for (const QUuid &id : ids)
        if (m_knownModified.contains(id)) m_knownModified.insert(id, distantPast());
    if (m_isScanning)
        m_rescanAgain = true;
    else
        rescan(false);
}

void NoteStore::finishLoad(const QString &folder, QList<Note> notes, const QSet<QString> &folders,
                           const QSet<QString> &pins, quint64 opening, std::optional<int> leftOut)
{
    requireMainThread();
    if (!isCurrent(folder, opening)) return;
    // The notes a first read listed: the store stays loading while the rest
    // of their texts is derived (loadFolder), and ends it when that is done.
    adoptNotes(std::move(notes), folders, folder, pins);
    takeScanLimit(leftOut);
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
    m_watcher = FolderWatcher::createInBackground(
        folder, 0.4, [this] { folderChanged(); },
        [this] {
            if (std::exchange(m_scannedBeforeWatching, false)) folderChanged();
        });
}

void NoteStore::folderChanged()
{
    requireMainThread();
    // The scan or load under way may have listed the changed folder already.
    if (m_isScanning || m_isLoading) {
        m_rescanAgain = true;
        return;
    }
    rescan(false);
}

void NoteStore::finishRescan(const QString &root, const ScanResult &scan, const QList<Note> &read, quint64 opening)
{
    requireMainThread();
    m_isScanning = false;
    if (isCurrent(root, opening)) mergeScan(scan, read);
    if (std::exchange(m_rescanAgain, false)) rescan(false);
}

} // namespace wenk
