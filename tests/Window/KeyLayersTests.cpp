/*
 * Sends key, wheel and application events and checks who takes them: the shortcut table, the
 * list's single keys, the focused widget, or the observers that watch Ctrl. Commands gather in
 * sent, prefix hints in hints and requests to the list in listDeletes, which tests clear between
 * cases. A KeySpy on the focused widget tells a key that was passed on from one that was taken
 * earlier. Holds and timeouts run on a clock the test advances by hand, while fades take real time
 * and are waited for.
 */
#include "KeysFixture.h"

#include "Editor/FindBar.h"
#include "Keys/KeyRouter.h"
#include "Menus/ListKeys.h"
#include "Menus/TripleCommand.h"
#include "NoteList/NoteListHeader.h"
#include "NoteList/NoteListPane.h"
#include "Sidebar/SidebarModel.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Which keys a widget itself received.
class KeySpy : public QObject {
public:
    // As a filter on the widget itself, it sees only what application-wide filters have let
    // through. Qt removes the filter when the spy is destroyed, so one spy per case is enough.
    explicit KeySpy(QWidget *widget) { widget->installEventFilter(this); }
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent *>(event)->key();
        // Lets the key go on, so the widget still acts on it as it would without the spy.
        return false;
    }
};

class KeyLayersTest : public KeysFixture {
protected:
    MainWindow *window = nullptr;

    // Opens the main window on two notes and makes sure that the first one is in the editor, since
    // the tests below count on its text.
    void open()
    {
        builtIn({u"- [ ] task one\nsecond"_s, u"# Other"_s});
        window = &openMainWindow();
        ASSERT_TRUE(registry->editorPane()->editor());
        ASSERT_TRUE(editorText().startsWith(u"- [ ] task one"_s)) << editorText().toStdString();
    }

    // Puts the keyboard into the editor or the list and returns that widget as the target for key
    // clicks.
    QWidget *in(bool editor)
    {
        QWidget *widget = editor ? static_cast<QWidget *>(editorView()) : noteList();
        focus(widget);
        return widget;
    }
};

