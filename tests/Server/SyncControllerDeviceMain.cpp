// One device as the application runs sync, as a process of its own: the
// sync controller over its data folder's database, its defaults in the
// data folder, a keyring stand-in that keeps the key in a file there, and
// a synced folder mirrored once bound. Passes come from the controller's
// own triggers (the pending count, the mirror's imports, the long poll,
// retries) on a clock that follows real time and that a test can also
// move ahead. Driven by commands on standard input (DeviceCommands.h).
//   wenk-sync-controller-device DATA-FOLDER NAME
// Commands: the library's edits and "snapshot" (StoreCommands), and
//   signin URL KEY | folder PATH | on | off | sync (a pass now; answers once
//   none is left: sent, received, pending, the notice) | wait (the same
//   without asking for a pass) | settle (the mirror imports, a pass, the
//   mirror's export; answers as sync does) | advance MS | status (pending,
//   the notice, the summary, mirroring 0/1, the delayed pass in ms or -1)
//   | stall fetch|send N | quit
// Sharing, a folder named by its path in the synced folder (a member's
// under "Shared/"): share PATH | invite PATH USER rw|ro (answers the
// address, which only the test reads: it is never logged) | accept ADDRESS
// | stop PATH (the owner stops, a member leaves) | removeuser PATH USER |
// permission PATH USER rw|ro | shares (a line a folder: zone, mount, owner
// 1/0, the permission, its participants joined by commas)
// The folder menu's sharing items and an opened address, as the application
// runs them, its alerts answered by the button named (none: any other
// ending); each answers once the sharing work is done, with the alerts
// shown, a title and a message each: menu share|stop PATH [BUTTON] (stop:
// "Stop Sharing…" or "Leave Shared Folder…") | open ADDRESS
// Settings and favourites: setting KEY VALUE (a synced preference, typed
// as the preferences say) | favorite add|remove KEY (a key in its portable
// form, "folder:Work", "file:Work/Plan.md") | prefs (the synced preferences
// set, a "key=value" line each, and the favourites in portable form, one
// a line)
#include "Appearance/Prefs.h"
#include "Cloud/FavoritesSync.h"
#include "Cloud/FolderMirror.h"
#include "Cloud/HttpCkService.h"
#include "Cloud/SyncController.h"
#include "Clipper/FolderImages.h"
#include "Platform/Defaults.h"
#include "Sharing/FolderSharing.h"
#include "Store/NoteStore.h"
#include "Sync/SyncLog.h"

#include "DeviceCommands.h"
#include "Lock/LockFakes.h"
#include "support/ManualClock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslCertificate>
#include <QTime>
#include <QTimer>

using namespace wenk;
using namespace wenk::test::device;
using namespace Qt::StringLiterals;

namespace {

// Follows real time, and jumps ahead when told (a retry 20 s away).
class TickingClock : public test::ManualClock {
public:
    TickingClock()
    {
        m_elapsed.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_elapsed.elapsed();
            advance(now - std::exchange(m_seen, now));
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_seen = 0;
};

class Device : public CommandHandler {
public:
    Device(const QString &folder, const QString &name)
        : m_keyFile(folder + u"/keyring"_s), m_defaults(u"device"_s, folder + u"/config"_s)
    {
        // The device's own log, kept across restarts, for a test that failed.
        auto log = std::make_shared<QFile>(folder + u"/sync.log"_s);
        if (log->open(QIODevice::Append)) {
            setSyncLogSink([log](const QString &line) {
                static std::mutex lock;
                std::lock_guard guard(lock);
                log->write((QTime::currentTime().toString(u"HH:mm:ss.zzz "_s) + line + u'\n').toUtf8());
                log->flush();
            });
        }
        QFile saved(m_keyFile);
        if (saved.open(QIODevice::ReadOnly)) m_secrets.items.insert(SyncController::keyService, saved.readAll());
        SyncController::Setup setup;
        setup.defaults = &m_defaults;
        const QString file = folder + u"/Synced.sqlite"_s;
        setup.openStore = [file] { return LocalStore::open(file); };
        setup.clock = &m_clock;
        setup.secrets = &m_secrets;
        setup.makeService = [this](const QUrl &server, const QByteArray &key, const QByteArray &pem) {
            auto service = std::make_shared<test::FaultyCkService>(
                std::make_shared<HttpCkService>(server, key, QSslCertificate::fromData(pem, QSsl::Pem)));
            m_staller.attach(*service);
            return service;
        };
        setup.transportOptions.assetFolder = folder + u"/assets"_s;
        // Small pages: a fetch takes several requests.
        setup.transportOptions.pageSize = 5;
        setup.deviceName = name;
        setup.notes = notesOf(folder);
        m_controller = std::make_unique<SyncController>(std::move(setup));
        // The synced folder's images travel as attachments, as in the application.
        FolderImages::install(*m_controller);
        m_commands = std::make_unique<StoreCommands>([this] { return m_controller->store(); },
                                                     m_controller->mirroredFolder());
        m_controller->startIfEnabled();
    }

