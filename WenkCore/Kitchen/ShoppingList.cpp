/*
 * Turns a note's to-do lines into shopping items and edits those lines as text. Reading runs from
 * the note's tasks through parseItem to items, which group then sorts into sections. The functions
 * that add or remove lines read the current text, split it into lines, change the list and hand
 * the joined result to write; toggling is left to the store. No state is kept between calls, so
 * line positions are worked out again for each edit.
 */
#include "Kitchen/ShoppingList.h"

#include "Kitchen/KitchenNotes.h"
#include "Model/Note.h"
#include "Model/TaskMove.h"
#include "Model/TextLines.h"
#include "Platform/Blanks.h"
#include "Platform/CorePerf.h"
#include "Platform/Regex.h"
#include "Store/NoteStore.h"
#include "Todos/TodoLine.h"

#include <algorithm>

namespace wenk::ShoppingList {

using namespace Qt::StringLiterals;

namespace {

// A note's lines with the endings they came with, so an edit joins them back
// in the note's own line ending.
struct Lines {
    QList<TextLines::Line> original;
    // The copy that edits change; `original` stays as split, because joined() takes the line
    // endings from it.
    QStringList texts;

    explicit Lines(const QString &text) : original(TextLines::split(text))
    {
        texts.reserve(original.size());
        for (const TextLines::Line &line : std::as_const(original)) texts.append(line.text);
    }

