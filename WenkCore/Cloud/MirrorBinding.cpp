/*
 * Decides whether a folder and a database already belong together, joins them once when they
 * don't, and starts or stops the lasting mirror. The join is recorded as two sync state rows, path
 * and identity, which isBound compares with what is on disk now. bindMirrorIfNeeded must have
 * succeeded before startMirror returns a mirror, since startMirror checks the same rows. Each
 * makes its own FolderMirror: the first lives inside the worker, the second goes to the caller.
 */
#include "Cloud/MirrorBinding.h"

#include "Sync/SyncLog.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString boundFolderKey = u"mirrorBoundFolder"_s;
const QString boundIDKey = u"mirrorBoundFolderID"_s;
const QString fetchedKey = u"initialFetchDone"_s;

std::optional<QByteArray> readState(const LocalStore &store, const QString &key)
{
    try {
        return store.syncState(key);
    } catch (const std::exception &) {
        return std::nullopt; // a failed read counts as missing
    }
}

// The folder bound at this path, when it is the very folder there now.
bool isBound(const MirrorBinding &binding)
{
    // The paths are compared as text, so the same folder spelled another way counts as unbound.
    const std::optional<QByteArray> path = readState(*binding.store, boundFolderKey);
    if (!path || QString::fromUtf8(*path) != binding.folder) return false;
    const std::optional<QByteArray> id = readState(*binding.store, boundIDKey);
    const QString resolved = QFileInfo(binding.folder).canonicalFilePath();
    // A binding recorded without an identity holds for whatever is there.
    if (!id) return true;
    return FolderMirror::FolderID::fromBytes(*id) == FolderMirror::folderID(resolved);
}

QString lastComponent(const QString &folder)
{
    return QFileInfo(folder).fileName();
}

} // namespace

void bindMirrorIfNeeded(const MirrorBinding &binding, const std::shared_ptr<FolderMirror> &running)
{
    if (running || binding.folder.isEmpty()) return;
    if (!QFileInfo::exists(binding.folder)) {
        if (binding.setNotice) binding.setNotice(FolderMirror::missingNotice(binding.folder));
        return;
    }
    if (isBound(binding)) return;
    // A read that failed also lands here: one fetch too many is accepted rather than one too few.
    if (!readState(*binding.store, fetchedKey)) {
        syncLog(u"first sync for this store: fetching from the sync server before reading the folder"_s);
        if (binding.firstFetch) binding.firstFetch();
        try {
            // Reached after firstFetch returned; if it threw, the row stays missing and the next
            // attempt fetches again.
            binding.store->saveSyncState(fetchedKey, QByteArray(1, '\1'));
        } catch (const std::exception &) {
        }
    }
    struct Bound {
        int paired = 0;
        std::optional<FolderMirror::FolderID> id;
    };
    // The worker gets copies of the path, store and name, so it doesn't depend on the caller's
    // binding.
    QFuture<Bound> work = QtConcurrent::run([folder = binding.folder, store = binding.store,
                                             device = binding.deviceName] {
        const auto mirror = FolderMirror::make(folder, store, device, FolderMirror::DeleteMode::trash);
        Bound bound;
        // Pairing comes first, so that the import and export find the notes and files already
        // matched.
        bound.paired = mirror->pairNotesWithFiles();
        mirror->importChanges();
        mirror->exportChanges();
        bound.id = mirror->heldID();
        return bound;
    });
    if (!work.isFinished()) {
        // Waits without blocking: the caller's events go on meanwhile.
        QEventLoop loop;
        QFutureWatcher<Bound> watcher;
        QObject::connect(&watcher, &QFutureWatcher<Bound>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(work);
        // The watcher reports through events, so a worker that ends just after this check still
        // quits the loop.
        if (!work.isFinished()) loop.exec();
    }
    const Bound bound = work.result(); // passes on what the worker threw
    // A worker that threw doesn't get this far, so a failed binding leaves the old rows and is
    // tried again. Path and identity go in together, since isBound reads them as a pair.
    binding.store->write([&](DatabaseConnection &db) {
        LocalStore::saveSyncState(db, boundFolderKey, binding.folder.toUtf8());
        LocalStore::saveSyncState(db, boundIDKey, bound.id ? std::optional(bound.id->bytes()) : std::nullopt);
    });
    syncLog(u"bound "_s + lastComponent(binding.folder) + u": "_s + QString::number(bound.paired)
            + u" notes paired with files"_s);
}

std::shared_ptr<FolderMirror> startMirror(const MirrorBinding &binding, std::function<void()> onImported,
                                          std::function<void()> onFolderMissing)
{
    if (binding.folder.isEmpty() || !QFileInfo::exists(binding.folder) || !isBound(binding)) return nullptr;
    auto mirror = FolderMirror::make(binding.folder, binding.store, binding.deviceName, FolderMirror::DeleteMode::trash);
    if (const std::optional<QByteArray> id = readState(*binding.store, boundIDKey))
        mirror->setBoundID(FolderMirror::FolderID::fromBytes(*id));
    mirror->onImported = std::move(onImported);
    mirror->onFolderMissing = std::move(onFolderMissing);
    mirror->start();
    syncLog(u"mirroring "_s + binding.folder);
    return mirror;
}

void stopMirror(std::shared_ptr<FolderMirror> &mirror)
{
    if (!mirror) return;
    mirror->stop();
    mirror.reset();
}

} // namespace wenk
