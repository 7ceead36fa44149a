/*
 * Covers what happens around the application's start: its icon and identity, the loading of
 * picture formats, opening the store, and the handling of launch arguments and the command line.
 * Messages to the user go through a `tell` callback, so the tests collect them in a list and count
 * and read them there. Refusals are checked from two sides: something was told, and the library
 * that was open stayed open. The share opener is set on Shell and not on a store, so a test that
 * sets one must clear it again.
 */
#include "Shell/Shell.h"

#include "Shell/ImageFormatSetup.h"
#include "Shell/LaunchPath.h"

#include "Store/NoteStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QVersionNumber>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

TEST(ShellTest, TheApplicationIconIsOursAndDrawsAtEverySize)
{
    const QIcon icon = Shell::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 48, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // The page's centre is drawn, its transparent corner is not.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    }

    Shell::applyApplicationIdentity(*qApp);
    EXPECT_EQ(QGuiApplication::desktopFileName(), u"wenk-halvira"_s);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // The build's version, which an update must exceed.
    EXPECT_FALSE(QVersionNumber::fromString(QCoreApplication::applicationVersion()).isNull());
}

// Pictures read on the main thread while the plugins load beside it, and
// after the loading thread has ended, decode as they were written.
TEST(ShellTest, PicturesReadWhileTheirPluginsLoadAndAfter)
{
    // One flat colour, so that a lossy format has no edges to blur and the centre pixel speaks for
    // the whole picture.
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    const auto roundTrip = [&](const char *format) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        // A failed save gives a null image, whose size is not 24 by 16, so the size check below
        // fails and names the format.
        if (!picture.save(&buffer, format)) return QImage();
        // Saving leaves the position at the end of the data, where a reader would find nothing.
        buffer.seek(0);
        // Told nothing, the reader asks every plugin, as a file of unknown kind does.
        return QImageReader(&buffer).read();
    };
    // The thread may still be running during the first round. If an assertion leaves the test
    // early, the jthread's destructor joins it.
    std::jthread setup = startImageFormatSetup();
    for (int round = 0; round < 2; ++round) {
        for (const char *format : {"png", "jpeg", "tiff", "ico"}) {
            const QImage read = roundTrip(format);
            ASSERT_EQ(read.size(), picture.size()) << format << " round " << round;
            const QColor centre = read.pixelColor(12, 8);
            // JPEG does not keep colours exactly, so red may come back as anything from 192 to
            // 208.
            EXPECT_NEAR(centre.red(), 200, 8) << format;
            EXPECT_NEAR(centre.green(), 40, 8) << format;
        }
        // Round 0 may overlap the loading; the join puts round 1 surely after it. At the end of
        // round 1 the thread is no longer joinable, and a second join would throw.
        if (setup.joinable()) setup.join();
    }
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("jpeg"));
}

TEST(ShellTest, ALibraryOwnedByAnotherProgramIsExplainedAndStopsTheLaunch)
{
    TempDir data;
    NoteStoreOptions options;
    options.openLastLibrary = false;
    options.dataFolder = data.path();
    // Holds the data folder until the test ends, so a second store with the same options has to
    // fail.
    NoteStore owner(options);

    QStringList told;
    const auto tell = [&](const QString &title, const QString &text, const QString &details) {
        // Three entries for each message, in the order title, text, details: told[1] is the text
        // and told[2] the details.
        told << title << text << details;
    };
    std::unique_ptr<NoteStore> second;
    EXPECT_FALSE(Shell::openLibraryOrExplain([&] { second = std::make_unique<NoteStore>(options); }, tell));
    // The assignment happens only once the store is built, so a constructor that throws leaves the
    // pointer null.
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[1].contains(u"Another Wenk Halvira"_s));
    EXPECT_TRUE(told[2].contains(data.path())) << told[2].toStdString();

    // Free again: the store opens and nothing is said.
    told.clear();
    // The first folder is still held by `owner`; the free one is a new folder. The lambda below
    // captures `options` by reference and so sees the change.
    TempDir other;
    options.dataFolder = other.path();
    EXPECT_TRUE(Shell::openLibraryOrExplain([&] { second = std::make_unique<NoteStore>(options); }, tell));
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(told.isEmpty());
}

// A store with no library open yet, and a folder "Plans" holding one note.
struct LaunchFixture {
    // Both folders must be declared before `store`, whose initialiser writes into one and passes
    // on the other. Members are destroyed in reverse, so the store goes before its folders.
    TempDir data;
    TempDir library;
    NoteStore store{[this] {
        writeFile(library.file(u"Plans/Trip.md"_s), "# Trip\n");
        NoteStoreOptions options;
        options.openLastLibrary = false;
        options.dataFolder = data.path();
        return options;
    }()};
};

