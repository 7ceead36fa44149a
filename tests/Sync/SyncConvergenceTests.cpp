// Three users' devices edit, create, delete, trash, rename, move, pin, set
// and attach at random; folders are shared (sometimes the same folder from
// two devices of one user), given to other users read-write or read-only
// and taken back; devices fetch and send in random order through outages,
// lost replies and deaths between transactions. After quiet passes each
// user's devices hold equal rows and files, every member sees a shared
// folder as its owner does, and no marker word that no device removed after
// seeing it is lost.
//
// Tracing a failing seed: WENK_SYNC_SEED replays it, WENK_SYNC_STEPS=n stops
// the random steps after n (a prefix of the same stream, so bisecting n finds
// the step that brings the fault), WENK_SYNC_TRACE prints every step and
// WENK_SYNC_WATCH follows one note or a set of files and
// WENK_SYNC_WATCH_RECORD one server record by name (see watch()).
#include "SyncDevice.h"

#include "Database/LocalStoreFixture.h"
#include "Database/SyncZone.h"
#include "Platform/ContentHash.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>
#include <QSet>

#include <cstdio>
#include <random>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Thrown by a transport whose device dies: the process ends between two
// transactions, its database file stays.
struct DeviceDied {};

class DyingTransport : public SyncTransport {
public:
    explicit DyingTransport(std::shared_ptr<SyncTransport> inner) : m_inner(std::move(inner)) {}
    int maxBatchSize() const override { return m_inner->maxBatchSize(); }
    SyncSendResult send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes) override
    {
        tick();
        return m_inner->send(records, deletes);
    }
    SyncFetchResult fetch(const std::optional<QByteArray> &token) override
    {
        tick();
        return m_inner->fetch(token);
    }
    void releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle) override
    {
        tick();
        m_inner->releaseShare(droppedZone, keptZone, keptTitle);
        if (released) released(droppedZone, keptZone);
    }
    void endShare(const QString &zone) override
    {
        tick();
        m_inner->endShare(zone);
        if (ended) ended(zone);
    }
    // Dies at the `calls`-th call from now (0: never).
    int dieAfter = 0;
    // Told of each share the engine released into another or ended, as the
    // server took it.
    std::function<void(const QString &, const QString &)> released;
    std::function<void(const QString &)> ended;

private:
    void tick()
    {
        if (dieAfter > 0 && --dieAfter == 0) throw DeviceDied{};
    }
    std::shared_ptr<SyncTransport> m_inner;
};

struct Device {
    QString user;
    std::unique_ptr<SyncDevice> sync;
    std::shared_ptr<DyingTransport> dying;
};

// What a user's device holds, compared between devices.
struct Snapshot {
    QMap<QString, QString> notes; // id -> path, trash flag, body
    QMap<QString, QString> flags;
    QMap<QString, QString> settings;
    QMap<QString, QByteArray> files;  // attachment path -> bytes
    QMap<QString, QString> folders;   // zone -> mount, title, owner flag, permission, participants
    bool operator==(const Snapshot &) const = default;
};

// A shared folder's content as one user sees it: paths inside the mount.
struct FolderView {
    QMap<QString, QString> notes;    // path inside the mount and id -> trash flag, body
    QMap<QString, QByteArray> files; // path inside the mount -> bytes
    bool operator==(const FolderView &) const = default;
};

const QRegularExpression markerPattern(u"\\[m\\d+\\]"_s);
const QStringList userNames = {u"alice"_s, u"bob"_s, u"carol"_s};

QString lastComponent(const QString &path)
{
    return path.section(u'/', -1);
}

// A file a read-only member adds to the folder stays on that device: the
// server refuses it, and the device keeps its bytes rather than lose them.
bool refusedHere(const StoredAttachment &attachment, DatabaseConnection &db)
{
    if (attachment.zone.isEmpty() || attachment.systemFields) return false;
    const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {attachment.zone});
    return folder && !folder->isOwner && folder->permission == u"readOnly"_s;
}

