/*
 * Checks the highlighter's state before any pass, the paragraph and typing styles it derives from
 * an EditorStyle, and the rule for when an active range touches a range of text. The remaining
 * tests drive HighlightStorage directly: it starts from a text and a base format, takes add and
 * set calls in order, and result turns the outcome into merged runs plus one style per paragraph.
 * Positions and lengths are in UTF-16 units, and each test builds its own objects, so no state
 * passes between them.
 */
#include "Markdown/MarkdownHighlighter.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

TEST(MarkdownHighlighter, StartsWithNothingFoundAndNothingWaiting)
{
    const MarkdownHighlighter highlighter{EditorStyle{}};
    EXPECT_EQ(highlighter.tableWidth, 640);
    EXPECT_TRUE(highlighter.tables().isEmpty());
    EXPECT_TRUE(highlighter.diagrams().isEmpty());
    EXPECT_TRUE(highlighter.images().isEmpty());
    EXPECT_TRUE(highlighter.noDiagramsWaiting());
    EXPECT_TRUE(highlighter.noImagesWaiting());
}

// The expected values scale with the size of 16: line spacing is 16 × (1.4 − 1) = 6.4, the extra
// over a single line, paragraph spacing is 0.3 × 16 = 4.8 and the tab interval 1.6 × 16 = 25.6.
TEST(MarkdownHighlighter, ParagraphStyleFollowsSizeAndLineHeight)
{
    EditorStyle style;
    style.size = 16;
    style.lineHeight = 1.4;
    const ParagraphStyle paragraph = MarkdownHighlighter(style).paragraphStyle(0);
    EXPECT_DOUBLE_EQ(paragraph.lineSpacing, 6.4);
    EXPECT_DOUBLE_EQ(paragraph.paragraphSpacing, 4.8);
    EXPECT_DOUBLE_EQ(paragraph.defaultTabInterval, 25.6);
    EXPECT_DOUBLE_EQ(paragraph.headIndent, 0);
    EXPECT_DOUBLE_EQ(paragraph.paragraphSpacingBefore, 0);
}

TEST(MarkdownHighlighter, TypingAttributesAreTheBaseOfAPass)
{
    EditorStyle style;
    style.theme = Theme::midnight();
    const MarkdownHighlighter highlighter(style);
    const TextFormat typing = highlighter.typingAttributes();
    EXPECT_EQ(typing.font, highlighter.baseFont());
    EXPECT_EQ(typing.foreground, Theme::midnight().text);
    EXPECT_EQ(typing.paragraph, highlighter.paragraphStyle(0));
    EXPECT_EQ(typing.underline, Underline::none);
    EXPECT_TRUE(typing.link.isEmpty());
}

// Two ranges touch when they share a unit, so {5, 3}, which covers 5 to 7, is touched by {0, 6}
// through unit 5 but not by {0, 5}. Empty ranges need the extra cases: they share no unit, yet
// count when both start at the same place or when the active range covers the empty range's start.
TEST(MarkdownHighlighter, Touches)
{
    struct Case {
        TextRange range;
        std::optional<TextRange> active;
        bool touches;
    };
    const Case cases[] = {
        {{5, 3}, std::nullopt, false},  // an unfocused view reveals nothing
        {{5, 3}, TextRange{0, 4}, false},
        {{5, 3}, TextRange{0, 5}, false}, // ends where the range starts
        {{5, 3}, TextRange{0, 6}, true},
        {{5, 3}, TextRange{7, 4}, true},
        {{5, 3}, TextRange{8, 4}, false}, // starts where the range ends
        {{5, 3}, TextRange{5, 0}, true},  // a caret at its start
        {{5, 3}, TextRange{6, 0}, false}, // an empty range shares no unit
        {{5, 0}, TextRange{3, 4}, true},  // an empty range starting inside
        {{5, 0}, TextRange{5, 0}, true},
        {{5, 0}, TextRange{2, 3}, false},
    };
    for (const Case &c : cases) {
        // The message shows -1+0 when there is no active range.
        EXPECT_EQ(MarkdownHighlighter::touches(c.range, c.active), c.touches)
            << c.range.location << "+" << c.range.length << " against "
            << (c.active ? c.active->location : -1) << "+" << (c.active ? c.active->length : 0);
    }
}

