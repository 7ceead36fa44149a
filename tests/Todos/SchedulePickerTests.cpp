/*
 * Drives the schedule picker with key events in an editor inside a shown window, and checks both
 * the picker's model and the note text it leaves. Typing an @ query on a list line opens the
 * picker, and Return or Tab writes the highlighted choice into the line. Escape, a lost focus, a
 * selection or an input-method composition closes it. The fixture fixes the clock and the
 * calendar, so the expected dates hold on any day. A test that loads a finished query instead of
 * typing it calls update() on the picker itself.
 */
#include "support/TestSupport.h"

#include "Editor/MarkdownTextView.h"
#include "Todos/SchedulePickerController.h"
#include "Todos/SchedulePickerPanel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

const Calendar &berlin()
{
    static const Calendar c(QTimeZone("Europe/Berlin"));
    return c;
}

// An editor with the keyboard in a shown window, its picker on a fixed clock
// (Wednesday 2026-12-16 10:00 in Berlin).
class SchedulePicker : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window as its parent, so it is not deleted here and is gone once the window is.
    MarkdownTextView *view = new MarkdownTextView(window.get());
    int escapes = 0;

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(view);
        window->resize(700, 400);
        window->show();
        // The window is made active before the editor takes the focus, since the picker follows
        // the editor's keyboard focus.
        QApplication::setActiveWindow(window.get());
        view->setFocus();
        // Counts the Escapes that get through to the editor, so a test can tell whether the picker
        // kept one to itself.
        view->onEscape = [this] { ++escapes; };
        picker()->clock = [] { return berlin().moment(QDate(2026, 12, 16), QTime(10, 0)); };
        picker()->calendar = berlin();
    }

    SchedulePickerController *picker() { return view->schedulePicker(); }
    bool shown() { return picker()->isVisible(); }
    void type(const QString &keys) { QTest::keyClicks(view, keys); }
    void key(Qt::Key k) { QTest::keyClick(view, k); }
    // Replaces the whole note and puts the caret at its end, ready for typing.
    void startWith(const QString &text)
    {
        view->loadText(text);
        view->setSelectedRange({text.size(), 0});
    }
    QStringList optionIds()
    {
        QStringList ids;
        for (const auto &o : picker()->model().options) ids.append(o.id);
        return ids;
    }
};

} // namespace

TEST_F(SchedulePicker, ReturnAppliesTheFirstChoiceAsOneUndoStep)
{
    type(u"- buy milk @tom"_s);
    ASSERT_TRUE(shown());
    EXPECT_FALSE(picker()->panel()->isWindow());
    EXPECT_EQ(picker()->panel()->parentWidget(), window.get());
    EXPECT_EQ(picker()->model().options.value(0).id, u"tomorrow"_s);
    key(Qt::Key_Return);
    EXPECT_FALSE(shown());
    EXPECT_EQ(view->noteText(), u"- [ ] buy milk @when(2026-12-17)"_s);
    // 14 is the length of "- [ ] buy milk", so the caret stands behind the words and before the
    // new marker.
    EXPECT_EQ(view->selectedRange().location, 14);
    // A single undo has to bring back the typed text, query included, so the checkbox and the
    // marker must go in as one edit.
    view->undoEdit();
    EXPECT_EQ(view->noteText(), u"- buy milk @tom"_s);
}

TEST_F(SchedulePicker, KeysMoveTheHighlightAndTabPicks)
{
    type(u"- x @"_s);
    ASSERT_TRUE(shown());
    EXPECT_EQ(optionIds().size(), 8);
    // The highlight wraps around: up from the first of 8 rows goes to index 7, and down from there
    // returns to 0.
    key(Qt::Key_Up);
    EXPECT_EQ(picker()->model().index, 7);
    key(Qt::Key_Down);
    EXPECT_EQ(picker()->model().index, 0);
    key(Qt::Key_Down);
    // A caret move with the same query keeps the highlight; a new query resets it.
    picker()->refresh();
    EXPECT_EQ(picker()->model().index, 1);
    type(u"t"_s);
    EXPECT_EQ(picker()->model().index, 0);
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(view->noteText().startsWith(u"- [ ] x @"_s)) << view->noteText().toStdString();
}

TEST_F(SchedulePicker, EscapeIsThePickersAlone)
{
    // A menu shortcut and an application-wide monitor that both want Escape.
    int menuEscapes = 0;
    auto *action = new QAction(window.get());
    action->setShortcut(Qt::Key_Escape);
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++menuEscapes; });
    struct Monitor : QObject {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) ++seen;
            // False lets the event go on, so the monitor only counts and never swallows a key.
            return false;
        }
    } monitor;
    qApp->installEventFilter(&monitor);

    type(u"- buy milk @tom"_s);
    ASSERT_TRUE(shown());
    key(Qt::Key_Escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(escapes, 0);
    EXPECT_EQ(menuEscapes, 0);
    // Zero means the press never got to this application-wide filter as a shortcut override, so
    // the picker took it earlier.
    EXPECT_EQ(monitor.seen, 0);
    EXPECT_EQ(view->noteText(), u"- buy milk @tom"_s);

    // Closed, Escape is everyone's again.
    key(Qt::Key_Escape);
    EXPECT_GT(monitor.seen, 0);
    qApp->removeEventFilter(&monitor);
}