    ~Device() override
    {
        m_controller.reset();
        setSyncLogSink({});
    }

    void run(const QStringList &fields, const Reply &reply) override
    {
        if (auto answer = m_commands->run(fields)) return reply(*answer);
        SyncController &controller = *m_controller;
        const QString &command = fields.value(0);
        if (command == u"signin"_s) {
            const QByteArray key = fields.value(2).toLatin1();
            controller.setAccount(fields.value(1), key, [this, key, reply](std::optional<QString> error) {
                if (error) return reply(u"failed\t"_s + encoded(*error));
                QSaveFile file(m_keyFile);
                if (!file.open(QIODevice::WriteOnly) || file.write(key) != key.size() || !file.commit())
                    return reply(u"failed\tcannot keep the key"_s);
                reply(u"ok"_s);
            });
        } else if (command == u"folder"_s) {
            QDir().mkpath(decoded(fields.value(1)));
            controller.setSyncFolder(decoded(fields.value(1)));
            m_commands = std::make_unique<StoreCommands>([this] { return m_controller->store(); },
                                                         controller.mirroredFolder());
            reply(u"ok"_s);
        } else if (command == u"on"_s || command == u"off"_s) {
            controller.setEnabled(command == u"on"_s);
            reply(u"ok"_s);
        } else if (command == u"sync"_s || command == u"wait"_s) {
            if (command == u"sync"_s) {
                if (!controller.isRunning()) return reply(u"failed\tnot running"_s);
                controller.syncSoon(u"manual"_s);
            }
            controller.waitForSync([this, reply] { reply(passAnswer()); });
        } else if (command == u"settle"_s) {
            settle(reply);
        } else if (command == u"advance"_s) {
            m_clock.advance(fields.value(1).toLongLong());
            reply(u"ok"_s);
        } else if (command == u"status"_s) {
            const auto at = controller.scheduledAt();
            // Joined, not put in with arg(): encoded texts hold "%3B" and the like.
            reply(QStringList{u"ok"_s, QString::number(controller.pendingCount()), encoded(controller.notice()),
                              encoded(controller.statusText()), QString::number(controller.mirror() ? 1 : 0),
                              QString::number(at ? *at - m_clock.now() : -1)}
                      .join(u'\t'));
        } else if (runSharing(fields, reply)) {
        } else if (command == u"stall"_s) {
            m_staller.arm(fields);
            reply(u"ok"_s);
        } else if (runFolderSharing(fields, reply)) {
        } else if (runPrefs(fields, reply)) {
        } else {
            reply(u"failed\tno such command: "_s + command);
        }
    }

private:
    // The sharing commands; false for any other.
    bool runSharing(const QStringList &fields, const Reply &reply)
    {
        SyncController &controller = *m_controller;
        const QString &command = fields.value(0);
        const QString path = decoded(fields.value(1));
        const QString user = decoded(fields.value(2));
        const auto answered = [reply](const std::optional<SyncController::SharingFailure> &failure) {
            reply(failure ? u"failed\t"_s + encoded(SyncController::errorText(*failure)) : u"ok"_s);
        };
        static const QStringList onFolders = {u"invite"_s, u"stop"_s, u"removeuser"_s, u"permission"_s};
        std::optional<SharedFolder> folder;
        if (onFolders.contains(command)) {
            folder = controller.sharedFolder(path);
            if (!folder) {
                reply(u"failed\tno shared folder at "_s + encoded(path));
                return true;
            }
        }
        if (command == u"share"_s) {
            controller.prepareShare(path, [reply](const SyncController::ShareOutcome &outcome) {
                if (outcome.failure) return reply(u"failed\t"_s + encoded(SyncController::errorText(*outcome.failure)));
                reply(outcome.share ? u"ok"_s : u"failed\tno share"_s);
            });
        } else if (command == u"invite"_s) {
            controller.invite(*folder, user, fields.value(3) == u"rw"_s,
                              [reply](const std::optional<QString> &address,
                                      const std::optional<SyncController::SharingFailure> &failure) {
                                  if (failure) return reply(u"failed\t"_s + encoded(SyncController::errorText(*failure)));
                                  reply(u"ok\t"_s + encoded(address.value_or(QString())));
                              });
        } else if (command == u"accept"_s) {
            controller.acceptShare(path, answered);
        } else if (command == u"stop"_s) {
            controller.stopSharing(*folder, answered);
        } else if (command == u"removeuser"_s) {
            controller.removeParticipant(*folder, user, answered);
        } else if (command == u"permission"_s) {
            controller.setParticipantPermission(*folder, user, fields.value(3) == u"rw"_s, answered);
        } else if (command == u"shares"_s) {
            QStringList folders;
            for (const SharedFolder &each : controller.sharedFolders())
                folders.append(QStringList{each.zone, each.mount, each.isOwner ? u"1"_s : u"0"_s, each.permission,
                                           each.participantNames().join(u',')}
                                   .join(u'\t'));
            reply(u"ok\t"_s + encoded(folders.join(u'\n')));
        } else {
            return false;
        }
        return true;
    }

