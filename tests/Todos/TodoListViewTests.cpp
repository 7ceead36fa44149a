/*
 * Checks what the to-do pane draws and how it reacts to the mouse and keyboard, from single
 * drawing functions up to the pane inside the main window. The small tests call the checkbox, row
 * geometry, text wrapping and repeat fields directly, without a library. The larger ones build the
 * fixture's model first and then a real view on it, send clicks and keys to the widgets, and read
 * the outcome from the model or the note's text. Some also save pictures to the screenshot folder;
 * those pictures are not compared with anything here.
 */
#include "Todos/TodoPaneFixture.h"

#include "Appearance/WrappedText.h"
#include "MainWindow/MainWindow.h"
#include "Todos/TaskCheckbox.h"
#include "Todos/TodoListView.h"
#include "Todos/TodoRowDelegate.h"
#include "Todos/TodoSheets.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

const QString everySection = u"# Plan\n"_s
                             u"- [ ] call mum @today\n"
                             u"- [ ] pack the lunch boxes for the trip to the lake on Saturday, with enough "
                             u"water and the blue blanket @today\n"
                             u"- [ ] dinner with Ana @evening\n"
                             u"- [ ] dentist @remind(2026-12-18 09:00)\n"
                             u"- [ ] taxes @due(2026-12-15)\n"
                             u"- [ ] gift for Ana @when(2026-12-17) @every(year)\n"
                             u"- [ ] learn the cello @someday\n"
                             u"- [ ] garden\n"
                             u"  - [x] rake leaves\n"
                             u"  - [ ] cut the hedge\n"
                             u"    - [ ] sharpen shears\n"
                             u"- [x] shipped the parcel\n"_s;

const QString groceries = u"# Groceries\n#shopping\n- [ ] oat milk\n- [x] apples\n"_s;

// Needs a widget that already has its final size. The checks that stop early leave only this
// function, so the calling test goes on after a failed save.
void save(QWidget &widget, const QString &name)
{
    const QString folder = screenshotFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Twice the pixels with a device pixel ratio of 2 gives a sharp picture in the same layout: a
    // widget of 340 by 820 becomes 680 by 1640 pixels.
    QPixmap picture(widget.size() * 2);
    picture.setDevicePixelRatio(2);
    widget.render(&picture);
    EXPECT_TRUE(picture.save(folder + u'/' + name)) << name.toStdString();
}

QString schemeName(bool dark) { return dark ? u"dark"_s : u"light"_s; }

} // namespace

TEST(TaskCheckbox, LineWidthAndCheckPath)
{
    struct Case {
        double side, line;
    };
    // The line is 0.13 of the side but at least 1.6: a side of 13 gives 1.69 and 20 gives 2.6,
    // while 11 would give 1.43 and is raised to 1.6.
    for (const Case c : {Case{13, 1.69}, Case{11, 1.6}, Case{20, 2.6}})
        EXPECT_NEAR(TaskCheckbox::checkLineWidth(c.side), c.line, 1e-9) << c.side;
    // The box starts away from the origin, so a path that ignores its position would fail. The
    // first point lies at 0.26 of the width and 0.52 of the height, which gives 10 + 26 and 20 +
    // 52.
    const QPainterPath path = TaskCheckbox::checkPath(QRectF(10, 20, 100, 100));
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(36, 72));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(53, 92));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(86, 50));
}

TEST(TaskCheckbox, TickedMarkIsWhiteInLightThemesAndACutOutInDarkOnes)
{
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(theme.listBG);
        QPainter painter(&image);
        TaskCheckbox::paint(painter, QRectF(0, 0, 40, 40), 40, true, theme);
        // Painting must be finished before the pixels are read. On a box of 40 the mark bends at
        // 0.43 and 0.72 of the side, about 17 and 28, which is the first pixel checked.
        painter.end();
        // On the check mark's bend, and in the filled box away from it.
        const QColor mark = theme.isDark ? theme.editorBG : QColor(Qt::white);
        EXPECT_EQ(image.pixelColor(17, 28).rgb(), mark.rgb()) << theme.id.toStdString();
        EXPECT_EQ(image.pixelColor(30, 30).rgb(), theme.accent.rgb()) << theme.id.toStdString();
    }
}

