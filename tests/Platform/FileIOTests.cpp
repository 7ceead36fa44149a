/*
 * Exercises file operations on real folders: writes that leave either the old or the new content,
 * moves that refuse to replace anything, bounded reads, copies and the trash. Failures arrive as a
 * FileError with an errno code, except that the reads return no value and may name a Refusal. The
 * forms that end in At work on names relative to an open folder's descriptor; the Handle from
 * openFolder or openBeneath owns it and has to outlive those calls. Contents are checked with the
 * test support's readFile, not with FileIO itself.
 */
#include "Platform/FileIO.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Hidden entries are listed too, because a leftover temporary file has a name that starts with a
// dot. Sorting by name gives a fixed order to compare with.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Limits the size of files this process may write, as a full disk would.
class FileSizeLimit {
public:
    // The limit holds for the whole process and not just for one file, so keep an object of this
    // class in the smallest possible block.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Beyond the limit the kernel sends SIGXFSZ, which ends the process by default. When it is
        // ignored, write() fails with EFBIG and the code under test sees an ordinary error.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered; a process without privileges could not raise the hard
        // limit again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes first: with the old signal handling back while the limit still held, a
        // large write could end the process.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int);
};

} // namespace

TEST(FileIO, WriteIsAtomicUnderFailure)
{
    TempDir dir;
    const QString path = dir.file(u"note.md"_s);
    FileIO::write(u"old text ✓"_s, path);
    EXPECT_EQ(readFile(path), u"old text ✓"_s.toUtf8());
    {
        FileSizeLimit limit(4096);
        // 100000 bytes against a limit of 4096, so the write breaks off partway and not at the
        // start.
        EXPECT_THROW(FileIO::write(QString(100000, u'x'), path), FileError);
    }
    EXPECT_EQ(readFile(path), u"old text ✓"_s.toUtf8()) << "a failed write must keep the old content";
    EXPECT_EQ(entries(dir.path()), QStringList{u"note.md"_s}) << "no temporary file may stay behind";

    FileIO::write(u"new"_s, path);
    EXPECT_EQ(readFile(path), "new");
}

TEST(FileIO, WriteIsUtf8WithoutBomAndEmptyMakesEmptyFile)
{
    TempDir dir;
    FileIO::write(u"é"_s, dir.file(u"a.md"_s));
    // Comparing the exact two bytes of é also proves that no byte order mark stands before them.
    EXPECT_EQ(readFile(dir.file(u"a.md"_s)), QByteArray("\xC3\xA9"));
    // Even a null string must create the file; it is not taken as nothing to do.
    FileIO::write(QString(), dir.file(u"empty.md"_s));
    EXPECT_TRUE(QFileInfo(dir.file(u"empty.md"_s)).isFile());
    EXPECT_EQ(QFileInfo(dir.file(u"empty.md"_s)).size(), 0);
    // The parent folder is missing, and a write does not create it.
    EXPECT_THROW(FileIO::write(u"x"_s, dir.file(u"missing/a.md"_s)), FileError);
}

// Runs all four pairings of file and folder. Each one must fail with EEXIST and leave source and
// target as they were.
TEST(FileIO, MoveNeverOverwrites)
{
    struct Case {
        const char *name;
        bool sourceIsDir;
        bool targetIsDir;
    };
    const Case cases[] = {{"file onto file", false, false},
                          {"folder onto folder", true, true},
                          {"file onto folder", false, true},
                          {"folder onto file", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString from = dir.file(u"from"_s), to = dir.file(u"to"_s);
        if (c.sourceIsDir) writeFile(from + u"/inner.md"_s, "source");
        else writeFile(from, "source");
        // The target folder is empty, which is the case where POSIX rename() would replace it with
        // another folder without an error.
        if (c.targetIsDir) QDir().mkpath(to);
        else writeFile(to, "target");
        // A try block and not EXPECT_THROW, because the code and description of the error are
        // checked as well; reaching the line after the move is the failure.
        try {
            FileIO::move(from, to);
            ADD_FAILURE() << "move onto an existing item must fail";
        } catch (const FileError &error) {
            EXPECT_EQ(error.code(), EEXIST);
            EXPECT_FALSE(error.description().isEmpty());
        }
        EXPECT_EQ(readFile(c.sourceIsDir ? from + u"/inner.md"_s : from), "source");
        if (!c.targetIsDir) EXPECT_EQ(readFile(to), "target");
        else EXPECT_TRUE(entries(to).isEmpty());
    }
}

// A folder moves with all it holds. When the source is missing, the error carries ENOENT and names
// the source path, not the target.
TEST(FileIO, MoveRenamesFilesAndFolders)
{
    TempDir dir;
    writeFile(dir.file(u"a/b/note.md"_s), "x");
    FileIO::move(dir.file(u"a"_s), dir.file(u"c"_s));
    EXPECT_EQ(readFile(dir.file(u"c/b/note.md"_s)), "x");
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"a"_s)));
    try {
        FileIO::move(dir.file(u"gone"_s), dir.file(u"d"_s));
        ADD_FAILURE();
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), dir.file(u"gone"_s));
    }
}