// What a key does depends on where the keyboard is: each row starts afresh.
TEST_F(KeyLayersTest, TheTableAnswersByPane)
{
    open();
    struct Case {
        const char *what;
        bool inEditor;
        int key;
        Qt::KeyboardModifiers modifiers;
        QStringList commands; // sent on the bus
        // Zero in all rows here: Ctrl+Backspace in the editor must not reach the list. The list's
        // own delete keys have a separate test.
        int listDeletes = 0;
        QString text = {};    // the note afterwards; empty: unchanged
        bool passes = false;  // the focused widget itself got the key
    };
    const auto Ctrl = Qt::ControlModifier, Shift = Qt::ShiftModifier, Alt = Qt::AltModifier;
    // Text and passing are independent. Ctrl+Return changes the note although the editor view
    // never sees the key, so the table did it; Ctrl+Backspace changes it and passes, so the view
    // itself did it.
    const Case cases[] = {
        {"Ctrl+Return ticks in the editor", true, Qt::Key_Return, Ctrl, {}, 0, u"- [x] task one\nsecond"_s},
        {"keypad Enter is Return", true, Qt::Key_Enter, Ctrl | Qt::KeypadModifier, {}, 0, u"- [x] task one\nsecond"_s},
        {"Ctrl+Return passes in the list", false, Qt::Key_Return, Ctrl, {}, 0, {}, true},
        {"Ctrl+F in the list searches", false, Qt::Key_F, Ctrl, {u"search"_s}},
        {"Ctrl+Alt+F searches from the editor too", true, Qt::Key_F, Ctrl | Alt, {u"search"_s}},
        {"Ctrl+Backspace in the editor deletes a word", true, Qt::Key_Backspace, Ctrl, {}, 0, u"- [ ] task \nsecond"_s, true},
        {"Alt+1 opens the first favourite", false, Qt::Key_1, Alt, {u"favoriteIndex:0"_s}},
        {"also from the editor", true, Qt::Key_9, Alt, {u"favoriteIndex:8"_s}},
        {"Alt+0 has no row", false, Qt::Key_0, Alt, {}, 0, {}, true},
        {"Ctrl+} is Ctrl+Shift+]", true, Qt::Key_BraceRight, Ctrl | Shift, {u"focusNext"_s}},
        {"Ctrl+Alt+] indents in the editor", true, Qt::Key_BracketRight, Ctrl | Alt, {}, 0, u"\t- [ ] task one\nsecond"_s},
        {"Ctrl+B in the list goes on", false, Qt::Key_B, Ctrl, {}, 0, {}, true},
        {"Ctrl+2 makes a heading", true, Qt::Key_2, Ctrl, {}, 0, u"## - [ ] task one\nsecond"_s},
        {"Ctrl+Tab moves on from the editor", true, Qt::Key_Tab, Ctrl, {u"focusNext"_s}},
        {"j in the editor is a letter", true, Qt::Key_J, Qt::NoModifier, {}, 0, u"j- [ ] task one\nsecond"_s, true},
        {"Shift+J is no single key", false, Qt::Key_J, Shift, {}, 0, {}, true},
        {"Ctrl+Z is the editor's own", true, Qt::Key_Z, Ctrl, {}, 0, {}, true},
    };
    const QString original = editorText();
    const auto first = registry->model().selection();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A key the list takes may move its selection: every row starts on the first note.
        registry->model().setSelection(first);
        // Runs what the change of selection may have queued, so that it can't land after the text
        // is put back.
        test::spin(0);
        editorView()->loadText(original);
        // Position 14 is the end of "- [ ] task one", six characters of marker and eight of text,
        // so Ctrl+Backspace removes "one" and leaves the blank. Other rows start at 0.
        editorView()->setSelectedRange({c.key == Qt::Key_Backspace ? 14 : 0, 0});
        sent.clear();
        listDeletes = 0;
        QWidget *target = in(c.inEditor);
        KeySpy spy(target);
        // A shifted letter types its capital.
        if (c.key >= Qt::Key_A && c.key <= Qt::Key_Z && c.modifiers == Shift)
            QTest::keyClick(target, char('A' + (c.key - Qt::Key_A)), c.modifiers);
        else
            QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
        // The whole list is compared, so an unexpected extra command fails the row too.
        EXPECT_EQ(sent, c.commands);
        EXPECT_EQ(listDeletes, c.listDeletes);
        EXPECT_EQ(editorText(), c.text.isEmpty() ? original : c.text);
        // A taken key must be missing from the spy, a passed one must be there; either mismatch
        // fails.
        EXPECT_EQ(spy.keys.contains(c.key), c.passes);
    }
}

// Ctrl+Backspace and Ctrl+Delete in the list ask the list to delete its
// selection once (the list then trashes the note, so each key gets a window of its own).
class ListDeleteKeys : public KeyLayersTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListDeleteKeys, AskTheListToDeleteItsSelection)
{
    open();
    listDeletes = 0;
    QTest::keyClick(in(false), Qt::Key(GetParam()), Qt::ControlModifier);
    EXPECT_EQ(listDeletes, 1);
}

// Makes one test, and so one window, for each of the two keys.
INSTANTIATE_TEST_SUITE_P(Keys, ListDeleteKeys, ::testing::Values(int(Qt::Key_Backspace), int(Qt::Key_Delete)));

TEST_F(KeyLayersTest, CtrlFInTheEditorOpensItsFindBar)
{
    open();
    QTest::keyClick(in(true), Qt::Key_F, Qt::ControlModifier);
    // From the list the same chord sends "search", so an empty bus shows that the editor kept it.
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(registry->editorPane()->editor()->findBar()->isVisible());
}

