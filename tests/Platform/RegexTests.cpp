/*
 * Checks the Regex wrapper over small texts: match positions, groups, options, regions,
 * replacement, escaping and failing patterns. Positions are UTF-16 offsets into the whole QString,
 * for single groups and for region searches alike. A built-in pattern goes through the
 * constructor, which ends the process on a bad one, while compile returns null and fills an error
 * text. The last test shares one const Regex between threads.
 */
#include "Platform/Regex.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentMap>

#include <atomic>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(Regex, RangesAreUtf16UnitsAcrossEmoji)
{
    static const Regex tag(u"#(\\w+)"_s);
    // 👩‍💻 is five UTF-16 units (two surrogate pairs and a joiner).
    const QString text = u"👩‍💻 #work and 🎉#party"_s;
    // The first emoji fills units 0 to 4 and the space is unit 5, so "#work" starts at 6 and its
    // group at 7.
    const auto matches = tag.allMatches(text);
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0].start(), 6);
    EXPECT_EQ(matches[0].length(), 5);
    EXPECT_EQ(matches[0].start(1), 7);
    EXPECT_EQ(matches[0].captured(1), u"work"_s);
    EXPECT_EQ(matches[1].start(), text.indexOf(u"#party"));
    EXPECT_EQ(matches[1].captured(1), u"party"_s);
}

TEST(Regex, IcuSemanticsNotPcre)
{
    struct Case {
        QString pattern;
        QString text;
        bool matches;
    };
    const Case cases[] = {
        {u"^\\w+$"_s, u"Crème"_s, true},            // \w is Unicode
        {u"\\p{L}+"_s, u"日本"_s, true},
        {u"(?<=@)today"_s, u"x @today"_s, true},     // look-behind
        {u"^a$"_s, u"a\nb"_s, false},               // $ is the end without AnchorsMatchLines
        {u"[[:digit:]]{3}"_s, u"x123"_s, true},
        {u"\\h+"_s, u"a\u00A0b"_s, true},            // horizontal space
    };
    for (const Case &c : cases) {
        Regex re(c.pattern);
        EXPECT_EQ(re.matches(c.text), c.matches) << qPrintable(c.pattern) << " on " << qPrintable(c.text);
    }
}

TEST(Regex, GroupsAndOptions)
{
    Regex re(u"(a)?(b)"_s);
    auto m = re.firstMatch(u"xb"_s);
    ASSERT_TRUE(m);
    // In "xb" the optional first group takes no part in the match. It then reports start -1 and a
    // null string, which tells it apart from a group that matched nothing.
    EXPECT_FALSE(m->hasGroup(1));
    EXPECT_EQ(m->start(1), -1);
    EXPECT_TRUE(m->captured(1).isNull());
    EXPECT_EQ(m->start(2), 1);

    Regex lines(u"^- (.*)$"_s, Regex::AnchorsMatchLines);
    auto all = lines.allMatches(u"- one\ntext\n- two"_s);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].captured(1), u"two"_s);

    Regex ci(u"TODAY"_s, Regex::CaseInsensitive);
    EXPECT_TRUE(ci.matches(u"@today"_s));

    Regex named(u"(?<day>\\d+)"_s);
    EXPECT_EQ(named.groupNumber(u"day"), 1);
    EXPECT_EQ(named.groupNumber(u"none"), -1);
}

TEST(Regex, RegionBoundsActAsTextEnds)
{
    Regex re(u"^\\w+$"_s);
    const QString text = u"one two three"_s;
    // Offset 4 and length 3 cover just "two", so ^ and $ hold at the region's edges. Length 4
    // takes in the following space, which \w+ can't match, so $ fails. The reported start still
    // counts from the beginning of the text.
    auto m = re.firstMatchIn(text, 4, 3);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start(), 4);
    EXPECT_EQ(m->captured(), u"two"_s);
    EXPECT_FALSE(re.firstMatchIn(text, 4, 4));
    // Searching from an offset still sees the text before it.
    Regex behind(u"(?<=one )two"_s);
    EXPECT_TRUE(behind.firstMatch(text, 4));
}

TEST(Regex, ReplacementTemplates)
{
    Regex re(u"(?<key>\\w+)=(\\d+)"_s);
    EXPECT_EQ(re.replaced(u"a=1, b=22"_s, u"$2:${key}"_s), u"1:a, 22:b"_s);
    EXPECT_EQ(re.replacedFirst(u"a=1, b=22"_s, u"[$0]"_s), u"[a=1], b=22"_s);
    // Without the escaping, $1 would be read as a group reference and the backslash as an escape.
    EXPECT_EQ(re.replaced(u"a=1"_s, Regex::escapedTemplate(u"$1\\x")), u"$1\\x"_s);
    EXPECT_EQ(re.replaced(u"nothing here"_s, u"x"_s), u"nothing here"_s);
    Regex empty(u"x*"_s);
    // x* matches the empty string before a, before b and at the end. Each match yields one dash,
    // and the search must still move on past each letter.
    EXPECT_EQ(empty.replaced(u"ab"_s, u"-"_s), u"-a-b-"_s);
}

TEST(Regex, EscapedPatternMatchesLiterally)
{
    const QString literal = u"a.b*c (d) [e] {f} ^$ | \\ #g +?"_s;
    Regex re(Regex::escapedPattern(literal));
    auto m = re.firstMatch(u"xx"_s + literal + u"yy"_s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start(), 2);
    EXPECT_EQ(m->length(), literal.size());
    // With this option, bare spaces are skipped and # starts a comment, so the escaping has to
    // cover both as well.
    Regex commented(Regex::escapedPattern(literal), Regex::AllowCommentsAndWhitespace);
    EXPECT_TRUE(commented.matches(literal));
}

TEST(Regex, InvalidPatternFromOutsideIsReported)
{
    QString error;
    EXPECT_EQ(Regex::compile(u"(unclosed"_s, Regex::NoOption, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // The death test runs the constructor in a child process, so the abort doesn't end the test
    // run.
    EXPECT_DEATH({ Regex bad(u"[z-a]"_s); }, "invalid built-in pattern");
}

TEST(Regex, ConcurrentMatchingIsSafe)
{
    static const Regex re(u"(\\d+)-(\\d+)"_s);
    QList<int> inputs;
    for (int i = 0; i < 2000; ++i) inputs.append(i);
    std::atomic<int> wrong{0};
    // The call blocks until all items are done, so the captured references stay valid and the
    // counter is final when read. Workers count mismatches in an atomic.
    QtConcurrent::blockingMap(inputs, [&](int i) {
        const QString text = u"x "_s + QString::number(i) + u'-' + QString::number(i * 7);
        auto m = re.firstMatch(text);
        if (!m || m->captured(1).toInt() != i || m->captured(2).toInt() != i * 7) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
}
