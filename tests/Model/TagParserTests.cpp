#include "Platform/Blanks.h"
#include "Model/CodeBlocks.h"
#include "Model/TagParser.h"
#include "Platform/Regex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using TagParser::Match;
using TagParser::Range;

Match at(qsizetype location, qsizetype length, const QString &name)
{
    return {{location, length}, name};
}

std::string describe(const QList<Match> &matches)
{
    QString out;
    for (const Match &m : matches)
        out += u"(%1,%2,%3) "_s.arg(m.range.location).arg(m.range.length).arg(m.name);
    return out.toStdString();
}

} // namespace

TEST(TagParser, MatchesEveryFormWithRangesInUtf16Units)
{
    struct Case {
        QString text;
        QList<Match> expected;
    };
    const Case cases[] = {
        // one-word, nested and repeated
        {u"#Work/Clients and #work/clients"_s, {at(0, 13, u"work/clients"_s), at(18, 13, u"work/clients"_s)}},
        {u"#a//b and #work/"_s, {at(0, 2, u"a"_s), at(10, 5, u"work"_s)}},
        {u"#tag."_s, {at(0, 4, u"tag"_s)}},
        // numbers alone are no tags in the one-word form
        {u"#123 #1a #1/2 #½"_s, {at(5, 3, u"1a"_s), at(9, 4, u"1/2"_s)}},
        {u"#2024q1 #2024/q1"_s, {at(0, 7, u"2024q1"_s), at(8, 8, u"2024/q1"_s)}},
        {u"#2024#"_s, {at(0, 6, u"2024"_s)}},
        // several words, closed by "#" and a blank, line end or punctuation
        {u"Read #to read#. Later #to"_s, {at(5, 9, u"to read"_s), at(22, 3, u"to"_s)}},
        {u"#to read#x"_s, {at(0, 3, u"to"_s)}},
        {u"(#Reading List/Books#)"_s, {at(1, 20, u"reading list/books"_s)}},
        {u"#to read#\r\nnext"_s, {at(0, 9, u"to read"_s)}},
        {u"#memo #"_s, {at(0, 5, u"memo"_s)}},
        {u"#a b\\# end"_s, {at(0, 2, u"a"_s)}},   // a name must not end with "\"
        {u"#foo\nbar# baz"_s, {at(0, 4, u"foo"_s)}}, // never across a line
        {u"#/# and #//# and #/ /#"_s, {}},                 // no name once its empty segments go
        // what comes before "#" decides
        {u"a#b"_s, {}},
        {u"##"_s, {}},
        {u"# Heading"_s, {}},
        {u"&#35; and &#x;"_s, {}},
        {u"path/#x"_s, {}},
        {u"x_#y"_s, {}},
        // letters of any script; emoji count two units each
        {u"#Ünïcode_Tag-1"_s, {at(0, 14, u"ünïcode_tag-1"_s)}},
        {u"#日本語 x"_s, {at(0, 4, u"日本語"_s)}},
        {u"😀 #tag"_s, {at(3, 4, u"tag"_s)}},
        {u"🎉#party😀 #x"_s, {at(2, 6, u"party"_s), at(11, 2, u"x"_s)}},
        {u"#my 🎉 list# and #𝒳y"_s, {at(0, 12, u"my 🎉 list"_s), at(17, 4, u"𝒳y"_s)}},
        // code and link targets hide tags
        {u"see `#code` and #real"_s, {at(16, 5, u"real"_s)}},
        {u"```\n#tag\n```  \n#after"_s, {at(15, 6, u"after"_s)}},
        {u"text\n```swift\n#tag\n"_s, {}}, // an unclosed block runs to the end
        {u"~~~\n#tag\n~~~"_s, {}}, // tildes fence code as backticks do
        {u"a ```\n#tag"_s, {at(6, 4, u"tag"_s)}}, // a fence starts a line
        {u"`a #b` #c"_s, {at(7, 2, u"c"_s)}},
        {u"[link](#anchor) #real"_s, {at(16, 5, u"real"_s)}},
        {u"[x](#a b#) #y"_s, {at(11, 2, u"y"_s)}},
        // a wiki link names a note: anchors and "#" inside it are no tags
        {u"See [[#Open the sidebars]]."_s, {}},
        {u"[[Note#Part]] and [[a #b]]"_s, {}},
        {u"[[Note|see #alias]]"_s, {}},
        {u"#real [[x]]"_s, {at(0, 5, u"real"_s)}},
        {u"[[x]]#after [[y]] #z"_s, {at(5, 6, u"after"_s), at(18, 2, u"z"_s)}},
        {u"[[#to read#]] #to read# ok"_s, {at(14, 9, u"to read"_s)}},
        // only a closed link on one line counts
        {u"[[a #b"_s, {at(4, 2, u"b"_s)}},
        {u"[[a\n#b]]"_s, {at(4, 2, u"b"_s)}},
        {u"[[]] #c"_s, {at(5, 2, u"c"_s)}},
        {u""_s, {}},
    };
    for (const Case &c : cases) {
        const QList<Match> got = TagParser::matches(c.text);
        EXPECT_EQ(got, c.expected) << qPrintable(c.text) << " -> " << describe(got);
    }
}