TEST_F(KeyLayersTest, UnderAModalDialogEveryKeyPasses)
{
    open();
    QDialog dialog(window);
    auto *field = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    focus(field);
    // Without a modal dialog in place, the rest would prove nothing about one.
    ASSERT_TRUE(QApplication::activeModalWidget());
    KeySpy spy(field);
    // In the main window these would open a favourite, make a note, quit, move to the next pane
    // and start the prefix. Here the field has to receive all five.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_1, Qt::AltModifier}, {Qt::Key_N, Qt::ControlModifier},
                                         {Qt::Key_Q, Qt::ControlModifier}, {Qt::Key_Tab, Qt::ControlModifier},
                                         {Qt::Key_G, Qt::NoModifier}})
        QTest::keyClick(field, key, modifiers);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u' ').toStdString();
    for (int key : {Qt::Key_1, Qt::Key_N, Qt::Key_Q, Qt::Key_Tab, Qt::Key_G}) EXPECT_TRUE(spy.keys.contains(key)) << key;
    // The plain g was typed as a letter, so no prefix took it.
    EXPECT_TRUE(field->text().endsWith(u'g'));
}

TEST_F(KeyLayersTest, InANoteWindowOnlyMenuChordsAct)
{
    open();
    NoteWindow &note = registry->openNoteWindow(store->notes().front().id);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    MarkdownTextView *view = note.editor()->textView();
    focus(view);
    view->setSelectedRange({0, 0});
    QTest::keyClick(view, Qt::Key_J);                         // no single keys here
    QTest::keyClick(view, Qt::Key_2, Qt::ControlModifier);    // the Format menu's Heading 2
    QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);    // File ▸ New Note
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier); // the main window's own
    // Just the new note: Heading 2 edits the text without a bus command, and the search chord does
    // nothing in this window.
    EXPECT_EQ(sent, QStringList{u"new"_s});
    // J first types its letter, then Ctrl+2 puts "## " at the start of the line, which gives "##
    // j- [ ] task one".
    EXPECT_TRUE(view->noteText().startsWith(u"## j- [ ] task one"_s)) << view->noteText().toStdString();
}

TEST_F(KeyLayersTest, GThenASecondKeyGoesToAPlace)
{
    open();
    test::RecordingUi ui;
    QWidget *list = in(false);
    const QString hint = u"g →  t Todo  ·  n Notes  ·  r Recent  ·  i Inbox  ·  h Home folder  ·  a Archive  ·  d Trash  ·  1–9 Favorites"_s;
    EXPECT_EQ(ListKeys::hint(), hint);

    QTest::keyClick(list, Qt::Key_G);
    // A prefix leaves two entries: the hint text when it starts and an invalid value when it ends,
    // which takes the hint away.
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints.last().toString(), hint);
    // A capital T serves as well as a small one for the second key.
    QTest::keyClick(list, 'T', Qt::ShiftModifier);
    EXPECT_EQ(sent, QStringList{u"go:todo"_s});
    ASSERT_EQ(hints.size(), 2);
    EXPECT_FALSE(hints.last().isValid());

    struct Case {
        Qt::Key second;
        QStringList commands;
        int beeps;
    };
    // Key 3 opens favourite index 2, as indexes start at zero. 0 and a second g name no place and
    // beep; Escape gives up without a sound.
    const Case cases[] = {
        {Qt::Key_3, {u"favoriteIndex:2"_s}, 0},
        {Qt::Key_0, {}, 1},
        {Qt::Key_G, {}, 1},
        {Qt::Key_Escape, {}, 0},
        {Qt::Key_I, {u"goInbox"_s}, 0},
    };
    for (const Case &c : cases) {
        sent.clear();
        ui.beeps = 0;
        KeySpy spy(list);
        QTest::keyClick(list, Qt::Key_G);
        QTest::keyClick(list, c.second);
        EXPECT_EQ(sent, c.commands) << c.second;
        EXPECT_EQ(ui.beeps, c.beeps) << c.second;
        EXPECT_TRUE(spy.keys.isEmpty()) << c.second; // both keys are the prefix's
        EXPECT_FALSE(keys->listKeys().prefixPending());
    }

    // Alone, "g" gives up after two seconds; the next key is a single key again.
    sent.clear();
    QTest::keyClick(list, Qt::Key_G);
    // Stops one millisecond short of the timeout, so that the next step tests the exact limit.
    clock.advance(ListKeys::prefixTimeoutMs - 1);
    EXPECT_TRUE(keys->listKeys().prefixPending());
    clock.advance(1);
    EXPECT_FALSE(keys->listKeys().prefixPending());
    EXPECT_FALSE(hints.last().isValid());
    // Were the prefix still pending, j would count as its second key and "next" would not be sent.
    QTest::keyClick(list, Qt::Key_J);
    EXPECT_EQ(sent, QStringList{u"next"_s});

    // A chord ends the prefix and still acts.
    sent.clear();
    QTest::keyClick(list, Qt::Key_G);
    QTest::keyClick(list, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(sent, QStringList{u"quickOpen"_s});
    EXPECT_FALSE(hints.last().isValid());
}

