/*
 * Checks how favourites travel between devices as one row of the synced settings. The tests climb
 * in layers: FavoritesMapping turns a device's absolute keys into keys relative to the synced
 * folder and back, FavoriteKeys merges and encodes whole lists of them, and FavoritesSync joins
 * both to a note store and a database. Only favourites inside the folder travel; the others stay
 * on the device, and received keys that do not resolve are kept and sent on. In the sync tests,
 * the seeded flag and the first favourites must be set before start().
 */
#include "Cloud/FavoritesSync.h"

#include "Database/LocalStore.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The tree is Notes with a Work folder, a sibling Notes2 whose path begins with the same
// characters, and Link, a symbolic link to Notes. Most keys in the tests name files that are never
// created.
class FavoritesMappingTest : public ::testing::Test {
protected:
    TempDir dir;
    // Resolves links in the temporary path itself, so that Link is the only one the test keys can
    // run through. Members initialise in order: base needs dir, root needs base, and mapping needs
    // root.
    QString base = QDir(dir.path()).canonicalPath();
    QString root = base + u"/Notes"_s;
    FavoritesMapping mapping{root};

    void SetUp() override
    {
        QDir().mkpath(root + u"/Work"_s);
        QDir().mkpath(root + u"2"_s);
        ASSERT_TRUE(QFile::link(root, base + u"/Link"_s));
    }
};

} // namespace

