#include "Markdown/MarkdownTable.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

class TableCell : public testing::Test {
protected:
    TableCell()
    {
        cellFont.setPointSizeF(14.72);
        codeFont.setPointSizeF(12.8);
    }

    StyledText render(const QString &text, Qt::Alignment alignment = Qt::AlignLeft) const
    {
        return MarkdownTable::renderCell(text, cellFont, codeFont, textColor, linkColor, alignment);
    }

    // The runs as "{text}" followed by what styles them: B bold and I italic
    // cell font, C code font, S struck, c link colour, <url> the link.
    QString describe(const StyledText &string) const
    {
        QStringList parts;
        for (const StyledText::Run &run : string.runs()) {
            const CharStyle &style = run.style;
            QString part = u'{' + string.text().mid(run.start, run.length) + u'}';
            if (style.font == Platform::addTrait(FontTrait::bold, cellFont)) part += u'B';
            else if (style.font == Platform::addTrait(FontTrait::italic, cellFont)) part += u'I';
            else if (style.font == codeFont) part += u'C';
            else if (style.font != cellFont) part += u'?';
            if (style.strikethrough) part += u'S';
            if (style.foreground == linkColor) part += u'c';
            else if (style.foreground != textColor) part += u'?';
            if (!style.link.isEmpty()) part += u'<' + style.link.toString(QUrl::FullyEncoded) + u'>';
            parts.append(part);
        }
        return parts.join(u' ');
    }

    // Each text renders as described.
    void expectRenders(const QList<std::pair<QString, QString>> &cases) const
    {
        for (const auto &[text, expected] : cases) EXPECT_EQ(describe(render(text)), expected) << text.toStdString();
    }

    QFont cellFont{u"DejaVu Sans"_s};
    QFont codeFont{u"DejaVu Sans Mono"_s};
    QColor textColor{0x20, 0x20, 0x20};
    QColor linkColor{0x00, 0x66, 0xcc};
};

TEST_F(TableCell, MarkupBecomesStyles)
{
    expectRenders({
        {u"**bold** and *it*"_s, u"{bold}B { and } {it}I"_s},
        {u"__b__ and _i_"_s, u"{b}B { and } {i}I"_s},
        {u"plain"_s, u"{plain}"_s},
        {u"`a|b`"_s, u"{a|b}C"_s},
        {u"~~gone~~"_s, u"{gone}S"_s},
        {u"*a* and *b*, `x` `y`"_s, u"{a}I { and } {b}I {, } {x}C { } {y}C"_s},
        // The code pass runs first and the later passes still read its text.
        {u"`**x**`"_s, u"{x}B"_s},
        {u"**`x`**"_s, u"{x}B"_s},
        // Bold and italic each take the cell font: the italic face wins.
        {u"***both***"_s, u"{both}I"_s},
        {u"~~**x**~~"_s, u"{x}BS"_s},
        {u"[**a**](u)"_s, u"{a}Bc<u>"_s},
        // Not emphasis.
        {u"snake_case_name"_s, u"{snake_case_name}"_s},
        {u"2*3*4"_s, u"{2*3*4}"_s},
        {u"* a *"_s, u"{* a *}"_s},
        {u"``"_s, u"{``}"_s},
        {u"[[Title]]"_s, u"{[[Title]]}"_s},
        {u"![alt](src)"_s, u"{!} {alt}c<src>"_s},
    });
}

TEST_F(TableCell, Links)
{
    expectRenders({
        {u"[text](target)"_s, u"{text}c<target>"_s},
        {u"see [a](https://x.org/p?q=1) here"_s, u"{see } {a}c<https://x.org/p?q=1> { here}"_s},
        // Blanks around the target go; what is left unescaped is escaped.
        {u"[a](\u00a0https://x.org/a b\t)"_s, u"{a}c<https://x.org/a%20b>"_s},
        {u"[a](my note.md)"_s, u"{a}c<my%20note.md>"_s},
        {u"[a](100%)"_s, u"{a}c<100%25>"_s},
        {u"[a](wenk-note:Title)"_s, u"{a}c<wenk-note:Title>"_s},
        // No target, no link: only the colour.
        {u"[x]()"_s, u"{x}c"_s},
        {u"[x]( )"_s, u"{x}c"_s},
    });
}

// \w and . as the patterns read them: letters and digits of every script are
// word characters, emoji are not, and no line break is an ordinary character.
TEST_F(TableCell, PatternsOnUnicodeAndLineBreaks)
{
    expectRenders({
        {u"é*x*"_s, u"{é*x*}"_s},
        {u"\u0663*x*"_s, u"{\u0663*x*}"_s},
        {u"*x*ß"_s, u"{*x*ß}"_s},
        {u"_ü_ und _€_"_s, u"{ü}I { und } {€}I"_s},
        {u"😀*x*😀"_s, u"{😀} {x}I {😀}"_s},
        {u"**😀**"_s, u"{😀}B"_s},
        {u"**a\r\nb**"_s, u"{**a\r\nb**}"_s},
        {u"**a\u2028b** ~~c\u2028d~~"_s, u"{**a\u2028b** ~~c\u2028d~~}"_s},
        {u"`a\r\nb`"_s, u"{a\r\nb}C"_s},
        {u"[a\u2028b](u)"_s, u"{a\u2028b}c<u>"_s},
    });
}

TEST_F(TableCell, RangesAreUtf16)
{
    const StyledText string = render(u"😀 **é😀** [🔗](u)"_s);
    ASSERT_EQ(string.text(), u"😀 é😀 🔗"_s);
    ASSERT_EQ(string.runs().size(), 4);
    EXPECT_EQ(string.runs()[1].start, 3);
    EXPECT_EQ(string.runs()[1].length, 3);
    EXPECT_EQ(string.runs()[3].start, 7);
    EXPECT_EQ(string.runs()[3].length, 2);
    EXPECT_EQ(string.styleAt(8).link, QUrl(u"u"_s));
}

TEST_F(TableCell, KeepsAlignmentAndBaseStyle)
{
    const StyledText string = render(u"x"_s, Qt::AlignHCenter);
    EXPECT_EQ(string.alignment(), Qt::AlignHCenter);
    EXPECT_EQ(string.styleAt(0), (CharStyle{cellFont, textColor, false, QUrl()}));
    EXPECT_TRUE(render(QString()).runs().isEmpty());
}

// What the text view draws with: the styles as Qt text formats.
TEST_F(TableCell, FormatsCarryTheStyles)
{
    const QList<QTextLayout::FormatRange> formats = render(u"~~a~~[b](u)"_s).formats();
    ASSERT_EQ(formats.size(), 2);
    EXPECT_TRUE(formats[0].format.fontStrikeOut());
    EXPECT_FALSE(formats[0].format.isAnchor());
    EXPECT_EQ(formats[1].start, 1);
    EXPECT_FALSE(formats[1].format.fontStrikeOut());
    EXPECT_EQ(formats[1].format.anchorHref(), u"u"_s);
    EXPECT_EQ(formats[1].format.foreground().color(), linkColor);
}

} // namespace
