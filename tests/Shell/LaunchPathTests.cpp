/*
 * Runs folderToOpen over two tables of launch arguments, each paired with the working directory a
 * relative argument counts from. The first table expects a folder and no problem, the second an
 * empty folder and a problem holding a given phrase. The answers depend on what is on disk, so the
 * fixture builds a small tree before each test, and the rows name paths inside it, outside it or
 * nowhere.
 */
#include "Shell/LaunchPath.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class LaunchPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(m_dir.file(u"Notes/First.md"_s), "# First\n");
        writeFile(m_dir.file(u"Notes/Sub folder/Second.md"_s), "# Second\n");
        // The link's own path looks like an ordinary folder; only following it shows that it leads
        // to the root.
        ASSERT_TRUE(QFile::link(u"/"_s, m_dir.file(u"disk"_s)));
    }

    TempDir m_dir;
};

TEST_F(LaunchPathTest, AFolderOpensItselfAndAFileItsFolder)
{
    const QString notes = m_dir.file(u"Notes"_s);
    const struct {
        QString argument;
        QString workingDirectory;
        QString folder;
    } cases[] = {
        {notes, u"/"_s, notes},
        {notes + u'/', u"/"_s, notes},
        {notes + u"/First.md"_s, u"/"_s, notes},
        // Relative to where the later launch was started, and tidied.
        {u"Notes/Sub folder/Second.md"_s, m_dir.path(), notes + u"/Sub folder"_s},
        {u"./Notes/../Notes"_s, m_dir.path(), notes},
        // What a file manager hands over for %U.
        {QUrl::fromLocalFile(notes + u"/Sub folder"_s).toString(QUrl::FullyEncoded), u"/"_s, notes + u"/Sub folder"_s},
        {u"file://localhost"_s + notes, u"/"_s, notes},
    };
    for (const auto &c : cases) {
        const LaunchPath result = folderToOpen(c.argument, c.workingDirectory);
        // Strings are compared exactly, so the trailing slash, the `..` and the encoded space must
        // be gone: `Sub%20folder` in the URL has to come back as `Sub folder`.
        EXPECT_EQ(result.folder, c.folder) << c.argument.toStdString();
        EXPECT_EQ(result.problem, QString()) << c.argument.toStdString();
    }
}

TEST_F(LaunchPathTest, NothingOpensForPathsThatCannotBeALibraryAndTheUserIsToldWhy)
{
    const struct {
        QString argument;
        QString workingDirectory;
        QString problemPart;
    } cases[] = {
        {u""_s, u"/"_s, u"No folder"_s},
        {m_dir.file(u"Notes/Missing.md"_s), u"/"_s, u"does not exist"_s},
        {u"Gone"_s, m_dir.path(), u"does not exist"_s},
        {u"https://example.com/notes"_s, u"/"_s, u"not a local"_s},
        {u"sftp://host/home/notes"_s, u"/"_s, u"not a local"_s},
        {u"file://otherhost/home/notes"_s, u"/"_s, u"not a local"_s},
        {u"/"_s, m_dir.path(), u"root folder"_s},
        {u"file:///"_s, m_dir.path(), u"root folder"_s},
        {u"../../../../../../../../.."_s, m_dir.path(), u"root folder"_s},
        // A link to the disk is the disk.
        {m_dir.file(u"disk"_s), u"/"_s, u"root folder"_s},
        // Not a file a library can hold.
        {u"/dev/null"_s, u"/"_s, u"neither a folder nor a file"_s},
    };
    for (const auto &c : cases) {
        const LaunchPath result = folderToOpen(c.argument, c.workingDirectory);
        EXPECT_TRUE(result.folder.isEmpty()) << c.argument.toStdString() << " opened " << result.folder.toStdString();
        // Only a part of the message is compared, which leaves the rest of its wording free. An
        // empty problemPart would match any message, so each row needs a real phrase.
        EXPECT_TRUE(result.problem.contains(c.problemPart)) << c.argument.toStdString() << ": " << result.problem.toStdString();
    }
}

} // namespace
