#include "Cloud/FavoritesSync.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class FavoritesMappingTest : public ::testing::Test {
protected:
    TempDir dir;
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

TEST_F(FavoritesMappingTest, PathsCompareInTheirComposedForm)
{
    const QString composedRoot = base + u"/Caf\u00e9"_s;
    const FavoritesMapping cafe(composedRoot);
    EXPECT_EQ(cafe.toPortable(u"file:"_s + base + u"/Cafe\u0301/Plan.md"_s), u"file:Plan.md"_s);
    EXPECT_EQ(cafe.toPortable(u"folder:"_s + base + u"/Cafe\u0301"_s), u"folder:"_s);
}

TEST_F(FavoritesMappingTest, MergeTakesTheSyncedListForTheFolderAndKeepsTheRest)
{
    const QString inside = u"file:"_s + root + u"/Old.md"_s;
    const QString outside = u"file:"_s + base + u"/Other/a.md"_s;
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

    EXPECT_EQ(FavoriteKeys::portableKeys({inside, outside, note, u"folder:"_s + root + u"/Work"_s, inside}, mapping,
                                         {u"note:X"_s, u"file:Old.md"_s}),
              (QStringList{u"file:Old.md"_s, u"folder:Work"_s, u"note:X"_s}));
}

TEST(FavoriteKeys, RowValuesAreJsonArraysOfStrings)
{
    EXPECT_EQ(FavoriteKeys::encode({u"folder:"_s, u"file:Work/Plan.md"_s}), uR"(["folder:","file:Work\/Plan.md"])"_s);
    EXPECT_EQ(FavoriteKeys::encode({}), u"[]"_s);
    for (const QStringList &keys : {QStringList{}, QStringList{u"file:a \"b\"\\c/d.md"_s, u"file:Caf\u00e9/\u2603.md"_s}})
        EXPECT_EQ(FavoriteKeys::decode(FavoriteKeys::encode(keys)), keys);
    EXPECT_EQ(FavoriteKeys::decode(uR"(["file:a/b.md"])"_s), QStringList{u"file:a/b.md"_s});
    for (const QString &bad : {u""_s, u"{}"_s, u"[1]"_s, uR"(["a",null])"_s, uR"("a")"_s, u"[\"a\""_s, u"not json"_s})
        EXPECT_FALSE(FavoriteKeys::decode(bad)) << bad.toStdString();
}
