#include "Editor/EditorSpelling.h"
#include "Editor/FindBar.h"
#include "Platform/SpellChecker.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using Marks = MarkdownTextView::Marks;

// Knows every word but a few misspellings, and counts what it was asked.
class FakeChecker : public SpellChecker {
public:
    int asked = 0;
    bool isCorrect(QStringView word) override
    {
        ++asked;
        return word.compare(u"wrold", Qt::CaseInsensitive) != 0 && word.compare(u"speling", Qt::CaseInsensitive) != 0;
    }
    QStringList suggestions(QStringView) override { return {}; }
};

class EditorSpellingTest : public test::EditorFixture {
protected:
    FakeChecker checker;

    void showChecked(const QString &text, EditorStyle style = {})
    {
        style.spellcheck = true;
        showNote(text, std::move(style));
        editor->spelling().setChecker(&checker);
    }
};

// Prose is checked; code, links and their targets, addresses, tags, wiki
// links and to-do markers are not, whether their markup shows or is hidden.
TEST_F(EditorSpellingTest, UnderlinesMisspelledProseOnly)
{
    struct Case {
        QString text;
        QList<TextRange> expected;
    };
    const QList<Case> cases{
        {u"Hello wrold."_s, {{6, 5}}},
        {u"Some `wrold` here"_s, {}},
        {u"```\nwrold\n```\n"_s, {}},
        {u"A [label](wrold) and [wrold](https://example.com)"_s, {}},
        {u"Read https://example.com/wrold today"_s, {}},
        {u"Tagged #wrold and #wrold/speling"_s, {}},
        {u"See [[wrold]] and [[Home|wrold]]"_s, {}},
        {u"- [ ] pay @due(wrold) @today"_s, {}},
        {u"Mail someone@wrold.org or /tmp/wrold"_s, {}},
        {u"WROLD is loud, wrold_name is code"_s, {}},
        {u"wrold `wrold` wrold\r\n# speling"_s, {{0, 5}, {14, 5}, {23, 7}}},
    };
    for (const bool hide : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text.toStdString() + (hide ? " hidden markup" : " shown markup"));
            EditorStyle style;
            style.hideMarkup = hide;
            showChecked(c.text, style);
            // Away from every construct, so the hidden markup stays hidden.
            window->setFocus();
            editor->spelling().checkNow();
            EXPECT_EQ(marked(Marks::spelling), c.expected);
            for (const QTextEdit::ExtraSelection &mark : view().marks(Marks::spelling))
                EXPECT_EQ(mark.format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
        }
    }
}

TEST_F(EditorSpellingTest, ChecksAfterThePauseNotInTheKeystroke)
{
    showChecked(u"Start\n"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->spelling().isScheduled(); }, 2000));
    checker.asked = 0;
    view().setSelectedRange({6, 0});
    QElapsedTimer typed;
    typed.start();
    QTest::keyClicks(&view(), u"my wrold is "_s);
    EXPECT_EQ(checker.asked, 0);
    EXPECT_TRUE(marked(Marks::spelling).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !marked(Marks::spelling).isEmpty(); }, 2000));
    EXPECT_GE(typed.elapsed(), EditorSpelling::delayMs - 20);
    EXPECT_EQ(marked(Marks::spelling), (QList<TextRange>{{9, 5}}));

    // The word being typed waits until the caret leaves it.
    QTest::keyClicks(&view(), u"speling"_s);
    test::spin(EditorSpelling::delayMs + 150);
    EXPECT_EQ(marked(Marks::spelling), (QList<TextRange>{{9, 5}}));
    view().setSelectedRange({0, 0});
    ASSERT_TRUE(test::waitUntil([&] { return marked(Marks::spelling).size() == 2; }, 2000));
    EXPECT_EQ(marked(Marks::spelling).at(1), (TextRange{18, 7}));
}

