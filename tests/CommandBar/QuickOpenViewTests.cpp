/*
 * Drives the quick open bar on a main window by keyboard and mouse, and checks what a choice does
 * to the files, the notes, the selection and the posted commands. The window returns no bar once
 * it has closed, so tests ask for it anew and check it before use. The opening chord goes to
 * whichever widget has the focus, so tests that open the bar repeatedly first see to it that the
 * focus is back in the window. A chosen command runs only after the bar has closed, which is why
 * its effect is waited for.
 */
#include "CommandBar/QuickOpenList.h"
#include "CommandBar/QuickOpenView.h"

#include "CommandBar/FolderPicker.h"
#include "Settings/SettingsDialog.h"
#include "Window/KeysFixture.h"

#include <QClipboard>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace wenk::test {
namespace {

// The bar on the real main window with the application's key chain.
class CommandBarWindow : public KeysFixture {
protected:
    MainWindow *window = nullptr;

    void SetUp() override
    {
        KeysFixture::SetUp();
        folderLibrary({{u"Work/plan.md"_s, u"# Plan\nmeeting on monday\n"_s}, {u"b.md"_s, u"# Budget\n"_s}});
        window = &openMainWindow();
        // Gives the keyboard a known place, from which open() sends its chord and to which it
        // should return.
        focus(noteList());
    }

    QuickOpenView *bar() const { return window->commandBar(); }

    // Needs a widget with the focus to send Ctrl+K to. The ASSERT lines leave only this function
    // when they fail; the calling test goes on.
    void open()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(bar());
        ASSERT_TRUE(bar()->field()->hasFocus());
    }

    void type(const QString &text) { QTest::keyClicks(bar()->field(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(bar()->field(), k, modifiers); }

    // Sorted because QDirIterator promises no order, and two listings are compared as a whole.
    QStringList files() const
    {
        QStringList found;
        QDirIterator it(library.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        found.sort();
        return found;
    }
};

TEST_F(CommandBarWindow, reminderPhraseAddsATaskToTheInboxAndGivesTheKeyboardBack)
{
    QWidget *before = QApplication::focusWidget();
    open();
    EXPECT_EQ(bar()->geometry(), window->rect());
    type(u"remind me to call Ana tomorrow at 9"_s);
    // The phrase gives the reminder row alone, so Return can choose nothing else.
    ASSERT_EQ(bar()->items().size(), 1);
    key(Qt::Key_Return);
    EXPECT_FALSE(bar());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; }, 5000));
    store->saveNow();
    QFile inbox(library.file(u"Inbox.md"_s));
    ASSERT_TRUE(inbox.open(QIODevice::ReadOnly));
    // The bar runs on the real clock here, so the expected date is worked out from today.
    const QString expected = u"- [ ] call Ana @remind(%1 09:00)"_s.arg(
        QDate::currentDate().addDays(1).toString(u"yyyy-MM-dd"_s));
    EXPECT_TRUE(QString::fromUtf8(inbox.readAll()).trimmed().endsWith(expected));
}

TEST_F(CommandBarWindow, reminderWordsAloneMakeNothing)
{
    const QStringList before = files();
    const qsizetype notes = store->notes().size();
    for (const QString &query : {u"remind me"_s, u"remind"_s, u"reminder"_s}) {
        open();
        type(query);
        key(Qt::Key_Return);
        ASSERT_TRUE(bar()) << query.toStdString();
        // The hint is looked for only when the words match nothing, as the bar may also list
        // results for them.
        if (bar()->items().isEmpty()) {
            EXPECT_TRUE(bar()->message()->text().startsWith(u"Type what to remember"_s));
        }
        key(Qt::Key_Escape);
        turns(3);
    }
    // Writes out pending changes first, or a note made by mistake might not be among the files
    // yet.
    store->saveNow();
    EXPECT_EQ(store->notes().size(), notes);
    EXPECT_EQ(files(), before);
}

TEST_F(CommandBarWindow, anUnknownTagQueryCreatesThatNote)
{
    open();
    type(u"#newtag"_s);
    EXPECT_TRUE(bar()->items().isEmpty());
    EXPECT_EQ(bar()->createHint()->text(), u"↩ Create “#newtag”"_s);
    key(Qt::Key_Return);
    EXPECT_FALSE(bar());
    const auto selected = window->model().selection();
    ASSERT_TRUE(selected);
    // The title keeps the "#", so the new note carries the tag that was searched for.
    EXPECT_EQ(store->note(*selected)->title(), u"#newtag"_s);
}