// rename() cannot cross file systems and fails with EXDEV, so move has to copy the tree and then
// remove the source.
TEST(FileIO, MoveAcrossFileSystemsCopiesThenRemoves)
{
    TempDir home;
    struct stat a {}, b {};
    QTemporaryDir shm(u"/dev/shm/wenk-XXXXXX"_s);
    // Equal device numbers mean that both folders are on one file system; a plain rename would
    // work there and the test would prove nothing, so it is skipped.
    if (!shm.isValid() || stat(QFile::encodeName(home.path()).constData(), &a) != 0
        || stat(QFile::encodeName(shm.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    writeFile(shm.path() + u"/f/note.md"_s, "moved");
    FileIO::move(shm.path() + u"/f"_s, home.file(u"f"_s));
    EXPECT_EQ(readFile(home.file(u"f/note.md"_s)), "moved");
    EXPECT_FALSE(QFileInfo::exists(shm.path() + u"/f"_s));

    writeFile(shm.path() + u"/g.md"_s, "new");
    writeFile(home.file(u"g.md"_s), "kept");
    // The rule against replacing holds on the copying path too, and after the refusal the source
    // must still be there.
    EXPECT_THROW(FileIO::move(shm.path() + u"/g.md"_s, home.file(u"g.md"_s)), FileError);
    EXPECT_EQ(readFile(home.file(u"g.md"_s)), "kept");
    EXPECT_EQ(readFile(shm.path() + u"/g.md"_s), "new");
}

TEST(FileIO, CopyCreateDirectoryAndRemove)
{
    TempDir dir;
    writeFile(dir.file(u"src/sub/a.md"_s), "a");
    writeFile(dir.file(u"src/.hidden"_s), "h");
    FileIO::copy(dir.file(u"src"_s), dir.file(u"dst"_s));
    EXPECT_EQ(readFile(dir.file(u"dst/sub/a.md"_s)), "a");
    EXPECT_EQ(readFile(dir.file(u"dst/.hidden"_s)), "h");
    // Copying onto an existing file fails, just as a move does.
    EXPECT_THROW(FileIO::copy(dir.file(u"src/sub/a.md"_s), dir.file(u"dst/sub/a.md"_s)), FileError);

    FileIO::createDirectory(dir.file(u"x/y/z"_s));
    EXPECT_TRUE(QFileInfo(dir.file(u"x/y/z"_s)).isDir());
    // A folder that already exists counts as success, but a file in its place, as in the next
    // line, is an error.
    EXPECT_NO_THROW(FileIO::createDirectory(dir.file(u"x/y/z"_s)));
    EXPECT_THROW(FileIO::createDirectory(dir.file(u"src/sub/a.md"_s)), FileError);

    FileIO::remove(dir.file(u"dst"_s));
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"dst"_s)));
    EXPECT_THROW(FileIO::remove(dir.file(u"dst"_s)), FileError);
}

