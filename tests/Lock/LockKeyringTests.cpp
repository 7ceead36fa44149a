// Runs against a real Secret Service: keyring-test.sh starts a private
// session bus with gnome-keyring in a temporary folder, then this program.
#include "LockFakes.h"

#include "Lock/LockManager.h"
#include "Lock/ScreenLockWatch.h"
#include "Platform/Defaults.h"
#include "Platform/SecretStore.h"
#include "Store/NoteStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QString body = u"Plans\nThe secret harbour.\n"_s;

// The keyring's items of the note key, found through the Secret Service itself.
int keyItems()
{
    // Asks the bus directly, not through SecretStore, so the count does not depend on the code
    // under test.
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                       u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    using Attributes = QMap<QString, QString>;
    // Qt D-Bus can only send a string map inside a variant once its type is registered.
    qDBusRegisterMetaType<Attributes>();
    const Attributes attributes{{u"server"_s, LockManager::keyService.toString()}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    int count = 0;
    // SearchItems answers with two lists, the unlocked and the locked items. Adding both keeps the
    // count right when the collection is locked: 0 unlocked + 1 locked = 1.
    for (const QVariant &part : reply.arguments()) count += int(qdbus_cast<QList<QDBusObjectPath>>(part).size());
    return count;
}

// A folder library of one note, its store, and a manager on the system's keyring.
struct Library {
    TempDir folder;
    TempDir data;
    // Uses `data` in its initializer, so it must stay declared after it.
    Defaults defaults{u"test.lock"_s, data.file(u"config"_s)};
    std::unique_ptr<NoteStore> store;
    FakeAuthenticator authenticator;
    QStringList alerts;
    std::unique_ptr<LockManager> manager;

    // Given a `folderPath`, it ignores `text` and writes no note, so a child process sees the
    // folder just as its parent left it.
    explicit Library(const QString &text, const QString &folderPath = {})
    {
        const QString root = folderPath.isEmpty() ? folder.path() : folderPath;
        if (folderPath.isEmpty()) writeFile(root + u"/Plans.md"_s, text.toUtf8());
        store = std::make_unique<NoteStore>(NoteStoreOptions{&defaults, false, data.file(u"data"_s)});
        store->openFolder(root);
        // note() takes the first note of the store, which is there only once loading and scanning
        // have ended.
        EXPECT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
        manager = std::make_unique<LockManager>(LockManager::Services{
            store.get(), nullptr, &authenticator,
            [this](const QString &message, const QString &informative) { alerts << message << informative; }});
    }
    ~Library()
    {
        // The manager holds a plain pointer to the store, so it goes first. The store then
        // finishes its loading and scanning before it is destroyed with the other members.
        manager.reset();
        EXPECT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    }
    Note note() const { return store->notes().value(0); }
};

// Runs this program again for one test, with `environment` added.
int runChild(const QString &test, const QStringList &environment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only, so a value may hold more of them:
    // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" gives the value "unix:path=/x".
    for (const QString &pair : environment) env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter="_s + test});
    EXPECT_TRUE(child.waitForFinished(60000));
    // A crashed child gives -1, so it can't pass for the 0 of a successful run.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace

TEST(LockKeyring, TheFirstLockMakesOneKeyThatASecondProcessOpensWith)
{
    // Needs a keyring without a note key, so this must run before anything else stores one.
    ASSERT_EQ(keyItems(), 0);
    Library library(body);
    library.manager->lock(library.note());
    // An alert ends the wait too, so a failure shows its message at once and not a timeout after
    // 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return library.manager->isUnlocked(library.note().id) || !library.alerts.isEmpty(); },
                          20000));
    ASSERT_TRUE(library.alerts.isEmpty()) << library.alerts.join(u" / "_s).toStdString();
    // The child reads the folder from disk, so the sealed text has to be written before it starts.
    library.store->saveNow();
    EXPECT_EQ(keyItems(), 1);
    // Another note locked in the same run adds no second item.
    library.manager->lockAll();
    // lockAll has closed the note, so isUnlocked turning true again comes from this call and not
    // from the lock above.
    library.manager->unlock(library.note());
    ASSERT_TRUE(waitUntil([&] { return library.manager->isUnlocked(library.note().id); }, 20000));
    EXPECT_EQ(keyItems(), 1);

    // The child shares no memory with this process, so it can open the note only with the key from
    // the keyring. `library` must outlive the call, since its temporary folder holds the note.
    EXPECT_EQ(runChild(u"LockKeyring.OpensWhatAnotherProcessLocked"_s,
                       {u"WENK_LOCKED_LIBRARY="_s + library.folder.path()}),
              0);
    EXPECT_EQ(keyItems(), 1);
}

// The child's half of the test above.
TEST(LockKeyring, OpensWhatAnotherProcessLocked)
{
    const QString folder = qEnvironmentVariable("WENK_LOCKED_LIBRARY");
    if (folder.isEmpty()) GTEST_SKIP() << "run by the test above";
    Library library(QString(), folder);
    // Makes sure the note arrives sealed, so that the body compared at the end can only come from
    // opening it.
    ASSERT_TRUE(library.note().isLocked());
    library.manager->unlock(library.note());
    ASSERT_TRUE(waitUntil([&] { return library.manager->isUnlocked(library.note().id) || !library.alerts.isEmpty(); },
                          20000));
    EXPECT_TRUE(library.alerts.isEmpty()) << library.alerts.join(u" / "_s).toStdString();
    EXPECT_EQ(library.manager->unlocked().value(library.note().id), body);
}