TEST_F(CommandBarWindow, ctrlReturnAsksForANoteOtherModifiersActAsReturn)
{
    struct Case {
        QString query;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> created; // the new note's title, or none
    };
    // Ctrl+Return makes a note from the text without its ">" and outer blanks. "zzqq words" and
    // "xxvv" match nothing, and then Return creates them too; Ctrl with Shift takes that same
    // path. A command query without a match creates nothing, and the bar stays open.
    const QList<Case> cases{
        {u">  Trip plan "_s, Qt::ControlModifier, u"Trip plan"_s},
        {u"zzqq words "_s, Qt::NoModifier, u"zzqq words"_s},
        {u"xxvv"_s, Qt::ControlModifier | Qt::ShiftModifier, u"xxvv"_s},
        {u">zzqq"_s, Qt::NoModifier, std::nullopt},
        {u"#"_s, Qt::NoModifier, std::nullopt}, // no tags, and "#" alone names none to create
    };
    for (const Case &c : cases) {
        open();
        bar()->field()->setText(c.query);
        const qsizetype before = store->notes().size();
        QTest::keyClick(bar()->field(), Qt::Key_Return, c.modifiers);
        if (c.created) {
            EXPECT_FALSE(bar()) << c.query.toStdString();
            ASSERT_EQ(store->notes().size(), before + 1) << c.query.toStdString();
            // The new note is also the selected one, which is how the test finds it.
            EXPECT_EQ(store->note(*window->model().selection())->title(), *c.created);
        } else {
            ASSERT_TRUE(bar()) << c.query.toStdString();
            EXPECT_EQ(store->notes().size(), before);
            key(Qt::Key_Escape);
        }
        turns(3);
        // The next round's open() sends its chord to the focused widget, so the note list gets the
        // focus back.
        focus(noteList());
    }
}

TEST_F(CommandBarWindow, windowChordsAreHeldOffWhileTheFieldEdits)
{
    open();
    const qsizetype notes = store->notes().size();
    // Only what the two chords below post may be seen in this record.
    sent.clear();
    key(Qt::Key_N, Qt::ControlModifier);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    turns(3);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u' ').toStdString();
    EXPECT_EQ(store->notes().size(), notes);
    // Ctrl+Shift+P must not have pinned a note behind the bar.
    for (const Note &note : store->notes()) EXPECT_FALSE(note.pinned);
    // Paste belongs to the field and must work although the window's chords don't.
    QApplication::clipboard()->setText(u"plan"_s);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(bar()->field()->text(), u"plan"_s);
}

TEST_F(CommandBarWindow, arrowsWrapAndTypingSelectsTheFirstRow)
{
    open();
    const int count = int(bar()->items().size());
    ASSERT_GT(count, 2);
    EXPECT_EQ(bar()->index(), 0);
    // From the first row, Up goes round to the last one, unlike the arrows in the folder picker,
    // which stop at the ends.
    key(Qt::Key_Up);
    EXPECT_EQ(bar()->index(), count - 1);
    key(Qt::Key_Down);
    EXPECT_EQ(bar()->index(), 0);
    // Down with Shift does not move the selection.
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(bar()->index(), 0);
    // Moves to the second row, so that typing has a selection to reset.
    key(Qt::Key_Down);
    type(u">"_s);
    EXPECT_EQ(bar()->index(), 0);
    EXPECT_EQ(bar()->symbol(), u"chevron.right"_s);
    // The whole command table is taller than the list may grow, so the height stops at its limit
    // and the rest scrolls.
    EXPECT_EQ(bar()->list()->height(), QuickOpenListModel::maxHeight);
    key(Qt::Key_Up); // the last command, scrolled into view
    // The index counts items, while the list also has rows for group titles; rowOf() turns one
    // into the other.
    const int row = bar()->list()->listModel().rowOf(bar()->index());
    EXPECT_TRUE(bar()->list()->viewport()->rect().contains(bar()->list()->visualRect(bar()->list()->model()->index(row, 0))));
}

TEST_F(CommandBarWindow, oneNoteGivesOneTitledGroup)
{
    open();
    type(u"Budget"_s);
    const auto &list = bar()->list()->listModel();
    ASSERT_EQ(bar()->items().size(), 1);
    // Row 0 of the list is the title of the group and the note comes after it.
    EXPECT_EQ(list.index(0).data(QuickOpenListModel::titleRole).toString(), u"NOTES"_s);
    EXPECT_EQ(list.listHeight(), 72);
    // An empty field lists recent notes again, under a title of its own.
    bar()->field()->clear();
    EXPECT_EQ(list.index(0).data(QuickOpenListModel::titleRole).toString(), u"RECENT NOTES"_s);
    type(u"#"_s);
    EXPECT_EQ(bar()->symbol(), u"number"_s);
}

