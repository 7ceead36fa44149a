#include "Store/FolderScan.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

QStringList relativeFiles(const FolderScan::ScanResult &result, const QString &root)
{
    QStringList out;
    for (const auto &f : result.files) out.append(f.path.mid(root.size() + 1));
    std::sort(out.begin(), out.end());
    return out;
}

QStringList sortedFolders(const FolderScan::ScanResult &result)
{
    QStringList out(result.folders.begin(), result.folders.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(FolderScan, FindsExactlyTheNoteFilesAndFolders)
{
    TempDir dir;
    for (const char *file : {"a.md", "README.MD", "x.Markdown", "n.mdown", "k.mkd", "t.txt", "u.text", "x.mdx",
                             "image.png", ".hidden.md", ".git/config.md", "Work/Clients/acme.md",
                             "Notes/assets/a.md", "Notes/assets/img/pic.md", "deep/build/skipped.md",
                             "deep/Build/kept.md", "node_modules/x.md", "DerivedData/y.md", "ideas.md/inner.md"})
        writeFile(dir.file(QString::fromUtf8(file)), "# x");
    QDir().mkpath(dir.file(u"Empty"_s));
    ASSERT_TRUE(QFile::link(dir.file(u"a.md"_s), dir.file(u"link.md"_s)));
    ASSERT_TRUE(QFile::link(dir.path(), dir.file(u"Loop"_s)));

    const auto result = FolderScan::scanTree(dir.path());
    EXPECT_TRUE(result.enumerated);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(relativeFiles(result, dir.path()),
              (QStringList{u"Notes/assets/a.md"_s, u"Notes/assets/img/pic.md"_s, u"README.MD"_s,
                           u"Work/Clients/acme.md"_s, u"a.md"_s, u"deep/Build/kept.md"_s, u"ideas.md/inner.md"_s,
                           u"k.mkd"_s, u"link.md"_s, u"n.mdown"_s, u"t.txt"_s, u"u.text"_s, u"x.Markdown"_s}));
    EXPECT_EQ(sortedFolders(result), (QStringList{u"Empty"_s, u"Notes"_s, u"Work"_s, u"Work/Clients"_s, u"deep"_s,
                                                  u"deep/Build"_s, u"ideas.md"_s}));
    for (const auto &f : result.files) {
        EXPECT_TRUE(f.available);
        EXPECT_TRUE(f.modified.isValid());
        EXPECT_TRUE(f.created.isValid());
    }
}

TEST(FolderScan, MissingRootIsNotAnEmptyFolder)
{
    const auto result = FolderScan::scanTree(u"/nonexistent/notes"_s);
    EXPECT_FALSE(result.enumerated);
    EXPECT_TRUE(result.files.isEmpty());
}

TEST(FolderScan, CapStopsTheWalkAndSaysSo)
{
    TempDir dir;
    for (int i = 0; i < 30; ++i) writeFile(dir.file(u"n%1.md"_s.arg(i)), "x");
    const auto result = FolderScan::scanTree(dir.path(), 20);
    EXPECT_EQ(result.files.size(), 20);
    EXPECT_TRUE(result.truncated);
}

TEST(FolderScan, PathHelpers)
{
    EXPECT_TRUE(FolderScan::isInAssetsFolder(u"Notes/Assets/img"_s));
    EXPECT_TRUE(FolderScan::isInAssetsFolder(u"ASSETS"_s));
    EXPECT_FALSE(FolderScan::isInAssetsFolder(u"Notes/assetsy"_s));
    EXPECT_EQ(FolderScan::relPath(u"/r/a/b"_s, u"/r"_s), u"a/b"_s);
    EXPECT_EQ(FolderScan::relPath(u"/r"_s, u"/r/"_s), u""_s);
    EXPECT_EQ(FolderScan::relPath(u"/rx/a"_s, u"/r"_s), u"a"_s);
    EXPECT_EQ(FolderScan::relPath(u"/r/./a/../b"_s, u"/r"_s), u"b"_s);
    EXPECT_EQ(FolderScan::folderPathOf(u"/r/a/b/n.md"_s, u"/r"_s), u"a/b"_s);
    EXPECT_EQ(FolderScan::folderPathOf(u"/r/n.md"_s, u"/r"_s), u""_s);
    EXPECT_EQ(FolderScan::folderPathOf(u"/elsewhere/n.md"_s, u"/r"_s), u""_s);
}

TEST(FolderScan, SanitizeMakesSafeFileNames)
{
    struct Case {
        QString title;
        QString name;
    };
    const Case cases[] = {
        {u"a/b: c?"_s, u"a-b- c-"_s},
        {u"  Shopping  "_s, u"Shopping"_s},
        {u"Shopping\t"_s, u"Shopping-"_s}, // a tab is unsafe before it is blank
        {u".hidden"_s, u"Untitled"_s},
        {u""_s, u"Untitled"_s},
        {u"x\u0000y\u0007z"_s, u"x-y-z"_s},
        {u"100% \"sure\" <yes> | *"_s, u"100- -sure- -yes- - -"_s},
        {QString(150, u'a'), QString(100, u'a')},
        {QString(90, u'é'), QString(90, u'é')},
        {u"../../etc/passwd"_s, u"Untitled"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(FolderScan::sanitize(c.title), c.name) << qPrintable(c.title);
    // Never more than a file system allows, even for wide characters.
    EXPECT_LE(FolderScan::sanitize(QString(100, QChar(0x4E2D))).toUtf8().size(), 255);
    // ... and never half a character: 63 whole emoji, no lone surrogate.
    EXPECT_EQ(FolderScan::sanitize(u"\U0001F600"_s.repeated(150)), u"\U0001F600"_s.repeated(63));
}