// ---- Observers: three taps of right Ctrl, Ctrl held for the counts ----

class ObserverTest : public KeyLayersTest {
protected:
    // Qt reports both Ctrl keys as Key_Control, so the native key symbol is what tells left from
    // right.
    static constexpr quint32 leftControl = 0xffe3;

    // Sends a modifier key with its native symbol to the widget that has the keyboard, so
    // something must have focus. The last argument is the state before the event, because
    // QKeyEvent::modifiers() flips a modifier key's own flag: a press of Ctrl is given none, its
    // release is given Ctrl.
    void modifier(QEvent::Type type, int key, quint32 keysym, Qt::KeyboardModifiers held = {})
    {
        QKeyEvent event(type, key, held, 0, keysym, 0);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    }
    void tap(quint32 keysym, int holdMs)
    {
        modifier(QEvent::KeyPress, Qt::Key_Control, keysym);
        // The hold passes on the test clock, without real waiting.
        clock.advance(holdMs);
        modifier(QEvent::KeyRelease, Qt::Key_Control, keysym, Qt::ControlModifier);
    }
};

TEST_F(ObserverTest, ThreeQuickTapsOfRightCtrlRevealTheNoteOnce)
{
    open();
    in(false);
    const quint32 right = TripleCommand::rightControlKeysym;
    enum class Between { nothing, leftCtrl, shift, key };
    struct Tap {
        // The gap follows the tap, and whatever comes between happens before the gap runs.
        int holdMs;
        int gapMs;
        Between then = Between::nothing;
    };
    struct Case {
        const char *what;
        QList<Tap> taps;
        int reveals;
    };
    // A hold of 350 ms spoils the series and 349 does not. From first press to last release the
    // quick row takes 440 ms and the one with 349 takes 709, and both reveal; the slow row takes
    // 1040 and doesn't. Four taps reveal once, because the fourth begins a new series.
    const Case cases[] = {
        {"three quick taps", {{80, 100}, {80, 100}, {80, 100}}, 1},
        {"a fourth starts again", {{80, 50}, {80, 50}, {80, 50}, {80, 50}}, 1},
        {"a hold of 0.35 s", {{80, 100}, {350, 100}, {80, 100}}, 0},
        {"a hold just under", {{80, 100}, {349, 100}, {80, 100}}, 1},
        {"left Ctrl between", {{80, 100, Between::leftCtrl}, {80, 100}, {80, 100}}, 0},
        {"Shift between", {{80, 100}, {80, 100, Between::shift}, {80, 100}}, 0},
        {"a key between", {{80, 100, Between::key}, {80, 100}, {80, 100}}, 0},
        {"too slow", {{80, 400}, {80, 400}, {80, 100}}, 0},
    };
    for (const Case &c : cases) {
        sent.clear();
        for (const Tap &t : c.taps) {
            tap(right, t.holdMs);
            if (t.then == Between::leftCtrl) tap(leftControl, 50);
            if (t.then == Between::shift) {
                modifier(QEvent::KeyPress, Qt::Key_Shift, 0xffe1);
                modifier(QEvent::KeyRelease, Qt::Key_Shift, 0xffe1, Qt::ShiftModifier);
            }
            if (t.then == Between::key) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
            clock.advance(t.gapMs);
        }
        // Counts this command alone, since the Left key between taps goes to the list and may
        // cause others.
        EXPECT_EQ(sent.count(u"revealInTree"_s), c.reveals) << c.what;
        // Lets unfinished taps expire, such as the fourth one above, so that they can't count
        // towards the next case.
        clock.advance(2000);
    }
}

