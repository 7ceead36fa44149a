// No text of a note may put markup, script or a script address into the HTML.
// The checker reads the output as a browser would, tag by tag, and allows
// only the elements and attributes the export writes, every attribute value
// quoted and free of quotes and angle brackets, and addresses of safe kinds.
#include "Markdown/MarkdownHTML.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QString decodeEntities(QString s)
{
    s.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    return s.replace(u"&amp;"_s, u"&"_s);
}

// What a browser would take as the address's scheme, or "" for a relative one.
QString schemeOf(const QString &address)
{
    // Browsers strip leading controls and spaces and drop tabs and line feeds.
    QString a;
    for (QChar c : address)
        if (c != u'\t' && c != u'\n' && c != u'\r') a += c;
    while (!a.isEmpty() && a[0].unicode() <= 0x20) a.remove(0, 1);
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QChar c = a[i];
        if (c == u':') return a.left(i).toLower();
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'-' && c != u'.') return {};
    }
    return {};
}

// Empty when `html` is a safe fragment, else what is wrong with it.
std::string unsafePart(const QString &html)
{
    static const QSet<QString> elements = {
        u"p"_s, u"br"_s, u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s, u"pre"_s, u"code"_s, u"ul"_s,
        u"ol"_s, u"li"_s, u"input"_s, u"blockquote"_s, u"hr"_s, u"table"_s, u"thead"_s, u"tbody"_s, u"tr"_s,
        u"th"_s, u"td"_s, u"a"_s, u"img"_s, u"span"_s, u"strong"_s, u"em"_s, u"del"_s, u"mark"_s};
    static const QSet<QString> attributes = {u"href"_s, u"src"_s,  u"alt"_s,     u"title"_s,   u"class"_s,
                                             u"style"_s, u"type"_s, u"disabled"_s, u"checked"_s, u"start"_s};
    static const QSet<QString> schemes = {QString(), u"http"_s, u"https"_s, u"mailto"_s, u"file"_s};
    const auto context = [&](qsizetype i) { return html.mid(std::max<qsizetype>(0, i - 30), 60).toStdString(); };

    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        if (c == u'"' || c == u'>') return "raw " + std::string(1, char(c.unicode())) + " in text near: " + context(i);
        if (c.unicode() == 0xE000 || c.unicode() == 0xE001) return "placeholder mark near: " + context(i);
        if (c != u'<') {
            ++i;
            continue;
        }
        // A tag: name, then attributes until ">".
        qsizetype j = i + 1;
        if (j < html.size() && html[j] == u'/') ++j;
        const qsizetype nameStart = j;
        while (j < html.size() && (html[j].isLetterOrNumber() && html[j].unicode() < 0x80)) ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        if (!elements.contains(name)) return "element <" + name.toStdString() + "> near: " + context(i);
        for (;;) {
            while (j < html.size() && html[j] == u' ') ++j;
            if (j >= html.size()) return "unclosed tag near: " + context(i);
            if (html[j] == u'>') break;
            const qsizetype attrStart = j;
            while (j < html.size() && html[j] != u'=' && html[j] != u' ' && html[j] != u'>') ++j;
            const QString attr = html.mid(attrStart, j - attrStart).toLower();
            if (!attributes.contains(attr)) return "attribute " + attr.toStdString() + " near: " + context(i);
            if (j < html.size() && html[j] == u'=') {
                if (++j >= html.size() || html[j] != u'"') return "unquoted value near: " + context(i);
                const qsizetype close = html.indexOf(u'"', j + 1);
                if (close < 0) return "unterminated value near: " + context(i);
                const QString value = html.mid(j + 1, close - j - 1);
                if (value.contains(u'<') || value.contains(u'>')) return "bracket in value near: " + context(i);
                if ((attr == u"href"_s || attr == u"src"_s) && !schemes.contains(schemeOf(decodeEntities(value))))
                    return "address " + value.toStdString() + " near: " + context(i);
                j = close + 1;
                if (j < html.size() && html[j] != u' ' && html[j] != u'>') return "junk after value near: " + context(i);
            }
        }
        i = j + 1;
    }
    if (html.contains(u"<script"_s, Qt::CaseInsensitive)) return "<script";
    return {};
}

