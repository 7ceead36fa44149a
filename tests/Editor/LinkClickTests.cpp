#include "LinkTestSupport.h"

#include "Platform/CorePerf.h"
#include "Platform/SafeOpener.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

const QByteArray png = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// An editor on sub/Note.md of a folder library, with a fake desktop opener.
class LinkClicks : public test::LibraryEditorFixture {
protected:
    test::RecordingUi ui;
    QList<QUrl> opened;

    void SetUp() override
    {
        LibraryEditorFixture::SetUp();
        SafeOpener::setOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        SafeOpener::setOpener({});
        LibraryEditorFixture::TearDown();
    }

    void openNotes()
    {
        test::writeFile(path(u"sub/picture.png"_s), png);
        test::writeFile(path(u"sub/run.sh"_s), "#!/bin/sh\necho hi\n");
        QFile::setPermissions(path(u"sub/run.sh"_s), QFile::permissions(path(u"sub/run.sh"_s)) | QFile::ExeOwner);
        test::writeFile(path(u"sub/app.desktop"_s), "[Desktop Entry]\nType=Application\nExec=xterm\n");
        QDir(library.path()).mkpath(u"sub/Folder"_s);
        openLibrary({{u"sub/Note.md"_s, u"# Note\n\nSee [[Plan]] and [other](Other.md#part).\n"_s},
                     {u"sub/Other.md"_s, u"# Other\n"_s},
                     {u"Other Note.md"_s, u"# Other Note\n"_s}},
                    u"sub/Note.md"_s);
    }
};

} // namespace

TEST_F(LinkClicks, NotesOpenSafeFilesAndAddressesGoOutEverythingElseBeeps)
{
    openNotes();
    enum class Result { openTitled, select, opener, beep };
    const struct {
        QString link;
        Result result;
        QString detail; // the title, the note's file, or what the opener got
    } cases[] = {
        {u"wenk-note:Plan"_s, Result::openTitled, u"Plan"_s},
        {u"wenk-note:No%20Such%20Note"_s, Result::openTitled, u"No Such Note"_s},
        {u"Other.md#part"_s, Result::select, u"sub/Other.md"_s},
        {u"../Other%20Note.md"_s, Result::select, u"Other Note.md"_s},
        {u"picture.png"_s, Result::opener, u"sub/picture.png"_s},
        {u"Folder"_s, Result::opener, u"sub/Folder"_s},
        {u"https://example.org"_s, Result::opener, u"https://example.org"_s},
        {u"mailto:someone@example.org"_s, Result::opener, u"mailto:someone@example.org"_s},
        {u"missing.png"_s, Result::beep, {}},
        {u"run.sh"_s, Result::beep, {}},
        {u"app.desktop"_s, Result::beep, {}},
        {u"file:///usr/bin/env"_s, Result::beep, {}},
        {u"ftp://x"_s, Result::beep, {}},
        {u"javascript:alert(1)"_s, Result::beep, {}},
        {u"#intro"_s, Result::beep, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        QSignalSpy titled(&AppEvents::shared(), &AppEvents::openNoteTitled);
        QSignalSpy selected(&AppEvents::shared(), &AppEvents::selectNote);
        opened.clear();
        ui.beeps = 0;
        EXPECT_TRUE(editor->clickedOnLink(QUrl(c.link)));
        EXPECT_EQ(titled.size(), c.result == Result::openTitled ? 1 : 0);
        EXPECT_EQ(selected.size(), c.result == Result::select ? 1 : 0);
        EXPECT_EQ(opened.size(), c.result == Result::opener ? 1 : 0);
        EXPECT_EQ(ui.beeps, c.result == Result::beep ? 1 : 0);
        if (c.result == Result::openTitled && !titled.isEmpty()) {
            EXPECT_EQ(titled.first().first().toString(), c.detail);
        }
        if (c.result == Result::select && !selected.isEmpty()) {
            EXPECT_EQ(selected.first().first().toUuid(), noteNamed(c.detail).id);
        }
        if (c.result == Result::opener && !opened.isEmpty()) {
            const QUrl want = c.detail.contains(u':') ? QUrl(c.detail) : QUrl::fromLocalFile(path(c.detail));
            EXPECT_EQ(opened.first(), want);
        }
    }
}

TEST_F(LinkClicks, ACtrlClickInTheTextReachesTheNote)
{
    openNotes();
    const QString text = view().noteText();
    QSignalSpy titled(&AppEvents::shared(), &AppEvents::openNoteTitled);
    QSignalSpy selected(&AppEvents::shared(), &AppEvents::selectNote);
    const auto ctrlClick = [&](const QString &word) {
        const QPointF point = view().fragments({text.indexOf(word) + 1, 2}).first().rect.center();
        QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier,
                          (point - view().scrollOffset()).toPoint());
    };
    ctrlClick(u"Plan"_s);
    ASSERT_EQ(titled.size(), 1);
    EXPECT_EQ(titled.first().first().toString(), u"Plan"_s);
    ctrlClick(u"other"_s);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().first().toUuid(), noteNamed(u"sub/Other.md"_s).id);
}

TEST_F(LinkClicks, ATitleChangeRestylesOnceAfterTheQuietTimeABodyEditNever)
{
    openNotes();
    const QUuid other = noteNamed(u"sub/Other.md"_s).id;
    test::spin(400); // past the passes that follow showing the editor
    int passes = 0;
    CorePerf::setLog([&](const QString &line) {
        if (line.contains(u"rehighlight"_s)) ++passes;
    });
    const auto cleanup = qScopeGuard([] { CorePerf::setLog({}); });

    // A body edit: the names stay, nothing is restyled.
    store->updateText(other, u"# Other\n\nmore words\n"_s, true);
    test::spin(600);
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(editor->highlighter().noteTitles.contains(u"other, renamed"_s));

    // A run of title changes: one pass, 350 ms after the last.
    QElapsedTimer clock;
    for (const QString &title : {u"Other, ren"_s, u"Other, rena"_s, u"Other, renamed"_s}) {
        store->updateText(other, u"# "_s + title + u"\n\nmore words\n"_s, true);
        clock.start();
        test::spin(50);
    }
    EXPECT_EQ(passes, 0);
    ASSERT_TRUE(test::waitUntil([&] { return passes > 0; }, 3000));
    EXPECT_GE(clock.elapsed(), 300); // a coarse timer may fire 5 % early
    test::spin(500);
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(editor->highlighter().noteTitles.contains(u"other, renamed"_s));
}
