#pragma once

#include "Database/LocalStore.h"
#include "Platform/Error.h"
#include "Platform/FileIO.h"
#include "Store/FolderScan.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace wenk {

class FolderWatcher;
class WindowClock;
struct Applier;

// Keeps one folder of Markdown files and the synced library's database in
// step, both ways: file changes become note changes marked for upload (the
// import), note changes in the database become files (the export). Its
// memory of the folder is the mirrorFile table: per note, the file it last
// read or wrote with that file's time, size, identity and content hash.
//
// The folder is resolved once and held open: every pass first checks that
// its path still names that very folder (and the one the database was bound
// to), and does nothing otherwise, so a folder renamed, swapped or unmounted
// is never taken for one whose files were all deleted. Paths from rows are
// library paths resolved beneath the held folder without following a link.
//
// All passes run one at a time on the mirror's own worker thread; the
// callbacks come on the main thread.
class FolderMirror : public std::enable_shared_from_this<FolderMirror> {
public:
    enum class DeleteMode { trash, remove };

    struct Report {
        qint64 imported = 0, edited = 0, renamed = 0, deleted = 0, merged = 0, conflicts = 0;
        qint64 written = 0, moved = 0, removed = 0;
        bool isEmpty() const { return *this == Report(); }
        bool operator==(const Report &) const = default;
    };

    // One note file met by the scan or looked up beneath the root.
    struct DiskFile {
        QString path;    // relative to the root, as the folder spells it
        QString relPath; // the same in NFC, the form paths are compared in
        std::optional<quint64> fileID;
        double mtime = 0;
        QDateTime created;
        std::optional<double> born; // creation time, where the file system keeps one
        qint64 size = 0;
    };

    // A folder's identity: its device and inode.
    struct FolderID {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FolderID &) const = default;
        QByteArray bytes() const;
        static std::optional<FolderID> fromBytes(const QByteArray &bytes);
    };

    // The mirror's folder is gone from its path, or is another folder now.
    class FolderMissing : public Error {
    public:
        using Error::Error;
    };

    // The folder is resolved (links followed, standardized) and opened now;
    // a folder that can't be opened gives a mirror whose passes all fail
    // with FolderMissing. Nothing starts.
    static std::shared_ptr<FolderMirror> make(const QString &folder, std::shared_ptr<LocalStore> store,
                                              QString deviceName, DeleteMode deleteMode,
                                              WindowClock *clock = nullptr);
    ~FolderMirror();

    const QString &rootPath() const { return m_rootPath; }
    const std::shared_ptr<LocalStore> &store() const { return m_store; }
    // The held folder's identity (none when it could not be opened).
    std::optional<FolderID> heldID() const { return m_heldID; }
    // The identity every pass insists on; the held folder's by default.
    void setBoundID(std::optional<FolderID> id);
    static std::optional<FolderID> folderID(const QString &path);
    // "The synced folder “Notes” can’t be found."
    static QString missingNotice(const QString &folderPath);

    DeleteMode deleteMode = DeleteMode::trash;
    QString deviceName;
    // After a pass that changed something (an import that changed notes),
    // on the main thread.
    std::function<void()> onImported;
    // The folder no longer is the bound one: the mirror has stopped passing.
    std::function<void()> onFolderMissing;
    // The time of conflict copies and versions; now when unset.
    std::function<QDateTime()> clock;
    // For tests: runs on the worker between the import's scan and its write,
    // and between the export's check of a file and its replacement.
    std::function<void()> afterScan;
    std::function<void(const QString &relPath)> beforeReplace;

    // Queues the first pass, watches the folder (0.4 s), rescans it every
    // 30 s and exports after every change of a note's id, text or path.
    void start();
    // Ends the watching, the rescans and the observation; queued work still runs.
    void stop();

    // Import then export, on the caller's thread.
    Report runPass();
    // Any number of calls before the queued import begins give one import.
    void queueImport();
    // Waits until the worker has nothing left to do (tests, benchmarks).
    void waitIdle();
    int importsRun() const;

    // Scans, plans and applies in one write. Throws FolderMissing or the
    // database's error (nothing applied).
    Report importChanges();
    // Writes the notes that differ from their files, moves and removes files.
    // Throws FolderMissing or the database's error; a file that can't be
    // written is logged and tried again at the next export.
    Report exportChanges();
    // Gives each note whose path (ignoring case) names a file that file,
    // after forgetting every earlier pairing; the number paired.
    int pairNotesWithFiles();
    // The note files under the root by their NFC path.
    QHash<QString, DiskFile> scanDisk() const;

    // The export's naming rule: the path itself when it is free, else
    // "stem 2.ext", "stem 3.ext" ... up to 10000; nothing when none is free.
    std::optional<QString> uniqueRelPath(const QString &relPath, const QSet<QString> &taken,
                                         const std::optional<QString> &current) const;
    bool isFreeRelPath(const QString &relPath, const std::optional<QString> &current,
                       const QSet<QString> &taken) const;

