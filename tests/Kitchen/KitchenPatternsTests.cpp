/*
 * Holds the hand-written scanners to the regular expressions they stand in for, and then to a time
 * limit. The first test runs both over the same random short texts and expects equal results, with
 * the regular expressions as the reference. The second feeds very long lines through the scanners
 * and through the parsers for ingredients and recipes, where backtracking would show as lost
 * seconds.
 */
#include "Kitchen/KitchenPatterns.h"

#include "Kitchen/Ingredient.h"
#include "Kitchen/Recipe.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Short random texts over the characters that matter to the patterns.
QString randomText(QRandomGenerator &random, const QStringList &alphabet)
{
    QString text;
    // The bound is exclusive, so a text has 0 to 11 pieces. A piece may be a whole word such as
    // "segundos", so the text itself can be longer.
    const int length = int(random.bounded(12));
    for (int i = 0; i < length; ++i) text += alphabet[random.bounded(int(alphabet.size()))];
    return text;
}

TEST(KitchenPatterns, ReadAsTheirPatterns)
{
    static const Regex count(u"\\s*[x×]\\s*(\\d+)$"_s);
    static const Regex parenthesized(u"\\(.*\\)"_s);
    static const Regex tagLine(u"^(#[^\\s#][^\\s]*\\s*)+$"_s);
    static const Regex duration(u"(\\d+(?:[.,]\\d+)?)(?:\\s*(?:-|–|to|a|bis)\\s*(\\d+(?:[.,]\\d+)?))?\\s*(minutes|minute|minutos|minuto|minuten|mins|min|hours|hour|horas|hora|stunden|stunde|hrs|hr|h|seconds|segundos|sekunden|sec|s)\\b"_s);
    // The same pattern as duration with ^ in front, for trying at one digit run after another.
    // Change both together, or the comparison below no longer compares like with like.
    static const Regex anchored(u"^(\\d+(?:[.,]\\d+)?)(?:\\s*(?:-|–|to|a|bis)\\s*(\\d+(?:[.,]\\d+)?))?\\s*(minutes|minute|minutos|minuto|minuten|mins|min|hours|hour|horas|hora|stunden|stunde|hrs|hr|h|seconds|segundos|sekunden|sec|s)\\b"_s);
    // Holds digits outside ASCII, one of them a surrogate pair, and several kinds of line break
    // and space, because \d, \s, . and $ each have their own idea of these.
    const QStringList alphabet = {u"x"_s,  u"×"_s, u"1"_s, u"٣"_s, u"𝟕"_s, u" "_s, u"\t"_s, u"\n"_s, u"\r"_s, u"("_s,
                                  u")"_s,  u"#"_s, u"a"_s, u"é"_s, u"."_s, u"-"_s, u"min"_s, u"h"_s, u"s"_s, u"to"_s,
                                  u"\u2028"_s, u"\u00A0"_s, u"segundos"_s, u"bis"_s, u"–"_s, u","_s, u"hours"_s};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(58);
    for (int round = 0; round < test::rounds(20000); ++round) {
        const QString text = randomText(random, alphabet);
        SCOPED_TRACE(text.toStdString());
        const auto expected = count.firstMatch(text);
        const auto read = KitchenPatterns::trailingCount(text);
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
            // The start includes the spaces before the x: in "a x11" the match starts at 1 and the
            // digits are "11".
            ASSERT_EQ(read->start, expected->start());
            ASSERT_EQ(read->digits, expected->captured(1));
        }
        ASSERT_EQ(KitchenPatterns::withoutParenthesized(text), parenthesized.replaced(text, {}));
        ASSERT_EQ(KitchenPatterns::isTagLine(text), tagLine.matches(text));
        const auto first = duration.firstMatch(text);
        const auto runs = KitchenPatterns::firstMatchAtDigitRuns(text, anchored);
        ASSERT_EQ(runs.has_value(), first.has_value());
        if (runs) {
            ASSERT_EQ(runs->start(), first->start());
            ASSERT_EQ(runs->captured(), first->captured());
        }
    }
}

TEST(KitchenPatterns, LongTextsTakeLinearTime)
{
    // Texts on which the plain searches backtrack for seconds or worse.
    QString tags;
    // In a row of "#a" each inner # can continue one tag or begin the next, so 40 of them can be
    // split in 2^39 ways. The final x makes each split fail, and a plain search may try them one
    // by one.
    for (int i = 0; i < 40; ++i) tags += u"#a"_s;
    // With 200,000 spaces, a search that starts again at each one takes about 200,000² / 2, or 20
    // billion, steps. The fourth line becomes 50,000 separate runs of one digit.
    const QList<QString> lines = {
        u"a"_s + QString(200000, u' ') + u"b"_s,
        QString(200000, u'('),
        QString(200000, u'1') + u" degrees"_s,
        QString(100000, u'1').replace(u"11"_s, u"1 "_s),
        tags + u" x"_s,
    };
    QElapsedTimer timer;
    timer.start();
    for (const QString &line : lines) {
        // The results are dropped on purpose; these calls are here for the time they take.
        Ingredient::parse(line);
        Ingredient::itemKey(line);
        Recipe::minutes(line);
        Recipe::parse(u"Title"_s, line);
        EXPECT_FALSE(KitchenPatterns::isTagLine(line));
    }
    // Quadratic passes take tens of seconds here; linear ones a fraction of one.
    EXPECT_LT(timer.elapsed(), 5000);
}

} // namespace