TEST(TagParser, GivenExclusionsReplaceCodeButNeverLinks)
{
    const QString text = u"`#code` [see](#top) [[#Top]] #real"_s;
    // An empty list is used as given: code no longer hides tags, links still do
    // (export and the editor pass their own lists).
    EXPECT_EQ(TagParser::matches(text, QList<Range>{}),
              (QList<Match>{at(1, 5, u"code"_s), at(29, 5, u"real"_s)}));
    EXPECT_EQ(TagParser::matches(text), (QList<Match>{at(29, 5, u"real"_s)}));

    // The editor's way: code ranges computed once and passed joined.
    const auto [blocks, spans] = TagParser::codeRanges(text);
    EXPECT_EQ(TagParser::matches(text, blocks + spans), TagParser::matches(text));
    // A partial overlap is enough to hide a tag; touching is not.
    EXPECT_TRUE(TagParser::matches(u"#abc"_s, QList<Range>{{3, 1}}).isEmpty());
    EXPECT_EQ(TagParser::matches(u"#abc"_s, QList<Range>{{4, 2}, {0, 0}}).size(), 1);
}

TEST(TagParser, CodeRangesKeepSpansOutsideBlocks)
{
    const QString text = u"`a`\n```\n`in` #x\n```\n`b` and ``"_s;
    const auto [blocks, spans] = TagParser::codeRanges(text);
    EXPECT_EQ(blocks, (QList<Range>{{4, 15}}));
    EXPECT_EQ(spans, (QList<Range>{{0, 3}, {20, 3}}));

    const auto empty = TagParser::codeRanges(QString());
    EXPECT_TRUE(empty.first.isEmpty());
    EXPECT_TRUE(empty.second.isEmpty());
}

TEST(TagParser, TagsAreDistinctInFirstOrder)
{
    EXPECT_EQ(TagParser::tags(u"#b #A #a #b/c #B"_s), (QStringList{u"b"_s, u"a"_s, u"b/c"_s}));
    EXPECT_EQ(TagParser::tags(u"no tags here"_s), QStringList{});
    EXPECT_EQ(TagParser::tags(QString()), QStringList{});
    EXPECT_EQ(TagParser::tags(u"`#code` #real"_s), QStringList{u"real"_s});
    // A precomposed "é" and "e" + combining accent name the same tag.
    EXPECT_EQ(TagParser::tags(u"#caf\u00e9 au lait# #cafe\u0301 au lait#"_s),
              QStringList{u"caf\u00e9 au lait"_s});
}

TEST(TagParser, NormalizeAndLiteral)
{
    struct Case {
        QString name;
        QString normalized;
        QString literal;
    };
    const Case cases[] = {
        {u"//Projects//2025/"_s, u"projects/2025"_s, u"#//Projects//2025/"_s},
        {u"Work / Home"_s, u"work / home"_s, u"#Work / Home#"_s},
        {u"reading list"_s, u"reading list"_s, u"#reading list#"_s},
        {u"work"_s, u"work"_s, u"#work"_s},
        {u"no\u00a0break"_s, u"no\u00a0break"_s, u"#no\u00a0break"_s}, // only U+0020 closes
        {u"ÄÖÜ/İx"_s, u"äöü/i̇x"_s, u"#ÄÖÜ/İx"_s},                     // locale-free mapping
        {u""_s, u""_s, u"#"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TagParser::normalize(c.name), c.normalized) << qPrintable(c.name);
        EXPECT_EQ(TagParser::literal(c.name), c.literal) << qPrintable(c.name);
    }
    // What literal writes reads back as the same tag.
    for (const QString &name : {u"reading list"_s, u"work/clients"_s, u"日本語"_s})
        EXPECT_EQ(TagParser::tags(u"x "_s + TagParser::literal(name) + u" y"_s), QStringList{name});
}

