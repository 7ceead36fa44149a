// The sidebar's widgets: symbols, the row's drawing, clicks,
// keys, dialogs and drops through real events, and screenshots.
#include "SidebarFixture.h"

#include "Appearance/SymbolIcons.h"
#include "MainWindow/MainWindow.h"
#include "Platform/Defaults.h"
#include "Sidebar/SidebarDelegate.h"
#include "Sidebar/SidebarDialogs.h"
#include "Sidebar/SidebarKeys.h"
#include "Sidebar/SidebarView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolTip>
#include <QToolButton>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Each test fills the library first, then calls makeWindow(), and from there drives the real list
// widget and checks what reached the model. Tests that need no window build only the sidebar model
// through the base fixture.
class SidebarView_ : public SidebarFixture {
protected:
    std::unique_ptr<MainWindow> window;

    // The window was built on *model, so it has to go before the base fixture takes down what it
    // owns.
    void TearDown() override
    {
        window.reset();
        SidebarFixture::TearDown();
    }

    // Shows a real window over the fixture's model, waits until it is exposed, and swaps the
    // services that reach outside the program for recorders. Call it after the notes, favourites
    // and defaults are set up.
    MainWindow &makeWindow()
    {
        // A test that has already made its model keeps it; otherwise one is made here over
        // whatever the library holds by now.
        if (!model) makeModel();
        window = std::make_unique<MainWindow>(*model);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Taken by reference, so the assignments below replace the sidebar model's own callbacks.
        // A copy would leave the originals in place.
        SidebarModel::Services &services = window->sidebarModel()->services();
        services.revealInFileManager = [this](const QString &path) { revealed << path; };
        services.copyText = [this](const QString &text) { copied << text; };
        services.chooseLibraryFolder = [this] { ++folderAsks; };
        settleWindow();
        return *window;
    }

    SidebarModel &side() const { return *window->sidebarModel(); }
    SidebarList &list() const { return *window->sidebarView()->list(); }

    // Brings rows and geometry up to date at once. The rebuild comes before the layout, because
    // the view can only place rows the model already has; a test that changes rows calls this
    // before asking for a cell.
    void settleWindow()
    {
        turns(3);
        side().rebuild();
        list().doItemsLayout();
    }

    // Gives a row's rectangle in viewport coordinates. It scrolls first, since scrolling moves
    // every row; for the same reason a rectangle kept from an earlier call can go stale once
    // another row is asked for. An unknown id is reported as a failure, but the function still
    // goes on with row -1.
    QRect cell(const QString &id) const
    {
        const int row = side().rowOf(id);
        EXPECT_GE(row, 0) << id.toStdString();
        list().scrollTo(side().index(row));
        return list().visualRect(side().index(row));
    }

    // Mouse events go to the viewport, because a scroll area's viewport is the widget that
    // receives them and whose coordinates cell() uses.
    void click(const QPoint &at) { QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at); }

    // A rich library: favourites, pinned tags and a tree.
    QList<QUuid> richLibrary()
    {
        // The tags cover nesting, a parent that exists only through its child (#work/plans gives
        // work), two notes below one parent, and a tag with a space, which needs the closing #.
        const QList<QUuid> ids = builtIn({u"# Launch plan\n#work/plans #work/q3\n- [ ] book the room\n- [ ] send the agenda"_s,
                                          u"# Groceries\n#shopping\n- [ ] oats\n- [x] pears"_s,
                                          u"# Tomato soup\n#recipes/soups"_s,
                                          u"# Reading list\n#books #work/reading"_s,
                                          u"# Garden\n#home/garden #home/garden/roses"_s,
                                          u"# Trip\n#road trip#"_s});
        // The first three notes become favourites: the launch plan, the groceries and the soup.
        for (const QUuid &id : ids.mid(0, 3)) store->setFavorite(u"note:"_s + upperID(id), true);
        // Pinned tags are one string with a tag on each line, so this pins two.
        defaults->set(u"pinnedTags"_s, u"work/plans\nshopping"_s);
        return ids;
    }
};

// ---- Symbols ----