TEST(ShellTest, ALaunchArgumentOpensItsFolderOrChangesNothing)
{
    LaunchFixture fixture;
    TempDir &library = fixture.library;
    NoteStore &store = fixture.store;
    QStringList told;
    const auto tell = [&](const QString &, const QString &, const QString &details) { told << details; };

    EXPECT_TRUE(Shell::openLaunchArgument(library.file(u"Plans/Trip.md"_s), store, tell));
    EXPECT_EQ(store.library().folderURL(), library.file(u"Plans"_s));
    EXPECT_TRUE(told.isEmpty());

    // The root, a missing path and a web address are each refused with one message, which makes
    // three in `told`, the root's first.
    for (const QString &argument : {u"/"_s, library.file(u"Gone"_s), u"https://example.com/"_s}) {
        EXPECT_FALSE(Shell::openLaunchArgument(argument, store, tell)) << argument.toStdString();
        EXPECT_EQ(store.library().folderURL(), library.file(u"Plans"_s));
    }
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[0].contains(u"root folder"_s));
    spin(100);
}

TEST(ShellTest, AShareAddressGoesToTheShareOpenerAloneAndItsSecretIsNeverTold)
{
    LaunchFixture fixture;
    TempDir &library = fixture.library;
    NoteStore &store = fixture.store;
    // An open library shows a misrouted address: had one been taken for a folder, the library
    // would change or a message about a path would be told.
    store.openFolder(library.file(u"Plans"_s));
    QStringList told;
    const auto tell = [&](const QString &title, const QString &text, const QString &details) {
        // Title, text and details are joined into one entry, so the search for the secret below
        // covers all three.
        told << title + u'\n' + text + u'\n' + details;
    };
    const QString secret = u"Zk3pQ9vX"_s;
    // As a launch hands them over: the running instance gets what the later
    // launch made absolute, so a share address must come through unchanged.
    const QStringList addresses = {u"wenk-share:owner/Share-1#"_s + secret, u"WENK-Share:owner/Share-1#"_s + secret,
                                   u"  wenk-share:not a url/at all#"_s + secret + u" "_s};
    QStringList opened;
    for (const QString &address : addresses) {
        // Not even the spaces around the third address may be touched here; they are removed
        // later, on the way to the opener.
        EXPECT_EQ(absoluteLaunchArgument(address, library.path()), address);

        // Each address is handed over twice, first with no opener and then with one. Three
        // addresses thus give three messages and three opened entries.
        Shell::setShareOpener({});
        Shell::openHandedOver(absoluteLaunchArgument(address, library.path()), store, tell);
        Shell::setShareOpener([&](const QString &received) { opened << received; });
        Shell::openHandedOver(absoluteLaunchArgument(address, library.path()), store, tell);
        EXPECT_EQ(store.library().folderURL(), library.file(u"Plans"_s)) << address.toStdString();
    }
    // The opener refers to the local `opened`, so it must not stay set after this test returns.
    Shell::setShareOpener({});
    // The scheme's upper-case letters arrive as they were written; only the outer spaces of the
    // third address are gone.
    EXPECT_EQ(opened, (QStringList{addresses[0], addresses[1], addresses[2].trimmed()}));
    // Without an opener: one message each, none holding the address.
    ASSERT_EQ(told.size(), 3);
    for (const QString &message : told) {
        EXPECT_FALSE(message.contains(secret)) << message.toStdString();
        EXPECT_TRUE(message.contains(u"shared folders"_s)) << message.toStdString();
    }
    // Anything else still goes to the folder opener.
    Shell::openHandedOver(library.file(u"Gone"_s), store, tell);
    ASSERT_EQ(told.size(), 4);
    EXPECT_TRUE(told.last().contains(u"does not exist"_s));
    spin(100);
}

TEST(ShellTest, TheCommandLineAnswersHelpAndVersionAndTakesOnePath)
{
    struct Case {
        QStringList arguments;
        // No value means that the launch goes on; a number is the code to exit with, 0 after help
        // or version and 1 after a mistake.
        std::optional<int> exitCode;
        // An empty text is part of any output, so the rows that leave this empty check only the
        // exit code and the path.
        QString printed; // a part of what is printed
        QString path;
    };
    // The first argument of each row is the program's own name. After `--` nothing is read as an
    // option, so `--help` becomes a path there.
    const std::vector<Case> cases = {
        {{u"wenk-halvira"_s}, std::nullopt, {}, {}},
        {{u"wenk-halvira"_s, u"/home/me/Notes"_s}, std::nullopt, {}, u"/home/me/Notes"_s},
        {{u"wenk-halvira"_s, u"--"_s, u"--help"_s}, std::nullopt, {}, u"--help"_s},
        {{u"wenk-halvira"_s, u"--help"_s}, 0, u"[folder]"_s, {}},
        {{u"wenk-halvira"_s, u"-h"_s}, 0, u"--version"_s, {}},
        {{u"wenk-halvira"_s, u"--version"_s}, 0, u"Wenk Halvira "_s, {}},
        {{u"wenk-halvira"_s, u"--nonsense"_s}, 1, u"nonsense"_s, {}},
        {{u"wenk-halvira"_s, u"a"_s, u"b"_s}, 1, u"one folder"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Shell::CommandLine line = Shell::readCommandLine(c.arguments);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_TRUE(line.output.contains(c.printed)) << line.output.toStdString();
        EXPECT_EQ(line.path, c.path);
    }
}

} // namespace
