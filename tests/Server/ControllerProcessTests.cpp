// Devices as the application runs sync, each a process of its own
// (wenk-sync-controller-device: the sync controller, its own home, XDG
// folders, data folder and keyring stand-in, a synced folder mirrored)
// against wenk-sync-server processes on 127.0.0.1. Passes come from the
// controller's own triggers; the tests only move each device's clock ahead
// where a retry waits and ask for a pass at the end.
#include "CkBackends.h"
#include "Cloud/HttpCkService.h"
#include "ControllerDevice.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <random>

#include <utime.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QString offlineNotice = u"Offline — changes will upload when you’re back online."_s;

// Each note has one file with its text, each file one note.
void expectFolderHoldsTheNotes(const QString &folder, const QJsonObject &notes, const std::string &who)
{
    QHash<QString, QString> files = folderFiles(folder);
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        const QString entry = it.value().toString();
        const QString path = entry.section(u'\n', 0, 0);
        if (path.endsWith(u" (trashed)"_s)) continue;
        const QString body = entry.section(u'\n', 1);
        EXPECT_TRUE(files.contains(path)) << who << ": no file for the note " << path.toStdString();
        EXPECT_EQ(files.take(path), body) << who << ": " << path.toStdString();
    }
    EXPECT_TRUE(files.isEmpty()) << who << ": files without a note: " << files.keys().join(u", "_s).toStdString();
}