    // The folder menu's sharing items and an opened address; false for any
    // other command. No window: the sharing dialog is not shown, the share
    // exists all the same.
    bool runFolderSharing(const QStringList &fields, const Reply &reply)
    {
        SyncController &controller = *m_controller;
        const QString &command = fields.value(0);
        const QString argument = decoded(fields.value(command == u"menu"_s ? 2 : 1));
        auto alerts = std::make_shared<QStringList>();
        FolderSharing::setPresenter([alerts, button = decoded(fields.value(3))](const FolderSharing::Alert &alert, QWidget *) {
            *alerts << encoded(alert.title) << encoded(alert.message);
            return int(alert.buttons.indexOf(button));
        });
        if (command == u"open"_s) {
            FolderSharing::open(controller, nullptr, argument);
        } else if (command == u"menu"_s && fields.value(1) == u"share"_s) {
            FolderSharing::share(controller, nullptr, argument);
        } else if (command == u"menu"_s && fields.value(1) == u"stop"_s) {
            const auto folder = controller.sharedFolder(argument);
            if (!folder) {
                reply(u"failed\tno shared folder at "_s + encoded(argument));
                return true;
            }
            FolderSharing::stopOrLeave(controller, nullptr, *folder);
        } else {
            return false;
        }
        controller.waitForSharing([alerts, reply] { reply((QStringList{u"ok"_s} + *alerts).join(u'\t')); });
        return true;
    }

    // The note store whose favourites travel: no library of its own, its
    // state in the data folder.
    std::function<NoteStore *()> notesOf(const QString &folder)
    {
        NoteStoreOptions options;
        options.defaults = &m_defaults;
        options.openLastLibrary = false;
        options.dataFolder = folder + u"/notes"_s;
        m_notes = std::make_unique<NoteStore>(options);
        return [this] { return m_notes.get(); };
    }