// Dot segments count before the inside test: Work/../Plan.md travels as Plan.md, while
// /../Notes2/x.md leaves the folder and gives nothing. The match must end at a path separator, or
// Notes2 would pass as part of Notes. The folder itself has an empty relative part, which is why
// its key is the bare prefix.
TEST_F(FavoritesMappingTest, OnlyKeysInsideTheSyncedFolderTravel)
{
    struct Case {
        QString local;
        std::optional<QString> portable;
    };
    const Case cases[] = {
        {u"folder:"_s + root, u"folder:"_s},
        {u"folder:"_s + root + u"/"_s, u"folder:"_s},
        {u"file:"_s + root, u"file:"_s},
        {u"folder:"_s + root + u"/Work"_s, u"folder:Work"_s},
        {u"file:"_s + root + u"/Work/Plan.md"_s, u"file:Work/Plan.md"_s},
        {u"file:"_s + root + u"/Work/../Plan.md"_s, u"file:Plan.md"_s},
        {u"file:"_s + root + u"//Work/./Plan.md"_s, u"file:Work/Plan.md"_s},
        {u"file:"_s + root + u"/../Notes2/x.md"_s, std::nullopt},
        {u"file:"_s + root + u"2/x.md"_s, std::nullopt}, // a sibling whose name starts alike
        {u"file:"_s + base + u"/Other/x.md"_s, std::nullopt},
        {u"file:"_s + base + u"/Link/Plan.md"_s, std::nullopt}, // through a link
        {u"file:"_s + base + u"/notes/Plan.md"_s, std::nullopt}, // other letter case
        {u"file:Work/Plan.md"_s, std::nullopt}, // not absolute
        {u"file:"_s, std::nullopt},
        {u"note:6F1D0C9A-0000-4000-8000-000000000001"_s, std::nullopt},
        {u"tag:work"_s, std::nullopt},
        {u"Folder:"_s + root, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(mapping.toPortable(c.local), c.portable) << c.local.toStdString();
}

TEST_F(FavoritesMappingTest, ReceivedKeysResolveOnlyToWhatTheySayBelowTheFolder)
{
    struct Case {
        QString portable;
        std::optional<QString> local;
    };
    const Case cases[] = {
        {u"folder:"_s, u"folder:"_s + root},
        {u"file:Work/Plan.md"_s, u"file:"_s + root + u"/Work/Plan.md"_s},
        {u"file:Missing/Here.md"_s, u"file:"_s + root + u"/Missing/Here.md"_s}, // need not exist
        {u"folder:Work"_s, u"folder:"_s + root + u"/Work"_s},
        {u"file:..hidden.md"_s, u"file:"_s + root + u"/..hidden.md"_s},
        {u"file:../../x"_s, std::nullopt},
        {u"file:Work/../../x"_s, std::nullopt},
        {u"file:.."_s, std::nullopt},
        {u"file:./Plan.md"_s, std::nullopt},
        {u"file:/etc/passwd"_s, std::nullopt},
        {u"file:Work//Plan.md"_s, std::nullopt},
        {u"folder:Work/"_s, std::nullopt},
        {u"file:a\u0000b"_s, std::nullopt},
        {u"note:6F1D0C9A-0000-4000-8000-000000000001"_s, std::nullopt},
        {u"tag:work"_s, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(mapping.toLocal(c.portable), c.local) << c.portable.toStdString();
}

// The root spells its last letter as the single character U+00E9, the keys as a plain e followed
// by the combining accent U+0301. They look the same but differ as strings, so a plain prefix
// comparison would put both keys outside the folder.
TEST_F(FavoritesMappingTest, PathsCompareInTheirComposedForm)
{
    const QString composedRoot = base + u"/Caf\u00e9"_s;
    const FavoritesMapping cafe(composedRoot);
    EXPECT_EQ(cafe.toPortable(u"file:"_s + base + u"/Cafe\u0301/Plan.md"_s), u"file:Plan.md"_s);
    EXPECT_EQ(cafe.toPortable(u"folder:"_s + base + u"/Cafe\u0301"_s), u"folder:"_s);
}

// Each expected result holds the new local list first and the unresolved synced keys second.
TEST_F(FavoritesMappingTest, MergeTakesTheSyncedListForTheFolderAndKeepsTheRest)
{
    const QString inside = u"file:"_s + root + u"/Old.md"_s;
    const QString outside = u"file:"_s + base + u"/Other/a.md"_s;
    // On disk this lies in the folder, but toPortable() gives nothing for a path through the link,
    // so merge must treat it as the device's own and keep it even when the synced list is empty.
    const QString viaLink = u"file:"_s + base + u"/Link/Plan.md"_s;
    const QString note = u"note:6F1D0C9A-0000-4000-8000-000000000002"_s;
    struct Case {
        const char *name;
        QStringList synced;
        QStringList local;
        FavoriteKeys::Merged merged;
    };
    const Case cases[] = {
        {"received keys first, in their order, then the device's own",
         {u"folder:"_s, u"file:Work/Plan.md"_s},
         {inside, outside, note, u"folder:"_s + root},
         {{u"folder:"_s + root, u"file:"_s + root + u"/Work/Plan.md"_s, outside, note}, {}}},
        {"an empty list removes every favourite inside the folder", {}, {inside, outside, viaLink, note},
         {{outside, viaLink, note}, {}}},
        {"keys without a local form stay unresolved, never shown",
         {u"note:X"_s, u"file:../../x"_s, u"file:Plan.md"_s},
         {},
         {{u"file:"_s + root + u"/Plan.md"_s}, {u"note:X"_s, u"file:../../x"_s}}},
        {"each key once", {u"file:Plan.md"_s, u"file:Plan.md"_s}, {outside, outside},
         {{u"file:"_s + root + u"/Plan.md"_s, outside}, {}}},
    };
    for (const Case &c : cases) EXPECT_EQ(FavoriteKeys::merge(c.synced, c.local, mapping), c.merged) << c.name;

    // `inside` is given twice and comes out once; `outside` and `note` have no portable form and
    // drop out. The unresolved keys follow at the end, where file:Old.md is already listed, so
    // only note:X is added.
    EXPECT_EQ(FavoriteKeys::portableKeys({inside, outside, note, u"folder:"_s + root + u"/Work"_s, inside}, mapping,
                                         {u"note:X"_s, u"file:Old.md"_s}),
              (QStringList{u"file:Old.md"_s, u"folder:Work"_s, u"note:X"_s}));
}

TEST(FavoriteKeys, RowValuesAreJsonArraysOfStrings)
{
    // The encoder writes a slash as \/, and tests below compare the row's text exactly. Decoding
    // must accept the plain slash as well.
    EXPECT_EQ(FavoriteKeys::encode({u"folder:"_s, u"file:Work/Plan.md"_s}), uR"(["folder:","file:Work\/Plan.md"])"_s);
    EXPECT_EQ(FavoriteKeys::encode({}), u"[]"_s);
    for (const QStringList &keys : {QStringList{}, QStringList{u"file:a \"b\"\\c/d.md"_s, u"file:Caf\u00e9/\u2603.md"_s}})
        EXPECT_EQ(FavoriteKeys::decode(FavoriteKeys::encode(keys)), keys);
    EXPECT_EQ(FavoriteKeys::decode(uR"(["file:a/b.md"])"_s), QStringList{u"file:a/b.md"_s});
    // Bad text must give no list at all rather than an empty one, because an empty list removes
    // every favourite inside the folder.
    for (const QString &bad : {u""_s, u"{}"_s, u"[1]"_s, uR"(["a",null])"_s, uR"("a")"_s, u"[\"a\""_s, u"not json"_s})
        EXPECT_FALSE(FavoriteKeys::decode(bad)) << bad.toStdString();
}

namespace {

// A note store (its favourites opaque keys), the synced database and the
// favourites sync over a folder that need not exist.
class FavoritesSyncTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last, after the database and the note store that keep
    // their files in it.
    TempDir dir;
    QString root = dir.file(u"Notes"_s);
    Defaults defaults{u"favorites.sync.test"_s, dir.path()};
    std::shared_ptr<LocalStore> store = LocalStore::open(dir.file(u"Synced.sqlite"_s));
    // The lambda runs while the fixture is being constructed, so it may use only members declared
    // above it. The options carry a pointer to `defaults`, which therefore has to come before
    // `notes`.
    NoteStore notes{[this] {
        NoteStoreOptions options;
        options.defaults = &defaults;
        options.openLastLibrary = false;
        options.dataFolder = dir.file(u"data"_s);
        return options;
    }()};
    const QString outside = u"file:/elsewhere/a.md"_s;
    const QString note = u"note:6F1D0C9A-0000-4000-8000-000000000003"_s;

    // The constructor itself does the first sync: tests read the row right after this call,
    // without running the event loop. Whatever the first start should see must be in place before
    // it.
    std::unique_ptr<FavoritesSync> start(const QDateTime &seedTime = QDateTime::currentDateTime())
    {
        return std::make_unique<FavoritesSync>(store, notes, FavoritesMapping(root), defaults, seedTime);
    }
    // One call per key, so the keys enter the list in the given order, and a running sync sees a
    // separate change for each.
    void favour(const QStringList &keys)
    {
        for (const QString &key : keys) notes.setFavorite(key, true);
    }
    // Reads the database anew on each call, and is empty when the row was never written.
    std::optional<StoredSetting> row() const
    {
        return store->read([](DatabaseConnection &db) {
            return LocalStoreRecord::fetchOne<StoredSetting>(db, {u"favorites"_s});
        });
    }
    // A row as the sync engine leaves one it fetched.
    void receive(const QString &value)
    {
        store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::save(db, StoredSetting{u"favorites"_s, value, QDateTime::currentDateTime(),
                                                     QByteArray("server"), false});
        });
    }
    // A SQLite trigger covers one kind of statement, and a save may insert or update, so there are
    // two. RAISE(ABORT) makes the statement fail and undoes its changes. Pair each call with
    // allowWrites(): creating triggers that still exist is an error.
    void refuseWrites()
    {
        store->write([](DatabaseConnection &db) {
            for (const char *when : {"INSERT", "UPDATE"})
                db.execute(u"CREATE TRIGGER refuse_%1 BEFORE %1 ON setting "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s.arg(QLatin1StringView(when)));
        });
    }
    void allowWrites()
    {
        store->write([](DatabaseConnection &db) {
            db.execute(u"DROP TRIGGER refuse_INSERT"_s);
            db.execute(u"DROP TRIGGER refuse_UPDATE"_s);
        });
    }
};

} // namespace

TEST_F(FavoritesSyncTest, FirstStartSeedsTheFavouritesInsideTheFolder)
{
    // A fixed time, so the check on modifiedAt shows that the row carries the time passed in and
    // not the current one.
    const QDateTime seedTime = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    favour({u"file:"_s + root + u"/Work/Plan.md"_s, outside, note, u"folder:"_s + root});
    const auto sync = start(seedTime);
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->value, uR"(["file:Work\/Plan.md","folder:"])"_s);
    EXPECT_EQ(row()->modifiedAt, seedTime);
    EXPECT_EQ(defaults.object(u"favoritesSyncSeeded"_s), QVariant(true));
    test::spin(100);
    // Its own list coming back changes nothing.
    EXPECT_EQ(notes.favorites(), (QStringList{u"file:"_s + root + u"/Work/Plan.md"_s, outside, note, u"folder:"_s + root}));
}