TEST_F(CommandBarWindow, prefillKeepsTheBarOpenAndCommandsRunAfterItCloses)
{
    open();
    type(u">New Reminder"_s);
    // This command only puts the start of a reminder into the field for the user to finish, so the
    // bar must stay open.
    key(Qt::Key_Return);
    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->field()->text(), u"remind me "_s);

    bar()->field()->setText(u">Go to Todo"_s);
    sent.clear();
    key(Qt::Key_Return);
    EXPECT_FALSE(bar());
    // A command that ran at once would still find the keyboard in the bar.
    EXPECT_TRUE(sent.isEmpty()) << "runs on the next turn, once the keyboard is back";
    ASSERT_TRUE(waitUntil([&] { return sent.contains(u"section:1"_s); }, 5000));
}

TEST_F(CommandBarWindow, escapeAndTheBackdropCloseOnce)
{
    QWidget *before = QApplication::focusWidget();
    for (int way = 0; way < 2; ++way) {
        open();
        // Counts the closings of this round's bar only, as each open() is followed by a new
        // connection.
        int closes = 0;
        QObject::connect(bar(), &QuickOpenView::closed, [&] { ++closes; });
        // A click on the panel outside its rows keeps the bar.
        QWidget *panel = bar()->field()->parentWidget()->parentWidget();
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() - 4, panel->height() - 4));
        ASSERT_TRUE(bar());
        if (way == 0) key(Qt::Key_Escape);
        else QTest::mouseClick(bar(), Qt::LeftButton, {}, QPoint(5, bar()->height() - 5));
        // Where the bar is still there, a second request to close it must not emit closed again.
        if (bar()) bar()->closeBar();
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(window->model().showQuickOpen());
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; }, 5000)) << way;
    }
}

TEST_F(CommandBarWindow, hoverSelectsAndAClickChooses)
{
    open();
    type(u">Go to"_s);
    QuickOpenList *list = bar()->list();
    // The second item, not the second row: rowOf() allows for the group title above it.
    const QRect second = list->visualRect(list->model()->index(list->listModel().rowOf(1), 0));
    // A move with no button held is what the list gets when the pointer hovers, so it is sent
    // straight to the viewport, in the viewport's own coordinates.
    QMouseEvent move(QEvent::MouseMove, second.center(), list->viewport()->mapToGlobal(second.center()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(bar()->index(), 1);
    sent.clear();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(bar());
    ASSERT_TRUE(waitUntil([&] { return sent.contains(u"section:1"_s); }, 5000));
}

// Saves four pictures for each colour scheme: the bar with three queries and the folder picker.
TEST_F(CommandBarWindow, screenshots)
{
    const QString folder = screenshotFolder();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme);
        // Lets the window take on the new scheme before it is grabbed.
        turns(3);
        const QString suffix = scheme == ColorScheme::dark ? u"dark"_s : u"light"_s;
        const auto shoot = [&](const QString &name) {
            const QImage image = window->grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(folder + u"/commandbar-"_s + name + u'-' + suffix + u".png"_s));
        };
        for (const auto &[name, query] : {std::pair{u"empty"_s, QString()}, std::pair{u"commands"_s, u">"_s},
                                          std::pair{u"reminder"_s, u"remind me to call Ana tomorrow at 9"_s}}) {
            open();
            type(query);
            shoot(name);
            key(Qt::Key_Escape);
            turns(3);
        }
        send(u"moveNote:"_s + idOf(u"Work/plan.md"_s).toString(QUuid::WithoutBraces).toUpper());
        ASSERT_TRUE(window->folderPicker());
        shoot(u"picker"_s);
        // Closes the picker by dropping the pending move in the model, without a key or a click.
        window->model().setMoving(std::nullopt);
        turns(3);
    }
}


// The rows of application services reach them through the window's actions.
TEST_F(CommandBarWindow, serviceRowsOpenTheirWindows)
{
    for (const auto &[query, name] : {std::pair{u">Settings"_s, u"settings"_s}, std::pair{u">Keyboard Shortcuts"_s, u"shortcuts"_s}}) {
        focus(noteList());
        open();
        type(query);
        key(Qt::Key_Return);
        // The window may be made only after the bar has closed, so each check looks it up again.
        // The name is copied by an init capture because lambdas before C++20 can't capture a
        // structured binding directly.
        const auto opened = [&, name = name]() -> QWidget * {
            return name == u"settings"_s ? static_cast<QWidget *>(registry->settingsWindow()) : registry->shortcutsWindow();
        };
        ASSERT_TRUE(waitUntil([&] { return opened() && opened()->isVisible(); }, 5000)) << query.toStdString();
        opened()->close();
        // Makes the main window active again, as the next round starts from its note list.
        QApplication::setActiveWindow(window);
    }
}

} // namespace
} // namespace wenk::test

