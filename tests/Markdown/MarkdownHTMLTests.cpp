/*
 * Pins the exact HTML and plain text that Markdown input turns into, from inline marks through
 * blocks up to the whole document with its stylesheets. Most tests are tables of input and
 * expected output run through one converter by a shared helper. Others look at single stages: the
 * placeholders that hold finished fragments, lists built straight from items, and quotes nested
 * too deep for recursion. The last two tests compare hand-written scanners with the regular
 * expressions they stand in for, on random text from fixed seeds, so a change to a pattern or to
 * its scanner has to be matched in the other.
 */
#include "Markdown/MarkdownHTML.h"
#include "Markdown/MarkdownPasses.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Both fields are compared as whole strings, so line feeds and attribute order in the expected
// text matter.
struct Case {
    QString input;
    QString expected;
};

// Takes a plain function pointer, so a converter must have exactly one QString parameter;
// renderInline and plainText fit as they are.
void expectAll(const QList<Case> &cases, QString (*convert)(const QString &))
{
    // EXPECT and not ASSERT, so one failing row does not hide the rows after it; the input is
    // printed because the rows have no names.
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.input), c.expected) << "input: " << c.input.toStdString();
}

// html also takes the checkbox style, and a function pointer cannot carry a default or a bound
// argument, so this wrapper fixes it to input elements.
QString fragment(const QString &markdown) { return MarkdownHTML::html(markdown, false); }

TEST(MarkdownInline, EscapesCodeAndEmphasis)
{
    // Some rows are easy to break. A backslash escape also works inside a code span, so the span
    // with an escaped star yields a*b, while a backslash before a letter such as q stays in the
    // text. Underscores inside a word and stars with spaces around them are not emphasis. Single
    // quotes are left alone, but double quotes are escaped, in running text too. Wiki links pass
    // through with their brackets.
    expectAll({
                  {u"a < b & \"c\" 'd'"_s, u"a &lt; b &amp; &quot;c&quot; 'd'"_s},
                  {u"\\*not bold\\*"_s, u"*not bold*"_s},
                  {u"\\q and \\<"_s, u"\\q and &lt;"_s},
                  {u"`<b>`"_s, u"<code>&lt;b&gt;</code>"_s},
                  {u"``a ` b``"_s, u"<code>a ` b</code>"_s},
                  {u"`a\\*b`"_s, u"<code>a*b</code>"_s},
                  {u"`  padded  `"_s, u"<code>padded</code>"_s},
                  {u"**`x`**"_s, u"<strong><code>x</code></strong>"_s},
                  {u"***a***"_s, u"<strong><em>a</em></strong>"_s},
                  {u"__b__ and _i_ and *j*"_s, u"<strong>b</strong> and <em>i</em> and <em>j</em>"_s},
                  {u"**a ~~b~~**"_s, u"<strong>a <del>b</del></strong>"_s},
                  {u"snake_case_name"_s, u"snake_case_name"_s},
                  {u"2 * 3 * 4"_s, u"2 * 3 * 4"_s},
                  {u"~~x~~ ==y=="_s, u"<del>x</del> <mark>y</mark>"_s},
                  {u"[[Some Note]]"_s, u"[[Some Note]]"_s},
              },
              MarkdownHTML::renderInline);
}

