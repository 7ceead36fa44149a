/*
 * Checks where a clicked link in a note leads. The fixture opens sub/Note.md and swaps the desktop
 * opener for a lambda, so a click can be read off four places: the two AppEvents signals for a
 * title or a note's id, the `opened` list, and the beep count in `ui`. The table test hands URLs
 * straight to clickedOnLink, while another sends real mouse clicks through the view. The later
 * tests cover the quiet time before titles are restyled and the question shown before a file that
 * may run a program. The opener, the log and the question are set through static calls with
 * lambdas that refer to the running test, so they must be cleared before it ends.
 */
#include "LinkTestSupport.h"

#include "Appearance/Theme.h"
#include "Appearance/ThemePalette.h"
#include "Platform/CorePerf.h"
#include "Platform/SafeOpener.h"
#include "Shell/Shell.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

// Written as sub/picture.png, so the picture link in the table leads to a file that exists.
const QByteArray png = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// An editor on sub/Note.md of a folder library, with a fake desktop opener.
class LinkClicks : public test::LibraryEditorFixture {
protected:
    test::RecordingUi ui;
    // What the fake opener received, in order. Loops that click more than once clear it first, so
    // a count of 1 belongs to the current click.
    QList<QUrl> opened;

    void SetUp() override
    {
        LibraryEditorFixture::SetUp();
        // Replaces the opener for the whole process; returning true reports success without
        // starting a program on the desktop.
        SafeOpener::setOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The lambda holds `this`, so it goes before the fixture is torn down and no later call
        // can reach a dead test.
        SafeOpener::setOpener({});
        LibraryEditorFixture::TearDown();
    }

    // The plain files are written before the library opens, so they are on disk when it is read.
    // No note is titled Plan, so [[Plan]] can only be answered with a title.
    void openNotes()
    {
        test::writeFile(path(u"sub/picture.png"_s), png);
        test::writeFile(path(u"sub/run.sh"_s), "#!/bin/sh\necho hi\n");
        // Adds the owner's execute bit to the permissions already there, rather than replacing
        // them, so the script stays readable.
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
    // One row per link with its single expected result. The missing file, the script, the desktop
    // entry, the file URL outside the library, the unsupported schemes and the bare fragment are
    // all expected to beep.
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
        // New spies for each row start at zero, which lets the counts below be compared with 1 or
        // 0.
        QSignalSpy titled(&AppEvents::shared(), &AppEvents::openNoteTitled);
        QSignalSpy selected(&AppEvents::shared(), &AppEvents::selectNote);
        opened.clear();
        ui.beeps = 0;
        // The click counts as handled even when it ends in a beep.
        EXPECT_TRUE(editor->clickedOnLink(QUrl(c.link)));
        // All four results are counted for each row, so a link that opens a file and also beeps
        // fails, not just one that does nothing.
        EXPECT_EQ(titled.size(), c.result == Result::openTitled ? 1 : 0);
        EXPECT_EQ(selected.size(), c.result == Result::select ? 1 : 0);
        EXPECT_EQ(opened.size(), c.result == Result::opener ? 1 : 0);
        EXPECT_EQ(ui.beeps, c.result == Result::beep ? 1 : 0);
        // The counts above use EXPECT, which carries on after a failure; the emptiness test keeps
        // first() off an empty list.
        if (c.result == Result::openTitled && !titled.isEmpty()) {
            EXPECT_EQ(titled.first().first().toString(), c.detail);
        }
        if (c.result == Result::select && !selected.isEmpty()) {
            EXPECT_EQ(selected.first().first().toUuid(), noteNamed(c.detail).id);
        }
        if (c.result == Result::opener && !opened.isEmpty()) {
            // A detail with a colon is compared as a URL; one without, such as sub/picture.png, is
            // a library path and is turned into a file URL.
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
        // Aims inside the word: Plan starts at 14, so the range is {15, 2}, the letters "la". The
        // search is case-sensitive, so "other" finds the link text and not Other.md.
        const QPointF point = view().fragments({text.indexOf(word) + 1, 2}).first().rect.center();
        // The fragment's position is in the scrolled content, while the mouse event needs viewport
        // coordinates, hence the subtraction.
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
    // Counts log lines that mention a rehighlight. The guard is declared after `passes`, so the
    // log is unhooked before the counter it refers to goes away, also when an ASSERT returns
    // early.
    CorePerf::setLog([&](const QString &line) {
        if (line.contains(u"rehighlight"_s)) ++passes;
    });
    const auto cleanup = qScopeGuard([] { CorePerf::setLog({}); });

    // A body edit: the names stay, nothing is restyled.
    store->updateText(other, u"# Other\n\nmore words\n"_s, true);
    // Longer than the 350 ms quiet time, so a wrongly scheduled pass would have run by now.
    test::spin(600);
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(editor->highlighter().noteTitles.contains(u"other, renamed"_s));

    // A run of title changes: one pass, 350 ms after the last.
    QElapsedTimer clock;
    for (const QString &title : {u"Other, ren"_s, u"Other, rena"_s, u"Other, renamed"_s}) {
        store->updateText(other, u"# "_s + title + u"\n\nmore words\n"_s, true);
        // Restarted at each change, so the elapsed time is measured from the last one.
        clock.start();
        // Three changes 50 ms apart stay inside the quiet time, so each must put the pass off
        // again.
        test::spin(50);
    }
    EXPECT_EQ(passes, 0);
    ASSERT_TRUE(test::waitUntil([&] { return passes > 0; }, 3000));
    EXPECT_GE(clock.elapsed(), 300); // a coarse timer may fire 5 % early
    // Leaves room for a second pass, which would show that the three changes were not merged.
    test::spin(500);
    EXPECT_EQ(passes, 1);
    // The titles are held in lower case, so the lookup uses "other, renamed" for "Other, renamed".
    EXPECT_TRUE(editor->highlighter().noteTitles.contains(u"other, renamed"_s));
}

// A link to a file that is no passive document asks first, on the window:
// Return takes the default, Cancel, and nothing opens; Open opens the file
// the link leads to, also through a link named like a document.
TEST_F(LinkClicks, OtherFilesOpenOnlyAfterTheQuestion)
{
    // The length 10 is given because the data holds zero bytes, at which a plain C string would
    // end.
    test::writeFile(path(u"sub/tool.jar"_s), QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10));
    // Named like a note, a link would be listed as one and a click would show it.
    ASSERT_TRUE(QFile::link(path(u"sub/tool.jar"_s), path(u"sub/manual.pdf"_s)));
    openNotes();
    // The question needs a parent window; the guard removes the lambda, which holds `this`, on
    // early returns too.
    Shell::installOpenQuestion([this] { return window.get(); });
    const auto cleanup = qScopeGuard([] { Shell::installOpenQuestion({}); });
    // The shown question; an answered one goes with its deferred delete.
    const auto question = [this]() -> QMessageBox * {
        // An answered box can still be a child of the window until its deferred delete runs, so
        // only a visible one counts.
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible()) return box;
        return nullptr;
    };

