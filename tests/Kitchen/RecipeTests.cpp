/*
 * Checks how Recipe::parse turns the text of a note into servings, ingredients and timed steps,
 * with and without headings and in English, German and Spanish. Most tests send their body through
 * parsed(), which parses it a second time with other line endings, then flatten the result with
 * names() and steps() to compare whole lists at once. The last two tests call the duration and
 * list item helpers directly.
 */
#include "Kitchen/Recipe.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Goes through text(), so the lists compared also cover how amounts are written out: "1 1/2 cups
// milk" comes back as "1 ½ cups milk".
QStringList names(const Recipe &recipe)
{
    QStringList out;
    for (const Ingredient &ingredient : recipe.ingredients) out.append(ingredient.text());
    return out;
}

QStringList steps(const Recipe &recipe)
{
    QStringList out;
    for (const Recipe::Step &step : recipe.steps) out.append(step.text);
    return out;
}

// Every recipe reads the same with CR LF line endings.
Recipe parsed(const QString &title, const QString &body)
{
    const Recipe recipe = Recipe::parse(title, body);
    QString crlf = body;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    // A failure here is recorded without stopping, so the caller still gets the LF result and runs
    // its own checks. The fatal ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(Recipe::parse(title, crlf), recipe) << "with CR LF endings";
    return recipe;
}

TEST(Recipe, ReadsSectionsUnderHeadings)
{
    const Recipe recipe = parsed(u"Pancakes"_s, u"# Pancakes\n#recipe #breakfast\n\nServes 4\n\n## Ingredients\n"
                                                u"- 2 cups flour\n- 1 1/2 cups milk\n* 2 eggs\n\n## Steps\n"
                                                u"1. Mix everything.\n2. Rest 30 seconds.\n3. Bake for 10-15 minutes.\n"_s);
    EXPECT_EQ(recipe.title, u"Pancakes"_s);
    EXPECT_EQ(recipe.servings, 4);
    EXPECT_EQ(names(recipe), (QStringList{u"2 cups flour"_s, u"1 ½ cups milk"_s, u"2 eggs"_s}));
    EXPECT_EQ(steps(recipe), (QStringList{u"Mix everything."_s, u"Rest 30 seconds."_s, u"Bake for 10-15 minutes."_s}));
    // Fatal, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(recipe.steps.size(), 3);
    // Ids follow the position in the list and start at 0, unlike the numbers written in the note.
    EXPECT_EQ(recipe.steps[0].id, 0);
    EXPECT_EQ(recipe.steps[2].id, 2);
    EXPECT_EQ(recipe.steps[0].minutes, std::nullopt);
    EXPECT_EQ(recipe.steps[1].minutes, 0.5);
    // A range counts with its upper end, so 10-15 gives 15.
    EXPECT_EQ(recipe.steps[2].minutes, 15);
}

TEST(Recipe, HeadingForms)
{
    struct Case {
        QString ingredientsHeading;
        QString stepsHeading;
    };
    // Markdown level, bold, a closing colon and a bare word all work as headings, and the two
    // headings need not share a form or a language. "Preparation time:" opens the steps here
    // because nothing follows the colon.
    const QList<Case> cases = {
        {u"## Ingredients"_s, u"## Steps"_s},
        {u"**Ingredients**"_s, u"Method"_s},
        {u"Ingredients:"_s, u"Zubereitung"_s},
        {u"Zutaten"_s, u"Modo de preparación"_s},
        {u"Zutaten"_s, u"Prep:"_s},
        {u"Ingredientes"_s, u"Preparation time:"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.ingredientsHeading + u" / "_s + c.stepsHeading).toStdString());
        // The lines carry neither list markers nor amounts, so the heading above them has to
        // decide where they go.
        const Recipe recipe = parsed(u"Soup"_s, c.ingredientsHeading + u"\nSalt\nWater\n"_s + c.stepsHeading
                                                   + u"\nBoil the water.\nAdd salt."_s);
        EXPECT_EQ(names(recipe), (QStringList{u"Salt"_s, u"Water"_s}));
        EXPECT_EQ(steps(recipe), (QStringList{u"Boil the water."_s, u"Add salt."_s}));
    }
}