TEST(ControllerProcesses, DevicesSyncThroughOutagesAndTheServerSaysWhyItRefuses)
{
    QTemporaryDir folder;
    ServerProcess server(folder.filePath(u"server"_s), {});
    const QByteArray aliceKey = syncServerAddUser(server.data(), u"alice"_s);
    ControllerDevice laptop(folder.filePath(u"laptop"_s), u"alice"_s, u"Laptop"_s);
    ControllerDevice desk(folder.filePath(u"desk"_s), u"alice"_s, u"Desk"_s);
    laptop.ask(u"create\t"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u"\tPlan.md\t"_s
               + encodedField(u"# Plan\n"_s));
    laptop.turnOn(server.url(), aliceKey, false);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(laptop.waitForStatus([](const QStringList &status) { return status.value(3) == u"Synced just now"_s; }))
        << laptop.status().join(u' ').toStdString();
    QDirIterator config(laptop.dataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (config.hasNext()) {
        const QString path = config.next();
        if (path.endsWith(u"/keyring"_s) || path.endsWith(u".sqlite"_s) || path.contains(u".sqlite-"_s)) continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(aliceKey)) << "the key is in " << path.toStdString();
    }
    desk.turnOn(server.url(), aliceKey, false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(desk.titles(), QStringList{u"Plan.md"_s});

    // The server stops: offline, tried again in 20 s, converged once back.
    server.kill();
    laptop.ask(u"create\t"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u"\tTrip.md\t"_s
               + encodedField(u"# Trip\n"_s));
    EXPECT_EQ(laptop.ask(u"sync"_s).value(0), u"failed"_s);
    QStringList status = laptop.status();
    EXPECT_EQ(status.value(2), offlineNotice);
    EXPECT_EQ(status.value(3), u"Not synced · 1 waiting to upload"_s);
    EXPECT_GT(status.value(5).toInt(), 15000);
    EXPECT_LE(status.value(5).toInt(), 20000);
    server.start();
    EXPECT_EQ(laptop.ask(u"advance\t10000"_s).value(0), u"ok"_s);
    QThread::msleep(300);
    EXPECT_EQ(laptop.status().value(1), u"1"_s) << "no pass before the retry";
    EXPECT_EQ(laptop.ask(u"advance\t10000"_s).value(0), u"ok"_s);
    EXPECT_TRUE(laptop.waitForStatus([](const QStringList &status) { return status.value(1) == u"0"_s; }))
        << laptop.status().join(u' ').toStdString();
    status = laptop.status();
    EXPECT_EQ(status.value(2), QString()) << "the notice goes";
    EXPECT_EQ(status.value(3), u"Synced just now"_s);
    // The desk hears of it through its long poll, unasked.
    EXPECT_TRUE(waitUntil([&] { return desk.titles() == QStringList{u"Plan.md"_s, u"Trip.md"_s}; }, 40000))
        << desk.titles().join(u", "_s).toStdString();

    // The key revoked: the notice says to check it, nothing is lost here.
    QProcess revoke;
    revoke.start(QStringLiteral(WENK_SYNC_SERVER_PATH), {u"--data"_s, server.data(), u"revoke"_s, u"alice"_s});
    ASSERT_TRUE(revoke.waitForFinished(20000));
    ASSERT_EQ(revoke.exitCode(), 0);
    desk.ask(u"sync"_s);
    EXPECT_EQ(desk.status().value(2),
              u"The sync server no longer accepts this device’s key. Your notes stay on this device; check the key "
              u"in Sync settings."_s);
    EXPECT_EQ(desk.titles(), (QStringList{u"Plan.md"_s, u"Trip.md"_s})) << "nothing lost here";
}

QString createCommand(const QString &path, const QString &text)
{
    return u"create\t"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'\t' + encodedField(path) + u'\t'
           + encodedField(text);
}

TEST(ControllerProcesses, AFullServerWaitsAtLeastAQuarterHour)
{
    QTemporaryDir folder;
    ServerProcess server(folder.filePath(u"server"_s), {});
    const QByteArray key = syncServerAddUser(server.data(), u"carol"_s, {u"--quota"_s, u"1K"_s});
    ControllerDevice laptop(folder.filePath(u"laptop"_s), u"carol"_s, u"Laptop"_s);
    laptop.turnOn(server.url(), key, false);
    if (HasFatalFailure()) return;
    laptop.ask(createCommand(u"Big.md"_s, u"# Big\n"_s + QString(4000, u'x')));
    EXPECT_EQ(laptop.ask(u"sync"_s).value(0), u"failed"_s);
    // The pending count's own pass comes and fails the same way.
    QThread::msleep(3500);
    laptop.ask(u"wait"_s);
    QStringList status = laptop.status();
    EXPECT_EQ(status.value(2), u"The sync server is full. Changes stay on this device until there’s space."_s);
    EXPECT_EQ(status.value(1), u"1"_s);
    const int wait = status.value(5).toInt();
    EXPECT_GE(wait, 890000) << "no try before 900 s";
    // Up to 10 s before it is due: no pass came meanwhile.
    laptop.ask(u"advance\t"_s + QString::number(wait - 10000));
    QThread::msleep(300);
    status = laptop.status();
    EXPECT_EQ(status.value(1), u"1"_s);
    EXPECT_GT(status.value(5).toInt(), 0);
    EXPECT_LE(status.value(5).toInt(), 10000);
}

TEST(ControllerProcesses, AnotherUsersKeyTakesEverythingThereAndDeletesNothingHere)
{
    QTemporaryDir folder;
    ServerProcess server(folder.filePath(u"server"_s), {});
    const QByteArray aliceKey = syncServerAddUser(server.data(), u"alice"_s);
    const QByteArray bobKey = syncServerAddUser(server.data(), u"bob"_s);
    const QStringList all = {u"A.md"_s, u"B.md"_s, u"C.md"_s};
    ControllerDevice laptop(folder.filePath(u"laptop"_s), u"alice"_s, u"Laptop"_s);
    for (const QString &name : all) laptop.ask(createCommand(name, u"# "_s + name + u'\n'));
    laptop.turnOn(server.url(), aliceKey, false);
    if (HasFatalFailure()) return;

    ASSERT_EQ(laptop.ask(u"signin\t"_s + server.url() + u'\t' + QString::fromLatin1(bobKey)).value(0), u"ok"_s);
    // Bob's own new device finds all three once the laptop has sent them.
    ControllerDevice bobs(folder.filePath(u"bobs"_s), u"bob"_s, u"Bobs"_s);
    bobs.turnOn(server.url(), bobKey, false);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitUntil(
        [&] {
            bobs.ask(u"sync"_s);
            return bobs.titles() == all;
        },
        30000))
        << bobs.titles().join(u", "_s).toStdString();
    EXPECT_EQ(laptop.titles(), all) << "nothing deleted here";
    EXPECT_EQ(laptop.status().value(1), u"0"_s);
    // Alice's still has them too.
    ControllerDevice alices(folder.filePath(u"alices"_s), u"alice"_s, u"Alices"_s);
    alices.turnOn(server.url(), aliceKey, false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(alices.titles(), all);
}

// Devices of two users editing at random, the server and a device killed
// in the middle; the markers words each user added and did not remove.
class ControllerWorld : public RandomEdits {
public:
    // `options` add a user's own options to "add-user" (an e-mail).
    ControllerWorld(quint32 seed, const QString &folder, const QStringList &owners,
                    const QHash<QString, QStringList> &options = {})
        : RandomEdits(seed), m_server(folder + u"/server"_s, {})
    {
        for (const QString &user : owners)
            if (!m_keys.contains(user)) m_keys.insert(user, syncServerAddUser(m_server.data(), user, options.value(user)));
        for (int i = 0; i < owners.size(); ++i) {
            m_devices.push_back(std::make_unique<ControllerDevice>(folder + u"/home"_s + QString::number(i),
                                                                   owners[i], u"Device"_s + QString::number(i)));
            m_devices.back()->turnOn(m_server.url(), m_keys.value(owners[i]), true);
        }
    }

    // Runs `act` on a random device `steps` times; at one step the server is
    // killed and started again a few steps later, at another a device is
    // killed inside a fetch or send of its own and started again.
    void run(int steps, const std::function<void(ControllerDevice &)> &act)
    {
        const int serverAt = pick(steps);
        const int serverBack = serverAt + 1 + pick(4);
        const int killAt = pick(steps);
        for (int step = 0; step < steps; ++step) {
            ControllerDevice &device = *m_devices[size_t(pick(int(m_devices.size())))];
            if (step == serverAt) {
                m_server.kill();
                record(u"server killed"_s);
            }
            if (step == serverBack) {
                m_server.start();
                record(u"server started"_s);
            }
            if (step == killAt) {
                const QString kind = pick(2) ? u"send"_s : u"fetch"_s;
                // Set before the edit: its sending starts at once. A step
                // that left nothing to send is killed in a fetch instead.
                bool killed = device.killWithin(kind, 1, u"settle"_s, [&] { act(device); });
                if (!killed && kind == u"send"_s) killed = device.killWithin(u"fetch"_s, 1, u"settle"_s);
                EXPECT_TRUE(killed) << device.name().toStdString() << " " << kind.toStdString();
                record(device.name() + u" killed in a "_s + kind);
            }
            act(device);
            const int what = pick(10);
            // Time passes: the delayed passes (the pending count's, the
            // mirror's, a retry's) come due.
            if (what < 2) device.ask(u"advance\t"_s + QString::number(what ? 25000 : 3000));
            else if (what < 3) device.ask(u"wait"_s);
        }
        if (!m_server.isRunning()) m_server.start();
    }

    // Passes until a whole round of them moves nothing; then each user's
    // devices hold the same, nothing pending, each folder its notes, and
    // every marker word not removed is in a note or a conflict copy.
    void settle(const std::function<void(DeviceProcess &, const QJsonObject &)> &check = {}, bool acrossUsers = false)
    {
        bool quiet = false;
        for (int cycle = 0; cycle < 15 && !quiet; ++cycle) {
            quiet = true;
            for (const auto &device : m_devices) {
                const QStringList answer = device->ask(u"settle"_s);
                if (answer.value(0) != u"ok"_s || answer.value(1) != u"0"_s || answer.value(2) != u"0"_s
                    || answer.value(3) != u"0"_s)
                    quiet = false;
                if (answer.value(0) != u"ok"_s) device->ask(u"advance\t30000"_s);
            }
        }
        ASSERT_TRUE(quiet) << "still moving after 15 rounds of passes";
        std::vector<DeviceProcess *> devices;
        for (const auto &device : m_devices) devices.push_back(device.get());
        expectConverged(
            devices,
            [&](DeviceProcess &device, const QJsonObject &snapshot) {
                expectFolderHoldsTheNotes(static_cast<ControllerDevice &>(device).folder(),
                                          snapshot.value(u"notes"_s).toObject(), device.name().toStdString());
                if (check) check(device, snapshot);
            },
            acrossUsers);
    }

    const std::vector<std::unique_ptr<ControllerDevice>> &devices() const { return m_devices; }

    // The names of the zones whose share the server holds live for `user`,
    // as the user's own changes from the beginning list them.
    QSet<QString> liveShares(const QString &user) const
    {
        HttpCkService service(QUrl(m_server.url()), m_keys.value(user));
        QSet<QString> zones;
        QByteArray token;
        for (;;) {
            const ChangesPage page = service.changes(RecordScope::Private, token, 200);
            for (const RecordChange &change : page.changes)
                if (change.type == shareRecordType && change.record) zones.insert(change.zone.name);
            token = page.token;
            if (!page.moreComing) return zones;
        }
    }

private:
    ServerProcess m_server;
    QHash<QString, QByteArray> m_keys;
    std::vector<std::unique_ptr<ControllerDevice>> m_devices;
};

// Edits through the synced library: marker words, creates, deletes, moves
// into other folders, renames in place.
void editLibrary(ControllerWorld &world, ControllerDevice &device)
{
    const auto ok = [&](const QString &command) {
        const QStringList answer = device.ask(command);
        world.record(device.name() + u' ' + decodedField(command) + u" -> "_s + decodedField(answer.join(u' ')));
        // A device that stalled is killed before it may have read the
        // command, and a note the sync took away since "ids" takes no
        // edit: whatever words it added don't count.
        if (answer.value(0) == u"stalled"_s || answer.value(0) == u"gone"_s) world.forget(decodedField(command));
        // A device killed meanwhile answers the next command "stalled".
        EXPECT_TRUE(answer.value(0) == u"ok"_s || answer.value(0) == u"stalled"_s || answer.value(0) == u"gone"_s)
            << device.name().toStdString() << " " << command.toStdString() << ": "
            << decodedField(answer.value(1)).toStdString();
        return answer;
    };
    const QStringList listed = ok(u"ids"_s);
    if (listed.value(0) == u"stalled"_s) return;
    const QStringList ids = listed.value(1).split(u' ', Qt::SkipEmptyParts);
    const QString id = ids.isEmpty() ? QString() : ids[world.pick(int(ids.size()))];
    const int what = world.pick(100);
    if (id.isEmpty() || what < 20) {
        ok(u"create\t"_s + world.randomID() + u'\t' + encodedField(world.randomFolder() + world.randomName()) + u'\t'
           + encodedField(u"# Note\n"_s + world.marker(device) + u'\n'));
    } else if (what < 70) {
        const QString command = world.pick(2) ? u"append\t"_s : u"replace\t"_s;
        world.forget(decodedField(ok(command + id + u'\t' + encodedField(world.marker(device))).value(1)));
    } else if (what < 78) {
        world.forget(decodedField(ok(u"remove\t"_s + id).value(1)));
    } else if (what < 89) {
        ok(u"move\t"_s + id + u'\t' + encodedField(world.randomFolder() + world.randomName()));
    } else {
        // A rename: the same folder, another name.
        const QJsonObject notes = device.snapshot().value(u"notes"_s).toObject();
        const QString path = notes.value(id).toString().section(u'\n', 0, 0);
        const QString folder = path.contains(u'/') ? path.section(u'/', 0, -2) + u'/' : QString();
        ok(u"move\t"_s + id + u'\t' + encodedField(folder + u"Renamed "_s + QString::number(world.pick(4)) + u".md"_s));
    }
}

// The seeds of a randomized test: CI's rounds, or the one WENK_SYNC_SEED names.
QList<int> seeds(int ciRounds)
{
    if (!qEnvironmentVariableIsEmpty("WENK_SYNC_SEED")) return {qEnvironmentVariableIntValue("WENK_SYNC_SEED")};
    QList<int> all;
    for (int seed = 0; seed < rounds(ciRounds); ++seed) all.append(seed);
    return all;
}

// The failures recorded so far in the running test.
int failuresSoFar()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// A failed seed's folders stay for a look at each device's "sync.log".
void keepOnFailure(QTemporaryDir &folder, int failuresBefore)
{
    if (failuresSoFar() == failuresBefore) return;
    folder.setAutoRemove(false);
    std::printf("[ kept ] %s\n", qPrintable(folder.path()));
}

TEST(ControllerProcesses, TwoUsersConvergeThroughTheirOwnTriggersAKilledServerAndAKilledDevice)
{
    for (const int seed : seeds(1)) {
        SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
        QTemporaryDir folder;
        const int failures = failuresSoFar();
        ControllerWorld world(quint32(5500 + seed), folder.path(), {u"alice"_s, u"alice"_s, u"bob"_s});
        if (HasFatalFailure()) return;
        world.run(80, [&](ControllerDevice &device) { editLibrary(world, device); });
        world.settle();
        keepOnFailure(folder, failures);
        if (HasFatalFailure()) return;
    }
}

bool writeFile(const QString &path, const QString &text, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// Edits in the synced folder, as a user's editor and shell make them: in
// place, a temporary file renamed over, touches, moves into other folders,
// folder renames, deletions, new files.
void editFolder(ControllerWorld &world, ControllerDevice &device)
{
    const QString root = device.folder() + u'/';
    const QHash<QString, QString> texts = folderFiles(device.folder());
    QStringList files = texts.keys();
    files.sort();
    const QString file = files.isEmpty() ? QString() : files[world.pick(int(files.size()))];
    const QString folderOfFile = file.contains(u'/') ? file.section(u'/', 0, -2) + u'/' : QString();
    const int what = world.pick(100);
    world.record(device.name() + u" disk edit "_s + QString::number(what) + u" of "_s + file);
    if (file.isEmpty() || what < 15) {
        const QString path = world.randomFolder() + world.randomName();
        if (QFile::exists(root + path)) return;
        QDir().mkpath(QFileInfo(root + path).path());
        EXPECT_TRUE(writeFile(root + path, u"# Note\n"_s + world.marker(device) + u'\n'));
    } else if (what < 45) {
        EXPECT_TRUE(writeFile(root + file, world.marker(device) + u'\n', QIODevice::Append));
    } else if (what < 60) {
        QStringList lines = texts.value(file).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        if (lines.size() > 1) world.forget(std::exchange(lines.last(), world.marker(device)));
        else lines.append(world.marker(device));
        const QString temporary = root + folderOfFile + u".edit.tmp"_s;
        EXPECT_TRUE(writeFile(temporary, lines.join(u'\n') + u'\n'));
        EXPECT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(root + file).constData()), 0);
    } else if (what < 70) {
        ::utime(QFile::encodeName(root + file).constData(), nullptr);
    } else if (what < 80) {
        const QString target = world.randomFolder() + QFileInfo(file).fileName();
        if (QFile::exists(root + target)) return;
        QDir().mkpath(QFileInfo(root + target).path());
        QFile::rename(root + file, root + target);
    } else if (what < 88) {
        if (folderOfFile.isEmpty()) return;
        const QString from = root + folderOfFile.chopped(1);
        const QString to = from + u' ' + QString::number(2 + world.pick(3));
        if (!QFile::exists(to)) QFile::rename(from, to);
    } else {
        world.forget(texts.value(file));
        QFile::remove(root + file);
    }
    // Now and then the device's own editor is quicker than the watcher.
    if (world.pick(4) == 0) QThread::msleep(500);
}