// A long note costs only what is in sight; a scroll checks what comes into it.
TEST_F(EditorSpellingTest, ChecksOnlyTheParagraphsInSight)
{
    QString text = u"wrold at the top\n"_s;
    for (int i = 0; i < 400; ++i) text += u"A line of fine words.\n"_s;
    const qsizetype last = text.size();
    text += u"wrold at the end"_s;
    showChecked(text);
    editor->spelling().checkNow();
    EXPECT_EQ(marked(Marks::spelling), (QList<TextRange>{{0, 5}}));
    EXPECT_LT(checker.asked, 100);
    view().verticalScrollBar()->setValue(view().verticalScrollBar()->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return marked(Marks::spelling) == QList<TextRange>{{last, 5}}; }, 2000));
}

TEST_F(EditorSpellingTest, TurningItOffRemovesTheUnderlinesAtOnce)
{
    showChecked(u"Hello wrold"_s);
    editor->spelling().checkNow();
    ASSERT_EQ(marked(Marks::spelling).size(), 1);
    EditorStyle off;
    off.spellcheck = false;
    editor->update(input(view().noteText(), off));
    EXPECT_TRUE(marked(Marks::spelling).isEmpty());
    EXPECT_TRUE(view().extraSelections().isEmpty());
    EditorStyle on;
    editor->update(input(view().noteText(), on));
    ASSERT_TRUE(test::waitUntil([&] { return marked(Marks::spelling).size() == 1; }, 2000));
}

// Without a checker of its own the editor asks for the process's dictionary,
// which a worker loads: the first check marks nothing and waits, and the
// editor checks again once it has landed.
TEST_F(EditorSpellingTest, TheSharedDictionaryLandsLaterAndTheEditorChecksThen)
{
    EditorStyle style;
    style.spellcheck = true;
    showNote(u"Hello wrold"_s, style);
    window->setFocus();
    editor->spelling().checkNow();
    // Waits for the worker's load, when it still runs.
    if (!SpellChecker::shared()) GTEST_SKIP() << "no Enchant dictionary here: nothing to underline";
    ASSERT_TRUE(test::waitUntil([&] { return marked(Marks::spelling) == QList<TextRange>{{6, 5}}; }, 5000));
}

// Find matches and misspellings are both drawn: neither source replaces the other's marks.
TEST_F(EditorSpellingTest, FindMatchesAndMisspellingsShowTogether)
{
    showChecked(u"Hello wrold, hello"_s);
    editor->spelling().checkNow();
    editor->find(MarkdownTextView::FindAction::show);
    editor->findBar()->setSearchString(u"hello"_s);
    EXPECT_EQ(view().extraSelections().size(), 3);
    editor->spelling().checkNow();
    EXPECT_EQ(view().extraSelections().size(), 3);
    editor->findBar()->close();
    EXPECT_EQ(view().extraSelections().size(), 1);
}

// Pictures of the find bar over a note with a misspelled word, for a person to look at.
TEST_F(EditorSpellingTest, Screenshots)
{
    const QString text = u"# Weekend plans\n\nVisit the market for bread and cheese, then the smallest "
                         u"museum in the wrold. Bring the `map` and a [guide](https://example.com) #travel.\n\n"
                         u"- [ ] buy bread @today\n- [ ] call the museum about bread\n"_s;
    const QString folder = test::screenshotFolder();
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        EditorStyle style;
        style.theme = theme;
        showChecked(text, style);
        window->resize(900, 520);
        editor->find(MarkdownTextView::FindAction::show);
        QTest::keyClicks(editor->findBar()->searchField(), u"bread"_s);
        editor->findBar()->findNext();
        editor->spelling().checkNow();
        ASSERT_EQ(marked(Marks::spelling).size(), 1);
        test::spin(50);
        const QImage picture = window->grab().toImage();
        picture.save(folder + u"/editor-find-"_s + theme.id + u".png"_s);
    }
}

} // namespace
} // namespace wenk
