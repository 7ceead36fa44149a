// The fetch loop and the send round end to end on the loopback server.
#include "SyncApplyTestSupport.h"
#include "SyncDevice.h"

#include "Platform/ContentHash.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class SyncEngineTest : public ::testing::Test {
protected:
    TempDir temp;
    std::shared_ptr<LoopbackServer> server = std::make_shared<LoopbackServer>();

    std::unique_ptr<SyncDevice> device(const QString &user, const QString &folder, int pageSize = 100)
    {
        auto made = std::make_unique<SyncDevice>(server, user, temp.file(folder), u"Laptop"_s, 250, pageSize);
        made->setClock(pinnedNow);
        return made;
    }
    static QStringList paths(const LocalStore &store)
    {
        QStringList list;
        for (const StoredNote &note : store.allNotes()) list.append(note.relPath);
        list.sort();
        return list;
    }
    static qint64 count(const LocalStore &store, const QString &sql) { return countRows(store, sql); }
    // Each device ends with no shared folder, these notes and nothing to send.
    static void expectNoFolder(std::initializer_list<const SyncDevice *> devices, const QStringList &notes)
    {
        for (const SyncDevice *d : devices) {
            SCOPED_TRACE(d->databasePath.toStdString());
            EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM sharedFolder"_s), 0);
            EXPECT_EQ(paths(*d->store), notes);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
    }

    // Bob's folder Trip with one note, Day.md, shared with alice.
    std::unique_ptr<SyncDevice> shareTrip(const QString &body, bool readWrite, const QString &folder = u"bob"_s)
    {
        const QString bobZone = u"Share-1|__defaultOwner__"_s;
        auto bob = device(u"bob"_s, folder);
        bob->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(bobZone, u"Trip"_s, u"Trip"_s, true, at(1)));
            StoredNote note = StoredNote::make(body, u"Trip/Day.md"_s, QUuid::createUuid(), at(10));
            note.zone = bobZone;
            LocalStore::insertNote(db, note);
        });
        bob->pass();
        server->setShareTitle(u"Trip"_s, bobZone, u"bob"_s);
        server->share(bobZone, u"bob"_s, u"alice"_s, readWrite);
        return bob;
    }
    // The user's own folder Trip, shared as `zone`, on one device.
    static void ownTrip(SyncDevice &on, const QString &zone)
    {
        on.store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(1)));
        });
    }
    // `user`'s own folder `title` (zone "<title>|__defaultOwner__"), holding
    // Day.md (or `note`.md) with the word [kept], sent and ready to share.
    std::unique_ptr<SyncDevice> ownFolderWithDay(const QString &user, const QString &title, const QString &folder,
                                                 const QString &note = u"Day"_s, const QUuid &id = QUuid::createUuid())
    {
        const QString zone = title + u"|__defaultOwner__"_s;
        auto on = device(user, folder);
        on->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(zone, title, title, true, at(1)));
            StoredNote day = StoredNote::make(u"# "_s + title + u"\n[kept]\n"_s, title + u'/' + note + u".md"_s, id,
                                              at(10));
            day.zone = zone;
            LocalStore::insertNote(db, day);
        });
        on->pass();
        server->setShareTitle(title, zone, user);
        return on;
    }
    // A fresh server; bob's folder Trip, holding Day.md ("# Day\nbase\n"),
    // shared with alice to edit, and fetched by bob's second device and by
    // alice's.
    struct TripOnTwoDevices {
        std::unique_ptr<SyncDevice> bob, bob2, alice;
        QUuid id = QUuid::createUuid();
        QString zone = u"Share-1|__defaultOwner__"_s;
    };
    TripOnTwoDevices tripOnTwoDevices(const TempDir &folder)
    {
        server = std::make_shared<LoopbackServer>();
        const auto make = [&](const QString &user, const QString &name) {
            auto made = std::make_unique<SyncDevice>(server, user, folder.file(name), name, 250, 100);
            made->setClock(pinnedNow);
            return made;
        };
        TripOnTwoDevices trip;
        trip.bob = make(u"bob"_s, u"bob"_s);
        trip.bob2 = make(u"bob"_s, u"bob2"_s);
        trip.bob->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(trip.zone, u"Trip"_s, u"Trip"_s, true, at(1)));
            StoredNote note = StoredNote::make(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, trip.id, at(10));
            note.zone = trip.zone;
            LocalStore::insertNote(db, note);
        });
        trip.bob->pass();
        server->setShareTitle(u"Trip"_s, trip.zone, u"bob"_s);
        server->share(trip.zone, u"bob"_s, u"alice"_s, true);
        trip.alice = make(u"alice"_s, u"alice"_s);
        trip.alice->pass();
        trip.bob2->pass();
        return trip;
    }
    // Each note's id, path and text, sorted.
    static QStringList texts(const LocalStore &store)
    {
        QStringList list;
        for (const StoredNote &note : store.allNotes())
            list.append(note.id.toString() + u' ' + note.relPath + u'\n' + note.body);
        list.sort();
        return list;
    }
    // The user's own folder Projects, shared as `zone`, holding
    // Projects/Plan.md, on one device.
    static void ownProjects(SyncDevice &on, const QString &zone, const QUuid &plan)
    {
        on.store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Projects"_s, u"Projects"_s, true, at(1)));
            StoredNote note = StoredNote::make(u"# Plan\n"_s, u"Projects/Plan.md"_s, plan, at(2));
            note.zone = zone;
            LocalStore::insertNote(db, note);
        });
    }
    // Alice shares Projects on two devices: Z1 at Projects (holding
    // Plan.md) on the renaming device, sent; Z2 at Shared/Projects, its pair
    // by title, on the releasing device, not sent yet.
    struct ProjectsTwice {
        std::unique_ptr<SyncDevice> renamer, releaser;
        QUuid plan = QUuid::createUuid();
        QString kept = u"Z1|__defaultOwner__"_s;
        QString released = u"Z2|__defaultOwner__"_s;
    };
    ProjectsTwice projectsTwice()
    {
        ProjectsTwice two{device(u"alice"_s, u"renamer"_s), device(u"alice"_s, u"releaser"_s)};
        ownProjects(*two.renamer, two.kept, two.plan);
        two.renamer->pass();
        two.releaser->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db,
                                     SharedFolder::make(two.released, u"Shared/Projects"_s, u"Projects"_s, true, at(3)));
        });
        return two;
    }
    // Each folder as "zone mount participants", sorted.
    static QStringList folderLines(const LocalStore &store)
    {
        QStringList folders;
        for (const SharedFolder &folder : store.sharedFolders())
            folders.append(folder.zone + u' ' + folder.mount + u' ' + folder.participantNames().join(u','));
        folders.sort();
        return folders;
    }
    // One case of a table: a fresh server, and Trip shared anew.
    std::unique_ptr<SyncDevice> shareTripAnew(const QString &name, bool readWrite)
    {
        server = std::make_shared<LoopbackServer>();
        return shareTrip(u"# Day\n"_s, readWrite, u"bob-"_s + name);
    }
};

TEST_F(SyncEngineTest, ANoteAndItsFlagsSettingAndFileTravelToAnotherDevice)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    const QUuid id = QUuid::createUuid();
    a->store->createNote(u"# Plan\nswim\n"_s, u"Work/Plan.md"_s, id, at(1000));
    a->store->setPinned(id, true, at(1100));
    a->store->setSetting(u"theme"_s, u"dark"_s, at(1200));
    writeFile(a->file(u"img/map.png"_s), "map");
    a->store->recordAttachment(u"img/map.png"_s, "map");
    a->pass();
    EXPECT_EQ(a->store->pendingUploadCount(), 0);
    EXPECT_EQ(a->engine->status().sent, 4);

    RecordingHook hook;
    b->pass();
    const StoredNote note = *b->store->note(id);
    EXPECT_EQ(note.relPath, u"Work/Plan.md"_s);
    EXPECT_EQ(note.body, u"# Plan\nswim\n"_s);
    EXPECT_FALSE(note.needsUpload);
    EXPECT_TRUE(b->store->meta(id)->pinned);
    EXPECT_EQ(b->store->settingValue(u"theme"_s), u"dark"_s);
    EXPECT_EQ(readFile(b->file(u"img/map.png"_s)), "map");
    EXPECT_EQ(hook.paths(), QStringList{b->file(u"img/map.png"_s)});
    EXPECT_EQ(b->engine->status().received, 4);
    EXPECT_EQ(b->store->pendingUploadCount(), 0);
}

TEST_F(SyncEngineTest, AFailedPageKeepsTheTokenBeforeItAndLosesNothing)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s, 2);
    for (int i = 0; i < 5; ++i)
        a->store->createNote(u"# n"_s + QString::number(i), u"n"_s + QString::number(i) + u".md"_s,
                             QUuid::createUuid(), at(1000 + i));
    a->pass();

    // The second of three pages cannot be written.
    b->store->write([](DatabaseConnection &db) {
        db.execute(u"CREATE TRIGGER refuse BEFORE INSERT ON note WHEN NEW.relPath = 'n2.md' "
                   "BEGIN SELECT RAISE(ABORT, 'injected'); END"_s);
    });
    EXPECT_THROW(b->engine->fetchAll(), Error);
    EXPECT_EQ(paths(*b->store), (QStringList{u"n0.md"_s, u"n1.md"_s}));
    const auto firstToken = b->store->syncState(u"serverChangeToken"_s);
    ASSERT_TRUE(firstToken);
    // The kept token is the one after the first page: two records behind.
    LoopbackTransport reader(server, u"alice"_s, 250, 100);
    EXPECT_EQ(reader.fetch(*firstToken).changed.size() + 2, reader.fetch(std::nullopt).changed.size());

    b->store->write([](DatabaseConnection &db) { db.execute(u"DROP TRIGGER refuse"_s); });
    b->reopen();
    const int callsBefore = b->loopback->fetchCalls();
    b->engine->fetchAll();
    EXPECT_EQ(b->loopback->fetchCalls() - callsBefore, 2);
    EXPECT_EQ(paths(*b->store), (QStringList{u"n0.md"_s, u"n1.md"_s, u"n2.md"_s, u"n3.md"_s, u"n4.md"_s}));
}

TEST_F(SyncEngineTest, AServerThatNeverMovesOnEndsTheFetch)
{
    const auto a = device(u"alice"_s, u"a"_s);
    int calls = 0;
    a->transport->fetchOverride = [&](const std::optional<QByteArray> &token) {
        ++calls;
        return SyncFetchResult{{}, {}, {}, token.value_or(QByteArray("same")), true};
    };
    EXPECT_THROW(a->engine->fetchAll(), SyncFailure);
    EXPECT_EQ(calls, 2) << "the first answer moved from none to a token, the second did not";
}

TEST_F(SyncEngineTest, SlicesFollowTheBatchSizeAndShrinkForAttachments)
{
    const auto a = device(u"alice"_s, u"a"_s);
    a->store->write([](DatabaseConnection &db) {
        for (int i = 0; i < 600; ++i)
            LocalStore::insertNote(db, StoredNote::make(u"n"_s, u"n"_s + QString::number(i) + u".md"_s,
                                                        QUuid::createUuid(), at(i)));
    });
    a->engine->sendRound();
    EXPECT_EQ(a->transport->sliceSizes, (QList<qsizetype>{250, 250, 100}));
    EXPECT_EQ(a->store->pendingUploadCount(), 0);

    a->transport->sliceSizes.clear();
    a->store->write([](DatabaseConnection &db) { db.execute(u"UPDATE note SET needsUpload = 1"_s); });
    writeFile(a->file(u"a.png"_s), "png");
    a->store->recordAttachment(u"a.png"_s, "png");
    a->engine->sendRound();
    EXPECT_EQ(a->transport->sliceSizes.size(), 31);
    EXPECT_EQ(a->transport->sliceSizes.first(), 20);
    EXPECT_EQ(a->transport->sliceSizes.last(), 1);
}

// A transport over another that loses the reply of its `failAt`-th send
// (the server took it) and runs `atSend` as each send starts.
class SliceWatcher : public SyncTransport {
public:
    explicit SliceWatcher(std::shared_ptr<SyncTransport> inner) : m_inner(std::move(inner)) {}
    int maxBatchSize() const override { return m_inner->maxBatchSize(); }
    SyncSendResult send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes) override
    {
        ++sends;
        if (atSend) atSend();
        SyncSendResult result = m_inner->send(records, deletes);
        if (sends == failAt) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
        return result;
    }
    SyncFetchResult fetch(const std::optional<QByteArray> &token) override { return m_inner->fetch(token); }

    int sends = 0;
    int failAt = 0;
    std::function<void()> atSend;

private:
    std::shared_ptr<SyncTransport> m_inner;
};