TEST(ControllerProcesses, TwoDevicesSyncTheirFoldersThroughServerRestarts)
{
    for (const int seed : seeds(1)) {
        SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
        QTemporaryDir folder;
        const int failures = failuresSoFar();
        ControllerWorld world(quint32(5600 + seed), folder.path(), {u"alice"_s, u"alice"_s});
        if (HasFatalFailure()) return;
        world.run(80, [&](ControllerDevice &device) { editFolder(world, device); });
        world.settle();
        keepOnFailure(folder, failures);
        if (HasFatalFailure()) return;
    }
}

// Sharing at random beside the edits: a device shares one of its folders,
// invites another user (by name or e-mail, to edit or to view) whose device
// opens the address, changes a participant's permission, removes one,
// leaves a folder shared with it, or stops sharing one of its own.
void shareAtRandom(ControllerWorld &world, ControllerDevice &device)
{
    const auto asked = [&](const QString &command, const QString &shown) {
        const QStringList answer = device.ask(command);
        // The address is a secret: the history names it only as "address".
        world.record(device.name() + u' ' + shown + u" -> "_s
                     + (answer.value(0) == u"ok"_s ? u"ok"_s : decodedField(answer.join(u' '))));
        return answer;
    };
    const QList<ControllerDevice::Share> shares = device.shares();
    QList<ControllerDevice::Share> owned, joined;
    for (const auto &share : shares) (share.isOwner ? owned : joined).append(share);
    const auto any = [&](const auto &list) { return list[world.pick(int(list.size()))]; };
    QStringList others;
    for (const auto &each : world.devices())
        if (each->user != device.user && !others.contains(each->user)) others.append(each->user);
    const int what = world.pick(100);
    if (owned.isEmpty() || what < 15) {
        const QString path = world.pick(2) ? u"Work"_s : u"Home/Trips"_s;
        asked(u"share\t"_s + encodedField(path), u"share "_s + path);
    } else if (what < 65 || what >= 95) {
        const auto share = any(owned);
        const QString user = any(others);
        const bool byEmail = world.pick(2);
        const QString invited = byEmail ? user.toUpper() + u"@Example.org"_s : user;
        const QString permission = world.pick(3) ? u"rw"_s : u"ro"_s;
        const QStringList answer = asked(u"invite\t"_s + encodedField(share.mount) + u'\t' + encodedField(invited)
                                             + u'\t' + permission,
                                         u"invite "_s + share.mount + u' ' + invited + u' ' + permission);
        if (answer.value(0) != u"ok"_s) return;
        EXPECT_TRUE(decodedField(answer.value(1)).startsWith(u"wenk-share:"_s));
        std::vector<ControllerDevice *> theirs;
        for (const auto &each : world.devices())
            if (each->user == user) theirs.push_back(each.get());
        ControllerDevice &opener = *theirs[size_t(world.pick(int(theirs.size())))];
        const QStringList opened = opener.ask(u"accept\t"_s + answer.value(1));
        world.record(opener.name() + u" accept address of "_s + share.mount + u" -> "_s
                     + decodedField(opened.join(u' ')));
        EXPECT_FALSE(opened.join(u' ').contains(answer.value(1)) || opened.join(u' ').contains(decodedField(answer.value(1))))
            << "the address is shown";
    } else if (what < 83 || (what < 90 && joined.isEmpty())) {
        const auto share = any(owned);
        QStringList participants = share.participants;
        participants.removeAll(device.user);
        if (participants.isEmpty()) return;
        const QString user = any(participants);
        if (what < 77) {
            const QString permission = world.pick(2) ? u"rw"_s : u"ro"_s;
            asked(u"permission\t"_s + encodedField(share.mount) + u'\t' + user + u'\t' + permission,
                  u"permission "_s + share.mount + u' ' + user + u' ' + permission);
        } else {
            asked(u"removeuser\t"_s + encodedField(share.mount) + u'\t' + user, u"remove "_s + share.mount + u' ' + user);
        }
    } else if (what < 90) {
        const auto share = any(joined);
        asked(u"stop\t"_s + encodedField(share.mount), u"leave "_s + share.mount);
    } else {
        const auto share = any(owned);
        asked(u"stop\t"_s + encodedField(share.mount), u"stop sharing "_s + share.mount);
    }
}

