/*
 * Checks how a line of free text becomes an amount, a unit and a name, and how those three are
 * scaled, shown and compared. Most tests walk a table of inputs and expected results, so a new
 * case is one more row. Parsing and showing are checked apart, because showing rounds and a shown
 * amount need not read back as the same number. The last test covers the folded key of a name and
 * the looser comparison of two names.
 */
#include "Kitchen/Ingredient.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

TEST(Ingredient, ReadsLines)
{
    struct Case {
        QString line;
        std::optional<double> amount;
        std::optional<QString> unit;
        QString name;
    };
    // The dot after a unit is dropped, and "of" or "de" before the name goes too. A word that is
    // no unit stays in the name, so "3 large eggs" has the name "large eggs". A count at the end
    // needs a small x or ×; with a capital X the whole line is the name. "1/0 cup" loses its
    // unusable amount, and without an amount "cup" is read as the name, not as a unit.
    const QList<Case> cases = {
        {u"2 cups flour"_s, 2, u"cups"_s, u"flour"_s},
        {u"200g sugar"_s, 200, u"g"_s, u"sugar"_s},
        {u"1,5 kg Mehl"_s, 1.5, u"kg"_s, u"Mehl"_s},
        {u"1 1/2 tbsp. Olive oil"_s, 1.5, u"tbsp"_s, u"Olive oil"_s},
        {u"½ tsp salt"_s, 0.5, u"tsp"_s, u"salt"_s},
        {u"1½ cups milk"_s, 1.5, u"cups"_s, u"milk"_s},
        {u"2 cans of tomatoes"_s, 2, u"cans"_s, u"tomatoes"_s},
        {u"1 taza de harina"_s, 1, u"taza"_s, u"harina"_s},
        {u"2 Stück Zwiebeln"_s, 2, u"Stück"_s, u"Zwiebeln"_s},
        {u"3 large eggs"_s, 3, std::nullopt, u"large eggs"_s},
        {u"Eggs x 6"_s, 6, std::nullopt, u"Eggs"_s},
        {u"Eggs ×6"_s, 6, std::nullopt, u"Eggs"_s},
        {u"Eggs X 6"_s, std::nullopt, std::nullopt, u"Eggs X 6"_s},
        {u"Salt"_s, std::nullopt, std::nullopt, u"Salt"_s},
        {u"2"_s, 2, std::nullopt, QString()},
        {u"2 cups"_s, 2, u"cups"_s, QString()},
        {u"1/0 cup"_s, std::nullopt, std::nullopt, u"cup"_s},
        // Beyond the common cases: spaces around, a mixed number with a
        // fraction character, a unit in capitals with dots, "of" then "de".
        {u"  \t3 eggs\t "_s, 3, std::nullopt, u"eggs"_s},
        {u"2 ½ cups sugar"_s, 2.5, u"cups"_s, u"sugar"_s},
        {u"1 .TBSP. of de oil"_s, 1, u"TBSP"_s, u"oil"_s},
        {u""_s, std::nullopt, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        const Ingredient read = Ingredient::parse(c.line);
        SCOPED_TRACE(c.line.toStdString());
        // Exact comparison of doubles works here because each expected amount, such as 1.5 or 200,
        // has an exact binary form. A row with 0.1 or a third would depend on how the parser
        // rounds.
        EXPECT_EQ(read.amount, c.amount);
        EXPECT_EQ(read.unit, c.unit);
        EXPECT_EQ(read.name, c.name);
    }
}

TEST(Ingredient, ReadsAmounts)
{
    struct Case {
        QString text;
        std::optional<double> value;
    };
    // Whole part and fraction are added, so "1 1/2" is 1 + 0.5 = 1.5. A text that is not an amount
    // from end to end gives nothing: "1/2/3" is not cut down to 1/2.
    const QList<Case> cases = {
        {u"1 1/2"_s, 1.5}, {u"1½"_s, 1.5}, {u"2 ½"_s, 2.5}, {u"1,5"_s, 1.5},
        {u"3/0"_s, std::nullopt}, {u"abc"_s, std::nullopt}, {u"1/2/3"_s, std::nullopt}, {u"⅛"_s, 0.125},
    };
    for (const Case &c : cases) EXPECT_EQ(Ingredient::number(c.text), c.value) << c.text.toStdString();
}

TEST(Ingredient, ShowsAmounts)
{
    struct Case {
        double value;
        QString shown;
    };
    // An amount close to a known fraction or whole number snaps to it: 0.34 shows as ⅓ and 2.98 as
    // 3, while 2.2 is too far from ¼ and keeps one decimal. The larger 12.5 is rounded to 13
    // instead of getting a ½. ⅛ can be read but is not shown, so 0.125 comes out as 0.1.
    const QList<Case> cases = {
        {0.5, u"½"_s},   {1.5, u"1 ½"_s}, {0.34, u"⅓"_s}, {2.98, u"3"_s},  {2.2, u"2.2"_s},
        {0, u"0"_s},     {10, u"10"_s},   {12.5, u"13"_s}, {0.125, u"0.1"_s}, {9.99, u"10"_s},
        {0.75, u"¾"_s},  {2.0 / 3.0, u"⅔"_s}, {1.25, u"1 ¼"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(Ingredient::amountText(c.value), c.shown) << c.value;
}

TEST(Ingredient, HugeAndNonFiniteAmountsShowWithoutACast)
{
    // A run of 400 digits reads as infinity; 30 digits as a finite number far
    // past the 64-bit range. Neither may reach an integer conversion.
    const Ingredient infinite = Ingredient::parse(QString(QString(400, u'9') + u" cups"_s));
    ASSERT_TRUE(infinite.amount);
    EXPECT_TRUE(std::isinf(*infinite.amount));
    EXPECT_EQ(Ingredient::amountText(*infinite.amount), u"inf"_s);
    // The double nearest to 1e30 is not a round number, and these are its exact digits.
    EXPECT_EQ(Ingredient::amountText(1e30), u"1000000000000000019884624838656"_s);
    EXPECT_EQ(Ingredient::amountText(-1e30), u"-1000000000000000019884624838656"_s);
    EXPECT_EQ(Ingredient::amountText(-std::numeric_limits<double>::infinity()), u"-inf"_s);
    EXPECT_EQ(Ingredient::amountText(std::numeric_limits<double>::quiet_NaN()), u"nan"_s);
}

TEST(Ingredient, ScalesAndShows)
{
    const Ingredient cups = Ingredient::parse(u"2 cups flour"_s).scaled(1.5);
    EXPECT_EQ(cups.amount, 3);
    EXPECT_EQ(cups.unit, u"cups"_s);
    EXPECT_EQ(cups.text(), u"3 cups flour"_s);
    // Scaling leaves a missing amount missing; it must not turn into 0 or 2, or the line would
    // read "2 Salt".
    const Ingredient salt = Ingredient::parse(u"Salt"_s).scaled(2);
    EXPECT_FALSE(salt.amount);
    EXPECT_EQ(salt.quantityText(), std::nullopt);
    EXPECT_EQ(salt.text(), u"Salt"_s);
    // The text is rebuilt from the parsed parts, not copied from the line: 1 1/2 comes back as 1
    // ½, and "200g" gains a space below.
    EXPECT_EQ(Ingredient::parse(u"1 1/2 cups flour"_s).text(), u"1 ½ cups flour"_s);
    EXPECT_EQ(Ingredient::parse(u"200g sugar"_s).quantityText(), u"200 g"_s);
    EXPECT_EQ((Ingredient{std::nullopt, u"pinch"_s, u"salt"_s}).quantityText(), u"pinch"_s);
}

TEST(Ingredient, ItemKeysAndSameItems)
{
    struct Case {
        QString name;
        QString key;
    };
    // Text in parentheses, accents, capitals and outer spaces do not count, and ß becomes ss.
    // Plural endings go, "es" in Tomatoes and "s" in Peas, but the short Gas keeps its s.
    const QList<Case> keys = {
        {u"Tomatoes"_s, u"tomato"_s}, {u"Eggs"_s, u"egg"_s},   {u"Onions (red)"_s, u"onion"_s},
        {u"Gas"_s, u"gas"_s},         {u"Peas"_s, u"pea"_s},   {u" Crème Brûlée "_s, u"creme brulee"_s},
        {u"Weißwurst"_s, u"weisswurst"_s},
    };
    for (const Case &c : keys) EXPECT_EQ(Ingredient::itemKey(c.name), c.key) << c.name.toStdString();

    struct Pair {
        QString a, b;
        bool same;
    };
    // "Apples" matches "Apple", which lacks the s, and also "Appl", which lacks "es". "gas" and
    // "ga" stay apart, as short words keep their ending.
    const QList<Pair> pairs = {
        {u"Apples"_s, u"Apple"_s, true},   {u"Oranges"_s, u"orange"_s, true}, {u"Tomatoes"_s, u"tomato"_s, true},
        {u"Peaches"_s, u"Peach"_s, true},  {u"eggs"_s, u"Egg"_s, true},       {u"milk"_s, u"Milch"_s, false},
        {u"Apples"_s, u"Appl"_s, true},    {u"pear"_s, u"pears (ripe)"_s, true}, {u"gas"_s, u"ga"_s, false},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(Ingredient::sameItem(p.a, p.b), p.same) << p.a.toStdString() << " / " << p.b.toStdString();
        // The same pair in the other order, since the answer must not depend on which name comes
        // first.
        EXPECT_EQ(Ingredient::sameItem(p.b, p.a), p.same) << p.b.toStdString() << " / " << p.a.toStdString();
    }
}

} // namespace
