/*
 * Checks the styling computed for Markdown text in three ways. Whole passes are compared with
 * expected markup masks, fonts, paragraph spacing and decorations. Restyles after an edit are
 * compared with a whole pass over the same text, by fixed cases and by seeded random edits, since
 * the two must not differ. A sketch, which styles only the head of a long text, is checked for
 * covering all of it. The highlighter keeps its last result and a restyle builds on it: the text
 * is changed first, and the edit passed along describes that change.
 */
#include "Markdown/MarkdownHighlighter.h"

#include "FuzzTargets.h"
#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using Kind = Decoration::Kind;

constexpr qreal tolerance = 0.01;

// Cells measured as 7 points per character on 18-point lines, so table
// sizes do not depend on the fonts installed.
MarkdownTable::Metrics fakeMetrics()
{
    return fuzz::lengthMetrics();
}

// Everything a test looks at after one pass. The highlight is held by value, so it outlives the
// local highlighter that style builds.
struct Styled {
    QString text;
    Highlight highlight;
    EditorStyle style;

    const TextFormat &at(qsizetype index) const { return highlight.formatAt(index); }

    // One letter for each UTF-16 unit: h is hidden, m muted, c clear, a accent, and a dot is
    // whatever else. An emoji therefore takes two letters.
    QString mask() const { return markupMask(highlight, style.theme); }

    const ParagraphStyle &paragraphAt(qsizetype index) const
    {
        // The end counts as inside, so the position just after the last character still finds its
        // paragraph. Where two ranges touch, the earlier one wins.
        for (const Highlight::Paragraph &p : highlight.paragraphs)
            if (p.range.location <= index && index <= p.range.end()) return p.style;
        throw std::out_of_range("no paragraph");
    }

    QList<Kind> kinds() const
    {
        QList<Kind> kinds;
        for (const Decoration &d : highlight.decorations) kinds.append(d.kind);
        return kinds;
    }
};

// Settings for one pass. With an empty image callback no line is an image, while a callback
// returning nullopt means the size is not known yet and the image waits.
struct Inputs {
    bool hideMarkup = true;
    qreal tableWidth = 640;
    std::function<std::optional<QSizeF>(const QString &)> diagramSize;
    std::function<std::optional<QSizeF>(const QUrl &)> imageSize;
};

// Runs a whole pass with the given settings. Pass keep to look at the highlighter afterwards;
// without it, a local one is used and dropped.
Styled style(const QString &text, std::optional<TextRange> active = std::nullopt, const Inputs &setup = {},
             MarkdownHighlighter *keep = nullptr)
{
    EditorStyle editorStyle;
    editorStyle.hideMarkup = setup.hideMarkup;
    MarkdownHighlighter local(editorStyle);
    MarkdownHighlighter &highlighter = keep ? *keep : local;
    // A kept highlighter still has the settings of its last use, so these are set again before the
    // pass.
    highlighter.style = editorStyle;
    highlighter.tableWidth = setup.tableWidth;
    highlighter.diagramSize = setup.diagramSize;
    highlighter.imageSize = setup.imageSize;
    highlighter.tableMetrics = fakeMetrics();
    highlighter.noteFile = QUrl::fromLocalFile(u"/notes/a.md"_s);
    return {text, highlighter.highlight(text, active), editorStyle};
}

TEST(HighlightPass, MarkupIsHiddenMutedOrClearWhereItShould)
{
    struct Case {
        const char *what;
        QString text;
        std::optional<TextRange> active;
        bool hideMarkup;
        QString mask;
    };
    // The range is the active one, where the caret stands, and it shows markup that is hidden
    // elsewhere: the first two units of the heading are h while the caret is on the next line and
    // m once it is on the heading. The to-do box stays hidden even with markup shown, since a
    // checkbox is drawn in its place. In the fence case the inserted m gives four muted units, the
    // three backticks and their line feed. A line separator starts a new line for headings as
    // well.
    const Case cases[] = {
        {"heading, caret elsewhere", u"# Title\nx"_s, TextRange{8, 1}, true, u"hh......."_s},
        {"heading, caret on it", u"# Title\nx"_s, TextRange{0, 8}, true, u"mm......."_s},
        {"heading, markup shown", u"# Title"_s, std::nullopt, false, u"mm....."_s},
        {"seven hashes: no heading", u"####### T"_s, std::nullopt, true, u"........."_s},
        {"no blank: no heading, a tag", u"#Title"_s, std::nullopt, true, u"aaaaaa"_s},
        {"quote marker stays clear", u"> q"_s, TextRange{0, 3}, true, u"cc."_s},
        {"quote marker, markup shown", u"> q"_s, std::nullopt, false, u"cc."_s},
        {"bullet marker stays clear", u"- item"_s, TextRange{0, 6}, false, u"c....."_s},
        {"to-do: marker hidden, box hidden", u"- [ ] a"_s, TextRange{0, 7}, true, u"hhhhh.."_s},
        {"to-do, markup shown: box still hidden", u"- [ ] a"_s, std::nullopt, false, u"mmhhh.."_s},
        {"rule, caret elsewhere", u"---\nx"_s, TextRange{4, 1}, true, u"ccc.."_s},
        {"rule, caret on it", u"---\nx"_s, TextRange{0, 4}, true, u"mmm.."_s},
        {"numbered: the number in accent", u"12. n"_s, std::nullopt, true, u"aaa.."_s},
        {"heading in a fence: none", u"```\n# no\n```"_s, std::nullopt, true, u"mmm.....mmm"_s.insert(3, u'm')},
        {"heading with a code span: none", u"# a `b`"_s, std::nullopt, true, u"....h.h"_s},
        {"bullet with a code span: a bullet", u"- a `b`"_s, std::nullopt, true, u"c...h.h"_s},
        {"CR LF heading", u"x\r\n## h"_s, TextRange{0, 3}, true, u"...hhh."_s},
        {"heading after a line separator", u"x\u2028# h"_s, std::nullopt, true, u"..hh."_s},
        {"emoji before bold", u"\U0001F600 **b**"_s, std::nullopt, true, u"...hh.hh"_s},
    };
    for (const Case &c : cases) {
        Inputs setup;
        setup.hideMarkup = c.hideMarkup;
        EXPECT_EQ(style(c.text, c.active, setup).mask(), c.mask) << c.what;
    }
}