// A slice goes out while the one before it is written back: the round ends
// as one send of everything would, conflicts, deletions, flags and files
// included, on the device and on the server.
TEST_F(SyncEngineTest, ARoundInSlicesEndsAsOneSendOfEverythingWould)
{
    const auto rows = [](const LocalStore &store) {
        QStringList list;
        for (const StoredNote &n : store.allNotes())
            list.append(n.relPath + u" | "_s + n.body + u" | base "_s + n.baseBody.value_or(u"-"_s)
                        + (n.needsUpload ? u" | pending"_s : QString()) + (n.isTrashed ? u" | trashed"_s : QString()));
        list.sort();
        list.append(u"pending "_s + QString::number(store.pendingUploadCount()));
        return list;
    };
    // The laptop's and the desktop's rows after the laptop sent in slices of
    // `batch`, and the laptop's count of notes as each slice went out.
    const auto outcome = [&](int batch) {
        server = std::make_shared<LoopbackServer>();
        const QString run = QString::number(batch);
        const auto laptop = device(u"alice"_s, u"laptop"_s + run);
        const auto desktop = device(u"alice"_s, u"desktop"_s + run);
        QList<QUuid> ids;
        for (int i = 0; i < 4; ++i) {
            ids.append(QUuid::createUuid());
            laptop->store->createNote(u"# Old %1\nline\n"_s.arg(i), u"old%1.md"_s.arg(i), ids[i], at(100 + i));
        }
        laptop->pass();
        desktop->pass();
        desktop->store->saveBody(ids[0], u"# Old 0\ndesktop\n"_s, at(200), 0);
        desktop->pass();
        // Sent in this order, two a slice: the deletion and the edit, new
        // notes, then the laptop's edit of the line the desktop changed (a
        // conflict) beside a new note, more new notes, the flag and the
        // setting, the file.
        laptop->store->removeNote(ids[2], at(210));
        laptop->store->saveBody(ids[1], u"# Old 1\nline\nmore\n"_s, at(211), 0);
        for (int i = 0; i < 7; ++i)
            laptop->store->createNote(u"# New %1\n"_s.arg(i), u"new%1.md"_s.arg(i), QUuid::createUuid(), at(300 + i));
        laptop->store->saveBody(ids[0], u"# Old 0\nlaptop\n"_s, at(302.5), 0);
        laptop->store->setPinned(ids[3], true, at(310));
        laptop->store->setSetting(u"theme"_s, u"dark"_s, at(311));
        writeFile(laptop->file(u"img/a.png"_s), "png");
        laptop->store->recordAttachment(u"img/a.png"_s, "png");

        auto watcher = std::make_shared<SliceWatcher>(laptop->transport);
        QList<qint64> notesAtSend;
        watcher->atSend = [&] { notesAtSend.append(countRows(*laptop->store, u"SELECT count(*) FROM note"_s)); };
        SyncEngine engine(laptop->store, watcher, u"Laptop"_s, batch, laptop->attachments);
        engine.setClock(pinnedNow);
        // Rounds only: a fetch first would merge the desktop's edit before it.
        // The first round sends every slice, the conflict's included.
        bool more = engine.sendRound();
        EXPECT_EQ(watcher->sends, batch == 2 ? 7 : 1);
        for (int round = 1; round < 6 && more; ++round) more = engine.sendRound();
        desktop->pass();
        QStringList all = rows(*laptop->store) + rows(*desktop->store);
        all.append(u"pinned "_s + QString::number(desktop->store->meta(ids[3]).value_or(NoteMeta{}).pinned));
        all.append(u"theme "_s + desktop->store->settingValue(u"theme"_s).value_or(QString()));
        all.append(u"file "_s + QString::fromUtf8(readFile(desktop->file(u"img/a.png"_s))));
        return std::pair{all, notesAtSend};
    };
    const auto [whole, notesAtSend] = outcome(250);
    EXPECT_EQ(notesAtSend, (QList<qint64>{10, 11}));
    const auto [sliced, notesAtSlices] = outcome(2);
    EXPECT_EQ(sliced, whole);
    EXPECT_TRUE(whole.join(u'\n').contains(u"laptop"_s)) << whole.join(u'\n').toStdString();
    EXPECT_TRUE(whole.join(u'\n').contains(u"pending 0"_s));
    // The conflict's copy is made before the next slice goes, not while
    // that one is on its way.
    EXPECT_EQ(notesAtSlices.mid(0, 5), (QList<qint64>{10, 10, 10, 11, 11}));
}

// The reply of one slice is lost: the slices before it are written back, the
// rest stay pending, and the round fails with the transport's error.
TEST_F(SyncEngineTest, ALostReplyInARoundKeepsWhatTheSlicesBeforeItSaved)
{
    for (const int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        server = std::make_shared<LoopbackServer>();
        const QString run = QString::number(failAt);
        const auto laptop = device(u"alice"_s, u"laptop"_s + run);
        for (int i = 0; i < 5; ++i)
            laptop->store->createNote(u"# n%1\n"_s.arg(i), u"n%1.md"_s.arg(i), QUuid::createUuid(), at(100 + i));
        auto watcher = std::make_shared<SliceWatcher>(laptop->transport);
        watcher->failAt = failAt;
        SyncEngine engine(laptop->store, watcher, u"Laptop"_s, 2, laptop->attachments);
        EXPECT_THROW(engine.sendRound(), SyncFailure);
        EXPECT_EQ(watcher->sends, failAt) << "no slice goes after the one that failed";
        EXPECT_EQ(laptop->store->pendingUploadCount(), 5 - 2 * (failAt - 1));
        for (const StoredNote &note : laptop->store->allNotes())
            EXPECT_EQ(note.baseBody.has_value(), !note.needsUpload) << note.relPath.toStdString();
        // The lost replies' records are on the server: the next pass settles them.
        laptop->pass();
        EXPECT_EQ(laptop->store->pendingUploadCount(), 0);
        const auto desktop = device(u"alice"_s, u"desktop"_s + run);
        desktop->pass();
        EXPECT_EQ(desktop->store->allNotes().size(), 5);
    }
}

TEST_F(SyncEngineTest, AReadOnlyShareKeepsTheEditInACopyAtTheTop)
{
    const auto bob = shareTrip(u"# Day\nbase\n"_s, false);

    const auto alice = device(u"alice"_s, u"alice"_s);
    alice->pass();
    ASSERT_EQ(paths(*alice->store), QStringList{u"Shared/Trip/Day.md"_s});
    const QUuid id = alice->store->allNotes().first().id;
    alice->store->saveBody(id, u"# Day\nmine\n"_s, at(20), 0);
    alice->pass();

    EXPECT_EQ(alice->store->note(id)->body, u"# Day\nbase\n"_s);
    EXPECT_EQ(paths(*alice->store),
              (QStringList{u"Day (not saved to shared folder, Laptop 3 Mar 14-05).md"_s, u"Shared/Trip/Day.md"_s}));
    EXPECT_EQ(alice->store->pendingUploadCount(), 0) << "the copy went up to the own zone";
    EXPECT_EQ(alice->engine->status().conflicts, 1);
}

// A read-only member's trash or move is refused by the server: the note
// goes back to the server's folder and trash flag, as the member's other
// device has it.
TEST_F(SyncEngineTest, AReadOnlyShareTakesBackARefusedTrashOrMove)
{
    const struct {
        const char *what;
        bool trash;
        QString path;
    } cases[] = {
        {"trash", true, u"Shared/Trip/Day.md"_s},
        {"move inside the folder", false, u"Shared/Trip/Later/Day.md"_s},
        {"trash and rename", true, u"Shared/Trip/Night.md"_s},
    };
    const auto bob = shareTrip(u"# Day\nbase\n"_s, false);
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    laptop->pass();
    desktop->pass();
    const QUuid id = laptop->store->allNotes().first().id;
    const auto state = [&](const SyncDevice &d) {
        const auto note = d.store->note(id);
        return note ? note->relPath + (note->isTrashed ? u" (trashed)"_s : QString()) : u"(none)"_s;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.trash) laptop->store->setTrashed(id, true, at(30));
        if (c.path != u"Shared/Trip/Day.md"_s) laptop->store->setRelPath(id, c.path, at(31));
        laptop->pass();
        desktop->pass();
        EXPECT_EQ(state(*laptop), u"Shared/Trip/Day.md"_s);
        EXPECT_EQ(state(*laptop), state(*desktop));
        EXPECT_EQ(laptop->store->pendingUploadCount(), 0);
        EXPECT_EQ(laptop->store->note(id)->body, u"# Day\nbase\n"_s);
    }
}

// A file a read-only member adds stays on that device, refused; once the
// owner lets the member write there, it goes up to the folder.
TEST_F(SyncEngineTest, AFileRefusedByAReadOnlyFolderGoesUpOnceTheMemberMayWrite)
{
    const QString zone = u"Share-1|__defaultOwner__"_s;
    const auto bob = shareTrip(u"# Day\n"_s, false);
    const auto alice = device(u"alice"_s, u"alice"_s);
    alice->pass();
    writeFile(alice->file(u"Shared/Trip/plan.png"_s), "plan");
    alice->store->recordAttachment(u"Shared/Trip/plan.png"_s, "plan");
    alice->pass();
    ASSERT_EQ(alice->store->pendingUploadCount(), 0) << "refused, kept";
    bob->pass();
    ASSERT_FALSE(QFile::exists(bob->file(u"Trip/plan.png"_s)));

    server->share(zone, u"bob"_s, u"alice"_s, true);
    alice->pass();
    bob->pass();
    EXPECT_EQ(readFile(bob->file(u"Trip/plan.png"_s)), "plan");
    EXPECT_EQ(alice->store->pendingUploadCount(), 0);
}