// What a shared folder may hold in a note's place is read only when it is a
// regular file of bounded size, and never waited on: a FIFO has no writer
// here, so a blocking open would hang the test.
TEST(FileIO, ReadRegularFileRefusesAllButBoundedRegularFiles)
{
    TempDir dir;
    writeFile(dir.file(u"note.md"_s), "# Note");
    // One byte over the limit of 100 that is passed below.
    writeFile(dir.file(u"big.md"_s), QByteArray(101, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(u"pipe.md"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.file(u"note.md"_s), dir.file(u"link.md"_s)));
    ASSERT_TRUE(QFile::link(dir.file(u"pipe.md"_s), dir.file(u"pipe-link.md"_s)));
    // /dev/zero reports a size of 0 and never ends, so a check of the size alone would let it
    // through; its type has to be checked.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, dir.file(u"zero.md"_s)));
    ASSERT_TRUE(QFile::link(dir.file(u"nowhere.md"_s), dir.file(u"dangling.md"_s)));
    // A link to itself exists but cannot be resolved, so it is reported as unreadable, while a
    // link to nothing counts as missing.
    ASSERT_TRUE(QFile::link(dir.file(u"loop.md"_s), dir.file(u"loop.md"_s)));
    QDir().mkpath(dir.file(u"folder.md"_s));

    using R = FileIO::Refusal;
    struct Case {
        const char *file;
        std::optional<QByteArray> bytes;
        // Rows with bytes leave this at its default, since the reason is compared only where a
        // refusal is expected.
        R why = R::missing;
    };
    const Case cases[] = {
        {"note.md", "# Note"},          {"link.md", "# Note"},
        {"big.md", std::nullopt, R::tooLarge},
        {"pipe.md", std::nullopt, R::notRegular}, {"pipe-link.md", std::nullopt, R::notRegular},
        {"zero.md", std::nullopt, R::notRegular}, {"folder.md", std::nullopt, R::notRegular},
        {"dangling.md", std::nullopt, R::missing}, {"absent.md", std::nullopt, R::missing},
        {"loop.md", std::nullopt, R::unreadable},
    };
    for (const Case &c : cases) {
        R why = R::missing;
        // The kind is judged after following links: a link to a note gives its text, and a link to
        // a FIFO is refused like the FIFO itself.
        const auto bytes = FileIO::readRegularFile(dir.file(QString::fromUtf8(c.file)), 100, &why);
        EXPECT_EQ(bytes, c.bytes) << c.file;
        if (!c.bytes) {
            EXPECT_EQ(why, c.why) << c.file;
        }
    }
    // A copy takes a regular file's bytes only, and never waits on a FIFO.
    EXPECT_THROW(FileIO::copy(dir.file(u"pipe.md"_s), dir.file(u"copy.md"_s)), FileError);
    // A refused copy must not leave an empty target behind.
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"copy.md"_s)));
}

TEST(FileIO, TrashMovesIntoTheUsersTrash)
{
    // The test main points HOME and XDG_DATA_HOME at a private folder.
    const QString home = QDir::homePath();
    const QString note = home + u"/Notes/Old.md"_s;
    writeFile(note, "old");
    FileIO::trash(note);
    EXPECT_FALSE(QFileInfo::exists(note));
    // The trash of the freedesktop.org standard lies in the user's data folder and keeps the items
    // in "files" and their origins in "info".
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash/files"_s;
    EXPECT_EQ(readFile(trash + u"/Old.md"_s), "old");
    // The note has already gone to the trash, so a second call finds nothing and has to say so.
    EXPECT_THROW(FileIO::trash(note), FileError);
}