    for (const QString &link : {u"tool.jar"_s, u"manual.pdf"_s}) {
        SCOPED_TRACE(link.toStdString());
        opened.clear();
        ui.beeps = 0;
        EXPECT_TRUE(editor->clickedOnLink(QUrl(link)));
        // The box may come up after the click has returned, so its arrival is waited for.
        ASSERT_TRUE(test::waitUntil([&] { return question(); }, 3000));
        QMessageBox *box = question();
        // Both links give this text: manual.pdf is a link to tool.jar, and the question names the
        // file it leads to.
        EXPECT_EQ(box->text(), u"Open “tool.jar”?"_s);
        EXPECT_EQ(box->informativeText(), u"It is a Java archive and may run a program."_s);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        QTest::keyClick(box, Qt::Key_Return);
        // The first box must be gone before the second click, or question() could return the old
        // one.
        ASSERT_TRUE(test::waitUntil([&] { return !question(); }, 3000));
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(ui.beeps, 0);

        // Cancelling is not remembered: the same link asks again.
        EXPECT_TRUE(editor->clickedOnLink(QUrl(link)));
        ASSERT_TRUE(test::waitUntil([&] { return question(); }, 3000));
        for (QAbstractButton *button : question()->buttons())
            if (button->text() == u"Open"_s) button->click();
        ASSERT_TRUE(test::waitUntil([&] { return !question(); }, 3000));
        // The opener gets the resolved file, so manual.pdf also arrives as sub/tool.jar.
        EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path(u"sub/tool.jar"_s))});
    }
}

TEST_F(LinkClicks, QuestionScreenshots)
{
    test::writeFile(path(u"sub/page.html"_s), "<html><body>hi</body></html>\n");
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        openNotes();
        window->setPalette(themePalette(theme, window->palette()));
        SafeOpener::Judgement judgement = SafeOpener::judge(QUrl::fromLocalFile(path(u"sub/page.html"_s)));
        // The answer is of no interest here, so the callback does nothing and the box is only
        // drawn.
        QMessageBox *box = Shell::askToOpen(judgement, window.get(), [](bool) {});
        ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }, 3000));
        const QImage image = box->grab().toImage();
        // Samples the box's background 4 pixels from its left edge at half height; a lightness
        // below 128 must go with the dark theme.
        EXPECT_EQ(image.pixelColor(4, image.height() / 2).lightness() < 128, theme.isDark);
        image.save(test::screenshotFolder() + u"/link-question-"_s + (theme.isDark ? u"dark"_s : u"light"_s) + u".png"_s);
        // Closes the box and lets pending events run before the next theme opens the library
        // again.
        box->done(QMessageBox::Cancel);
        test::spin(50);
    }
}