// Each folder shared with a device holds what its owner's holds, by their
// paths relative to the folder; no device owns a folder it did not share.
void expectMembersSeeWhatOwnersDo(ControllerWorld &world)
{
    QHash<QString, ControllerDevice *> owners;
    QHash<QString, QString> ownersMount;
    for (const auto &device : world.devices())
        for (const auto &share : device->shares())
            if (share.isOwner) {
                owners.insert(share.name(), device.get());
                ownersMount.insert(share.name(), share.mount);
                // The users share only Work and Home/Trips: an owned folder
                // under "Shared/" was made for a zone that came back.
                EXPECT_FALSE(share.mount.startsWith(u"Shared/"_s))
                    << device->name().toStdString() << " owns " << share.mount.toStdString();
            }
    int joined = 0;
    for (const auto &device : world.devices())
        for (const auto &share : device->shares()) {
            if (share.isOwner) continue;
            ++joined;
            ControllerDevice *owner = owners.value(share.name());
            if (!owner) {
                ADD_FAILURE() << device->name().toStdString() << " still holds " << share.mount.toStdString()
                              << ", which nobody owns";
                continue;
            }
            EXPECT_EQ(folderFiles(device->folder() + u'/' + share.mount),
                      folderFiles(owner->folder() + u'/' + ownersMount.value(share.name())))
                << device->name().toStdString() << "'s " << share.mount.toStdString() << " and "
                << owner->name().toStdString() << "'s " << ownersMount.value(share.name()).toStdString();
        }
    // A share no device of its owner holds a folder for would keep its
    // members writing where nobody reads.
    QSet<QString> users;
    for (const auto &device : world.devices()) users.insert(device->user);
    qsizetype live = 0;
    for (const QString &user : std::as_const(users)) {
        const QSet<QString> zones = world.liveShares(user);
        live += zones.size();
        for (const QString &zone : zones)
            EXPECT_TRUE(owners.contains(zone)) << user.toStdString() << "'s share of " << zone.toStdString()
                                               << " is live, and no device of theirs holds its folder";
    }
    std::printf("[ seed ] %lld shared folders, held %d times by members; %lld shares live\n", qint64(owners.size()),
                joined, qint64(live));
}

