/*
 * Runs a view's copy commands and reads back what they leave on the application's clipboard. The
 * table goes through perform with command names, while the later tests call the copy methods
 * directly or convert text without a view. The clipboard is shared by all of these tests, so each
 * check has to follow its own copy, before another one replaces the contents.
 */
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "Markdown/MarkdownHTML.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>

#include <optional>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;

TEST(MarkdownTextViewCopy, EachFormatPutsItsTypesOnTheClipboard)
{
    struct Case {
        QString name;
        QString command;
        QString text;
        TextRange selection;
        QString plain;
        std::optional<QString> html; // none: no text/html at all
    };
    const QString todo = u"- [ ] a\n- [x] b"_s;
    const QString fragment = MarkdownHTML::html(todo);
    // An empty selection such as {2, 0} or {0, 0} stands for the whole note. Otherwise only the
    // selected characters count: {2, 8} in the last plain text case covers exactly **bold**, which
    // comes out as bold without its marks.
    const QList<Case> cases{
        {u"Markdown of the selection"_s, u"qCopyAsMarkdown:"_s, u"one two"_s, {4, 3}, u"two"_s, std::nullopt},
        {u"Markdown of the whole note, its own bytes"_s, u"qCopyAsMarkdown:"_s, u"one\r\n\u00A0two"_s, {2, 0},
         u"one\r\n\u00A0two"_s, std::nullopt},
        {u"plain text"_s, u"qCopyAsPlainText:"_s, u"# Title\n- [x] done\n**b** and [l](x.html)"_s, {0, 0},
         u"Title\n☑ done\nb and l"_s, std::nullopt},
        {u"plain text of the selection"_s, u"qCopyAsPlainText:"_s, u"x\n**bold** y"_s, {2, 8}, u"bold"_s,
         std::nullopt},
        {u"HTML: the source as text, the fragment as HTML"_s, u"qCopyAsHTML:"_s, todo, {0, 0}, fragment,
         u"<meta charset=\"utf-8\">\n"_s + fragment},
        {u"rich text: RTF beside its plain characters, no HTML"_s, u"qCopyAsRichText:"_s, todo, {0, 0},
         u"☐ a\n☑ b"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A known text goes in first, so a command that reports success but copies nothing fails
        // on the plain text instead of passing on what the case before it left.
        QApplication::clipboard()->setText(u"left over"_s);
        ViewWindow w(c.text);
        w.select(c.selection.location, c.selection.length);
        ASSERT_TRUE(w.view->perform(c.command));
        const QMimeData *data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), c.plain);
        EXPECT_EQ(data->hasHtml(), c.html.has_value());
        if (c.html) {
            EXPECT_EQ(data->html(), *c.html);
        }
        // Copying changes nothing in the note.
        EXPECT_EQ(w.view->noteText(), c.text);
        EXPECT_FALSE(w.view->canUndo());
    }
}

TEST(MarkdownTextViewCopy, ToDoBoxesAreInputsInHTMLAndSymbolsInRichText)
{
    ViewWindow w(u"- [ ] a"_s);
    w.view->copyAsHTML();
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->html().contains(u"<input"_s));
    const QString rich = MarkdownTextView::richText(u"- [ ] a"_s, QString());
    EXPECT_FALSE(rich.contains(u"<input"_s));
    EXPECT_TRUE(rich.contains(u"☐"_s));
    EXPECT_TRUE(rich.contains(u"<style"_s));
}

TEST(MarkdownTextViewCopy, ACarriedRangeIsUsedWhileItFits)
{
    ViewWindow w(u"abcdef"_s);
    // The selection stays on "ef" for all three copies, so the result tells which range was used:
    // {0, 3} gives "abc", while {4, 5} would end at 9 in a text of 6 characters.
    w.select(4, 2);
    w.view->copyAsMarkdown(TextRange{0, 3});
    EXPECT_EQ(QApplication::clipboard()->text(), u"abc"_s);
    // Past the end of a text that got shorter: the selection instead.
    w.view->copyAsMarkdown(TextRange{4, 5});
    EXPECT_EQ(QApplication::clipboard()->text(), u"ef"_s);
    // An empty carried range copies the whole note.
    w.view->copyAsMarkdown(TextRange{2, 0});
    EXPECT_EQ(QApplication::clipboard()->text(), u"abcdef"_s);
}

} // namespace
} // namespace wenk