TEST(HighlightPass, HeadingFontSpacingAndDecoration)
{
    const Styled hidden = style(u"# Title\nbody"_s, TextRange{8, 4});
    const qreal size = hidden.style.size;
    const QFont font = hidden.at(3).font;
    EXPECT_NEAR(font.pointSizeF(), 1.55 * size, tolerance);
    EXPECT_GE(font.weight(), QFont::Bold);
    const ParagraphStyle &heading = hidden.paragraphAt(0);
    EXPECT_NEAR(heading.paragraphSpacingBefore, 0.9 * size, tolerance);
    EXPECT_NEAR(heading.lineSpacing, 0.15 * size, tolerance);
    // The decoration covers the seven characters of the line without its line feed.
    EXPECT_EQ(hidden.highlight.decorations, QList<Decoration>{Decoration::heading(1, {0, 7})});

    // With the caret on the line the heading is shown as source, so its decoration goes.
    const Styled shown = style(u"# Title\nbody"_s, TextRange{0, 8});
    EXPECT_TRUE(shown.highlight.decorations.isEmpty());

    const Styled third = style(u"### Small"_s);
    EXPECT_NEAR(third.at(5).font.pointSizeF(), 1.15 * size, tolerance);
    EXPECT_NEAR(third.paragraphAt(0).paragraphSpacingBefore, 0.5 * size, tolerance);
}

TEST(HighlightPass, ToDoLines)
{
    const Styled open = style(u"- [ ] a"_s);
    EXPECT_EQ(open.highlight.decorations, QList<Decoration>{Decoration::checkbox(false, {2, 3})});

    // The first line has 14 characters and a line feed, so the second starts at 15 and its box at
    // 17. Index 21 is one of the blanks after that box.
    const Styled done = style(u"- [x] buy milk\n- [X]   "_s);
    EXPECT_EQ(done.highlight.decorations,
              (QList<Decoration>{Decoration::checkbox(true, {2, 3}), Decoration::checkbox(true, {17, 3})}));
    EXPECT_TRUE(done.at(6).strikethrough);
    EXPECT_FALSE(done.at(5).strikethrough); // the blank before the text
    QColor faded = done.style.theme.text;
    faded.setAlphaF(0.45);
    EXPECT_EQ(done.at(6).foreground, faded);
    EXPECT_EQ(done.at(6).strikethroughColor, done.style.theme.muted);
    EXPECT_FALSE(done.at(21).strikethrough); // only blanks after the box

    // A to-do line in a code block is code, as the note's to-dos leave it out:
    // no checkbox, and its marker is not styled as one.
    const QString sample = u"```md\n- [ ] example @today\n```\n- [ ] real"_s;
    const Styled fenced = style(sample);
    // The checkbox comes first although its line is below the block, since decorations are listed
    // by stage and not by position.
    EXPECT_EQ(fenced.highlight.decorations,
              (QList<Decoration>{Decoration::checkbox(false, {sample.indexOf(u"[ ] real"_s), 3}),
                                 Decoration::of(Kind::codeBlock, {0, sample.indexOf(u"\n- [ ] real"_s)})}));
    EXPECT_EQ(fenced.at(sample.indexOf(u"@today"_s)).foreground, fenced.style.theme.text);

    // The invisible box is kerned to the checkbox's width; wrapped lines align with the text.
    const qreal size = open.style.size;
    // Widths must be measured with the highlighter's own base font, or they would differ from what
    // it computed.
    const QFontMetricsF metrics(MarkdownHighlighter(open.style).baseFont());
    // With a cap height of 12 and a size of 15 this is 16 + 5.25, so 21.25.
    const qreal kern = std::round(1.35 * metrics.capHeight()) + 0.35 * size;
    EXPECT_NEAR(open.at(3).kern, kern, tolerance);
    EXPECT_NEAR(open.paragraphAt(0).headIndent, kern + metrics.horizontalAdvance(u" "_s), tolerance);
    EXPECT_NEAR(open.paragraphAt(0).paragraphSpacing, 0.12 * size, tolerance);
}

TEST(HighlightPass, ListIndents)
{
    const Styled bullet = style(u"\t\t- item"_s);
    const qreal size = bullet.style.size;
    const QFont base = MarkdownHighlighter(bullet.style).baseFont();
    const qreal marker = QFontMetricsF(base).horizontalAdvance(u"- "_s);
    // Each leading tab adds 1.6 times the font size, so two tabs at size 15 add 48. The extra 0.3
    // of the size is the room given to the drawn bullet, set as kerning on the dash at index 2.
    EXPECT_NEAR(bullet.paragraphAt(0).headIndent, 0.3 * size + marker + 2 * 1.6 * size, tolerance);
    EXPECT_NEAR(bullet.at(2).kern, 0.3 * size, tolerance);
    EXPECT_EQ(bullet.highlight.decorations, QList<Decoration>{Decoration::of(Kind::bullet, {2, 1})});

    const Styled numbered = style(u"  3. n"_s);
    // A numbered line is not widened: its wrapped lines align with the text after the blanks,
    // number, period and space as they are typed.
    EXPECT_NEAR(numbered.paragraphAt(0).headIndent, QFontMetricsF(base).horizontalAdvance(u"  3. "_s), tolerance);
    EXPECT_NEAR(numbered.paragraphAt(0).lineSpacing, (numbered.style.lineHeight - 1) * size, tolerance);
    EXPECT_TRUE(numbered.highlight.decorations.isEmpty());
}

TEST(HighlightPass, QuotesAreFadedItalic)
{
    const Styled quote = style(u"> quoted"_s);
    QColor faded = quote.style.theme.text;
    faded.setAlphaF(0.72);
    EXPECT_EQ(quote.at(3).foreground, faded);
    EXPECT_TRUE(quote.at(3).font.italic());
    EXPECT_EQ(quote.highlight.decorations, QList<Decoration>{Decoration::of(Kind::quote, {0, 8})});
    // A wrapped quote line keeps the first line's indent, clear of the bar drawn over the marker.
    const QFont base = MarkdownHighlighter(quote.style).baseFont();
    EXPECT_NEAR(quote.paragraphAt(0).headIndent, QFontMetricsF(base).horizontalAdvance(u"> "_s), tolerance);
    // The first line needs no indent, since its typed marker already takes up that width.
    EXPECT_EQ(quote.paragraphAt(0).firstLineHeadIndent, 0);
}