class World {
public:
    // Without `sharing`, every folder stays the user's own.
    World(quint32 seed, const QString &folder, bool sharing) : m_random(seed), m_sharing(sharing)
    {
        const QStringList owners = {u"alice"_s, u"alice"_s, u"bob"_s, u"bob"_s, u"carol"_s};
        for (int i = 0; i < owners.size(); ++i) {
            Device device{owners[i], nullptr, nullptr};
            device.sync = std::make_unique<SyncDevice>(m_server, owners[i], folder + u"/d"_s + QString::number(i),
                                                       u"Device"_s + QString::number(i), 250, 1 + pick(6));
            device.dying = std::make_shared<DyingTransport>(device.sync->transport);
            device.dying->released = [this, user = owners[i]](const QString &dropped, const QString &kept) {
                releasedShare(user, dropped, kept);
            };
            device.dying->ended = [this, user = owners[i]](const QString &zone) { endedShare(user, zone); };
            m_devices.push_back(std::move(device));
            restart(m_devices.back());
        }
    }

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            Device &device = m_devices[pick(int(m_devices.size()))];
            ++m_tick;
            m_trace = qEnvironmentVariableIsSet("WENK_SYNC_TRACE");
            if (m_trace) std::printf("step %d tick %lld %s\n", step, qint64(m_tick), qPrintable(device.sync->name));
            try {
                act(device);
            } catch (const DeviceDied &) {
                restart(device);
            }
            watch();
        }
    }

    // For tracing a replayed seed (WENK_SYNC_WATCH: a note id in upper case,
    // or a LIKE pattern of attachment paths): the rows, folders and server
    // records that match, printed after every step whose state changed them.
    void watch()
    {
        const QString id = qEnvironmentVariable("WENK_SYNC_WATCH");
        if (id.isEmpty()) return;
        QString text;
        for (const Device &device : m_devices) {
            device.sync->store->read([&](DatabaseConnection &db) {
                auto rows = db.query(u"SELECT zone, relPath, COALESCE(zonePath, '-'), isTrashed, needsUpload, systemFields IS NOT NULL, substr(body, 8) FROM note WHERE id = ?"_s, id);
                while (rows.next())
                    text += u"  "_s + device.sync->name + u" row zone=" + rows.value<QString>(0) + u" path=" + rows.value<QString>(1)
                            + u" zp=" + rows.value<QString>(2) + u" tr=" + rows.value<QString>(3) + u" up=" + rows.value<QString>(4)
                            + u" sf=" + rows.value<QString>(5) + u" " + rows.value<QString>(6).replace(u'\n', u' ') + u'\n';
                auto files = db.query(u"SELECT relPath, zone, needsUpload, systemFields IS NOT NULL FROM attachment WHERE relPath LIKE ?"_s, id);
                while (files.next())
                    text += u"  "_s + device.sync->name + u" file " + files.value<QString>(0) + u" zone=" + files.value<QString>(1)
                            + u" up=" + files.value<QString>(2) + u" sf=" + files.value<QString>(3) + u" "
                            + QString::fromUtf8(QFile::exists(device.sync->file(files.value<QString>(0))) ? readFile(device.sync->file(files.value<QString>(0))) : "(no file)") + u'\n';
                auto folders = db.query(u"SELECT zone, mount, needsUpload FROM sharedFolder"_s);
                while (folders.next())
                    text += u"  "_s + device.sync->name + u" folder " + folders.value<QString>(0) + u" at " + folders.value<QString>(1) + u" up=" + folders.value<QString>(2) + u'\n';
                auto flags = db.query(u"SELECT pinned, favorite, needsUpload, systemFields IS NOT NULL FROM noteMeta WHERE noteID = ?"_s, id);
                while (flags.next())
                    text += u"  "_s + device.sync->name + u" flags " + flags.value<QString>(0) + flags.value<QString>(1)
                            + u" up=" + flags.value<QString>(2) + u" sf=" + flags.value<QString>(3) + u'\n';
                auto pend = db.query(u"SELECT recordName, zone FROM pendingDelete WHERE recordName IN (?, ?)"_s,
                                     u"Note:"_s + id, u"NoteMeta:"_s + id);
                while (pend.next())
                    text += u"  "_s + device.sync->name + u" pendingDelete " + pend.value<QString>(0).section(u':', 0, 0)
                            + u" zone=" + pend.value<QString>(1) + u'\n';
                return 0;
            });
        }
        for (const QString &user : userNames)
            for (const auto scope : {RecordScope::Private, RecordScope::Shared})
                for (const ZoneId &zone : m_server->rules().zones(user, scope)) {
                    if (scope == RecordScope::Shared && zone.owner == user) continue;
                    try {
                        const ServerRecord record = m_server->rules().record(user, scope, zone, u"Note:"_s + id);
                        text += u"  server "_s + user + u" sees " + zone.name + u"|" + zone.owner + u" tag=" + record.tag + u'\n';
                    } catch (const RecordFailure &) {
                    }
                }
        // A record by its name as the server holds it ("Attachment:" names
        // are hashed), in every user's own zones, and its queued deletions.
        const QString rec = qEnvironmentVariable("WENK_SYNC_WATCH_RECORD");
        if (!rec.isEmpty()) {
            for (const QString &user : userNames)
                for (const ZoneId &zone : m_server->rules().zones(user, RecordScope::Private)) {
                    try {
                        const ServerRecord record = m_server->rules().record(user, RecordScope::Private, zone, rec);
                        text += u"  server "_s + user + u" rec " + zone.name + u" tag=" + record.tag + u'\n';
                    } catch (const RecordFailure &) {
                    }
                }
            for (const Device &device : m_devices)
                device.sync->store->read([&](DatabaseConnection &db) {
                    auto pend = db.query(u"SELECT zone, systemFields IS NOT NULL FROM pendingDelete WHERE recordName = ?"_s, rec);
                    while (pend.next()) text += u"  "_s + device.sync->name + u" pendingRec zone=" + pend.value<QString>(0) + u" sf=" + pend.value<QString>(1) + u'\n';
                    return 0;
                });
        }
        if (text != m_watched) std::printf("watch:\n%s", qPrintable(text));
        m_watched = text;
    }
    QString m_watched;

    // Everyone reachable, no lost reply, no death: passes until nothing moves.
    void settle()
    {
        for (Device &device : m_devices) {
            device.sync->loopback->setReachable(true);
            device.sync->transport->loseReplies = false;
            device.dying->dieAfter = 0;
        }
        bool quiet = false;
        for (int cycle = 0; cycle < 12 && !quiet; ++cycle) {
            quiet = true;
            for (Device &device : m_devices) {
                device.sync->tryPass();
                if (m_trace) std::printf("settle pass %s\n", qPrintable(device.sync->name));
                watch();
                const SyncStatus status = device.sync->engine->status();
                EXPECT_EQ(status.phase, SyncStatus::Phase::idle) << device.sync->name.toStdString() << ": " << status.failure.toStdString();
                if (status.sent != 0 || status.received != 0) quiet = false;
            }
        }
        ASSERT_TRUE(quiet) << "still moving after 12 cycles of passes";
        QHash<QString, Snapshot> byUser;
        for (const QString &user : userNames) {
            std::optional<Snapshot> first;
            for (const Device &device : m_devices) {
                if (device.user != user) continue;
                EXPECT_EQ(device.sync->store->pendingUploadCount(), 0) << device.sync->name.toStdString();
                const Snapshot snapshot = snapshotOf(device);
                if (!first) first = snapshot;
                else if (!(snapshot == *first)) ADD_FAILURE() << "devices of " << user.toStdString() << " differ:\n"
                                                             << difference(*first, snapshot).toStdString();
            }
            byUser.insert(user, *first);
            qsizetype copies = 0;
            for (const QString &note : std::as_const(first->notes)) copies += note.contains(u"(conflict, "_s);
            std::printf("[ seed ] %s: %lld notes, %lld conflict copies, %lld attachments, %lld shared folders\n",
                        qPrintable(user), qint64(first->notes.size()), qint64(copies), qint64(first->files.size()),
                        qint64(first->folders.size()));
        }
        checkSharedFolders();
        checkMarkers(byUser);
    }

