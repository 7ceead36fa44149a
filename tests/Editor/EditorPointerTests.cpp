// Pointer, hover and clicks in the text view and the dragging of to-do lines
// by their checkboxes, through real mouse and key events on an editor in a
// shown window.
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace wenk {

// Stands in the namespace of TextRange and outside the unnamed one, because GoogleTest finds
// PrintTo by argument-dependent lookup. A failed comparison then prints a range as {2, 0}.
inline void PrintTo(const TextRange &r, std::ostream *os) { *os << '{' << r.location << ", " << r.length << '}'; }

namespace {

// Puts a note in an editor and feeds its viewport mouse events. Helpers take points in document
// coordinates, as the view's geometry gives them, and at() turns them into viewport points when
// each event is sent, so a point stays on its text after scrolling.
class PointerTest : public test::EditorFixture {
protected:
    // Link clicks handed on since the test began, as URL and note position. show() does not clear
    // the list, so the sizes checked in a test are running totals.
    QList<std::pair<QUrl, qsizetype>> linkClicks;

    // May be called repeatedly in one test, each time with a new note. It also sets the roll delay
    // back to 40, so a test that needs another delay must set it after this call.
    void show(const QString &text)
    {
        showNote(text);
        editor->linkHandler = [this](const QUrl &link, qsizetype index) { linkClicks.append({link, index}); };
        view().repeatRollDelayMs = 40;
        test::spin(20);
    }

    // Mouse events go to the viewport, as in any Qt scroll area, while the tests send key events
    // to the view itself.
    QWidget *viewport() const { return view().viewport(); }
    // A point of the document as the viewport has it.
    QPoint at(const QPointF &point) const { return (point - view().scrollOffset()).toPoint(); }

    // The middle of the checkbox on the line that holds `index`.
    QPointF box(qsizetype index) const
    {
        // Takes the first checkbox that starts at or after `index` and no later than the end of
        // its paragraph, so `index` may be the line's start but must not lie past the box. The
        // result is in document coordinates.
        for (const Decoration &d : view().decorations)
            if (d.kind == Decoration::Kind::checkbox && d.range.location >= index
                && d.range.location <= view().paragraphRange({index, 0}).end())
                return view().fragments(d.range).first().rect.center();
        // An ASSERT macro cannot be used in a function that returns a value, so this records the
        // failure and the test goes on with the point (0, 0).
        ADD_FAILURE() << "no checkbox at " << index;
        return {};
    }

    void click(const QPointF &point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, at(point));
        test::spin(5);
    }

    // `buttons` is what is held after the event: the left button for a press or a move, none for a
    // release. sendEvent delivers synchronously, so a test can check the view's state on the next
    // line.
    void sendMouse(QEvent::Type type, const QPointF &point, Qt::MouseButtons buttons)
    {
        const QPoint local = at(point);
        QMouseEvent event(type, local, viewport()->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }

    // Presses on `from`, moves there in steps and releases.
    void drag(const QPointF &from, const QPointF &to, int steps = 6)
    {
        sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The last step, i == steps, lands exactly on `to`. With 6 steps a drag of 60 points down
        // moves 10, 20 and so on up to 60.
        for (int i = 1; i <= steps; ++i) sendMouse(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        test::spin(5);
    }

    // A point on line `line` at `fraction` of its rectangle's height.
    QPointF onLine(int line, qreal fraction) const
    {
        // The line must exist, since the optional is dereferenced unchecked. A fraction of 0 is
        // the top of the line and 1 its bottom; x is 30 points right of where the line's text
        // starts.
        const QRectF rect = *view().lineRect(line);
        return {view().lineTextStartX(line) + 30, rect.top() + fraction * rect.height()};
    }
};

TEST_F(PointerTest, AClickOnACheckboxTogglesIt)
{
    struct Case {
        QString text;
        QString expected;
    };
    // Between them the cases cover both list markers, a capital X, a nested line and CR LF line
    // ends, which must survive the toggle.
    const QList<Case> cases{
        {u"Title\n- [ ] a\nb"_s, u"Title\n- [x] a\nb"_s},
        {u"Title\n- [X] a\nb"_s, u"Title\n- [ ] a\nb"_s},
        {u"Title\n* [x] a"_s, u"Title\n* [ ] a"_s},
        {u"Title\r\n- [ ] a\r\nb\r\n"_s, u"Title\r\n- [x] a\r\nb\r\n"_s},
        {u"Title\r\n\t- [x] nested\r\n"_s, u"Title\r\n\t- [ ] nested\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        show(c.text);
        // A selection in the title, away from the to-do, shows that the toggle leaves the
        // selection alone.
        const TextRange selection{1, 3};
        view().setSelectedRange(selection);
        // Position 7 suits all cases: the to-do's line starts at 6 after a line feed and at 7
        // after CR LF, and the box comes later still.
        click(box(7));
        EXPECT_EQ(view().noteText(), c.expected);
        EXPECT_EQ(edited, c.expected);
        EXPECT_EQ(view().selectedRange(), selection);
        view().undoEdit();
        EXPECT_EQ(view().noteText(), c.text);
        // One undo brought the old text back and nothing is left to undo, so a toggle is a single
        // undo step.
        EXPECT_FALSE(view().canUndo());
    }
}

TEST_F(PointerTest, ADoubleClickTogglesOnce)
{
    show(u"Title\n- [ ] a\n"_s);
    const QPointF point = box(7);
    sendMouse(QEvent::MouseButtonPress, point, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, point, Qt::NoButton);
    // Qt reports the second press of a double click as MouseButtonDblClick. If that toggled too,
    // the box would end up unticked again.
    sendMouse(QEvent::MouseButtonDblClick, point, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, point, Qt::NoButton);
    test::spin(5);
    EXPECT_EQ(view().noteText(), u"Title\n- [x] a\n"_s);
}

TEST_F(PointerTest, ClicksBesideABoxPlaceTheCaret)
{
    show(u"Title\n- [ ] a long line of text\n"_s);
    const QRectF line = *view().lineRect(1);
    click(QPointF(line.right() - 5, line.center().y()));
    EXPECT_EQ(view().noteText(), u"Title\n- [ ] a long line of text\n"_s);
    // The line starts at 6 and its text at 12, after the six characters of the marker and box, so
    // a caret past 15 is well inside the text.
    EXPECT_GT(view().selectedRange().location, 15);
}

TEST_F(PointerTest, CtrlClickHandsTheLinkOnAndAPlainClickPlacesTheCaret)
{
    const QString text = u"Title\n\nSee [site](https://example.com/a) now\n"_s;
    show(text);
    const qsizetype site = text.indexOf(u"site"_s);
    const QPointF point = view().fragments({site + 1, 2}).first().rect.center();
    // The caret waits in the title, so a Ctrl-click that moved it would show in the selection
    // check below.
    view().setSelectedRange({2, 0});
    click(point, Qt::ControlModifier);
    ASSERT_EQ(linkClicks.size(), 1);
    EXPECT_EQ(linkClicks.first().first, QUrl(u"https://example.com/a"_s));
    EXPECT_GE(linkClicks.first().second, site);
    EXPECT_LT(linkClicks.first().second, site + 4);
    EXPECT_EQ(view().selectedRange(), (TextRange{2, 0}));
    EXPECT_EQ(view().noteText(), text);

    click(point);
    EXPECT_EQ(linkClicks.size(), 1);
    EXPECT_GE(view().selectedRange().location, site);
    // The upper bound is inclusive here, unlike the one for the link index: a caret may stand
    // behind the last letter of "site".
    EXPECT_LE(view().selectedRange().location, site + 4);

    // Ctrl with another modifier is no link click; nor is a click well beside the link.
    view().setSelectedRange({2, 0});
    // The plain click left the caret in the link's paragraph, where the Markdown may be shown.
    // With the caret back in the title, this styles the line again as it was when `point` was
    // measured.
    editor->rehighlightAll();
    const QRectF end = view().fragments({text.indexOf(u"now"_s), 3}).first().rect;
    click(QPointF(end.right() + 40, end.center().y()), Qt::ControlModifier);
    click(point, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(linkClicks.size(), 1);
}

// A link shows the pointing hand on hover; Ctrl also marks it as the link a
// click follows. Off the link the I-beam comes back.
TEST_F(PointerTest, HoverOverALinkPointsAndCtrlHighlightsIt)
{
    const QString text = u"Title\n\nSee [site](https://example.com/a) now\n"_s;
    show(text);
    const QPointF point = view().fragments({text.indexOf(u"site"_s) + 1, 2}).first().rect.center();
    QTest::mouseMove(viewport(), at(point));
    EXPECT_TRUE(view().hoverRects().isEmpty());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The mouse does not move between here and the release of the key, so the highlight has to
    // follow the key alone.
    QTest::keyPress(&view(), Qt::Key_Control, Qt::ControlModifier);
    ASSERT_EQ(view().hoverRects().size(), 1);
    EXPECT_TRUE(view().hoverRects().first().adjusted(-1, -2, 1, 2).contains(point));
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::keyRelease(&view(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(view().hoverRects().isEmpty());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    const QRectF plain = view().fragments({text.indexOf(u"Title"_s), 3}).first().rect;
    QTest::mouseMove(viewport(), at(plain.center()));
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(PointerTest, ClicksOnADrawnTable)
{
    const QString text = u"Title\n\n| a | b |\n|---|---|\n| [site](https://example.com/t) | y |\n\nend\n"_s;
    show(text);
    ASSERT_EQ(view().tables.size(), 1);
    ASSERT_TRUE(view().tables.first().rendered);
    // A copy, because the clicks below can cause new styling that replaces the view's list of
    // tables.
    const MarkdownTable table = view().tables.first();
    const QList<QRectF> rows = view().rowRects(table);
    // The header and one body row; the delimiter line has no rectangle. So rows[1] is the row with
    // the link.
    ASSERT_EQ(rows.size(), 2);
    const qreal x0 = rows[1].left();
    view().setSelectedRange({2, 0});

    // Ctrl-click on a link in a cell hands on the row's start.
    click(QPointF(x0 + MarkdownTable::cellPaddingX + 4, rows[1].top() + MarkdownTable::cellPaddingY + 6),
          Qt::ControlModifier);
    ASSERT_EQ(linkClicks.size(), 1);
    EXPECT_EQ(linkClicks.first().first, QUrl(u"https://example.com/t"_s));
    EXPECT_EQ(linkClicks.first().second, table.rows[1].range.location);
    EXPECT_EQ(view().selectedRange(), (TextRange{2, 0}));

    // A click right of the last column: the end of the last cell.
    click(QPointF(x0 + table.totalWidth() + 30, rows[1].center().y()));
    EXPECT_EQ(view().selectedRange(), (TextRange{text.indexOf(u"y |"_s) + 1, 0}));

    // A click in the margin of a cell: the end of that cell's text.
    editor->rehighlightAll();
    view().setSelectedRange({2, 0});
    // The last click put the caret into the table. It must be styled as inactive again to be drawn
    // as a grid, and the row rectangles are asked for afresh.
    editor->rehighlightAll();
    ASSERT_TRUE(view().tables.first().rendered);
    const QList<QRectF> again = view().rowRects(view().tables.first());
    click(QPointF(again[0].left() + 2, again[0].top() + 2));
    EXPECT_EQ(view().selectedRange(), (TextRange{text.indexOf(u"a |"_s) + 1, 0}));
}

TEST_F(PointerTest, ATickedRepeatingToDoRollsLater)
{
    show(u"Title\n- [ ] pay @every(week)\n"_s);
    click(box(7));
    // This must hold before the roll, whose delay of 40 ms is longer than the short wait in
    // click().
    EXPECT_EQ(view().noteText(), u"Title\n- [x] pay @every(week)\n"_s);
    ASSERT_TRUE(test::waitUntil([&] { return view().noteText().startsWith(u"Title\n- [ ] pay"_s); }, 2000));
    EXPECT_NE(view().noteText(), u"Title\n- [ ] pay @every(week)\n"_s); // its dates moved on
    EXPECT_NE(view().noteText().indexOf(u"@every(week)"_s), -1);

    // Typing on the line before the delay cancels the roll.
    show(u"Title\n- [ ] pay @every(week)\n"_s);
    view().repeatRollDelayMs = 400; // room for the typing, however busy the machine
    click(box(7));
    // Position 28 is the end of the to-do's line: 6 for the title and its line feed, 6 for "- [ ]
    // ", 4 for "pay " and 12 for the repeat tag.
    view().setSelectedRange({28, 0});
    QTest::keyClicks(&view(), u"!"_s);
    // Longer than the delay of 400, so a roll that was not cancelled would have happened by now.
    test::spin(600);
    EXPECT_EQ(view().noteText(), u"Title\n- [x] pay @every(week)!\n"_s);

    // A to-do that does not repeat only ticks.
    show(u"Title\n- [ ] pay\n"_s);
    click(box(7));
    test::spin(200);
    EXPECT_EQ(view().noteText(), u"Title\n- [x] pay\n"_s);
}

// ---- Dragging to-dos ----

const QString todos = u"Plan\n- [ ] one\n- [ ] two\n\t- [ ] two a\n- [ ] three\nA paragraph line"_s;

TEST_F(PointerTest, DropTargets)
{
    using P = TaskMove::Position;
    using Target = std::optional<MarkdownTextView::DropTarget>;
    show(todos);
    const QStringList lines = todos.split(u'\n');
    const TaskMove::Block block = TaskMove::blockRange(lines, 1);
    ASSERT_EQ(block, (TaskMove::Block{1, 2}));
    struct Case {
        const char *name;
        QPointF point;
        Target target;
    };
    const QRectF last = *view().lineRect(5);
    // A list line has three zones, split at 0.3 and 0.7 of its height, and a paragraph has two,
    // split at 0.5, as nothing can go inside it. The points lie 0.01 to either side of each split.
    // No target means that a drop there would leave the block where it is.
    const QList<Case> cases{
        {"list line at 0.29", onLine(4, 0.29), MarkdownTextView::DropTarget{4, P::before}},
        {"list line at 0.31", onLine(4, 0.31), MarkdownTextView::DropTarget{4, P::inside}},
        {"list line at 0.69", onLine(4, 0.69), MarkdownTextView::DropTarget{4, P::inside}},
        {"list line at 0.71", onLine(4, 0.71), MarkdownTextView::DropTarget{4, P::after}},
        {"paragraph at 0.49", onLine(5, 0.49), MarkdownTextView::DropTarget{5, P::before}},
        {"paragraph at 0.51", onLine(5, 0.51), MarkdownTextView::DropTarget{5, P::after}},
        {"below the last line", QPointF(last.center().x(), last.bottom() + 12), MarkdownTextView::DropTarget{5, P::after}},
        {"over the block", onLine(1, 0.5), std::nullopt},
        {"a nested line of another block", onLine(3, 0.5), MarkdownTextView::DropTarget{3, P::inside}},
        {"after the paragraph right above the block", onLine(0, 0.9), std::nullopt},
        {"before the paragraph right above the block", onLine(0, 0.1), MarkdownTextView::DropTarget{0, P::before}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view().dropTarget(lines, block, c.point), c.target);
    }
    // The block of "two" holds its nested line.
    EXPECT_EQ(view().dropTarget(lines, TaskMove::blockRange(lines, 2), onLine(3, 0.5)), Target());
}

TEST_F(PointerTest, DraggingMovesTheToDo)
{
    struct Case {
        const char *name;
        int toLine;
        qreal fraction;
        QString expected;
    };
    // A drop inside a list line nests the to-do with a tab. A drop before "two" puts "one" back
    // where it was, so the text stays the same.
    const QList<Case> cases{
        {"after a list line", 4, 0.9,
         u"Plan\n- [ ] two\n\t- [ ] two a\n- [ ] three\n- [ ] one\nA paragraph line"_s},
        {"inside a list line", 4, 0.5,
         u"Plan\n- [ ] two\n\t- [ ] two a\n- [ ] three\n\t- [ ] one\nA paragraph line"_s},
        {"before a list line", 2, 0.1, todos},
        {"below the paragraph", 5, 0.9,
         u"Plan\n- [ ] two\n\t- [ ] two a\n- [ ] three\nA paragraph line\n- [ ] one"_s},
        {"over itself", 1, 0.5, todos},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(todos);
        drag(box(5), onLine(c.toLine, c.fraction));
        EXPECT_FALSE(view().isDraggingTodo());
        EXPECT_EQ(view().noteText(), c.expected);
        // A drop that changes nothing must not leave an undo step, and there is then nothing more
        // to check.
        if (c.expected == todos) {
            EXPECT_FALSE(view().canUndo());
            continue;
        }
        EXPECT_EQ(edited, c.expected);
        const qsizetype moved = c.expected.indexOf(u"- [ ] one"_s);
        // The caret goes to the start of the moved line, before its indentation. In the nested
        // case "- [ ] one" is at 41, the line feed before it at 39, and the caret belongs at 40,
        // in front of the tab.
        EXPECT_EQ(view().selectedRange(), (TextRange{c.expected.lastIndexOf(u'\n', moved) + 1, 0}));
        EXPECT_EQ(view().undoActionName(), u"Move To-Do"_s);
        view().undoEdit();
        EXPECT_EQ(view().noteText(), todos);
        EXPECT_FALSE(view().canUndo());
    }
}

TEST_F(PointerTest, TheNestedLinesMoveWithTheirToDo)
{
    show(todos);
    // At 0.9 of the paragraph's height the drop goes after it, at the end of a note without a
    // final line feed. The nested line keeps its tab.
    drag(box(todos.indexOf(u"- [ ] two"_s)), onLine(5, 0.9));
    EXPECT_EQ(view().noteText(), u"Plan\n- [ ] one\n- [ ] three\nA paragraph line\n- [ ] two\n\t- [ ] two a"_s);
}

TEST_F(PointerTest, AShortDragTogglesAndShowsNoIndicator)
{
    show(todos);
    const QPointF start = box(5);
    sendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, start + QPointF(2.5, 2.5), Qt::LeftButton); // 3.5 points away
    EXPECT_FALSE(view().isDraggingTodo());
    // The indicator is reached through a static function, so it may not exist yet or may be
    // hidden; both pass.
    EXPECT_TRUE(!MarkdownTextView::dropIndicator() || !MarkdownTextView::dropIndicator()->isVisible());
    sendMouse(QEvent::MouseButtonRelease, start + QPointF(2.5, 2.5), Qt::NoButton);
    EXPECT_EQ(view().noteText(), u"Plan\n- [x] one\n- [ ] two\n\t- [ ] two a\n- [ ] three\nA paragraph line"_s);
}

TEST_F(PointerTest, TheIndicatorFollowsTheDrag)
{
    show(todos);
    const QPointF start = box(5);
    sendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // One long move is enough to start the drag; the steps of drag() are not needed for that.
    sendMouse(QEvent::MouseMove, onLine(4, 0.9), Qt::LeftButton);
    ASSERT_TRUE(view().isDraggingTodo());
    QWidget *indicator = MarkdownTextView::dropIndicator();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->parentWidget(), viewport());
    EXPECT_LE(indicator->height(), 4); // a bar
    EXPECT_EQ(viewport()->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(QEvent::MouseMove, onLine(4, 0.5), Qt::LeftButton);
    EXPECT_GT(indicator->height(), 10); // a box around the line
    sendMouse(QEvent::MouseMove, onLine(1, 0.5), Qt::LeftButton);
    EXPECT_FALSE(indicator->isVisible()); // over the dragged line itself
    sendMouse(QEvent::MouseButtonRelease, onLine(1, 0.5), Qt::NoButton);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(view().noteText(), todos);
}

TEST_F(PointerTest, DraggingPastTheBottomScrolls)
{
    // 80 to-dos make the note taller than the window, which the scroll bar's maximum confirms.
    QString text = u"Plan\n"_s;
    for (int i = 0; i < 80; ++i) text += u"- [ ] task %1\n"_s.arg(i);
    show(text);
    QScrollBar *bar = view().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    const QPointF start = box(5);
    sendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, start + QPointF(0, 30), Qt::LeftButton);
    // A place 30 points below the viewport's bottom edge, converted to the document because
    // sendMouse() takes off the scroll offset again.
    const QPointF below = view().toDocument(QPointF(start.x(), viewport()->height() + 30));
    sendMouse(QEvent::MouseMove, below, Qt::LeftButton);
    // No further mouse event is sent while waiting, so the view has to keep scrolling by itself
    // with the pointer at rest.
    EXPECT_TRUE(test::waitUntil([&] { return bar->value() > 100; }, 3000));
    // The same place in the viewport, converted again after the scrolling. After a scroll of 100
    // points, `below` would lie 70 points above the bottom edge instead of 30 below it.
    const QPointF now = view().toDocument(QPointF(start.x(), viewport()->height() + 30));
    sendMouse(QEvent::MouseButtonRelease, now, Qt::NoButton);
    test::spin(30); // the caret at the moved line may scroll it into view
    // Read only after the short wait, so that a scroll to the caret is not taken for dragging that
    // goes on.
    const int after = bar->value();
    test::spin(100);
    EXPECT_EQ(bar->value(), after); // the scrolling stops with the release
    EXPECT_NE(view().noteText(), text); // and the to-do went where the pointer was
    EXPECT_EQ(view().undoActionName(), u"Move To-Do"_s);
}

} // namespace
} // namespace wenk