TEST(HighlightPass, EmptyTextResetsEverything)
{
    EditorStyle editorStyle;
    MarkdownHighlighter highlighter(editorStyle);
    // Answering that the size is unknown leaves the image waiting, which gives the next pass
    // something to clear.
    highlighter.imageSize = [](const QUrl &) { return std::nullopt; };
    highlighter.noteFile = QUrl::fromLocalFile(u"/notes/a.md"_s);
    highlighter.highlight(u"![a](b.png)\n| a |\n|---|"_s, std::nullopt);
    EXPECT_FALSE(highlighter.noImagesWaiting());
    EXPECT_FALSE(highlighter.tables().isEmpty());
    // This pass has no text to go over, yet it must still drop the tables and waiting images left
    // by the first.
    const Highlight empty = highlighter.highlight(QString(), std::nullopt);
    EXPECT_TRUE(empty.decorations.isEmpty());
    EXPECT_TRUE(empty.runs.isEmpty());
    EXPECT_TRUE(highlighter.tables().isEmpty());
    EXPECT_TRUE(highlighter.noImagesWaiting());
    EXPECT_TRUE(highlighter.noDiagramsWaiting());
}

TEST(HighlightPass, DecorationsInStageOrder)
{
    const Styled styled = style(u"- [ ] ==m== #t\n> q `c`\n# h\n- b\n---\n```\nx\n```"_s);
    // Ordered by stage, not by place: the heading is on the third line of the text and still comes
    // first.
    const QList<Kind> kinds = {Kind::heading, Kind::quote,      Kind::bullet,   Kind::checkbox, Kind::rule,
                               Kind::mark,    Kind::pill,       Kind::inlineCode, Kind::codeBlock};
    // The quote line holds a code span, so it is no quote.
    QList<Kind> expected = kinds;
    expected.removeOne(Kind::quote);
    EXPECT_EQ(styled.kinds(), expected);
}

TEST(HighlightPass, CodeBlocks)
{
    const QString text = u"```swift\nlet #x = **1**\n```\nafter"_s;
    const Styled styled = style(text);
    // Nothing in the code line is accented or muted: neither the tag nor the asterisks count as
    // markup there.
    EXPECT_EQ(styled.mask(), u"mmmmmmmmm...............mmm......"_s);
    EXPECT_EQ(styled.at(12).font.pointSizeF(), 0.86 * styled.style.size);
    EXPECT_FALSE(styled.at(20).font.bold()); // emphasis stays out of code
    const ParagraphStyle &code = styled.paragraphAt(10);
    EXPECT_NEAR(code.lineSpacing, 0.25 * styled.style.size, tolerance);
    EXPECT_EQ(code.paragraphSpacing, 0);
    EXPECT_EQ(code.headIndent, 14);
    EXPECT_EQ(code.firstLineHeadIndent, 14);
    EXPECT_EQ(code.tailIndent, -14);
    EXPECT_EQ(styled.highlight.decorations, QList<Decoration>{Decoration::of(Kind::codeBlock, {0, 27})});
}

TEST(HighlightPass, Diagrams)
{
    const QString text = u"x\n```mermaid\ngraph TD\n```\ny"_s;
    const TextRange block{2, 23};
    Inputs setup;
    // The room for the picture is 28 less than this, so 600. A size of 2000 by 1000 is scaled by
    // 0.3 to 600 by 300, and the line that carries it is 300 + 28 high.
    setup.tableWidth = 628;
    QStringList asked;
    setup.diagramSize = [&](const QString &source) {
        asked.append(source);
        return QSizeF(2000, 1000);
    };

    MarkdownHighlighter highlighter{EditorStyle{}};
    const Styled shown = style(text, TextRange{0, 2}, setup, &highlighter);
    // Asked once, with the source alone: the fences are left out, its last line feed is kept.
    EXPECT_EQ(asked, QStringList{u"graph TD\n"_s});
    ASSERT_EQ(shown.highlight.diagrams.size(), 1);
    EXPECT_EQ(shown.highlight.diagrams.first(), (HighlightDiagram{block, u"graph TD\n"_s, QSizeF(600, 300)}));
    EXPECT_EQ(highlighter.diagrams(), shown.highlight.diagrams);
    EXPECT_EQ(shown.mask().mid(2, 23), QString(23, u'h'));
    EXPECT_EQ(shown.paragraphAt(2).minimumLineHeight, 328);
    EXPECT_EQ(shown.paragraphAt(2).maximumLineHeight, 328);
    EXPECT_NEAR(shown.paragraphAt(2).paragraphSpacing, 0.6 * shown.style.size, tolerance);
    // The block's other lines shrink to almost nothing, since the first line already has the
    // picture's whole height. Index 13 is in the source line, 22 in the closing fence.
    EXPECT_EQ(shown.paragraphAt(13).maximumLineHeight, 0.01);
    EXPECT_EQ(shown.paragraphAt(22).maximumLineHeight, 0.01);
    EXPECT_TRUE(shown.kinds().isEmpty()); // its code-block decoration is gone

    // The caret inside: a code block.
    const Styled editing = style(text, TextRange{13, 9}, setup);
    EXPECT_TRUE(editing.highlight.diagrams.isEmpty());
    EXPECT_EQ(editing.kinds(), QList<Kind>{Kind::codeBlock});

    // Markup shown: no diagram at all.
    Inputs visible = setup;
    visible.hideMarkup = false;
    EXPECT_TRUE(style(text, std::nullopt, visible).highlight.diagrams.isEmpty());

    // Another language, an empty block, a size not known yet, an unclosed block.
    asked.clear();
    Inputs unknown = setup;
    unknown.diagramSize = [&](const QString &source) -> std::optional<QSizeF> {
        asked.append(source);
        return std::nullopt;
    };
    // Four blocks, of which two are asked about. The first is in another language and the second
    // is empty. The third shows that the language name ignores case, and the last, left unclosed,
    // runs to the end of the text and so has no final line feed in its source.
    const Styled waiting = style(u"```swift\na\n```\n```mermaid\n```\n```Mermaid\nb\n```\n```mermaid\nc\nd"_s,
                                 std::nullopt, unknown, &highlighter);
    EXPECT_EQ(asked, (QStringList{u"b\n"_s, u"c\nd"_s}));
    EXPECT_EQ(waiting.highlight.waitingDiagrams.size(), 2);
    EXPECT_FALSE(highlighter.noDiagramsWaiting());
}

