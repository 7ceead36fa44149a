/*
 * Checks how a shopping list is read from a note and edited in place. The first tests work on
 * plain strings and a single Note; those on the ShoppingListStore fixture go through a store,
 * where each edit names its note by id and returns whether it changed something. openFiles() has
 * to run before idOf(), textOf() or modifiedOf(), since these look the note up in the opened
 * store.
 */
#include "Kitchen/ShoppingList.h"

#include "Kitchen/GroceryClassifier.h"
#include "Model/Note.h"
#include "Platform/CorePerf.h"
#include "Todos/TodoLine.h"

#include "Store/NoteStoreFixture.h"

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Starting date for files and notes, far enough back that an edit made now can't match it. A note
// that still has it was left alone.
const QDateTime oldDate(QDate(2020, 1, 1), QTime(12, 0));

TEST(ShoppingListText, ItemsAndTypedInput)
{
    struct Case {
        QString text;
        QString name;
        std::optional<QString> source;
    };
    // The first dash with a space on both sides splits name from source, so "Bread — Sunday" stays
    // whole and "milk—Pancakes" is all name. The source isn't trimmed: of the two spaces after
    // "salt —", one belongs to the separator and the other is left as the source.
    const QList<Case> cases = {
        {u"2 cups flour — Pancakes"_s, u"flour"_s, u"Pancakes"_s},
        {u"flour — Bread — Sunday"_s, u"flour"_s, u"Bread — Sunday"_s},
        {u"milk"_s, u"milk"_s, std::nullopt},
        {u"milk—Pancakes"_s, u"milk—Pancakes"_s, std::nullopt},
        {u"salt —  "_s, u"salt"_s, u" "_s},
    };
    for (const Case &c : cases) {
        const ShoppingList::ParsedItem item = ShoppingList::parseItem(c.text);
        EXPECT_EQ(item.ingredient.name, c.name) << c.text.toStdString();
        EXPECT_EQ(item.source, c.source) << c.text.toStdString();
    }
    EXPECT_EQ(ShoppingList::parseItem(u"2 cups flour — Pancakes"_s).ingredient.quantityText(), u"2 cups"_s);

    EXPECT_EQ(ShoppingList::splitItems(u"milk, eggs; bread"_s), (QStringList{u"milk"_s, u"eggs"_s, u"bread"_s}));
    // Items are trimmed outside but keep inner spaces, and CR LF between eggs and butter leaves no
    // empty item.
    EXPECT_EQ(ShoppingList::splitItems(u" milk,\t2 bread ,eggs\r\nbutter\n"_s),
              (QStringList{u"milk"_s, u"2 bread"_s, u"eggs"_s, u"butter"_s}));
    EXPECT_TRUE(ShoppingList::splitItems(u" , ;; \n "_s).isEmpty());
    EXPECT_EQ(ShoppingList::templateText(), u"# Shopping List\n\n#shopping\n\n"_s);
}

TEST(ShoppingListText, GroupsOpenItemsBySection)
{
    const QDateTime now = QDateTime::currentDateTime();
    const Note note(QUuid::createUuid(),
                    u"# List\n#shopping\n- [ ] Bananas\n- [ ] bread\n- [x] apples\n- [ ]   \n- [ ] Zaatar\n"
                    u"- [ ] 2 kg Äpfel — Strudel\n- [ ] @today\n"_s,
                    now, now);
    const QList<ShoppingList::Item> items = ShoppingList::items(note);
    QStringList names;
    for (const auto &item : items) names.append(item.ingredient.name);
    EXPECT_EQ(names, (QStringList{u"Bananas"_s, u"bread"_s, u"apples"_s, u"Zaatar"_s, u"Äpfel"_s}));
    EXPECT_EQ(items[4].source, u"Strudel"_s);

    QStringList timing;
    CorePerf::setLog([&](const QString &line) { timing.append(line); });
    // The caller supplies the category, so grouping can be tested with keywords alone; a name
    // without a match, such as Zaatar, falls to other.
    const auto groups = ShoppingList::group(items, [](const QString &name) {
        return GroceryClassifier::keywordCategory(name).value_or(GroceryCategory::other);
    });
    // The callback holds a reference to the local list, so it has to be taken out before the test
    // returns. It goes before the first ASSERT, which could leave early.
    CorePerf::setLog({});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].category, GroceryCategory::produce);
    ASSERT_EQ(groups[0].items.size(), 2);
    EXPECT_EQ(groups[0].items[0].task.line, 2);
    EXPECT_EQ(groups[0].items[1].task.line, 7);
    EXPECT_EQ(groups[1].category, GroceryCategory::bakery);
    EXPECT_EQ(groups[2].category, GroceryCategory::other);
    ASSERT_EQ(timing.size(), 1);
    // The 4 are Bananas, bread, Zaatar and Äpfel; the ticked apples are left out of the groups.
    EXPECT_TRUE(timing[0].startsWith(u"  shopping: group 4 items: "_s)) << timing[0].toStdString();
}