// The picker belongs to the editor's keyboard: when another widget of the
// window takes it, the picker closes (another application taking it does not).
TEST_F(SchedulePicker, ClosesWhenTheEditorLosesTheKeyboard)
{
    auto *other = new QLineEdit(window.get());
    window->layout()->addWidget(other);
    other->show();
    type(u"- buy milk @tom"_s);
    ASSERT_TRUE(shown());
    other->setFocus(Qt::MouseFocusReason);
    // Confirms that the focus really moved; otherwise the check on the picker would say nothing
    // about losing it.
    ASSERT_TRUE(other->hasFocus());
    EXPECT_FALSE(shown());
    EXPECT_EQ(view->noteText(), u"- buy milk @tom"_s);
}

TEST_F(SchedulePicker, ReturnWithNothingToApplyReachesTheEditor)
{
    // A query that matches nothing keeps the picker open with an empty list. Return then closes it
    // and still reaches the editor, which breaks the line.
    type(u"- x @xyzzy"_s);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(picker()->model().options.isEmpty());
    key(Qt::Key_Return);
    EXPECT_FALSE(shown());
    // Only the start is compared, leaving open what the editor puts on the new line.
    EXPECT_TRUE(view->noteText().startsWith(u"- x @xyzzy\n"_s)) << view->noteText().toStdString();
}

TEST_F(SchedulePicker, OpensOnlyForAQueryOnAListLine)
{
    type(u"- x@"_s);
    EXPECT_FALSE(shown());
    startWith(QString());
    type(u"buy @tom"_s);
    EXPECT_FALSE(shown());

    startWith(QString());
    type(u"- x @to"_s);
    ASSERT_TRUE(shown());
    view->setSelectedRange({4, 3}); // a selection closes it
    EXPECT_FALSE(shown());

    startWith(u"- x @to"_s);
    picker()->update();
    ASSERT_TRUE(shown());
    // Carries preedit text and commits nothing, so the editor is in the middle of a composition
    // when update() runs.
    QInputMethodEvent composing(u"m"_s, {});
    QApplication::sendEvent(view, &composing);
    picker()->update();
    EXPECT_FALSE(shown());
}

// The line is handed over without its ending, so nothing lands after a CR.
TEST_F(SchedulePicker, CrLfNoteKeepsItsEndings)
{
    view->loadText(u"- a\r\n- buy milk @tom\r\n- c"_s);
    // 20 is the end of the second line, before its CR: 5 characters for "- a" with its CRLF, then
    // 15 for "- buy milk @tom".
    view->setSelectedRange({20, 0});
    picker()->update();
    ASSERT_TRUE(shown());
    key(Qt::Key_Return);
    EXPECT_EQ(view->noteText(), u"- a\r\n- [ ] buy milk @when(2026-12-17)\r\n- c"_s);
    // The first line's 5 characters plus the 14 of "- [ ] buy milk".
    EXPECT_EQ(view->selectedRange().location, 5 + 14);
}

TEST_F(SchedulePicker, SitsBelowTheCaretOrAboveItNearTheBottom)
{
    type(u"- x @"_s);
    ASSERT_TRUE(shown());
    const QRect caret = view->cursorRect();
    const QPoint caretTop = view->viewport()->mapTo(window.get(), caret.topLeft());
    const QRect panel = picker()->panel()->geometry();
    // The panel starts 14 left of the caret but not beyond the window's edge, hence the clamp to
    // 0. Its top is 6 below the caret.
    EXPECT_EQ(panel.left(), std::max(0, caretTop.x() - 14));
    EXPECT_EQ(panel.top(), caretTop.y() + caret.height() + 6);

    // Eighteen line breaks push the caret towards the bottom of the 400 high window, where the
    // panel no longer fits below it.
    startWith(QString(u"\n"_s).repeated(18));
    type(u"- y @"_s);
    ASSERT_TRUE(shown());
    const QRect low = view->cursorRect();
    const QPoint lowTop = view->viewport()->mapTo(window.get(), low.topLeft());
    const QRect above = picker()->panel()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. The gap
    // above the caret is the same 6 as below it.
    EXPECT_EQ(above.bottom() + 1, lowTop.y() - 6);
    EXPECT_TRUE(window->rect().contains(above));
}

TEST_F(SchedulePicker, Screenshots)
{
    const QString folder = test::screenshotFolder();
    const Theme dark = Theme::darkThemes().first();
    for (const Theme &theme : {Theme::paper(), dark}) {
        EditorStyle style;
        style.theme = theme;
        view->style = style;
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, theme.editorBG);
        palette.setColor(QPalette::Text, theme.text);
        view->setPalette(palette);
        const QString mode = theme.isDark ? u"dark"_s : u"light"_s;
        // The three queries show the list of presets, typed matches and the empty result.
        for (const auto &[name, typed] : {std::pair{u"empty-query"_s, u"- water the plants @"_s},
                                          std::pair{u"fri-9"_s, u"- water the plants @fri 9"_s},
                                          std::pair{u"nothing"_s, u"- water the plants @xyzzy"_s}}) {
            startWith(QString());
            type(typed);
            ASSERT_TRUE(shown()) << name.toStdString();
            // The picker has to take its theme from the editor's style, which was changed just
            // before.
            EXPECT_EQ(picker()->model().theme.id, theme.id);
            const QImage image = window->grab().toImage();
            // The panel's own background is the theme's list colour.
            const QRect panel = picker()->panel()->geometry();
            // Samples a point 3 pixels inside the left edge at half height. The mask drops the
            // alpha byte, so only red, green and blue are compared.
            EXPECT_EQ(image.pixelColor(panel.left() + 3, panel.center().y()).rgb() & 0xffffff,
                      theme.listBG.rgb() & 0xffffff);
            EXPECT_TRUE(image.save(folder + u"/schedule-picker-"_s + name + u'-' + mode + u".png"_s));
        }
    }
}
