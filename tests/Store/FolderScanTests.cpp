#include "Store/FolderScan.h"

#include "Platform/Platform.h"
#include "Platform/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <mutex>
#include <random>

#include <sys/stat.h>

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

// The system log's lines while it lives.
class LogLines {
public:
    LogLines()
    {
        Platform::setSystemLogSink([this](const QString &line) {
            const std::lock_guard guard(m_lock);
            m_lines.append(line);
        });
    }
    ~LogLines() { Platform::setSystemLogSink({}); }
    QStringList lines() const
    {
        const std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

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

// A note is a regular file: what else a shared folder holds under a note's
// name (a FIFO, a link to a device, to a FIFO, to nothing or to itself) is
// left out, and the log names each of those once however often the folder
// is scanned.
TEST(FolderScan, ListsOnlyRegularFilesAndLinksToThem)
{
    TempDir dir;
    writeFile(dir.file(u"note.md"_s), "# Note");
    ASSERT_TRUE(QFile::link(dir.file(u"note.md"_s), dir.file(u"link.md"_s)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(u"pipe.md"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.file(u"pipe.md"_s), dir.file(u"pipe-link.md"_s)));
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, dir.file(u"zero.md"_s)));
    ASSERT_TRUE(QFile::link(dir.file(u"nowhere.md"_s), dir.file(u"dangling.md"_s)));
    ASSERT_TRUE(QFile::link(dir.file(u"loop.md"_s), dir.file(u"loop.md"_s)));
    // Hidden files named like notes are named too; other hidden files are not.
    writeFile(dir.file(u"..md"_s), "# Dots");
    writeFile(dir.file(u".secret.md"_s), "# Secret");
    writeFile(dir.file(u".hidden"_s), "x");
    LogLines log;
    for (int scan = 0; scan < 3; ++scan) {
        const auto result = FolderScan::scanTree(dir.path());
        EXPECT_EQ(relativeFiles(result, dir.path()), (QStringList{u"link.md"_s, u"note.md"_s}));
    }
    QStringList named;
    for (const QString &line : log.lines()) named.append(line.section(u'/', -1).section(u':', 0, 0));
    named.sort();
    EXPECT_EQ(named, (QStringList{u"..md"_s, u".secret.md"_s, u"dangling.md"_s, u"loop.md"_s, u"pipe-link.md"_s,
                                  u"pipe.md"_s, u"zero.md"_s}));
}

TEST(FolderScan, MissingRootIsNotAnEmptyFolder)
{
    const auto result = FolderScan::scanTree(u"/nonexistent/notes"_s);
    EXPECT_FALSE(result.enumerated);
    EXPECT_TRUE(result.files.isEmpty());
}

// Each folder's entries in the file manager's order, depth first: the order
// the files were made in (and so the file system's) never shows.
TEST(FolderScan, WalksEachFolderInTheFileManagersOrder)
{
    TempDir dir;
    for (const char *file : {"b.md", "Sub/z.md", "a 10.md", "C.md", "Sub/Deeper/y.md", "a 2.md", "Sub/a.md", "d.md"})
        writeFile(dir.file(QString::fromUtf8(file)), "x");
    const auto result = FolderScan::scanTree(dir.path());
    QStringList order;
    for (const auto &f : result.files) order.append(f.path.mid(dir.path().size() + 1));
    EXPECT_EQ(order, (QStringList{u"a 2.md"_s, u"a 10.md"_s, u"b.md"_s, u"C.md"_s, u"d.md"_s, u"Sub/a.md"_s,
                                  u"Sub/Deeper/y.md"_s, u"Sub/z.md"_s}));
}

TEST(FolderScan, CapChoosesTheSameFilesEveryTimeAndCanCountTheRest)
{
    TempDir dir;
    // Made in a shuffled order, some in a folder that comes after the cap.
    QStringList names;
    for (int i = 0; i < 30; ++i) names.append(u"n%1.md"_s.arg(i));
    for (int i = 0; i < 5; ++i) names.append(u"Zed/m%1.md"_s.arg(i));
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    for (const QString &name : std::as_const(names)) writeFile(dir.file(name), "x");
    writeFile(dir.file(u"Zed/image.png"_s), "x");
    writeFile(dir.file(u".hidden/h.md"_s), "x");
    writeFile(dir.file(u"Zed/build/b.md"_s), "x");

    QStringList expected;
    for (int i = 0; i < 20; ++i) expected.append(u"n%1.md"_s.arg(i));
    std::sort(expected.begin(), expected.end(), Text::localizedStandardLess);
    for (QString &name : expected) name = dir.file(name);
    const auto paths = [](const FolderScan::ScanResult &result) {
        QStringList out;
        for (const auto &f : result.files) out.append(f.path);
        return out;
    };

    const auto stopped = FolderScan::scanTree(dir.path(), 20);
    EXPECT_EQ(paths(stopped), expected);
    EXPECT_TRUE(stopped.truncated);
    EXPECT_EQ(stopped.leftOut, std::nullopt); // not counted
    EXPECT_TRUE(stopped.folders.isEmpty());

    const auto counted = FolderScan::scanTree(dir.path(), 20, FolderScan::PastCap::count);
    EXPECT_EQ(paths(counted), expected);
    EXPECT_TRUE(counted.truncated);
    EXPECT_EQ(counted.leftOut, 15);
    EXPECT_TRUE(counted.folders.isEmpty()); // nothing of Zed is listed

    // Exactly as many files as the cap: nothing was cut, once counted.
    const auto exact = FolderScan::scanTree(dir.path(), 35, FolderScan::PastCap::count);
    EXPECT_EQ(exact.files.size(), 35);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.leftOut, 0);
    EXPECT_EQ(exact.folders, QSet<QString>{u"Zed"_s});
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

// The held walk keeps a folder in step with a database: a link is no note and
// no way out, every file says what it is, and names are compared in NFC.
TEST(FolderScan, HeldWalkFollowsNoLinkAndNamesEachFileByIdentity)
{
    TempDir dir;
    TempDir outside;
    writeFile(outside.file(u"secret.md"_s), "# Outside");
    writeFile(dir.file(u"Caf\u0065\u0301.md"_s), "# Decomposed");
    writeFile(dir.file(u"sub/note.md"_s), "12345");
    writeFile(dir.file(u"build/skipped.md"_s), "x");
    writeFile(dir.file(u".hidden/skipped.md"_s), "x");
    ASSERT_TRUE(QFile::link(dir.file(u"sub/note.md"_s), dir.file(u"link.md"_s)));
    ASSERT_TRUE(QFile::link(outside.path(), dir.file(u"away"_s)));
    const FileIO::Handle root = FileIO::openFolder(dir.path());
    const auto result = FolderScan::scanHeld(root.fd(), dir.path());
    ASSERT_TRUE(result.enumerated);
    EXPECT_FALSE(result.incomplete);
    QStringList rel;
    for (const auto &file : result.files) rel.append(file.relPath);
    rel.sort();
    EXPECT_EQ(rel, (QStringList{u"Caf\u00e9.md"_s, u"sub/note.md"_s}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.file(u"sub/note.md"_s)).constData(), &st), 0);
    for (const auto &file : result.files) {
        if (file.relPath != u"sub/note.md"_s) continue;
        EXPECT_EQ(file.size, 5);
        EXPECT_EQ(file.fileID, quint64(st.st_ino));
        EXPECT_EQ(file.mtime, double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    }
}

// A large folder's files are looked at on several threads: inside a
// subfolder they keep their folder in both paths, links stay out, and the
// folders under it are walked too.
TEST(FolderScan, HeldWalkHasNoCapAndNamesALargeFolderLikeASmallOne)
{
    TempDir dir;
    for (int i = 0; i < FolderScan::fileCap + 5; ++i)
        writeFile(dir.file(u"Many/n%1.md"_s.arg(i)), "x");
    writeFile(dir.file(u"Many/Caf\u0065\u0301.md"_s), "# Decomposed");
    writeFile(dir.file(u"Many/Deeper/inner.md"_s), "12345");
    writeFile(dir.file(u"Many/picture.png"_s), "x");
    ASSERT_TRUE(QFile::link(dir.file(u"Many/n1.md"_s), dir.file(u"Many/link.md"_s)));
    const FileIO::Handle root = FileIO::openFolder(dir.path());
    const auto result = FolderScan::scanHeld(root.fd(), dir.path());
    EXPECT_EQ(result.files.size(), FolderScan::fileCap + 7);
    EXPECT_FALSE(result.incomplete);
    EXPECT_EQ(result.folders, (QSet<QString>{u"Many"_s, u"Many/Deeper"_s}));
    QHash<QString, FolderScan::FileInfo> byRel;
    for (const auto &file : result.files) byRel.insert(file.relPath, file);
    ASSERT_TRUE(byRel.contains(u"Many/n7.md"_s));
    EXPECT_EQ(byRel[u"Many/n7.md"_s].path, dir.file(u"Many/n7.md"_s));
    ASSERT_TRUE(byRel.contains(u"Many/Caf\u00e9.md"_s));
    EXPECT_EQ(byRel[u"Many/Caf\u00e9.md"_s].path, dir.file(u"Many/Caf\u0065\u0301.md"_s));
    ASSERT_TRUE(byRel.contains(u"Many/Deeper/inner.md"_s));
    EXPECT_EQ(byRel[u"Many/Deeper/inner.md"_s].size, 5);
    EXPECT_FALSE(byRel.contains(u"Many/link.md"_s));
}