TEST(TodoRowGeometry, IndentationStopsGrowingAfterFiveLevels)
{
    EXPECT_EQ(TodoRowDelegate::leading(7), TodoRowDelegate::leading(5));
    // The expected numbers pin the cap itself; comparing level 7 with level 5 alone would also
    // pass if nothing were indented.
    EXPECT_EQ(TodoRowDelegate::leading(5), 110);
    EXPECT_EQ(TodoRowDelegate::guideX(7), TodoRowDelegate::guideX(5));
    EXPECT_EQ(TodoRowDelegate::markerX(7, TaskMove::Position::after), 100);
    // At the cap, the inside marker starts 26 further right than the after marker, 126 against
    // 100, so the two kinds of drop still look different.
    EXPECT_EQ(TodoRowDelegate::markerX(5, TaskMove::Position::inside), 126);
}

// A row's text in at most three lines, each within the width; a word wider
// than a line is broken inside, and text left over ends in an ellipsis.
TEST(WrappedText, AtMostThreeLinesWithinTheWidthEndingInAnEllipsis)
{
    const QFont font = TodoRowDelegate::font(13);
    // Measures with the same font the wrapping gets; another font would make the width check
    // meaningless.
    const QFontMetricsF metrics(font);
    const double width = 160;
    struct Case {
        const char *name;
        QString text;
        int lines;
        bool ellipsis;
    };
    // Empty text still takes one line, so a row without a title keeps its height. The long token
    // has no spaces and must be broken inside the word to fit.
    const Case cases[] = {
        {"fits", u"Call the plumber"_s, 1, false},
        {"two lines", u"Call the plumber about the kitchen sink"_s, 2, false},
        {"left over", u"word "_s.repeated(80), 3, true},
        {"one long token", u"Supercalifragilisticexpialidocious"_s.repeated(3), 3, true},
        {"empty", QString(), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = wrappedLines(c.text, font, width, 3);
        ASSERT_EQ(lines.size(), c.lines);
        // Text widths are fractions of a pixel, so half a pixel is allowed for rounding.
        for (const QString &line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
        EXPECT_EQ(lines.last().endsWith(u'\u2026'), c.ellipsis);
        // What is drawn is the text's own start, in order.
        QString shown = lines.join(QString()).remove(u' ');
        // The ellipsis is a single character that isn't part of the text. Spaces are left out on
        // both sides because a break between words may swallow one.
        if (c.ellipsis) shown.chop(1);
        EXPECT_TRUE(QString(c.text).remove(u' ').startsWith(shown));
    }
    // A limit of no lines gives an empty list, even for text that would fit on one.
    EXPECT_TRUE(wrappedLines(u"anything"_s, font, width, 0).isEmpty());
}

TEST(RepeatFields, EditsWriteWholeRules)
{
    // Weekdays count from Sunday as 1, so 2 and 4 are Monday and Wednesday.
    RepeatFields fields(Recurrence(1, Recurrence::Unit::week, {2, 4}), QColor(Qt::blue));
    // A child widget only reports itself visible once its parent is shown, and the weekday row's
    // visibility is checked below.
    fields.show();
    const auto checkedDays = [&] {
        QList<int> days;
        for (QPushButton *button : fields.weekdayButtons())
            if (button->isChecked()) days << button->property("weekday").toInt();
        return days;
    };
    EXPECT_EQ(checkedDays(), (QList<int>{2, 4}));
    // Two weeks: no weekday row; back to one: the row, with no day chosen.
    fields.intervalBox()->setValue(2);
    // The days are dropped from the rule and not just hidden, which is why going back to one week
    // finds none checked.
    EXPECT_EQ(fields.rule(), Recurrence(2, Recurrence::Unit::week));
    EXPECT_FALSE(fields.weekdayRow()->isVisible());
    EXPECT_EQ(fields.intervalLabel()->text(), u"Every 2 weeks"_s);
    fields.intervalBox()->setValue(1);
    EXPECT_TRUE(fields.weekdayRow()->isVisible());
    EXPECT_TRUE(checkedDays().isEmpty());
    EXPECT_EQ(fields.intervalLabel()->text(), u"Every week"_s);

    // The two "T" toggles are Tuesday and Thursday, each on its own.
    QList<QPushButton *> ts;
    for (QPushButton *button : fields.weekdayButtons())
        if (button->text() == u"T"_s) ts << button;
    // Both buttons carry the same letter, so they can be told apart only by their order: Tuesday
    // first, then Thursday.
    ASSERT_EQ(ts.size(), 2);
    ts[1]->click();
    EXPECT_EQ(fields.rule(), Recurrence(1, Recurrence::Unit::week, {5}));
    ts[0]->click();
    // Thursday was chosen first, yet the rule lists the days in weekday order, so 3 comes before
    // 5.
    EXPECT_EQ(fields.rule(), Recurrence(1, Recurrence::Unit::week, {3, 5}));
    ts[1]->click();
    EXPECT_EQ(fields.rule(), Recurrence(1, Recurrence::Unit::week, {3}));
    // Another unit drops the weekdays; the interval stays within 1 to 99.
    fields.unitButtons()[2]->click();
    // Tuesday was still chosen when the unit changed to months, and the new rule must not carry it
    // along.
    EXPECT_EQ(fields.rule(), Recurrence(1, Recurrence::Unit::month));
    EXPECT_EQ(fields.intervalBox()->minimum(), 1);
    EXPECT_EQ(fields.intervalBox()->maximum(), 99);
}

// Adds a real view to the pane fixture. A test calls makePane first and makeView second, because
// the view is built on the pane's model; rectOf needs both.
class TodoPane : public TodoPaneFixture {
protected:
    std::unique_ptr<TodoListView> view;

    void TearDown() override
    {
        // The view refers to the pane's model, so it has to go before the base fixture takes its
        // own things down.
        view.reset();
        TodoPaneFixture::TearDown();
    }

    TodoListView &makeView(const Theme &theme = Theme::paper())
    {
        // Calling this again replaces the view, so references from an earlier call are no longer
        // valid.
        view = std::make_unique<TodoListView>(*pane);
        view->setTheme(theme);
        view->resize(340, 820);
        view->show();
        // Lets the layout settle, since the row rectangles are only meaningful once the view has
        // its size.
        QCoreApplication::processEvents();
        return *view;
    }

    QRect rectOf(const QString &itemID) const { return view->list()->rowRect(pane->rowOfItem(itemID)); }
};

TEST_F(TodoPane, ClickOnTheBoxTicksAndOnTheTextSelects)
{
    makePane({{u"Jobs.md"_s, u"- [ ] post\n"_s}});
    makeView();
    const QString id = rowID(u"Jobs.md"_s, 0);
    const QRect row = rectOf(id);
    // 80 pixels in from the left is past the checkbox of a row at the top level.
    const QPoint text(row.left() + 80, row.center().y());
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, text);
    EXPECT_EQ(pane->selected(), id);
    EXPECT_TRUE(pane->pendingDone().isEmpty());
    // Asks the delegate where the box is, so the click follows the drawing if the layout changes.
    const QPoint box = view->delegate().checkboxRect(row, pane->rows()[pane->rowOfItem(id)]).center().toPoint();
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, box);
    // The click on the box only starts the pause; the note's text changes once the delay has run
    // out.
    EXPECT_TRUE(pane->pendingDone().contains(id));
    clock.advance(TodoListModel::tickDelayMs);
    EXPECT_EQ(textOf(u"Jobs.md"_s), u"- [x] post\n"_s);
}

