/*
 * Runs the inline styling stage alone on short texts and checks what it leaves in the formats and
 * decorations. The style helper builds the storage and the pass, runs the stage, and only then
 * takes the result, which the tests read as a mask, by position or as a list of decorations.
 * Indexes, ranges and masks count UTF-16 units, so an edit to a sample text shifts the expected
 * values after it. Theme colours and the code font are kept with the result, so expectations are
 * compared with the values that were in force.
 */
#include "Markdown/InlineStyling.h"

#include "Model/NoteLink.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Styled {
    QString text;
    Highlight highlight;
    EditorStyle style;
    // Taken from the pass, so a test can compare against the very font the stage had at hand.
    QFont codeFont;

    // Finds the run that covers a UTF-16 index. Runs are half-open: one at location 2 with length
    // 3 answers for 2, 3 and 4, not 5.
    const TextFormat &at(qsizetype index) const
    {
        for (const Highlight::Run &run : highlight.runs)
            if (run.range.location <= index && index < run.range.end()) return highlight.format(run);
        // There is no format to refer to here, so an index outside the runs fails the test by an
        // exception instead of passing with a default format.
        throw std::out_of_range("no run");
    }

    QString mask() const { return markupMask(highlight, style.theme); }
};

// The titles are given in lower case, as the wiki link test does with "plans" for a note written
// "Plans". With no active range, markup is treated as unfocused.
Styled style(const QString &text, std::optional<TextRange> active = std::nullopt, bool hideMarkup = true,
             const QSet<QString> &titles = {})
{
    EditorStyle editorStyle;
    editorStyle.hideMarkup = hideMarkup;
    const MarkdownHighlighter highlighter(editorStyle);
    // The text starts out with the highlighter's typing attributes, so places the stage doesn't
    // touch still have a format to look up.
    HighlightStorage storage(text, highlighter.typingAttributes());
    HighlightPass pass(storage, editorStyle, active, titles);
    InlineStyling::styleInline(pass);
    // The decorations gather in the pass, not in the storage, so they are handed over here, after
    // the stage has run.
    return {text, storage.result(pass.decorations), editorStyle, pass.codeFont};
}

// Compares one mask letter per UTF-16 unit: h for hidden markup, m for muted text, a for links and
// tags, and a dot for the rest. In "do @today" the m begins at index 2, because the blank before
// the marker belongs to its match.
TEST(InlineStyling, MarkupIsHiddenOrMutedWhereItShould)
{
    struct Case {
        const char16_t *what;
        QString text;
        std::optional<TextRange> active;
        bool hideMarkup;
        QString mask;
    };
    // The active range is half-open. In "ab **c**" the bold starts at 3, so {0, 3} stops short of
    // it and the markup stays hidden, while {0, 4} reaches its first asterisk and shows it muted.
    // An empty range is a caret: at the start of the code span it reveals the markup, at the end
    // of the link it doesn't.
    const Case cases[] = {
        {u"bold, unfocused", u"a **b** c"_s, std::nullopt, true, u"..hh.hh.."_s},
        {u"bold, caret in the paragraph", u"a **b** c"_s, TextRange{0, 9}, true, u"..mm.mm.."_s},
        {u"bold, markup shown", u"a **b** c"_s, std::nullopt, false, u"..mm.mm.."_s},
        {u"blank after the opening", u"a ** b** c"_s, std::nullopt, true, u"a ** b** c"_s.fill(u'.')},
        {u"italic", u"a *b* _c_"_s, std::nullopt, true, u"..h.h.h.h"_s},
        {u"underscores inside a word", u"snake_case_name"_s, std::nullopt, true, QString(15, u'.')},
        {u"strikethrough", u"~~s~~"_s, std::nullopt, true, u"hh.hh"_s},
        {u"highlight", u"==m=="_s, std::nullopt, true, u"hh.hh"_s},
        {u"code span", u"x `c` y"_s, std::nullopt, true, u"..h.h.."_s},
        {u"code keeps emphasis out", u"`**x**`"_s, std::nullopt, true, u"h.....h"_s},
        {u"emphasis around code is dropped", u"**a `b` c**"_s, std::nullopt, true, u"....h.h...."_s},
        {u"code span, caret at its start", u"x `c` y"_s, TextRange{2, 0}, true, u"..m.m.."_s},
        {u"image syntax", u"see ![i](u.png)"_s, std::nullopt, true, u"....hhahhhhhhhh"_s},
        {u"link, caret at its end", u"[l](u)"_s, TextRange{6, 0}, true, u"haHHHH"_s.replace(u'H', u'h')},
        {u"wiki link to no note, alias", u"a [[T|Alias]] b"_s, std::nullopt, true, u"..hhhhmmmmmhh.."_s},
        {u"bare URL, no trailing stop", u"at https://x.org/a."_s, std::nullopt, true, u"...aaaaaaaaaaaaaaa."_s},
        {u"URL after a parenthesis", u"(https://x.org)"_s, std::nullopt, true, QString(15, u'.')},
        {u"tag, and a tag in code", u"#tag `#no`"_s, std::nullopt, true, u"aaaa.h...h"_s},
        {u"tag inside a wiki link", u"[[#t]]"_s, std::nullopt, true, u"hhmmhh"_s},
        {u"task marker", u"do @today"_s, std::nullopt, true, u"..mmmmmmm"_s},
        // UTF-16 ranges: an emoji is two units.
        {u"after an emoji", u"\U0001F600 **b**"_s, std::nullopt, true, u"...hh.hh"_s},
        {u"CR LF, caret on the line before", u"x\r\n**b**"_s, TextRange{0, 3}, true, u"...hh.hh"_s},
        {u"CR LF, caret on the line", u"x\r\n**b**"_s, TextRange{3, 5}, true, u"...mm.mm"_s},
        {u"active range ends where it starts", u"ab **c**"_s, TextRange{0, 3}, true, u"...hh.hh"_s},
        {u"active range reaches into it", u"ab **c**"_s, TextRange{0, 4}, true, u"...mm.mm"_s},
        {u"no emphasis across a line separator", u"**a\u2028b**"_s, std::nullopt, true, QString(7, u'.')},
        {u"caret reveals only what it touches", u"**a**\u2028**b**"_s, TextRange{0, 0}, true, u"mm.mm.hh.hh"_s},
    };
    for (const Case &c : cases) {
        const Styled styled = style(c.text, c.active, c.hideMarkup);
        EXPECT_EQ(styled.mask(), c.mask) << QString::fromUtf16(c.what).toStdString();
    }
}