TEST(HighlightPass, Images)
{
    Inputs setup;
    setup.tableWidth = 600;
    QList<QUrl> asked;
    setup.imageSize = [&](const QUrl &url) -> std::optional<QSizeF> {
        asked.append(url);
        if (url.fileName() == u"wide.png"_s) return QSizeF(1200, 900);
        if (url.fileName() == u"tall.png"_s) return QSizeF(400, 1000);
        // An empty size cannot be laid out, so the image is counted as waiting, like one without a
        // size.
        if (url.fileName() == u"zero.png"_s) return QSizeF(0, 0);
        return std::nullopt;
    };
    const QString text = u"![w](wide.png)\n  [![t](<tall.png> \"T\")](https://x.org)  \n![z](zero.png)\n"
                         u"![l](later.png)\nsee ![i](inline.png) here\n![web](https://x.org/a%20b.png)"_s;
    const Styled styled = style(text, std::nullopt, setup);
    const qreal size = styled.style.size;
    ASSERT_EQ(styled.highlight.images.size(), 2);
    const HighlightImage &wide = styled.highlight.images.at(0);
    EXPECT_EQ(wide.range, (TextRange{0, 14}));
    EXPECT_EQ(wide.url, QUrl::fromLocalFile(u"/notes/wide.png"_s));
    // 1200 by 900 is halved to fit the width of 600.
    EXPECT_EQ(wide.size, QSizeF(600, 450));
    EXPECT_FALSE(wide.revealed);
    EXPECT_NEAR(wide.after, 0.7 * size, tolerance);
    EXPECT_EQ(styled.mask().first(14), QString(14, u'h'));
    EXPECT_EQ(styled.paragraphAt(0).minimumLineHeight, 450);
    EXPECT_NEAR(styled.paragraphAt(0).paragraphSpacingBefore, 0.3 * size, tolerance);
    EXPECT_NEAR(styled.paragraphAt(0).paragraphSpacing, 0.7 * size, tolerance);
    // Here the height is the limit: 1000 comes down to 560, and 400 shrinks by the same 0.56 to
    // 224.
    EXPECT_EQ(styled.highlight.images.at(1).size, QSizeF(224, 560));
    // The range takes in the whole line, with the link around the image and the blanks on both
    // sides.
    EXPECT_EQ(styled.highlight.images.at(1).range, (TextRange{15, 41}));
    EXPECT_EQ(styled.highlight.waitingImages.size(), 3); // zero, later, and the web image
    EXPECT_EQ(asked.size(), 5); // the image inside a sentence is no image line
    EXPECT_EQ(asked.last(), QUrl(u"https://x.org/a%20b.png"_s));

    // The caret on an image line reveals it; the picture goes below it.
    const Styled revealed = style(u"![w](wide.png)"_s, TextRange{0, 14}, setup);
    ASSERT_EQ(revealed.highlight.images.size(), 1);
    EXPECT_TRUE(revealed.highlight.images.first().revealed);
    EXPECT_EQ(revealed.mask(), QString(14, u'm'));
    // The space below the source line holds a gap of 0.4 of the size, the picture's 450 and the
    // usual 0.7 after it.
    EXPECT_NEAR(revealed.paragraphAt(0).paragraphSpacing, 0.4 * size + 450 + 0.7 * size, tolerance);

    // Without the callback nothing is an image.
    const Styled none = style(text);
    EXPECT_TRUE(none.highlight.images.isEmpty());
    EXPECT_TRUE(none.highlight.waitingImages.isEmpty());
}

TEST(HighlightPass, ImageURLs)
{
    // Relative targets are resolved against the note's folder and percent escapes decoded, so %20
    // is a blank in the file name. A web address is taken as it stands, even with its scheme in
    // capitals. Without a note there is no folder to start from, and a bare fragment names no
    // file; both give no URL.
    const std::optional<QUrl> note = QUrl::fromLocalFile(u"/notes/sub/a.md"_s);
    EXPECT_EQ(MarkdownHighlighter::imageURL(u"pic.png"_s, note), QUrl::fromLocalFile(u"/notes/sub/pic.png"_s));
    EXPECT_EQ(MarkdownHighlighter::imageURL(u"../assets/my%20pic.png"_s, note),
              QUrl::fromLocalFile(u"/notes/assets/my pic.png"_s));
    EXPECT_EQ(MarkdownHighlighter::imageURL(u"HTTPS://x.org/a.png"_s, note), QUrl(u"HTTPS://x.org/a.png"_s));
    EXPECT_EQ(MarkdownHighlighter::imageURL(u"pic.png"_s, std::nullopt), std::nullopt);
    EXPECT_EQ(MarkdownHighlighter::imageURL(u"#frag"_s, note), std::nullopt);
}