// A read-only member's device deletes a note or a file of the folder, or
// writes over the file: the server refuses, and the device gets them back
// as its other device and the owner still have them.
TEST_F(SyncEngineTest, AReadOnlyShareBringsBackARefusedDeletionOrFileChange)
{
    const struct {
        const char *what;
        bool file;
        bool movedOut; // out of the folder: its deletion there is refused as well
        bool fileChanged = false;
    } cases[] = {{"note", false, false}, {"file", true, false}, {"moved", false, true},
                 {"changed file", false, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromUtf8(c.what);
        const auto bob = shareTripAnew(name, false);
        writeFile(bob->file(u"Trip/map.png"_s), "png");
        bob->store->recordAttachment(u"Trip/map.png"_s, "png");
        bob->pass();
        const auto laptop = device(u"alice"_s, u"laptop-"_s + name);
        const auto desktop = device(u"alice"_s, u"desktop-"_s + name);
        laptop->pass();
        desktop->pass();
        ASSERT_EQ(paths(*laptop->store), QStringList{u"Shared/Trip/Day.md"_s});
        const QUuid day = laptop->store->allNotes().first().id;
        if (c.file) {
            QFile::remove(laptop->file(u"Shared/Trip/map.png"_s));
        } else if (c.fileChanged) {
            writeFile(laptop->file(u"Shared/Trip/map.png"_s), "mine");
            laptop->store->recordAttachment(u"Shared/Trip/map.png"_s, "mine");
        } else if (c.movedOut) laptop->store->setRelPath(day, u"Day.md"_s, at(30));
        else laptop->store->removeNote(day, at(30));

        laptop->pass();
        laptop->pass();
        desktop->pass();
        for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
            SCOPED_TRACE(d->databasePath.toStdString());
            EXPECT_EQ(paths(*d->store), QStringList{u"Shared/Trip/Day.md"_s});
            EXPECT_EQ(readFile(d->file(u"Shared/Trip/map.png"_s)), "png");
            EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM attachment"_s), 1);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
    }
}

// A read-only member's device moves a note out of that folder into another
// person's folder it may write to: the deletion in the first is refused, and
// the next fetch starts over and brings both records. The read-only folder
// keeps the note, whichever of the two comes first, and the copy in the other
// folder goes; before, the later record took the note each time, its old
// zone's deletion was refused again, and every pass fetched everything anew.
TEST_F(SyncEngineTest, ANoteARefusedMoveLeftInTwoFoldersStaysInTheReadOnlyOne)
{
    const struct {
        const char *what;
        QString readOnlyOwner;
        QString writableOwner;
    } cases[] = {{"alice's folder read-only", u"alice"_s, u"carol"_s},
                 {"carol's folder read-only", u"carol"_s, u"alice"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromUtf8(c.what).replace(u' ', u'-');
        server = std::make_shared<LoopbackServer>();
        const auto owner = [&](const QString &user, const QString &title, bool readWrite) {
            auto made = device(user, user + u'-' + name);
            const QString zone = title + u"|__defaultOwner__"_s;
            made->store->write([&](DatabaseConnection &db) {
                LocalStoreRecord::insert(db, SharedFolder::make(zone, title, title, true, at(1)));
                StoredNote note = StoredNote::make(u"# "_s + title + u'\n', title + u"/Day.md"_s, QUuid::createUuid(), at(10));
                note.zone = zone;
                LocalStore::insertNote(db, note);
            });
            made->pass();
            server->setShareTitle(title, zone, user);
            server->share(zone, user, u"bob"_s, readWrite);
            return made;
        };
        const auto keeper = owner(c.readOnlyOwner, u"Trip"_s, false);
        const auto other = owner(c.writableOwner, u"Camp"_s, true);
        const auto bob = device(u"bob"_s, u"bob-"_s + name);
        bob->pass();
        ASSERT_EQ(paths(*bob->store), (QStringList{u"Shared/Camp/Day.md"_s, u"Shared/Trip/Day.md"_s}));
        const auto trip = keeper->store->allNotes().first().id;
        bob->store->setRelPath(trip, u"Shared/Camp/Moved.md"_s, at(30));
        for (int round = 0; round < 4; ++round) bob->pass();
        EXPECT_EQ(bob->engine->status().received, 0) << "the passes went quiet";
        EXPECT_EQ(bob->store->note(trip)->relPath, u"Shared/Trip/Day.md"_s);
        EXPECT_EQ(bob->store->pendingUploadCount(), 0);
        other->pass();
        EXPECT_FALSE(other->store->note(trip)) << "the copy in the writable folder went";
    }
}

// Bob may only read carol's Trip and shares his Camp with carol. One of his
// devices moves Trip's note into Camp; carol, who sees it there, takes it in
// and deletes Trip's record. Bob's other device still holds the note in Trip
// when Camp's record comes:
// - it keeps the note in Camp as well;
// - when carol took bob out of Trip and he took her out of Camp before it
//   fetched, it learns first that carol left Camp (Trip keeps the note, and
//   Camp's record is to go), then that Trip went with the note: Camp's
//   record, the note's last, stays.
// Either way the note is not lost.
TEST_F(SyncEngineTest, ANoteMovedFromAReadOnlyFolderIntoOneItsOwnerSeesStaysThere)
{
    const struct {
        const char *what;
        int pageSize; // bob2's: Camp's records come before Trip's deletion or going
        bool unshared;
    } cases[] = {{"carol in Camp", 1, false}, {"both taken out", 2, true}};
    const QString trip = u"Trip|__defaultOwner__"_s;
    const QString camp = u"Camp|__defaultOwner__"_s;
    for (const auto &[what, pageSize, unshared] : cases) {
        SCOPED_TRACE(what);
        const QString name = QString::fromUtf8(what).replace(u' ', u'-');
        server = std::make_shared<LoopbackServer>();
        const auto carol = ownFolderWithDay(u"carol"_s, u"Trip"_s, u"carol-"_s + name);
        const auto bob = ownFolderWithDay(u"bob"_s, u"Camp"_s, u"bob-"_s + name);
        server->share(trip, u"carol"_s, u"bob"_s, false);
        server->share(camp, u"bob"_s, u"carol"_s, true);
        const auto bob2 = device(u"bob"_s, u"bob2-"_s + name, pageSize);
        for (SyncDevice *d : {bob.get(), bob2.get(), carol.get(), bob.get(), bob2.get(), carol.get()}) d->pass();
        ASSERT_EQ(paths(*bob2->store), (QStringList{u"Camp/Day.md"_s, u"Shared/Trip/Day.md"_s}));
        const QUuid day = carol->store->allNotes().first().id;
        bob->store->setRelPath(day, u"Camp/Moved.md"_s, at(30));
        bob->pass();
        carol->pass();
        if (unshared) {
            server->unshare(trip, u"carol"_s, u"bob"_s);
            server->unshare(camp, u"bob"_s, u"carol"_s);
        }
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {bob2.get(), bob.get(), carol.get()}) d->pass();
        std::vector<const SyncDevice *> holders = {bob.get(), bob2.get()};
        if (!unshared) holders.push_back(carol.get());
        for (const SyncDevice *d : holders) {
            SCOPED_TRACE(d->databasePath.toStdString());
            const auto note = d->store->note(day);
            ASSERT_TRUE(note);
            EXPECT_EQ(note->body, u"# Trip\n[kept]\n"_s);
            EXPECT_TRUE(note->relPath.endsWith(u"Camp/Moved.md"_s)) << note->relPath.toStdString();
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
        EXPECT_EQ(bob2->engine->status().received, 0) << "the passes went quiet";
    }
}

// Alice may only read bob's folder and bob only alice's, each taking part
// in the other's. Alice moves bob's note into her folder: neither may delete
// the other's record, so each side could keep its own copy and wait for the
// other forever. The folder whose name sorts first keeps the note on every
// device, wherever it came from. When alice leaves bob's folder, which kept
// it, before his first device met her record, that device takes the note into
// her folder and deletes his; his second device, which met her record first
// and passed it over, fetches it again once his record goes.
TEST_F(SyncEngineTest, ANoteMovedBetweenFoldersReadOnlyToEachOthersOwnerEndsInOne)
{
    const struct {
        const char *what;
        QString bobs, alices; // the folders' titles
        bool aliceLeaves;
        QString endsIn;
    } cases[] = {
        {"alice's folder sorts first", u"Trip"_s, u"Camp"_s, false, u"Camp/Moved.md"_s},
        {"bob's folder sorts first", u"Camp"_s, u"Trip"_s, false, u"Camp/Day.md"_s},
        {"alice leaves bob's folder", u"Camp"_s, u"Trip"_s, true, u"Trip/Moved.md"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromUtf8(c.what).replace(u' ', u'-').remove(u'\'');
        server = std::make_shared<LoopbackServer>();
        const auto bob = ownFolderWithDay(u"bob"_s, c.bobs, u"bob-"_s + name);
        const auto alice = ownFolderWithDay(u"alice"_s, c.alices, u"alice-"_s + name, u"Other"_s);
        const QString bobZone = c.bobs + u"|__defaultOwner__"_s;
        const QString aliceZone = c.alices + u"|__defaultOwner__"_s;
        server->share(bobZone, u"bob"_s, u"alice"_s, false);
        server->share(aliceZone, u"alice"_s, u"bob"_s, false);
        const auto bob2 = device(u"bob"_s, u"bob2-"_s + name);
        for (SyncDevice *d : {bob.get(), bob2.get(), alice.get(), bob.get(), bob2.get(), alice.get()}) d->pass();
        const QUuid day = bob->store->allNotes().first().id;
        ASSERT_EQ(alice->store->note(day)->relPath, u"Shared/"_s + c.bobs + u"/Day.md"_s);

        alice->store->setRelPath(day, c.alices + u"/Moved.md"_s, at(30));
        alice->engine->sendRound();
        bob2->pass();
        if (c.aliceLeaves) server->unshare(bobZone, u"bob"_s, u"alice"_s);
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {bob.get(), bob2.get(), alice.get()}) d->pass();

        for (const SyncDevice *d : {bob.get(), bob2.get(), alice.get()}) {
            SCOPED_TRACE(d->databasePath.toStdString());
            const auto note = d->store->note(day);
            ASSERT_TRUE(note);
            EXPECT_EQ(note->body, u"# "_s + c.bobs + u"\n[kept]\n"_s);
            EXPECT_TRUE(note->relPath.endsWith(c.endsIn)) << note->relPath.toStdString();
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
            EXPECT_EQ(d->engine->status().received, 0) << "the passes went quiet";
        }
        EXPECT_EQ(texts(*bob->store), texts(*bob2->store));
        const QString record = SyncRecordName::note(day);
        EXPECT_EQ(int(bob->loopback->storedRecord(record, bobZone).has_value())
                      + int(alice->loopback->storedRecord(record, aliceZone).has_value()),
                  1)
            << "the note lives in one zone";
    }
}

// Alice's folder and carol's hold a note of one id (carol moved it from
// alice's folder into hers, then each took the other out of her folder), and
// bob may only read both. He may delete it in neither: his devices show it
// once, in the folder whose name sorts first, whichever reached them first,
// and go quiet, with no deletion or copy sent into a folder that refuses it.
// When the note goes from that folder, the other's comes back.
TEST_F(SyncEngineTest, ANoteInTwoFoldersTheUserMayOnlyReadShowsInOneAndGoesQuiet)
{
    const struct {
        const char *what;
        bool alicesFirst; // alice's folder is shared with bob before carol's
        bool aliceDeletes;
        QString endsIn;
    } cases[] = {
        {"the first folder comes first", true, false, u"Shared/Camp/Day.md"_s},
        {"the first folder comes later", false, false, u"Shared/Camp/Day.md"_s},
        {"the note goes from the first folder", false, true, u"Shared/Trip/Day.md"_s},
    };
    const QString camp = u"Camp|__defaultOwner__"_s;
    const QString trip = u"Trip|__defaultOwner__"_s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromUtf8(c.what).replace(u' ', u'-');
        server = std::make_shared<LoopbackServer>();
        const auto alice = ownFolderWithDay(u"alice"_s, u"Camp"_s, u"alice-"_s + name);
        const QUuid day = alice->store->allNotes().first().id;
        const auto carol = ownFolderWithDay(u"carol"_s, u"Trip"_s, u"carol-"_s + name, u"Day"_s, day);
        const auto bob = device(u"bob"_s, u"bob-"_s + name);
        const auto bob2 = device(u"bob"_s, u"bob2-"_s + name);
        const auto share = [&](bool alices) {
            if (alices) server->share(camp, u"alice"_s, u"bob"_s, false);
            else server->share(trip, u"carol"_s, u"bob"_s, false);
            bob->pass();
            bob2->pass();
        };
        share(c.alicesFirst);
        share(!c.alicesFirst);
        if (c.aliceDeletes) {
            alice->store->removeNote(day, at(40));
            alice->pass();
        }
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {bob.get(), bob2.get()}) d->pass();

        for (const SyncDevice *d : {bob.get(), bob2.get()}) {
            SCOPED_TRACE(d->databasePath.toStdString());
            EXPECT_EQ(paths(*d->store), QStringList{c.endsIn}) << "one note, no copy";
            const auto note = d->store->note(day);
            ASSERT_TRUE(note);
            EXPECT_EQ(note->body, u"# "_s + c.endsIn.section(u'/', 1, 1) + u"\n[kept]\n"_s);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
            EXPECT_EQ(d->engine->status().received, 0) << "the passes went quiet";
        }
        const QString record = SyncRecordName::note(day);
        EXPECT_EQ(alice->loopback->storedRecord(record, camp).has_value(), !c.aliceDeletes);
        EXPECT_TRUE(carol->loopback->storedRecord(record, trip).has_value()) << "carol's note stays hers";
        // Passes after it fetch from where the last one ended.
        const int calls = bob->loopback->fetchCalls();
        bob->pass();
        EXPECT_EQ(bob->loopback->fetchCalls() - calls, 1);
    }
}

// Bob's Trip is read-only for alice. Bob deletes Day.md while alice's laptop
// takes it home and her desktop edits it in the folder. The desktop meets
// the laptop's own-zone record first (passed over: the note lay in the
// folder), then the folder's deletion; its refused save leaves the edit in a
// copy, and the note itself still reaches the desktop from the own zone.
TEST_F(SyncEngineTest, ANoteOneDeviceTookHomeReachesTheOtherWhoseEditTheReadOnlyFolderRefused)
{
    const auto bob = shareTrip(u"# Day\n"_s, false);
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    // A page a record: the own zone's record comes before the folder's deletion.
    const auto desktop = device(u"alice"_s, u"desktop"_s, 1);
    laptop->pass();
    desktop->pass();
    const QUuid day = bob->store->allNotes().first().id;
    desktop->store->saveBody(day, u"# Day\n[desk]\n"_s, at(20), 0, at(20));
    bob->store->removeNote(day, at(21));
    bob->pass();
    laptop->store->setRelPath(day, u"Day.md"_s, at(22));
    laptop->pass();
    for (int round = 0; round < 2; ++round)
        for (SyncDevice *d : {desktop.get(), laptop.get()}) d->pass();
    EXPECT_EQ(paths(*laptop->store), paths(*desktop->store));
    ASSERT_TRUE(desktop->store->note(day));
    EXPECT_EQ(desktop->store->note(day)->relPath, u"Day.md"_s);
    EXPECT_EQ(desktop->store->pendingUploadCount(), 0);
}

// A member's device moves a note out of a folder shared with the user into
// its own notes. The user's other device gets the note's own-zone record
// before the folder's deletion (on an earlier page, or in an earlier pass
// when the deletion is late) and still ends with the note where it went,
// its flags kept.
TEST_F(SyncEngineTest, ANoteMovedOutOfAFolderSharedWithTheUserReachesTheUsersOtherDevice)
{
    const struct {
        const char *what;
        bool deletionLate;
    } cases[] = {{"deletion on a later page", false}, {"deletion in a later pass", true}};
    for (const auto &[what, deletionLate] : cases) {
        SCOPED_TRACE(what);
        const QString name = deletionLate ? u"late"_s : u"page"_s;
        const auto bob = shareTripAnew(name, true);
        const auto laptop = device(u"alice"_s, u"laptop-"_s + name);
        const auto desktop = device(u"alice"_s, u"desktop-"_s + name, 1);
        laptop->pass();
        desktop->pass();
        ASSERT_EQ(paths(*desktop->store), QStringList{u"Shared/Trip/Day.md"_s});
        const QUuid day = laptop->store->allNotes().first().id;
        laptop->store->setPinned(day, true, at(25));
        laptop->pass();
        desktop->pass();
        laptop->store->setRelPath(day, u"Day.md"_s, at(30));
        if (deletionLate) {
            laptop->transport->holdDeletions = true;
            EXPECT_FALSE(laptop->tryPass());
            desktop->pass();
            EXPECT_EQ(paths(*desktop->store), QStringList{u"Shared/Trip/Day.md"_s}) << "still in the folder";
            laptop->transport->holdDeletions = false;
        }
        laptop->pass();
        desktop->pass();
        bob->pass();
        for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
            SCOPED_TRACE(d->databasePath.toStdString());
            EXPECT_EQ(paths(*d->store), QStringList{u"Day.md"_s});
            EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM note WHERE zone = '' AND body = '# Day\n'"_s), 1);
            const auto flags = d->store->meta(day);
            EXPECT_TRUE(flags && flags->pinned) << "the flags move with the note";
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
        EXPECT_EQ(paths(*bob->store), QStringList{});
        // Passes after it fetch from where the last one ended.
        const int calls = desktop->loopback->fetchCalls();
        desktop->pass();
        EXPECT_EQ(desktop->loopback->fetchCalls() - calls, 1);
    }
}

