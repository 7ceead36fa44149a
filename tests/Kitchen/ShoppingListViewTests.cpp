/*
 * Checks a shopping list built from a Markdown note: first as model rows, then through clicks and
 * keys on the widget, and at the end the two helpers for delayed ticks and fixed-width digits. The
 * list tests put notes into the fixture's library, point a model or view at one by its id, act on
 * rows looked up by name, and compare both the rows and the note's text. Time moves when a test
 * advances the clock, so a delayed write can be checked one millisecond before and exactly when it
 * lands. Models and views use the fixture's services and must be gone before the fixture tears
 * down.
 */
#include "KitchenViewFixture.h"

#include "Appearance/TabularDigits.h"
#include "Appearance/Theme.h"
#include "Kitchen/ShoppingListView.h"
#include "Todos/DeferredTicks.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace wenk {
namespace {

using namespace Qt::StringLiterals;

// Six sections, an item with a source, a ticked one, and lines that are no items.
const QString weekly = u"# Weekly\n\n#shopping\n\n"
                       u"- [ ] 2 apples\n"
                       u"- [ ] milk\n"
                       u"- [ ] bread\n"
                       u"- [ ] 500 g chicken\n"
                       u"- [ ] 3 tomatoes — Pasta\n"
                       u"- [ ] spaghetti\n"
                       u"- [ ] cinnamon\n"
                       u"- [x] eggs\n"
                       u"- [ ] @today\n"
                       u"- [ ] 12\n"_s;

class ShoppingListModelTest : public test::KitchenViewFixture {
protected:
    std::unique_ptr<ShoppingListModel> list;

    void TearDown() override
    {
        // The model goes first: left to the destructor, it would still be alive while the
        // fixture's TearDown takes its surroundings apart.
        list.reset();
        KitchenViewFixture::TearDown();
    }