TEST_F(ObserverTest, CtrlHeldAloneRevealsTheCountsAndAnythingElseHidesThem)
{
    open();
    QWidget *list = in(false);
    CountsReveal &reveal = keys->countsReveal();
    const quint32 ctrl = leftControl;

    modifier(QEvent::KeyPress, Qt::Key_Control, ctrl);
    // One millisecond before the limit nothing may show; the next one brings the reveal.
    clock.advance(CountsReveal::holdMs - 1);
    EXPECT_FALSE(reveal.shown());
    clock.advance(1);
    EXPECT_TRUE(reveal.shown());
    EXPECT_TRUE(waitUntil([&] { return reveal.opacity() == 1.0; }, 2000)); // the fade ends
    modifier(QEvent::KeyRelease, Qt::Key_Control, ctrl, Qt::ControlModifier);
    // The reveal stops counting as shown on release, although its opacity still has to fade.
    EXPECT_FALSE(reveal.shown());

    // Ctrl+K within the first second: the K cancels the waiting reveal.
    modifier(QEvent::KeyPress, Qt::Key_Control, ctrl);
    clock.advance(600);
    // A press without a release: K and Ctrl stay down for the next two seconds, and the counts
    // stay hidden all the same.
    QTest::keyPress(list, Qt::Key_K, Qt::ControlModifier);
    clock.advance(2000);
    EXPECT_FALSE(reveal.shown());
    // Both keys are let go, so that the next part starts with none held.
    QTest::keyRelease(list, Qt::Key_K, Qt::ControlModifier);
    modifier(QEvent::KeyRelease, Qt::Key_Control, ctrl, Qt::ControlModifier);

    // Shift with Ctrl never reveals; leaving the application hides.
    modifier(QEvent::KeyPress, Qt::Key_Control, ctrl, Qt::ShiftModifier);
    clock.advance(2000);
    EXPECT_FALSE(reveal.shown());
    // This press follows without a release of the last one and starts a fresh hold of its own.
    modifier(QEvent::KeyPress, Qt::Key_Control, ctrl);
    clock.advance(1000);
    ASSERT_TRUE(reveal.shown());
    // Once another application has the keyboard, the release of Ctrl may not arrive here, so
    // leaving has to hide the counts by itself.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(reveal.shown());
}

