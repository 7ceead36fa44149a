/*
 * Checks how a note is recognised as a shopping list or a recipe, and which symbol follows from
 * that. Shopping lists are found by a whole tag alone, recipes by one component of a tag or of the
 * folder path. Each case builds a fresh note from its text and, where it matters, a folder.
 */
#include "Kitchen/KitchenNotes.h"
#include "Model/Note.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUuid>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

Note note(const QString &text, const QString &folder = {})
{
    const QDateTime now = QDateTime::currentDateTime();
    Note made(QUuid::createUuid(), text, now, now);
    made.folderPath = folder;
    return made;
}

TEST(KitchenNotes, ShoppingListsByWholeTag)
{
    struct Case {
        QString text;
        bool shopping;
    };
    // Capitals are ignored, but the tag must match as a whole: "#Einkauf" counts and
    // "#einkauf/woche" does not. The closing # in "#lista de compras#" lets a tag hold spaces.
    const QList<Case> cases = {
        {u"# List\n#shopping"_s, true},
        {u"# List\n#Groceries"_s, true},
        {u"# List\n#lista de compras#"_s, true},
        {u"# List\n#einkaufsliste"_s, true},
        {u"# List\n#Einkauf"_s, true},
        {u"# List\n#einkauf/woche"_s, false},
        {u"# List\n#shopping/weekly"_s, false},
        {u"# List\n#shop"_s, false},
        {u"# List"_s, false},
    };
    for (const Case &c : cases) EXPECT_EQ(isShoppingListNote(note(c.text)), c.shopping) << c.text.toStdString();
    // The folder is not looked at.
    EXPECT_FALSE(isShoppingListNote(note(u"# List"_s, u"shopping"_s)));
}

TEST(KitchenNotes, RecipesByTagOrFolderComponent)
{
    struct Case {
        QString text;
        QString folder;
        bool recipe;
    };
    // Here one part between slashes is enough, first or last, so both "#recipes/dinner" and
    // "#dinner/recipe" count. A part must still match as a whole, which rules out "My Recipes",
    // "#recipebook" and "#recipe-ideas".
    const QList<Case> cases = {
        {u"# Soup\n#recipes/dinner"_s, {}, true},
        {u"# Soup\n#Rezepte"_s, {}, true},
        {u"# Soup\n#dinner/recipe"_s, {}, true},
        {u"# Soup"_s, u"Kochen/Rezepte"_s, true},
        {u"# Soup"_s, u"Recipes/Italian"_s, true},
        {u"# Soup"_s, u"Cocína"_s, true},
        {u"# Soup"_s, u"Recetas/Postres"_s, true},
        {u"# Soup\n#Ricette"_s, {}, true},
        {u"# Soup\n#recipe-ideas"_s, {}, false},
        {u"# Soup"_s, u"My Recipes"_s, false},
        {u"# Soup\n#recipebook"_s, {}, false},
        {u"# Soup"_s, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isRecipeNote(note(c.text, c.folder)), c.recipe) << c.text.toStdString() << " in " << c.folder.toStdString();
}

TEST(KitchenNotes, SymbolPrefersTheShoppingList)
{
    EXPECT_EQ(kitchenSymbol(note(u"# A\n#shopping #recipe"_s)), u"cart"_s);
    EXPECT_EQ(kitchenSymbol(note(u"# A\n#recipe"_s)), u"fork.knife"_s);
    EXPECT_EQ(kitchenSymbol(note(u"# A"_s)), u"doc.text"_s);
    // The second argument is a fallback for a note that is neither list nor recipe; in the next
    // line the recipe's own symbol wins over it.
    EXPECT_EQ(kitchenSymbol(note(u"# A"_s), u"star"_s), u"star"_s);
    EXPECT_EQ(kitchenSymbol(note(u"# A\n#recipe"_s), u"star"_s), u"fork.knife"_s);
}

} // namespace