// The ranges leave out the endings, and CR LF counts as one: in "ab\r\ncd" the second paragraph
// starts at 4. A text that ends in a break still has an empty paragraph after it, so the list is
// never empty.
TEST(HighlightStorage, ParagraphsEndAtEveryParagraphBreakButNotAtALineSeparator)
{
    struct Case {
        QString text;
        QList<TextRange> paragraphs;
    };
    const Case cases[] = {
        {u""_s, {{0, 0}}},
        {u"a"_s, {{0, 1}}},
        {u"a\n"_s, {{0, 1}, {2, 0}}},
        {u"ab\r\ncd"_s, {{0, 2}, {4, 2}}},
        {u"a\rb"_s, {{0, 1}, {2, 1}}},
        {u"a\u2028b\u2029c"_s, {{0, 3}, {4, 1}}},
        {u"\n\n"_s, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case &c : cases) EXPECT_EQ(HighlightStorage::paragraphRanges(c.text), c.paragraphs) << c.text.size();
}

// A range across a break widens to both paragraphs: {1, 4} reaches unit 4, the "c", and gives {0,
// 7}. Position 9 is the end of the text and belongs to the last paragraph.
TEST(HighlightStorage, ParagraphRangeIncludesTheEnding)
{
    const QString text = u"ab\r\ncd\nef"_s;
    struct Case {
        TextRange range;
        TextRange paragraph;
    };
    const Case cases[] = {
        {{0, 0}, {0, 4}}, {{1, 1}, {0, 4}}, {{3, 0}, {0, 4}}, // the LF of CR LF belongs to "ab"
        {{4, 1}, {4, 3}}, {{1, 4}, {0, 7}}, {{7, 0}, {7, 2}}, {{9, 0}, {7, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HighlightStorage::paragraphRange(text, c.range), c.paragraph) << c.range.location << "+" << c.range.length;
}

TEST(HighlightStorage, LaterChangesOverwriteAndRunsMerge)
{
    TextFormat base;
    base.foreground = Qt::black;
    HighlightStorage storage(u"0123456789"_s, base);
    // An add changes just the fields it names, so unit 4 ends up red, struck and kerned from three
    // separate calls.
    storage.add({2, 4}, {.foreground = QColor(Qt::red)});
    storage.add({4, 4}, {.strikethrough = true});
    storage.add({0, 10}, {.kern = 1.5});
    // The strikethrough from above reached units 6 and 7; after this call units 5 to 9 look alike
    // again and must come out as the single run {5, 5}.
    storage.set({5, 5}, base); // replaces everything, kern included
    storage.add({0, 2}, {.foreground = QColor(Qt::red)});
    storage.add({0, 2}, {.foreground = QColor(Qt::black)}); // back to its neighbours' look

    TextFormat kerned = base;
    kerned.kern = 1.5;
    TextFormat red = kerned;
    red.foreground = Qt::red;
    TextFormat redStruck = red;
    redStruck.strikethrough = true;
    const QList<std::pair<TextRange, TextFormat>> runs = {
        {{0, 2}, kerned}, {{2, 2}, red}, {{4, 1}, redStruck}, {{5, 5}, base},
    };
    const Highlight highlight = storage.result({});
    QList<std::pair<TextRange, TextFormat>> found;
    // Formats are compared through highlight.format, which resolves a run to its full format.
    for (const Highlight::Run &run : highlight.runs) found.append({run.range, highlight.format(run)});
    EXPECT_EQ(found, runs);
}

TEST(HighlightStorage, AParagraphTakesTheStyleOfItsFirstCharacter)
{
    TextFormat base;
    HighlightStorage storage(u"one\ntwo\n"_s, base);
    const ParagraphStyle indented{.headIndent = 20};
    const ParagraphStyle spaced{.paragraphSpacingBefore = 8};
    storage.add({1, 3}, {.paragraph = indented}); // from inside the first line: not its style
    storage.add({4, 4}, {.paragraph = spaced});
    const Highlight highlight = storage.result({});
    // The empty paragraph at 8 has no character of its own and takes the style of the final line
    // break, unit 7, which the second add covered.
    const QList<Highlight::Paragraph> paragraphs = {{{0, 3}, {}}, {{4, 3}, spaced}, {{8, 0}, spaced}};
    EXPECT_EQ(highlight.paragraphs, paragraphs);
    // Paragraph styles travel per paragraph, not in the runs.
    ASSERT_EQ(highlight.runs.size(), 1);
    EXPECT_EQ(highlight.format(highlight.runs.first()), base);
}

// An add that reaches past the end of the text has no effect, and the one empty paragraph keeps
// the default style.
TEST(HighlightStorage, EmptyText)
{
    HighlightStorage storage(u""_s, TextFormat{});
    storage.add({0, 3}, {.kern = 1});
    const Highlight highlight = storage.result({});
    EXPECT_TRUE(highlight.runs.isEmpty());
    EXPECT_EQ(highlight.paragraphs, (QList<Highlight::Paragraph>{{{0, 0}, {}}}));
}

} // namespace
