/*
 * Test support for cloud sync: it assembles a complete client around a cloud service and supplies
 * scenarios that different service backends can run. Work moves in explicit steps: a test changes
 * a device's local store, and pass() then runs the engine, which exchanges those changes through
 * the transport. Transport callbacks add to a mutex-guarded event list that a test can drain or
 * wait on. The scenarios build their devices through a DeviceMaker, so they depend on the order of
 * passes: the sending device must run before the receiving one can see anything.
 */
#pragma once

#include "Cloud/CloudKitTransport.h"
#include "Database/LocalStore.h"
#include "Sync/SyncEngine.h"

#include "Database/LocalStoreFixture.h"
#include "FaultyCkService.h"
#include "Sync/SyncApplyTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace wenk::test {

using namespace Qt::StringLiterals;

// One device: its database, attachment and asset folders, the transport over
// a service (through a fault hook) and a sync engine.
struct CloudDevice {
    CloudDevice(std::shared_ptr<CkService> inner, const QString &folder, const QString &name = u"Laptop"_s,
                bool automatic = false)
        : folder(folder), attachments(folder + u"/files"_s),
          service(std::make_shared<FaultyCkService>(std::move(inner)))
    {
        // Creates the parent folder too, so this has to come before the database is opened there.
        QDir().mkpath(attachments);
        store = LocalStore::open(folder + u"/Synced.sqlite"_s);
        CloudKitTransport::Options options;
        options.assetFolder = folder + u"/assets"_s;
        options.automaticallySync = automatic;
        options.longPollMs = 2000;
        transport = std::make_shared<CloudKitTransport>(store, service, CkContainer::defaultIdentifier, options);
        engine = std::make_unique<SyncEngine>(store, transport, name, 250, attachments);
        engine->setClock(pinnedNow);
        // The callback holds a raw this, so the device must stay at one address; the mutex member
        // already rules out copying and moving.
        transport->setOnEvent([this](CloudKitTransportEvent event) {
            std::lock_guard guard(eventLock);
            events.append(event);
            eventCame.notify_all();
        });
    }
    // Events, condition variable and mutex are declared last and so would be destroyed first.
    // Stopping the transport in the body happens while the callback's targets still exist.
    ~CloudDevice()
    {
        engine.reset();
        transport->stop();
    }

    void pass() { engine->runPass(); }
    QString file(const QString &relPath) const { return attachments + u'/' + relPath; }
    QList<CloudKitTransportEvent> takeEvents()
    {
        std::lock_guard guard(eventLock);
        return std::exchange(events, {});
    }
    // Returns at once if the event is already listed, and false on timeout. The event stays in the
    // list, so call takeEvents() first when an earlier one must not count.
    bool waitForEvent(CloudKitTransportEvent event, int ms)
    {
        std::unique_lock guard(eventLock);
        return eventCame.wait_for(guard, std::chrono::milliseconds(ms), [&] { return events.contains(event); });
    }
    QStringList paths() const
    {
        QStringList list;
        for (const StoredNote &note : store->allNotes()) list.append(note.relPath);
        list.sort();
        return list;
    }

    QString folder;
    QString attachments;
    // The same object the transport uses, kept under its concrete type so that tests can reach the
    // fault hook.
    std::shared_ptr<FaultyCkService> service;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<CloudKitTransport> transport;
    std::unique_ptr<SyncEngine> engine;
    std::mutex eventLock;
    std::condition_variable eventCame;
    QList<CloudKitTransportEvent> events;
};


// Scenarios that run over any backend of the service.
using DeviceMaker = std::function<std::unique_ptr<CloudDevice>(const QString &user, const QString &folder, bool automatic)>;

// A save by one device raises remoteChangesAvailable on its user's other
// device within 100 ms; that device's next pass brings it.
inline void remoteChangesWithin100ms(const DeviceMaker &device)
{
    const auto a = device(u"alice"_s, u"a"_s, false);
    const auto b = device(u"alice"_s, u"b"_s, true);
    b->pass(); // its engines exist and listen
    // Drops what the first pass raised, so that the wait below is not satisfied by it.
    b->takeEvents();
    a->store->createNote(u"# Ping\n"_s, u"Ping.md"_s, QUuid::createUuid(), at(10));
    a->pass();
    // Timing starts once A's pass has returned, so the upload itself is not counted.
    QElapsedTimer clock;
    clock.start();
    // The wide timeout lets a late event fail on the measured time below instead of looking like a
    // missing one.
    ASSERT_TRUE(b->waitForEvent(CloudKitTransportEvent::remoteChangesAvailable, 5000));
    EXPECT_LT(clock.elapsed(), 100);
    b->pass();
    EXPECT_EQ(b->paths(), QStringList{u"Ping.md"_s});
}