// A synced setting or a favourite changed on a device: the theme, the line
// height or spell checking; a folder or a note path added or removed.
// Chosen by a generator of their own (`random`), so that the sharing and
// edits of a seed stay what they were without these steps.
void prefsAtRandom(ControllerWorld &world, std::mt19937 &random, ControllerDevice &device)
{
    const auto pick = [&](int n) { return int(random() % quint32(n)); };
    QString command;
    if (pick(2)) {
        static const QStringList settings = {u"theme\tlight"_s,    u"theme\tdark"_s,    u"theme\tsystem"_s,
                                             u"lineHeight\t1.25"_s, u"lineHeight\t1.8"_s, u"spellcheck\t0"_s,
                                             u"spellcheck\t1"_s};
        command = u"setting\t"_s + settings[pick(int(settings.size()))];
    } else {
        static const QStringList keys = {u"folder:Work"_s, u"folder:Home/Trips"_s, u"folder:Home"_s,
                                         u"file:Work/Plan.md"_s};
        command = (pick(3) ? u"favorite\tadd\t"_s : u"favorite\tremove\t"_s)
                  + encodedField(keys[pick(int(keys.size()))]);
    }
    const QStringList answer = device.ask(command);
    world.record(device.name() + u' ' + decodedField(command) + u" -> "_s + decodedField(answer.join(u' ')));
    // A device that stalled may not have read it.
    if (answer.value(0) != u"stalled"_s) {
        EXPECT_EQ(answer.value(0), u"ok"_s) << decodedField(command).toStdString();
    }
}