// The user's laptop moved a note out of a folder shared with her; its
// deletion there did not go, so her desktop passed the note's own-zone record
// over (the folder still held it). Then the owner took her out, and the
// desktop heard so from a save into the folder, not from a fetch: the folder
// goes with the note, and the passed-over record must come again.
TEST_F(SyncEngineTest, AFolderGoneAtASendLetsThePassedOverRecordOfItsNoteApply)
{
    const auto bob = shareTrip(u"# Day\n"_s, true);
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    laptop->pass();
    desktop->pass();
    const QUuid day = laptop->store->allNotes().first().id;
    laptop->store->setRelPath(day, u"Day.md"_s, at(30));
    laptop->transport->holdDeletions = true;
    EXPECT_FALSE(laptop->tryPass());
    laptop->transport->holdDeletions = false;
    desktop->pass();
    ASSERT_EQ(paths(*desktop->store), QStringList{u"Shared/Trip/Day.md"_s});

    server->unshare(u"Share-1|__defaultOwner__"_s, u"bob"_s, u"alice"_s);
    desktop->store->createNote(u"# New\n"_s, u"Shared/Trip/New.md"_s, QUuid::createUuid(), at(40));
    desktop->engine->sendRound();
    for (int round = 0; round < 2; ++round)
        for (SyncDevice *d : {laptop.get(), desktop.get()}) d->pass();

    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(paths(*d->store), (QStringList{u"Day.md"_s, u"Shared/Trip/New.md"_s}));
        EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM note WHERE zone = '' AND body = '# Day\n'"_s), 1);
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// The owner takes a member out of a folder and invites her again before one
// of her devices fetched: that device, which never saw the folder go, ends
// as her other device, which left and joined again; the first device's
// deletion of the folder's mount record does not drop the folder there.
TEST_F(SyncEngineTest, AMemberTakenOutAndInvitedAgainEndsAlikeOnBothDevices)
{
    const auto bob = shareTrip(u"# Day\n"_s, true);
    writeFile(bob->file(u"Trip/map.png"_s), "map");
    bob->store->recordAttachment(u"Trip/map.png"_s, "map");
    bob->pass();
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    laptop->pass();
    desktop->pass();
    ASSERT_EQ(paths(*desktop->store), QStringList{u"Shared/Trip/Day.md"_s});

    const QString bobZone = u"Share-1|__defaultOwner__"_s;
    server->unshare(bobZone, u"bob"_s, u"alice"_s);
    laptop->pass();
    EXPECT_EQ(paths(*laptop->store), QStringList{});
    server->share(bobZone, u"bob"_s, u"alice"_s, true);
    desktop->pass();
    EXPECT_EQ(count(*desktop->store, u"SELECT COUNT(*) FROM sharedFolder WHERE mount = 'Shared/Trip'"_s), 1)
        << "the laptop's word that it left is no word that this device did";
    EXPECT_EQ(count(*desktop->store, u"SELECT COUNT(*) FROM note WHERE zone = ''"_s), 0) << "nothing left bob's folder";
    EXPECT_EQ(count(*desktop->store, u"SELECT COUNT(*) FROM pendingDelete"_s), 0);
    for (int round = 0; round < 2; ++round) {
        desktop->pass();
        laptop->pass();
    }
    const auto files = [](const SyncDevice &d) {
        QStringList list;
        for (const StoredAttachment &row : d.store->read(
                 [](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<StoredAttachment>(db); }))
            list.append(row.relPath + u' ' + row.zone);
        return list;
    };
    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(paths(*d->store), QStringList{u"Shared/Trip/Day.md"_s});
        EXPECT_EQ(files(*d), QStringList{u"Shared/Trip/map.png Share-1|bob"_s});
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
    bob->pass();
    EXPECT_EQ(paths(*bob->store), QStringList{u"Trip/Day.md"_s});
}

// The user's other device joined a folder and lost it before this device
// fetched the zone: the folder row made from that device's mount record
// goes with its deletion, since the server never tells this device of a
// zone it did not fetch.
TEST_F(SyncEngineTest, AMountRecordOfAZoneThisDeviceNeverFetchedGoesWithItsDeletion)
{
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    desktop->store->createNote(u"# Home\n"_s, u"Home.md"_s, QUuid::createUuid(), at(5));
    desktop->pass();
    const auto bob = shareTrip(u"# Day\n"_s, true);
    laptop->pass();
    ASSERT_EQ(count(*laptop->store, u"SELECT COUNT(*) FROM sharedFolder"_s), 1);
    server->unshare(u"Share-1|__defaultOwner__"_s, u"bob"_s, u"alice"_s);
    desktop->pass();
    EXPECT_EQ(count(*desktop->store, u"SELECT COUNT(*) FROM sharedFolder"_s), 1) << "made from the laptop's record";
    laptop->pass();
    desktop->pass();
    laptop->pass();
    expectNoFolder({laptop.get(), desktop.get()}, {u"Home.md"_s});
}

// As above, but this device wrote a note into that folder before the
// deletion came: the server shows the user no such zone, so the send
// detaches the folder there and then, and the note goes up at home; the
// pass does not fail.
TEST_F(SyncEngineTest, ASaveIntoAZoneTheServerNoLongerShowsDetachesItsFolder)
{
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    desktop->pass();
    const auto bob = shareTrip(u"# Day\n"_s, true);
    laptop->pass();
    server->unshare(u"Share-1|__defaultOwner__"_s, u"bob"_s, u"alice"_s);
    desktop->pass();
    ASSERT_EQ(count(*desktop->store, u"SELECT COUNT(*) FROM sharedFolder"_s), 1) << "made from the laptop's record";
    desktop->store->createNote(u"# Plan\n"_s, u"Shared/Trip/Plan.md"_s, QUuid::createUuid(), at(30));
    desktop->pass();
    EXPECT_EQ(count(*desktop->store, u"SELECT COUNT(*) FROM sharedFolder"_s), 0);
    laptop->pass();
    desktop->pass();
    expectNoFolder({laptop.get(), desktop.get()}, {u"Shared/Trip/Plan.md"_s});
}

// The mount record of a folder shared with the user reached the server but
// its reply was lost; then the user is taken out. That record, fetched back
// after the zone went, makes no folder again: the notes under it would go
// to a zone the server no longer shows the user, and every pass would fail.
TEST_F(SyncEngineTest, AMountRecordWhoseReplyWasLostMakesNoFolderOnceTheZoneWent)
{
    const auto bob = shareTrip(u"# Day\n"_s, true);
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    laptop->transport->loseReplies = true;
    EXPECT_FALSE(laptop->tryPass());
    laptop->transport->loseReplies = false;
    const QString aliceZone = u"Share-1|bob"_s;
    ASSERT_TRUE(laptop->loopback->storedRecord(SyncRecordName::sharedFolder(aliceZone), QString()));
    ASSERT_EQ(count(*laptop->store, u"SELECT COUNT(*) FROM sharedFolder WHERE systemFields IS NULL"_s), 1);

    server->unshare(u"Share-1|__defaultOwner__"_s, u"bob"_s, u"alice"_s);
    laptop->store->createNote(u"# Plan\n"_s, u"Shared/Trip/Plan.md"_s, QUuid::createUuid(), at(30));
    laptop->pass();
    desktop->pass();
    laptop->pass();
    // The unsent note stays, at home.
    expectNoFolder({laptop.get(), desktop.get()}, {u"Shared/Trip/Plan.md"_s});
    EXPECT_FALSE(laptop->loopback->storedRecord(SyncRecordName::sharedFolder(aliceZone), QString()));
}

// A file of the own zone lies where a folder shared with the user is then
// mounted, and the folder holds a file at that path: the folder's record
// takes the row into its zone, and the own zone's record of the file goes.
// Left there, a fetch from the beginning brought the file back into the
// own zone on one device once the folder had gone.
TEST_F(SyncEngineTest, AFileTheFolderTakesOverLeavesTheOwnZone)
{
    const QString path = u"Shared/Trip/map.png"_s;
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    writeFile(laptop->file(path), "png");
    laptop->store->recordAttachment(path, "png");
    laptop->pass();
    desktop->pass();
    const auto bob = shareTrip(u"# Day\n"_s, true);
    writeFile(bob->file(u"Trip/map.png"_s), "png");
    bob->store->recordAttachment(u"Trip/map.png"_s, "png");
    bob->pass();
    laptop->pass();
    desktop->pass();
    laptop->pass();
    ASSERT_EQ(count(*laptop->store, u"SELECT COUNT(*) FROM attachment WHERE zone = 'Share-1|bob'"_s), 1);
    EXPECT_FALSE(laptop->loopback->storedRecord(SyncRecordName::attachment(path), QString()));

    server->unshare(u"Share-1|__defaultOwner__"_s, u"bob"_s, u"alice"_s);
    laptop->pass();
    desktop->pass();
    laptop->store->saveSyncState(u"serverChangeToken"_s, std::nullopt);
    laptop->pass();
    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM attachment"_s), 0);
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// The user's other device fetches the share of a folder the user shares
// on an earlier page than the folder's own record: the share's participants
// wait for the folder's row, and both devices list them alike.
TEST_F(SyncEngineTest, AnOwnFoldersShareFetchedBeforeItsRecordStillNamesItsMembers)
{
    const QString zone = u"Share-1|__defaultOwner__"_s;
    const auto laptop = device(u"bob"_s, u"laptop"_s);
    const auto desktop = device(u"bob"_s, u"desktop"_s, 1);
    desktop->pass();
    laptop->store->write(
        [&](DatabaseConnection &db) { LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(1))); });
    laptop->pass();
    server->setShareTitle(u"Trip"_s, zone, u"bob"_s);
    server->share(zone, u"bob"_s, u"alice"_s, true);
    laptop->pass();
    desktop->pass();
    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        const auto folders = d->store->sharedFolders();
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders.first().participants, u"alice"_s);
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// A fetch from the beginning reports no zone the user lost before it: a
// folder shared with the user that such a fetch (over several pages) does
// not bring is detached at its end, an unsent edit staying in the own zone;
// a folder it brings stays.
TEST_F(SyncEngineTest, AFetchFromTheBeginningDetachesAFolderItDidNotBring)
{
    const struct {
        const char *what;
        bool takenOut;
        std::optional<QByteArray> token;
    } cases[] = {
        {"no token, taken out", true, std::nullopt},
        {"a token the server does not know, taken out", true,
         LoopbackTransport::Token{"not a token", "not a token"}.encoded()},
        {"no token, still shared", false, std::nullopt},
    };
    for (const auto &[what, takenOut, token] : cases) {
        SCOPED_TRACE(what);
        const QString name = QString::fromLatin1(what).replace(u' ', u'-');
        const auto bob = shareTripAnew(name, true);
        const auto alice = device(u"alice"_s, u"alice-"_s + name, 1);
        alice->store->createNote(u"# Home\n"_s, u"Home.md"_s, QUuid::createUuid(), at(5));
        alice->pass();
        // One record a page: the note comes before the share record names the folder.
        const QStringList before = paths(*alice->store);
        ASSERT_EQ(before.size(), 2);
        QUuid day;
        for (const StoredNote &note : alice->store->allNotes())
            if (note.relPath.endsWith(u"/Day.md"_s)) day = note.id;
        alice->store->saveBody(day, u"# Day\nswim\n"_s, at(20), 0);
        if (takenOut) server->unshare(u"Share-1|__defaultOwner__"_s, u"bob"_s, u"alice"_s);
        alice->store->saveSyncState(u"serverChangeToken"_s, token);
        alice->pass();
        EXPECT_EQ(count(*alice->store, u"SELECT COUNT(*) FROM sharedFolder"_s), takenOut ? 0 : 1);
        EXPECT_EQ(count(*alice->store, u"SELECT COUNT(*) FROM note WHERE zone = '' AND body = '# Day\nswim\n'"_s),
                  takenOut ? 1 : 0);
        EXPECT_EQ(paths(*alice->store), before);
        EXPECT_EQ(alice->store->pendingUploadCount(), 0);
        bob->pass();
        EXPECT_EQ(bob->store->note(day)->body, takenOut ? u"# Day\n"_s : u"# Day\nswim\n"_s);
    }
}

// A member renames the folder a share is mounted at, and before the device
// sends, a note the owner added arrives: the mount still follows the notes,
// the new note lands beside them, and nothing leaves the shared folder.
TEST_F(SyncEngineTest, AMountFollowsItsNotesThoughANoteArrivesBeforeTheSend)
{
    for (const bool readWrite : {true, false}) {
        SCOPED_TRACE(readWrite ? "read-write" : "read-only");
        const QString name = readWrite ? u"rw"_s : u"ro"_s;
        const auto bob = shareTripAnew(name, readWrite);
        const auto alice = device(u"alice"_s, u"alice-"_s + name);
        alice->pass();
        ASSERT_EQ(paths(*alice->store), QStringList{u"Shared/Trip/Day.md"_s});
        const QUuid day = alice->store->allNotes().first().id;
        alice->store->setRelPath(day, u"Trips 2025/Day.md"_s, at(20));
        bob->store->createNote(u"# Night\n"_s, u"Trip/Night.md"_s, QUuid::createUuid(), at(21));
        bob->pass();

        alice->pass();
        bob->pass();
        alice->pass();
        EXPECT_EQ(paths(*alice->store), (QStringList{u"Trips 2025/Day.md"_s, u"Trips 2025/Night.md"_s}));
        EXPECT_EQ(count(*alice->store, u"SELECT COUNT(*) FROM note WHERE zone = 'Share-1|bob'"_s), 2);
        EXPECT_EQ(count(*alice->store, u"SELECT COUNT(*) FROM sharedFolder WHERE mount = 'Trips 2025'"_s), 1);
        EXPECT_EQ(paths(*bob->store), (QStringList{u"Trip/Day.md"_s, u"Trip/Night.md"_s}));
        EXPECT_EQ(alice->store->pendingUploadCount(), 0);
    }
}