TEST(HighlightPass, Tables)
{
    // The header row takes 0 to 13 with its line feed, the delimiter row 14 to 24, the last row 25
    // to 35. The active range at 38 is the line after the table, which lets the table be drawn.
    const QString text = u"| a | **b** |\n|---|:--:|\n| 1 | `x` |\n\nafter #t"_s;
    Inputs setup;
    const Styled drawn = style(text, TextRange{38, 8}, setup);
    ASSERT_EQ(drawn.highlight.tables.size(), 1);
    const MarkdownTable &table = drawn.highlight.tables.first();
    EXPECT_TRUE(table.rendered);
    EXPECT_EQ(table.columnWidths, (QList<qreal>{60, 60}));
    EXPECT_EQ(drawn.mask().first(36), QString(36, u'h'));
    EXPECT_EQ(drawn.paragraphAt(0).minimumLineHeight, 18 + 12);
    EXPECT_NEAR(drawn.paragraphAt(0).paragraphSpacingBefore, 0.5 * drawn.style.size, tolerance);
    // The delimiter row is not drawn, so its line shrinks to almost nothing.
    EXPECT_EQ(drawn.paragraphAt(14).maximumLineHeight, 0.01);
    EXPECT_NEAR(drawn.paragraphAt(25).paragraphSpacing, 0.7 * drawn.style.size, tolerance);
    EXPECT_EQ(drawn.kinds(), QList<Kind>{Kind::pill}); // the code span inside is drawn by the table

    const Styled editing = style(text, TextRange{0, 14}, setup);
    const MarkdownTable &plain = editing.highlight.tables.first();
    EXPECT_FALSE(plain.rendered);
    EXPECT_TRUE(plain.columnWidths.isEmpty());
    // The caret in the header shows the whole table as source. Pipes, asterisks and the delimiter
    // row are muted; cell text and line feeds are not.
    EXPECT_EQ(editing.mask().first(25), u"m...m.mm.mm.m.mmmmmmmmmm."_s);
    EXPECT_TRUE(editing.at(2).font.bold());
    EXPECT_FALSE(editing.at(27).font.bold());

    const Styled fenced = style(u"```\n| a |\n|---|\n```"_s, std::nullopt, setup);
    EXPECT_TRUE(fenced.highlight.tables.isEmpty());
}

TEST(HighlightPass, WithMarkupShownNothingIsHidden)
{
    Inputs setup;
    setup.hideMarkup = false;
    setup.imageSize = [](const QUrl &) { return QSizeF(10, 10); };
    setup.diagramSize = [](const QString &) { return QSizeF(10, 10); };
    const QString text = u"# h **b** [l](u) [[w]] `c`\n- [ ] t\n> q\n![i](i.png)\n| a |\n|---|\n```mermaid\nx\n```"_s;
    const Styled styled = style(text, std::nullopt, setup);
    const QString mask = styled.mask();
    // Hidden: only the to-do box; clear: the quote and bullet markers.
    EXPECT_EQ(mask.count(u'h'), 3);
    // The first line is 26 characters and a line feed, so the to-do starts at 27 and its box at
    // 29.
    EXPECT_EQ(mask.mid(29, 3), u"hhh"_s);
    EXPECT_TRUE(styled.highlight.diagrams.isEmpty());
    ASSERT_EQ(styled.highlight.images.size(), 1);
    EXPECT_TRUE(styled.highlight.images.first().revealed);
    EXPECT_FALSE(styled.highlight.tables.first().rendered);
}

} // namespace

namespace {

// ---- restyling after an edit

// Lines of every construct, with the line endings and characters that make
// patterns stumble.
QString randomNote(std::mt19937 &random, int lines)
{
    // Some pieces are halves of a construct, such as a link whose title stands in another piece or
    // a lone fence line, so that random neighbours can complete or break one another.
    static const QStringList pieces = {
        u"# Heading #tag"_s, u"## Two **bold**"_s, u"Plain text with *it* and ~~gone~~ and ==mark=="_s,
        u"- bullet [[Note]] and [[Other|alias]]"_s, u"\t- nested `code` item"_s, u"1. first https://x.org/a."_s,
        u"- [ ] task @today"_s, u"- [x] done @due(2026-12-01)"_s, u"> quoted line"_s, u"---"_s, u"```"_s,
        u"```mermaid"_s, u"graph TD"_s, u"| a | b |"_s, u"|---|---:|"_s, u"| 1 | `2|3` |"_s, u"![pic](pic.png)"_s,
        u"![later](later.png)"_s, u"[link](target \"title\")"_s, u"[link](target"_s, u"  \"title\")"_s, u""_s,
        u"   "_s, u"\U0001F600 emoji **\U0001F600**"_s, u"caf\u00e9 #r\u00e9sum\u00e9 \u0663. x"_s,
        u"line\u2028separated # no"_s, u"@every(week) @due("_s, u"text)"_s, u"#multi word# tag"_s,
    };
    // The line feed is listed three times in six, so about half of the lines end with it and the
    // rest with rarer endings.
    static const QStringList endings = {u"\n"_s, u"\n"_s, u"\n"_s, u"\r\n"_s, u"\r"_s, u"\u2029"_s};
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1), ending(0, endings.size() - 1);
    QString text;
    for (int i = 0; i < lines; ++i) text += pieces.at(piece(random)) + endings.at(ending(random));
    return text;
}

QString randomInsertion(std::mt19937 &random)
{
    // Delimiters and half-open constructs are here because they can change how the text after them
    // is read.
    static const QStringList insertions = {
        u"a"_s, u" "_s, u"\n"_s, u"\n\n"_s, u"\r\n"_s, u"```"_s, u"```mermaid\n"_s, u"|"_s, u"| x | y |\n|---|---|\n"_s,
        u"---"_s, u"-"_s, u"*"_s, u"**"_s, u"_"_s, u"`"_s, u"["_s, u"]("_s, u")"_s, u"\""_s, u"#"_s, u"# "_s, u"> "_s,
        u"- [ ] "_s, u"[x]"_s, u"@today"_s, u"@due("_s, u"[[T]]"_s, u"![i](pic.png)"_s, u"\u2028"_s, u"\U0001F600"_s,
        u"https://x.org"_s, u"\t"_s, u"1. "_s,
    };
    std::uniform_int_distribution<qsizetype> pick(0, insertions.size() - 1);
    return insertions.at(pick(random));
}