    // Writes a one-note library and points a new model at that note. The reference belongs to
    // `list`, so it dangles after the next open() or list.reset().
    ShoppingListModel &open(const QString &text, const QString &file = u"list.md"_s)
    {
        folderLibrary({{file, text}});
        list = std::make_unique<ShoppingListModel>(services());
        list->setNote(idOf(file));
        return *list;
    }
};

TEST_F(ShoppingListModelTest, SectionsInTheirOrderThenTheCart)
{
    ShoppingListModel &model = open(weekly);
    // Each section header ends in its number of items. "3 tomatoes — Pasta" is drawn by its name
    // with the source in brackets, and the open sections add up to 2+1+1+1+1+1+1 = 8, the number
    // the counts text gives.
    EXPECT_EQ(shown(model), (QStringList{
                                u"# Fruit & Vegetables 2"_s, u"apples"_s, u"tomatoes (Pasta)"_s,
                                u"# Bakery 1"_s, u"bread"_s,
                                u"# Meat & Fish 1"_s, u"chicken"_s,
                                u"# Dairy & Eggs 1"_s, u"milk"_s,
                                u"# Pantry 1"_s, u"spaghetti"_s,
                                u"# Spices & Condiments 1"_s, u"cinnamon"_s,
                                u"# Other 1"_s, u"12"_s, // no name: the whole text stands for it
                                u"v In the Cart 1"_s, u"[x] eggs"_s,
                            }));
    EXPECT_EQ(model.title(), u"Weekly"_s);
    EXPECT_EQ(model.countsText(), u"8 to buy · 1 in the cart"_s) << "a to-do of markers only is no item";
    // The quantity is missing from the row's text above but is still held in the parsed item.
    EXPECT_EQ(model.rows()[rowNamed(model, u"chicken"_s)].item.ingredient.quantityText(), u"500 g"_s);
}

TEST_F(ShoppingListModelTest, NoNoteShowsTheEmptyList)
{
    folderLibrary({});
    list = std::make_unique<ShoppingListModel>(services());
    // A fresh random id belongs to no note, so the title falls back to a general one, and the
    // counts leave out the cart part because nothing is ticked.
    list->setNote(QUuid::createUuid());
    EXPECT_EQ(list->title(), u"Shopping List"_s);
    EXPECT_EQ(list->countsText(), u"0 to buy"_s);
    EXPECT_EQ(shown(*list), QStringList{u"(empty)"_s});
    EXPECT_FALSE(list->add(u"milk"_s)) << "nowhere to add: the field keeps its text";
}

TEST_F(ShoppingListModelTest, AddingTypedItems)
{
    // One call of add(): the note's items before it, the text typed, and what must follow.
    // `empties` is the value add() returns, which tells the field whether to clear itself.
    struct Case {
        QString name;
        QString lines; // the list's items before
        QString typed;
        QString added; // the lines appended
        bool empties;
    };
    // Commas, semicolons and line breaks all separate items. A typed "Eggs" matches an open "6
    // eggs — Pancakes", so case, quantity and source do not count in the comparison. It still
    // returns true, because the item is already on the list.
    const QList<Case> cases{
        {u"three pieces"_s, u""_s, u"milk, 2 bread, eggs"_s, u"- [ ] milk\n- [ ] 2 bread\n- [ ] eggs"_s, true},
        {u"open beside it: nothing, and the field empties"_s, u"- [ ] 6 eggs — Pancakes\n"_s, u"Eggs"_s, u""_s, true},
        {u"ticked beside it: added"_s, u"- [x] 6 eggs — Pancakes\n"_s, u"Eggs"_s, u"- [ ] Eggs"_s, true},
        {u"only separators keep the field"_s, u""_s, u",; ,"_s, u""_s, false},
        {u"typed pieces are not compared with each other"_s, u""_s, u"milk; milk"_s, u"- [ ] milk\n- [ ] milk"_s,
         true},
        {u"one of two already there"_s, u"- [ ] Milk\n"_s, u"milk\nbutter"_s, u"- [ ] butter"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString before = u"# List\n\n#shopping\n\n"_s + c.lines;
        // The case's name doubles as the file name, so every case gets a note of its own.
        ShoppingListModel &model = open(before, c.name + u".md"_s);
        EXPECT_EQ(model.add(c.typed), c.empties);
        // Comparing the whole text also shows that the earlier lines are untouched and that no
        // line break follows the last added item.
        EXPECT_EQ(textOf(c.name + u".md"_s), before + c.added);
        // Drops the model before the next round's open() sets up the library again, which happens
        // before the old model would be replaced.
        list.reset();
    }
}

TEST_F(ShoppingListModelTest, AnAddThatCannotBeWrittenKeepsTheField)
{
    ShoppingListModel &model = open(u"# List\n\n#shopping\n\n- [ ] tea\n"_s);
    // Takes the file away behind the model's back, so that the note is still known but its text
    // can no longer be read.
    QFile::remove(library.file(u"list.md"_s));
    store->rescan(true);
    // The case needs a known note without readable text. If the store forgets the note or still
    // has its text, add() would be tested on something else, so the test is skipped instead of
    // failing.
    if (!store->note(model.noteID())) GTEST_SKIP() << "the store dropped the note with its file";
    if (store->currentText(*store->note(model.noteID()))) GTEST_SKIP() << "the text is still held in memory";
    EXPECT_FALSE(model.add(u"milk"_s));
}

TEST_F(ShoppingListModelTest, ATapShowsTheTickAtOnceAndWritesItHalfASecondLater)
{
    ShoppingListModel &model = open(u"# L\n\n#shopping\n\n- [ ] milk\n- [ ] bread\n"_s);
    const QString before = textOf(u"list.md"_s);
    model.tap(rowNamed(model, u"milk"_s));
    // While the tick waits, milk stays in its section, drawn ticked, and the section still counts
    // it. It moves to the cart once the note is written.
    EXPECT_EQ(shown(model), (QStringList{u"# Bakery 1"_s, u"bread"_s, u"# Dairy & Eggs 1"_s, u"[x] milk"_s}));
    model.tap(rowNamed(model, u"milk"_s)); // a second tap within the delay
    // One millisecond short of the delay the file must be unchanged; the single millisecond after
    // it makes the write due.
    clock.advance(ShoppingListModel::tickDelayMs - 1);
    EXPECT_EQ(textOf(u"list.md"_s), before);
    clock.advance(1);
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [x] milk\n- [ ] bread\n"_s);
    // Leaves time for a write from the second tap. If that tap toggled the line again, milk would
    // be open here.
    clock.advance(2000);
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [x] milk\n- [ ] bread\n"_s) << "twice ticks once";
    EXPECT_EQ(shown(model), (QStringList{u"# Bakery 1"_s, u"bread"_s, u"v In the Cart 1"_s, u"[x] milk"_s}));

    // A cart item opens again at once.
    model.tap(rowNamed(model, u"milk"_s, true));
    // Unticking is written without the clock moving, and the next check shows that it leaves no
    // timer behind.
    EXPECT_EQ(textOf(u"list.md"_s), before);
    EXPECT_EQ(clock.pending(), 0);
}

TEST_F(ShoppingListModelTest, TicksAndDeletesActOnTheLineAsSeen)
{
    const QString text = u"# L\n\n#shopping\n\n- [ ] milk\n- [ ] bread\n"_s;
    ShoppingListModel &model = open(text);
    const QUuid id = model.noteID();

    // A line inserted above before the tick lands: the tapped item still ticks.
    model.tap(rowNamed(model, u"bread"_s));
    // Bread moves from the second item to the third. A tick that went by position would now hit
    // milk, which has taken bread's old place.
    store->updateText(id, u"# L\n\n#shopping\n\n- [ ] jam\n- [ ] milk\n- [ ] bread\n"_s, true);
    clock.advance(ShoppingListModel::tickDelayMs);
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [ ] jam\n- [ ] milk\n- [x] bread\n"_s);

    // One that no longer reads the same is left alone, and no longer drawn ticked.
    model.tap(rowNamed(model, u"milk"_s));
    store->updateText(id, u"# L\n\n#shopping\n\n- [ ] jam\n- [ ] oat milk\n- [x] bread\n"_s, true);
    clock.advance(ShoppingListModel::tickDelayMs);
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [ ] jam\n- [ ] oat milk\n- [x] bread\n"_s);
    // The tick was dropped, so the row must not go on showing a state that was never written.
    EXPECT_FALSE(model.rows()[rowNamed(model, u"oat milk"_s)].ticked);

    // A delete from a menu opened before the note changed: the same rule.
    const int jam = rowNamed(model, u"jam"_s);
    // The menu is kept as a value, and its Delete remembers jam as it was when the menu was built.
    const auto menu = model.rowMenu(jam);
    // Jam moves from the first item to the second, so a delete by position would take tea.
    store->updateText(id, u"# L\n\n#shopping\n\n- [ ] tea\n- [ ] jam\n- [ ] oat milk\n- [x] bread\n"_s, true);
    menu.last().action();
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [ ] tea\n- [ ] oat milk\n- [x] bread\n"_s);
}

TEST_F(ShoppingListModelTest, TheCartFoldsAndClears)
{
    // The indented "oat" counts as an item of its own, while the ticked line without text is left
    // out of the counts: two in the cart, although three lines are ticked.
    ShoppingListModel &model = open(u"# L\n\n#shopping\n\n- [x] milk\n  - [x] oat\n- [ ] bread\n- [x] \n"_s);
    EXPECT_EQ(model.countsText(), u"1 to buy · 2 in the cart"_s);
    model.toggleCart();
    // A folded cart keeps its header and its count; the mark in front changes from "v" to ">".
    EXPECT_EQ(shown(model), (QStringList{u"# Bakery 1"_s, u"bread"_s, u"> In the Cart 2"_s}));
    model.toggleCart();
    EXPECT_EQ(shown(model).last(), u"[x] oat"_s);
    // Clearing deletes every ticked to-do, also one without text.
    model.clearCart();
    // All three ticked lines go, the indented one and the blank one included, though the counts
    // spoke of two.
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [ ] bread\n"_s);
    // With nothing ticked left, the cart's header disappears too.
    EXPECT_EQ(shown(model), (QStringList{u"# Bakery 1"_s, u"bread"_s}));
}

TEST_F(ShoppingListModelTest, MovingAnItemRegroupsEveryListAndLeavesTheText)
{
    folderLibrary({{u"a.md"_s, u"# A\n\n#shopping\n\n- [ ] tomatoes\n- [ ] rice\n"_s},
                   {u"b.md"_s, u"# B\n\n#shopping\n\n- [ ] 4 Tomatoes — Salad\n"_s}});
    // Both models share the same services, which is how a choice made in one can reach the other.
    ShoppingListModel a(services()), b(services());
    a.setNote(idOf(u"a.md"_s));
    b.setNote(idOf(u"b.md"_s));
    const QString textA = textOf(u"a.md"_s), textB = textOf(u"b.md"_s);

    const auto menu = a.rowMenu(rowNamed(a, u"tomatoes"_s));
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0].title, u"Move to Section"_s);
    // The submenu offers twelve sections, more than the note shows, and the index used here and
    // for the action below relies on their fixed order.
    ASSERT_EQ(menu[0].children.size(), 12);
    EXPECT_EQ(menu[0].children[5].title, u"Pantry"_s);
    EXPECT_EQ(menu[1].title, u"Delete"_s);
    menu[0].children[5].action();

