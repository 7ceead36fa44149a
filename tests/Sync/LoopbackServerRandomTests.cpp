// Many devices of several users save, delete, share and fetch at random on
// one server; every device's view, built only from what its fetches gave,
// ends equal to the live records its user sees.
#include "Sync/LoopbackServer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cstdio>
#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QStringList users = {u"alice"_s, u"bob"_s, u"carol"_s};

// The zone each user shares, as its owner spells it.
QString shareZone(const QString &owner)
{
    return u"Share-"_s + owner + u"|__defaultOwner__"_s;
}

// A restart replaces the transport and nothing else here. `view` and `token` change together in
// `fetchPage`, after a whole page, and so describe the same point.
struct Device {
    QString user;
    std::unique_ptr<LoopbackTransport> transport;
    // What the device keeps across a restart, as the engine's database
    // would: its records and its last saved token.
    QHash<SyncRef, SyncRecord> view;
    std::optional<QByteArray> token;
};

// Throws random operations at one server and keeps its own account of them: `m_members` records
// who was let into which zone, `m_lastTags` the last tag saved there. `settle()` holds the
// devices' views against the server's records in the zones that `m_members` lets them see. One
// generator makes the choices, so an added or moved `pick` changes what a known seed replays.
class World {
public:
    World(quint32 seed) : m_random(seed)
    {
        for (const QString &user : users) m_members.insert(user, {});
        for (const QString &user : {u"alice"_s, u"alice"_s, u"bob"_s, u"bob"_s, u"carol"_s}) {
            m_devices.push_back(Device{user, nullptr, {}, std::nullopt});
            restart(m_devices.back());
        }
    }

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            Device &device = m_devices[pick(int(m_devices.size()))];
            // Of 100 steps about 45 save, 10 delete, 3 share, 2 unshare, 25 fetch, 7 switch the
            // connection on or off, 3 restart, and 5 fetch but die before keeping the page.
            const int what = pick(100);
            if (what < 45) save(device);
            else if (what < 55) remove(device);
            else if (what < 58) share();
            else if (what < 60) unshare();
            else if (what < 85) fetchPage(device);
            else if (what < 92) device.transport->setReachable(!device.transport->reachable());
            else if (what < 95) restart(device);
            else fetchPage(device, true);
            // A failed ASSERT leaves only the helper it stands in, so the loop has to ask for
            // itself.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    // Every device online fetches to the end and compares.
    void settle()
    {
        for (Device &device : m_devices) {
            // `fetchPage` returns false when offline, which would pass for the end of the data.
            device.transport->setReachable(true);
            for (int fetches = 0;; ++fetches) {
                ASSERT_LT(fetches, 100000) << "fetching never ends for " << device.user.toStdString();
                if (!fetchPage(device)) break;
            }
            QHash<SyncRef, SyncRecord> expected;
            for (const QString &zone : visibleZones(device)) {
                for (SyncRecord record : device.transport->storedRecords(zone)) {
                    // Records compare with their zone, so it must be spelled the way the device's
                    // fetches spell it.
                    record.zone = zone;
                    expected.insert(SyncRef{record.name, zone}, record);
                }
            }
            QHash<SyncRef, SyncRecord> seen;
            for (auto it = device.view.cbegin(); it != device.view.cend(); ++it) {
                // Share records are not among `storedRecords`, so they are checked apart: one
                // whose zone the user can no longer see should have left the view with that zone.
                if (it->type != u"Share") seen.insert(it.key(), *it);
                else EXPECT_TRUE(visibleZones(device).contains(it.key().zone)) << it.key().zone.toStdString();
            }
            // Equal sizes, together with the loop below, leave no room for an extra record in the
            // view.
            EXPECT_EQ(seen.size(), expected.size()) << device.user.toStdString();
            EXPECT_EQ(device.transport->storedRecordCount(), expected.size());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_EQ(seen.value(it.key()), *it) << device.user.toStdString() << " " << it.key().name.toStdString()
                                                      << " in " << it.key().zone.toStdString();
        }
    }

private:
    // Gives 0 to n - 1, and `n` must be above 0. The plain remainder yields the same numbers with
    // every standard library, which std::uniform_int_distribution does not promise.
    int pick(int n) { return int(m_random() % quint32(n)); }