TEST(SidebarSymbols, EverySymbolOfTheTableResolvesToAnIcon)
{
    // Goes through the whole table, so a symbol added there without a usable drawing fails here
    // under its own name.
    for (const QString &symbol : SymbolIcons::symbols()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(SymbolIcons::source(symbol).isEmpty());
        EXPECT_FALSE(SymbolIcons::icon(symbol).isNull());
        const QPixmap drawn = SymbolIcons::pixmap(symbol, 16, Qt::red);
        ASSERT_FALSE(drawn.isNull());
        // Drawn in the colour asked for, and not empty.
        const QImage image = drawn.toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only pixels more than half opaque are compared. Faint edge pixels are left out,
                // as their colour can be off by rounding. QColor::rgb() drops the alpha, so a
                // pixel of alpha 200 still equals plain red.
                if (pixel.alpha() > 128) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), QColor(Qt::red).rgb());
                }
            }
        // Without this count an entirely transparent picture would pass, since the colour check
        // above would never run.
        EXPECT_GT(inked, 4);
    }
    // An unknown name gives a null icon, which is what makes the isNull() checks in these tests
    // mean something.
    EXPECT_TRUE(SymbolIcons::icon(u"no.such.symbol"_s).isNull());
}

// Collects the symbol names that the built rows really carry and looks each one up. The library
// mixes tags, a folder and several kinds of favourite so that many kinds of row appear.
TEST_F(SidebarView_, EverySymbolTheSidebarDrawsIsInTheTable)
{
    richLibrary();
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    store->setFavorite(u"folder:"_s + library.path(), true);
    // A favourite whose file does not exist, next to one below whose file does, so both cases are
    // among the rows.
    store->setFavorite(u"file:/nowhere/Gone.md"_s, true);
    store->setFavorite(u"file:"_s + library.file(u"Ideas.md"_s), true);
    builtIn({u"# A\n#a/b #shopping"_s, u"# B\n#recipes"_s});
    makeModel();
    model->setScope(u"Sub"_s);
    makeSidebar();
    // These four are put in by hand, because the loop below picks up only what a row holds in
    // symbol or buttonSymbol.
    QSet<QString> used = {u"chevron.down"_s, u"chevron.right"_s, u"paintpalette"_s, u"slider.horizontal.3"_s};
    // A nested tag has a row only while its parent is open, so a is expanded before the rows are
    // built.
    sidebar->setExpanded(u"tag:a"_s, true);
    model->setScope(std::nullopt);
    for (const SidebarRow &r : sidebar->buildRows()) {
        if (!r.symbol.isEmpty()) used.insert(r.symbol);
        if (!r.buttonSymbol.isEmpty()) used.insert(r.buttonSymbol);
    }
    for (const QString &symbol : used) EXPECT_FALSE(SymbolIcons::icon(symbol).isNull()) << symbol.toStdString();
    // A fixed list checked against the table itself, so these names stay covered even when the
    // library above yields no row that uses them.
    for (const QString &symbol : {u"books.vertical"_s, u"folder"_s, u"folder.fill"_s, u"star"_s, u"cart"_s,
                                  u"fork.knife"_s, u"star.square.on.square"_s, u"note.text"_s, u"checklist"_s,
                                  u"clock"_s, u"archivebox"_s, u"trash"_s, u"pin"_s, u"number"_s, u"plus"_s, u"xmark"_s})
        EXPECT_TRUE(SymbolIcons::symbols().contains(symbol)) << symbol.toStdString();
}

// ---- The row ----