    // Tomatoes come before rice because items in a section keep the order of the note. In the
    // other note "4 Tomatoes — Salad" moves as well, so the choice goes by the name, whatever its
    // case, quantity or source.
    EXPECT_EQ(shown(a), (QStringList{u"# Pantry 2"_s, u"tomatoes"_s, u"rice"_s}));
    EXPECT_EQ(shown(b), (QStringList{u"# Pantry 1"_s, u"Tomatoes (Salad)"_s}));
    // The choice of section is not written into either note.
    EXPECT_EQ(textOf(u"a.md"_s), textA);
    EXPECT_EQ(textOf(u"b.md"_s), textB);
}

TEST_F(ShoppingListModelTest, ATickedItemsMenuOffersOnlyDelete)
{
    ShoppingListModel &model = open(u"# L\n\n#shopping\n\n- [x] milk\n"_s);
    const auto menu = model.rowMenu(rowNamed(model, u"milk"_s, true));
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0].title, u"Delete"_s);
    EXPECT_TRUE(menu[0].destructive);
    // With nothing left to buy there are no sections above, so the cart's header is row 0.
    EXPECT_TRUE(model.rowMenu(0).isEmpty()) << "the cart's header has no menu";
}

TEST_F(ShoppingListModelTest, AnotherNoteStartsAfresh)
{
    folderLibrary({{u"a.md"_s, u"# A\n\n#shopping\n\n- [x] tea\n- [ ] jam\n"_s},
                   {u"b.md"_s, u"# B\n\n#shopping\n\n- [x] rice\n"_s}});
    ShoppingListModel model(services());
    model.setNote(idOf(u"a.md"_s));
    // Sets up both kinds of state that must not carry over, a folded cart and a waiting tick,
    // before the note is changed.
    model.toggleCart();
    model.tap(rowNamed(model, u"jam"_s));
    model.setNote(idOf(u"b.md"_s));
    EXPECT_TRUE(model.cartOpen());
    EXPECT_TRUE(model.ticking().pending().isEmpty());
    clock.advance(1000);
    EXPECT_EQ(textOf(u"a.md"_s), u"# A\n\n#shopping\n\n- [x] tea\n- [ ] jam\n"_s) << "a forgotten tick never lands";
}