    QString joined() const { return TextLines::join(texts, original); }
};

// An item on one line: its line breaks would start lines of their own.
QString oneLine(QStringView item)
{
    QString text = Blanks::trimmed(item).toString();
    for (QChar &c : text)
        if (Regex::isLineTerminator(c.unicode())) c = u' ';
    // Trimmed again because a line break left at either end has become a space by now.
    return Blanks::trimmed(text).toString();
}

// The store's one write; whether the note now reads the new text.
bool write(NoteStore &store, const QUuid &id, const QString &text)
{
    store.updateText(id, text, true);
    // The note is read back from the store, so the result tells whether the text really arrived
    // there.
    const auto found = store.note(id);
    return found && store.currentText(*found) == text;
}

} // namespace

// Splits into five lines, the last one empty. addItems puts the first item in its place, which
// leaves one blank line below the tag.
QString templateText() { return u"# Shopping List\n\n#shopping\n\n"_s; }

ParsedItem parseItem(QStringView text)
{
    const qsizetype at = text.indexOf(sourceSeparator);
    if (at < 0) return {Ingredient::parse(text), std::nullopt};
    // Only the first separator cuts: "flour — Pancakes — Sunday" gives the ingredient "flour" and
    // the source "Pancakes — Sunday".
    return {Ingredient::parse(text.first(at)), text.sliced(at + sourceSeparator.size()).toString()};
}

QStringList splitItems(QStringView typed)
{
    static const Regex separators(u"[,;\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"_s);
    QStringList pieces;
    qsizetype start = 0;
    const QString text = typed.toString();
    // Takes the text from `start` up to `end`. For "milk, eggs;;bread" the cuts at 4, 10 and 11
    // give "milk", "eggs", an empty piece that is dropped, and "bread".
    const auto take = [&](qsizetype end) {
        const QStringView piece = Blanks::trimmed(QStringView(text).sliced(start, end - start));
        if (!piece.isEmpty()) pieces.append(piece.toString());
    };
    separators.forEachMatch(text, [&](const Regex::Match &match) {
        take(match.start());
        start = match.end();
        return true;
    });
    // No separator follows the last piece, so it is taken here; without any separator this is the
    // whole input.
    take(text.size());
    return pieces;
}

QList<Item> items(const Note &note)
{
    QList<Item> made;
    for (const NoteTask &task : note.tasks()) {
        if (Blanks::trimmed(task.text).isEmpty()) continue;
        ParsedItem parsed = parseItem(task.text);
        made.append({task, std::move(parsed.ingredient), std::move(parsed.source)});
    }
    return made;
}

QList<Group> group(const QList<Item> &items, const std::function<GroceryCategory(const QString &name)> &categoryOf)
{
    qsizetype open = 0;
    // Counted ahead of the measured work, as the number is part of the timing's label.
    for (const Item &item : items) open += item.task.done ? 0 : 1;
    return CorePerf::measure(u"shopping: group %1 items"_s.arg(open), [&] {
        std::array<QList<Item>, GroceryCategories::allCases.size()> bySection;
        // The category's numeric value is the index, so each value must be below the size of
        // allCases.
        for (const Item &item : items)
            if (!item.task.done) bySection[size_t(categoryOf(item.ingredient.name))].append(item);
        QList<Group> groups;
        // Walking allCases, not the items, gives the sections their declared order.
        for (const GroceryCategory category : GroceryCategories::allCases)
            if (!bySection[size_t(category)].isEmpty()) groups.append({category, bySection[size_t(category)]});
        return groups;
    });
}

QList<Note> shoppingLists(const NoteStore &store)
{
    QList<Note> lists;
    for (const Note &note : store.notes())
        if (!note.archived && !note.trashed && isShoppingListNote(note)) lists.append(note);
    std::stable_sort(lists.begin(), lists.end(), [](const Note &a, const Note &b) { return a.modified > b.modified; });
    return lists;
}

bool addItems(NoteStore &store, const QStringList &items, const QUuid &note)
{
    if (items.isEmpty()) return false;
    const auto found = store.note(note);
    const auto text = found ? store.currentText(*found) : std::nullopt;
    if (!text) return false;
    Lines lines(*text);
    // A text that ends with a line break (or the empty text) ends with an
    // empty line: the first item takes its place.
    if (lines.texts.last().isEmpty()) lines.texts.removeLast();
    for (const QString &item : items) lines.texts.append(u"- [ ] "_s + oneLine(item));
    return write(store, note, lines.joined());
}

bool removeDoneItems(NoteStore &store, const QUuid &note)
{
    const auto found = store.note(note);
    const auto text = found ? store.currentText(*found) : std::nullopt;
    if (!text) return false;
    // The tasks' line numbers are used as indexes into these lines, hence the range checks below.
    Lines lines(*text);
    // Which lines hold an open to-do, kept beside the lines as they go.
    QList<bool> open(lines.texts.size(), false);
    for (const NoteTask &task : found->tasks())
        if (!task.done && task.line >= 0 && task.line < open.size()) open[task.line] = true;
    bool removed = false;
    const QList<NoteTask> &tasks = found->tasks();
    for (auto task = tasks.crbegin(); task != tasks.crend(); ++task) {
        if (!task->done || task->line < 0 || task->line >= lines.texts.size()) continue;
        const TaskMove::Block block = TaskMove::blockRange(lines.texts, task->line);
        // An open to-do nested under a ticked one is still to buy.
        if (std::any_of(open.cbegin() + block.start, open.cbegin() + block.end, [](bool o) { return o; })) continue;
        lines.texts.remove(block.start, block.count());
        // Must shrink together with the lines, or the flags would describe the wrong ones.
        open.remove(block.start, block.count());
        removed = true;
    }
    return removed && write(store, note, lines.joined());
}

// Unlike removeDoneItems, this takes the whole block even when it holds open to-dos.
bool removeItem(NoteStore &store, const TodoLine &line)
{
    const auto found = store.note(line.note);
    const auto text = found ? store.currentText(*found) : std::nullopt;
    if (!text) return false;
    // Resolved in the same text that is split below, so the index fits those lines.
    const auto at = line.resolveIn(*text);
    if (!at) return false;
    Lines lines(*text);
    const TaskMove::Block block = TaskMove::blockRange(lines.texts, *at);
    if (block.count() == 0) return false;
    lines.texts.remove(block.start, block.count());
    return write(store, line.note, lines.joined());
}

bool toggleItem(NoteStore &store, const TodoLine &line)
{
    const auto at = line.resolve(store);
    if (!at) return false;
    const auto before = store.note(line.note);
    const auto text = before ? store.currentText(*before) : std::nullopt;
    store.toggleTask(line.note, *at);
    const auto after = store.note(line.note);
    // Success is judged by a changed text. Both sides are optional: if neither read gives a text
    // they compare equal, and the result is false.
    return after && store.currentText(*after) != text;
}

} // namespace wenk::ShoppingList
