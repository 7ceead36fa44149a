// Entries for the kitchen's readers: ingredient lines and shopping items,
// recipe notes, and the remembered grocery sections.
#include "FuzzTargets.h"

#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/Ingredient.h"
#include "Kitchen/Recipe.h"
#include "Kitchen/ShoppingList.h"
#include "Platform/Blanks.h"

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

void ingredient(QByteArrayView data)
{
    const QString input = text(data);
    for (const QString &line : input.split(u'\n')) {
        const Ingredient read = Ingredient::parse(line);
        check(Blanks::trimmed(read.name) == read.name, "an ingredient's name is trimmed");
        check(!read.unit || Ingredient::units().contains(read.unit->toLower()), "a unit is one of the unit words");
        if (read.amount) Ingredient::amountText(*read.amount);
        read.scaled(2.5).text();
        Ingredient::itemKey(line);
        const ShoppingList::ParsedItem item = ShoppingList::parseItem(line);
        check(!item.source || line.contains(ShoppingList::sourceSeparator), "a source follows the separator");
        check(GroceryClassifier::keywordCategory(line) == GroceryClassifier::keywordCategoryByScan(line),
              "the keyword index answers as the scan");
    }
    for (const QString &piece : ShoppingList::splitItems(input))
        check(!piece.isEmpty() && Blanks::trimmed(piece) == piece, "typed items are trimmed and not empty");
    if (const auto number = Ingredient::number(input)) Ingredient::amountText(*number);
}

void recipe(QByteArrayView data)
{
    const QString body = text(data);
    const QString title = body.section(u'\n', 0, 0);
    const Recipe read = Recipe::parse(title, body);
    for (qsizetype i = 0; i < read.steps.size(); ++i) {
        check(read.steps[i].id == i, "steps are numbered in order");
        check(!read.steps[i].text.isEmpty(), "no step is empty");
    }
    if (body.contains(u'\r')) return;
    QString crlf = body;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    check(Recipe::parse(title, crlf) == read, "a recipe reads alike with CR LF line endings");
}

void groceries(QByteArrayView data)
{
    const auto read = GroceryClassifier::Saved::fromJson(data.toByteArray());
    if (!read) return;
    const auto again = GroceryClassifier::Saved::fromJson(read->toJson());
    check(again && *again == *read, "remembered sections read back from what is written of them");
}

} // namespace wenk::fuzz