TEST(MarkdownInline, LinksImagesAndAddresses)
{
    expectAll({
                  {u"[site](notes/a.md \"Home\")"_s, u"<a href=\"notes/a.md\" title=\"Home\">site</a>"_s},
                  {u"[x](JavaScript:go)"_s, u"<a href=\"#\">x</a>"_s},
                  {u"[x](javascript:alert(1))"_s, u"<a href=\"#\">x</a>)"_s},
                  {u"[x](<a%20b.md>)"_s, u"<a href=\"a%20b.md\">x</a>"_s},
                  {u"[**b** `c`](u)"_s, u"<a href=\"u\"><strong>b</strong> <code>c</code></a>"_s},
                  {u"[a [b] c](u)"_s, u"<a href=\"u\">a [b] c</a>"_s},
                  {u"![pic](img.png)"_s, u"<img src=\"img.png\" alt=\"pic\">"_s},
                  {u"![pic](img.png \"t\")"_s, u"<img src=\"img.png\" alt=\"pic\">"_s},
                  {u"[![pic](img.png)](page.html)"_s, u"<a href=\"page.html\"><img src=\"img.png\" alt=\"pic\"></a>"_s},
                  {u"<file:///tmp/a&b>"_s, u"<a href=\"file:///tmp/a&amp;b\">file:///tmp/a&amp;b</a>"_s},
                  {u"<mailto:a@b.c>"_s, u"<a href=\"mailto:a@b.c\">mailto:a@b.c</a>"_s},
                  {u"see www.example.com."_s, u"see <a href=\"https://www.example.com\">www.example.com</a>."_s},
                  {u"(https://a.b/c), https://a.b/d?"_s,
                   u"(<a href=\"https://a.b/c\">https://a.b/c</a>), <a href=\"https://a.b/d\">https://a.b/d</a>?"_s},
                  {u"x=https://a.b a@www.b.c /http://c.d xhttp://e.f"_s,
                   u"x=https://a.b a@www.b.c /http://c.d xhttp://e.f"_s},
                  {u"[t](https://a.b) https://c.d"_s,
                   u"<a href=\"https://a.b\">t</a> <a href=\"https://c.d\">https://c.d</a>"_s},
              },
              MarkdownHTML::renderInline);
}

TEST(MarkdownInline, Tags)
{
    // A tag may contain spaces when a second hash closes it. Hashes inside code spans, link
    // addresses and wiki links must not become tags, or the span element would end up inside an
    // attribute or break the wiki link.
    expectAll({
                  {u"#work and #home/garden"_s,
                   u"<span class=\"tag\">#work</span> and <span class=\"tag\">#home/garden</span>"_s},
                  {u"#two words# end"_s, u"<span class=\"tag\">#two words#</span> end"_s},
                  {u"`#code` [l](#top)"_s, u"<code>#code</code> <a href=\"#top\">l</a>"_s},
                  {u"[[#Open the sidebars]] [[Note#Part]] #real"_s,
                   u"[[#Open the sidebars]] [[Note#Part]] <span class=\"tag\">#real</span>"_s},
              },
              MarkdownHTML::renderInline);
}

TEST(MarkdownInline, StashAndRestore)
{
    // The list is the shared state: stash appends a fragment and returns a mark holding its index,
    // and restorePlaceholders looks the index up again, so both calls need the same list.
    QStringList stash;
    EXPECT_EQ(MarkdownHTML::stash(u"<b>"_s, stash), u"\uE0000\uE001"_s);
    // The second fragment contains the mark of the first. Restoring index 1 therefore gives "[",
    // the text of index 0 and "]", while index 7 is beyond the two entries.
    EXPECT_EQ(MarkdownHTML::stash(u"[\uE0000\uE001]"_s, stash), u"\uE0001\uE001"_s);
    // Nested placeholders resolve; an unknown index gives nothing.
    EXPECT_EQ(MarkdownHTML::restorePlaceholders(u"a\uE0001\uE001b\uE0007\uE001c"_s, stash), u"a[<b>]bc"_s);
}

