// The sync controller's side of shared folders: which folder is shared,
// sharing one, its share, stopping or leaving, invitations and joining.
#include "Cloud/SyncController.h"

#include "Database/LocalStore.h"
#include "Database/SyncZone.h"
#include "Platform/WorkPool.h"
#include "Records/RecordRules.h"
#include "Sync/SyncLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// acceptShare uses this text twice when sync is off: as the controller's notice and as the failure
// handed to the caller.
const QString acceptNeedsSyncNotice =
    u"Turn on “Sync with server” in Settings to open folders shared with you, then open the link again."_s;

// Turns a caught exception into a description and, for the two server error types, a code that
// errorText can show. The specific handlers stand before the general ones, since a base class
// handler placed above them would take their exceptions and lose the code. The pointer must not be
// null, so callers pass std::current_exception() from inside a catch block.
SyncController::SharingFailure failureOf(const std::exception_ptr &thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const CkError &error) {
        return {error.description(), error.code()};
    } catch (const RecordFailure &error) {
        return {error.description(), error.code()};
    } catch (const Error &error) {
        return {error.description(), std::nullopt};
    } catch (const std::exception &error) {
        return {QString::fromLocal8Bit(error.what()), std::nullopt};
    } catch (...) {
        return {u"Unknown error"_s, std::nullopt};
    }
}

// The path with symbolic links resolved, or the cleaned path when it does
// not exist (nothing to resolve).
QString resolved(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

// Codes meaning that the zone or record no longer exists on the server. stopSharing counts them as
// success, because the share it wanted to end has already ended.
bool isGone(int code)
{
    return code == RecordCode::unknownItem || code == RecordCode::zoneNotFound;
}

} // namespace

QString SyncController::sharingErrorDescription(SharingError error)
{
    switch (error) {
    case SharingError::syncOff:
        return u"Turn on “Sync with server” in Settings to share folders."_s;
    case SharingError::notInSyncedFolder:
        return u"Only folders inside the synced folder can be shared."_s;
    }
    return {};
}

SyncController::SharingFailure SyncController::sharingFailure(SharingError error)
{
    return {sharingErrorDescription(error), std::nullopt};
}

// The description with the server's code behind it: "Not found" with code 11 becomes "Not found
// (sync server error 11)". Without a code the description stands alone, and with an empty
// description only the bracketed part is returned.
QString SyncController::errorText(const SharingFailure &failure)
{
    if (!failure.serverCode) return failure.description;
    const QString code = u"(sync server error "_s + QString::number(*failure.serverCode) + u')';
    return failure.description.isEmpty() ? code : failure.description + u' ' + code;
}

// Matches the mount exactly, so a folder inside a shared one gives nothing here. The result is a
// copy and stays valid when m_sharedFolders changes.
std::optional<SharedFolder> SyncController::sharedFolder(const std::optional<QString> &path) const
{
    if (!path) return std::nullopt;
    for (const SharedFolder &folder : m_sharedFolders)
        if (folder.mount == *path) return folder;
    return std::nullopt;
}

// The folder's path below the mirrored folder, or nothing when it lies outside or is the mirrored
// folder itself. With the root /home/a/Notes, /home/a/Notes/Work/Plans gives Work/Plans, while
// /home/a/Notes2 fails because the prefix ends in a slash.
std::optional<QString> SyncController::syncedRelativePath(const std::optional<QString> &folder) const
{
    if (!folder || folder->isEmpty() || m_mirroredFolder.isEmpty()) return std::nullopt;
    // Both sides are resolved, so that an existing folder reached through a symbolic link still
    // compares equal to the root's real path.
    const QString root = resolved(m_mirroredFolder);
    const QString target = resolved(*folder);
    // "/" as the root would leave every path without its first character.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    // The root itself normally fails the prefix test, as it has no trailing slash. The size test
    // is for the root "/", where target and prefix are the same string and the remainder would be
    // empty.
    if (!target.startsWith(prefix) || target.size() == prefix.size()) return std::nullopt;
    return target.mid(prefix.size());
}

// Counts the locked notes that match the folder's pattern, trashed ones included. Zero can also
// mean that the database could not be opened or read, so it does not prove that there are none.
int SyncController::lockedNoteCount(const QString &path)
{
    const std::shared_ptr<LocalStore> database = store();
    if (!database) return 0;
    try {
        return database->read([&](DatabaseConnection &db) {
            return int(db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note WHERE isLocked AND relPath LIKE ? ESCAPE '\\'"_s,
                                             LocalStore::folderLikePattern(path))
                           .value_or(0));
        });
    } catch (const std::exception &) {
        return 0;
    }
}

// One pool for the process, made at the first call and not deleted here, so work still running
// does not depend on a controller being alive.
QThreadPool &SyncController::networkAsks()
{
    static QThreadPool *pool = makeWorkPool(u"fm.dask.wenkhalvira.sync-asks"_s);
    return *pool;
}