// A name past the bounds is no tag, whatever its form, and costs no more
// than reading it: a planted tag of 50,000 levels once took the tree down.
TEST(TagParser, OverlongOrOverDeepNamesAreNoTags)
{
    const auto levels = [](int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i) parts.append(u"a"_s);
        return parts.join(u'/');
    };
    struct Case {
        const char *name;
        QString text;
        QStringList tags;
    };
    const QString longest(TagParser::maxNameLength, u'x');
    const Case cases[] = {
        {"255 units", u"#"_s + longest, {longest}},
        {"256 units", u"#"_s + longest + u'x', {}},
        {"256 units before a tag", u"#"_s + longest + u"x #ok"_s, {u"ok"_s}},
        {"upper case, lower-cased", u"#"_s + QString(TagParser::maxNameLength, u'X'), {longest}},
        {"32 levels", u"#"_s + levels(32), {levels(32)}},
        {"33 levels", u"#"_s + levels(33), {}},
        // No tag of several words, its first word is one as "#to read#x" gives "to".
        {"33 levels of several words", u"#"_s + levels(33).replace(u'a', u"a b"_s) + u"# #ok"_s, {u"a"_s, u"ok"_s}},
        {"several words, 256 units", u"#a "_s + QString(254, u'x') + u"# and #ok"_s, {u"a"_s, u"ok"_s}},
        {"several words, 255 units", u"#a "_s + QString(253, u'x') + u"#"_s, {u"a "_s + QString(253, u'x')}},
        {"50,000 levels", u"#"_s + levels(50000) + u" #ok"_s, {u"ok"_s}},
    };
    for (const Case &c : cases) EXPECT_EQ(TagParser::tags(c.text), c.tags) << c.name;
}

namespace {

// The parser reads its patterns by hand; these are the patterns, and the way
// matching them gave tags, that it must read exactly as.
struct PatternParser {
    Regex oneWord{u"(?<![\\w#/&])#([\\p{L}\\p{N}_\\-]+(?:/[\\p{L}\\p{N}_\\-]+)*)"_s, Regex::AnchorsMatchLines};
    Regex severalWord{u"(?<![\\w#/&])#([^\\s#](?:[^#\\n]*[^\\s#\\\\])?)#(?=\\s|$|[.,;:!?)])"_s,
                      Regex::AnchorsMatchLines};
    Regex inlineCode{u"`[^`\\n]+`"_s, Regex::AnchorsMatchLines};
    Regex linkTarget{u"\\]\\([^)\\n]*\\)"_s, Regex::AnchorsMatchLines};
    Regex wikiLink{u"\\[\\[([^\\[\\]|\\n]+)(?:\\|([^\\[\\]\\n]+))?\\]\\]"_s, Regex::AnchorsMatchLines};
    Regex numeric{u"^\\P{Numeric_Type=None}+$"_s};

    static QList<Range> ranges(const Regex &re, const QString &text)
    {
        QList<Range> out;
        for (const Regex::Match &m : re.allMatches(text)) out.append({m.start(), m.length()});
        return out;
    }

    static bool hits(const QList<Range> &ranges, const Range &r)
    {
        return std::any_of(ranges.begin(), ranges.end(), [&](const Range &e) { return e.intersects(r); });
    }

    TagParser::CodeRanges codeRanges(const QString &text) const
    {
        // Blocks are the one fence reader's (its own tests hold it to the
        // export's rules); the patterns check spans and tags around them.
        TagParser::CodeRanges out;
        for (const CodeBlocks::Fence &fence : CodeBlocks::fences(text)) out.first.append({fence.location, fence.length});
        for (const Range &r : ranges(inlineCode, text))
            if (!hits(out.first, r)) out.second.append(r);
        return out;
    }

