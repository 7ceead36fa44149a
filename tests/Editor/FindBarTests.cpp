#include "Editor/FindBar.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using Marks = MarkdownTextView::Marks;

class FindBarTest : public test::EditorFixture {
protected:
    FindBar &bar() const { return *editor->findBar(); }

    // Opens the bar from the text with Ctrl+F and types `needle` into it.
    void find(const QString &needle)
    {
        QTest::keyClick(&view(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(bar().searchField(), needle);
    }
    void fieldKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(bar().searchField(), key, modifiers);
    }
};

TEST_F(FindBarTest, CountsMatchesAndStepsThroughThemWrapping)
{
    const QString text = u"Cat cat\nCAT dog\r\ncat"_s;
    showNote(text);
    view().setSelectedRange({5, 0});
    find(u"cat"_s);
    ASSERT_FALSE(bar().isHidden());
    EXPECT_TRUE(bar().searchField()->hasFocus());
    const QList<TextRange> all{{0, 3}, {4, 3}, {8, 3}, {17, 3}};
    EXPECT_EQ(bar().matches(), all);
    // Incremental from the caret: the first match at or after it is current and selected.
    EXPECT_EQ(bar().countText(), u"3 of 4"_s);
    EXPECT_EQ(view().selectedRange(), all[2]);
    EXPECT_EQ(marked(Marks::find), all);

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString count;
    };
    const QList<Step> steps{
        {Qt::Key_Return, Qt::NoModifier, u"4 of 4"_s},
        {Qt::Key_Return, Qt::NoModifier, u"1 of 4"_s}, // wraps to the start
        {Qt::Key_Return, Qt::ShiftModifier, u"4 of 4"_s}, // and back to the end
        {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, u"3 of 4"_s},
        {Qt::Key_G, Qt::ControlModifier, u"4 of 4"_s},
    };
    for (const Step &step : steps) {
        fieldKey(step.key, step.modifiers);
        EXPECT_EQ(bar().countText(), step.count);
        EXPECT_EQ(view().selectedRange(), all[bar().current()]);
    }
    // The current match is marked apart from the others.
    const QList<QTextEdit::ExtraSelection> marks = view().marks(Marks::find);
    ASSERT_EQ(marks.size(), 4);
    EXPECT_NE(marks[3].format.background(), marks[0].format.background());
    EXPECT_EQ(marks[0].format.background(), marks[1].format.background());

    bar().setCaseSensitive(true);
    EXPECT_EQ(bar().matches(), (QList<TextRange>{{4, 3}, {17, 3}}));
    fieldKey(Qt::Key_A);
    EXPECT_EQ(bar().countText(), u"No matches"_s);
    EXPECT_TRUE(view().marks(Marks::find).isEmpty());
}

TEST_F(FindBarTest, TheTextsCommandsOpenStepAndEscapeCloses)
{
    showNote(u"one two one two"_s);
    view().setSelectedRange({4, 3});
    ASSERT_TRUE(view().perform(u"find:"_s));
    EXPECT_EQ(bar().searchString(), u"two"_s); // the selection becomes the search
    EXPECT_EQ(bar().countText(), u"1 of 2"_s);
    fieldKey(Qt::Key_Escape);
    EXPECT_TRUE(bar().isHidden());
    EXPECT_TRUE(view().hasFocus());
    EXPECT_TRUE(view().marks(Marks::find).isEmpty());
    // Stepping from the text shows the bar again and keeps the keyboard in the text.
    QTest::keyClick(&view(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(bar().isHidden());
    EXPECT_EQ(view().selectedRange(), (TextRange{12, 3}));
    EXPECT_TRUE(view().hasFocus());
    QTest::keyClick(&view(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view().selectedRange(), (TextRange{4, 3}));
    EXPECT_TRUE(MarkdownTextView::commandNames().contains(u"findPrevious:"_s));
}

TEST_F(FindBarTest, EditsAreFoundAgainAfterAPauseNotPerKeystroke)
{
    showNote(u"a cat\n"_s);
    find(u"cat"_s);
    view().setFocus();
    view().setSelectedRange({6, 0});
    QTest::keyClicks(&view(), u"cat"_s);
    EXPECT_EQ(bar().matches().size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return bar().matches().size() == 2; }, 2000));
    // The caret stays with the typist.
    EXPECT_EQ(view().selectedRange(), (TextRange{9, 0}));
}

// Every match replaced as one step; the text between them, CR LF pairs and
// a lone CR included, keeps every unit, and undo gives back the exact text.
TEST_F(FindBarTest, ReplaceAllIsOneUndoStepThatKeepsEveryOtherByte)
{
    const QString text = u"# Foo\r\n\r\nfoo\tbar\r\nFOO\rfoo\u2028x\r\nend"_s;
    showNote(text);
    view().setSelectedRange({0, 0});
    find(u"foo"_s);
    bar().setReplacement(u"foo-foo"_s); // holds the search string: replacing must not run on
    EXPECT_EQ(bar().replaceAll(), 4);
    const QString expected = u"# foo-foo\r\n\r\nfoo-foo\tbar\r\nfoo-foo\rfoo-foo\u2028x\r\nend"_s;
    EXPECT_EQ(view().noteText(), expected);
    EXPECT_EQ(edited, expected);
    view().undoEdit();
    EXPECT_EQ(view().noteText(), text);
    EXPECT_EQ(edited, text);
    EXPECT_FALSE(view().canUndo());
    view().redoEdit();
    EXPECT_EQ(view().noteText(), expected);
}

TEST_F(FindBarTest, ReplaceChangesTheCurrentMatchAndGoesToTheNext)
{
    showNote(u"ab ab\r\nab"_s);
    view().setSelectedRange({1, 0});
    find(u"ab"_s);
    EXPECT_EQ(bar().countText(), u"2 of 3"_s);
    bar().setReplacement(u"xyz"_s);
    QTest::keyClick(bar().replaceField(), Qt::Key_Return);
    EXPECT_EQ(view().noteText(), u"ab xyz\r\nab"_s);
    EXPECT_EQ(bar().countText(), u"2 of 2"_s);
    EXPECT_EQ(view().selectedRange(), (TextRange{8, 2}));
    view().undoEdit();
    EXPECT_EQ(view().noteText(), u"ab ab\r\nab"_s);
}

TEST_F(FindBarTest, ReadOnlyFindsButRefusesToReplace)
{
    const QString text = u"keep keep"_s;
    showNote(text, {}, true);
    find(u"keep"_s);
    ASSERT_FALSE(bar().isHidden());
    bar().setReplacement(u"lose"_s);
    EXPECT_EQ(bar().matches().size(), 2);
    EXPECT_FALSE(bar().replaceField()->isEnabled());
    for (QPushButton *button : bar().findChildren<QPushButton *>()) EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(bar().replace());
    EXPECT_EQ(bar().replaceAll(), 0);
    QTest::keyClick(bar().replaceField(), Qt::Key_Return);
    EXPECT_EQ(view().noteText(), text);
    EXPECT_TRUE(edited.isEmpty());
}

} // namespace
} // namespace wenk