TEST(SidebarRowGeometry, PaddingsChevronAndHeights)
{
    // The disclosure has three states: nullopt for a row without a chevron, false for a closed one
    // and true for an open one. The geometry depends only on whether there is a value, not on
    // which.
    struct Case {
        int depth;
        std::optional<bool> disclosure;
        int leading;
        int trailing;
    };
    // Leading padding is 8 plus 14 for each level, so depth 3 gives 8 + 42 = 50. Trailing padding
    // is 10, or 4 when a chevron takes up the end of the row.
    const QList<Case> cases = {{0, std::nullopt, 8, 10}, {3, std::nullopt, 50, 10}, {1, false, 22, 4}, {2, true, 36, 4}};
    for (const Case &c : cases) {
        SidebarRow row;
        row.kind = SidebarRow::Kind::tag;
        row.depth = c.depth;
        row.disclosure = c.disclosure;
        EXPECT_EQ(SidebarDelegate::leadingPadding(row), c.leading);
        EXPECT_EQ(SidebarDelegate::trailingPadding(row), c.trailing);
        const QRect cell(0, 100, 224, SidebarDelegate::cellSize(row).height());
        // The row is inset by 10 on both sides, so a cell 224 wide leaves 204. It is 28 high in a
        // cell of 29, which leaves a gap of one pixel below.
        EXPECT_EQ(SidebarDelegate::rowRect(cell), QRect(10, 100, 204, 28));
        const QRect chevron = SidebarDelegate::chevronRect(row, cell);
        // The row's right edge is 10 + 204 = 214; less the trailing 4 and the chevron's 16, it
        // starts at 194. Its 20 pixels of height are centred in the row's 28, hence 100 + 4.
        if (c.disclosure) EXPECT_EQ(chevron, QRect(214 - 4 - 16, 104, 16, 20));
        else EXPECT_TRUE(chevron.isEmpty());
    }
    SidebarRow row;
    EXPECT_EQ(SidebarDelegate::cellSize(row).height(), 29);
}

// Paints one row into an image with the delegate alone, with no window, and compares pixels
// between states that differ in a single input.
TEST_F(SidebarView_, CountsAreDrawnOnlyWhileRevealedAndNeverBelowOne)
{
    builtIn({u"# A"_s});
    makeSidebar();
    SidebarDelegate delegate(*sidebar);
    delegate.setTheme(Theme::paper());
    // Gives the picture of the Notes row for one mix of count, selection and cursor. It changes
    // the shared sidebar model as it goes, so every call sets the flags it depends on again.
    const auto draw = [&](std::optional<int> count, bool shown, bool selected = false, bool cursor = false) {
        SidebarRow row;
        row.kind = SidebarRow::Kind::library;
        row.id = u"lib:notes"_s;
        row.title = u"Notes"_s;
        row.symbol = u"note.text"_s;
        row.count = count;
        row.selected = selected;
        sidebar->setCountsShown(shown);
        // Drawn through the real model row, changed for the picture.
        const_cast<QList<SidebarRow> &>(sidebar->rows())[sidebar->rowOf(u"lib:notes"_s)] = row;
        // The cursor is set up from three things together: the sidebar has the list focus, the
        // cursor is on this row, and the keyboard cursor is switched on. The other branch switches
        // off only the last.
        if (cursor) {
            model->setListFocus(ListFocus::sidebar);
            sidebar->setCursor(u"lib:notes"_s);
            sidebar->setKeyboardCursor(true);
        } else {
            sidebar->setKeyboardCursor(false);
        }
        // The size of one cell, filled with the sidebar's background, so pixels the delegate
        // leaves alone compare as background.
        QImage image(224, 29, QImage::Format_ARGB32);
        image.fill(Theme::paper().sidebarBG);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, sidebar->index(sidebar->rowOf(u"lib:notes"_s)));
        return image;
    };
    // Cuts out columns 150 to 209, where the count stands, so that the comparisons below see
    // nothing of the symbol or the title.
    const auto trailing = [](const QImage &image) { return image.copy(150, 0, 60, 28); };
    // The reference picture: counts are revealed but this row has none. Zero, a negative count and
    // a hidden count must all match it exactly.
    const QImage none = draw(std::nullopt, true);
    EXPECT_EQ(trailing(draw(0, true)), trailing(none));
    EXPECT_EQ(trailing(draw(-3, true)), trailing(none));
    EXPECT_EQ(trailing(draw(1, false)), trailing(none));
    // The counterpart to the three checks above: a count of 1 does change the cut-out, so they do
    // not pass merely because the region is always blank.
    EXPECT_NE(trailing(draw(1, true)), trailing(none));

    // Selected: the full selection fill; the cursor adds the accent outline.
    const Theme theme = Theme::paper();
    const QImage selected = draw(std::nullopt, false, true);
    EXPECT_EQ(selected.pixelColor(100, 2).rgb(), theme.sidebarSelection.rgb());
    const QImage both = draw(std::nullopt, false, true, true);
    // Sampled at mid-height, away from the outline, to show that the cursor leaves the fill as it
    // was. The next check samples the top edge, where the outline makes the difference.
    EXPECT_EQ(both.pixelColor(100, 14).rgb(), theme.sidebarSelection.rgb());
    EXPECT_NE(both.pixelColor(100, 0).rgb(), selected.pixelColor(100, 0).rgb());
    // The cursor alone: the half fill.
    const QImage cursorOnly = draw(std::nullopt, false, false, true);
    // The half fill has to differ from both the bare background and the full selection, or the
    // cursor could not be told from either.
    EXPECT_NE(cursorOnly.pixelColor(100, 14).rgb(), theme.sidebarBG.rgb());
    EXPECT_NE(cursorOnly.pixelColor(100, 14).rgb(), theme.sidebarSelection.rgb());
}