TEST(HighlightRestyle, EqualsAWholePassAfterEveryEdit)
{
    // A fixed seed repeats the same notes and edits on each run, so a failure can be found again
    // from its note and step.
    std::mt19937 random(11);
    EditorStyle editorStyle;
    // Both get the same settings. One carries its result from edit to edit, the other starts over
    // each time and gives the expected styling.
    MarkdownHighlighter incremental(editorStyle), whole(editorStyle);
    for (MarkdownHighlighter *h : {&incremental, &whole}) {
        h->tableMetrics = fakeMetrics();
        h->noteFile = QUrl::fromLocalFile(u"/notes/a.md"_s);
        h->noteTitles = {u"note"_s};
        h->diagramSize = [](const QString &source) -> std::optional<QSizeF> {
            if (source.contains(u"wait"_s)) return std::nullopt;
            // The width follows the length of the source, so a diagram kept from before an edit
            // that changed that length would show up as a difference.
            return QSizeF(100 + source.size(), 50);
        };
        h->imageSize = [](const QUrl &url) -> std::optional<QSizeF> {
            if (url.fileName() == u"later.png"_s) return std::nullopt;
            return QSizeF(300, 200);
        };
    }
    int checked = 0;
    for (int note = 0; note < test::rounds(40); ++note) {
        QString text = randomNote(random, 5 + note * 2);
        // Reads the text by reference, so after an edit it finds the paragraph in the new text.
        // About one call in five gives no active paragraph.
        const auto activeAt = [&](qsizetype caret) -> std::optional<TextRange> {
            if (random() % 5 == 0) return std::nullopt;
            return HighlightStorage::paragraphRange(text, {caret, 0});
        };
        std::optional<TextRange> active = activeAt(0);
        incremental.highlight(text, active);
        for (int step = 0; step < 60; ++step) {
            // The + 1 lets an edit land at the very end. Positions are UTF-16 units, so one may
            // fall inside an emoji or between a CR and its LF.
            const qsizetype at = qsizetype(random() % std::uint32_t(text.size() + 1));
            // A quarter of the steps only move the caret.
            const bool move = random() % 4 == 0;
            // At most seven units are taken, and none past the end of the text. A step that only
            // moves the caret becomes an edit that removes and adds nothing.
            const qsizetype removed =
                !move && random() % 3 == 0 ? std::min<qsizetype>(text.size() - at, random() % 8) : 0;
            const QString added = move || random() % 4 == 0 ? QString() : randomInsertion(random);
            const QString before = text;
            text.replace(at, removed, added);
            // Must follow the replacement, because the caret goes to the end of the inserted text.
            active = activeAt(at + added.size());
            incremental.restyle(text, {at, removed, added.size()}, active);
            const Highlight &expected = whole.highlight(text, active);
            ASSERT_TRUE(incremental.result().sameStyling(expected))
                << "note " << note << " step " << step << ": \"" << before.toStdString() << "\" with "
                << removed << " at " << at << " replaced by \"" << added.toStdString() << "\"";
            EXPECT_EQ(incremental.tables(), whole.tables());
            ++checked;
        }
    }
    EXPECT_EQ(checked, 40 * 60);
}

TEST(HighlightRestyle, RestylesOnlyTheLinesAnEditReaches)
{
    QString text;
    for (int i = 0; i < 200; ++i) text += u"Line %1 with **bold** and #tag\n\n"_s.arg(i);
    MarkdownHighlighter highlighter{EditorStyle{}};
    highlighter.highlight(text, TextRange{0, 0});
    const qsizetype at = text.indexOf(u"Line 100 "_s) + 5;
    text.insert(at, u'x');
    const TextRange active = HighlightStorage::paragraphRange(text, {at + 1, 0});
    const QList<TextRange> restyled = highlighter.restyle(text, {at, 0, 1}, active);
    // The edited line and the first line, where the caret was, not the note.
    ASSERT_EQ(restyled.size(), 2);
    EXPECT_LT(restyled.at(0).length, 100);
    EXPECT_LT(restyled.at(1).length, 100);
    // The temporary highlighter lives to the end of this statement, so its result may be compared
    // inside it but not kept.
    EXPECT_TRUE(highlighter.result().sameStyling(MarkdownHighlighter{EditorStyle{}}.highlight(text, active)));
}

} // namespace

namespace {

TEST(HighlightRestyle, EditsThatReachBeyondTheirLine)
{
    struct Case {
        const char *what;
        QString text;
        TextEdit edit;
        QString added;
    };
    // Take the opened fence: the insertion at 8 falls on the empty line, and the heading two lines
    // below turns into code, though nothing in that line has changed. Restyling the edited line
    // alone would leave it a heading.
    const Case cases[] = {
        {"a quote makes a title on the next line", u"x\n[a](b\n  t\")\ny"_s, {9, 0, 1}, u"\""_s},
        {"a target makes the next line a title", u"x\n[a]b\n  \"t\")\ny"_s, {5, 0, 1}, u"("_s},
        {"a delimiter line makes a table of the line above", u"| a | b |\nxx\n| 1 | 2 |\n"_s, {10, 2, 8}, u"|---|--|"_s},
        {"a pipe joins a line to the table above", u"| a |\n|---|\nx\ny"_s, {12, 0, 1}, u"|"_s},
        {"a fence opens to the end", u"a **b**\n\nc\n# d\n"_s, {8, 0, 3}, u"```"_s},
        {"a fence closes", u"```\na **b**\nc\n# d\n"_s, {13, 0, 4}, u"```\n"_s},
        {"joining the last line", u"a\n# b\n"_s, {5, 1, 0}, QString()},
        {"the last empty line", u"# a\n"_s, {4, 0, 1}, u"x"_s},
        {"removing a CR joins two paragraphs", u"# a\r\n- b\r\n"_s, {3, 1, 0}, QString()},
        {"deleting everything", u"# a\nb"_s, {0, 5, 0}, QString()},
    };
    MarkdownHighlighter incremental{EditorStyle{}}, whole{EditorStyle{}};
    incremental.tableMetrics = whole.tableMetrics = fakeMetrics();
    for (const Case &c : cases) {
        // Restyle builds on this result, so each case starts from a whole pass over the text
        // before its edit.
        incremental.highlight(c.text, std::nullopt);
        QString text = c.text;
        text.replace(c.edit.location, c.edit.removed, c.added);
        // A wrong length in the table would make restyle fall back to the whole text, and the case
        // would prove nothing.
        ASSERT_EQ(c.added.size(), c.edit.added) << c.what;
        incremental.restyle(text, c.edit, std::nullopt);
        EXPECT_TRUE(incremental.result().sameStyling(whole.highlight(text, std::nullopt))) << c.what;
    }

    // An edit that does not fit the last result restyles everything.
    incremental.highlight(u"# a"_s, std::nullopt);
    const QList<TextRange> all{TextRange{0, 7}};
    // The old text has 3 units and the edit adds 1, which makes 4, but the new text has 7. The
    // mismatch must be noticed, and all 7 units are reported as restyled.
    EXPECT_EQ(incremental.restyle(u"**b** c"_s, {1, 0, 1}, std::nullopt), all);
    EXPECT_TRUE(incremental.result().sameStyling(whole.highlight(u"**b** c"_s, std::nullopt)));
}

} // namespace