TEST(Recipe, OtherHeadingsAndLongLines)
{
    // "For the sauce:" is skipped and the section stays; "Preparation time:
    // 10 min" is text; a line of 41 characters ending with ":" is no heading.
    const QString long41 = u"Whisk together until smooth and glossy ok:"_s;
    ASSERT_EQ(long41.size(), 42);
    // Dropping the first character leaves 41 characters and keeps the colon at the end, which is
    // what makes the line look like a heading.
    const QString exactly41 = long41.mid(1);
    const Recipe recipe = parsed(u"Pasta"_s, u"## Ingredients\n200 g pasta\nFor the sauce:\n2 tomatoes\n"
                                             u"Preparation time: 10 min\n"_s + exactly41);
    EXPECT_EQ(names(recipe), (QStringList{u"200 g pasta"_s, u"2 tomatoes"_s, u"Preparation time: 10 min"_s, exactly41}));
    EXPECT_TRUE(recipe.steps.isEmpty());
}

TEST(Recipe, Servings)
{
    // The ingredients show what became of the servings line itself: "Makes about 24 cookies" is
    // used up without giving a number, while the bulleted "makes 12" line sets the servings and
    // also stays an ingredient.
    struct Case {
        QString body;
        std::optional<qint64> servings;
        QStringList ingredients;
    };
    // The number with twenty digits in the last case doesn't fit a qint64, so that line sets
    // nothing and "Serves 3" below it still counts.
    const QList<Case> cases = {
        {u"Serves 4\n- flour"_s, 4, {u"flour"_s}},
        {u"Servings: 6\n- flour"_s, 6, {u"flour"_s}},
        {u"Yield: 8\n- flour"_s, 8, {u"flour"_s}},
        // No number after the word; the line itself has an amount.
        {u"4 servings\n- flour"_s, std::nullopt, {u"4 servings"_s, u"flour"_s}},
        {u"Makes about 24 cookies\n- flour"_s, std::nullopt, {u"flour"_s}},
        // Kept as the rules read them: the number after the word counts.
        {u"4 servings, 30 min\n- flour"_s, 30, {u"flour"_s}},
        // A second servings line is a loose line without an amount: dropped.
        {u"Serves 2\nServes 5\n- flour"_s, 2, {u"flour"_s}},
        {u"- This recipe makes 12 large cookies for you\n- flour"_s, 12,
         {u"This recipe makes 12 large cookies for you"_s, u"flour"_s}},
        {u"Serves 99999999999999999999\nServes 3\n- flour"_s, 3, {u"flour"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Recipe recipe = parsed(u"Cookies"_s, c.body);
        EXPECT_EQ(recipe.servings, c.servings);
        EXPECT_EQ(names(recipe), c.ingredients);
    }
}

TEST(Recipe, StepHeadingsJoinLines)
{
    // A numbered step heading ends the ingredients without a "Steps" heading. The lines up to the
    // next one join with a single space, and the blank line after "Schritt 4" doesn't cut "Bake."
    // off.
    const Recipe recipe = parsed(u"Bread"_s, u"## Ingredients\n- flour\n\nStep 1\nMix the flour\nwith water.\n\n"
                                             u"STEP 2:\nKnead.\n**Paso 3**\nAmasar 5 Min.\n\nSchritt 4\n\nBake."_s);
    EXPECT_EQ(steps(recipe), (QStringList{u"Mix the flour with water."_s, u"Knead."_s, u"Amasar 5 Min."_s, u"Bake."_s}));
    ASSERT_EQ(recipe.steps.size(), 4);
    EXPECT_EQ(recipe.steps[2].minutes, 5);
}

TEST(Recipe, LongNumberedItemsStartTheSteps)
{
    const QString longStep = u"Preheat the oven and butter a large baking dish well first"_s;
    // The case depends on an item of more than 50 characters; this stops an edit of the text from
    // quietly making it a short one.
    ASSERT_GT(longStep.size(), 50);
    // Items 1 and 2 are short and stay ingredients despite their numbers. Item 3 is long and
    // switches to the steps, and the switch holds: "Slice." and the bullet after it are short but
    // become steps too.
    const Recipe recipe = parsed(u"Gratin"_s, u"Ingredients\n1. 4 potatoes\n2. 200 ml cream\n3. "_s + longStep
                                                  + u"\n4. Slice.\n- a note"_s);
    EXPECT_EQ(names(recipe), (QStringList{u"4 potatoes"_s, u"200 ml cream"_s}));
    EXPECT_EQ(steps(recipe), (QStringList{longStep, u"Slice."_s, u"a note"_s}));
}

TEST(Recipe, NoHeadings)
{
    const QString longLine = QString(95, u'x');
    const QString longItem = u"- "_s + QString(40, u'y') + u' ' + QString(35, u'z');
    // Without headings each line is judged alone. The title, the loose "Enjoy!", the tag, the
    // image and the links are dropped; an amount or a short bullet makes an ingredient; a number
    // in front or a long line makes a step.
    const Recipe recipe = parsed(u"Quick"_s, u"Quick\n2 eggs\nEnjoy!\n- butter\n1. Whisk the eggs.\n"_s + longLine
                                                 + u'\n' + longItem + u"\n#recipe\n![photo](a.png)\n"
                                                 u"https://example.com/x\n[https://example.com](https://example.com)"_s);
    EXPECT_EQ(names(recipe), (QStringList{u"2 eggs"_s, u"butter"_s}));
    EXPECT_EQ(steps(recipe), (QStringList{u"Whisk the eggs."_s, longLine, longItem.mid(2)}));
}

TEST(Recipe, TheNewRecipeTemplate)
{
    const Recipe recipe = parsed(u"New Recipe"_s, Recipe::templateText());
    EXPECT_EQ(recipe.servings, 2);
    // The empty "- " and "1. " items of the template must not turn into blank entries.
    EXPECT_TRUE(recipe.ingredients.isEmpty());
    EXPECT_TRUE(recipe.steps.isEmpty());
    EXPECT_EQ(Recipe::templateText(), u"# New Recipe\n\n#recipe\n\nServes 2\n\n## Ingredients\n- \n\n## Steps\n1. "_s);
    // Under another title the heading is skipped as a heading.
    EXPECT_TRUE(Recipe::parse(u"Soup"_s, Recipe::templateText()).ingredients.isEmpty());
}

TEST(Recipe, Durations)
{
    struct Case {
        QString text;
        std::optional<double> minutes;
    };
    // Values are compared exactly, so 20 seconds is written as a division and not as a rounded
    // decimal. A decimal comma is read, 1,5 hours being 90 minutes, but "1½ hours" gives no
    // duration.
    const QList<Case> cases = {
        {u"Bake for 10-15 minutes"_s, 15},     {u"Rest 30 seconds"_s, 0.5},
        {u"Cook 2 hrs"_s, 120},                {u"Hornear 10 a 12 minutos"_s, 12},
        {u"5 Min. ruhen lassen"_s, 5},          {u"Simmer 1½ hours"_s, std::nullopt},
        {u"Preheat to 180 degrees"_s, std::nullopt},
        // Kept as the rules read them: only the first duration counts.
        {u"1 hour 30 minutes"_s, 60},           {u"Simmer 1,5 Stunden"_s, 90},
        {u"Ruhen 20 Sekunden"_s, 20.0 / 60.0},  {u"Bake 10 to 12 min"_s, 12},
    };
    for (const Case &c : cases) EXPECT_EQ(Recipe::minutes(c.text), c.minutes) << c.text.toStdString();
}

TEST(Recipe, ListItems)
{
    EXPECT_EQ(Recipe::listItemText(u"- [x] milk "_s), u"milk"_s);
    EXPECT_EQ(Recipe::listItemText(u"12) step"_s), u"step"_s);
    // A marker counts only with a space behind it, which also keeps the amount "1.5 cups" from
    // being read as item 1.
    EXPECT_EQ(Recipe::listItemText(u"-milk"_s), std::nullopt);
    EXPECT_EQ(Recipe::listItemText(u"1.5 cups"_s), std::nullopt);
}

} // namespace