const QStringList attacks = {
    // Stashed fragments that land inside an attribute value.
    u"[a](u \"![x](onmouseover=alert`1`)\")"_s,
    u"[a](u \"`code` and <http://x.y>\")"_s,
    u"![a ![b](c) `d` <e>](f)"_s,
    u"<http://a![x](y)z>"_s,
    u"<http://a`\"`b>"_s,
    u"[x](a![i](j)b)"_s,
    u"[x](`a\" onclick=\"b`)"_s,
    u"#tag [a](u \"#t\") [b](#x\" onmouseover=\"y)"_s,
    // Placeholder marks written into the note itself.
    u"\uE0000\uE001 [a](b \"\uE0001\uE001\") ![c](d) #t"_s,
    u"[x](y \"\uE0003\uE001\") `z` ![q](\"r) #tag #two words#"_s,
    u"\uE000\uE000\uE0001\uE001\uE001 <https://\uE0000\uE001>"_s,
    // Script addresses, written every way a browser still runs them.
    u"[x](javascript:alert(1)) [x](JaVaScRiPt:alert`1`) ![x](javascript:alert(1))"_s,
    u"[x](vbscript:msgbox) [x](data:text/html,<script>alert(1)</script>) ![x](data:image/svg+xml,z)"_s,
    u"[x](\u0001javascript:alert(1)) [x](java\u0000script:alert(1)) [x](\u007fjavascript:x)"_s,
    u"[x](javascript\u00a0:x) [x](\u2028javascript:x) [x](java\u200bscript:x)"_s,
    u"[x](<javascript:alert(1)>) [x](&#106;avascript:alert(1)) [x](javascript&colon;alert(1))"_s,
    u"<javascript:alert(1)> <vbscript:x> <data:text/html,x>"_s,
    // Raw HTML.
    u"<script>alert(1)</script> <img src=x onerror=alert(1)> <a href=\"javascript:x\">y</a>"_s,
    u"<svg/onload=alert(1)> <ScRiPt>x</sCrIpT>"_s,
    u"\" onmouseover=\"x ' onfocus='y"_s,
    // Blocks whose attributes come from the text.
    u"```x\" onmouseover=\"y\ncode <b>\n```"_s,
    u"| a\" | b |\n|:--|--:|\n| <i> | \" |"_s,
    u"- [x] a\" b\n1. <c>\n> \"q\"\n# h\"\n---"_s,
    u"9999999999. big\n123456789) x"_s,
};

TEST(MarkdownExportSafety, AttacksProduceNoMarkupOrScript)
{
    for (const QString &attack : attacks) {
        for (const bool symbols : {false, true}) {
            const QString html = MarkdownHTML::html(attack, symbols);
            EXPECT_EQ(unsafePart(html), "") << "input: " << attack.toStdString();
            EXPECT_FALSE(html.contains(u"javascript:"_s, Qt::CaseInsensitive)
                         && html.contains(u"href=\"javascript:"_s, Qt::CaseInsensitive));
        }
        EXPECT_EQ(unsafePart(MarkdownHTML::renderInline(attack)), "") << "input: " << attack.toStdString();
        // The document's title is text too.
        const QString doc = MarkdownHTML::document(attack, QString());
        const qsizetype open = doc.indexOf(u"<title>"_s) + 7;
        QString title = doc.mid(open, doc.indexOf(u"</title>"_s) - open);
        title.remove(QChar(0xE000)).remove(QChar(0xE001)); // plain characters there, never resolved
        EXPECT_EQ(unsafePart(title), "");
    }
}