    void restart(Device &device)
    {
        // Batches of 1 to 6 records and pages of 1 to 7: a token kept from before must go on
        // working when the page size changes.
        device.transport = std::make_unique<LoopbackTransport>(m_server, device.user, 1 + pick(6), 1 + pick(7));
    }

    // The zones the device's user may see, as the user spells them.
    QStringList visibleZones(const Device &device) const
    {
        QStringList zones{QString(), shareZone(device.user)};
        for (const QString &owner : users)
            if (m_members.value(owner).contains(device.user)) zones.append(u"Share-"_s + owner + u'|' + owner);
        return zones;
    }

    // A read-only member has false stored and a stranger falls back to false, so neither gets the
    // zone listed.
    QStringList writableZones(const Device &device) const
    {
        QStringList zones{QString(), shareZone(device.user)};
        for (const QString &owner : users)
            if (m_members.value(owner).value(device.user, false)) zones.append(u"Share-"_s + owner + u'|' + owner);
        return zones;
    }

    // A tag as the device knows it, an old one, or none.
    std::optional<QString> tagFor(const Device &device, const SyncRef &ref)
    {
        switch (pick(3)) {
        case 0: return device.view.value(ref).changeTag;
        case 1: return std::nullopt;
        // Tag numbers are written in base 36: 35 is `tz`, 36 is `t10`. The draw runs from 1 to the
        // highest number seen and may hit the current tag; std::max keeps `pick` from getting 0.
        default: return u"t"_s + QString::number(1 + pick(int(std::max<qint64>(1, m_highestTag))), 36);
        }
    }

    // A zone key as the device spells it, as owner and zone name.
    static std::pair<QString, QString> ownerZone(const Device &device, const QString &zone)
    {
        if (zone.isEmpty()) return {device.user, u"WenkZone"_s};
        // `Share-alice|__defaultOwner__` from alice and `Share-alice|alice` from bob both become
        // alice and `Share-alice`, so their tags are tracked as those of one zone.
        const qsizetype bar = zone.lastIndexOf(u'|');
        const QString owner = zone.mid(bar + 1);
        return {owner == u"__defaultOwner__" ? device.user : owner, zone.left(bar)};
    }

    SyncRef target(const Device &device, bool anyZone)
    {
        QStringList zones = writableZones(device);
        if (anyZone) {
            // Also zones shared read-only, or not at all.
            zones = {QString()};
            for (const QString &owner : users)
                zones.append(owner == device.user ? shareZone(owner) : u"Share-"_s + owner + u'|' + owner);
        }
        // With eight names in a zone, devices often meet on the same record.
        return SyncRef{u"Note:"_s + QString::number(pick(8)), zones[pick(int(zones.size()))]};
    }

    void save(Device &device)
    {
        QList<SyncRecord> records;
        const int count = 1 + pick(device.transport->maxBatchSize());
        QSet<SyncRef> taken;
        for (int i = 0; i < count; ++i) {
            const SyncRef ref = target(device, pick(10) == 0);
            // A record goes into a batch once: failures are keyed by record, so two failures of
            // one would count as one and the sum checked below would not match.
            if (taken.contains(ref)) continue;
            taken.insert(ref);
            records.append(SyncRecord(ref.name, std::nullopt, {{u"body"_s, SyncValue::integer(pick(1000))}},
                                      tagFor(device, ref), QByteArray("sys"), ref.zone));
        }
        try {
            const SyncSendResult result = device.transport->send(records, {});
            ASSERT_EQ(result.saved.size() + result.failed.size(), records.size());
            // Tags rise with every change the server takes in the zone.
            for (const SyncRecord &saved : result.saved) {
                bool ok = false;
                const qint64 number = saved.changeTag.value_or(u"?"_s).sliced(1).toLongLong(&ok, 36);
                ASSERT_TRUE(ok) << saved.changeTag.value_or(QString()).toStdString();
                qint64 &last = m_lastTags[ownerZone(device, saved.zone)];
                // Greater, not greater by one: deletions and shares take numbers in the zone too.
                ASSERT_GT(number, last);
                last = number;
                m_highestTag = std::max(m_highestTag, number);
            }
        } catch (const SyncFailure &failure) {
            ASSERT_EQ(failure.error().kind, SyncError::Kind::NetworkUnavailable);
        }
    }