TEST_F(SidebarView_, AChevronClickTogglesAndARowClickSelects)
{
    // The one nested tag a/b is enough to give the parent a a row with a chevron.
    builtIn({u"# A\n#a/b #z"_s});
    MainWindow &w = makeWindow();
    (void)w;
    const QRect a = cell(u"tag:a"_s);
    const QRect chevron = SidebarDelegate::chevronRect(side().rows()[side().rowOf(u"tag:a"_s)], a);
    click(chevron.center());
    EXPECT_TRUE(side().isExpanded(u"tag:a"_s));
    // The click on the chevron opened the tag but left the selected place alone.
    EXPECT_EQ(model->sidebar(), SidebarItem::notes());
    // Opening a added a row for a/b, which needs a layout before it has a rectangle to click.
    settleWindow();
    click(cell(u"tag:a/b"_s).center());
    EXPECT_EQ(model->sidebar(), SidebarItem::tag(u"a/b"_s));
    // A click on a child's row selects it without closing the parent.
    EXPECT_TRUE(side().isExpanded(u"tag:a"_s));
    // Clicks on a header do nothing but its button.
    click(cell(u"header:tags"_s).topLeft() + QPoint(30, 20));
    EXPECT_EQ(model->sidebar(), SidebarItem::tag(u"a/b"_s));
}

TEST_F(SidebarView_, ADoubleClickRunsTheRowTwice)
{
    const QList<QUuid> ids = builtIn({u"# A"_s});
    store->setFavorite(u"note:"_s + upperID(ids[0]), true);
    MainWindow &w = makeWindow();
    (void)w;
    recordCommands();
    // Worked out once, so that all the events land on the same point, as in a real double click.
    const QPoint at = cell(u"fav:note:"_s + upperID(ids[0])).center();
    // What a double click sends: press, release, double click, release.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list().viewport(), Qt::LeftButton, {}, at);
    // One command for each of the two clicks. For a favourite that toggles or opens something, a
    // swallowed second click would show up here as 1.
    EXPECT_EQ(commands.count(u"favorite:note:"_s + upperID(ids[0])), 2);
}

TEST_F(SidebarView_, HeaderButtonsAskForAFolderAndClearTheScope)
{
    folderLibrary({{u"Projects/Client/Plan.md"_s, u"# Plan\n"_s}});
    MainWindow &w = makeWindow();
    (void)w;
    const SidebarRow locations = side().rows()[side().rowOf(u"header:locations"_s)];
    click(SidebarDelegate::headerButtonRect(locations, cell(u"header:locations"_s)).center());
    // The count comes from the replaced service, so no folder dialog opens during the test.
    EXPECT_EQ(folderAsks, 1);

    model->setSidebar(SidebarItem::folder(u"Projects/Client"_s));
    settleWindow();
    // The row is copied only after settling, because the button's rectangle is worked out from the
    // row and must match the state with a scope set.
    const SidebarRow header = side().rows()[side().rowOf(u"header:library"_s)];
    click(SidebarDelegate::headerButtonRect(header, cell(u"header:library"_s)).center());
    EXPECT_EQ(model->scope(), std::nullopt);
}