private:
    int pick(int n) { return int(m_random() % quint32(n)); }
    QDateTime now() const { return at(10000 + double(m_tick)); }

    void restart(Device &device)
    {
        device.sync->reopen();
        // The engine talks through the dying transport, which wraps the faulty one.
        device.sync->engine = std::make_unique<SyncEngine>(device.sync->store, device.dying, device.sync->name, 250,
                                                           device.sync->attachments);
        device.sync->engine->setClock([this] { return now(); });
        device.sync->engine->setIdSource([this] { return newID(m_idRandom); });
    }

    QString marker()
    {
        const QString word = u"[m"_s + QString::number(++m_markers) + u']';
        return word;
    }

    void act(Device &device)
    {
        SyncDevice &d = *device.sync;
        const int what = pick(100);
        const QList<StoredNote> notes = what < 45 ? d.store->allNotes() : QList<StoredNote>();
        if (what < 28) {
            if (notes.isEmpty()) return create(device);
            edit(device, notes[pick(int(notes.size()))]);
        } else if (what < 34) {
            create(device);
        } else if (what < 37) {
            if (notes.isEmpty()) return;
            const StoredNote &note = notes[pick(int(notes.size()))];
            for (const auto &match : markerPattern.globalMatch(note.body)) m_removed.insert(match.captured());
            if (m_trace) std::printf("  remove %s %s\n", qPrintable(note.id.toString()), qPrintable(note.relPath));
            d.store->removeNote(note.id, now());
        } else if (what < 40) {
            if (notes.isEmpty()) return;
            const StoredNote &note = notes[pick(int(notes.size()))];
            if (m_trace) std::printf("  trash %d %s %s\n", !note.isTrashed, qPrintable(note.id.toString()), qPrintable(note.relPath));
            d.store->setTrashed(note.id, !note.isTrashed, now());
        } else if (what < 45) {
            // Also into and out of shared folders, owned or not.
            if (notes.isEmpty()) return;
            const QString path = randomPath(device);
            const StoredNote &note = notes[pick(int(notes.size()))];
            if (m_trace) std::printf("  move %s %s -> %s\n", qPrintable(note.id.toString()), qPrintable(note.relPath), qPrintable(path));
            d.store->setRelPath(note.id, path, now());
        } else if (what < 48) {
            const auto ids = d.store->read([](DatabaseConnection &db) {
                QList<QUuid> list;
                auto rows = db.query(u"SELECT id FROM note"_s);
                while (rows.next()) list.append(QUuid::fromString(rows.value<QString>(0)));
                return list;
            });
            if (ids.isEmpty()) return;
            const QUuid id = ids[pick(int(ids.size()))];
            if (pick(2)) d.store->setPinned(id, pick(2), now());
            else d.store->setFavorite(id, pick(2), now());
        } else if (what < 50) {
            static const QStringList keys = {u"theme"_s, u"font"_s, u"size"_s};
            d.store->setSetting(keys[pick(3)], QString::number(pick(5)), now());
        } else if (what < 54) {
            const QString folder = randomFolder(device);
            const QString path = (folder.isEmpty() || pick(2) ? u"img"_s : folder) + u'/' + QString::number(pick(4))
                                 + u".png"_s;
            const QByteArray bytes = "png " + QByteArray::number(pick(6));
            if (m_trace) std::printf("  attach %s %s\n", qPrintable(path), bytes.constData());
            writeFile(d.file(path), bytes);
            d.store->recordAttachment(path, bytes);
        } else if (what < 56) {
            renameFolder(device);
        } else if (what < 58) {
            if (m_sharing) shareFolder(device);
        } else if (what < 60) {
            if (m_sharing) invite(device);
        } else if (what < 61) {
            if (m_sharing) uninvite();
        } else if (what < 79) {
            const bool ok = d.tryPass();
            if (m_trace) std::printf("  pass %s\n", ok ? "ok" : "failed");
        } else if (what < 84) {
            try {
                if (pick(2)) {
                    if (m_trace) std::printf("  fetchAll\n");
                    d.engine->fetchAll();
                } else {
                    if (m_trace) std::printf("  sendRound\n");
                    d.engine->sendRound();
                }
            } catch (const Error &) {
            }
        } else if (what < 88) {
            d.loopback->setReachable(!d.loopback->reachable());
            if (m_trace) std::printf("  reachable %d\n", d.loopback->reachable());
        } else if (what < 92) {
            d.transport->loseReplies = !d.transport->loseReplies;
            if (m_trace) std::printf("  loseReplies %d\n", d.transport->loseReplies);
        } else if (what < 96) {
            device.dying->dieAfter = 1 + pick(4);
            if (m_trace) std::printf("  dieAfter %d\n", device.dying->dieAfter);
        } else {
            if (m_trace) std::printf("  restart\n");
            restart(device);
        }
    }

    // The device's folders: a few plain ones and every shared folder it mounts.
    QStringList folders(const Device &device) const
    {
        QStringList list = {QString(), u"Work"_s, u"Home/Trips"_s, u"Projects"_s};
        for (const SharedFolder &folder : device.sync->store->sharedFolders())
            if (!list.contains(folder.mount)) list.append(folder.mount);
        return list;
    }

    QString randomFolder(const Device &device)
    {
        const QStringList list = folders(device);
        return list[pick(int(list.size()))];
    }

    QString randomPath(const Device &device)
    {
        const QString folder = randomFolder(device);
        const QString name = u"Note "_s + QString::number(pick(8)) + u".md"_s;
        return folder.isEmpty() ? name : folder + u'/' + name;
    }

    // Every note of a folder moves to another name, as renaming the folder
    // on disk does: a shared folder's mount follows its notes.
    void renameFolder(Device &device)
    {
        const QString from = randomFolder(device);
        if (from.isEmpty()) return;
        static const QStringList names = {u"Renamed"_s, u"Trips 2025"_s, u"Old"_s};
        const QString parent = from.contains(u'/') ? from.section(u'/', 0, -2) + u'/' : QString();
        const QString to = parent + names[pick(int(names.size()))] + QString::number(pick(3));
        if (to == from) return;
        if (m_trace) std::printf("  renameFolder %s -> %s\n", qPrintable(from), qPrintable(to));
        device.sync->store->write([&](DatabaseConnection &db) {
            for (const StoredNote &note : LocalStoreRecord::fetchAll<StoredNote>(db))
                if (note.relPath.startsWith(from + u'/'))
                    LocalStore::setRelPath(db, note.id, to + note.relPath.sliced(from.size()), now());
        });
    }

    // The device shares one of its plain folders: a zone of its own for it.
    // Now and then the user's other device shares the same folder before
    // the two have heard of each other; the engine merges the two.
    void shareFolder(Device &device)
    {
        static const QStringList candidates = {u"Work"_s, u"Home/Trips"_s, u"Projects"_s};
        const QString mount = candidates[pick(int(candidates.size()))];
        const QString zone = SyncZone::key(QString(u"Z"_s + QString::number(++m_zones)), SyncZone::defaultOwner);
        const auto share = [&](Device &on) {
            const QList<SharedFolder> existing = on.sync->store->sharedFolders();
            for (const SharedFolder &folder : existing)
                if (folder.mount == mount || folder.mount.startsWith(mount + u'/') || mount.startsWith(folder.mount + u'/'))
                    return;
            if (m_trace) std::printf("  share %s %s on %s\n", qPrintable(zone), qPrintable(mount), qPrintable(on.sync->name));
            on.sync->store->write([&](DatabaseConnection &db) {
                LocalStoreRecord::insert(db, SharedFolder::make(zone, mount, lastComponent(mount), true, now()));
            });
        };
        share(device);
        if (pick(2)) return;
        for (Device &other : m_devices)
            if (other.user == device.user && &other != &device) {
                share(other);
                break;
            }
    }

    // The owner gives a folder it owns to another user, read-write or read-only.
    void invite(Device &device)
    {
        QList<SharedFolder> owned;
        for (const SharedFolder &folder : device.sync->store->sharedFolders())
            if (folder.isOwner) owned.append(folder);
        if (owned.isEmpty()) return;
        const SharedFolder &folder = owned[pick(int(owned.size()))];
        QString member = userNames[pick(int(userNames.size()))];
        if (member == device.user) return;
        const bool readWrite = pick(3) != 0;
        m_server->setShareTitle(folder.title, folder.zone, device.user);
        if (m_trace) std::printf("  invite %s %s rw=%d\n", qPrintable(folder.zone), qPrintable(member), readWrite);
        m_server->share(folder.zone, device.user, member, readWrite);
        m_members[{device.user, SyncZone::split(folder.zone)->first}].insert(member, readWrite);
    }

    void uninvite()
    {
        QList<std::pair<std::pair<QString, QString>, QString>> all;
        for (auto it = m_members.cbegin(); it != m_members.cend(); ++it)
            for (const QString &member : it->keys()) all.append({it.key(), member});
        if (all.isEmpty()) return;
        const auto &[zone, member] = all[pick(int(all.size()))];
        if (m_trace) std::printf("  uninvite %s/%s %s\n", qPrintable(zone.first), qPrintable(zone.second), qPrintable(member));
        m_server->unshare(SyncZone::key(zone.second, SyncZone::defaultOwner), zone.first, member);
        m_members[zone].remove(member);
    }

    // A folder merged away: its members join the folder kept where they
    // are not in it yet, with their permission, and leave the dropped one.
    void releasedShare(const QString &user, const QString &dropped, const QString &kept)
    {
        const auto name = [](const QString &zone) { return SyncZone::split(zone)->first; };
        const QMap<QString, bool> members = m_members.take({user, name(dropped)});
        QMap<QString, bool> &into = m_members[{user, name(kept)}];
        for (auto it = members.cbegin(); it != members.cend(); ++it)
            if (!into.contains(it.key())) into.insert(it.key(), *it);
        if (m_trace) std::printf("  released %s into %s\n", qPrintable(dropped), qPrintable(kept));
    }

    // A share the engine ended: no member keeps it.
    void endedShare(const QString &user, const QString &zone)
    {
        m_members.remove({user, SyncZone::split(zone)->first});
        if (m_trace) std::printf("  ended %s\n", qPrintable(zone));
    }

    void create(Device &device)
    {
        const QString text = u"# Note\n"_s + marker() + u'\n';
        const QUuid id = newID(m_random);
        const QString path = randomPath(device);
        if (m_trace) std::printf("  create %s %s %s", qPrintable(id.toString()), qPrintable(path), qPrintable(text.mid(7)));
        device.sync->store->createNote(text, path, id, now());
    }

    // Ids from the seed, so that a replay makes the same ones.
    QUuid newID(std::mt19937 &random)
    {
        QByteArray bytes(16, Qt::Uninitialized);
        for (char &byte : bytes) byte = char(random() % 256);
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        return QUuid::fromRfc4122(bytes);
    }

    void edit(Device &device, const StoredNote &note)
    {
        QStringList lines = note.body.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        const int how = pick(3);
        const QString word = marker();
        if (how == 0 || lines.size() < 2) {
            lines.append(word);
        } else if (how == 1) {
            lines.insert(1 + pick(int(lines.size())), word);
        } else {
            // A line replaced: the words on it were seen and removed here.
            const int at = 1 + pick(int(lines.size()) - 1);
            for (const auto &match : markerPattern.globalMatch(lines[at])) m_removed.insert(match.captured());
            lines[at] = word;
        }
        if (m_trace) std::printf("  edit %s %s how=%d %s\n", qPrintable(note.id.toString()), qPrintable(note.relPath), how, qPrintable(word));
        device.sync->store->saveBody(note.id, lines.join(u'\n') + u'\n', now(), 0, now());
    }

    Snapshot snapshotOf(const Device &device) const
    {
        Snapshot snapshot;
        const LocalStore &store = *device.sync->store;
        for (const StoredNote &note : store.allNotes())
            snapshot.notes.insert(note.id.toString(), note.relPath + (note.isTrashed ? u" (trashed)\n"_s : u"\n"_s) + note.body);
        store.read([&](DatabaseConnection &db) {
            for (const NoteMeta &flags : LocalStoreRecord::fetchAll<NoteMeta>(db))
                snapshot.flags.insert(flags.noteID.toString(),
                                      QString::number(flags.pinned) + QString::number(flags.favorite));
            for (const StoredSetting &setting : LocalStoreRecord::fetchAll<StoredSetting>(db))
                snapshot.settings.insert(setting.key, setting.value);
            for (const StoredAttachment &attachment : LocalStoreRecord::fetchAll<StoredAttachment>(db))
                if (!refusedHere(attachment, db))
                    snapshot.files.insert(attachment.relPath, readFile(device.sync->file(attachment.relPath)));
            for (const SharedFolder &folder : LocalStoreRecord::fetchAll<SharedFolder>(db))
                snapshot.folders.insert(folder.zone, QStringList{folder.mount, folder.title,
                                                                 folder.isOwner ? u"owner"_s : u"member"_s,
                                                                 folder.permission, folder.participants}
                                                         .join(u" | "_s));
            return 0;
        });
        return snapshot;
    }

    // The notes and files of `zone` (as this device spells it), by their
    // paths inside `mount`; a row of the zone outside the mount is named whole.
    static FolderView folderView(const Device &device, const QString &zone, const QString &mount)
    {
        FolderView view;
        const auto inside = [&](const QString &path) {
            return path.startsWith(mount + u'/') ? path.sliced(mount.size() + 1) : u"(outside) "_s + path;
        };
        device.sync->store->read([&](DatabaseConnection &db) {
            for (const StoredNote &note : LocalStoreRecord::fetchAll<StoredNote>(db))
                if (note.zone == zone)
                    // Two notes may share a path: the id tells them apart.
                    view.notes.insert(inside(note.relPath) + u' ' + note.id.toString(), (note.isTrashed ? u"(trashed)\n"_s : QString()) + note.body);
            for (const StoredAttachment &attachment : LocalStoreRecord::fetchAll<StoredAttachment>(db))
                if (attachment.zone == zone && !refusedHere(attachment, db))
                    view.files.insert(inside(attachment.relPath), readFile(device.sync->file(attachment.relPath)));
            return 0;
        });
        return view;
    }

    // Two owners may each keep a note of one id in a folder the other does
    // not see. A member who may only read both holds it once, in one of them
    // (a device holds a note once), and deletes it in neither: the owner's
    // view of a read-only `zone` leaves out a note the member holds in
    // another folder it may only read.
    static void leaveOutHeldElsewhere(const Device &member, const QString &zone, FolderView &view)
    {
        QHash<QUuid, QString> zones;
        QSet<QString> readOnly;
        member.sync->store->read([&](DatabaseConnection &db) {
            for (const StoredNote &note : LocalStoreRecord::fetchAll<StoredNote>(db)) zones.insert(note.id, note.zone);
            for (const SharedFolder &folder : LocalStoreRecord::fetchAll<SharedFolder>(db))
                if (folder.isReadOnly()) readOnly.insert(folder.zone);
            return 0;
        });
        for (auto it = view.notes.begin(); it != view.notes.end();) {
            const QString held = zones.value(QUuid::fromString(it.key().section(u' ', -1)));
            if (held != zone && readOnly.contains(held)) it = view.notes.erase(it);
            else ++it;
        }
    }

    const Device &firstDevice(const QString &user) const
    {
        return *std::find_if(m_devices.cbegin(), m_devices.cend(), [&](const Device &d) { return d.user == user; });
    }

    // A member mounts exactly the folders shared with it now, each holding
    // what its owner's folder holds.
    void checkSharedFolders() const
    {
        for (const QString &member : userNames) {
            const Device &device = firstDevice(member);
            QSet<QString> mounted;
            for (const SharedFolder &folder : device.sync->store->sharedFolders()) {
                if (folder.isOwner) continue;
                mounted.insert(folder.zone);
                const auto parts = SyncZone::split(folder.zone);
                ASSERT_TRUE(parts) << folder.zone.toStdString();
                const auto &[name, owner] = *parts;
                const auto access = m_members.value({owner, name});
                if (!access.contains(member)) {
                    ADD_FAILURE() << member.toStdString() << " still mounts " << folder.zone.toStdString()
                                  << " at " << folder.mount.toStdString();
                    continue;
                }
                EXPECT_EQ(folder.permission, access.value(member) ? u"readWrite"_s : u"readOnly"_s)
                    << member.toStdString() << " in " << folder.zone.toStdString();
                const Device &ownerDevice = firstDevice(owner);
                const QString ownKey = SyncZone::key(name, SyncZone::defaultOwner);
                QString ownerMount;
                for (const SharedFolder &own : ownerDevice.sync->store->sharedFolders())
                    if (own.zone == ownKey) ownerMount = own.mount;
                FolderView expected = folderView(ownerDevice, ownKey, ownerMount);
                if (!access.value(member)) leaveOutHeldElsewhere(device, folder.zone, expected);
                const FolderView seen = folderView(device, folder.zone, folder.mount);
                if (!(seen == expected)) {
                    QString text;
                    const auto list = [&](const char *who, const FolderView &view) {
                        text += QString::fromUtf8(who) + u":\n"_s;
                        for (auto it = view.notes.cbegin(); it != view.notes.cend(); ++it)
                            text += u"  "_s + it.key() + u": "_s + QString(*it).replace(u'\n', u' ') + u'\n';
                        for (auto it = view.files.cbegin(); it != view.files.cend(); ++it)
                            text += u"  file "_s + it.key() + u": "_s + QString::fromUtf8(*it) + u'\n';
                    };
                    list("owner", expected);
                    list("member", seen);
                    ADD_FAILURE() << member.toStdString() << " sees " << folder.zone.toStdString() << " at "
                                  << folder.mount.toStdString() << " unlike its owner at " << ownerMount.toStdString()
                                  << ":\n"
                                  << text.toStdString();
                }
            }
            for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
                if (!it->contains(member)) continue;
                const QString zone = SyncZone::key(it.key().second, it.key().first);
                if (!mounted.contains(zone))
                    ADD_FAILURE() << member.toStdString() << " does not mount " << zone.toStdString();
            }
        }
    }

    static QString difference(const Snapshot &a, const Snapshot &b)
    {
        QString text;
        const auto compare = [&](const char *what, const auto &x, const auto &y) {
            // Sorted, so that a replay prints the same text.
            QStringList keys = x.keys() + y.keys();
            keys.sort();
            keys.removeDuplicates();
            for (const QString &key : std::as_const(keys)) {
                if (x.value(key) == y.value(key)) continue;
                text += QString::fromUtf8(what) + u' ' + key + u":\n  first: "_s
                        + QString::fromUtf8(QByteArray(x.contains(key) ? QVariant(x.value(key)).toByteArray() : "(none)"))
                        + u"\n  other: "_s
                        + QString::fromUtf8(QByteArray(y.contains(key) ? QVariant(y.value(key)).toByteArray() : "(none)"))
                        + u'\n';
            }
        };
        compare("note", a.notes, b.notes);
        compare("flags", a.flags, b.flags);
        compare("setting", a.settings, b.settings);
        compare("file", a.files, b.files);
        compare("folder", a.folders, b.folders);
        return text;
    }

    // A word written into a shared folder may live on with its owner only,
    // so every user's notes count.
    void checkMarkers(const QHash<QString, Snapshot> &byUser) const
    {
        QSet<QString> present;
        for (const Snapshot &snapshot : byUser)
            for (const QString &note : snapshot.notes)
                for (const auto &match : markerPattern.globalMatch(note)) present.insert(match.captured());
        int lost = 0;
        for (int number = 1; number <= m_markers; ++number) {
            const QString word = u"[m"_s + QString::number(number) + u']';
            if (m_removed.contains(word) || present.contains(word)) continue;
            if (++lost <= 5) ADD_FAILURE() << "lost " << word.toStdString();
        }
        EXPECT_EQ(lost, 0);
    }

    std::mt19937 m_random;
    // The engines' ids, apart, so that a pass making more or fewer copies
    // leaves the test's own choices as they were.
    std::mt19937 m_idRandom{m_random()};
    bool m_sharing;
    std::shared_ptr<LoopbackServer> m_server = std::make_shared<LoopbackServer>();
    std::vector<Device> m_devices;
    qint64 m_tick = 0;
    bool m_trace = false;
    int m_markers = 0;
    int m_zones = 0;
    QSet<QString> m_removed;
    // (owner, zone name) -> member -> read-write, as the server has it now.
    QMap<std::pair<QString, QString>, QMap<QString, bool>> m_members;
};

