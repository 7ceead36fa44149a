#include "Platform/Text.h"
#include "Platform/TextScan.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(Text, FoldingIgnoresCaseDiacriticsAndWidth)
{
    struct Case {
        QString input;
        unsigned folds;
        QString expected;
    };
    const Case cases[] = {
        {u"Crème Brûlée"_s, Text::FoldAll, u"creme brulee"_s},
        {u"ＡＢＣ１"_s, Text::FoldAll, u"abc1"_s},         // full-width
        {u"Straße"_s, Text::FoldCase, u"strasse"_s},       // full case folding
        {u"Crème"_s, Text::FoldCase, u"crème"_s},          // marks stay without FoldDiacritics
        {u"Cre\u0300me"_s, Text::FoldDiacritics, u"Creme"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text::folded(c.input, c.folds), c.expected) << qPrintable(c.input);
    EXPECT_TRUE(Text::localizedStandardContains(u"Crème Brûlée"_s, u"BRUL"_s));
    EXPECT_FALSE(Text::localizedStandardContains(u"abc"_s, u""_s));
}

TEST(Text, FileManagerOrderUnderTheCLocale)
{
    // CTest runs every test with LC_ALL=C.UTF-8, the locale CI has.
    ASSERT_EQ(QLocale::system().language(), QLocale::C);
    QStringList names = {u"Notes 10"_s, u"notes 1"_s, u"Notes 2"_s, u"Archive"_s, u"zebra"_s};
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return Text::localizedStandardLess(a, b);
    });
    EXPECT_EQ(names, (QStringList{u"Archive"_s, u"notes 1"_s, u"Notes 2"_s, u"Notes 10"_s, u"zebra"_s}));
    EXPECT_EQ(Text::localizedStandardCompare(u"ABC"_s, u"abc"_s), 0);
}

TEST(Text, CharacterCountIsGraphemes)
{
    EXPECT_EQ(Text::characterCount(u"a\r\nb"_s), 3);
    EXPECT_EQ(Text::characterCount(u"👩‍💻x"_s), 2);
    EXPECT_EQ(Text::characterCount(u"e\u0301"_s), 1);
    EXPECT_EQ(Text::characterCount(u""_s), 0);
    EXPECT_EQ(Text::lowercased(u"ÄBC"), u"äbc"_s);
}

TEST(Text, FittingPrefixKeepsWholeCharactersWithinTheBytes)
{
    EXPECT_EQ(Text::fittingPrefix(u"abc"_s, 3), u"abc"_s);
    EXPECT_EQ(Text::fittingPrefix(u"abc"_s, 2), u"ab"_s);
    EXPECT_EQ(Text::fittingPrefix(u"e\u0301e\u0301"_s, 4), u"e\u0301"_s); // 3 bytes each, never split
    EXPECT_EQ(Text::fittingPrefix(u"😀x"_s, 3), QString());
    EXPECT_EQ(Text::fittingPrefix(u"x"_s, -1), QString());
}

// The scan that passes over printable ASCII eight units at a time finds what a
// plain scan finds: random texts of every length, the sought units at every
// offset, starts inside and past a run of eight.
TEST(Text, RareUnitScanFindsWhatAPlainScanFinds)
{
    const char16_t pool[] = {u'a', u' ', u'~', u'#', u'\n', u'\r', u'\t', 0x1F, 0x7F, 0x85, 0xE9, 0x2028, 0xD83D, 0xFFFF};
    const auto isBreak = [](char16_t u) { return u == u'\n' || u == u'\r' || u == 0x2028; };
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(random() % 48);
        // Mostly printable runs, so that whole runs of eight are passed over.
        for (int i = 0; i < length; ++i)
            text.append(QChar(random() % 4 ? char16_t(u'a' + random() % 26) : pool[random() % std::size(pool)]));
        const qsizetype from = length ? qsizetype(random() % (length + 2)) : 0;
        qsizetype expected = -1;
        for (qsizetype i = from; i < text.size(); ++i)
            if (isBreak(text[i].unicode())) {
                expected = i;
                break;
            }
        ASSERT_EQ(wenk::Text::indexOfRare(text, from, isBreak), expected) << round;
    }
}