// ---- The widget ----

class ShoppingListViewTest : public test::KitchenViewFixture {
protected:
    std::unique_ptr<ShoppingListView> view;

    void TearDown() override
    {
        view.reset();
        KitchenViewFixture::TearDown();
    }

    // Builds a new view, replacing the last one, so an earlier reference is no longer valid. The
    // window is made active because a field can have the keyboard focus only in an active window,
    // and the short spin lets the window settle before rows are measured and clicked.
    ShoppingListView &show(const QUuid &id, const Theme &theme = Theme::paper())
    {
        view = std::make_unique<ShoppingListView>(services());
        view->setTheme(theme);
        view->setNote(id);
        view->resize(700, 900);
        view->show();
        QApplication::setActiveWindow(view.get());
        test::spin(20);
        return *view;
    }

    // Clicks the middle of a row, or a point measured from its top left corner. A null offset
    // means the middle, so the corner itself cannot be asked for. The click goes to the viewport,
    // where a list view receives its mouse events.
    void clickRow(int row, QPoint offset = {})
    {
        const QRect rect = view->rowRect(row);
        const QPoint at = offset.isNull() ? rect.center() : rect.topLeft() + offset;
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(ShoppingListViewTest, ClicksTickOpenAndFold)
{
    folderLibrary({{u"list.md"_s, u"# L\n\n#shopping\n\n- [ ] milk\n- [x] tea\n"_s}});
    ShoppingListView &shown = show(idOf(u"list.md"_s));
    EXPECT_EQ(shown.titleLabel()->text(), u"L"_s);
    EXPECT_EQ(shown.countsLabel()->text(), u"1 to buy · 1 in the cart"_s);
    EXPECT_FALSE(shown.sortedMark()->isVisible());

    clickRow(rowNamed(shown.model(), u"milk"_s));
    EXPECT_TRUE(shown.model().rows()[rowNamed(shown.model(), u"milk"_s)].ticked);
    clock.advance(ShoppingListModel::tickDelayMs);
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [x] milk\n- [x] tea\n"_s);
    EXPECT_EQ(shown.countsLabel()->text(), u"0 to buy · 2 in the cart"_s);

    // The cart header: its chevron folds, "Clear 2" clears.
    const int header = int(shown.model().rows().size()) - 3;
    ASSERT_EQ(shown.model().rows()[header].kind, ShoppingRow::Kind::cartHeader);
    // Folding removes rows below the header and none above it, so this rectangle and the index
    // stay good for the second click.
    const QRect headerRect = shown.rowRect(header);
    QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {},
                      ShoppingRowDelegate::cartToggleRect(headerRect).center());
    EXPECT_FALSE(shown.model().cartOpen());
    // Read again after the fold, because the place of the clear button is worked out from the row
    // as well as the rectangle.
    const ShoppingRow cart = shown.model().rows()[header];
    QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {},
                      ShoppingRowDelegate::clearRect(headerRect, cart).center());
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n"_s);
    EXPECT_EQ(shown.countsLabel()->text(), u"0 to buy"_s);
}