void runSeed(int round, bool sharing)
{
    const QString replay = qEnvironmentVariable("WENK_SYNC_SEED");
    const quint32 seed = replay.isEmpty() ? 4900 + quint32(round) : replay.toUInt();
    std::printf("[ seed ] SyncConvergenceTest WENK_SYNC_SEED=%u\n", seed);
    std::fflush(stdout);
    SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
    // Memory-backed when the system has it: thousands of commits.
    const QString parent = QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm"_s : QDir::tempPath();
    QTemporaryDir temp(parent + u"/wenk-sync-XXXXXX"_s);
    ASSERT_TRUE(temp.isValid());
    World world(seed, temp.path(), sharing);
    world.run(qEnvironmentVariableIsSet("WENK_SYNC_STEPS") ? qEnvironmentVariableIntValue("WENK_SYNC_STEPS") : 2500);
    world.settle();
}

// One test per seed, so that each fits the test timeout on its own.
const auto seeds = ::testing::Range(0, qEnvironmentVariableIsEmpty("WENK_SYNC_SEED") ? test::rounds(4) : 1);

class SyncConvergenceTest : public ::testing::TestWithParam<int> {};

TEST_P(SyncConvergenceTest, DevicesOfEachUserConvergeAndNoMarkerIsLost)
{
    runSeed(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncConvergenceTest, seeds);

// With folders shared between users. A run of a seed is the same each time
// for the same engine, so CI's seeds (4900-4903) stay green until a change
// of the engine breaks one, or moves the stream of choices onto a fault not
// yet mended: a long sweep of seeds 4900-5249 still fails 6 of 350
// (4944 4973 5082 5105 5141 5220), not all traced yet.
// - 4973: a note moved from the owner's own zone into a new shared folder
//   keeps the old zone's base text, and another owner's record of it is
//   merged against that base: a word lost.
class SharedFolderConvergenceTest : public ::testing::TestWithParam<int> {};

TEST_P(SharedFolderConvergenceTest, MembersSeeTheOwnersFolderAndNoMarkerIsLost)
{
    runSeed(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SharedFolderConvergenceTest, seeds);

} // namespace
