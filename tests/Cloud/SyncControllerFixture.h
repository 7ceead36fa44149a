#pragma once

#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Platform/Defaults.h"
#include "Sync/SyncLog.h"

#include "Database/LocalStoreFixture.h"
#include "FaultyCkService.h"
#include "Lock/LockFakes.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace wenk::test {

using namespace Qt::StringLiterals;

// Every request of the service fails with the code, until healed.
inline void failRequests(FaultyCkService &service, int code)
{
    std::lock_guard guard(service.hookLock);
    service.before = [code](FaultyCkService::Op, RecordScope, qsizetype) {
        throw RecordFailure(code, u"injected"_s);
    };
}

inline void healRequests(FaultyCkService &service)
{
    std::lock_guard guard(service.hookLock);
    service.before = {};
}

inline void holdFetches(FaultyCkService &service, Gate &gate)
{
    std::lock_guard guard(service.hookLock);
    service.before = [&gate](FaultyCkService::Op op, RecordScope, qsizetype) {
        if (op == FaultyCkService::Op::changes) gate.pass();
    };
}

// One device's sync controller over the in-process service: its own
// defaults, keyring, stepped clock and database; the key "alice-key" signs
// in as alice, "bob-key" as bob.
class SyncControllerFixture : public ::testing::Test {
protected:
    TempDir temp;
    std::shared_ptr<RecordRules> rules = memoryRules({u"alice"_s, u"bob"_s});
    std::shared_ptr<FaultyCkService> alice =
        std::make_shared<FaultyCkService>(std::make_shared<InProcessCkService>(rules, u"alice"_s));
    std::shared_ptr<FaultyCkService> bob =
        std::make_shared<FaultyCkService>(std::make_shared<InProcessCkService>(rules, u"bob"_s));
    Defaults defaults{u"test.sync"_s, temp.path()};
    ManualClock clock;
    FakeSecretStore secrets;
    QDateTime wallNow = QDateTime::currentDateTime();
    std::function<CkContainer::Account(CloudKitTransport &)> accountStatus;
    std::unique_ptr<SyncController> controller;

    void SetUp() override
    {
        setSyncLogSink([this](const QString &line) {
            QMutexLocker guard(&m_logLock);
            m_log.append(line);
        });
    }
    void TearDown() override
    {
        controller.reset();
        setSyncLogSink({});
    }

    // The favourites sync follows this store's favourites when set.
    NoteStore *notes = nullptr;

    SyncController &make()
    {
        controller = makeDevice(defaults, secrets, u"data"_s);
        return *controller;
    }

    // Another controller on the same service and clock: a device with its
    // own defaults, keyring and data folder (under `folder`).
    std::unique_ptr<SyncController> makeDevice(Defaults &deviceDefaults, SecretStore &deviceSecrets,
                                               const QString &folder)
    {
        SyncController::Setup setup;
        setup.defaults = &deviceDefaults;
        const QString file = temp.file(folder + u"/Synced.sqlite"_s);
        setup.openStore = [file] { return LocalStore::open(file); };
        setup.clock = &clock;
        setup.secrets = &deviceSecrets;
        setup.makeService = [this](const QUrl &, const QByteArray &key, const QByteArray &) -> std::shared_ptr<CkService> {
            return key == "bob-key" ? bob : alice;
        };
        setup.transportOptions.automaticallySync = false;
        setup.transportOptions.assetFolder = temp.file(folder + u"/assets"_s);
        setup.deviceName = u"Laptop"_s;
        setup.now = [this] { return wallNow; };
        setup.accountStatus = [this](CloudKitTransport &transport) {
            return accountStatus ? accountStatus(transport) : transport.accountStatus();
        };
        setup.notes = [this] { return notes; };
        return std::make_unique<SyncController>(std::move(setup));
    }

    void signIn(const QByteArray &key = "alice-key")
    {
        defaults.set(SyncController::serverKey, u"https://sync.example.org"_s);
        secrets.items.insert(SyncController::keyService, key);
    }

    // Signed in, sync on, the first pass over.
    SyncController &running()
    {
        signIn();
        make().setEnabled(true);
        // The first pass meets the account, which asks for one more.
        EXPECT_TRUE(waitForLine(u"sync (signed in)"_s)) << log().join(u'\n').toStdString();
        settle();
        return *controller;
    }

    QStringList log()
    {
        QMutexLocker guard(&m_logLock);
        return m_log;
    }
    void clearLog()
    {
        QMutexLocker guard(&m_logLock);
        m_log.clear();
    }
    // The lines that start passes ("sync (reason)").
    QStringList passLines()
    {
        QStringList lines;
        for (const QString &line : log())
            if (line.startsWith(u"sync ("_s)) lines.append(line);
        return lines;
    }
    bool waitForLine(const QString &line, int ms = 5000)
    {
        return waitUntil([&] { return log().contains(line); }, ms);
    }
    // Lets queued work and a running pass finish.
    void settle()
    {
        spin(50);
        waitUntil([&] { return !controller->isPassRunning() && !controller->isStarting(); }, 5000);
        spin(50);
    }
    qint64 scheduledIn() const
    {
        const auto at = controller->scheduledAt();
        return at ? *at - clock.now() : -1;
    }

private:
    QMutex m_logLock;
    QStringList m_log;
};

} // namespace wenk::test