TEST(MarkdownBlocks, Golden)
{
    // A fence closes on the same character at no less than its opening length: four backticks are
    // not closed by three but are by six, and tildes are not closed by backticks. An unclosed
    // fence runs to the end of the text. "- - -" alone is a rule, yet right after a list item it
    // is another item. Short table rows are filled up with empty cells and long ones cut to the
    // header's width, but a delimiter row with a different cell count leaves the lines a
    // paragraph.
    expectAll(
        {
            {u""_s, u""_s},
            {u"\n \n\t\n"_s, u""_s},
            {u"# Title"_s, u"<h1>Title</h1>"_s},
            {u"## Title ##"_s, u"<h2>Title</h2>"_s},
            {u"#"_s, u"<h1></h1>"_s},
            {u"#tag"_s, u"<p><span class=\"tag\">#tag</span></p>"_s},
            {u"####### x"_s, u"<p>####### x</p>"_s},
            {u"```text\nif a < b {\n```"_s, u"<pre><code class=\"language-text\">if a &lt; b {</code></pre>"_s},
            {u"````\na\n```\n  ``````\nb"_s, u"<pre><code>a\n```</code></pre>\n<p>b</p>"_s},
            {u"~~~\na\n```\n"_s, u"<pre><code>a\n```\n</code></pre>"_s},
            {u"x\n```\n# not a heading\n  - **kept**"_s,
             u"<p>x</p>\n<pre><code># not a heading\n  - **kept**</code></pre>"_s},
            {u"a\nb"_s, u"<p>a<br>\nb</p>"_s},
            {u"a\n\nb"_s, u"<p>a</p>\n<p>b</p>"_s},
            {u"  a  \n    code"_s, u"<p>a<br>\ncode</p>"_s},
            {u"<b>x</b>"_s, u"<p>&lt;b&gt;x&lt;/b&gt;</p>"_s},
            {u"a\n---"_s, u"<p>a</p>\n<hr>"_s},
            {u"* * *\n___"_s, u"<hr>\n<hr>"_s},
            {u"- [x] done"_s,
             u"<ul class=\"tasks\">\n<li class=\"task done\"><input type=\"checkbox\" disabled checked> done</li>\n</ul>"_s},
            {u"- [ ] open\n- plain"_s,
             u"<ul class=\"tasks\">\n<li class=\"task\"><input type=\"checkbox\" disabled> open</li>\n<li>plain</li>\n</ul>"_s},
            {u"1. [x] a"_s, u"<ol>\n<li>[x] a</li>\n</ol>"_s},
            {u"3. a\n4. b"_s, u"<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>"_s},
            {u"0) a"_s, u"<ol start=\"0\">\n<li>a</li>\n</ol>"_s},
            {u"- a\n1. b"_s, u"<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>"_s},
            {u"- a\n  1. b\n- c"_s, u"<ul>\n<li>a\n<ol>\n<li>b</li>\n</ol>\n</li>\n<li>c</li>\n</ul>"_s},
            {u"- a\n    - b\n  - c"_s, u"<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n<li>c</li>\n</ul>"_s},
            {u"- a\n\n- b"_s, u"<ul>\n<li>a</li>\n<li>b</li>\n</ul>"_s},
            {u"- a\n\ntext"_s, u"<ul>\n<li>a</li>\n</ul>\n<p>text</p>"_s},
            {u"- a\ntext"_s, u"<ul>\n<li>a<br>\ntext</li>\n</ul>"_s},
            {u"- a\n  more"_s, u"<ul>\n<li>a<br>\nmore</li>\n</ul>"_s},
            {u"- a\n# H"_s, u"<ul>\n<li>a</li>\n</ul>\n<h1>H</h1>"_s},
            {u"- a\n- - -"_s, u"<ul>\n<li>a</li>\n<li>- -</li>\n</ul>"_s},
            {u"- - -"_s, u"<hr>"_s},
            {u"-"_s, u"<ul>\n<li></li>\n</ul>"_s},
            {u"| a | b |\n|:--:|--:|\n| 1 | 2 |"_s,
             u"<table>\n<thead><tr><th style=\"text-align:center\">a</th><th style=\"text-align:right\">b</th></tr></thead>\n"
             "<tbody>\n<tr><td style=\"text-align:center\">1</td><td style=\"text-align:right\">2</td></tr>\n</tbody>\n</table>"_s},
            {u"| a | b |\n|:--|---|\n| 1 |\n| 1 | **2** | 3 |\n\nafter"_s,
             u"<table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n<tbody>\n<tr><td>1</td><td></td></tr>\n"
             "<tr><td>1</td><td><strong>2</strong></td></tr>\n</tbody>\n</table>\n<p>after</p>"_s},
            {u"| a | b |\n|---|---|---|"_s, u"<p>| a | b |<br>\n|---|---|---|</p>"_s},
            {u"> a\n> > b"_s, u"<blockquote>\n<p>a</p>\n<blockquote>\n<p>b</p>\n</blockquote>\n</blockquote>"_s},
            {u"> - a\n>\n> text\nafter"_s,
             u"<blockquote>\n<ul>\n<li>a</li>\n</ul>\n<p>text</p>\n</blockquote>\n<p>after</p>"_s},
            {u">"_s, u"<blockquote>\n\n</blockquote>"_s},
            // quotes that hold only quotes open together; a table inside one stays a table
            {u"> > > a\n> > >\n>>> b"_s,
             u"<blockquote>\n<blockquote>\n<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n</blockquote>\n</blockquote>"_s},
            {u"> > | a |\n> > |---|\n> > | 1 |"_s,
             u"<blockquote>\n<blockquote>\n<table>\n<thead><tr><th>a</th></tr></thead>\n<tbody>\n<tr><td>1</td></tr>\n"
             "</tbody>\n</table>\n</blockquote>\n</blockquote>"_s},
            {u"> > a\n> b"_s, u"<blockquote>\n<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>\n</blockquote>"_s},
            {u"a\r\nb\rc\n\r\nd"_s, u"<p>a<br>\nb<br>\nc</p>\n<p>d</p>"_s},
        },
        fragment);
}

