#pragma once

#include "Kitchen/GroceryCategory.h"
#include "Kitchen/Ingredient.h"
#include "Model/NoteTask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

class Note;
class NoteStore;
struct TodoLine;

// Shopping-list notes: their items are the note's to-do lines, "- [ ] 2 cups
// flour — Pancakes", where the text after the first " — " names the recipe
// the item came from. The reading is pure; the edits go through the store's
// updateText, and each says whether it wrote. Main thread only.
namespace ShoppingList {

// The separator before an item's source: space, em dash, space.
inline constexpr QStringView sourceSeparator = u" — ";

// The whole text of a new shopping-list note.
QString templateText();

struct ParsedItem {
    Ingredient ingredient;
    std::optional<QString> source; // the text after the first separator, unchanged
    friend bool operator==(const ParsedItem &, const ParsedItem &) = default;
};

// An item's text (the to-do text after its checkbox).
ParsedItem parseItem(QStringView text);
// The item texts typed into an add field: cut at ",", ";" and line breaks,
// trimmed, empty pieces dropped, order kept.
QStringList splitItems(QStringView typed);

// One item of a list note, in the note's line order.
struct Item {
    NoteTask task;
    Ingredient ingredient;
    std::optional<QString> source;
    friend bool operator==(const Item &, const Item &) = default;
};

// The note's items: its to-dos with some text, in line order, open and ticked.
QList<Item> items(const Note &note);

// The open items of one section, in the note's line order.
struct Group {
    GroceryCategory category;
    QList<Item> items;
    friend bool operator==(const Group &, const Group &) = default;
};

// The open items grouped by the section `categoryOf` gives their names, the
// sections in their declared order, empty ones left out. Timed as
// "shopping: group <n> items".
QList<Group> group(const QList<Item> &items, const std::function<GroceryCategory(const QString &name)> &categoryOf);

// The shopping-list notes of the store that are neither archived nor in the
// Trash, most recently modified first (ties keep the store's order).
QList<Note> shoppingLists(const NoteStore &store);

// Appends one open to-do line per item (each trimmed, its line breaks made
// spaces) at the end of the note, in the note's own line ending, and touches
// it. False when nothing was written: no items, no note, or no readable text.
bool addItems(NoteStore &store, const QStringList &items, const QUuid &note);

// Removes each ticked to-do with the lines nested under it, from the last to
// the first, except one whose block still holds an open to-do. False when
// nothing changed.
bool removeDoneItems(NoteStore &store, const QUuid &note);

// Removes the item's line with the lines nested under it; the line is found
// again by its text when the note changed meanwhile. False when it is gone.
bool removeItem(NoteStore &store, const TodoLine &line);

// Ticks or unticks the item's line, found again likewise. False when it is gone.
bool toggleItem(NoteStore &store, const TodoLine &line);

} // namespace ShoppingList
} // namespace wenk