// Bob is a member of alice's Trip and carol's Camp. His device moves Camp's
// note under Trip's mount, as renaming Camp's folder onto Trip's on disk
// does. Camp's mount stays (two people's folders never share one: put
// beside Trip then, it took Trip's notes along); its note goes into Trip,
// and Trip keeps its own, on alice's device as on bob's.
TEST_F(SyncEngineTest, AFolderWhoseNotesMovedOntoAnotherPersonsFolderStaysWhereItWas)
{
    const auto alice = ownFolderWithDay(u"alice"_s, u"Trip"_s, u"alice"_s);
    const auto carol = ownFolderWithDay(u"carol"_s, u"Camp"_s, u"carol"_s, u"Tent"_s);
    const QUuid tent = carol->store->allNotes().first().id;
    server->share(u"Trip|__defaultOwner__"_s, u"alice"_s, u"bob"_s, true);
    server->share(u"Camp|__defaultOwner__"_s, u"carol"_s, u"bob"_s, true);
    const auto bob = device(u"bob"_s, u"bob"_s);
    const auto bob2 = device(u"bob"_s, u"bob2"_s);
    for (SyncDevice *d : {bob.get(), bob2.get(), bob.get(), bob2.get()}) d->pass();
    ASSERT_EQ(paths(*bob2->store), (QStringList{u"Shared/Camp/Tent.md"_s, u"Shared/Trip/Day.md"_s}));

    bob->store->setRelPath(tent, u"Shared/Trip/Tent.md"_s, at(20));
    for (int round = 0; round < 3; ++round)
        for (SyncDevice *d : {bob.get(), bob2.get(), alice.get(), carol.get()}) d->pass();
    for (const SyncDevice *d : {bob.get(), bob2.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM sharedFolder WHERE mount = 'Shared/Camp'"_s), 1);
        EXPECT_EQ(paths(*d->store), (QStringList{u"Shared/Trip/Day.md"_s, u"Shared/Trip/Tent.md"_s}));
        EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM note WHERE zone = 'Trip|alice'"_s), 2);
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
    EXPECT_EQ(paths(*alice->store), (QStringList{u"Trip/Day.md"_s, u"Trip/Tent.md"_s}));
    EXPECT_EQ(paths(*carol->store), QStringList{});
}
// A note leaves its zone (a folder the user shares, or the own zone) and
// the send fails; before the next send it moves back. Its record there,
// queued for deletion, is the one it takes again: sent beside the deletion,
// the deletion went through and the note vanished from every device.
TEST_F(SyncEngineTest, ANoteMovedOutAndBackBeforeItsSendKeepsItsRecord)
{
    const struct {
        const char *what;
        const char *home;
        const char *away;
    } cases[] = {
        {"out of a shared folder and back", "Trip/Day.md", "Day.md"},
        {"into a shared folder and back", "Day.md", "Trip/Day.md"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QString::number(++n);
        server = std::make_shared<LoopbackServer>();
        const QString zone = u"Trip-1|__defaultOwner__"_s;
        const QString home = QString::fromUtf8(c.home);
        const auto a = device(u"alice"_s, folder + u"a"_s);
        const auto b = device(u"alice"_s, folder + u"b"_s);
        const QUuid id = QUuid::createUuid();
        ownTrip(*a, zone);
        a->store->createNote(u"# Day\n"_s, home, id, at(2));
        a->pass();
        b->pass();
        a->pass(); // its fetch is past its own save

        a->store->setRelPath(id, QString::fromUtf8(c.away), at(3));
        a->loopback->setReachable(false);
        EXPECT_THROW(a->engine->sendRound(), Error);
        a->loopback->setReachable(true);
        a->store->setRelPath(id, home, at(4));
        for (int round = 0; round < 2; ++round)
            for (SyncDevice *d : {a.get(), b.get()}) d->pass();

        for (const auto *d : {a.get(), b.get()}) {
            SCOPED_TRACE(d == a.get() ? "moving device" : "other device");
            const auto note = d->store->note(id);
            ASSERT_TRUE(note) << "the note is gone";
            EXPECT_EQ(note->relPath, home);
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
        const QString kept = home.startsWith(u"Trip/"_s) ? zone : QString();
        EXPECT_TRUE(a->loopback->storedRecord(SyncRecordName::note(id), kept));
    }
}

// Bob's laptop moves Day.md from his folder Trip into his folder Camp before
// it heard of a rename of it in Trip: Camp's record goes up, Trip's deletion
// is refused and waits again at the rename's version. His desktop's fetch
// brings Camp's record (the note goes there, Trip's record is to go) and
// then Trip's at the rename, which would pull it back and send Camp's record
// away. Each device deleting the record the other keeps would lose the note.
TEST_F(SyncEngineTest, ANoteMovedWhileRenamedInItsOldFolderLivesOnInOneFolder)
{
    const struct {
        const char *what;
        bool byMember; // else by bob's desktop
    } cases[] = {
        {"his desktop renamed it: its own save comes back", false},
        {"a member renamed it: the desktop never held that version", true},
    };
    const QString trip = u"Trip|__defaultOwner__"_s;
    const QString camp = u"Camp|__defaultOwner__"_s;
    for (const auto &[what, byMember] : cases) {
        SCOPED_TRACE(what);
        const QString name = byMember ? u"member"_s : u"desktop"_s;
        server = std::make_shared<LoopbackServer>();
        const auto bob = ownFolderWithDay(u"bob"_s, u"Trip"_s, u"bob-"_s + name);
        bob->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(camp, u"Camp"_s, u"Camp"_s, true, at(1)));
            // Trip keeps a note: it does not follow Day.md into Camp.
            StoredNote stay = StoredNote::make(u"# Stay\n"_s, u"Trip/Stay.md"_s, QUuid::createUuid(), at(10));
            stay.zone = trip;
            LocalStore::insertNote(db, stay);
        });
        bob->pass();
        server->share(trip, u"bob"_s, u"alice"_s, true);
        const auto alice = device(u"alice"_s, u"alice-"_s + name);
        alice->pass();
        const auto bob2 = device(u"bob"_s, u"bob2-"_s + name);
        bob2->pass();
        QUuid day;
        for (const StoredNote &note : bob2->store->allNotes())
            if (note.relPath == u"Trip/Day.md"_s) day = note.id;
        ASSERT_FALSE(day.isNull());

        if (byMember) {
            alice->store->setRelPath(day, u"Shared/Trip/Renamed.md"_s, at(20));
            alice->pass();
        } else {
            bob2->store->setRelPath(day, u"Trip/Renamed.md"_s, at(20));
            bob2->pass();
        }
        bob->store->setRelPath(day, u"Camp/Day.md"_s, at(21));
        bob->engine->sendRound();
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {bob2.get(), bob.get(), alice.get()}) d->pass();

        EXPECT_EQ(texts(*bob->store), texts(*bob2->store));
        const auto note = bob->store->note(day);
        EXPECT_TRUE(note) << "the note is gone";
        EXPECT_EQ(note ? note->body : QString(), u"# Trip\n[kept]\n"_s);
        int zones = 0;
        for (const QString &zone : {trip, camp})
            zones += bob->loopback->storedRecord(SyncRecordName::note(day), zone).has_value();
        EXPECT_EQ(zones, 1) << "the note lives in one zone";
        const bool inTrip = bob->loopback->storedRecord(SyncRecordName::note(day), trip).has_value();
        EXPECT_EQ(alice->store->note(day).has_value(), inTrip);
        for (const SyncDevice *d : {bob.get(), bob2.get(), alice.get()}) EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// One device ends the user's shared folder (stops sharing it, or merges it
// into the user's other share of that folder) while the other device
// renames it: the rename, unsent, must not bring back a folder the first
// device will never take again.
TEST_F(SyncEngineTest, AFolderEndedOnOneDeviceEndsOnTheOtherThoughItWasRenamedThere)
{
    const QString zone = u"Trip-1|__defaultOwner__"_s;
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    const QUuid id = QUuid::createUuid();
    ownTrip(*a, zone);
    a->store->createNote(u"# Day\n"_s, u"Trip/Day.md"_s, id, at(2));
    a->pass();
    b->pass();
    ASSERT_EQ(b->store->sharedFolders().size(), 1);

    SyncEngine::stopSharedFolder(*a->store, zone);
    a->pass();
    b->store->setRelPath(id, u"Old/Day.md"_s, at(3));
    b->engine->sendRound();
    for (int round = 0; round < 3; ++round)
        for (SyncDevice *d : {a.get(), b.get()}) d->pass();

    EXPECT_EQ(paths(*a->store), paths(*b->store));
    for (const auto *d : {a.get(), b.get()}) {
        SCOPED_TRACE(d == a.get() ? "ending device" : "renaming device");
        EXPECT_TRUE(d->store->sharedFolders().isEmpty());
        EXPECT_EQ(d->store->note(id)->zone, QString());
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// Alice moves her shared folder Work to Old on one device, while Old/3.png
// is held there: Work's own 3.png cannot follow and leaves the folder for
// her own zone. Her other device, which heard only of the new mount, may
// have moved it along; both end alike, and the folder's zone on the server
// holds only what lies under its mount.
TEST_F(SyncEngineTest, AFileThatCannotFollowItsFolderLeavesItOnEveryDevice)
{
    struct Case {
        const char *name;
        // Before the move: what holds Old/3.png, on which device.
        std::function<void(SyncDevice &laptop, SyncDevice &desktop)> block;
        // The laptop moves the folder's note; false: the desktop does.
        bool laptopMoves;
        QStringList expected;
    };
    const auto attach = [](SyncDevice &d, const QString &path, const QByteArray &bytes) {
        writeFile(d.file(path), bytes);
        d.store->recordAttachment(path, bytes);
    };
    const QString own = u"Old/3.png in own: mine"_s;
    const QString moved = u"Old/3.png in Z2|__defaultOwner__: mine"_s;
    const QString work = u"Work/3.png in own: work"_s;
    const Case cases[] = {
        {"a file of the own zone both devices hold",
         [&](SyncDevice &laptop, SyncDevice &desktop) {
             attach(laptop, u"Old/3.png"_s, "mine");
             laptop.pass();
             desktop.pass();
         },
         true, {moved, work}},
        {"a file of the mover's own not sent yet",
         [&](SyncDevice &laptop, SyncDevice &) { attach(laptop, u"Old/3.png"_s, "mine"); }, true, {moved, work}},
        {"a file of the other device's own not sent yet",
         [&](SyncDevice &laptop, SyncDevice &) { attach(laptop, u"Old/3.png"_s, "mine"); }, false, {moved, work}},
        {"a path the mover cannot write",
         [&](SyncDevice &laptop, SyncDevice &) { writeFile(laptop.file(u"Old"_s), "not a folder"); }, true, {work}},
    };
    const QString work2 = u"Z2|__defaultOwner__"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_shared<LoopbackServer>();
        const QString folder = QString::fromLatin1(c.name).replace(u' ', u'-');
        const auto laptop = device(u"alice"_s, folder + u"/laptop"_s);
        const auto desktop = device(u"alice"_s, folder + u"/desktop"_s);
        laptop->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(work2, u"Work"_s, u"Work"_s, true, at(1)));
        });
        const QUuid note = QUuid::createUuid();
        laptop->store->createNote(u"# B\n"_s, u"Work/B.md"_s, note, at(2));
        attach(*laptop, u"Work/3.png"_s, "work");
        laptop->pass();
        desktop->pass();
        laptop->pass();
        ASSERT_EQ(readFile(desktop->file(u"Work/3.png"_s)), "work");

        c.block(*laptop, *desktop);
        SyncDevice &mover = c.laptopMoves ? *laptop : *desktop;
        SyncDevice &other = c.laptopMoves ? *desktop : *laptop;
        mover.store->setRelPath(note, u"Old/B.md"_s, at(4));
        mover.pass();
        other.pass();
        mover.pass();
        other.pass();

        const auto files = [](const SyncDevice &d) {
            QStringList list;
            d.store->read([&](DatabaseConnection &db) {
                for (const StoredAttachment &row : LocalStoreRecord::fetchAll<StoredAttachment>(db))
                    list.append(row.relPath + u" in "_s + (row.zone.isEmpty() ? u"own"_s : row.zone) + u": "_s
                                + QString::fromUtf8(readFile(d.file(row.relPath))));
                return 0;
            });
            list.sort();
            return list;
        };
        EXPECT_EQ(files(*laptop), c.expected);
        EXPECT_EQ(files(*desktop), c.expected);
        qsizetype inZone = 0;
        for (const SyncRecord &record : laptop->loopback->storedRecords(work2)) inZone += record.type == u"Attachment";
        EXPECT_EQ(inZone, c.expected.contains(moved) ? 1 : 0);
        for (const SyncDevice *d : {laptop.get(), desktop.get()}) EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// Bob moves his shared folder Work to Old0 on his laptop, then puts a new
// file at Work/0.png: a folder Work of his own, outside the shared one.
// The folder's record goes up only after the file's (its first save met
// the desktop's newer version). The desktop, fetching a page at a time,
// holds the file at Work/0.png when it hears of the move: only the folder's
// own rows go along, and both devices keep the file where its record puts it.
TEST_F(SyncEngineTest, AFolderMovedElsewhereLeavesAnotherZonesFileWhereItsRecordPutsIt)
{
    const QString work = u"Z1|__defaultOwner__"_s;
    const auto laptop = device(u"bob"_s, u"laptop"_s);
    const auto desktop = device(u"bob"_s, u"desktop"_s, 1);
    const auto folder = [&](const SyncDevice &d) {
        return *d.store->read(
            [&](DatabaseConnection &db) { return LocalStoreRecord::fetchOne<SharedFolder>(db, {work}); });
    };
    laptop->store->write([&](DatabaseConnection &db) {
        LocalStoreRecord::insert(db, SharedFolder::make(work, u"Work"_s, u"Work"_s, true, at(1)));
    });
    const QUuid note = QUuid::createUuid();
    laptop->store->createNote(u"# N\n"_s, u"Work/N.md"_s, note, at(2));
    laptop->pass();
    desktop->pass();
    laptop->pass();

    laptop->store->setRelPath(note, u"Old0/N.md"_s, at(4));
    laptop->engine->fetchAll(); // the folder follows its note
    ASSERT_EQ(folder(*laptop).mount, u"Old0"_s);
    writeFile(laptop->file(u"Work/0.png"_s), "mine");
    laptop->store->recordAttachment(u"Work/0.png"_s, "mine");
    desktop->store->touchSharedFolder(folder(*desktop), at(3));
    desktop->pass();
    laptop->engine->sendRound();
    ASSERT_TRUE(folder(*laptop).needsUpload) << "the folder's record goes up after the file's";
    laptop->pass();
    desktop->pass();
    laptop->pass();
    desktop->pass();

    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(folder(*d).mount, u"Old0"_s);
        EXPECT_EQ(paths(*d->store), QStringList{u"Old0/N.md"_s});
        const auto files = d->store->read([&](DatabaseConnection &db) {
            return LocalStoreRecord::fetchAll<StoredAttachment>(db);
        });
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].relPath, u"Work/0.png"_s);
        EXPECT_EQ(files[0].zone, QString());
        EXPECT_EQ(readFile(d->file(u"Work/0.png"_s)), "mine");
        EXPECT_FALSE(QFile::exists(d->file(u"Old0/0.png"_s)));
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// Alice renames Work to Old on her laptop while Old still holds her other
// shared folder there; her desktop already renamed that one to Renamed. The
// laptop's Work follows its note onto Old, then hears of the other folder's
// move: that takes along only its own rows, so Work's note and file stay
// with Work at Old, as the desktop (which hears of Work's move to the path
// Old has left) holds them too. The file never leaves Work's zone.
TEST_F(SyncEngineTest, AnotherFoldersMoveLeavesAFolderMountedOnItsPathWhereItIs)
{
    const QString old = u"Z1|__defaultOwner__"_s;
    const QString work = u"Z2|__defaultOwner__"_s;
    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    laptop->store->write([&](DatabaseConnection &db) {
        LocalStoreRecord::insert(db, SharedFolder::make(old, u"Old"_s, u"Old"_s, true, at(1)));
        LocalStoreRecord::insert(db, SharedFolder::make(work, u"Work"_s, u"Work"_s, true, at(1)));
    });
    const QUuid inOld = QUuid::createUuid();
    const QUuid inWork = QUuid::createUuid();
    laptop->store->createNote(u"# A\n"_s, u"Old/A.md"_s, inOld, at(2));
    laptop->store->createNote(u"# B\n"_s, u"Work/B.md"_s, inWork, at(2));
    writeFile(laptop->file(u"Work/3.png"_s), "work");
    laptop->store->recordAttachment(u"Work/3.png"_s, "work");
    laptop->pass();
    desktop->pass();
    laptop->pass();

    desktop->store->setRelPath(inOld, u"Renamed/A.md"_s, at(3));
    desktop->pass();
    laptop->store->setRelPath(inWork, u"Old/B.md"_s, at(4));
    laptop->pass();
    desktop->pass();
    laptop->pass();
    desktop->pass();

    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(d->store->note(inOld)->zone, old);
        EXPECT_EQ(d->store->note(inWork)->zone, work);
        EXPECT_EQ(paths(*d->store), (QStringList{u"Old/B.md"_s, u"Renamed/A.md"_s}));
        const auto row = d->store->read([&](DatabaseConnection &db) {
            return LocalStoreRecord::fetchOne<StoredAttachment>(db, {u"Old/3.png"_s});
        });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->zone, work);
        EXPECT_EQ(readFile(d->file(u"Old/3.png"_s)), "work");
        EXPECT_EQ(count(*d->store, u"SELECT COUNT(*) FROM attachment"_s), 1);
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
    qsizetype inZone = 0;
    for (const SyncRecord &record : laptop->loopback->storedRecords(work)) inZone += record.type == u"Attachment";
    EXPECT_EQ(inZone, 1);
}