// A tooltip shows the name it holds as written, markup and all.
TEST_F(SidebarView_, TooltipsShowNamesAsText)
{
    // The folder's name is made of characters that a tooltip would read as rich text: a tag left
    // open and an image.
    folderLibrary({{u"Projects/<b>Client <img src=\"x\">/Plan.md"_s, u"# Plan\n"_s}});
    MainWindow &w = makeWindow();
    (void)w;
    model->setSidebar(SidebarItem::folder(u"Projects/<b>Client <img src=\"x\">"_s));
    settleWindow();
    const SidebarRow header = side().rows()[side().rowOf(u"header:library"_s)];
    const QPoint at = SidebarDelegate::headerButtonRect(header, cell(u"header:library"_s)).center();
    // A help event carries the position twice, in the viewport's coordinates to find the row and
    // in global ones to place the tooltip.
    QHelpEvent help(QEvent::ToolTip, at, list().viewport()->mapToGlobal(at));
    QApplication::sendEvent(list().viewport(), &help);
    const QString expected = u"Show everything, not just <b>Client <img src=\"x\">"_s;
    ASSERT_TRUE(QToolTip::isVisible());
    // The tooltip is read back the way rich text is shown. If the name went in unescaped, <b> and
    // <img> would be taken as markup and missing from the plain text.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), expected);
    // The model's tooltip role has to give the same text, for whoever asks the index instead of
    // hovering.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(side().index(side().rowOf(u"header:library"_s))
                                                  .data(Qt::ToolTipRole)
                                                  .toString())
                  .toPlainText(),
              expected);
    // The tooltip belongs to the whole application, so it is hidden here rather than left showing
    // for later tests.
    QToolTip::hideText();
}

TEST_F(SidebarView_, TheContextMenuIsTheModelsList)
{
    builtIn({u"# A\n#work"_s});
    MainWindow &w = makeWindow();
    (void)w;
    // The menu has the list as its parent but is owned here. Deleting it first is fine in Qt, as a
    // child takes itself off its parent's list.
    std::unique_ptr<QMenu> menu(list().makeMenu(u"tag:work"_s, &list()));
    ASSERT_TRUE(menu);
    QStringList texts;
    // Separators are written as a dash, so the comparison covers the grouping as well as the
    // order.
    for (QAction *action : menu->actions()) texts << (action->isSeparator() ? u"—"_s : action->text());
    EXPECT_EQ(texts, (QStringList{u"New Note with Tag"_s, u"—"_s, u"Pin Tag"_s, u"—"_s, u"Rename Tag…"_s, u"Copy Tag"_s,
                                  u"—"_s, u"Delete Tag…"_s}));
    // Separators count as actions too, so index 5 is Copy Tag: New Note, dash, Pin Tag, dash,
    // Rename Tag, Copy Tag.
    menu->actions()[5]->trigger();
    EXPECT_EQ(copied, QStringList{u"#work"_s});
    // A header has no menu at all, which is told by a null pointer and not by an empty menu.
    EXPECT_EQ(list().makeMenu(u"header:tags"_s, &list()), nullptr);
}

// ---- Keys ----

TEST_F(SidebarView_, ArrowKeysMoveTheCursorOnlyWhileTheSidebarHasTheKeyboard)
{
    builtIn({u"# A\n#a/b"_s});
    MainWindow &w = makeWindow();
    auto *editor = new QTextEdit;
    w.setDetailWidget(editor);
    // Keyboard focus takes effect only in the active window, so the window is activated before any
    // setFocus().
    w.activateWindow();
    QApplication::setActiveWindow(&w);

    list().setFocus();
    // Giving the widget the focus must also move the model's list focus; the key checks below rest
    // on that.
    ASSERT_EQ(model->listFocus(), ListFocus::sidebar);
    side().setCursor(u"lib:notes"_s);
    QTest::keyClick(&list(), Qt::Key_Down);
    EXPECT_EQ(side().cursor(), u"lib:todo"_s);
    EXPECT_TRUE(side().showsCursor());
    // Shift-Down passes on.
    QTest::keyClick(&list(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(side().cursor(), u"lib:todo"_s);

    // The editor has the keyboard: the sidebar never moves, even with its list focus kept.
    editor->setFocus();
    // The model still names the sidebar while the editor holds the real focus, so list focus alone
    // cannot decide who gets a key.
    ASSERT_EQ(model->listFocus(), ListFocus::sidebar);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(side().cursor(), u"lib:todo"_s);
    // Moving the cursor to To Do has not opened it, and neither did Return in the editor.
    EXPECT_EQ(model->sidebar(), SidebarItem::notes());

    // Return in the sidebar opens the place and hands the keyboard to the list.
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(model->sidebar(), SidebarItem::todo());
    EXPECT_EQ(model->listFocus(), ListFocus::list);
}

// ---- Dialogs ----

TEST_F(SidebarView_, RenameTagIsAWindowModalDialog)
{
    const QList<QUuid> ids = builtIn({u"# A\n#work #work/plans"_s});
    MainWindow &w = makeWindow();
    (void)w;
    // The nested tag is selected while its parent is renamed, to see that the selection follows to
    // the new name.
    model->setSidebar(SidebarItem::tag(u"work/plans"_s));
    side().beginRename(u"work"_s);
    // The same dialog object serves both renames in this test, as the pointer is used again after
    // it has closed.
    RenameTagDialog *dialog = window->sidebarView()->dialogs()->renameDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), u"Rename Tag"_s);
    EXPECT_EQ(dialog->message()->text(), u"Every note using #work is updated, including nested tags."_s);
    EXPECT_EQ(dialog->field()->placeholderText(), u"Tag name"_s);
    EXPECT_EQ(dialog->field()->text(), u"work"_s);
    EXPECT_TRUE(dialog->renameButton()->isDefault());

    // The field opens with the old name in it, so it is selected for the typing to replace it.
    dialog->field()->selectAll();
    QTest::keyClicks(dialog->field(), u"Job"_s);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(side().renaming(), std::nullopt);
    // The typed Job ends up as job, and the nested #work/plans moves along with its parent.
    EXPECT_EQ(store->note(ids[0])->text(), u"# A\n#job #job/plans"_s);
    EXPECT_EQ(model->sidebar(), SidebarItem::tag(u"job/plans"_s));

    // Escape cancels.
    side().beginRename(u"job"_s);
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(side().renaming(), std::nullopt);
}