    // The settings and favourites commands; false for any other.
    bool runPrefs(const QStringList &fields, const Reply &reply)
    {
        const QString &command = fields.value(0);
        const FavoritesMapping mapping(m_controller->mirroredFolder());
        if (command == u"setting"_s) {
            const QString key = fields.value(1);
            const QString value = decoded(fields.value(2));
            const auto synced = std::find(Prefs::syncedKeys.cbegin(), Prefs::syncedKeys.cend(), key);
            if (synced == Prefs::syncedKeys.cend()) {
                reply(u"failed\tnot a synced setting: "_s + encoded(key));
                return true;
            }
            switch (Prefs::type(*synced)) {
            case Prefs::Type::number: m_defaults.set(key, value.toDouble()); break;
            case Prefs::Type::boolean: m_defaults.set(key, value == u"1"_s); break;
            case Prefs::Type::text: m_defaults.set(key, value); break;
            }
            reply(u"ok"_s);
        } else if (command == u"favorite"_s) {
            const auto key = mapping.toLocal(decoded(fields.value(2)));
            if (!key) {
                reply(u"failed\tno such favourite here"_s);
                return true;
            }
            m_notes->setFavorite(*key, fields.value(1) == u"add"_s);
            reply(u"ok"_s);
        } else if (command == u"prefs"_s) {
            QStringList lines;
            for (QLatin1StringView key : Prefs::syncedKeys)
                if (m_defaults.contains(QString(key))) lines.append(QString(key) + u'=' + m_defaults.object(QString(key)).toString());
            const QStringList favorites = FavoriteKeys::portableKeys(m_notes->favorites(), mapping);
            reply(u"ok\t"_s + encoded(lines.join(u'\n')) + u'\t' + encoded(favorites.join(u'\n')));
        } else {
            return false;
        }
        return true;
    }

    // "ok", then the last pass's sent and received, the pending count and
    // the notice; "failed" and the red line after a failed pass.
    QString passAnswer() const
    {
        const SyncController &controller = *m_controller;
        const SyncStatus status = controller.engine() ? controller.engine()->status() : controller.status();
        if (const auto failure = controller.failureMessage()) return u"failed\t"_s + encoded(*failure);
        return QStringList{u"ok"_s, QString::number(status.sent), QString::number(status.received),
                           QString::number(controller.pendingCount()), encoded(controller.notice())}
            .join(u'\t');
    }

    // The mirror's work runs on its own thread: waited for on another one
    // so that this thread's event loop (which delivers its callbacks and
    // the database's observations) keeps going.
    void afterMirror(std::function<void()> then)
    {
        std::shared_ptr<FolderMirror> mirror = m_controller->mirror();
        if (!mirror) return then();
        QPointer<QCoreApplication> app(QCoreApplication::instance());
        std::thread([mirror, then, app] {
            mirror->waitIdle();
            if (app) QMetaObject::invokeMethod(app, then, Qt::QueuedConnection);
        }).detach();
    }

    void settle(const Reply &reply)
    {
        if (!m_controller->isRunning()) return reply(u"failed\tnot running"_s);
        if (const auto &mirror = m_controller->mirror()) mirror->queueImport();
        afterMirror([this, reply] {
            m_controller->syncSoon(u"manual"_s);
            m_controller->waitForSync([this, reply] {
                const QString answer = passAnswer();
                // The export follows the database's observation, which comes
                // on a later turn of the event loop.
                QTimer::singleShot(200, [this, reply, answer] { afterMirror([reply, answer] { reply(answer); }); });
            });
        });
    }

    QString m_keyFile;
    TickingClock m_clock;
    Defaults m_defaults;
    test::FakeSecretStore m_secrets;
    Staller m_staller;
    std::unique_ptr<NoteStore> m_notes;
    std::unique_ptr<SyncController> m_controller;
    std::unique_ptr<StoreCommands> m_commands;
};

} // namespace

int main(int argc, char **argv)
{
    return runDevice(argc, argv, 3, 1, "usage: wenk-sync-controller-device DATA-FOLDER NAME\n",
                     [](const QStringList &arguments) -> std::unique_ptr<CommandHandler> {
                         return std::make_unique<Device>(arguments[1], arguments[2]);
                     });
}