// One device finds "Shared/Trip" taken by a note of its own not sent yet
// and mounts the share beside it; the user's other device, which knows no
// such note, takes the same mount.
TEST_F(SyncEngineTest, AMembersDevicesMountAJoinedFolderAtOnePath)
{
    const auto bob = shareTrip(u"# Day\n"_s, true);

    const auto laptop = device(u"alice"_s, u"laptop"_s);
    const auto desktop = device(u"alice"_s, u"desktop"_s);
    laptop->store->createNote(u"# Mine\n"_s, u"Shared/Trip/Mine.md"_s, QUuid::createUuid(), at(20));
    laptop->pass();
    desktop->pass();
    laptop->pass();
    const QString seenByAlice = u"Share-1|bob"_s;
    for (const SyncDevice *d : {laptop.get(), desktop.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        const auto folder = d->store->read([&](DatabaseConnection &db) {
            return LocalStoreRecord::fetchOne<SharedFolder>(db, {seenByAlice});
        });
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->mount, u"Shared/Trip 2"_s);
        EXPECT_EQ(folder->title, u"Trip"_s);
        EXPECT_EQ(paths(*d->store), (QStringList{u"Shared/Trip 2/Day.md"_s, u"Shared/Trip/Mine.md"_s}));
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// Alice shares A and B with bob. Bob's laptop renames one of them to
// Shared/Old and sends; his desktop, before it heard of that, renames the
// other to Shared/Old too. Two folders of someone else's never share a
// mount: whichever rename came first, A (its zone sorts first) keeps
// Shared/Old on both devices and B goes beside it, and the passes go quiet.
TEST_F(SyncEngineTest, AMembersTwoFoldersRenamedToOneNameEndAlikeOnBothDevices)
{
    const struct {
        const char *what;
        QString laptopRenames, desktopRenames;
    } cases[] = {
        {"the folder that keeps the name is renamed first", u"A"_s, u"B"_s},
        {"the folder that goes beside is renamed first", u"B"_s, u"A"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server = std::make_shared<LoopbackServer>();
        const TempDir folder;
        const auto make = [&](const QString &user, const QString &name) {
            auto made = std::make_unique<SyncDevice>(server, user, folder.file(name), name, 250, 100);
            made->setClock(pinnedNow);
            return made;
        };
        const auto alice = make(u"alice"_s, u"alice"_s);
        for (const QString &title : {u"A"_s, u"B"_s}) {
            const QString zone = title + u"|__defaultOwner__"_s;
            alice->store->write([&](DatabaseConnection &db) {
                LocalStoreRecord::insert(db, SharedFolder::make(zone, title, title, true, at(1)));
                StoredNote note = StoredNote::make(u"# "_s + title + u'\n', title + u"/In "_s + title + u".md"_s,
                                                   QUuid::createUuid(), at(10));
                note.zone = zone;
                LocalStore::insertNote(db, note);
            });
            alice->pass();
            server->setShareTitle(title, zone, u"alice"_s);
            server->share(zone, u"alice"_s, u"bob"_s, true);
        }
        const auto laptop = make(u"bob"_s, u"laptop"_s);
        const auto desktop = make(u"bob"_s, u"desktop"_s);
        laptop->pass();
        desktop->pass();
        laptop->pass();
        const auto rename = [&](SyncDevice &on, const QString &title) {
            const QString from = u"Shared/"_s + title + u"/In "_s + title + u".md"_s;
            for (const StoredNote &note : on.store->allNotes())
                if (note.relPath == from) on.store->setRelPath(note.id, u"Shared/Old/In "_s + title + u".md"_s, at(20));
        };
        rename(*laptop, c.laptopRenames);
        laptop->pass();
        rename(*desktop, c.desktopRenames);
        for (int i = 0; i < 3; ++i) {
            desktop->pass();
            laptop->pass();
        }
        for (SyncDevice *d : {laptop.get(), desktop.get()}) {
            SCOPED_TRACE(d->databasePath.toStdString());
            const auto mountOf = [&](const QString &zone) {
                return d->store->read([&](DatabaseConnection &db) {
                    const auto row = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone});
                    return row ? row->mount : QString();
                });
            };
            EXPECT_EQ(mountOf(u"A|alice"_s), u"Shared/Old"_s);
            EXPECT_EQ(mountOf(u"B|alice"_s), u"Shared/Old 2"_s);
            EXPECT_EQ(paths(*d->store), (QStringList{u"Shared/Old 2/In B.md"_s, u"Shared/Old/In A.md"_s}));
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
            d->pass();
            EXPECT_EQ(d->engine->status().sent, 0);
        }
    }
}

// The owner takes a note out of a shared folder while a member edits it:
// the server then holds the note in both zones, through the member's save
// sent again as new, or the owner's deletion refused as stale. The owner's
// devices end alike, each text in a note of theirs, the note in one zone.
TEST_F(SyncEngineTest, ANoteLeftInTheFolderItMovedOutOfKeepsBothTexts)
{
    const struct {
        const char *what;
        bool memberSendsFirst;
    } cases[] = {
        {"the member's save arrives after the owner's deletion", false},
        {"the owner's deletion meets the member's newer save", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        const auto [bob, bob2, alice, id, bobZone] = tripOnTwoDevices(folder);

        alice->store->saveBody(id, u"# Day\nbase\nalice\n"_s, at(20), 0);
        bob->store->saveBody(id, u"# Day\nbase\nbob\n"_s, at(21), 0);
        bob->store->setRelPath(id, u"Day.md"_s, at(22));
        if (c.memberSendsFirst) {
            // The owner sends before it heard of the member's save.
            alice->pass();
            bob->engine->sendRound();
        } else {
            bob->pass();
        }
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {alice.get(), bob.get(), bob2.get()}) d->pass();

        EXPECT_EQ(texts(*bob->store), texts(*bob2->store));
        const QString all = texts(*bob->store).join(u'\n');
        EXPECT_TRUE(all.contains(u"alice"_s)) << all.toStdString();
        EXPECT_TRUE(all.contains(u"bob"_s)) << all.toStdString();
        int zones = 0;
        for (const QString &zone : {QString(), bobZone})
            zones += bob->loopback->storedRecord(SyncRecordName::note(id), zone).has_value();
        EXPECT_EQ(zones, 1) << "the note lives in one zone";
        EXPECT_EQ(bob->store->pendingUploadCount(), 0);
    }
}

TEST_F(SyncEngineTest, AnAttachmentFolderThatCannotBeWrittenFailsThePageUntilItCan)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    writeFile(a->file(u"img/map.png"_s), "map");
    a->store->recordAttachment(u"img/map.png"_s, "map");
    a->store->createNote(u"# Note"_s, u"Note.md"_s, QUuid::createUuid(), at(1));
    a->pass();

    // A file where the folder belongs: no write there, whoever runs the test.
    writeFile(b->file(u"img"_s), "in the way");
    EXPECT_FALSE(b->tryPass());
    EXPECT_TRUE(b->store->allNotes().isEmpty());
    EXPECT_FALSE(b->store->syncState(u"serverChangeToken"_s));

    QFile::remove(b->file(u"img"_s));
    b->pass();
    EXPECT_EQ(readFile(b->file(u"img/map.png"_s)), "map");
    EXPECT_EQ(b->store->allNotes().size(), 1);
}

TEST_F(SyncEngineTest, ADeletionAgainstAnUnsentEditKeepsTheEditEverywhere)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    const QUuid id = QUuid::createUuid();
    a->store->createNote(u"# Plan\n"_s, u"Plan.md"_s, id, at(1));
    a->pass();
    b->pass();
    a->store->removeNote(id);
    b->store->saveBody(id, u"# Plan\nkept\n"_s, at(5), 0);
    a->pass();
    b->pass();
    a->pass();
    for (const auto *device : {a.get(), b.get()}) {
        const auto note = device->store->note(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->body, u"# Plan\nkept\n"_s);
        EXPECT_EQ(device->store->pendingUploadCount(), 0);
    }
}

} // namespace