TEST(LockKeyring, WithoutAKeyringNothingIsLockedOrStored)
{
    // The session bus connection is shared by a whole process, so running without a bus takes a
    // process of its own, whose address points at a socket that does not exist.
    EXPECT_EQ(runChild(u"LockKeyring.LockingWithoutABus"_s,
                       {u"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wenk-bus"_s, u"WENK_NO_BUS=1"_s}),
              0);
}
// The sync key's item: added, replaced after a removal, removed, and a
// removal of an item that is not there counts as done.
TEST(LockKeyring, RemovingAnItemDeletesItAndAMissingOneIsNoError)
{
    SecretStore &keyring = SecretStore::system();
    // A service of its own, so keyItems, which searches for the note key's service, never counts
    // this item.
    const QString service = u"test.wenk.sync"_s;
    const QString key = u"device-key"_s;
    auto read = [&] {
        std::optional<SecretStore::Read> answer;
        keyring.read(service, key, [&](SecretStore::Read r) { answer = r; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(SecretStore::Read{});
    };
    auto remove = [&] {
        // The outer optional tells whether an answer came, the inner one holds the error, and an
        // empty inner one means success. A timeout gives "no answer", which is not nullopt and so
        // fails the caller's check.
        std::optional<std::optional<QString>> answer;
        keyring.remove(service, key, [&](std::optional<QString> error) { answer = error; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(u"no answer"_s);
    };
    auto add = [&](const QByteArray &data) {
        std::optional<std::optional<QString>> answer;
        keyring.add(service, key, u"Sync key"_s, data, [&](std::optional<QString> error) { answer = error; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(u"no answer"_s);
    };

    EXPECT_EQ(remove(), std::nullopt) << "nothing there yet";
    EXPECT_EQ(add("first"), std::nullopt);
    EXPECT_EQ(read().data, "first");
    EXPECT_EQ(remove(), std::nullopt);
    // Checks the status and not just the data, since a failed read could leave the data empty as
    // well.
    EXPECT_EQ(read().status, SecretStore::Read::Status::notFound);
    // Different data this time: reading "second" back shows that nothing of the removed item is
    // left.
    EXPECT_EQ(add("second"), std::nullopt);
    EXPECT_EQ(read().data, "second");
    EXPECT_EQ(remove(), std::nullopt);
}


// The child's half of the test above: no session bus at all.
TEST(LockKeyring, LockingWithoutABus)
{
    if (qEnvironmentVariable("WENK_NO_BUS").isEmpty()) GTEST_SKIP() << "run by the test above";
    Library library(body);
    library.manager->lock(library.note());
    // Only an alert ends this wait, as locking can't succeed here.
    ASSERT_TRUE(waitUntil([&] { return !library.alerts.isEmpty(); }, 20000));
    EXPECT_EQ(library.alerts.value(0), u"Couldn’t lock this note"_s);
    EXPECT_FALSE(library.manager->hasKey());
    EXPECT_TRUE(library.manager->unlocked().isEmpty());
    library.store->saveNow();
    // saveNow has just written whatever was pending, so a file still equal to `body` shows that no
    // sealed text was waiting in the store.
    EXPECT_EQ(QString::fromUtf8(readFile(library.folder.file(u"Plans.md"_s))), body);
}

TEST(LockKeyring, TheScreenSaverClosesOpenNotes)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The test plays the screen saver by owning its name on the bus, which must be free for that.
    ASSERT_TRUE(bus.registerService(QString::fromUtf16(ScreenLockWatch::screenSaverService)));
    ScreenLockWatch watch(true);
    int locked = 0;
    QObject::connect(&watch, &ScreenLockWatch::screensLocked, [&] { ++locked; });
    const auto send = [&](bool active) {
        // Sent over the connection that owns the name, so the bus marks the signal as coming from
        // the screen saver's owner.
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/ScreenSaver"_s,
                                                         QString::fromUtf16(ScreenLockWatch::screenSaverService),
                                                         u"ActiveChanged"_s);
        signal << active;
        bus.send(signal);
    };
    spin(200); // the watch learns who owns the name
    // ActiveChanged is also sent when the screen saver ends, with false, and that must not count
    // as locking.
    send(false);
    spin(200);
    EXPECT_EQ(locked, 0);
    send(true);
    EXPECT_TRUE(waitUntil([&] { return locked == 1; }, 5000));
    // The connection lasts as long as the process, so the name would otherwise stay taken for
    // later tests.
    bus.unregisterService(QString::fromUtf16(ScreenLockWatch::screenSaverService));
}

// A keyring whose collection is locked (and whose unlock prompt goes
// unanswered) may hold the key: no new key may be made in its place.
TEST(LockKeyring, ALockedKeyringIsNeverTakenForAnEmptyOne)
{
    const auto askKey = [](LockManager &manager) {
        std::optional<bool> ok;
        manager.key([&] { ok = true; }, [&](const LockError &) { ok = false; });
        EXPECT_TRUE(waitUntil([&] { return ok.has_value(); }, 20000));
        return ok.value_or(false);
    };
    LockManager first({nullptr, nullptr, nullptr, {}});
    // Makes the key or finds the one already stored, so the test works alone as well as after the
    // others.
    ASSERT_TRUE(askKey(first));
    ASSERT_EQ(keyItems(), 1);

    QDBusMessage lock = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                       u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
    // Nothing here unlocks the collection again, so tests that need to read or store a key in it
    // have to run before this one.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s)});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    // A second manager is needed because the first has its key in memory and would answer without
    // reading the keyring.
    LockManager second({nullptr, nullptr, nullptr, {}});
    EXPECT_FALSE(askKey(second));
    EXPECT_FALSE(second.hasKey());
    // Locked items are counted too, so 1 means the old key is still there alone, and 2 would mean
    // a new one was stored beside it.
    EXPECT_EQ(keyItems(), 1);
}

