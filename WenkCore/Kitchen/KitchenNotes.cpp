/*
 * Sorts notes into shopping lists, recipes and plain documents by comparing their tags and folder
 * with fixed word sets. Shopping tags are compared whole, recipe tags and folder paths component
 * by component, with a short cut for plain ASCII components. The symbol choice asks the shopping
 * test first, so a note tagged both "shopping" and "recipe" gets the cart.
 */
#include "Kitchen/KitchenNotes.h"

#include "Kitchen/KitchenText.h"
#include "Model/Note.h"
#include "Platform/Text.h"

#include <QSet>
#include <QStringList>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QSet<QString> &shoppingWords()
{
    static const QSet<QString> words = {u"shopping"_s, u"groceries"_s,        u"grocery"_s, u"shoppinglist"_s,
                                        u"einkauf"_s,  u"einkaufsliste"_s,    u"compras"_s, u"lista de compras"_s,
                                        u"mercado"_s,  u"supermercado"_s};
    return words;
}

const QSet<QString> &recipeWords()
{
    static const QSet<QString> words = {u"recipe"_s,  u"recipes"_s, u"receta"_s,  u"recetas"_s, u"rezept"_s,
                                        u"rezepte"_s, u"ricetta"_s, u"ricette"_s, u"cooking"_s, u"cocina"_s};
    return words;
}

// Whether one component, folded, is a recipe word. A plain ASCII component
// folds by lower-casing alone, which spares the full lower-casing and
// folding for nearly every tag and folder of a library.
bool isRecipeWord(QStringView part, bool lowerFirst)
{
    for (const QChar c : part)
        if (c.unicode() >= 0x80)
            return recipeWords().contains(KitchenText::folded(lowerFirst ? Text::lowercased(part.toString()) : part));
    const QStringView trimmed = part.trimmed();
    // A recipe word of another length needs these bounds widened: an ASCII component outside 6 to
    // 7 units is turned down before the set is asked.
    if (trimmed.size() < 6 || trimmed.size() > 7) return false; // the lengths of the recipe words
    return recipeWords().contains(trimmed.toString().toLower());
}

bool hasRecipeComponent(const QString &path, bool lowerFirst)
{
    // Empty components are skipped: "food//recipes" tries "food" and "recipes", and an empty path
    // tries nothing. Without a slash the whole path is the one component.
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0) end = path.size();
        if (end > start && isRecipeWord(QStringView(path).mid(start, end - start), lowerFirst)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool isShoppingListNote(const Note &note)
{
    for (const QString &tag : note.tags())
        if (shoppingWords().contains(Text::lowercased(tag))) return true;
    return false;
}

bool isRecipeNote(const Note &note)
{
    for (const QString &tag : note.tags())
        if (hasRecipeComponent(tag, true)) return true;
    return hasRecipeComponent(note.folderPath, false);
}

QString kitchenSymbol(const Note &note, const QString &otherwise)
{
    if (isShoppingListNote(note)) return u"cart"_s;
    if (isRecipeNote(note)) return u"fork.knife"_s;
    return otherwise;
}

} // namespace wenk