namespace {

// A device that no longer knows which version of a note the server holds
// (its save's reply was lost, or the server forgot the record) deletes the
// note while another device's edit lands between its fetch and its send: the
// deletion meets the server's version instead of erasing it unseen.
TEST_F(SyncEngineTest, ADeletionThatSawNoVersionKeepsWhatOnlyTheServerHeld)
{
    struct Case {
        const char *what;
        QString editElsewhere; // empty: none
        QString kept;
    } cases[] = {
        {"another device's edit", u"# Plan\nkept\n"_s, u"# Plan\nkept\n"_s},
        {"its own version only", QString(), u"# Plan\n"_s},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QString::number(++n);
        server = std::make_shared<LoopbackServer>();
        const auto a = device(u"alice"_s, folder + u"a"_s);
        const auto b = device(u"alice"_s, folder + u"b"_s);
        const QUuid id = QUuid::createUuid();
        a->store->createNote(u"# Plan\n"_s, u"Plan.md"_s, id, at(1));
        a->pass();
        b->pass();
        a->pass(); // its fetch is past its own save
        a->store->write([&](DatabaseConnection &db) {
            db.execute(u"UPDATE note SET systemFields = NULL WHERE id = ?"_s, LocalStoreValue::uuidText(id));
        });
        ASSERT_FALSE(a->store->note(id)->systemFields);
        a->store->removeNote(id);
        a->transport->fetchOverride = [&](const std::optional<QByteArray> &token) {
            const SyncFetchResult page = a->loopback->fetch(token);
            if (!c.editElsewhere.isEmpty()) {
                b->store->saveBody(id, c.editElsewhere, at(5), 0);
                b->pass();
            }
            a->transport->fetchOverride = nullptr;
            return page;
        };
        a->pass();
        b->pass();
        a->pass();
        for (const auto *device : {a.get(), b.get()}) {
            SCOPED_TRACE(device == a.get() ? "deleting device" : "other device");
            const auto note = device->store->note(id);
            ASSERT_TRUE(note) << "the server's version was erased unseen";
            EXPECT_EQ(note->body, c.kept);
            EXPECT_EQ(device->store->pendingUploadCount(), 0);
        }
        EXPECT_EQ(a->loopback->storedRecordCount(), 1);
    }
}

// A device moves a note into a folder it shares and loses the save's reply;
// meanwhile the user's other device edits the note where it was, and then
// the folder's share ends. The folder's zone brings back that device's own
// save: an older text of the note, which takes no later edit away.
TEST_F(SyncEngineTest, AVersionThisDeviceHeldComingBackFromAnEndedShareTakesNoEditAway)
{
    // Fetched after the own zone: its key sorts after the own zone's name.
    const QString zone = u"Zone-1|__defaultOwner__"_s;
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s);
    const QUuid id = QUuid::createUuid();
    ownTrip(*b, zone);
    a->store->createNote(u"# Day\nbase\n"_s, u"Day.md"_s, id, at(2));
    a->pass();
    b->pass();
    a->pass();
    a->store->saveBody(id, u"# Day\nbase\nedited\n"_s, at(5), 0);
    a->pass();

    b->store->setRelPath(id, u"Trip/Day.md"_s, at(6));
    b->transport->loseReplies = true;
    EXPECT_THROW(b->engine->sendRound(), Error);
    b->transport->loseReplies = false;
    SyncEngine::stopSharedFolder(*b->store, zone);
    for (int round = 0; round < 3; ++round)
        for (SyncDevice *d : {b.get(), a.get()}) d->pass();

    for (const auto *d : {a.get(), b.get()}) {
        SCOPED_TRACE(d == a.get() ? "editing device" : "moving device");
        const auto note = d->store->note(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->body, u"# Day\nbase\nedited\n"_s);
        EXPECT_EQ(note->relPath, u"Trip/Day.md"_s);
        EXPECT_EQ(d->store->allNotes().size(), 1);
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// The owner's other device moves a note out of the shared folder, edited,
// and its deletion there has not gone yet; this device takes the note from
// that record while its own deletion of the folder's record waits, and the
// owner then stops sharing. A member's version sent before the end has no
// common ancestor with the text this device took: it is kept beside it, and
// no text is lost, whether the version is fetched or meets the deletion.
TEST_F(SyncEngineTest, AMembersLateVersionOfANoteTakenFromAnotherZoneLosesNoText)
{
    const struct {
        const char *what;
        bool metByTheDeletion;
    } cases[] = {
        {"the member's version is fetched", false},
        {"the member's version refuses the deletion", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        const auto [bob, bob2, alice, id, bobZone] = tripOnTwoDevices(folder);

        bob2->store->saveBody(id, u"# Day\nbase\nsecond\n"_s, at(20), 0);
        bob2->store->setRelPath(id, u"Day.md"_s, at(21));
        bob2->transport->holdDeletions = true;
        bob2->tryPass();
        bob->transport->holdDeletions = true;
        bob->tryPass();
        bob->transport->holdDeletions = false;
        ASSERT_EQ(bob->store->note(id)->zone, QString()) << "the note was taken from the own zone's record";
        SyncEngine::stopSharedFolder(*bob->store, bobZone);

        const auto memberEdits = [&] {
            alice->store->saveBody(id, u"# Day\nbase\nmember\n"_s, at(22), 0);
            alice->pass();
        };
        if (c.metByTheDeletion) {
            bob->transport->fetchOverride = [&](const std::optional<QByteArray> &token) {
                const SyncFetchResult page = bob->loopback->fetch(token);
                memberEdits();
                bob->transport->fetchOverride = nullptr;
                return page;
            };
        } else {
            memberEdits();
        }
        bob->pass();
        bob2->transport->holdDeletions = false;
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {bob.get(), bob2.get()}) d->pass();

        EXPECT_EQ(texts(*bob->store), texts(*bob2->store));
        const QString all = texts(*bob->store).join(u'\n');
        EXPECT_TRUE(all.contains(u"second"_s)) << all.toStdString();
        EXPECT_TRUE(all.contains(u"member"_s)) << all.toStdString();
        EXPECT_EQ(bob->store->note(id)->body, u"# Day\nbase\nsecond\n"_s);
        EXPECT_EQ(bob->store->pendingUploadCount(), 0);
        EXPECT_EQ(count(*bob->store, u"SELECT COUNT(*) FROM syncState WHERE key GLOB 'otherZoneBase:*'"_s), 0)
            << "no mark outlives its deletion";
    }
}

// A device moves a note out of the user's shared folder; the deletion there
// goes, its reply is lost. The user's other device, which never saw the
// version deleted, sends its edit: the record is unknown and goes up anew,
// from the older text. Met as a later version of the deleted one (fetched,
// or refusing the deletion sent again), it would merge as if the mover's
// edit had been undone; it is kept beside the note, and both texts live on.
TEST_F(SyncEngineTest, ARecordMadeAnewInAZoneTheNoteLeftTakesNoEditAway)
{
    const struct {
        const char *what;
        bool refusesTheDeletion;
    } cases[] = {
        {"the record made anew is fetched", false},
        {"the record made anew refuses the deletion sent again", true},
    };
    const QString zone = u"Trip|__defaultOwner__"_s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        server = std::make_shared<LoopbackServer>();
        // One record a send, so that the deletion goes before the save.
        const auto make = [&](const QString &name, int batchSize) {
            auto made = std::make_unique<SyncDevice>(server, u"bob"_s, folder.file(name), name, batchSize, 100);
            made->setClock(pinnedNow);
            return made;
        };
        const auto mover = make(u"mover"_s, 1);
        const auto editor = make(u"editor"_s, 250);
        const QUuid id = QUuid::createUuid();
        mover->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(1)));
            StoredNote note = StoredNote::make(u"# Day\nbase\n"_s, u"Trip/Day.md"_s, id, at(10));
            note.zone = zone;
            LocalStore::insertNote(db, note);
        });
        mover->pass();
        editor->pass();

        mover->store->saveBody(id, u"# Day\nbase\nmoved\n"_s, at(20), 0);
        mover->pass();
        editor->store->saveBody(id, u"# Day edited\nbase\n"_s, at(21), 0);
        mover->store->setRelPath(id, u"Day.md"_s, at(22));
        mover->transport->loseReplies = true;
        EXPECT_FALSE(mover->tryPass());
        mover->transport->loseReplies = false;
        ASSERT_FALSE(mover->loopback->storedRecord(SyncRecordName::note(id), zone)) << "the deletion went";
        for (int round = 0; round < 2; ++round) editor->engine->sendRound();
        ASSERT_TRUE(mover->loopback->storedRecord(SyncRecordName::note(id), zone)) << "the edit went up anew";

        if (c.refusesTheDeletion) mover->engine->sendRound();
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {mover.get(), editor.get()}) d->pass();

        EXPECT_EQ(texts(*mover->store), texts(*editor->store));
        const QString all = texts(*mover->store).join(u'\n');
        EXPECT_TRUE(all.contains(u"moved"_s)) << all.toStdString();
        EXPECT_TRUE(all.contains(u"edited"_s)) << all.toStdString();
        EXPECT_EQ(mover->store->note(id)->relPath, u"Day.md"_s);
        EXPECT_FALSE(mover->loopback->storedRecord(SyncRecordName::note(id), zone)) << "the note lives in one zone";
        for (const SyncDevice *d : {mover.get(), editor.get()}) EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
}

// Both devices of a user share Projects, each as a zone of its own (one
// under "Shared/"); one releases its zone to merge it into the other's, but
// before the merge the
// other device renames the kept folder. The pair parted: the released folder
// lives on, and a share made for it again is kept, both devices naming the
// same members.
TEST_F(SyncEngineTest, AFolderReleasedToMergeWhosePairPartedLivesOnWithItsShare)
{
    const auto [renamer, releaser, id, kept, released] = projectsTwice();
    // The fetch after the release brings the rename (sent before the
    // renaming device heard of the other folder), not yet the merge.
    int fetches = 0;
    releaser->transport->fetchOverride = [&](const std::optional<QByteArray> &token) {
        if (++fetches == 2) {
            renamer->store->setRelPath(id, u"Old/Plan.md"_s, at(4));
            renamer->engine->sendRound();
        }
        return releaser->loopback->fetch(token);
    };
    releaser->pass();
    releaser->transport->fetchOverride = nullptr;
    ASSERT_GE(fetches, 2) << "the release was followed by a fetch";

    server->setShareTitle(u"Projects"_s, released, u"alice"_s);
    server->share(released, u"alice"_s, u"carol"_s, true);
    const auto carol = device(u"carol"_s, u"carol"_s);
    for (int round = 0; round < 3; ++round)
        for (SyncDevice *d : {releaser.get(), renamer.get(), carol.get()}) d->pass();

    for (const SyncDevice *d : {releaser.get(), renamer.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(folderLines(*d->store), (QStringList{kept + u" Old "_s, released + u" Shared/Projects carol"_s}));
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
    EXPECT_EQ(carol->store->sharedFolders().size(), 1) << "carol keeps the folder shared with her";
}

// The pass that first saw a pair died before it could end the dropped
// share; the user's other device then renamed the kept folder. The retry
// must not end the share of a folder that no longer pairs: carol would lose
// it and be put in the renamed one, which nobody meant to share with her.
TEST_F(SyncEngineTest, AReleaseTriedAgainAfterThePairPartedEndsNoShare)
{
    const auto [renamer, releaser, id, kept, released] = projectsTwice();
    // The fetch brings the pair; the send's reply is lost, so the pass ends
    // before the release.
    releaser->transport->loseReplies = true;
    EXPECT_FALSE(releaser->tryPass());
    releaser->transport->loseReplies = false;
    ASSERT_EQ(releaser->store->read([](DatabaseConnection &db) { return SyncEngine::sharesToRelease(db).size(); }), 1);

    server->setShareTitle(u"Projects"_s, released, u"alice"_s);
    server->share(released, u"alice"_s, u"carol"_s, true);
    const auto carol = device(u"carol"_s, u"carol"_s);
    carol->pass();
    renamer->store->setRelPath(id, u"Old/Plan.md"_s, at(4));
    renamer->pass();

    for (int round = 0; round < 3; ++round)
        for (SyncDevice *d : {releaser.get(), renamer.get(), carol.get()}) d->pass();

    for (const SyncDevice *d : {releaser.get(), renamer.get()}) {
        SCOPED_TRACE(d->databasePath.toStdString());
        EXPECT_EQ(folderLines(*d->store), (QStringList{kept + u" Old "_s, released + u" Shared/Projects carol"_s}));
        EXPECT_EQ(d->store->pendingUploadCount(), 0);
    }
    const QList<SharedFolder> carols = carol->store->sharedFolders();
    ASSERT_EQ(carols.size(), 1) << "carol keeps only the folder shared with her";
    EXPECT_EQ(carols.first().zone, u"Z2|alice"_s);
}

// The user's other device, whose replies were lost, saves its record of a
// folder anew after this device merged that folder away (or stopped sharing
// it) and deleted the record. It never fetched that deletion, and the kept
// folder was renamed before it heard of the pair, so it holds the dead
// folder for good unless the deletion comes again.
TEST_F(SyncEngineTest, AFolderEndedHereThatTheOtherDeviceSavesAnewEndsThereToo)
{
    struct Case {
        const char *name;
        // The other device's folder: a pair of the kept one, which merges
        // away in the first pass that sees both, or one that does not pair.
        QString mount, title;
        // On the ending device, once it knows both folders.
        std::function<void(SyncDevice &ender)> end;
    };
    const QString kept = u"Z1|__defaultOwner__"_s;
    const QString ended = u"Z2|__defaultOwner__"_s;
    const Case cases[] = {
        {"merged away", u"Shared/Projects"_s, u"Projects"_s, [](SyncDevice &) {}},
        {"stopped", u"Shared/Other"_s, u"Other"_s,
         [&](SyncDevice &ender) { SyncEngine::stopSharedFolder(*ender.store, ended); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_shared<LoopbackServer>();
        const QString tag = QString::fromLatin1(c.name).replace(u' ', u'-');
        const auto ender = device(u"alice"_s, u"ender-"_s + tag);
        const auto saver = device(u"alice"_s, u"saver-"_s + tag);
        const QUuid plan = QUuid::createUuid();
        ownProjects(*ender, kept, plan);
        saver->store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, SharedFolder::make(ended, c.mount, c.title, true, at(3)));
        });
        // The folder's record reaches the server; the reply does not.
        saver->transport->loseReplies = true;
        EXPECT_FALSE(saver->tryPass());
        saver->transport->loseReplies = false;

        ender->pass();
        c.end(*ender);
        ender->pass();
        ASSERT_EQ(ender->store->sharedFolders().size(), 1);
        ender->store->setRelPath(plan, u"Old/Plan.md"_s, at(4));
        ender->pass();
        ASSERT_EQ(ender->store->sharedFolders().first().mount, u"Old"_s);

        // Sent again before any fetch: a new record, as its reply was lost.
        saver->engine->sendRound();
        for (int round = 0; round < 3; ++round)
            for (SyncDevice *d : {ender.get(), saver.get()}) d->pass();

        for (const SyncDevice *d : {ender.get(), saver.get()}) {
            SCOPED_TRACE(d->databasePath.toStdString());
            EXPECT_EQ(folderLines(*d->store), QStringList{kept + u" Old "_s});
            EXPECT_EQ(d->store->pendingUploadCount(), 0);
        }
        EXPECT_FALSE(ender->loopback->storedRecord(SyncRecordName::sharedFolder(ended), QString()));
    }
}

TEST_F(SyncEngineTest, PassesRunInCallOrderAndAFailureStopsNoneAfterIt)
{
    const auto a = device(u"alice"_s, u"a"_s);
    a->store->createNote(u"# One"_s, u"One.md"_s, QUuid::createUuid(), at(1));
    QList<SyncStatus> seen;
    QObject::connect(a->engine.get(), &SyncEngine::statusChanged, a->engine.get(),
                     [&](const SyncStatus &status) { seen.append(status); }, Qt::DirectConnection);
    // The first pass meets an outage; the two behind it do not.
    int fetches = 0;
    a->transport->fetchOverride = [&](const std::optional<QByteArray> &token) {
        if (++fetches == 1) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
        return a->loopback->fetch(token);
    };
    QFuture<void> first = a->engine->sync();
    QFuture<void> second = a->engine->sync();
    QFuture<void> third = a->engine->sync();
    third.waitForFinished();
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(fetches, 3);
    try {
        first.waitForFinished();
        ADD_FAILURE() << "the first pass did not fail";
    } catch (const SyncPassFailure &failure) {
        EXPECT_EQ(failure.description(), u"networkUnavailable"_s);
        EXPECT_EQ(failure.error()->kind, SyncError::Kind::NetworkUnavailable);
    }
    const SyncStatus status = a->engine->status();
    EXPECT_EQ(status.phase, SyncStatus::Phase::idle);
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.lastSuccess, pinnedNow());

    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen[0].phase, SyncStatus::Phase::fetching);
    EXPECT_EQ(seen[1].phase, SyncStatus::Phase::failed);
    EXPECT_EQ(seen[1].failure, u"networkUnavailable"_s);
    EXPECT_EQ(seen[1].pending, 1) << "still counted";
    EXPECT_FALSE(seen[1].lastSuccess);
    int idle = 0;
    for (const SyncStatus &s : seen) idle += s.phase == SyncStatus::Phase::idle;
    EXPECT_EQ(idle, 2) << "the second and third passes";
}