TEST(MarkdownBlocks, SymbolCheckboxes)
{
    // With the flag set, U+2611 and U+2610 take the place of the input elements, while the list
    // and item classes stay the same as in the other form.
    EXPECT_EQ(MarkdownHTML::html(u"- [x] done\n- [ ] open"_s, true),
              u"<ul class=\"tasks\">\n<li class=\"task done\">\u2611 done</li>\n<li class=\"task\">\u2610 open</li>\n</ul>"_s);
}

TEST(MarkdownBlocks, RenderListFromItems)
{
    using Item = MarkdownHTML::ListItem;
    // Fields are positional: indent, ordered or not, number, box state and text lines. The indent
    // of 2 places the later items inside the first, whose number 5 becomes the start attribute;
    // the 1 on unordered items leaves no trace in the output. A box state of nullopt means no
    // checkbox, as distinct from an unticked one.
    const QList<Item> items = {
        {0, true, 5, std::nullopt, {u"a"_s, u"*b*"_s}},
        {2, false, 1, true, {u"c"_s}},
        {2, false, 1, std::nullopt, {u"d"_s}}, // a later plain item does not change the task list
    };
    EXPECT_EQ(MarkdownHTML::renderList(items, false),
              u"<ol start=\"5\">\n<li>a<br>\n<em>b</em>\n<ul class=\"tasks\">\n<li class=\"task done\">"
              "<input type=\"checkbox\" disabled checked> c</li>\n<li>d</li>\n</ul>\n</li>\n</ol>"_s);
}

TEST(MarkdownBlocks, DeeplyNestedQuotesNeedNoDeepStack)
{
    // One call frame per quote level would risk exhausting the stack at this depth, so the
    // renderer and plainText have to track nesting without recursing.
    const int depth = 100'000;
    const QString nested = u"> "_s.repeated(depth) + u"deep"_s;
    const QString html = MarkdownHTML::html(nested);
    EXPECT_EQ(html.count(u"<blockquote>"_s), depth);
    // Opening and closing tags are counted separately, so a renderer that loses closing tags at
    // depth is caught as well.
    EXPECT_EQ(html.count(u"</blockquote>"_s), depth);
    EXPECT_TRUE(html.contains(u"\n<p>deep</p>\n"_s));
    EXPECT_EQ(MarkdownHTML::plainText(nested), u"deep"_s);
    // Many lines at depth, and a quote that ends and starts again.
    const QString line = u">"_s.repeated(2000) + u" x\n"_s;
    // Each repeated line ends in a line feed, so the one added here makes a blank line, which ends
    // the deep quote before the last one starts.
    const QString lines = line.repeated(50) + u"\n> y"_s;
    const QString many = MarkdownHTML::html(lines);
    // Fifty lines at the same depth share one set of 2000 quotes, and the separate quote after the
    // blank line adds 1. Reopening the quotes for each line would give 100,001.
    EXPECT_EQ(many.count(u"<blockquote>"_s), 2001);
}