// Work inside a held folder never leaves it through a link, and a move never
// replaces what is there.
TEST(FileIO, HeldFolderFormsStayBeneathTheFolder)
{
    TempDir dir;
    TempDir outside;
    writeFile(outside.file(u"x.md"_s), "outside");
    // The link points to a real folder, so a refusal can come only from its being a link and not
    // from a missing target.
    ASSERT_TRUE(QFile::link(outside.path(), dir.file(u"link"_s)));
    const FileIO::Handle root = FileIO::openFolder(dir.path());
    try {
        FileIO::openBeneath(root.fd(), u"link"_s, true, u"link"_s);
        ADD_FAILURE() << "went through a link";
    } catch (const FileError &error) {
        // The kernel answers ELOOP or ENOTDIR for a link, depending on how the open asks for a
        // folder without following links; either one means that the link was not entered.
        EXPECT_TRUE(error.code() == ELOOP || error.code() == ENOTDIR) << error.code();
    }
    EXPECT_THROW(FileIO::openBeneath(root.fd(), u"../x"_s, true, u"../x"_s), FileError);
    EXPECT_FALSE(FileIO::readRegularFileAt(root.fd(), u"link"_s, 100));

    // Neither a nor b exists yet; this call creates both on the way and returns a handle on the
    // inner one.
    const FileIO::Handle sub = FileIO::openBeneath(root.fd(), u"a/b"_s, true, u"a/b"_s);
    FileIO::writeDataAt(sub.fd(), u"n.md"_s, "one", u"a/b/n.md"_s);
    EXPECT_EQ(readFile(dir.file(u"a/b/n.md"_s)), "one");
    // Writing to a name that exists replaces its content, unlike moveAt below, which refuses.
    FileIO::writeDataAt(sub.fd(), u"n.md"_s, "two", u"a/b/n.md"_s);
    EXPECT_EQ(readFile(dir.file(u"a/b/n.md"_s)), "two");
    writeFile(dir.file(u"a/b/m.md"_s), "mine");
    try {
        FileIO::moveAt(sub.fd(), u"n.md"_s, sub.fd(), u"m.md"_s, u"a/b/n.md"_s);
        ADD_FAILURE() << "replaced a file";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(readFile(dir.file(u"a/b/m.md"_s)), "mine");
    // Swaps the two names in one step: n.md held "two" and m.md "mine", so m.md now reads "two"
    // and no content is lost.
    EXPECT_TRUE(FileIO::exchangeAt(sub.fd(), u"n.md"_s, u"m.md"_s));
    EXPECT_EQ(readFile(dir.file(u"a/b/m.md"_s)), "two");
    EXPECT_EQ(readFile(outside.file(u"x.md"_s)), "outside");
    // Exactly the two notes remain, so the writes and the refused move left no temporary file.
    EXPECT_EQ(entries(dir.file(u"a/b"_s)), (QStringList{u"m.md"_s, u"n.md"_s}));
}

TEST(FileIO, ATemporaryFlushedLaterIsFlushedByNameAndNeverThroughALink)
{
    TempDir dir;
    TempDir outside;
    writeFile(outside.file(u"x.md"_s), "outside");
    ASSERT_TRUE(QFile::link(outside.file(u"x.md"_s), dir.file(u"link.md"_s)));
    const FileIO::Handle root = FileIO::openFolder(dir.path());
    struct statx written {};
    // Writes the text under a temporary name and returns that name; with Flush::later the caller
    // has to call flushAt. The size in the statx result is 4, the bytes of "text".
    const QString temporary =
        FileIO::writeTemporaryAt(root.fd(), u"n.md"_s, "text", u"n.md"_s, &written, FileIO::Flush::later);
    EXPECT_TRUE(temporary.startsWith(u'.'));
    EXPECT_EQ(qint64(written.stx_size), 4);
    EXPECT_NO_THROW(FileIO::flushAt(root.fd(), temporary, u"n.md"_s));
    // A null name is accepted as well; the path given with it is then that of the held folder.
    EXPECT_NO_THROW(FileIO::flushAt(root.fd(), QString(), dir.path()));
    EXPECT_EQ(readFile(dir.file(temporary)), "text");
    // The missing name gives ENOENT and the link ELOOP. The link's target exists, so following it
    // would have succeeded.
    for (const QString &name : {u"missing.md"_s, u"link.md"_s}) {
        try {
            FileIO::flushAt(root.fd(), name, name);
            ADD_FAILURE() << name.toStdString() << " was flushed";
        } catch (const FileError &error) {
            EXPECT_TRUE(error.code() == ENOENT || error.code() == ELOOP) << error.code();
        }
    }
}

// The tests in this process share one trash, so the name differs from the Old.md above; an item
// whose name is already taken there could not keep it.
TEST(FileIO, TrashAtKeepsWhereTheItemCameFrom)
{
    TempDir dir;
    writeFile(dir.file(u"Old note.md"_s), "old");
    const FileIO::Handle root = FileIO::openFolder(dir.path());
    FileIO::trashAt(root.fd(), u"Old note.md"_s, u"Old note.md"_s);
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"Old note.md"_s)));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash"_s;
    EXPECT_EQ(readFile(trash + u"/files/Old note.md"_s), "old");
    const QByteArray info = readFile(trash + u"/info/Old note.md.trashinfo"_s);
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.constData();
    // The trash info file stores the original path percent-encoded, so the space appears as %20.
    EXPECT_TRUE(info.contains("Old%20note.md")) << info.constData();
}