TEST_F(TodoPane, EscapeInTheFieldHandsTheKeysToTheList)
{
    makePane({{u"Jobs.md"_s, u"- [ ] post\n"_s}});
    // Starts with the focus elsewhere, so the check further down proves that Escape moved it to
    // the list.
    focus = ListFocus::search;
    makeView();
    view->draftField()->setFocus();
    QTest::keyClicks(view->draftField(), u"  "_s);
    QTest::keyClick(view->draftField(), Qt::Key_Return);
    EXPECT_EQ(view->draftField()->text(), u"  "_s); // nothing added, the spaces stay
    EXPECT_EQ(textOf(u"Jobs.md"_s), u"- [ ] post\n"_s);
    QTest::keyClick(view->draftField(), Qt::Key_Escape);
    EXPECT_TRUE(view->draftField()->text().isEmpty());
    EXPECT_EQ(focus, ListFocus::list);
    // Handed straight to the view, as the draft field still may have the widget focus in this
    // test.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_TRUE(view->handleKey(down));
    EXPECT_EQ(pane->selected(), rowID(u"Jobs.md"_s, 0));
}

// Scrolled into a long section, its header stays pinned at the top of the list.
TEST_F(TodoPane, TheSectionHeaderStaysPinnedWhileItsRowsScroll)
{
    QString plan = u"# Plan\n"_s;
    for (int i = 0; i < 30; ++i) plan += u"- [ ] errand %1 @today\n"_s.arg(i);
    makePane({{u"Plan.md"_s, plan}});
    makeView();
    // Lower than the usual 820, so that the thirty rows are sure to need scrolling.
    view->resize(340, 400);
    QCoreApplication::processEvents();
    TodoList *list = view->list();
    const int header = 0;
    ASSERT_EQ(pane->rows()[header].kind, TodoRow::Kind::header);
    // Halfway down, the header's own row has left the view while rows of its section still fill
    // it.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    ASSERT_LT(list->rowRect(header).bottom(), 0) << "the header itself is scrolled away";
    // The pinned header is painted over the rows and has no rectangle of its own to ask for, so a
    // pixel has to show that it is there.
    const QImage shot = list->viewport()->grab().toImage();
    const Theme theme = Theme::paper();
    const double alpha = 0.55;
    const QColor &a = theme.listSelection, &b = theme.listBG;
    // The header's background is 55 percent selection colour over the list's background, mixed
    // channel by channel. Without the pinned header, this spot would show something else.
    const QColor fill = QColor::fromRgbF(float(a.redF() * alpha + b.redF() * (1 - alpha)),
                                         float(a.greenF() * alpha + b.greenF() * (1 - alpha)),
                                         float(a.blueF() * alpha + b.blueF() * (1 - alpha)));
    const QColor drawn = shot.pixelColor(TodoRowDelegate::listPadding + 4, 8);
    // Blending rounds each channel, hence the leeway of 3.
    EXPECT_NEAR(drawn.red(), fill.red(), 3);
    EXPECT_NEAR(drawn.green(), fill.green(), 3);
    EXPECT_NEAR(drawn.blue(), fill.blue(), 3);
}

