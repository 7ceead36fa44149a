#include "Model/TagParser.h"

#include <gtest/gtest.h>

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
        {u"~~~\n#tag\n~~~"_s, {at(4, 4, u"tag"_s)}},
        {u"a ```\n#tag"_s, {at(6, 4, u"tag"_s)}}, // a fence starts a line
        {u"`a #b` #c"_s, {at(7, 2, u"c"_s)}},
        {u"[link](#anchor) #real"_s, {at(16, 5, u"real"_s)}},
        {u"[x](#a b#) #y"_s, {at(11, 2, u"y"_s)}},
        {u""_s, {}},
    };
    for (const Case &c : cases) {
        const QList<Match> got = TagParser::matches(c.text);
        EXPECT_EQ(got, c.expected) << qPrintable(c.text) << " -> " << describe(got);
    }
}

TEST(TagParser, GivenExclusionsReplaceCodeButNeverLinkTargets)
{
    const QString text = u"`#code` [see](#top) #real"_s;
    // An empty list is used as given: code no longer hides tags, link targets still do.
    EXPECT_EQ(TagParser::matches(text, QList<Range>{}),
              (QList<Match>{at(1, 5, u"code"_s), at(20, 5, u"real"_s)}));
    EXPECT_EQ(TagParser::matches(text), (QList<Match>{at(20, 5, u"real"_s)}));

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