// The flag is set although no row is written. An empty list in the row would be a real instruction
// to other devices: drop every favourite inside the folder.
TEST_F(FavoritesSyncTest, FavouritesOnlyOutsideTheFolderSeedNothing)
{
    favour({outside, note});
    const auto sync = start();
    EXPECT_FALSE(row());
    EXPECT_EQ(defaults.object(u"favoritesSyncSeeded"_s), QVariant(true));
}

TEST_F(FavoritesSyncTest, ReceivedListsReplaceTheFolderFavouritesAndLocalChangesGoOut)
{
    // Marks seeding as already done, so this start is not a first one.
    defaults.set(u"favoritesSyncSeeded"_s, true);
    favour({u"file:"_s + root + u"/Old.md"_s, outside, note});
    const auto sync = start();
    test::spin(100);

    receive(uR"(["folder:","file:Work\/Plan.md","note:X","file:..\/..\/x"])"_s);
    // The list has three keys before the row is applied (Old.md, outside, note) and four after it:
    // Old.md goes and two received keys come. Waiting for four therefore cannot succeed too early.
    ASSERT_TRUE(test::waitUntil([&] { return notes.favorites().size() == 4; }, 2000));
    EXPECT_EQ(notes.favorites(), (QStringList{u"folder:"_s + root, u"file:"_s + root + u"/Work/Plan.md"_s, outside, note}));
    EXPECT_EQ(sync->unresolved(), (QStringList{u"note:X"_s, u"file:../../x"_s}));
    // Gives a mistaken write-back time to happen before the check that there was none.
    test::spin(100);
    EXPECT_FALSE(row()->needsUpload) << "the received list went back out";

    // A local change sends the folder's favourites and, unchanged, what did not resolve here.
    notes.setFavorite(u"file:"_s + root + u"/New.md"_s, true);
    // Read without running the event loop, so the write must happen within setFavorite(). The
    // resolved keys come in local order, with New.md last, and then the unresolved ones; dropping
    // those would delete them for devices that can use them.
    EXPECT_EQ(FavoriteKeys::decode(row()->value),
              (QStringList{u"folder:"_s, u"file:Work/Plan.md"_s, u"file:New.md"_s, u"note:X"_s, u"file:../../x"_s}));
    EXPECT_TRUE(row()->needsUpload);

    // An empty list removes every favourite inside the folder and keeps the rest.
    receive(u"[]"_s);
    ASSERT_TRUE(test::waitUntil([&] { return notes.favorites() == QStringList{outside, note}; }, 2000));
    // The merged list must also reach the stored defaults, not just the note store's memory.
    EXPECT_EQ(defaults.object(u"favorites"_s), QVariant(QStringList{outside, note}));
}