TEST_F(ShoppingListViewTest, ReturnAddsAndEmptiesTheFieldOnlyWhenDone)
{
    folderLibrary({{u"list.md"_s, u"# L\n\n#shopping\n\n"_s}});
    ShoppingListView &shown = show(idOf(u"list.md"_s));
    shown.addField()->setFocus();
    QTest::keyClicks(shown.addField(), u",; ,"_s);
    QTest::keyClick(shown.addField(), Qt::Key_Return);
    // add() found no item between the separators and returned false, so what was typed stays.
    EXPECT_EQ(shown.addField()->text(), u",; ,"_s);
    shown.addField()->clear();
    QTest::keyClicks(shown.addField(), u"milk, 2 bread"_s);
    QTest::keyClick(shown.addField(), Qt::Key_Return);
    EXPECT_EQ(shown.addField()->text(), QString());
    EXPECT_TRUE(shown.addField()->hasFocus()) << "the field stays for the next entry";
    EXPECT_EQ(textOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [ ] milk\n- [ ] 2 bread"_s);
}

TEST_F(ShoppingListViewTest, TheSortingMarkShowsWhenTheModelIsThere)
{
    folderLibrary({{u"list.md"_s, u"# L\n\n#shopping\n\n- [ ] milk\n"_s}});
    ShoppingListView &shown = show(idOf(u"list.md"_s));
    EXPECT_FALSE(shown.sortedMark()->isVisible());
    // The switch is followed by a real edit of the note, which gives the view a reason to look
    // again at whether the model is there.
    modelAvailable = true;
    store->updateText(idOf(u"list.md"_s), u"# L\n\n#shopping\n\n- [ ] milk\n- [ ] jam\n"_s, true);
    EXPECT_TRUE(shown.sortedMark()->isVisible());
    EXPECT_EQ(shown.sortedMark()->toolTip(), u"Sorted by the on-device model"_s);
}

TEST_F(ShoppingListViewTest, Screenshots)
{
    folderLibrary({{u"list.md"_s, weekly}, {u"empty.md"_s, u"# Party\n\n#shopping\n\n"_s}});
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        ShoppingListView &shown = show(idOf(u"list.md"_s), theme);
        const QImage picture = shown.grab().toImage();
        // The bottom left corner lies below the last row, so it must show the theme's plain
        // background.
        EXPECT_EQ(picture.pixelColor(3, picture.height() - 3), theme.editorBG);
        save(shown, u"list"_s, theme.id);
        // Ends the view that `shown` refers to; the reference must not be used after this.
        view.reset();
        save(show(idOf(u"empty.md"_s), theme), u"empty-list"_s, theme.id);
        view.reset();
    }
}

