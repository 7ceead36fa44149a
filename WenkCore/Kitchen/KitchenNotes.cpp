#include "Kitchen/KitchenNotes.h"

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

// Case and diacritics folded independently of the locale, "ß" as "ss",
// white space and line breaks trimmed.
QString foldedWord(QStringView part)
{
    QString word = Text::folded(part, Text::FoldCase | Text::FoldDiacritics);
    word.replace(u"ß"_s, u"ss"_s);
    return word.trimmed();
}

bool hasRecipeComponent(const QString &path, bool lowerFirst)
{
    const QString text = lowerFirst ? Text::lowercased(path) : path;
    for (const QStringView part : QStringView(text).split(u'/', Qt::SkipEmptyParts))
        if (recipeWords().contains(foldedWord(part))) return true;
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

QString kitchenSymbol(const Note &note)
{
    if (isShoppingListNote(note)) return u"cart"_s;
    if (isRecipeNote(note)) return u"fork.knife"_s;
    return u"doc.text"_s;
}

} // namespace wenk
