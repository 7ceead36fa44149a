/*
 * Checks the model and the sheet that put a recipe's ingredients on a shopping list note, against
 * a library of Markdown files that each test writes first. Some tests drive the model directly
 * through its list, its chosen set and add; others click the sheet's boxes and button and read the
 * note's text afterwards. Ingredients are known by their index in the recipe, so the order in
 * pancakes() gives the numbers in the expectations their meaning.
 */
#include "KitchenViewFixture.h"

#include "Appearance/Theme.h"
#include "Kitchen/AddToShoppingListSheet.h"
#include "Kitchen/KitchenNotes.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace wenk {
namespace {

using namespace Qt::StringLiterals;

// Index 0 is flour, 1 egg, 2 milk and 3 salt. Salt has no amount, which covers a line that scaling
// must leave as it is.
Recipe pancakes()
{
    Recipe recipe;
    recipe.title = u"Pancakes"_s;
    for (const QString &line : {u"200 g flour"_s, u"1 egg"_s, u"300 ml milk"_s, u"salt"_s})
        recipe.ingredients.append(Ingredient::parse(line));
    return recipe;
}

class AddToShoppingListTest : public test::KitchenViewFixture {
protected:
    // A QSet iterates in no fixed order, so the indices are sorted before they are compared with a
    // written list.
    static QList<int> sorted(const QSet<int> &set)
    {
        QList<int> list(set.cbegin(), set.cend());
        std::sort(list.begin(), list.end());
        return list;
    }