// Runs `work` on a pool thread and then `done` on the application's thread. `work` must catch its
// own exceptions: one that escaped would skip the queued call and leave m_sharingRunning too high.
// The count has no lock, so calls belong on the main thread.
void SyncController::runSharing(std::function<void()> work, std::function<void()> done)
{
    ++m_sharingRunning;
    QPointer guard(this);
    networkAsks().start([guard, work = std::move(work), done = std::move(done)] {
        work();
        // The call is posted to the application object, not the controller, which may be destroyed
        // while the pool thread is still working.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done] {
                // The `done` functions capture the controller as a plain pointer, so they must not
                // run once it is gone.
                if (!guard) return;
                done();
                // The count drops only after `done`, so a `done` that starts another request takes
                // it from 1 to 2 and back to 1, and the waiting callbacks stay queued. The list is
                // emptied before they run, so one that waits again appends to a fresh list, not
                // the one being walked.
                if (--guard->m_sharingRunning == 0)
                    for (const auto &waiting : std::exchange(guard->m_sharingWaiting, {})) waiting();
            },
            Qt::QueuedConnection);
    });
}

// Calls `done` immediately, before returning, when nothing is running; otherwise it waits until
// the count reaches zero. Callbacks still waiting when the controller is destroyed are not called.
void SyncController::waitForSharing(std::function<void()> done)
{
    if (m_sharingRunning == 0) done();
    else m_sharingWaiting.append(std::move(done));
}

// Shares a folder in three steps: find or write its local row, create the share on the server,
// then report. A missing store or a failed row write reaches `done` before this returns; other
// results arrive later through runSharing.
void SyncController::prepareShare(const QString &path, ShareDone done)
{
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    // The store is asked for only when sync is on and a transport exists, so one null test covers
    // all three conditions.
    const std::shared_ptr<LocalStore> database = m_enabled && transport ? store() : nullptr;
    if (!database) {
        done({std::nullopt, sharingFailure(SharingError::syncOff)});
        return;
    }
    std::optional<SharedFolder> folder;
    bool made = false;
    for (const SharedFolder &row : std::as_const(m_sharedFolders))
        if (row.mount == path && row.isOwner) {
            folder = row;
            break;
        }
    if (!folder) {
        // The zone's name is random and not taken from the path, so it does not depend on what the
        // folder is called.
        const QString name = u"Share-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString zone = SyncZone::key(name, SyncZone::defaultOwner);
        // For "Work/Plans" the slash is at 4 and the title is "Plans". A top-level "Work" has no
        // slash, so the index is -1 and mid(0) keeps the whole name.
        const int slash = int(path.lastIndexOf(u'/'));
        SharedFolder row = SharedFolder::make(zone, path, path.mid(slash + 1), true);
        try {
            database->touchSharedFolder(row);
        } catch (...) {
            done({std::nullopt, failureOf(std::current_exception())});
            return;
        }
        folder = row;
        made = true;
    }
    // Shared by both closures: the pool thread fills it in, and the main thread reads it only in
    // the call queued afterwards, so it needs no lock.
    auto outcome = std::make_shared<ShareOutcome>();
    runSharing(
        [transport, database, folder = *folder, made, outcome] {
            try {
                outcome->share = transport->createShare(folder.zone, folder.title);
                return;
            } catch (...) {
                outcome->failure = failureOf(std::current_exception());
            }
            // A folder shared before keeps its row: a failure (the server out
            // of reach) says nothing of its share, which its members still use.
            if (!made) return;
            // A new row stays only for a zone that has its share after all.
            bool shared = false;
            // A check that throws leaves `shared` false, and the new row is removed as well. The
            // failure reported stays the one from createShare.
            try {
                shared = transport->existingShare(folder.zone).has_value();
            } catch (...) {
            }
            if (!shared) {
                try {
                    database->removeSharedFolder(folder.zone);
                } catch (...) {
                }
            }
        },
        [this, outcome, mount = folder->mount, done = std::move(done)] {
            if (outcome->share) {
                syncLog(u"shared "_s + mount);
                syncSoon(u"folder shared"_s);
            }
            done(*outcome);
        });
}

// Asks the server for the folder's share without creating one. An outcome with neither share nor
// failure means that the server answered and found none.
void SyncController::existingShare(const SharedFolder &folder, ShareDone done)
{
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    if (!transport) {
        done({std::nullopt, sharingFailure(SharingError::syncOff)});
        return;
    }
    auto outcome = std::make_shared<ShareOutcome>();
    runSharing(
        [transport, zone = folder.zone, outcome] {
            try {
                outcome->share = transport->existingShare(zone);
            } catch (...) {
                outcome->failure = failureOf(std::current_exception());
            }
        },
        [outcome, done = std::move(done)] { done(*outcome); });
}

