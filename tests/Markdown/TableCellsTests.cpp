#include "Markdown/TableCells.h"

#include "Platform/Regex.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

TEST(TableCells, SplitCells)
{
    const QList<std::pair<QString, QStringList>> cases = {
        {u"| a | b |"_s, {u"a"_s, u"b"_s}},
        {u"a | b"_s, {u"a"_s, u"b"_s}},
        {u"| a \\| b |"_s, {u"a | b"_s}},
        {u"| `a|b` | c |"_s, {u"`a|b`"_s, u"c"_s}},
        {u"| a || b |"_s, {u"a"_s, u""_s, u"b"_s}},
        {u"| \\x | y\\"_s, {u"\\x"_s, u"y"_s}},
        {u"| a \\|"_s, {u"a |"_s}},
        {u"\u00a0|\tx\u2003|\u00a0"_s, {u"x"_s}},
        {u""_s, {u""_s}},
        {u"|"_s, {u""_s}},
        {u"||"_s, {u""_s}},
    };
    for (const auto &[line, cells] : cases) EXPECT_EQ(TableCells::splitCells(line), cells) << line.toStdString();
}

// The linear test must agree with the delimiter pattern it stands for.
TEST(TableCells, DelimiterRowAgreesWithThePattern)
{
    static const Regex pattern(u"^\\s*\\|?\\s*:?-{2,}:?\\s*(\\|\\s*:?-{2,}:?\\s*)*\\|?\\s*$"_s);
    const QStringList lines = {
        u"|---|:--:|"_s, u"--- | ---:"_s, u"---"_s, u"| - | - |"_s, u"|--|"_s, u"--|"_s, u"|--"_s,
        u"| -- |"_s, u"||--"_s, u"--||"_s, u"|"_s, u"||"_s, u""_s, u" "_s, u":--:"_s, u":-:"_s,
        u"::--"_s, u"--::"_s, u"-- --"_s, u":--: :--:"_s, u"| :-- | --: |  "_s, u"\t|\u00a0---\u2003|\u00a0"_s,
        u"|--| |"_s, u"| --- | x |"_s, u"|---|---|---|"_s, u"\u000b---"_s, u"---\u0085"_s, u"\u2028|--|"_s,
        u"\u000c--\r"_s, u"\u200b--"_s, u"| : -- |"_s,
        u"|---|\r\n"_s, u"|---|\r\n|---|"_s, u"|---|\u2029"_s, u"|--😀|"_s, u"😀|---|"_s, u"|--\u0663|"_s,
        u"| \u2014\u2014 |"_s, u"|-\u00ad-|"_s,
    };
    for (const QString &line : lines)
        EXPECT_EQ(TableCells::isDelimiterRow(line), line.contains(u'-') && pattern.matches(line))
            << line.toStdString();
}

TEST(TableCells, LongBlankLineIsQuick)
{
    const QString line = u"|"_s + QString(200'000, u' ') + u"--x"_s;
    EXPECT_FALSE(TableCells::isDelimiterRow(line));
}

} // namespace