private:
    struct Action;
    class Worker;
    struct KnownRows;
    // The database's counts of changes to notes' ids, paths and hashes and
    // to the mirror rows.
    struct Changes {
        qint64 notes = -1, files = -1;
        bool operator==(const Changes &) const = default;
    };
    static Changes changesIn(DatabaseConnection &db);

    FolderMirror(QString rootPath, FileIO::Handle root, std::shared_ptr<LocalStore> store, QString deviceName,
                 DeleteMode deleteMode, WindowClock *clock);

    void requireRoot();
    void post(std::function<void(FolderMirror &)> work);
    void onMain(std::function<void()> call);
    void scheduleRescan();
    void fileEvent();

    FolderScan::ScanResult scanFiles() const;
    QStringView relativePath(const FolderScan::FileInfo &info) const;
    DiskFile diskFile(const FolderScan::FileInfo &info) const;
    std::optional<DiskFile> lookUp(const QString &relPath, int *error) const;
    std::optional<QString> readText(const DiskFile &file) const;
    Report applyActions(const QList<Action> &actions, DatabaseConnection &db, const Applier &applier,
                        bool &purge);
    void importNote(const MirrorFile &row, const DiskFile &file, const QString &text,
                    const Applier &applier, Report &report, DatabaseConnection &db, bool &purge);
    // A note file the export is to write: at `path`, over the file of `row`.
    struct Planned {
        QUuid id;
        QString path;
        std::optional<MirrorFile> row;
        bool renames = false; // the path is not the note's: the note takes it
    };
    struct Write;
    bool startWrite(Write &write);
    std::optional<MirrorFile> finishWrite(Write &write);
    void writeNoteFiles(const QList<Planned> &planned,
                        Report &report);
    bool moveFile(const QString &from, const QString &to);
    void deleteFile(const MirrorFile &row, Report &report);
    void logOnce(const QString &line) const;

    QString m_rootPath;
    FileIO::Handle m_root;
    std::optional<FolderID> m_heldID;
    std::optional<FolderID> m_boundID;
    std::shared_ptr<LocalStore> m_store;
    WindowClock *m_clock;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<FolderWatcher> m_watcher;
    DatabaseObservation m_observation;
    QStringList m_lastSignature;
    int m_rescan = 0;
    int m_eventDelay = 0;
    std::atomic<bool> m_running = false;
    std::mutex m_lock;
    bool m_importQueued = false;
    bool m_lost = false;
    std::atomic<int> m_importsRun = 0;
    // What the last passes learnt, kept while the counts stay: the rows as
    // read, and the counts at which the export found nothing to do.
    std::mutex m_knownLock;
    std::shared_ptr<const KnownRows> m_known;
    std::optional<Changes> m_exportedAt;
    mutable std::mutex m_logLock;
    mutable QSet<QString> m_logged;
};

} // namespace wenk
