// Two users' devices edit, create, delete, trash, rename, pin, set and attach
// at random while fetching and sending in random order through outages,
// lost replies and deaths between transactions. After quiet passes each
// user's devices hold equal rows and files, and no marker word that no
// device removed after seeing it is lost.
#include "SyncDevice.h"

#include "Database/LocalStoreFixture.h"
#include "Platform/ContentHash.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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
    // Dies at the `calls`-th call from now (0: never).
    int dieAfter = 0;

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
    QMap<QString, QByteArray> files; // attachment path -> bytes
    bool operator==(const Snapshot &) const = default;
};

const QRegularExpression markerPattern(u"\\[m\\d+\\]"_s);

class World {
public:
    World(quint32 seed, const QString &folder) : m_random(seed)
    {
        const QStringList owners = {u"alice"_s, u"alice"_s, u"bob"_s, u"bob"_s, u"bob"_s};
        for (int i = 0; i < owners.size(); ++i) {
            Device device{owners[i], nullptr, nullptr};
            device.sync = std::make_unique<SyncDevice>(m_server, owners[i], folder + u"/d"_s + QString::number(i),
                                                       u"Device"_s + QString::number(i), 250, 1 + pick(6));
            device.dying = std::make_shared<DyingTransport>(device.sync->transport);
            m_devices.push_back(std::move(device));
            restart(m_devices.back());
        }
    }

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            Device &device = m_devices[pick(int(m_devices.size()))];
            ++m_tick;
            try {
                act(device);
            } catch (const DeviceDied &) {
                restart(device);
            }
        }
    }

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
                device.sync->pass();
                const SyncStatus status = device.sync->engine->status();
                EXPECT_EQ(status.phase, SyncStatus::Phase::idle);
                if (status.sent != 0 || status.received != 0) quiet = false;
            }
        }
        ASSERT_TRUE(quiet) << "still moving after 12 cycles of passes";
        for (const QString &user : {u"alice"_s, u"bob"_s}) {
            std::optional<Snapshot> first;
            for (const Device &device : m_devices) {
                if (device.user != user) continue;
                EXPECT_EQ(device.sync->store->pendingUploadCount(), 0) << device.sync->name.toStdString();
                const Snapshot snapshot = snapshotOf(device);
                if (!first) first = snapshot;
                else if (!(snapshot == *first)) ADD_FAILURE() << "devices of " << user.toStdString() << " differ:\n"
                                                             << difference(*first, snapshot).toStdString();
            }
            checkMarkers(user, *first);
            qsizetype copies = 0;
            for (const QString &note : std::as_const(first->notes)) copies += note.contains(u"(conflict, "_s);
            std::printf("[ seed ] %s: %lld notes, %lld conflict copies, %lld attachments\n", qPrintable(user),
                        qint64(first->notes.size()), qint64(copies), qint64(first->files.size()));
        }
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
        if (what < 30) {
            if (notes.isEmpty()) return create(device);
            edit(device, notes[pick(int(notes.size()))]);
        } else if (what < 36) {
            create(device);
        } else if (what < 39) {
            if (notes.isEmpty()) return;
            const StoredNote &note = notes[pick(int(notes.size()))];
            for (const auto &match : markerPattern.globalMatch(note.body)) m_removed.insert(match.captured());
            d.store->removeNote(note.id, now());
        } else if (what < 42) {
            if (notes.isEmpty()) return;
            const StoredNote &note = notes[pick(int(notes.size()))];
            d.store->setTrashed(note.id, !note.isTrashed, now());
        } else if (what < 45) {
            if (notes.isEmpty()) return;
            d.store->setRelPath(notes[pick(int(notes.size()))].id, randomPath(), now());
        } else if (what < 49) {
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
        } else if (what < 52) {
            static const QStringList keys = {u"theme"_s, u"font"_s, u"size"_s};
            d.store->setSetting(keys[pick(3)], QString::number(pick(5)), now());
        } else if (what < 56) {
            const QString path = u"img/"_s + QString::number(pick(4)) + u".png"_s;
            const QByteArray bytes = "png " + QByteArray::number(pick(6));
            writeFile(d.file(path), bytes);
            d.store->recordAttachment(path, bytes);
        } else if (what < 78) {
            d.tryPass();
        } else if (what < 84) {
            try {
                if (pick(2)) d.engine->fetchAll();
                else d.engine->sendRound();
            } catch (const Error &) {
            }
        } else if (what < 89) {
            d.loopback->setReachable(!d.loopback->reachable());
        } else if (what < 94) {
            d.transport->loseReplies = !d.transport->loseReplies;
        } else if (what < 97) {
            device.dying->dieAfter = 1 + pick(4);
        } else {
            restart(device);
        }
    }

    QString randomPath()
    {
        static const QStringList folders = {QString(), u"Work"_s, u"Home/Trips"_s};
        const QString folder = folders[pick(3)];
        const QString name = u"Note "_s + QString::number(pick(8)) + u".md"_s;
        return folder.isEmpty() ? name : folder + u'/' + name;
    }

    void create(Device &device)
    {
        const QString text = u"# Note\n"_s + marker() + u'\n';
        // Ids from the seed, so that a replay makes the same ones.
        QByteArray bytes(16, Qt::Uninitialized);
        for (char &byte : bytes) byte = char(pick(256));
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        device.sync->store->createNote(text, randomPath(), QUuid::fromRfc4122(bytes), now());
        m_owner.insert(m_markers, device.user);
    }

    void edit(Device &device, const StoredNote &note)
    {
        QStringList lines = note.body.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        const int how = pick(3);
        const QString word = marker();
        m_owner.insert(m_markers, device.user);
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
                snapshot.files.insert(attachment.relPath, readFile(device.sync->file(attachment.relPath)));
            return 0;
        });
        return snapshot;
    }

    static QString difference(const Snapshot &a, const Snapshot &b)
    {
        QString text;
        const auto compare = [&](const char *what, const auto &x, const auto &y) {
            QSet<QString> keys;
            for (auto it = x.cbegin(); it != x.cend(); ++it) keys.insert(it.key());
            for (auto it = y.cbegin(); it != y.cend(); ++it) keys.insert(it.key());
            for (const QString &key : keys) {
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
        return text;
    }

    void checkMarkers(const QString &user, const Snapshot &snapshot) const
    {
        QSet<QString> present;
        for (const QString &note : snapshot.notes)
            for (const auto &match : markerPattern.globalMatch(note)) present.insert(match.captured());
        int lost = 0;
        for (auto it = m_owner.cbegin(); it != m_owner.cend(); ++it) {
            if (it.value() != user) continue;
            const QString word = u"[m"_s + QString::number(it.key()) + u']';
            if (m_removed.contains(word) || present.contains(word)) continue;
            if (++lost <= 5) ADD_FAILURE() << user.toStdString() << " lost " << word.toStdString();
        }
        EXPECT_EQ(lost, 0);
    }

    std::mt19937 m_random;
    std::shared_ptr<LoopbackServer> m_server = std::make_shared<LoopbackServer>();
    std::vector<Device> m_devices;
    qint64 m_tick = 0;
    int m_markers = 0;
    QHash<int, QString> m_owner; // marker number -> the user whose device wrote it
    QSet<QString> m_removed;
};

TEST(SyncConvergenceTest, DevicesOfEachUserConvergeAndKeepEveryMarker)
{
    const QString replay = qEnvironmentVariable("WENK_SYNC_SEED");
    const int rounds = replay.isEmpty() ? test::rounds(4) : 1;
    for (int round = 0; round < rounds; ++round) {
        const quint32 seed = replay.isEmpty() ? 4900 + quint32(round) : replay.toUInt();
        std::printf("[ seed ] SyncConvergenceTest WENK_SYNC_SEED=%u\n", seed);
        std::fflush(stdout);
        SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
        // Memory-backed when the system has it: thousands of commits.
        const QString parent = QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm"_s : QDir::tempPath();
        QTemporaryDir temp(parent + u"/wenk-sync-XXXXXX"_s);
        ASSERT_TRUE(temp.isValid());
        World world(seed, temp.path());
        world.run(2000);
        world.settle();
        if (::testing::Test::HasFailure()) return;
    }
}

} // namespace