// A user's devices hold the same synced settings and favourites.
void expectUsersAgreeOnPrefs(ControllerWorld &world)
{
    QHash<QString, QStringList> first;
    QHash<QString, QString> firstDevice;
    int set = 0;
    for (const auto &device : world.devices()) {
        const QStringList answer = device->ask(u"prefs"_s);
        ASSERT_EQ(answer.value(0), u"ok"_s) << device->name().toStdString();
        const QStringList prefs = {decodedField(answer.value(1)), decodedField(answer.value(2))};
        if (!first.contains(device->user)) {
            first.insert(device->user, prefs);
            firstDevice.insert(device->user, device->name());
            set += int(prefs.join(u'\n').split(u'\n', Qt::SkipEmptyParts).size());
            continue;
        }
        EXPECT_EQ(prefs, first.value(device->user))
            << device->name().toStdString() << " and " << firstDevice.value(device->user).toStdString();
    }
    std::printf("[ seed ] %d settings and favourites held by the users\n", set);
}

// Three users with two, two and one devices share, invite, leave and stop
// at random beside their edits, settings and favourites, through a killed
// server and a killed device: at the end each user's devices agree, each
// member sees a folder as its owner does, and no marker word is lost.
TEST(ControllerProcesses, ThreeUsersShareFoldersAtRandomThroughAKilledServerAndAKilledDevice)
{
    const QStringList users = {u"ann"_s, u"ann"_s, u"ben"_s, u"ben"_s, u"cid"_s};
    QHash<QString, QStringList> emails;
    for (const QString &user : users) emails.insert(user, {u"--email"_s, user + u"@example.org"_s});
    for (const int seed : seeds(1)) {
        SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
        QTemporaryDir folder;
        const int failures = failuresSoFar();
        ControllerWorld world(quint32(5700 + seed), folder.path(), users, emails);
        if (HasFatalFailure()) return;
        std::mt19937 prefsRandom(quint32(5800 + seed));
        world.run(80, [&](ControllerDevice &device) {
            if (prefsRandom() % 5 == 0) prefsAtRandom(world, prefsRandom, device);
            if (world.pick(10) < 3) shareAtRandom(world, device);
            else editLibrary(world, device);
        });
        world.settle(
            [](DeviceProcess &device, const QJsonObject &snapshot) {
                // A read-only member's words are in its copies, never left pending.
                const QJsonObject notes = snapshot.value(u"notes"_s).toObject();
                for (auto it = notes.begin(); it != notes.end(); ++it) {
                    const QString path = it.value().toString().section(u'\n', 0, 0);
                    if (path.contains(u"(not saved to shared folder"_s)) {
                        EXPECT_FALSE(path.contains(u'/')) << device.name().toStdString() << ": " << path.toStdString();
                    }
                }
            },
            true);
        if (!HasFatalFailure()) {
            expectMembersSeeWhatOwnersDo(world);
            expectUsersAgreeOnPrefs(world);
        }
        // The addresses went to the test alone.
        for (const auto &device : world.devices()) {
            QFile log(device->dataFolder() + u"/sync.log"_s);
            ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << device->name().toStdString();
            EXPECT_FALSE(log.readAll().contains("wenk-share:")) << device->name().toStdString() << " logged an address";
        }
        keepOnFailure(folder, failures);
        if (HasFatalFailure()) return;
    }
}

} // namespace