TEST_F(TodoPane, Screenshots)
{
    makePane({{u"Plan.md"_s, everySection}, {u"Groceries.md"_s, groceries}});
    // Opens the completed section so that its rows are in the pictures too.
    pane->setShowLogbook(true);
    pane->select(rowID(u"Plan.md"_s, 1));
    for (const bool dark : {false, true}) {
        const Theme theme = dark ? Theme::graphite() : Theme::paper();
        makeView(theme);
        view->resize(340, 1180);
        QCoreApplication::processEvents();
        view->list()->setFocus();
        save(*view, u"todos-pane-%1.png"_s.arg(schemeName(dark)));

        // The inside drop indicator while a row is dragged over another of its note.
        pane->startDrag(rowID(u"Plan.md"_s, 2));
        const QString target = rowID(u"Plan.md"_s, 8);
        // The dragged row is in Today and the target in By Note, but both are in the same note,
        // and that is what decides whether the drop is allowed.
        EXPECT_TRUE(pane->dropUpdated(target, 15, 30));
        QCoreApplication::processEvents();
        save(*view, u"todos-drop-inside-%1.png"_s.arg(schemeName(dark)));
        // Without this the drag would still be under way, indicator included, in the steps that
        // follow.
        pane->cancelDrag();

        // The row menu, opened over the pane.
        QMenu *menu = view->list()->makeMenu(rowID(u"Plan.md"_s, 6), view.get());
        // The menu is never popped up, so it has to be given its proper size before it is drawn.
        // The same goes for the submenu below.
        menu->adjustSize();
        save(*menu, u"todos-row-menu-%1.png"_s.arg(schemeName(dark)));
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions)
            if (action->menu() && action->text() == u"Repeat"_s) {
                action->menu()->adjustSize();
                save(*action->menu(), u"todos-row-menu-repeat-%1.png"_s.arg(schemeName(dark)));
            }
        // The menu is made anew in each round and has to be gone before the view it was opened
        // over is reset.
        delete menu;

        // Both sheets.
        pane->openPicker(rowID(u"Plan.md"_s, 4), TodoListModel::PickKind::remind);
        // The sheet is there as soon as the picker opens, without waiting for events.
        ASSERT_TRUE(view->sheet());
        view->sheet()->adjustSize();
        save(*view->sheet(), u"todos-date-sheet-%1.png"_s.arg(schemeName(dark)));
        auto *dates = qobject_cast<DatePickSheet *>(view->sheet());
        ASSERT_TRUE(dates);
        // The dentist's reminder supplies both the day and the time the sheet starts with.
        EXPECT_EQ(dates->date(), localAt(berlin, 2026, 12, 18, 9, 0));
        // This sheet is closed by its button and the repeat sheet below by the model, so both ways
        // are exercised.
        dates->cancelButton()->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(pane->picking());
        pane->openPicker(rowID(u"Plan.md"_s, 6), TodoListModel::PickKind::repeat);
        ASSERT_TRUE(view->sheet());
        view->sheet()->adjustSize();
        save(*view->sheet(), u"todos-repeat-sheet-%1.png"_s.arg(schemeName(dark)));
        pane->cancelPicking();
        QCoreApplication::processEvents();
        view.reset();
    }
}