    QList<Note> shoppingNotes() const
    {
        QList<Note> found;
        for (const Note &note : store->notes())
            if (isShoppingListNote(note)) found.append(note);
        return found;
    }
};

// In each case the chosen and the on-list indices split the four ingredients between them. In the
// second case "2 Eggs" matches "1 egg" and "Milk — Cake" matches "300 ml milk", which leaves 0 and
// 3 checked.
TEST_F(AddToShoppingListTest, StartsOnTheNewestListWithWhatItLacksChecked)
{
    struct Case {
        QString name;
        QString items;
        QList<int> chosen;
        QList<int> onList;
    };
    const QList<Case> cases{
        {u"nothing there"_s, u""_s, {0, 1, 2, 3}, {}},
        {u"matching ignores case, plural and a source"_s, u"- [ ] 2 Eggs\n- [ ] Milk — Cake\n"_s, {0, 3}, {1, 2}},
        {u"a ticked item does not count"_s, u"- [x] 2 Eggs\n"_s, {0, 1, 2, 3}, {}},
        {u"all open there"_s, u"- [ ] flour\n- [ ] eggs\n- [ ] milk\n- [ ] Salt\n"_s, {}, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = c.name + u".md"_s;
        folderLibrary({{file, u"# List\n\n#shopping\n\n"_s + c.items}});
        AddToShoppingListModel model(*store, pancakes(), 1.0);
        model.appear();
        EXPECT_EQ(model.listID(), idOf(file));
        EXPECT_EQ(sorted(model.chosen()), c.chosen);
        QList<int> on;
        for (int i = 0; i < 4; ++i)
            if (model.isOnList(i)) on << i;
        EXPECT_EQ(on, c.onList);
        EXPECT_EQ(model.canAdd(), !c.chosen.isEmpty());
        // The list goes before the next round, or it would still be there as a second candidate
        // for the newest list.
        QFile::remove(library.file(file));
        store->rescan(true);
    }
}

TEST_F(AddToShoppingListTest, AllOnTheListReadsAddZeroItemsDisabled)
{
    folderLibrary({{u"list.md"_s, u"# List\n\n#shopping\n\n- [ ] flour\n- [ ] egg\n- [ ] milk\n- [ ] salt\n"_s}});
    AddToShoppingListSheet sheet(*store, pancakes(), 1.0, Theme::paper());
    EXPECT_EQ(sheet.addButton()->text(), u"Add 0 Items"_s);
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    for (QCheckBox *box : sheet.boxes()) EXPECT_FALSE(box->isChecked());
    // The sheet is never shown here, so isVisible would be false for every mark. isHidden tells
    // only whether a mark was hidden explicitly.
    for (QLabel *mark : sheet.marks()) EXPECT_FALSE(mark->isHidden());

    // An item already on the list can still be checked by hand, and the button's count, wording
    // and enabled state follow.
    sheet.boxes()[0]->click();
    EXPECT_EQ(sheet.addButton()->text(), u"Add 1 Item"_s);
    EXPECT_TRUE(sheet.addButton()->isEnabled());
}

TEST_F(AddToShoppingListTest, AddWritesScaledLinesInTheRecipesOrder)
{
    folderLibrary({{u"list.md"_s, u"# List\n\n#shopping\n\n- [ ] bread\n"_s}});
    AddToShoppingListSheet sheet(*store, pancakes(), 2.0, Theme::paper());
    // The factor 2.0 is applied to the amounts: 200 g becomes 400 g, and further down 1 egg
    // becomes "2 egg", with the name left in its singular form.
    EXPECT_EQ(sheet.boxes()[0]->text(), u"400 g flour"_s);
    EXPECT_EQ(sheet.model().addTitle(), u"Add 4 Items"_s);
    // Unchecked and checked again in another order: the recipe's order stays.
    sheet.boxes()[2]->click();
    sheet.boxes()[0]->click();
    sheet.boxes()[0]->click();
    sheet.boxes()[2]->click();
    QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // New lines go after the item already there, each ending with the recipe's title as its
    // source. The text has no newline at its end.
    EXPECT_EQ(textOf(u"list.md"_s), u"# List\n\n#shopping\n\n- [ ] bread\n- [ ] 400 g flour — Pancakes\n"
                                    u"- [ ] 2 egg — Pancakes\n- [ ] 600 ml milk — Pancakes\n- [ ] salt — Pancakes"_s);
}

TEST_F(AddToShoppingListTest, ChangingTheListOnlyUnchecks)
{
    folderLibrary({{u"a.md"_s, u"# A\n\n#shopping\n\n- [ ] milk\n"_s},
                   {u"b.md"_s, u"# B\n\n#shopping\n\n- [ ] flour\n"_s}});
    AddToShoppingListModel model(*store, pancakes(), 1.0);
    model.appear();
    const QUuid first = *model.listID();
    // The test does not fix which of the two files counts as the newest, so the other one is
    // worked out from what the model picked.
    const QUuid other = first == idOf(u"a.md"_s) ? idOf(u"b.md"_s) : idOf(u"a.md"_s);
    const QList<int> start = sorted(model.chosen());
    // Either list has exactly one of the four ingredients open, so three stay checked whichever
    // came first.
    EXPECT_EQ(start.size(), 3);

    model.setList(AddToShoppingListModel::newListMarker);
    EXPECT_FALSE(model.listID());
    EXPECT_EQ(sorted(model.chosen()), start) << "a new list keeps the boxes";
    model.setList(other);
    // If the model began on a.md, milk was unchecked at the start and flour goes now, which leaves
    // egg and salt. Beginning on b.md ends with the same two.
    EXPECT_EQ(model.chosen().size(), 2) << "what is open on the other list is unchecked";
    model.setList(first);
    EXPECT_EQ(model.chosen().size(), 2) << "never checked again";
}

TEST_F(AddToShoppingListTest, NoListOrADeletedOneGivesANewList)
{
    folderLibrary({{u"list.md"_s, u"# List\n\n#shopping\n\n"_s}});
    AddToShoppingListModel model(*store, pancakes(), 1.0);
    model.appear();
    ASSERT_EQ(model.listID(), idOf(u"list.md"_s));
    // The list is trashed after the model has picked it, so add() meets an id that no longer
    // stands for a usable list and has to make a new note.
    store->trash(idOf(u"list.md"_s));
    store->rescan(true);
    ASSERT_TRUE(model.add());
    const QList<Note> made = shoppingNotes();
    ASSERT_EQ(made.size(), 1);
    EXPECT_NE(made[0].id, idOf(u"list.md"_s));
    EXPECT_TRUE(made[0].text().startsWith(u"# Shopping List\n\n#shopping\n\n- [ ] 200 g flour — Pancakes\n"_s));

    // Two sheets adding to a new list make two lists.
    AddToShoppingListModel first(*store, pancakes(), 1.0), second(*store, pancakes(), 1.0);
    first.setList(AddToShoppingListModel::newListMarker);
    second.setList(AddToShoppingListModel::newListMarker);
    first.setChosen(3, true);
    second.setChosen(3, true);
    ASSERT_TRUE(first.add());
    ASSERT_TRUE(second.add());
    // One list was made by the first add() above and one by each of these two models.
    EXPECT_EQ(shoppingNotes().size(), 3);
}

TEST_F(AddToShoppingListTest, NothingWrittenBeepsAndStaysOpen)
{
    folderLibrary({{u"list.md"_s, u"# List\n\n#shopping\n\n"_s}});
    AddToShoppingListSheet sheet(*store, pancakes(), 1.0, Theme::paper());
    sheet.show();
    // The list's text can no longer be read: nothing can be written to it.
    const QUuid id = idOf(u"list.md"_s);
    QFile::remove(library.file(u"list.md"_s));
    // The test needs a list whose text is out of reach. If the store can still supply it, the
    // write could succeed and the expectations below would not apply.
    if (store->currentText(*store->note(id))) GTEST_SKIP() << "the store still holds the text";
    QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
    EXPECT_EQ(ui.beeps, 1);
    // An accepted dialog hides itself, so a sheet still visible shows that the failed add did not
    // close it.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.model().chosen().size(), 4) << "the choices stay";
}

// Nothing is asserted here: the sheet is saved once per theme for viewing. The list holds eggs, so
// the picture has both an item already on the list and items still to add.
TEST_F(AddToShoppingListTest, Screenshots)
{
    folderLibrary({{u"list.md"_s, u"# Weekly\n\n#shopping\n\n- [ ] 2 Eggs\n"_s}});
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        AddToShoppingListSheet sheet(*store, pancakes(), 2.0, theme);
        sheet.show();
        // Lets pending layout and paint events run before the picture is taken.
        test::spin(30);
        save(sheet, u"add-sheet"_s, theme.id);
    }
}

} // namespace
} // namespace wenk