// One reveal serves the sidebar and the list's header: a Ctrl press that
// becomes a chord shows nothing anywhere; a held Ctrl fades the counts in,
// and its release fades them out, still drawn until the fade has ended.
TEST_F(ObserverTest, TheSidebarAndTheListHeaderFollowTheOneReveal)
{
    open();
    in(false);
    CountsReveal &reveal = keys->countsReveal();
    NoteListHeader *header = window->notePane()->header();
    SidebarModel *sidebar = window->sidebarModel();
    // True only if both places are hidden, so either one flashing fails the test.
    const auto shownNowhere = [&] { return !header->countsShown() && !sidebar->countsShown(); };

    // Ctrl pressed for Ctrl+N: nothing flashes, before or after.
    modifier(QEvent::KeyPress, Qt::Key_Control, leftControl);
    EXPECT_TRUE(shownNowhere());
    clock.advance(300);
    EXPECT_TRUE(shownNowhere());
    modifier(QEvent::KeyRelease, Qt::Key_Control, leftControl, Qt::ControlModifier);
    clock.advance(2000);
    EXPECT_TRUE(shownNowhere());
    EXPECT_FALSE(header->countsLabel()->isVisibleTo(header));

    modifier(QEvent::KeyPress, Qt::Key_Control, leftControl);
    clock.advance(CountsReveal::holdMs);
    ASSERT_TRUE(reveal.shown());
    // Catches the fade midway, where a header or sidebar that waited for full opacity would still
    // be hidden.
    ASSERT_TRUE(waitUntil([&] { return reveal.opacity() > 0 && reveal.opacity() < 1; }, 2000));
    EXPECT_TRUE(header->countsShown());
    EXPECT_TRUE(sidebar->countsShown());
    // The sidebar takes its opacity from the reveal and runs no fade of its own.
    EXPECT_DOUBLE_EQ(sidebar->countsOpacity(), reveal.opacity());
    ASSERT_TRUE(waitUntil([&] { return reveal.opacity() == 1.0; }, 2000));
    EXPECT_TRUE(header->countsLabel()->isVisibleTo(header));
    // The count comes from the two notes that open() creates.
    EXPECT_EQ(header->countsLabel()->text(), u"2 notes"_s);

    modifier(QEvent::KeyRelease, Qt::Key_Control, leftControl, Qt::ControlModifier);
    // shown() turns false on release, while the header's countsShown() stays true until the
    // opacity reaches 0. Testing the first to decide whether to draw would cut the fade off.
    EXPECT_FALSE(reveal.shown());
    EXPECT_TRUE(header->countsShown()); // fading out
    ASSERT_TRUE(waitUntil([&] { return reveal.opacity() == 0.0; }, 2000));
    EXPECT_TRUE(shownNowhere());
    EXPECT_FALSE(header->countsLabel()->isVisibleTo(header));
}

// Whatever puts the keyboard in the editor (the command bar opening a note,
// a click, a command), the lists stop drawing themselves as the pane that
// types: the sidebar's outline and the list's keyboard colours go.
TEST_F(KeyLayersTest, TheEditorTakingTheKeyboardTakesTheListsFocus)
{
    open();
    MainWindowModel &m = window->model();
    // Both lists are tried, because each draws its own sign of having the keyboard.
    for (const ListFocus from : {ListFocus::sidebar, ListFocus::list}) {
        m.setListFocus(from);
        // Gives the event loop a few turns to settle the focus before it is taken away again.
        turns(3);
        ASSERT_EQ(m.listFocus(), from);
        focus(editorView());
        ASSERT_TRUE(editorView()->hasFocus());
        // No value means that neither list has the keyboard; the editor counts as pane 2.
        EXPECT_EQ(m.listFocus(), std::nullopt);
        EXPECT_FALSE(window->sidebarModel()->showsCursor());
        EXPECT_EQ(window->model().currentPane(), 2);
    }
    // Escape in the editor hands the keyboard back to the list, which draws it again.
    QTest::keyClick(editorView(), Qt::Key_Escape);
    // The focus may come back through later events, so this waits instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return m.listFocus() == ListFocus::list; }, 2000));
}

TEST_F(KeyLayersTest, AKeyRouterTakesOnlyTheKeysOfItsOwnWindow)
{
    open();
    QList<int> routed;
    // The list only stands for its window here: keys typed in the editor of the same window are
    // routed as well.
    KeyRouter router(noteList());
    // The result decides the key's fate: true takes it, false lets it go on. The handler logs Down
    // and Up alike but takes Down only, so the editor's spy sees just Up.
    router.setHandler([&](const QKeyEvent &event) {
        routed << event.key();
        return navigationKey(event) == NavigationKey::down;
    });
    router.start();

    // From the editor of the main window: the router sees the key and takes Down.
    QWidget *editor = in(true);
    KeySpy editorSpy(editor);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(routed, (QList<int>{Qt::Key_Down, Qt::Key_Up}));
    EXPECT_EQ(editorSpy.keys, QList<int>{Qt::Key_Up});

    // A note window's keys are its own.
    NoteWindow &note = registry->openNoteWindow(store->notes().front().id);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    MarkdownTextView *view = note.editor()->textView();
    focus(view);
    KeySpy noteSpy(view);
    // Emptied so that an entry from the note window could not hide among the earlier ones.
    routed.clear();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(routed.isEmpty());
    EXPECT_EQ(noteSpy.keys, QList<int>{Qt::Key_Down});

    router.stop();
    // Back in the router's own window, so that the silence comes from stop() and not from the
    // window rule.
    focus(editor);
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_TRUE(routed.isEmpty());
}