TEST_F(TodoPane, EmptyStateScreenshots)
{
    makePane({{u"Plain.md"_s, u"just words\n"_s}});
    // A library without to-dos still has one row, the one that draws the empty state.
    ASSERT_EQ(pane->rows().size(), 1);
    EXPECT_EQ(pane->rows().first().kind, TodoRow::Kind::empty);
    for (const bool dark : {false, true}) {
        makeView(dark ? Theme::graphite() : Theme::paper());
        save(*view, u"todos-empty-%1.png"_s.arg(schemeName(dark)));
        view.reset();
    }
}

TEST_F(TodoPane, DateSheetSetWritesTheChosenDay)
{
    makePane({{u"Bills.md"_s, u"- [ ] pay @remind(2026-12-20 08:30)\n"_s}});
    makeView();
    pane->openPicker(rowID(u"Bills.md"_s, 0), TodoListModel::PickKind::due);
    auto *sheet = qobject_cast<DatePickSheet *>(view->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->timeEdit()); // a deadline is a day
    // With no deadline yet, the calendar opens on the reminder's day.
    EXPECT_EQ(sheet->calendarWidget()->selectedDate(), QDate(2026, 12, 20));
    sheet->calendarWidget()->setSelectedDate(QDate(2026, 12, 22));
    sheet->setButton()->click();
    QCoreApplication::processEvents();
    // The chosen day goes into a deadline of its own, and the reminder that only served as a
    // starting point stays on the 20th.
    EXPECT_EQ(textOf(u"Bills.md"_s), u"- [ ] pay @remind(2026-12-20 08:30) @due(2026-12-22)\n"_s);
    EXPECT_FALSE(view->sheet());
}

TEST_F(TodoPane, TheMainWindowShowsThePaneForTheToDoPlace)
{
    // Only the library and the model are set up here, not the fixture's pane, because the window
    // makes its own.
    folderLibrary({{u"Work/Plan.md"_s, u"# Plan\n- [ ] write\n- [ ] send\n"_s}, {u"Notes.md"_s, u"no to-dos\n"_s}});
    makeModel();
    MainWindow window(*model);
    window.show();
    turns(3);
    EXPECT_FALSE(window.todoPane());
    model->setSidebar(SidebarItem::todo());
    turns(3);
    ASSERT_TRUE(window.todoPane());
    // Belongs to the pane in the window, so it must not be used after the sidebar moves to another
    // place and the pane goes away.
    TodoListModel &todos = window.todoPane()->model();
    EXPECT_EQ(todos.visibleItems().size(), 2);

    // A click selects the note in the window and reveals the line; the list takes the keyboard.
    const QString id = TodoItem::noteKey(idOf(u"Work/Plan.md"_s)) + u"#2"_s;
    const QRect row = window.todoPane()->list()->rowRect(todos.rowOfItem(id));
    QTest::mouseClick(window.todoPane()->list()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 90, row.center().y()));
    EXPECT_EQ(model->selection(), idOf(u"Work/Plan.md"_s));
    EXPECT_EQ(model->revealRequest().line, 2);
    EXPECT_EQ(model->listFocus(), ListFocus::list);
    turns(3);
    save(window, u"todos-window-light.png"_s);

    // The scope narrows it; another place drops it, and coming back starts afresh.
    model->setScope(u"Work"_s);
    turns(2);
    EXPECT_EQ(window.todoPane()->scopeLabel()->text(), u"Work"_s);
    model->setSidebar(SidebarItem::notes());
    turns(3);
    EXPECT_FALSE(window.todoPane());
    model->setSidebar(SidebarItem::todo());
    turns(3);
    ASSERT_TRUE(window.todoPane());
    // The pane is a new one with a new model, so the row clicked earlier is no longer selected.
    EXPECT_FALSE(window.todoPane()->model().selected());
}