    void remove(Device &device)
    {
        const SyncRef ref = target(device, pick(5) == 0);
        try {
            const SyncSendResult result =
                device.transport->send({}, {SyncDelete{ref.name, tagFor(device, ref), std::nullopt, ref.zone}});
            ASSERT_EQ(result.deleted.size() + result.failed.size(), 1);
            // A deletion in a zone the user cannot see is reported as done though the record
            // stays, so absence is checked just where the user may write.
            if (!result.deleted.isEmpty() && writableZones(device).contains(ref.zone)) {
                EXPECT_FALSE(device.transport->storedRecord(ref.name, ref.zone));
            }
        } catch (const SyncFailure &failure) {
            ASSERT_EQ(failure.error().kind, SyncError::Kind::NetworkUnavailable);
        }
    }

    void share()
    {
        const QString owner = users[pick(3)];
        QString member = users[pick(3)];
        if (member == owner) return;
        const bool readWrite = pick(3) != 0;
        m_server->setShareTitle(u"Trip "_s + QString::number(pick(3)), shareZone(owner), owner);
        m_server->share(shareZone(owner), owner, member, readWrite);
        m_members[owner].insert(member, readWrite);
    }

    void unshare()
    {
        const QString owner = users[pick(3)];
        const QString member = users[pick(3)];
        m_server->unshare(shareZone(owner), owner, member);
        m_members[owner].remove(member);
    }

    // One page into the view; sometimes the device dies before it keeps
    // it, and resumes from its last token. True when more is coming.
    bool fetchPage(Device &device, bool dies = false)
    {
        SyncFetchResult page;
        try {
            page = device.transport->fetch(device.token);
        } catch (const SyncFailure &failure) {
            EXPECT_EQ(failure.error().kind, SyncError::Kind::NetworkUnavailable);
            return false;
        }
        // The page was handed out, but neither view nor token took it in, so the next fetch asks
        // from the old token and has to get those changes again.
        if (dies) {
            restart(device);
            return true;
        }
        // Removed zones go first: should the same page bring records of a zone shared anew,
        // clearing it afterwards would drop them.
        for (const QString &zone : std::as_const(page.removedZones))
            device.view.removeIf([&](const auto &entry) { return entry.key().zone == zone; });
        for (const SyncRecord &record : std::as_const(page.changed)) device.view.insert(SyncRef{record.name, record.zone}, record);
        for (const SyncRef &ref : std::as_const(page.deleted)) device.view.remove(ref);
        device.token = page.token;
        return page.moreComing;
    }

    std::mt19937 m_random;
    std::shared_ptr<LoopbackServer> m_server = std::make_shared<LoopbackServer>();
    // The vector grows only in the constructor, so a `Device &` held during a step stays valid.
    std::vector<Device> m_devices;
    QHash<QString, QHash<QString, bool>> m_members; // owner -> member -> read-write
    // The last tag saved in each zone, by owner and name.
    QHash<std::pair<QString, QString>, qint64> m_lastTags;
    qint64 m_highestTag = 0;
};

TEST(LoopbackServerRandomTest, EveryViewEndsEqualToWhatItsUserSees)
{
    const QString replay = qEnvironmentVariable("WENK_SYNC_SEED");
    const int rounds = replay.isEmpty() ? test::rounds(20) : 1;
    for (int round = 0; round < rounds; ++round) {
        // WENK_SYNC_SEED replays a single run; without it the seeds count up from 4800, so plain
        // runs repeat the same ones.
        const quint32 seed = replay.isEmpty() ? 4800 + quint32(round) : replay.toUInt();
        std::printf("[ seed ] WENK_SYNC_SEED=%u\n", seed);
        SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
        World world(seed);
        world.run(4000);
        if (::testing::Test::HasFatalFailure()) return;
        world.settle();
        // Stopping at the first failure leaves its seed as the last one printed.
        if (::testing::Test::HasFailure()) return;
    }
}

} // namespace