TEST(MarkdownPlainText, Golden)
{
    // Plain text differs from the HTML in several ways. A line of hashes without text stays, where
    // HTML gives an empty heading, and a lone CR stays, where HTML breaks the line. Table lines
    // and the box of a numbered item are left as written. Fence lines vanish but their content is
    // kept literally, including a three-tilde line inside a four-tilde fence. An image is reduced
    // to its alternative text, and quote markers are dropped at any depth the rows use, along with
    // the blanks after them.
    expectAll(
        {
            {u"# Title"_s, u"Title"_s},
            {u"##"_s, u"##"_s},
            {u"## **Bold** heading ##"_s, u"Bold heading"_s},
            {u"- [x] Buy milk"_s, u"\u2611 Buy milk"_s},
            {u"  * [ ] later"_s, u"  \u2610 later"_s},
            {u"+ [X] big x"_s, u"\u2611 big x"_s},
            {u"2. [x] a"_s, u"2. [x] a"_s},
            {u"- item"_s, u"\u2022 item"_s},
            {u"-item"_s, u"-item"_s},
            {u"> quoted **text**"_s, u"quoted text"_s},
            {u"> > - [ ] deep"_s, u"\u2610 deep"_s},
            {u"---\n* * *"_s, u"\u2014\u2014\u2014\n\u2014\u2014\u2014"_s},
            {u"```\n**kept**\n```"_s, u"**kept**"_s},
            {u"~~~~js\n  x\n~~~\n~~~~~\nafter"_s, u"  x\n~~~\nafter"_s},
            {u"[**site**](page.html)"_s, u"site"_s},
            {u"![pic](a.png)"_s, u"pic"_s},
            {u"<file:///tmp/a>"_s, u"file:///tmp/a"_s},
            {u"`a**b**c`"_s, u"a**b**c"_s},
            {u"\\*no\\*"_s, u"*no*"_s},
            {u"#tag https://a.b [[Wiki]] ~~x~~ ==y== ***z***"_s, u"#tag https://a.b [[Wiki]] x y z"_s},
            {u"a\r\nb"_s, u"a\nb"_s},
            {u"a\rb"_s, u"a\rb"_s},
            {u"x\n  \ny"_s, u"x\n  \ny"_s},
            {u"| a | b |\n|---|---|"_s, u"| a | b |\n|---|---|"_s},
        },
        MarkdownHTML::plainText);
}

TEST(MarkdownDocument, WrapsTheFragment)
{
    // The title is raw text and gets escaped, whereas the second argument is finished HTML and is
    // inserted as it is; a caller must render the body first.
    const QString doc = MarkdownHTML::document(u"a < b & \"c\""_s, u"<p>x</p>"_s);
    // Adjacent literals join at compile time, so the closing _s covers the whole run up to the
    // stylesheet.
    const QString expected = u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                             "<meta name=\"generator\" content=\"Wenk Halvira\">\n"
                             "<title>a &lt; b &amp; &quot;c&quot;</title>\n<style>\n"_s
                             + MarkdownHTML::screenStylesheet()
                             + u"\n</style>\n</head>\n<body>\n<article>\n<p>x</p>\n</article>\n</body>\n</html>\n"_s;
    EXPECT_EQ(doc, expected);
    // Empty arguments still produce the title and article elements, so the frame of the document
    // does not depend on its content.
    EXPECT_TRUE(MarkdownHTML::document(QString(), QString()).contains(u"<title></title>\n"_s));
    EXPECT_TRUE(MarkdownHTML::document(QString(), QString()).contains(u"<article>\n\n</article>\n"_s));
}

TEST(MarkdownDocument, VariantsDifferOnlyInTheStylesheet)
{
    const QString screen = MarkdownHTML::document(u"T"_s, u"<p>b</p>"_s);
    const QString print = MarkdownHTML::printDocument(u"T"_s, u"<p>b</p>"_s);
    // replace changes a string in place, hence the copies. With each stylesheet swapped for the
    // same word, whatever still differs lies outside the style element.
    EXPECT_EQ(QString(screen).replace(MarkdownHTML::screenStylesheet(), u"CSS"_s),
              QString(print).replace(MarkdownHTML::printStylesheet(), u"CSS"_s));
    // The comparison above would also pass if both functions returned the same sheet; this rules
    // that out.
    EXPECT_NE(screen, print);
}