namespace {

// ---- restyling part of a long paragraph

MarkdownHighlighter longParagraphHighlighter()
{
    MarkdownHighlighter h{EditorStyle{}};
    h.tableMetrics = fakeMetrics();
    h.noteTitles = {u"note"_s};
    h.longParagraph = 64; // small paragraphs take the same way as giant ones
    return h;
}

TEST(HighlightRestyle, InsideALongParagraphEqualsAWholePass)
{
    // 23 units repeated 12 times make 276, so the text on either side of an edit is far longer
    // than the threshold of 64.
    const QString words = u"alpha beta gamma delta "_s.repeated(12);
    struct Case {
        const char *what;
        QString text; // "^" marks the edit, and is not part of the text
        qsizetype removed;
        QString added;
        bool part; // only part of the paragraph is restyled
    };
    // A restyle may stop within the paragraph only if nothing that changed reaches further. A
    // letter among plain words qualifies. Inside bold text, a link's label or a mark the
    // delimiters are hundreds of units away, so the edit cannot be judged from its surroundings.
    // Cases with part set to false make no claim on how much is restyled, only on the result.
    const Case cases[] = {
        {"a letter in plain text", words + u"wo^rd "_s + words, 0, u"x"_s, true},
        {"a word removed", words + u"^gone "_s + words, 5, {}, true},
        {"a space splits a word", words + u"spl^it "_s + words, 0, u" "_s, true},
        {"inside a code span", u"`code "_s + words + u"in^side "_s + words + u"end`"_s, 0, u"x"_s, false},
        {"inside bold", u"**bold "_s + words + u"he^re "_s + words + u"end**"_s, 0, u"x y"_s, false},
        {"inside a link's label", u"[label "_s + words + u"te^xt "_s + words + u"end](target)"_s, 0, u"x"_s, false},
        {"inside a mark", u"==mark "_s + words + u"in^side "_s + words + u"end=="_s, 0, u"x"_s, false},
        {"inside a wiki link", u"[[Not"_s + words + u"e^x "_s + words + u"]]"_s, 0, u"x"_s, false},
        {"emphasis passed over for its code", u"*aa `c` "_s + words + u"b^b *dd* x*"_s + words, 0, u"x"_s, false},
        {"a link passed over for its code", u"[aa `x` "_s + words + u"b^b [cc](d) "_s + words, 0, u"x"_s, false},
        {"a marker passed over for its code", u"@due(aa `x` "_s + words + u"b^b @today) "_s + words, 0, u"x"_s, false},
        {"the tag reader passes between two \"#\"", u"#aa "_s + words + u"b^b cc.#.dd ee# "_s + words, 0, u"x"_s, false},
        {"no tag after \"](\"", u"](a "_s + words + u"b^b #tag) "_s + words, 0, u"x"_s, false},
        {"a several-word tag grows too long", u"#aa "_s + u"bbbb "_s.repeated(50) + u"c^c#. "_s + words, 0,
         u"xxxxxxxxxx"_s, false},
        {"a several-word tag shrinks to a tag", u"#aa "_s + u"bbbb "_s.repeated(50) + u"c^cxxxxxxxxxx#. "_s + words,
         10, {}, false},
        {"a space in a link's target", u"[lab "_s + words + u"el](tar^get) "_s + words, 0, u" "_s, false},
        {"a space taken from a link's target", u"[lab "_s + words + u"el](tar^ get) "_s + words, 1, {}, false},
        {"blanks before a marker", words + u"x ^ @today "_s + words, 0, u" "_s, false},
        {"a letter after a closing mark", u"*aa "_s + words + u"bb*^ "_s + words, 0, u"x"_s, false},
        {"a heading's line", u"# Head "_s + words + u"wo^rd "_s + words, 0, u"x"_s, false},
        {"a quote's line", u"> Quote "_s + words + u"wo^rd "_s + words, 0, u"x"_s, false},
        {"a bullet's line", u"- item "_s + words + u"wo^rd "_s + words, 0, u"x"_s, true},
        {"a done to-do's line", u"- [x] done "_s + words + u"wo^rd "_s + words, 0, u"x"_s, false},
        {"a bare address", words + u"https://x.org/a^b "_s + words, 0, u"c"_s, false},
        {"a tag grows", words + u"#ta^g "_s + words, 0, u"x"_s, false},
        {"a line of a table", u"| a |\n|---|\n| "_s + words + u"wo^rd |"_s, 0, u"x"_s, false},
    };
    // The range {0, 0} only tells that there is a caret; active then takes the edited paragraph
    // instead. Each case thus runs once without a caret and once with it in the paragraph.
    for (const std::optional<TextRange> &caret : {std::optional<TextRange>(), std::optional(TextRange{0, 0})}) {
        for (const Case &c : cases) {
            QString before = c.text;
            const qsizetype at = before.indexOf(u'^');
            before.remove(at, 1);
            QString text = before;
            text.replace(at, c.removed, c.added);
            // Called for the text before and after the edit, since the paragraph's length differs
            // between them.
            const auto active = [&](const QString &in) -> std::optional<TextRange> {
                if (!caret) return std::nullopt;
                return HighlightStorage::paragraphRange(in, {at, 0});
            };
            MarkdownHighlighter incremental = longParagraphHighlighter(), whole = longParagraphHighlighter();
            incremental.highlight(before, active(before));
            const QList<TextRange> restyled = incremental.restyle(text, {at, c.removed, c.added.size()}, active(text));
            const Highlight &expected = whole.highlight(text, active(text));
            EXPECT_TRUE(incremental.result().sameStyling(expected)) << c.what;
            const TextRange paragraph = HighlightStorage::paragraphRange(text, {at, 0});
            if (c.part) {
                // The paragraph is over 550 units long, so a single range under 100 that starts
                // after its beginning proves that the rest was left alone.
                ASSERT_EQ(restyled.size(), 1) << c.what;
                EXPECT_LT(restyled.first().length, 100) << c.what;
                EXPECT_GT(restyled.first().location, paragraph.location) << c.what;
            }
        }
    }
}

// Long paragraphs of every inline construct, edited at random with plain
// words and markup alike.
TEST(HighlightRestyle, InsideLongParagraphsAfterEveryEdit)
{
    // Lone delimiters and half-open constructs can pair up across many words, or lose their
    // partner through an edit.
    static const QStringList pieces = {
        u"plain words here"_s, u"more plain text"_s, u"**bold words**"_s, u"*it*"_s, u"_under_"_s, u"~~gone~~"_s,
        u"==mark=="_s, u"`code span`"_s, u"`"_s, u"[link label](target)"_s, u"[label"_s, u"](x)"_s, u"[[Note]]"_s,
        u"[[Other|alias]]"_s, u"#tag"_s, u"#several words#"_s, u"#"_s, u"@today"_s, u"@due(2026-12-01)"_s, u"@due("_s,
        u")"_s, u"https://x.org/a."_s, u"caf\u00e9 \U0001F600"_s, u"*"_s, u"**"_s, u"\""_s,
    };
    // Inserted about four times in five, with markup taking the rest, so that many edits can be
    // handled within the paragraph.
    static const QStringList typed = {u"a"_s, u" "_s, u"word "_s, u"x y"_s, u"\u00e9"_s, u"."_s, u"\t"_s, u"-"_s};
    std::mt19937 random(23);
    MarkdownHighlighter incremental = longParagraphHighlighter(), whole = longParagraphHighlighter();
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1), plainPick(0, typed.size() - 1);
    int part = 0;
    for (int note = 0; note < test::rounds(30); ++note) {
        QString text;
        for (int i = 0; i < 60; ++i) {
            // Mostly plain words, as long paragraphs mostly are.
            text += random() % 3 == 0 ? pieces.at(piece(random)) : u"word%1"_s.arg(random() % 10);
            text += random() % 15 == 0 ? u"\n"_s : u" "_s;
        }
        std::optional<TextRange> active;
        incremental.highlight(text, active);
        for (int step = 0; step < 40; ++step) {
            const qsizetype at = qsizetype(random() % std::uint32_t(text.size() + 1));
            const qsizetype removed = random() % 3 == 0 ? std::min<qsizetype>(text.size() - at, random() % 6) : 0;
            const QString added = random() % 5 == 0 ? randomInsertion(random) : typed.at(plainPick(random));
            const QString before = text;
            text.replace(at, removed, added);
            // Mostly the caret stays in its paragraph while typing.
            if (random() % 6 == 0) active = std::nullopt;
            else active = HighlightStorage::paragraphRange(text, {at + added.size(), 0});
            const QList<TextRange> restyled = incremental.restyle(text, {at, removed, added.size()}, active);
            const Highlight &expected = whole.highlight(text, active);
            ASSERT_TRUE(incremental.result().sameStyling(expected))
                << "note " << note << " step " << step << ": \"" << before.toStdString() << "\" with " << removed
                << " at " << at << " replaced by \"" << added.toStdString() << "\"";
            // Counts the restyles that stayed within the edited paragraph. Equality alone would
            // also hold if each edit restyled everything, so the count at the end shows that the
            // shorter way is taken.
            if (restyled.size() == 1
                && restyled.first().length < HighlightStorage::paragraphRange(text, {at, 0}).length)
                ++part;
        }
    }
    // Plain typing mostly restyles part of its paragraph.
    EXPECT_GT(part, 40);
}