class ShoppingListStore : public NoteStoreFixture {
protected:
    // The date is set after writing, because writing gives the file a new one, and before the
    // store opens and reads it.
    void openFiles(const QList<std::pair<QString, QString>> &files)
    {
        for (const auto &[name, text] : files) {
            writeFile(path(name), text.toUtf8());
            setModified(path(name), oldDate);
        }
        makeStore();
        open();
    }
    // Gives a null id when there is no note at the path, where textOf() and modifiedOf() expect
    // one.
    QUuid idOf(const QString &relative) const
    {
        const Note *note = noteAt(relative);
        return note ? note->id : QUuid();
    }
    QString textOf(const QString &relative) const { return noteAt(relative)->loadText().value_or(u"<none>"_s); }
    QDateTime modifiedOf(const QString &relative) const { return noteAt(relative)->modified; }
};

TEST_F(ShoppingListStore, AddsItemsInTheNotesLineEnding)
{
    struct Case {
        QString text;
        QStringList items;
        QString expected;
    };
    // New items start on their own line without doubling a final line break, so "x" and "x\n" end
    // up alike, and an empty note gets no leading break. A note with CR LF gets CR LF between its
    // items. Breaks inside an item become spaces, so "#secret" can't start a line of its own.
    const QList<Case> cases = {
        {ShoppingList::templateText(), {u"milk"_s, u" eggs\t"_s},
         u"# Shopping List\n\n#shopping\n\n- [ ] milk\n- [ ] eggs"_s},
        {u"x"_s, {u"milk"_s}, u"x\n- [ ] milk"_s},
        {u"x\n"_s, {u"milk"_s}, u"x\n- [ ] milk"_s},
        {QString(), {u"milk"_s, u""_s}, u"- [ ] milk\n- [ ] "_s},
        {u"x\r\ny"_s, {u"milk"_s, u"eggs"_s}, u"x\r\ny\r\n- [ ] milk\r\n- [ ] eggs"_s},
        {u"x"_s, {u"milk\n#secret\rjam"_s}, u"x\n- [ ] milk #secret jam"_s},
    };
    QList<std::pair<QString, QString>> files;
    // Each case gets its own file, named after its index, so one opened store serves the whole
    // table.
    for (qsizetype i = 0; i < cases.size(); ++i) files.append({u"%1.md"_s.arg(i), cases[i].text});
    openFiles(files);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text.toStdString());
        const QString file = u"%1.md"_s.arg(i);
        EXPECT_TRUE(ShoppingList::addItems(*store, cases[i].items, idOf(file)));
        EXPECT_EQ(textOf(file), cases[i].expected);
        EXPECT_NE(modifiedOf(file), oldDate);
    }
}

TEST_F(ShoppingListStore, NothingToAddChangesNothing)
{
    openFiles({{u"list.md"_s, ShoppingList::templateText()}});
    EXPECT_FALSE(ShoppingList::addItems(*store, {}, idOf(u"list.md"_s)));
    // An id the store doesn't know is refused just like an empty list of items.
    EXPECT_FALSE(ShoppingList::addItems(*store, {u"milk"_s}, QUuid::createUuid()));
    EXPECT_EQ(textOf(u"list.md"_s), ShoppingList::templateText());
    EXPECT_EQ(modifiedOf(u"list.md"_s), oldDate);
    EXPECT_TRUE(store->dirty().isEmpty());
}

TEST_F(ShoppingListStore, ClearingTickedItemsKeepsOpenOnes)
{
    struct Case {
        QString text;
        QString expected;
    };
    // A ticked item goes with its indented lines, even "note" after a blank line, but stays while
    // an open item is nested under it: cheese is kept for feta, though brie goes. A capital X
    // counts as ticked. When the last line goes, the text ends as it did before, with or without a
    // line break.
    const QList<Case> cases = {
        {u"- [x] cheese\n  - [ ] feta\n  - [x] brie\n\n- [x] bread\n  sliced\n- [ ] milk"_s,
         u"- [x] cheese\n  - [ ] feta\n\n- [ ] milk"_s},
        {u"# L\n- [x] eggs\n  - [x] brown\n\n  note\n\nend"_s, u"# L\n\nend"_s},
        {u"- [X] a\n- [ ] b\n- [x] c"_s, u"- [ ] b"_s},
        {u"- [x] a\r\n- [ ] b\r\n- [x] c\r\n"_s, u"- [ ] b\r\n"_s},
    };
    QList<std::pair<QString, QString>> files;
    for (qsizetype i = 0; i < cases.size(); ++i) files.append({u"%1.md"_s.arg(i), cases[i].text});
    // With nothing ticked the call must report false and leave the date as it was.
    files.append({u"open.md"_s, u"- [ ] a\n- [ ] b"_s});
    openFiles(files);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text.toStdString());
        EXPECT_TRUE(ShoppingList::removeDoneItems(*store, idOf(u"%1.md"_s.arg(i))));
        EXPECT_EQ(textOf(u"%1.md"_s.arg(i)), cases[i].expected);
    }
    EXPECT_FALSE(ShoppingList::removeDoneItems(*store, idOf(u"open.md"_s)));
    EXPECT_EQ(modifiedOf(u"open.md"_s), oldDate);
}