TEST_F(FavoritesSyncTest, AFailedWriteIsNotTakenForSentAndIsTriedAgain)
{
    defaults.set(u"favoritesSyncSeeded"_s, true);
    const auto sync = start();
    test::spin(100);
    refuseWrites();
    notes.setFavorite(u"file:"_s + root + u"/A.md"_s, true);
    EXPECT_FALSE(row());
    // If the failed list were recorded as sent, a later comparison with it could conclude that
    // nothing is left to send.
    EXPECT_FALSE(sync->lastSent());
    allowWrites();
    // The next change of the favourites sends both.
    notes.setFavorite(u"file:"_s + root + u"/B.md"_s, true);
    ASSERT_TRUE(row());
    EXPECT_EQ(FavoriteKeys::decode(row()->value), (QStringList{u"file:A.md"_s, u"file:B.md"_s}));
    EXPECT_EQ(sync->lastSent(), (QStringList{u"file:A.md"_s, u"file:B.md"_s}));

    // The next delivery of the row tries again too.
    refuseWrites();
    // The row exists by now and keeps its old list of A.md and B.md, while the note store has
    // already dropped A.md.
    notes.setFavorite(u"file:"_s + root + u"/A.md"_s, false);
    EXPECT_EQ(FavoriteKeys::decode(row()->value), (QStringList{u"file:A.md"_s, u"file:B.md"_s}));
    allowWrites();
    sync->refresh(); // the row holds nothing new: the local list goes out
    EXPECT_EQ(FavoriteKeys::decode(row()->value), QStringList{u"file:B.md"_s});
    // The row still equals what was last sent, so it must not count as a newly received list;
    // merging it would bring A.md back.
    EXPECT_EQ(notes.favorites(), QStringList{u"file:"_s + root + u"/B.md"_s});
}