TEST_F(SyncEngineTest, AnAccountFailureOfARecordFailsThePass)
{
    const auto a = device(u"alice"_s, u"a"_s);
    a->store->createNote(u"# One"_s, u"One.md"_s, QUuid::createUuid(), at(1));
    a->transport->loseReplies = true;
    EXPECT_THROW(a->pass(), SyncFailure);
    EXPECT_EQ(a->engine->status().phase, SyncStatus::Phase::failed);
    EXPECT_FALSE(a->engine->status().lastSuccess);
    a->transport->loseReplies = false;
    a->pass();
    EXPECT_EQ(a->engine->status().phase, SyncStatus::Phase::idle);
    EXPECT_EQ(a->store->pendingUploadCount(), 0);
    EXPECT_EQ(a->loopback->storedRecordCount(), 1) << "the lost reply's record was merged, not doubled";
}

TEST_F(SyncEngineTest, ResetSendsEverythingAgainAsNew)
{
    const auto a = device(u"alice"_s, u"a"_s);
    a->store->createNote(u"# One"_s, u"One.md"_s, QUuid::createUuid(), at(1));
    a->pass();
    a->engine->resetState();
    EXPECT_EQ(a->store->pendingUploadCount(), 1);
    EXPECT_FALSE(a->store->syncState(u"serverChangeToken"_s));
    a->pass();
    EXPECT_EQ(a->store->pendingUploadCount(), 0);
}

} // namespace

namespace {

TEST_F(SyncEngineTest, FiftyNotesReachAnEmptyDeviceFieldByField)
{
    const auto a = device(u"alice"_s, u"a"_s);
    const auto b = device(u"alice"_s, u"b"_s, 7);
    for (int i = 0; i < 50; ++i) {
        const QUuid id = QUuid::createUuid();
        a->store->createNote(u"# Note "_s + QString::number(i) + u"\ntext\n"_s,
                             (i % 3 ? u"Work/"_s : QString()) + u"Note "_s + QString::number(i) + u".md"_s, id, at(i));
        if (i % 7 == 0) a->store->setPinned(id, true, at(100 + i));
    }
    a->store->setSetting(u"theme"_s, u"dark"_s, at(5));
    for (int i = 0; i < 3; ++i) {
        const QString path = u"img/"_s + QString::number(i) + u".png"_s;
        const QByteArray bytes(1000 + i, char('a' + i));
        writeFile(a->file(path), bytes);
        a->store->recordAttachment(path, bytes);
    }
    a->pass();
    b->pass();
    a->pass(); // takes in what B's pass wrote back, which must be nothing

    const auto rows = [](const SyncDevice &d) {
        return d.store->read([](DatabaseConnection &db) {
            QStringList all;
            for (const StoredNote &n : LocalStoreRecord::fetchAll<StoredNote>(db))
                all.append(n.id.toString() + n.relPath + n.title + n.preview + n.body + n.contentHash
                           + n.createdAt.toString(Qt::ISODateWithMs) + n.modifiedAt.toString(Qt::ISODateWithMs)
                           + QString::number(n.isTrashed) + QString::number(n.isLocked) + n.baseBody.value_or(u"-"_s)
                           + QString::number(n.needsUpload) + n.zone);
            for (const NoteMeta &m : LocalStoreRecord::fetchAll<NoteMeta>(db))
                all.append(m.noteID.toString() + QString::number(m.pinned) + QString::number(m.favorite)
                           + m.pinnedModifiedAt.toString(Qt::ISODateWithMs) + QString::number(m.needsUpload));
            for (const StoredSetting &s : LocalStoreRecord::fetchAll<StoredSetting>(db))
                all.append(s.key + s.value + s.modifiedAt.toString(Qt::ISODateWithMs));
            for (const StoredAttachment &f : LocalStoreRecord::fetchAll<StoredAttachment>(db))
                all.append(f.relPath + f.hash + QString::number(f.needsUpload));
            all.sort();
            return all;
        });
    };
    EXPECT_EQ(rows(*b), rows(*a));
    for (int i = 0; i < 3; ++i) {
        const QString path = u"img/"_s + QString::number(i) + u".png"_s;
        EXPECT_EQ(readFile(b->file(path)), readFile(a->file(path)));
    }
    EXPECT_EQ(b->engine->status().received, 50 + 8 + 1 + 3) << "notes, flags, the setting, files";
    EXPECT_EQ(b->engine->status().sent, 0);
}

TEST_F(SyncEngineTest, AZoneSharedLaterArrivesWholeInSmallPages)
{
    const QString zone = u"Share-1|__defaultOwner__"_s;
    const auto bob = device(u"bob"_s, u"bob"_s);
    bob->store->write([&](DatabaseConnection &db) {
        LocalStoreRecord::insert(db, SharedFolder::make(zone, u"Trip"_s, u"Trip"_s, true, at(1)));
        for (int i = 0; i < 6; ++i) {
            StoredNote note = StoredNote::make(u"# Day "_s + QString::number(i), u"Trip/Day "_s + QString::number(i) + u".md"_s,
                                               QUuid::createUuid(), at(10 + i));
            note.zone = zone;
            LocalStore::insertNote(db, note);
        }
    });
    bob->pass();
    const auto alice = device(u"alice"_s, u"alice"_s, 2);
    alice->store->createNote(u"# Mine"_s, u"Mine.md"_s, QUuid::createUuid(), at(1));
    alice->pass();
    server->setShareTitle(u"Trip"_s, zone, u"bob"_s);
    server->share(zone, u"bob"_s, u"alice"_s, true);
    const int before = alice->loopback->fetchCalls();
    alice->engine->fetchAll();
    EXPECT_EQ(alice->loopback->fetchCalls() - before, 4) << "seven entries, two a page";
    // The notes came before the share that names the folder: they keep the
    // mount they were given.
    const auto mounted = alice->store->read(
        [&](DatabaseConnection &db) { return LocalStoreRecord::fetchOne<SharedFolder>(db, {u"Share-1|bob"_s}); });
    ASSERT_TRUE(mounted);
    EXPECT_EQ(mounted->title, u"Trip"_s);
    QStringList expected{u"Mine.md"_s};
    for (int i = 0; i < 6; ++i) expected.append(mounted->mount + u"/Day "_s + QString::number(i) + u".md"_s);
    EXPECT_EQ(paths(*alice->store), expected);
}

} // namespace

namespace {

TEST_F(SyncEngineTest, EditsOnTwoDevicesMergeOrLeaveOneConflictCopyOnBoth)
{
    const struct {
        const char *what;
        QString onA, onB;
        qsizetype copies;
    } cases[] = {
        {"separate places", u"# Plan\nA one\ntwo\nthree\n"_s, u"# Plan\none\ntwo\nB three\n"_s, 0},
        {"the same line", u"# Plan\nA one\ntwo\nthree\n"_s, u"# Plan\nB one\ntwo\nthree\n"_s, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir place;
        auto shared = std::make_shared<LoopbackServer>();
        SyncDevice a(shared, u"alice"_s, place.file(u"a"_s), u"A"_s);
        SyncDevice b(shared, u"alice"_s, place.file(u"b"_s), u"B"_s);
        const QUuid id = QUuid::createUuid();
        a.store->createNote(u"# Plan\none\ntwo\nthree\n"_s, u"Plan.md"_s, id, at(1));
        a.pass();
        b.pass();
        a.store->saveBody(id, c.onA, at(10), 0);
        b.store->saveBody(id, c.onB, at(11), 0);
        a.pass();
        b.pass();
        a.pass();
        EXPECT_EQ(b.engine->status().conflicts, c.copies);
        for (const SyncDevice *device : {&a, &b}) {
            QStringList copies;
            for (const StoredNote &note : device->store->allNotes())
                if (note.title.contains(u"(conflict, B "_s)) copies.append(note.body);
            EXPECT_EQ(copies.size(), c.copies);
            if (c.copies) {
                EXPECT_EQ(copies.value(0), c.onB) << "the copy keeps B's text";
            }
            EXPECT_EQ(device->store->note(id)->body, c.copies ? c.onA : u"# Plan\nA one\ntwo\nB three\n"_s);
            EXPECT_EQ(device->store->pendingUploadCount(), 0);
        }
    }
}

} // namespace

namespace {

TEST_F(SyncEngineTest, RowsThatCannotGoOutAreLoggedOnceAPassAndStayCounted)
{
    auto small = std::make_unique<SyncDevice>(server, u"alice"_s, temp.file(u"small"_s), u"Laptop"_s, 1);
    small->store->createNote(u"# One"_s, u"One.md"_s, QUuid::createUuid(), at(1));
    small->store->createNote(u"# Two"_s, u"Two.md"_s, QUuid::createUuid(), at(2));
    small->store->write([](DatabaseConnection &db) {
        db.execute(u"INSERT INTO note (id, relPath, title, body, createdAt, modifiedAt, contentHash, needsUpload) "
                   "VALUES ('not-a-uuid', 'Odd.md', 'Odd', 'odd', 0, 0, '', 1)"_s);
    });
    // A folder where the attachment's file should be: there, but no file.
    QDir().mkpath(small->file(u"img/a.png"_s));
    small->store->recordAttachment(u"img/a.png"_s, "a");

    testing::internal::CaptureStdout();
    small->pass();
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(log.count(u"not-a-uuid"_s), 1) << log.toStdString();
    EXPECT_EQ(log.count(u"attachment not sent"_s), 1) << log.toStdString();
    EXPECT_EQ(small->engine->status().phase, SyncStatus::Phase::idle);
    EXPECT_EQ(small->engine->status().pending, 2);
    EXPECT_EQ(small->loopback->storedRecordCount(), 2);
}

} // namespace