// Reads the click count while its own events are handled.
class ClickCounts : public QWidget {
public:
    QList<int> seen;

protected:
    void mousePressEvent(QMouseEvent *) override { seen << KeyLayers::currentClickCount(); }
    void mouseDoubleClickEvent(QMouseEvent *) override { seen << KeyLayers::currentClickCount(); }
    void keyPressEvent(QKeyEvent *) override { seen << KeyLayers::currentClickCount(); }
};

TEST(KeyLayers, TheClickCountOfTheEventBeingHandled)
{
    // Installed without a main window, so the click count depends on nothing but the events
    // passing through the application.
    KeyLayers layers;
    layers.install();
    ClickCounts widget;
    widget.resize(100, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    struct Step {
        std::function<void()> act;
        int count;
    };
    // The steps build on each other: the key comes right after a double click and must read 1, not
    // the 2 left from before.
    const Step steps[] = {
        {[&] { QTest::mouseClick(&widget, Qt::LeftButton); }, 1},
        {[&] { QTest::mouseDClick(&widget, Qt::LeftButton); }, 2},
        {[&] { QTest::keyClick(&widget, Qt::Key_Down); }, 1},
    };
    for (const Step &step : steps) {
        step.act();
        ASSERT_FALSE(widget.seen.isEmpty());
        // A double click delivers a plain press first, so the last count is the one that matters.
        EXPECT_EQ(widget.seen.last(), step.count);
    }
}

TEST(NavigationKey, ReturnAndEnterAreOneAndEscapeAndTabAreNone)
{
    struct Case {
        int key;
        std::optional<NavigationKey> expected;
    };
    // Shift is held in all these events and makes no difference to the result.
    const Case cases[] = {{Qt::Key_Up, NavigationKey::up},       {Qt::Key_Down, NavigationKey::down},
                          {Qt::Key_Left, NavigationKey::left},   {Qt::Key_Right, NavigationKey::right},
                          {Qt::Key_Return, NavigationKey::enter}, {Qt::Key_Enter, NavigationKey::enter},
                          {Qt::Key_Escape, std::nullopt},        {Qt::Key_Tab, std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(navigationKey(QKeyEvent(QEvent::KeyPress, c.key, Qt::ShiftModifier)), c.expected) << c.key;
}

// ---- The swipe ----

class SwipeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The settings live in the temporary folder, which is declared first because its path is
    // needed here.
    Defaults defaults{u"test.swipe"_s, dir.path()};
    QWidget main;
    QWidget other;
    SwipeMonitor monitor;
    QList<bool> decisions;

    void SetUp() override
    {
        // A window has to be shown before windowHandle() has something to return, and the monitor
        // is given that handle.
        for (QWidget *w : {&main, &other}) {
            w->resize(300, 200);
            w->show();
        }
        monitor.setMainWindow(&main);
        monitor.setDefaults(&defaults);
        // True asks to reveal, false to hide. Keeping the answers in order lets a test compare
        // both their number and their direction.
        monitor.start([this](bool reveal) { decisions << reveal; });
    }

    struct Scroll {
        Qt::ScrollPhase phase;
        QPoint pixels;
        QPoint angle = {};
        ulong at = 0;
    };
    // Hands the events straight to the monitor, as if they had come to the main window unless
    // another is named. One call isn't bound to one gesture: phases and timestamps decide where a
    // gesture ends.
    void gesture(const QList<Scroll> &events, bool inverted = false, QWidget *over = nullptr)
    {
        for (const Scroll &s : events) {
            QWheelEvent event(QPointF(10, 10), QPointF(10, 10), s.pixels, s.angle, Qt::NoButton, Qt::NoModifier,
                              s.phase, inverted);
            event.setTimestamp(s.at);
            monitor.wheel((over ? over : &main)->windowHandle(), event);
        }
    }
};

TEST_F(SwipeTest, OneDecisionPerLongFlatGesture)
{
    using P = Qt::ScrollPhase;
    struct Case {
        const char *what;
        QList<Scroll> events;
        bool inverted;
        QList<bool> decisions;
    };
    // Movement adds up over a gesture, which fires when the way across is more than 60 and more
    // than 2.5 times the way down. 61 over 30 is about 2.03 and waits; 20 more make 81 over 30,
    // 2.7 times, and fire, while the last 40 add no second decision. 75 over 30 is exactly 2.5 and
    // doesn't fire. With inverted scrolling the sign is turned round. Without phases, a gap of 100
    // ms continues the gesture and one of 300 ms starts another.
    const Case cases[] = {
        {"61 across, 20 down fires", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {-61, 20}}, {P::ScrollEnd, {}}}, false, {true}},
        {"61 across, 30 down not yet", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {-61, 30}}}, false, {}},
        {"but later in the gesture",
         {{P::ScrollBegin, {}}, {P::ScrollUpdate, {-61, 30}}, {P::ScrollUpdate, {-20, 0}}, {P::ScrollUpdate, {-40, 0}}},
         false, {true}},
        {"exactly 60 never", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {-30, 0}}, {P::ScrollUpdate, {-30, 0}}}, false, {}},
        {"exactly 2.5 times never", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {-75, 30}}}, false, {}},
        {"the other way hides", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {70, 0}}}, false, {false}},
        {"natural scrolling, same hand", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {61, 20}}}, true, {true}},
        {"once per gesture", {{P::ScrollBegin, {}}, {P::ScrollUpdate, {-70, 0}}, {P::ScrollUpdate, {-70, 0}}}, false, {true}},
        {"coasting is ignored", {{P::ScrollBegin, {}}, {P::ScrollEnd, {}}, {P::ScrollMomentum, {-200, 0}}}, false, {}},
        {"a wheel mouse never", {{P::NoScrollPhase, {}, {-1200, 0}}, {P::NoScrollPhase, {}, {-1200, 0}}}, false, {}},
        {"without phases a pause ends the gesture",
         {{P::NoScrollPhase, {-70, 0}, {}, 1000}, {P::NoScrollPhase, {-70, 0}, {}, 1100},
          {P::NoScrollPhase, {-70, 0}, {}, 1400}},
         false, {true, true}},
    };
    for (const Case &c : cases) {
        decisions.clear();
        gesture(c.events, c.inverted);
        EXPECT_EQ(decisions, c.decisions) << c.what;
        // Some rows stop mid-gesture. Ending it here keeps their movement out of the next row.
        gesture({{Qt::ScrollEnd, {}}});
    }
}

TEST_F(SwipeTest, OnlyTheMainWindowAndOnlyWhenTheSettingIsOn)
{
    const QList<Scroll> swipe{{Qt::ScrollBegin, {}}, {Qt::ScrollUpdate, {-90, 0}}, {Qt::ScrollEnd, {}}};
    gesture(swipe, false, &other);
    EXPECT_TRUE(decisions.isEmpty());
    // Changed after start(), so the monitor has to follow the setting while it runs.
    defaults.set(u"swipeToToggle"_s, false);
    gesture(swipe);
    EXPECT_TRUE(decisions.isEmpty());
    defaults.set(u"swipeToToggle"_s, u"no"_s); // not a flag: on
    gesture(swipe);
    // One entry in all: the swipes over the other window and with the setting off have left
    // nothing behind to fire later.
    EXPECT_EQ(decisions, QList<bool>{true});
}

} // namespace
