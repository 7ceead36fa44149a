#pragma once

#include <QString>

namespace wenk {

class Note;

// What kind of kitchen note a note is, by its tags and folder.
// Pure tests on the note's derived fields; no effect.

// A tag of the note, lower-cased as a whole, is one of the shopping words
// ("shopping", "groceries", "einkaufsliste", "lista de compras", ...). A
// nested tag such as shopping/weekly does not count; the folder is not looked at.
bool isShoppingListNote(const Note &note);

// A "/"-separated component of one of the note's tags or of its folder path,
// folded (case and accents ignored, "ß" read as "ss") and trimmed, is one of
// the recipe words ("recipe", "rezepte", "ricette", "cocina", ...). Whole
// components only: a folder "My Recipes" is no recipe folder.
bool isRecipeNote(const Note &note);

// The symbol shown for a note: "cart" for a shopping list, else "fork.knife"
// for a recipe, else `otherwise` (a plain document, or the caller's own).
QString kitchenSymbol(const Note &note, const QString &otherwise = QStringLiteral("doc.text"));

} // namespace wenk