// A sketch of a long text: its head styled as a text of its own, the rest
// plain, and a result that a restyle and the editor can take like a whole
// pass: runs cover the text without gaps, one paragraph per paragraph.
TEST(HighlightSketch, StylesTheHeadAndCoversTheWholeText)
{
    // One repeat of the second text is 7 + 1 + 15 = 23 units, which puts the cut right after a
    // line feed. In the third, 7 comes after the six characters of the heading and the CR.
    const struct {
        QString text;
        qsizetype styled;
    } cases[] = {
        {u"**bold** words "_s.repeated(40), 100},             // inside one paragraph
        {u"# Head\n\n**bold** words\n"_s.repeated(20), 23}, // cut on a line end
        {u"# Head\r\nline\r\n"_s.repeated(20), 7},          // between a CR and its LF
        {u"a `code` b\n\n"_s.repeated(30), 1},
        {u"short **text**"_s, 1000},                          // all of it: a whole pass
        {u"nowhere-to-cut"_s.repeated(30), 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(30).toStdString());
        MarkdownHighlighter highlighter{EditorStyle{}};
        const Highlight &sketch = highlighter.sketch(c.text, c.styled, std::nullopt);
        EXPECT_EQ(sketch.text, c.text);
        EXPECT_EQ(sketch.length, c.text.size());
        qsizetype at = 0;
        // Walks the runs with the end of the last one: each must start where the one before ended,
        // and neighbours must differ in format, or they should have been one run.
        for (qsizetype i = 0; i < sketch.runs.size(); ++i) {
            EXPECT_EQ(sketch.runs.at(i).range.location, at);
            if (i > 0) {
                EXPECT_NE(sketch.runs.at(i).format, sketch.runs.at(i - 1).format);
            }
            at = sketch.runs.at(i).range.end();
        }
        EXPECT_EQ(at, c.text.size());
        QList<TextRange> paragraphs;
        for (const Highlight::Paragraph &paragraph : sketch.paragraphs) paragraphs.append(paragraph.range);
        EXPECT_EQ(paragraphs, HighlightStorage::paragraphRanges(c.text));

        // The head is styled as a whole pass styles it.
        MarkdownHighlighter whole{EditorStyle{}};
        whole.highlight(c.text, std::nullopt);
        EXPECT_EQ(sketch.formatAt(0), whole.result().formatAt(0));
        // Typing into it goes on from the sketch.
        const QString typed = c.text.left(3) + u"x"_s + c.text.mid(3);
        // Restyle has to accept the sketch as its starting point; the length shows that the result
        // moved on to the new text.
        highlighter.restyle(typed, {3, 0, 1}, std::nullopt);
        EXPECT_EQ(highlighter.result().length, typed.size());
    }
}

} // namespace