// ---- The one deferred-tick mechanism ----

TEST(DeferredTicks, LandsOnceAfterItsDelayAndNeverAfterItIsGone)
{
    test::ManualClock clock;
    QStringList landed;
    {
        // Lives in an inner block so that it is destroyed while the clock still exists and can be
        // asked what is pending.
        DeferredTicks ticks(clock, 500);
        ticks.start(u"a"_s, [&] { landed << u"a"_s; });
        clock.advance(200);
        // Started at 200 ms, this one would be due at 700. The first stays due at 500: nothing has
        // landed at 499, and at 500 the first action runs, not this one.
        ticks.start(u"a"_s, [&] { landed << u"a again"_s; }); // a second tap while it waits
        EXPECT_TRUE(ticks.isPending(u"a"_s));
        clock.advance(299);
        EXPECT_TRUE(landed.isEmpty());
        clock.advance(1);
        EXPECT_EQ(landed, QStringList{u"a"_s});
        EXPECT_FALSE(ticks.isPending(u"a"_s));
        // Takes the time to 1000 ms, past the 700 at which the second start would be due.
        clock.advance(500);
        EXPECT_EQ(landed, QStringList{u"a"_s}) << "the second landing finds the key gone";

        ticks.start(u"b"_s, [&] { landed << u"b"_s; });
        ticks.clear();
        clock.advance(500);
        EXPECT_EQ(landed, QStringList{u"a"_s}) << "a cleared key does not land";

        // Left waiting on purpose, so that the end of the block has something to cancel.
        ticks.start(u"c"_s, [&] { landed << u"c"_s; });
    }
    EXPECT_EQ(clock.pending(), 0) << "the ticks' end cancels what still waits";
}

// The leftmost column with ink in a picture of `text` drawn right-aligned.
int inkLeftOfLastDigits(const QString &text, const QString &mask)
{
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are changed and read directly.
        QPainter painter(&image);
        QFont font = ShoppingRowDelegate::font(12, QFont::Medium);
        painter.setFont(font);
        painter.setPen(Qt::black);
        TabularDigits::draw(painter, QRectF(0, 0, 180, 40), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Blank out the leading digits that differ, so only the shared tail is compared.
    const QFontMetricsF metrics(ShoppingRowDelegate::font(12, QFont::Medium));
    const double tail = TabularDigits::width(metrics, mask);
    // The text ends at x = 180, so a tail 8 wide would blank columns 0 to 171 and keep the rest.
    for (int x = 0; x < int(180 - tail); ++x)
        for (int y = 0; y < 40; ++y) image.setPixel(x, y, qRgb(255, 255, 255));
    // Going column by column makes the first hit the leftmost one. Pale edge pixels of 128 or more
    // do not count as ink.
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 40; ++y)
            if (qGray(image.pixel(x, y)) < 128) return x;
    return -1;
}


TEST(TabularDigits, EveryDigitTakesOneCellSoNumbersLineUp)
{
    const QFontMetricsF metrics(ShoppingRowDelegate::font(12, QFont::Medium));
    const double cell = TabularDigits::width(metrics, u"0"_s);
    for (const QString &digits : {u"1111"_s, u"8888"_s, u"1480"_s})
        EXPECT_DOUBLE_EQ(TabularDigits::width(metrics, digits), 4 * cell) << digits.toStdString();
    // Only the "1" takes a cell; the "½" is measured like ordinary text, together with the space
    // and the letters.
    EXPECT_DOUBLE_EQ(TabularDigits::width(metrics, u"1 ½ cups"_s),
                     cell + metrics.horizontalAdvance(u" ½ cups"_s));
    // A "0" ending a number sits in the same place after a 1 as after an 8.
    const int afterOne = inkLeftOfLastDigits(u"10"_s, u"0"_s);
    // Also rules out -1, so two pictures without ink could not pass as equal.
    EXPECT_GT(afterOne, 0);
    EXPECT_EQ(afterOne, inkLeftOfLastDigits(u"80"_s, u"0"_s));
}

} // namespace
} // namespace wenk