TEST(MarkdownExportSafety, FragmentsInAttributesStayText)
{
    // An image inside a link title is the title's text, escaped, not markup.
    EXPECT_EQ(MarkdownHTML::renderInline(u"[a](u \"![x](y)\")"_s),
              u"<a href=\"u\" title=\"&lt;img src=&quot;y&quot; alt=&quot;x&quot;&gt;\">a</a>"_s);
    // The note's own placeholder marks are dropped, not resolved.
    EXPECT_EQ(MarkdownHTML::renderInline(u"`a` \uE0000\uE001"_s), u"<code>a</code> 0"_s);
    EXPECT_EQ(MarkdownHTML::plainText(u"`a` \uE0000\uE001"_s), u"a 0"_s);
    // An escaped parenthesis in an address is the parenthesis.
    EXPECT_EQ(MarkdownHTML::renderInline(u"[w](Foo_\\(bar\\))"_s), u"<a href=\"Foo_(bar)\">w</a>"_s);
}

TEST(MarkdownExportSafety, SafeURLAllowsOnlyWebMailAndRelativeAddresses)
{
    const QStringList kept = {u"http://a.b"_s, u"HTTPS://a.b/c?d#e"_s, u"mailto:x@y.z"_s, u"notes/a.md"_s,
                              u"../a%20b.md"_s, u"#top"_s, u"?q=1"_s, u"//host/x"_s, u"a/b:c"_s, u"a.md#x:y"_s};
    for (const QString &url : kept) EXPECT_EQ(MarkdownHTML::safeURL(url), url) << url.toStdString();
    const QStringList refused = {
        u"javascript:alert(1)"_s, u"JavaScript:go"_s, u"vbscript:x"_s, u"data:text/html,x"_s,
        u"data:image/png;base64,AA"_s, u"file:///etc/passwd"_s, u"wenk-note:Title"_s, u" javascript:x"_s,
        u"\u0001javascript:x"_s, u"java\tscript:x"_s, u"java\nscript:x"_s, u"javascript\u00a0:x"_s,
        u"java\u0000script:x"_s, u"\u2028javascript:x"_s, u"java\u200bscript:x"_s, u"a.md\u0085"_s, u"x:y"_s};
    for (const QString &url : refused) EXPECT_EQ(MarkdownHTML::safeURL(url), u"#"_s) << url.toStdString();
}

// Random mixtures of the characters and words that make constructs.
TEST(MarkdownExportSafety, RandomMarkupStaysSafe)
{
    const QStringList pieces = {
        u"["_s, u"]"_s, u"("_s, u")"_s, u"!["_s, u"]("_s, u"\""_s, u"'"_s, u"<"_s, u">"_s, u"`"_s, u"``"_s,
        u"*"_s, u"**"_s, u"_"_s, u"~~"_s, u"=="_s, u"#"_s, u"#a"_s, u"\\"_s, u"javascript:"_s, u"http://"_s,
        u"www."_s, u"mailto:"_s, u"file:"_s, u"\uE000"_s, u"\uE001"_s, u"0"_s, u"1"_s, u"12"_s, u" "_s,
        u"\t"_s, u"\n"_s, u"\n> "_s, u"\n- "_s, u"\n- [x] "_s, u"\n1. "_s, u"|"_s, u"\n|--|--|\n"_s,
        u"\n```"_s, u"\n# "_s, u"on"_s, u"="_s, u"x"_s, u"img"_s, u"script"_s, u"\u0001"_s, u"&"_s};
    std::mt19937 random(20260101);
    for (int round = 0; round < test::rounds(20000); ++round) {
        QString text;
        const int n = 1 + int(random() % 24);
        for (int k = 0; k < n; ++k) text += pieces[qsizetype(random() % pieces.size())];
        const QString html = MarkdownHTML::html(text, round % 2 == 1);
        const std::string problem = unsafePart(html);
        ASSERT_EQ(problem, "") << "input: " << text.toStdString() << "\noutput: " << html.toStdString();
    }
}

} // namespace