TEST_F(SidebarView_, TheDestructiveQuestionsDefaultToCancelAndIgnoreHeldKeys)
{
    const QList<QUuid> ids = builtIn({u"# A\n#work"_s, u"# B"_s});
    // One note goes to the Trash, so that emptying it has something to delete and the test can
    // tell whether it did.
    store->markTrashed(ids[1]);
    MainWindow &w = makeWindow();
    (void)w;
    SidebarDialogs *dialogs = window->sidebarView()->dialogs();

    // Delete #work?: Return is Cancel.
    side().beginDelete(u"work"_s);
    QMessageBox *question = dialogs->deleteQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), u"Delete #work?"_s);
    EXPECT_EQ(question->informativeText(), u"The tag is removed from the text of every note. The notes themselves are kept."_s);
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialogs->deleteButton()->text(), u"Delete Tag"_s);
    // The default button is the one Return presses, so it must not be the one that deletes.
    EXPECT_NE(question->defaultButton(), dialogs->deleteButton());
    QTest::keyClick(question, Qt::Key_Return);
    EXPECT_EQ(side().deleting(), std::nullopt);
    EXPECT_EQ(store->note(ids[0])->tags(), QStringList{u"work"_s});

    // Empty Trash: a held Space on the destructive button never confirms.
    side().askEmptyTrash();
    QMessageBox *trash = dialogs->emptyTrashQuestion();
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->text(), u"Permanently delete the notes in the Trash?"_s);
    EXPECT_EQ(trash->informativeText(), u"This can't be undone."_s);
    QPushButton *empty = dialogs->emptyTrashButton();
    for (int i = 0; i < 5; ++i) {
        // The last argument marks the event as an auto-repeat, which is what a key held down
        // sends. Both the presses and the releases carry it, as a button normally clicks on the
        // release of Space.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s, true);
        QApplication::sendEvent(empty, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s, true);
        QApplication::sendEvent(empty, &release);
    }
    EXPECT_TRUE(side().confirmingEmptyTrash());
    // A note in the Trash can still be looked up in the store; it is gone only once the question
    // is confirmed.
    EXPECT_TRUE(store->note(ids[1]));
    // A real click confirms.
    QTest::mouseClick(empty, Qt::LeftButton);
    EXPECT_FALSE(side().confirmingEmptyTrash());
    EXPECT_FALSE(store->note(ids[1]));
}

// ---- Drops through the widget ----