TEST(InlineStyling, DecorationsInStageOrder)
{
    const Styled styled = style(u"==m== `c` #t [[#w]]"_s);
    // The order is that of the stages, not of the text: the tag's pill at 10 comes before the code
    // at 6. The mark covers only the content, the code span includes its backticks, and "#w" gets
    // no pill because it lies in a wiki link.
    const QList<Decoration> expected = {
        Decoration::of(Decoration::Kind::mark, {2, 1}),
        Decoration::of(Decoration::Kind::pill, {10, 2}),
        Decoration::of(Decoration::Kind::inlineCode, {6, 3}),
    };
    EXPECT_EQ(styled.highlight.decorations, expected);
}

TEST(InlineStyling, LinksCarryTheirTargetOnlyWhereTheyShow)
{
    struct Case {
        QString text;
        qsizetype at;
        QString link; // empty: none
    };
    // The index decides which part is asked about. In the first text the address takes 4 to 18, so
    // 19 is the full stop and has no link. In the last, 1 lies in a label that is itself an
    // address, and the link's own target wins over it.
    const Case cases[] = {
        {u"see https://x.org/a."_s, 4, u"https://x.org/a"_s},
        {u"see https://x.org/a."_s, 19, QString()},
        {u"[l](http://x.org \"T\")"_s, 1, u"http://x.org"_s},
        {u"[l](http://x.org \"T\")"_s, 5, QString()}, // the target itself is markup
        {u"[l](a b)"_s, 1, QString()},                // a blank in the target: no link
        {u"[l](my%20note.md)"_s, 1, u"my%20note.md"_s},
        {u"[https://a.org](https://b.org)"_s, 1, u"https://b.org"_s},
        {u"[https://a.org](https://b.org)"_s, 20, QString()},
    };
    for (const Case &c : cases) {
        const Styled styled = style(c.text);
        // FullyEncoded keeps "%20" as written, where the default form would turn it into a blank.
        // An empty URL gives an empty string, which is how a case without a link passes.
        EXPECT_EQ(styled.at(c.at).link.toString(QUrl::FullyEncoded), c.link) << c.text.toStdString() << " @" << c.at;
    }
}

TEST(InlineStyling, WikiLinkLooksAtWhetherTheNoteExists)
{
    // The blanks inside the brackets and the capital letter must not keep the title from being
    // found. The link still carries "Plans", trimmed but with its case kept.
    const Styled known = style(u"[[ Plans ]]"_s, std::nullopt, true, {u"plans"_s});
    const TextFormat &title = known.at(4);
    EXPECT_EQ(title.foreground, known.style.theme.accent);
    EXPECT_EQ(title.underline, Underline::single);
    EXPECT_EQ(title.link, NoteLink::url(u"Plans"));

    const Styled unknown = style(u"[[Plans]]"_s);
    EXPECT_EQ(unknown.at(3).underline, Underline::dotted);
    EXPECT_EQ(unknown.at(3).foreground, unknown.style.theme.muted);
    EXPECT_EQ(unknown.at(3).link, NoteLink::url(u"Plans")); // clicking it still opens or makes the note
}

TEST(InlineStyling, FontsOfInlineConstructs)
{
    // Positions used below: "a" is 1, the first inner asterisk 3, "b" 5, "d" 13, "e" 18, and 26 is
    // the "t" of "@today". The bold inside the italic shows that the two add up instead of
    // replacing each other.
    const Styled styled = style(u"*a **b** c* `d` ~~e~~ do @today"_s);
    EXPECT_TRUE(styled.at(1).font.italic());
    EXPECT_TRUE(styled.at(5).font.italic());
    EXPECT_GT(styled.at(5).font.weight(), QFont::Normal);
    EXPECT_LT(styled.at(3).font.pointSizeF(), 1); // hidden markup stays hidden under the italic
    EXPECT_EQ(styled.at(13).font, styled.codeFont);
    EXPECT_TRUE(styled.at(18).strikethrough);
    // Struck text keeps the theme's text colour and only loses opacity, so the expected colour is
    // derived from the theme.
    QColor faded = styled.style.theme.text;
    faded.setAlphaF(0.55);
    EXPECT_EQ(styled.at(18).foreground, faded);
    EXPECT_DOUBLE_EQ(styled.at(26).font.pointSizeF(), 0.8 * styled.style.size);
}

} // namespace
