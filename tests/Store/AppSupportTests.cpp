/*
 * Checks the one-time move of settings and notes.json from an older application's folder into this
 * one's. Most tests call AppSupport::migrate() on temporary folders, passing the old settings as a
 * map, or nullopt when there are none. A flag in the defaults records a finished migration and is
 * what a second call goes by. The last test goes through AppSupport::directory() and the standard
 * defaults instead.
 */
#include "Store/AppSupport.h"

#include "Platform/Defaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Defaults and data get separate temporary folders. The config folder is declared before the
// defaults because their initialiser uses its path.
struct Fixture {
    TempDir config;
    TempDir support;
    Defaults defaults{u"fm.dask.wenkhalvira"_s, config.path()};
    QString dataFolder() const { return support.path() + u"/Wenk Halvira"_s; }
    QString plavoNotes() const { return support.path() + u"/Plavo/notes.json"_s; }
};

} // namespace

TEST(AppSupportMigration, NothingToMigrateStillCreatesFolderAndSetsFlag)
{
    Fixture f;
    AppSupport::migrate(f.defaults, std::nullopt, f.support.path());
    EXPECT_TRUE(QFileInfo(f.dataFolder()).isDir());
    EXPECT_TRUE(f.defaults.boolValue(u"migratedFromPlavo"_s));
    // The flag is the only key written when there is nothing to copy.
    EXPECT_EQ(f.defaults.dictionaryRepresentation().size(), 1);
}

TEST(AppSupportMigration, CopiesOnlyMissingAndAllowedKeys)
{
    Fixture f;
    f.defaults.set(u"editorFont"_s, u"Ours"_s);
    // Holds one key already set here, keys to copy, sync state that must stay behind, and pins for
    // both temporary and lasting folders.
    const QVariantMap plavo = {
        {u"editorFont"_s, u"Theirs"_s},
        {u"editorSize"_s, 15},
        {u"hideMarkup"_s, false},
        {u"syncLastSuccess"_s, QDateTime::currentDateTime()},
        {u"settingsSyncSeeded"_s, true},
        {u"favoritesSyncSeeded"_s, true},
        {u"pins:/tmp"_s, QStringList{u"a"_s}},
        {u"pins:/private/tmp/x"_s, QStringList{u"b"_s}},
        {u"pins:/Users/a/Notes"_s, QStringList{u"c"_s}},
    };
    AppSupport::migrate(f.defaults, plavo, f.support.path());
    EXPECT_EQ(f.defaults.stringValue(u"editorFont"_s), u"Ours"_s);
    EXPECT_EQ(f.defaults.integerValue(u"editorSize"_s), 15);
    // Checks the type, because a missing key would also read as false.
    EXPECT_EQ(f.defaults.object(u"hideMarkup"_s).typeId(), QMetaType::Bool);
    EXPECT_EQ(f.defaults.stringList(u"pins:/Users/a/Notes"_s), QStringList{u"c"_s});
    for (const QString &excluded : {u"syncLastSuccess"_s, u"settingsSyncSeeded"_s, u"favoritesSyncSeeded"_s,
                                    u"pins:/tmp"_s, u"pins:/private/tmp/x"_s})
        EXPECT_FALSE(f.defaults.contains(excluded)) << qPrintable(excluded);
}

TEST(AppSupportMigration, NotesFileCopiedOnceAndNeverOverwrites)
{
    Fixture f;
    writeFile(f.plavoNotes(), "[plavo]");
    AppSupport::migrate(f.defaults, std::nullopt, f.support.path());
    EXPECT_EQ(readFile(f.dataFolder() + u"/notes.json"_s), "[plavo]");

    // Once migrated, a deleted notes.json does not come back.
    QFile::remove(f.dataFolder() + u"/notes.json"_s);
    AppSupport::migrate(f.defaults, std::nullopt, f.support.path());
    EXPECT_FALSE(QFileInfo::exists(f.dataFolder() + u"/notes.json"_s));

    Fixture g;
    writeFile(g.plavoNotes(), "[plavo]");
    // This time the new folder has a notes.json before the first migration, and its content must
    // win.
    writeFile(g.dataFolder() + u"/notes.json"_s, "[ours]");
    AppSupport::migrate(g.defaults, std::nullopt, g.support.path());
    EXPECT_EQ(readFile(g.dataFolder() + u"/notes.json"_s), "[ours]");
    EXPECT_TRUE(g.defaults.boolValue(u"migratedFromPlavo"_s));
}

TEST(AppSupportMigration, FailedCopyLeavesFlagUnsetForRetry)
{
    Fixture f;
    // A folder where the file should be cannot be copied as a file... but copy
    // copies folders too, so make the destination's folder a file instead.
    writeFile(f.plavoNotes(), "[plavo]");
    // A plain file stands where the data folder belongs, so the folder cannot be made and the copy
    // fails.
    writeFile(f.dataFolder(), "not a folder");
    AppSupport::migrate(f.defaults, QVariantMap{{u"editorSize"_s, 15}}, f.support.path());
    EXPECT_FALSE(f.defaults.boolValue(u"migratedFromPlavo"_s));
    // Settings are copied even when the notes file is not.
    EXPECT_EQ(f.defaults.integerValue(u"editorSize"_s), 15);

    QFile::remove(f.dataFolder());
    // With the obstacle gone, the unset flag lets the second call copy the notes.
    AppSupport::migrate(f.defaults, std::nullopt, f.support.path());
    EXPECT_EQ(readFile(f.dataFolder() + u"/notes.json"_s), "[plavo]");
    EXPECT_TRUE(f.defaults.boolValue(u"migratedFromPlavo"_s));
}

TEST(AppSupport, DirectoryRunsTheRealMigrationOnce)
{
    const QString dir = AppSupport::directory();
    EXPECT_TRUE(dir.endsWith(u"/Wenk Halvira"_s));
    // Guards the test run itself: the path must lie under the home folder that the tests see.
    EXPECT_TRUE(dir.startsWith(QDir::homePath())) << "tests must never see the real user's folder";
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_TRUE(Defaults::standard().boolValue(u"migratedFromPlavo"_s));
    EXPECT_EQ(AppSupport::directory(), dir);
}