TEST_F(ShoppingListStore, TickAndDeleteFindTheLineAgain)
{
    openFiles({{u"list.md"_s, u"- [ ] milk\n  - [ ] oat\n- [ ] eggs"_s}});
    const QUuid id = idOf(u"list.md"_s);
    const TodoLine milk = TodoLine::at(*store, id, 0);
    EXPECT_EQ(milk.text, u"- [ ] milk"_s);
    // A line inserted above moves milk down; the tick still lands on it.
    store->updateText(id, u"- [ ] bread\n- [ ] milk\n  - [ ] oat\n- [ ] eggs"_s, true);
    EXPECT_TRUE(ShoppingList::toggleItem(*store, milk));
    EXPECT_EQ(textOf(u"list.md"_s), u"- [ ] bread\n- [x] milk\n  - [ ] oat\n- [ ] eggs"_s);
    // The line now reads differently: the old reading finds nothing.
    EXPECT_FALSE(ShoppingList::toggleItem(*store, milk));
    EXPECT_FALSE(ShoppingList::removeItem(*store, milk));

    // Has to be read anew after the tick, since the text is now "- [x] milk".
    const TodoLine ticked = TodoLine::at(*store, id, 1);
    store->updateText(id, u"- [ ] eggs first\n- [ ] bread\n- [x] milk\n  - [ ] oat\n- [ ] eggs"_s, true);
    EXPECT_TRUE(ShoppingList::removeItem(*store, ticked));
    // The nested oat line goes with its parent. "eggs first" stays, though it now stands above the
    // line that was removed.
    EXPECT_EQ(textOf(u"list.md"_s), u"- [ ] eggs first\n- [ ] bread\n- [ ] eggs"_s);

    // Two lines that read alike: neither is guessed.
    store->updateText(id, u"- [ ] x\n- [ ] eggs\n- [ ] eggs"_s, true);
    EXPECT_FALSE(ShoppingList::removeItem(*store, TodoLine{id, 0, u"- [ ] eggs"_s}));
    EXPECT_FALSE(ShoppingList::removeItem(*store, TodoLine{id, 9, u"- [ ] y"_s}));
    EXPECT_FALSE(ShoppingList::removeItem(*store, TodoLine{QUuid::createUuid(), 0, u"- [ ] x"_s}));
    EXPECT_EQ(textOf(u"list.md"_s), u"- [ ] x\n- [ ] eggs\n- [ ] eggs"_s);
}

TEST_F(ShoppingListStore, ListsNewestFirstWithoutArchivedOrTrashed)
{
    makeStore();
    store->loadBuiltIn();
    QList<Note> notes;
    // The day is added to oldDate as the modified date, so a higher number means a newer note. The
    // returned id lets the result be compared without looking at the text.
    const auto add = [&](const QString &text, int day, bool archived = false, bool trashed = false) {
        Note note(QUuid::createUuid(), text, oldDate, oldDate.addDays(day));
        note.archived = archived;
        note.trashed = trashed;
        notes.append(note);
        return note.id;
    };
    const QUuid a = add(u"# A\n#shopping"_s, 1);
    const QUuid b = add(u"# B\n#groceries"_s, 3);
    // C and D are newer than the lists expected below, so either would come first if its flag were
    // ignored. E is the newest of all but has no shopping tag.
    add(u"# C\n#shopping"_s, 5, true);
    add(u"# D\n#shopping"_s, 6, false, true);
    add(u"# E\n#recipe"_s, 7);
    const QUuid f = add(u"# F\n#einkauf"_s, 1);
    store->setNotes(notes);
    QList<QUuid> ids;
    for (const Note &note : ShoppingList::shoppingLists(*store)) ids.append(note.id);
    // B leads with day 3; A and F share day 1 and come out in the order they were added.
    EXPECT_EQ(ids, (QList<QUuid>{b, a, f}));
}

} // namespace