// Notes, flags, a setting, a file and a long body reach the other device; a
// deletion comes back. `between` runs between the two devices' first passes
// (a server restart, say).
inline void twoDevicesInStep(const DeviceMaker &device, const std::function<void()> &between)
{
    const auto a = device(u"alice"_s, u"a"_s, false);
    const auto b = device(u"alice"_s, u"b"_s, false);
    const QUuid id = QUuid::createUuid();
    a->store->createNote(u"# Plan\nswim\n"_s, u"Work/Plan.md"_s, id, at(1000));
    a->store->setPinned(id, true, at(1100));
    a->store->setSetting(u"theme"_s, u"dark"_s, at(1200));
    writeFile(a->file(u"img/map.png"_s), "map");
    a->store->recordAttachment(u"img/map.png"_s, "map");
    const QUuid big = QUuid::createUuid();
    // 7 + 900000 = 900007 characters.
    const QString longBody = u"# Long\n"_s + QString(900000, u'z');
    a->store->createNote(longBody, u"Long.md"_s, big, at(1300));
    a->pass();
    EXPECT_EQ(a->store->pendingUploadCount(), 0);
    // An empty std::function throws when called, so callers with nothing to do in between may pass
    // none.
    if (between) between();

    b->pass();
    EXPECT_EQ(b->store->note(id)->body, u"# Plan\nswim\n"_s);
    EXPECT_EQ(b->store->note(big)->body, longBody);
    EXPECT_TRUE(b->store->meta(id)->pinned);
    EXPECT_EQ(b->store->settingValue(u"theme"_s), u"dark"_s);
    EXPECT_EQ(readFile(b->file(u"img/map.png"_s)), "map");
    // Applying downloaded changes must not queue them for upload again.
    EXPECT_EQ(b->store->pendingUploadCount(), 0);

    // A deletion on B reaches A.
    b->store->removeNote(big, at(1400));
    // B goes first to send the deletion; in the reverse order A would still hold the note.
    b->pass();
    a->pass();
    EXPECT_FALSE(a->store->note(big));
    EXPECT_EQ(a->paths(), b->paths());
}

// A shares a folder with B read-only; B accepts; B's edit there becomes a
// copy; A stops sharing and B's folder is detached.
inline void sharedReadOnlyFolder(const DeviceMaker &device)
{
    const auto alice = device(u"alice"_s, u"alice"_s, false);
    const auto bob = device(u"bob"_s, u"bob"_s, false);
    // Zone name and owner, joined by a bar. The owner sees the placeholder, while Bob's side has
    // "Share-<uuid>|alice" for the same zone.
    const QString zone = u"Share-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u"|__defaultOwner__"_s;
    // The note is built by hand because its zone must be set before it is inserted.
    alice->store->write([&](DatabaseConnection &db) {
        LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(1)));
        StoredNote note = StoredNote::make(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, QUuid::createUuid(), at(10));
        note.zone = zone;
        LocalStore::insertNote(db, note);
    });
    alice->pass();
    const CkShare share = alice->transport->createShare(zone, u"Trip"_s);
    EXPECT_EQ(alice->transport->createShare(zone, u"Other"_s).title, share.title) << "an existing share stays";
    ASSERT_TRUE(alice->transport->existingShare(zone));
    const QString address = alice->transport->invite(zone, u"bob"_s, false);

    const auto [bobZone, title] = bob->transport->acceptShare(bob->transport->container()->shareMetadata(address));
    EXPECT_EQ(bobZone, zone.section(u'|', 0, 0) + u"|alice"_s);
    EXPECT_EQ(title, u"Trip"_s);
    bob->pass();
    // Fatal on mismatch, since first() below needs a non-empty list.
    ASSERT_EQ(bob->paths(), QStringList{u"Shared/Trip/Day.md"_s});

    const QUuid id = bob->store->allNotes().first().id;
    bob->store->saveBody(id, u"# Day\nmine\n"_s, at(20), 0);
    // One pass has to settle the refused edit: the shared body returns to the base text and Bob's
    // text moves to a separate note.
    bob->pass();
    EXPECT_EQ(bob->store->note(id)->body, u"# Day\nbase\n"_s);
    QStringList copies;
    for (const QString &path : bob->paths())
        if (path.contains(u"not saved to shared folder"_s)) copies.append(path);
    EXPECT_EQ(copies.size(), 1);
    // The refused edit must not linger in the upload queue.
    EXPECT_EQ(bob->store->pendingUploadCount(), 0);

    alice->transport->deleteShare(zone);
    EXPECT_FALSE(alice->transport->existingShare(zone));
    bob->pass();
    const auto folders = bob->store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<SharedFolder>(db); });
    EXPECT_TRUE(folders.isEmpty()) << "the folder is detached";
    EXPECT_FALSE(bob->paths().contains(u"Shared/Trip/Day.md"_s));
}

} // namespace wenk::test