// The stylesheets are part of the export format: their exact bytes are fixed.
TEST(MarkdownDocument, StylesheetsAreExact)
{
    // Length and line count say roughly what changed when a sheet is edited; the hash catches the
    // edits that leave both the same. A deliberate change to a stylesheet means updating the
    // values in its row.
    struct Sheet {
        const QString &css;
        qsizetype length;
        qsizetype lines;
        const char *sha256;
    };
    const Sheet sheets[] = {
        {MarkdownHTML::screenStylesheet(), 2761, 35, "8bc7e3e1ed353b93216ddfd0a01a5fba48db94feb134b258648e27964fbdd4d2"},
        {MarkdownHTML::printStylesheet(), 971, 17, "46f3a6d17679568d0b537e90d5d15d1049b5d12f588defcdea0fb988a4e387f5"},
    };
    for (const Sheet &s : sheets) {
        // This counts UTF-16 units, while the hash below is taken over the UTF-8 bytes, so the two
        // would differ in length for non-ASCII text.
        EXPECT_EQ(s.css.size(), s.length);
        // Line feeds separate the lines and none ends the sheet, so 35 lines mean 34 line feeds;
        // the next check keeps that sum valid.
        EXPECT_EQ(s.css.count(u'\n') + 1, s.lines);
        EXPECT_FALSE(s.css.endsWith(u'\n'));
        EXPECT_EQ(QCryptographicHash::hash(s.css.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString(),
                  s.sha256);
    }
    EXPECT_TRUE(MarkdownHTML::screenStylesheet().startsWith(u":root { color-scheme: light dark;"_s));
    EXPECT_TRUE(MarkdownHTML::printStylesheet().endsWith(u"hr { color: #dcd8d2; }"_s));
}

} // namespace

namespace {

// The quick tests that let a pass be skipped must never skip one whose
// pattern would match, and the hand-read to-do box must read as the pattern.
TEST(MarkdownPasses, QuickTestsAgreeWithThePatterns)
{
    using namespace MarkdownHTML;
    const QStringList pieces = {u"\\"_s, u"`"_s, u"!"_s, u"["_s, u"]"_s, u"("_s, u")"_s, u"<"_s, u">"_s,
                                u"http"_s, u"://"_s, u"www."_s, u"mailto:"_s, u"*"_s, u"_"_s, u"~"_s, u"="_s,
                                u"#"_s, u"a"_s, u"1"_s, u" "_s, u"\t"_s, u"x"_s, u"X"_s, u"\u2028"_s, u"\""_s};
    // The fixed seed and the plain remainder give the same texts on each run and platform; the
    // standard's distributions may differ between libraries. A failure can therefore be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int k = 1 + int(random() % 12); k > 0; --k) text += pieces[qsizetype(random() % pieces.size())];
        // One scan over the text collects the flags that all the gates below rely on.
        const detail::Marks m = detail::scan(text);
        const std::string input = text.toStdString();
        // Pairs each pattern with the flag that lets its pass run. Patterns that accept two
        // spellings, such as bold with stars or underscores, need either flag.
        const std::pair<const Regex &, bool> gates[] = {
            {escapeRegex(), m.backslash},
            {codeSpanRegex(), m.backtick},
            {imageRegex(), m.image},
            {linkRegex(), m.linkMiddle},
            {angleLinkRegex(), m.lessThan},
            {bareURLRegex(), m.webAddress},
            {boldItalicRegex(), m.tripleStar || m.tripleUnderscore},
            {boldRegex(), m.doubleStar || m.doubleUnderscore},
            {italicRegex(), m.star || m.underscore},
            {strikeRegex(), m.doubleTilde},
            {highlightRegex(), m.doubleEquals},
        };
        // The check goes one way. An open gate without a match merely costs a wasted pass, so it
        // is allowed; a closed gate with a match would lose formatting and fails.
        for (const auto &[pattern, open] : gates)
            EXPECT_TRUE(open || !pattern.matches(text)) << pattern.pattern().toStdString() << " on " << input;

        // An item's text never holds a line terminator.
        if (text.contains(u'\u2028')) continue;
        const auto box = detail::taskBox(text);
        const auto match = taskRegex().firstMatch(text);
        // For the box the agreement must hold both ways, since taskBox replaces the pattern
        // instead of guarding it. ASSERT stops before match is dereferenced.
        ASSERT_EQ(box.has_value(), match.has_value()) << input;
        if (box) {
            EXPECT_EQ(box->mark, match->capturedView(1).front()) << input;
            // The end matters as much as the mark, because it decides where the item's own text
            // begins.
            EXPECT_EQ(box->end, match->end()) << input;
        }
    }
}

} // namespace

