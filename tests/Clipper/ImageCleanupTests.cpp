/*
 * Runs ImageCleanup over a throwaway folder library and checks which image files it reports as
 * unused and which of those it then moves away. The fixture writes the images before each case; a
 * case adds its notes, passes them to scan with a library root and one fixed time, and compares
 * the paths that come back. The trash cases hand a scan's result to trash together with the notes
 * as they stand at that later moment, because links may have changed in between. File ages are set
 * by hand against the fixed time, so no case has to wait.
 */
#include "Clipper/Attachments.h"
#include "Clipper/ImageCache.h"
#include "Clipper/ImageCleanup.h"
#include "Model/Note.h"
#include "Store/BodyLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// One instant serves as file age base, note date and scan's clock, so an age does not drift while
// the tests run.
const QDateTime now = QDateTime::currentDateTimeUtc();

// A folder library: Notes/assets/Plan/{a,b}.png, Notes/pictures/c.png and
// whatever a case adds, every image an hour old unless told otherwise.
class ImageCleanupTest : public ::testing::Test {
protected:
    test::TempDir dir;

    QString path(const QString &relative) const { return dir.file(relative); }

    // The time is set after the write, which would otherwise stamp the current one. A failing
    // ASSERT_TRUE leaves only this helper and not the calling test.
    void image(const QString &relative, qint64 ageSeconds = 3600, const QByteArray &bytes = "png!")
    {
        test::writeFile(path(relative), bytes);
        QFile file(path(relative));
        // setFileTime needs an open file, and ReadWrite opens it without truncating as WriteOnly
        // alone would, so the bytes just written stay.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }

    // Writes the text to disk and gives the same text to the Note, so that file and object agree
    // when the case starts.
    Note note(const QString &relative, const QString &text)
    {
        test::writeFile(path(relative), text.toUtf8());
        return Note(QUuid::createUuid(), text, now, now, path(relative));
    }

    // Scans and cuts the root and the slash after it: with a root of 10 characters, mid(11) begins
    // at "Notes/". The order is left as scan gives it, so the expected lists have to match in
    // order too.
    QStringList reported(const QList<Note> &notes)
    {
        QStringList names;
        for (const QString &file : ImageCleanup::scan(notes, dir.path(), now).files)
            names.append(file.mid(dir.path().size() + 1));
        return names;
    }

    // a.png and b.png lie below a folder called assets and c.png does not, so c.png must stay out
    // of the reports although no note links it.
    void SetUp() override
    {
        image(u"Notes/assets/Plan/a.png"_s);
        image(u"Notes/assets/Plan/b.png"_s);
        image(u"Notes/pictures/c.png"_s);
    }
};

TEST_F(ImageCleanupTest, OnlyTheUnlinkedImageOfAnAssetsFolderIsReported)
{
    const QList<Note> notes{note(u"Notes/Plan.md"_s, u"# Plan\n![a](assets/Plan/a.png)\n"_s)};
    const UnusedImages unused = ImageCleanup::scan(notes, dir.path(), now);
    EXPECT_EQ(reported(notes), QStringList{u"Notes/assets/Plan/b.png"_s});
    // b.png alone holds the four bytes "png!"; a sum of 8 would mean that a second image was
    // counted.
    EXPECT_EQ(unused.bytes, 4);
    EXPECT_FALSE(unused.isEmpty());
}

// Each way a note may keep an image; the Plan note links a.png, and the
// case's note is the only one that mentions b.png.
TEST_F(ImageCleanupTest, EveryWayOfLinkingKeepsTheImage)
{
    struct Case {
        const char16_t *name;
        const char16_t *file; // b.png is renamed to this
        const char16_t *noteFile;
        const char16_t *text;
        // True when the report must be empty, false when it must name the renamed file and nothing
        // else.
        bool kept;
    };
    // Targets are compared after decoding: my%20photo.png means "my photo.png", and b\(1\).png
    // means b(1).png. Without the backslashes the target ends at the first closing parenthesis,
    // leaving assets/Plan/b(1, which names no file, so b(1).png is reported.
    const Case cases[] = {
        {u"title after the target", u"my photo.png", u"Notes/Plan.md",
         u"![x](assets/Plan/my%20photo.png \"Title\")", true},
        {u"escaped parentheses", u"b(1).png", u"Notes/Plan.md", u"![x](assets/Plan/b\\(1\\).png)", true},
        {u"raw parentheses cut the target", u"b(1).png", u"Notes/Plan.md", u"![x](assets/Plan/b(1).png)", false},
        {u"src in single quotes", u"b.png", u"Notes/Plan.md", u"<img SRC = 'assets/Plan/b.png'>", true},
        {u"reference definition", u"b.png", u"Notes/Plan.md", u"text\n  [d]: <assets/Plan/b.png> \"t\"\n", true},
        {u"reference not at a line start", u"b.png", u"Notes/Plan.md", u"text [d]: assets/Plan/b.png", false},
        {u"link from another folder", u"b.png", u"Other/Note.md", u"[x](../Notes/assets/Plan/b.png)", true},
        {u"angle brackets", u"b.png", u"Notes/Plan.md", u"[x](<assets/Plan/b.png>)", true},
        {u"fragment cut", u"b.png", u"Notes/Plan.md", u"[x](assets/Plan/b.png#top)", true},
        {u"web address", u"b.png", u"Notes/Plan.md", u"[x](https://x/Notes/assets/Plan/b.png)", false},
        {u"absolute path", u"b.png", u"Notes/Plan.md", u"[x](%ROOT%/Notes/assets/Plan/b.png)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        const QString target = u"Notes/assets/Plan/"_s + QString::fromUtf16(c.file);
        // A rename keeps the modification time, so the image is still an hour old under its new
        // name. Where the row's name is b.png the file just stays.
        QDir().rename(path(u"Notes/assets/Plan/b.png"_s), path(target));
        QString text = QString::fromUtf16(c.text);
        text.replace(u"%ROOT%"_s, dir.path());
        // Except in the Other/Note.md row both notes have the path Notes/Plan.md, and the second
        // write replaces the file. The link to a.png then exists only in the first Note's own
        // text, so scan has to go by that text or a.png would be reported.
        const QList<Note> notes{note(u"Notes/Plan.md"_s, u"![a](assets/Plan/a.png)"_s),
                                note(QString::fromUtf16(c.noteFile), text + u'\n')};
        EXPECT_EQ(reported(notes), c.kept ? QStringList() : QStringList{target});
        // Puts the old name back, as the next row starts from b.png again.
        QDir().rename(path(target), path(u"Notes/assets/Plan/b.png"_s));
        QFile::remove(path(QString::fromUtf16(c.noteFile)));
    }
}

// A synced note's path lies under the library's virtual root, which is no
// folder on disk; its images live in the attachments folder. Its links map
// across, so the image it links is kept and only the other is reported.
TEST_F(ImageCleanupTest, SyncedNotesKeepTheirImagesInTheAttachmentsFolder)
{
    const QString root = Attachments::storeRoot();
    const auto stored = [&](const QString &relative) -> QString { return root + u'/' + relative; };
    // image() writes below dir, so its steps are repeated here for the attachments folder.
    for (const QString &name : {u"Notes/assets/Plan/a.png"_s, u"Notes/assets/Plan/b.png"_s}) {
        test::writeFile(stored(name), "png!");
        QFile file(stored(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime);
    }
    // Nothing is written at this path. The link assets/Plan/a.png, seen from Notes/Plan.md under
    // the virtual root, has to lead to Notes/assets/Plan/a.png under storeRoot().
    const QString notePath = Attachments::virtualRoot.toString() + u"/Notes/Plan.md"_s;
    const QList<Note> notes{Note(QUuid::createUuid(), u"# Plan\n![a](assets/Plan/a.png)\n"_s, now, now, notePath)};
    EXPECT_EQ(ImageCleanup::scan(notes, root, now).files, QStringList{stored(u"Notes/assets/Plan/b.png"_s)});
    // These files were not written through dir, so the case removes them itself; left behind, they
    // would be candidates in a later scan of the same root.
    QDir(root).removeRecursively();
}

// Of the added entries only d.png joins b.png in the report. The cases fix that 60 seconds is too
// young and 3600 old enough, not where the limit lies between them.
TEST_F(ImageCleanupTest, CandidatesAreRecentNeverHiddenOrOutsideAssetsFoldersNever)
{
    image(u"Notes/Assets/Old/d.png"_s);                // any letter case of "assets"
    image(u"Notes/assets/Plan/new.png"_s, 60);          // saved a minute ago
    // One hidden folder below assets and one above it: a dot name on either side rules the image
    // out.
    image(u"Notes/assets/.hidden/e.png"_s);
    image(u"Notes/.stash/assets/f.png"_s);
    image(u"Notes/assets/Plan/notes.txt"_s);            // not an image
    QDir().mkpath(path(u"Notes/assets/folder.png"_s));  // a folder named like one
    const QList<Note> notes{note(u"Notes/Plan.md"_s, u"![a](assets/Plan/a.png)"_s)};
    EXPECT_EQ(reported(notes), (QStringList{u"Notes/Assets/Old/d.png"_s, u"Notes/assets/Plan/b.png"_s}));
}

// The second note has only a path, and its text would have to come from a file that does not
// exist. No readable note links g.png, but it lies in assets/Gone, the folder named after Gone.md,
// and is held back; b.png in assets/Plan is still reported.
TEST_F(ImageCleanupTest, UnreadableNoteKeepsItsOwnAssetsFolder)
{
    image(u"Notes/assets/Gone/g.png"_s);
    Note::Snapshot record;
    record.id = QUuid::createUuid();
    record.path = path(u"Notes/Gone.md"_s); // no such file
    record.created = record.modified = now;
    const QList<Note> notes{note(u"Notes/Plan.md"_s, u"![a](assets/Plan/a.png)"_s),
                            Note(record, BodyLoader::files())};
    EXPECT_EQ(reported(notes), QStringList{u"Notes/assets/Plan/b.png"_s});
}

TEST_F(ImageCleanupTest, LockedNoteKeepsEveryImage)
{
    // Its text is sealed: any image may be the one it links to.
    const QList<Note> notes{note(u"Notes/Plan.md"_s, u"![a](assets/Plan/a.png)"_s),
                            note(u"Notes/Secret.md"_s, u"🔒 Secret\nwenk-locked:v1:AAAA\n"_s)};
    const UnusedImages unused = ImageCleanup::scan(notes, dir.path(), now);
    EXPECT_TRUE(unused.isEmpty());
    // An empty file list alone would look the same as a library with nothing unused; the count
    // tells the two apart.
    EXPECT_EQ(unused.sealedNotes, 1);
}

TEST_F(ImageCleanupTest, TrashMovesTheFilesAndAnnouncesOnlyWhenOneMoved)
{
    image(u"Notes/assets/Plan/z.png"_s);
    QList<Note> notes{note(u"Notes/Plan.md"_s, u"![a](assets/Plan/a.png)"_s)};
    UnusedImages unused = ImageCleanup::scan(notes, dir.path(), now);
    ASSERT_EQ(unused.files.size(), 2);
    // A path without a file makes one move fail, so the call meets two successes and one failure
    // and has to return 2, not 3.
    unused.files.append(path(u"Notes/assets/Plan/missing.png"_s));
    // The spy's count adds up over both calls: one signal for the two files moved first, and still
    // one after the call that moves nothing.
    QSignalSpy announced(&ImageCache::shared(), &ImageCache::localFilesChanged);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImageCleanup::trash(unused, notes), 2);
    const std::string log = testing::internal::GetCapturedStdout();
    // The match stops after the colon, since the reason that follows is the system's own wording.
    EXPECT_NE(log.find("[Wenk] couldn't trash " + path(u"Notes/assets/Plan/missing.png"_s).toStdString() + ": "),
              std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(path(u"Notes/assets/Plan/b.png"_s)));
    EXPECT_TRUE(QFileInfo::exists(path(u"Notes/assets/Plan/a.png"_s)));
    EXPECT_EQ(announced.size(), 1);

    UnusedImages gone;
    gone.files = {path(u"Notes/assets/Plan/b.png"_s)};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImageCleanup::trash(gone, notes), 0);
    // Ends the capture; GoogleTest allows just one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(announced.size(), 1);
}

TEST_F(ImageCleanupTest, TrashKeepsWhatANoteLinksByThen)
{
    QList<Note> notes{note(u"Notes/Plan.md"_s, u"![a](assets/Plan/a.png)"_s)};
    const UnusedImages unused = ImageCleanup::scan(notes, dir.path(), now);
    ASSERT_EQ(unused.files.size(), 1);

    // Linked while the question was open: stays.
    notes[0].setText(u"![a](assets/Plan/a.png) ![b](assets/Plan/b.png)"_s);
    // The list is from before the edit and the notes from after it, so a result of 0 shows that
    // trash looks at the links again.
    EXPECT_EQ(ImageCleanup::trash(unused, notes), 0);
    EXPECT_TRUE(QFileInfo::exists(path(u"Notes/assets/Plan/b.png"_s)));

    // A note that was locked in between may link to it too.
    QList<Note> locked{notes[0], note(u"Notes/New.md"_s, u"🔒 New\nwenk-locked:v1:AAAA\n"_s)};
    // Takes the link to b.png out again, so that only the sealed note can be what holds the file
    // back.
    locked[0].setText(u"![a](assets/Plan/a.png)"_s);
    EXPECT_EQ(ImageCleanup::trash(unused, locked), 0);
    EXPECT_TRUE(QFileInfo::exists(path(u"Notes/assets/Plan/b.png"_s)));
}

} // namespace