    QList<Match> matches(const QString &text) const
    {
        const auto [blocks, spans] = codeRanges(text);
        const QList<Range> excluded = blocks + spans + ranges(linkTarget, text) + ranges(wikiLink, text);
        QList<Match> several, one;
        for (const Regex::Match &m : severalWord.allMatches(text)) {
            const Range r{m.start(), m.length()};
            const QString name = TagParser::normalize(Blanks::trimmed(m.capturedView(1)));
            // A name of slashes and blanks alone is none.
            if (!hits(excluded, r) && !Blanks::trimmed(name).isEmpty() && TagParser::withinBounds(name))
                several.append({r, name});
        }
        QList<Range> severalRanges;
        for (const Match &m : several) severalRanges.append(m.range);
        for (const Regex::Match &m : oneWord.allMatches(text)) {
            const Range r{m.start(), m.length()};
            const QString name = TagParser::normalize(m.capturedView(1));
            if (!hits(excluded, r) && !hits(severalRanges, r) && !numeric.matches(m.captured(1))
                && TagParser::withinBounds(name))
                one.append({r, name});
        }
        QList<Match> all = several + one;
        std::stable_sort(all.begin(), all.end(),
                         [](const Match &a, const Match &b) { return a.range.location < b.range.location; });
        return all;
    }
};

std::string describe(const QList<Range> &ranges)
{
    // Appended piece by piece: GCC 12 at -O3 takes `"(" + std::string` for an
    // overlapping copy (-Wrestrict, a known false positive).
    std::string out;
    for (const Range &r : ranges) {
        out += '(';
        out += std::to_string(r.location);
        out += ',';
        out += std::to_string(r.length);
        out += ") ";
    }
    return out;
}

// Random mixtures of what the patterns look at: every kind of character
// that decides a boundary, white space of every kind, surrogates paired and lone.
TEST(TagParser, ReadsAsThePatternsOnRandomTexts)
{
    const QStringList pieces = {
        u"#"_s,          u"##"_s,         u"#"_s,          u"/"_s,      u"&"_s,      u"a"_s,      u"Bc"_s,
        u"1"_s,          u"2024"_s,       u"\u00bd"_s,     u"_"_s,      u"-"_s,      u" "_s,      u" "_s,
        u"\t"_s,         u"\n"_s,         u"\r"_s,         u"\r\n"_s,   u"\u2028"_s, u"\u0085"_s, u"\u000b"_s,
        u"\u000c"_s,     u"\u00a0"_s,     u"\u001c"_s,     u"\u3000"_s, u"\\"_s,     u"."_s,      u","_s,
        u"!"_s,          u")"_s,          u"("_s,          u"]"_s,      u"["_s,      u"]("_s,     u"`"_s,
        u"```"_s,        u"```"_s,        u"\u00e9"_s,     u"\u0301"_s, u"\u200c"_s, u"\u200d"_s, u"\u200b"_s,
        u"\U0001F600"_s, u"\U0001D4B3"_s, u"\U0001D7CF"_s, u"\u0663"_s, u"\u216b"_s, u"\u203f"_s, u"\u02b0"_s,
        u"\u65e5"_s,     u"\u00c4"_s,     u"@"_s,          QString(QChar(0xD83D)),   QString(QChar(0xDE00)),
        u"[["_s,         u"]]"_s,         u"|"_s,
    };
    const PatternParser patterns;
    std::mt19937 random(20260412);
    for (int round = 0; round < test::rounds(60000); ++round) {
        QString text;
        for (int k = int(random() % 24); k > 0; --k) text += pieces[qsizetype(random() % pieces.size())];
        const std::string input = text.toStdString();

        const auto [blocks, spans] = TagParser::codeRanges(text);
        const auto [wantBlocks, wantSpans] = patterns.codeRanges(text);
        ASSERT_EQ(blocks, wantBlocks) << input << " -> " << describe(blocks);
        ASSERT_EQ(spans, wantSpans) << input << " -> " << describe(spans);

        const QList<Match> got = TagParser::matches(text);
        ASSERT_EQ(got, patterns.matches(text)) << input << " -> " << describe(got);
    }
}

} // namespace