namespace {

// Lines read by hand must read exactly as their patterns read them.
TEST(MarkdownPasses, HandReadLinesAgreeWithThePatterns)
{
    using namespace MarkdownHTML;
    // Besides ordinary markers this mixes in things on which a hand-written reader and a regular
    // expression easily disagree: digits outside ASCII, one of them a surrogate pair in UTF-16,
    // Unicode spaces, several line terminators, and closing hashes after a space or a tab.
    const QStringList pieces = {u" "_s,  u"\t"_s,     u"#"_s,      u"##"_s,     u"-"_s,      u"*"_s,     u"+"_s,
                                u"1"_s,  u"12345"_s,  u"0"_s,      u"\u0663"_s, u"\U0001D7CF"_s, u"."_s, u")"_s,
                                u"a"_s,  u"x y"_s,    u"[ ] "_s,   u"\u2028"_s, u"\u000b"_s, u"\r"_s,    u"\n"_s,
                                u"\u0085"_s, u"\u00a0"_s, u"\U0001F389"_s, u" #"_s, u" ## "_s, u"\t#"_s};
    const QStringList digits = {u"1"_s, u"0"_s, u"\u0663"_s, u"\U0001D7CF"_s};
    std::mt19937 random(11);
    // Captures the generator by reference, so each pick moves on the same sequence; a copy would
    // repeat its draws.
    const auto pick = [&](const QStringList &from) { return from[qsizetype(random() % from.size())]; };
    for (int round = 0; round < 100000; ++round) {
        // Lines shaped like headings and list items, with random tails.
        QString line;
        // Zero to five leading blanks, with a fresh draw for each between space and tab.
        for (int k = int(random() % 6); k > 0; --k) line += random() % 2 ? u' ' : u'\t';
        switch (random() % 4) {
        // One to eight hashes, so some lines go past six, the deepest heading level.
        case 0: line += QString(qsizetype(1 + random() % 8), u'#'); break;
        case 1: line += pick({u"-"_s, u"*"_s, u"+"_s}); break;
        case 2:
            // One to eleven digits, to cover short numbers as well as overlong ones. With U+1D7CF
            // a digit takes two UTF-16 units, so digits and units differ in count.
            for (int k = int(1 + random() % 11); k > 0; --k) line += pick(digits);
            // One pick in three leaves the delimiter out, which gives numbers that start no list
            // item.
            line += pick({u"."_s, u")"_s, u""_s});
            break;
        default: break;
        }
        // Zero extra pieces is possible, so bare markers and entirely empty lines are tested too.
        for (int k = int(random() % 8); k > 0; --k) line += pick(pieces);
        const std::string input = line.toStdString();

        const auto item = detail::listItemParts(line);
        const auto itemMatch = listItemRegex().firstMatch(line);
        // Both directions count here, and the ASSERT protects the dereferences of itemMatch that
        // follow.
        ASSERT_EQ(item.has_value(), itemMatch.has_value()) << input;
        if (item) {
            EXPECT_EQ(item->indent, itemMatch->capturedView(1)) << input;
            EXPECT_EQ(item->marker, itemMatch->capturedView(2)) << input;
            // A missing text and an empty one are different answers; comparing the captured views
            // alone would hide that, as both are empty.
            ASSERT_EQ(item->text.has_value(), itemMatch->hasGroup(3)) << input;
            EXPECT_EQ(item->text.value_or(QStringView()), itemMatch->capturedView(3)) << input;
        }

        const auto heading = detail::headingParts(line);
        const auto headingMatch = headingRegex().firstMatch(line);
        ASSERT_EQ(heading.has_value(), headingMatch.has_value()) << input;
        if (heading) {
            // The level is the number of hashes, which is the length of group 1.
            EXPECT_EQ(heading->level, headingMatch->length(1)) << input;
            // The text is compared as a view of the line, so blanks or closing hashes that one
            // side trims and the other keeps show up.
            EXPECT_EQ(heading->text, headingMatch->capturedView(2)) << input;
        }
    }
}

} // namespace
