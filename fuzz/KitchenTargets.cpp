// Entries for the kitchen's readers: ingredient lines and shopping items,
// recipe notes, the remembered grocery sections, the kept recipe answers
// ("Recipes.json" and its synced rows) and what a language model answers.
#include "FuzzTargets.h"

#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/Ingredient.h"
#include "Kitchen/ExtractedRecipe.h"
#include "Kitchen/Recipe.h"
#include "Kitchen/RecipeReader.h"
#include "Kitchen/ShoppingList.h"
#include "Platform/Blanks.h"

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

void ingredient(QByteArrayView data)
{
    const QString input = text(data);
    // Empty input still gives one empty line, so the parsers below meet that case as well.
    for (const QString &line : input.split(u'\n')) {
        const Ingredient read = Ingredient::parse(line);
        check(Blanks::trimmed(read.name) == read.name, "an ingredient's name is trimmed");
        // The unit is lowered before the lookup, so one kept in the line's own case passes.
        check(!read.unit || Ingredient::units().contains(read.unit->toLower()), "a unit is one of the unit words");
        // Results dropped here and below have no property to check; the calls run so that crashes
        // and sanitizer reports can surface.
        if (read.amount) Ingredient::amountText(*read.amount);
        read.scaled(2.5).text();
        Ingredient::itemKey(line);
        const ShoppingList::ParsedItem item = ShoppingList::parseItem(line);
        check(!item.source || line.contains(ShoppingList::sourceSeparator), "a source follows the separator");
        // Two routes to the same answer: a keyword that is found by only one of them, or filed
        // differently, is a finding.
        check(GroceryClassifier::keywordCategory(line) == GroceryClassifier::keywordCategoryByScan(line),
              "the keyword index answers as the scan");
    }
    // This takes the whole input with its line breaks, not one line at a time as above.
    for (const QString &piece : ShoppingList::splitItems(input))
        check(!piece.isEmpty() && Blanks::trimmed(piece) == piece, "typed items are trimmed and not empty");
    if (const auto number = Ingredient::number(input)) Ingredient::amountText(*number);
}

void recipe(QByteArrayView data)
{
    const QString body = text(data);
    // The body keeps its first line, so the parser sees the title twice: as the title and as the
    // body's opening line.
    const QString title = body.section(u'\n', 0, 0);
    const Recipe read = Recipe::parse(title, body);
    for (qsizetype i = 0; i < read.steps.size(); ++i) {
        // Ids equal positions: 0, 1, 2 and so on, with no gap or repeat.
        check(read.steps[i].id == i, "steps are numbered in order");
        check(!read.steps[i].text.isEmpty(), "no step is empty");
    }
    // With a CR already there, the replacement would turn CR LF into CR CR LF, a different text,
    // and the comparison below would no longer be a fair one.
    if (body.contains(u'\r')) return;
    QString crlf = body;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    check(Recipe::parse(title, crlf) == read, "a recipe reads alike with CR LF line endings");
}

void groceries(QByteArrayView data)
{
    const auto read = GroceryClassifier::Saved::fromJson(data.toByteArray());
    // Refusing the bytes is a proper outcome; only what was accepted has to survive being written
    // and read.
    if (!read) return;
    const auto again = GroceryClassifier::Saved::fromJson(read->toJson());
    check(again && *again == *read, "remembered sections read back from what is written of them");
}

void recipeAnswers(QByteArrayView data)
{
    const QByteArray bytes = data.toByteArray();
    const auto answers = RecipeReader::decodeAnswers(bytes);
    // Decoding gives a collection here, not an optional, so whatever was made of damaged bytes
    // goes through the round trip too.
    check(RecipeReader::decodeAnswers(RecipeReader::encodeAnswers(answers)) == answers,
          "kept answers read back from what is written of them");
    // The same bytes as one synced row's value.
    if (const auto row = ExtractedRecipe::fromJson(bytes)) {
        // Both sides are optionals, so a second read that fails is a finding, just like one that
        // differs.
        check(ExtractedRecipe::fromJson(row->toJson()) == row, "a row's answer reads back from what is written");
        const Recipe recipe = Recipe::fromModelAnswer(u"T"_s, *row);
        check(recipe.ingredients.size() == row->ingredients.size(), "every answered ingredient is taken");
        check(recipe.steps.size() == row->steps.size(), "every answered step is taken");
    }
}

void modelAnswer(QByteArrayView data)
{
    const QString answer = text(data);
    QString why;
    const auto read = ExtractedRecipe::fromModelAnswer(answer, &why);
    // Both directions count: a reason given beside a successful read is as much a finding as a
    // refusal without one.
    check(read.has_value() == why.isEmpty(), "an answer is read, or there is a reason why not");
    if (read) {
        check(!read->servings || *read->servings > 0, "servings are more than 0 or none");
        for (const QStringList *lines : {&read->ingredients, &read->steps})
            for (const QString &line : *lines)
                check(!line.isEmpty() && line.trimmed() == line, "answered lines are trimmed and not empty");
        check(ExtractedRecipe::fromJson(read->toJson()) == read, "a read answer is kept as read");
    }
    // Tried on every answer, whether or not a recipe was read from it. The section's name must
    // occur in the answer's key, so a section cannot come from nothing.
    if (const auto section = GroceryClassifier::categoryFromAnswer(answer))
        check(GroceryClassifier::key(answer).contains(GroceryCategories::rawValue(*section)),
              "the section answered is named in the answer");
}

} // namespace wenk::fuzz