TEST_F(SidebarView_, DroppingNoteIdentifiersOnATagRowTagsThem)
{
    const QList<QUuid> ids = builtIn({u"# A\n#work"_s, u"# B"_s, u"# C"_s});
    MainWindow &w = makeWindow();
    (void)w;
    QMimeData data;
    // The dragged text has one identifier on each line. The last line is not one, and it must not
    // make the whole drop fail.
    data.setText(upperID(ids[1]) + u"\n"_s + upperID(ids[2]) + u"\nnot a note"_s);
    const QPoint at = cell(u"tag:work"_s).center();
    // Enter, move and drop are sent in the order of a real drag, and each must be accepted by
    // itself.
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list().viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(store->note(ids[1])->tags().contains(u"work"_s));
    EXPECT_TRUE(store->note(ids[2])->tags().contains(u"work"_s));

    // A library row takes nothing.
    const QPoint notes = cell(u"lib:notes"_s).center();
    // The same data that the tag row took is refused here, so the refusal comes from the row and
    // not from the data.
    QDragMoveEvent refused(notes, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list().viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// ---- Screenshots ----

TEST_F(SidebarView_, Screenshots)
{
    const QList<QUuid> ids = richLibrary();
    MainWindow &w = makeWindow();
    // The pictures are only comparable at a fixed size, so a window of another size ends the test
    // before any is saved.
    ASSERT_EQ(w.size(), QSize(1260, 820));
    side().setExpanded(u"tag:work"_s, true);
    side().setExpanded(u"tag:home"_s, true);
    model->setSidebar(SidebarItem::tag(u"work/plans"_s));
    model->setSelection(ids[0]);
    side().setCountsShown(true);
    list().setFocus();
    model->setListFocus(ListFocus::sidebar);
    // The cursor is on the selected row, so the pictures show the selection fill and the accent
    // outline together.
    side().setCursor(u"tag:work/plans"_s);
    side().setKeyboardCursor(true);
    settleWindow();
    // These checks stop the test before it saves pictures that lack the cursor, the favourites,
    // the pinned tags or an opened tag.
    ASSERT_TRUE(side().isCursorRow(u"tag:work/plans"_s));
    ASSERT_GE(side().rowOf(u"header:favorites"_s), 0);
    ASSERT_GE(side().rowOf(u"header:pinned"_s), 0);
    ASSERT_GE(side().rowOf(u"tag:home/garden"_s), 0);

    const QString folder = test::screenshotFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme);
        // Lets the change of scheme reach the widgets before the window is grabbed.
        QCoreApplication::processEvents();
        const QImage shot = w.grab().toImage();
        const QString name = u"sidebar-%1.png"_s.arg(scheme == ColorScheme::light ? u"light"_s : u"dark"_s);
        EXPECT_TRUE(shot.save(folder + u'/' + name));
        // The sidebar column is painted in the theme's sidebar colour.
        const Theme theme = model->theme();
        // A point 3 pixels from the column's left edge and 60 above its bottom, expected to show
        // bare background.
        const QPoint corner = window->sidebarView()->mapTo(&w, QPoint(3, window->sidebarView()->height() - 60));
        // Widget positions are in logical pixels and the grabbed image in device pixels. At a
        // ratio of 2, a point at x = 3 is found at x = 6.
        EXPECT_EQ(shot.pixelColor(corner * shot.devicePixelRatio()).rgb(), theme.sidebarBG.rgb());
        // And the selected row in its selection colour.
        const QRect selected = cell(u"tag:work/plans"_s);
        // Halfway down the row's 28 pixels. The picture is already taken, so the rectangle matches
        // it only if cell() did not have to scroll.
        const QPoint inside = list().viewport()->mapTo(&w, QPoint(selected.center().x(), selected.top() + 14));
        EXPECT_EQ(shot.pixelColor(inside * shot.devicePixelRatio()).rgb(), theme.sidebarSelection.rgb());

        // The column alone on a screen of twice the density, to look at closely.
        SidebarView *column = window->sidebarView();
        // Twice the pixels with a ratio of 2 keeps the logical size, so the column is drawn in the
        // same layout but in finer detail.
        QPixmap detail(column->size() * 2);
        detail.setDevicePixelRatio(2);
        column->render(&detail);
        EXPECT_TRUE(detail.save(folder + u"/sidebar-column-%1@2x.png"_s.arg(scheme == ColorScheme::light ? u"light"_s : u"dark"_s)));
    }
}

} // namespace