// Ends the share on the server first and changes the local database only after that succeeded, so
// a refused or unreachable request leaves the folder's local state untouched and can be repeated.
void SyncController::stopSharing(const SharedFolder &folder, SharingDone done)
{
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    const std::shared_ptr<LocalStore> database = transport ? store() : nullptr;
    if (!database) {
        done(sharingFailure(SharingError::syncOff));
        return;
    }
    auto failure = std::make_shared<std::optional<SharingFailure>>();
    runSharing(
        [transport, zone = folder.zone, failure] {
            try {
                transport->deleteShare(zone);
            } catch (const CkError &error) {
                // Lets a repeated call get through: if an earlier one deleted the share but failed
                // in the local step, the server now reports it gone and the local step runs again.
                if (!isGone(error.code())) *failure = failureOf(std::current_exception());
            } catch (...) {
                *failure = failureOf(std::current_exception());
            }
        },
        [this, database, folder, failure, done = std::move(done)] {
            if (*failure) {
                done(*failure);
                return;
            }
            try {
                // The owner and a member take different local paths; only detaching a member's
                // zone needs the mirror's root folder.
                if (folder.isOwner) {
                    SyncEngine::stopSharedFolder(*database, folder.zone);
                    syncLog(u"stopped sharing "_s + folder.mount);
                } else {
                    SyncEngine::detachZone(*database, folder.zone, mirrorRoot());
                    syncLog(u"left "_s + folder.mount);
                }
            } catch (...) {
                done(failureOf(std::current_exception()));
                return;
            }
            syncSoon(u"sharing ended"_s);
            done(std::nullopt);
        });
}

void SyncController::invite(
    const SharedFolder &folder, const QString &user, bool readWrite,
    std::function<void(const std::optional<QString> &address, const std::optional<SharingFailure> &)> done)
{
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    if (!transport) {
        done(std::nullopt, sharingFailure(SharingError::syncOff));
        return;
    }
    struct Result {
        std::optional<QString> address;
        std::optional<SharingFailure> failure;
    };
    auto result = std::make_shared<Result>();
    runSharing(
        [transport, zone = folder.zone, user = user.trimmed(), readWrite, result] {
            try {
                result->address = transport->invite(zone, user, readWrite);
            } catch (...) {
                result->failure = failureOf(std::current_exception());
            }
        },
        [this, result, done = std::move(done)] {
            // The new participant comes back with the share's record.
            if (result->address) syncSoon(u"participant invited"_s);
            done(result->address, result->failure);
        });
}

// The common route for participant changes. `call` runs later on a pool thread, so it must hold
// its own copies of what it needs; whatever it throws becomes the failure passed to `done`.
void SyncController::changeParticipants(std::function<void(CloudKitTransport &)> call, SharingDone done)
{
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    if (!transport) {
        done(sharingFailure(SharingError::syncOff));
        return;
    }
    auto failure = std::make_shared<std::optional<SharingFailure>>();
    runSharing(
        [transport, call = std::move(call), failure] {
            try {
                call(*transport);
            } catch (...) {
                *failure = failureOf(std::current_exception());
            }
        },
        [this, failure, done = std::move(done)] {
            if (!*failure) syncSoon(u"participants changed"_s);
            done(*failure);
        });
}

void SyncController::removeParticipant(const SharedFolder &folder, const QString &user, SharingDone done)
{
    // The zone and user are copied into the closure, because the references may no longer be valid
    // when it runs.
    changeParticipants([zone = folder.zone, user](CloudKitTransport &transport) { transport.removeParticipant(zone, user); },
                       std::move(done));
}

void SyncController::setParticipantPermission(const SharedFolder &folder, const QString &user, bool readWrite,
                                              SharingDone done)
{
    changeParticipants(
        [zone = folder.zone, user, readWrite](CloudKitTransport &transport) {
            transport.setParticipantPermission(zone, user, readWrite);
        },
        std::move(done));
}

// Joins a shared folder from its link. The outcome is also shown through notices and the log, so
// `done` may be empty here, unlike in the other sharing calls.
void SyncController::acceptShare(const QString &address, SharingDone done)
{
    const std::shared_ptr<CloudKitTransport> transport = m_transport;
    const std::shared_ptr<LocalStore> database = m_enabled && transport ? store() : nullptr;
    if (!database) {
        setNotice(acceptNeedsSyncNotice);
        if (done) done(SharingFailure{acceptNeedsSyncNotice, std::nullopt});
        return;
    }
    struct Result {
        QString title;
        std::optional<SharingFailure> failure;
    };
    auto result = std::make_shared<Result>();
    runSharing(
        [transport, database, address = address.trimmed(), result] {
            try {
                // Each step needs the one before: the address gives the metadata, accepting that
                // gives the zone and title, and only then is the local row ensured. A throw skips
                // the remaining steps.
                const CkShareMetadata metadata = transport->container()->shareMetadata(address);
                const auto [zone, title] = transport->acceptShare(metadata);
                database->ensureSharedFolder(zone, title);
                result->title = title;
            } catch (...) {
                result->failure = failureOf(std::current_exception());
            }
        },
        [this, result, done = std::move(done)] {
            if (result->failure) {
                syncLog(u"accepting the share failed: "_s + result->failure->description);
                setNotice(u"Couldn’t open the shared folder: "_s + result->failure->description);
            } else {
                syncLog(u"joined “"_s + result->title + u"”"_s);
                // The sync is requested after the row has been written, so that it can find the
                // new zone.
                syncSoon(u"share accepted"_s);
            }
            if (done) done(result->failure);
        });
}

} // namespace wenk
