/*
 * Exercises the registry's windows from the outside: the fixture tests fill the store, open the
 * main window, act through clicks, keys, the model or the registry, and read the outcome back from
 * the store, the model and the widgets. They cover editing, the views that take the editor's
 * place, separate note windows, pane keys, note links and the cooking sheets. Results that arrive
 * through queued calls are reached with turns(), slower ones with waitUntil or spin. One test also
 * writes screenshots to disk, and the key table is checked without a window.
 */
#include "RegistryFixture.h"

#include "Settings/SettingsDialog.h"

// NoteWindow.h reads its QPointer<EditorView> inline.
#include "Editor/BacklinksSection.h"
#include "Editor/EditorView.h"
#include "Editor/NoteWindow.h"
#include "Kitchen/AddToShoppingListSheet.h"
#include "Kitchen/CookingSheet.h"
#include "Kitchen/CapsuleButton.h"
#include "Kitchen/CookingView.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/EditorPlaceholders.h"
#include "MainWindow/MainWindow.h"
#include "MainWindow/NoteInfoView.h"
#include "Shell/PaneKeys.h"
#include "Shell/WindowRegistry.h"

#include <QApplication>
#include <QToolButton>
#include <QDir>
#include <QListView>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <functional>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

TEST_F(RegistryFixture, TypingInTheSecondNoteReachesItsFileAndEscapeReturnsToTheList)
{
    threeNotes();
    MainWindow &window = openMainWindow();
    ASSERT_EQ(window.noteList()->model()->rowCount(), 3);
    // Which note stands in row 1 does not matter: its id is read from the model, and the rest of
    // the test follows that id.
    clickRow(window, 1);
    const QUuid second = *registry->model().editorNote();
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->currentID(), second);
    EXPECT_EQ(window.detailColumn()->currentWidget(), registry->editorPane());
    // The shown note is held in the body cache, and only it.
    EXPECT_EQ(store->residentCounts().value(second), 1);
    EXPECT_EQ(store->residentCounts().size(), 1);

    window.noteList()->setFocus();
    // Return in the list hands the keyboard to the editor. The focus may arrive later, and keys
    // sent too early would miss the text, hence the wait.
    QTest::keyClick(window.noteList(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->textView()->hasFocus(); }, 5000));
    // Puts the caret after the last character, so a text ending in "note.\n" becomes
    // "note.\nZephyr" and the endsWith checks hold.
    QTest::keyClick(editor()->textView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor()->textView(), u"Zephyr"_s);
    ASSERT_TRUE(waitUntil([&] { return store->note(second)->text().endsWith(u"Zephyr"_s); }, 5000));
    // The wait above covers just the store's copy in memory; this writes it out so that the file
    // can be read on the next line.
    store->saveNow();
    const QString file = QString::fromUtf8(readFile(*store->note(second)->filePath()));
    EXPECT_TRUE(file.endsWith(u"Zephyr"_s)) << file.toStdString();

    QTest::keyClick(editor()->textView(), Qt::Key_Escape);
    turns(3);
    EXPECT_EQ(registry->model().listFocus(), ListFocus::list);
    EXPECT_TRUE(window.noteList()->hasFocus());
}

TEST_F(RegistryFixture, OneEditorServesEveryNoteAndWaitsBehindTheLockedAndEmptyViews)
{
    // FakeLocks starts with nothing open, so the third note stays locked and brings up the locked
    // view.
    const QList<QUuid> ids = builtIn({u"# Plain\n\ntext"_s, u"# Second"_s, u"🔒 Diary\nwenk-locked:v1:AAAA"_s});
    MainWindow &window = openMainWindow();
    registry->model().setSelection(ids[0]);
    ASSERT_TRUE(editor());
    EditorView *first = editor();
    registry->model().setSelection(ids[1]);
    EXPECT_EQ(editor(), first);
    EXPECT_EQ(first->textView()->noteText(), u"# Second"_s);

    struct Case {
        std::optional<QUuid> selection;
        std::function<QWidget *()> shown; // asked after the selection: the locked view is made for it
    };
    EditorPane *pane = registry->editorPane();
    for (const Case &c : {Case{ids[2], [pane]() -> QWidget * { return pane->lockedView(); }},
                          Case{std::nullopt, [&window]() -> QWidget * { return window.emptyEditor(); }},
                          Case{ids[0], [first]() -> QWidget * { return first; }}}) {
        registry->model().setSelection(c.selection);
        QWidget *shown = window.detailColumn()->currentWidget();
        ASSERT_TRUE(c.shown());
        // The locked view and the editor are pages inside the pane, while the empty view takes the
        // pane's place in the column. When the column shows the pane, its inner stack is therefore
        // asked; otherwise the column's own widget is the answer.
        EXPECT_EQ(shown == pane ? pane->content()->currentWidget() : shown, c.shown());
        EXPECT_EQ(editor(), first);
    }
    EXPECT_EQ(first->currentID(), ids[0]);
    // Chosen twice, yet held once: each move away gives up the hold on the note left behind, which
    // is also why the second note has no entry.
    EXPECT_EQ(store->residentCounts().value(ids[0]), 1);
    EXPECT_FALSE(store->residentCounts().contains(ids[1]));

    // A trashed note stays editable under its banner.
    store->trash(ids[0]);
    turns(3);
    // Trashing may change what is selected, so the note is asked for again by id.
    registry->model().showNote(ids[0]);
    EXPECT_FALSE(first->textView()->isReadOnly());
}

TEST_F(RegistryFixture, ANoteWindowPerNoteBroughtForwardWhenAskedAgain)
{
    const QList<QUuid> ids = builtIn({u"# One"_s, u"# Two"_s});
    openMainWindow();
    NoteWindow &window = registry->openNoteWindow(ids[0]);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.parent(), nullptr); // counts for quitting on its own
    window.showMinimized();
    // The registry also opens windows by name; for a note that is "note:" and the id without
    // braces. This must find the minimized window and restore it, not add a second one.
    EXPECT_TRUE(registry->open(u"note:"_s + ids[0].toString(QUuid::WithoutBraces)));
    EXPECT_EQ(registry->noteWindows(), QList<NoteWindow *>{&window});
    EXPECT_FALSE(window.isMinimized());

    registry->openNoteWindow(ids[1]);
    EXPECT_EQ(registry->noteWindows().size(), 2);

    // A closed window is gone at once; asking again makes a new one.
    window.close();
    EXPECT_EQ(registry->noteWindow(ids[0]), nullptr);
    // From here `window` must not be used: it refers to the closed window, which deletes itself
    // later. The count of 2 below is this new window and the one for the second note.
    NoteWindow &again = registry->openNoteWindow(ids[0]);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(registry->noteWindows().size(), 2);

    // A name with a malformed id and a name the registry does not know are both refused with
    // false, and neither opens a note window.
    for (const QString &name : {u"note:nonsense"_s, u"about"_s}) EXPECT_FALSE(registry->open(name)) << name.toStdString();
    EXPECT_EQ(registry->noteWindows().size(), 2);

    // The settings and the shortcuts list: one window each, brought forward when asked again.
    for (const QString &name : {u"settings"_s, u"shortcuts"_s}) {
        EXPECT_TRUE(registry->open(name));
        // The cast gives both branches of the conditional one type, QWidget *, as the two windows
        // are of different classes.
        QWidget *first = name == u"settings"_s ? static_cast<QWidget *>(registry->settingsWindow()) : registry->shortcutsWindow();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        EXPECT_TRUE(registry->open(name));
        EXPECT_EQ(name == u"settings"_s ? static_cast<QWidget *>(registry->settingsWindow()) : registry->shortcutsWindow(), first);
    }
}

TEST_F(RegistryFixture, AClosedNoteWindowGoesWithTheRegistryNotAfterItsStore)
{
    builtIn({u"# One"_s});
    openMainWindow();
    // A QPointer turns null when its object is destroyed, which lets the last check see the
    // deletion without touching the window.
    QPointer<NoteWindow> window = &registry->openNoteWindow(store->notes().front().id);
    window->close(); // deletes itself on a later turn of the event loop
    // No event loop runs between close() and this line, so the deferred delete is still pending.
    // The registry has to destroy the window itself, while the store it was opened on is still
    // alive.
    registry.reset();
    EXPECT_FALSE(window);
}

TEST(PaneKeys, CtrlTabAloneMovesBetweenPanes)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString command;
    };
    // Shift with Tab can arrive as Backtab or as Tab with the Shift modifier, so both give
    // focusPrev. The keypad flag makes no difference, while Alt or Meta on top of Ctrl, or a
    // missing Ctrl, gives an empty command and leaves the key to others.
    const Case cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier, u"focusNext"_s},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, u"focusPrev"_s},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, u"focusPrev"_s},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::KeypadModifier, u"focusNext"_s},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, {}},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::MetaModifier, {}},
        {Qt::Key_Tab, Qt::MetaModifier, {}},
        {Qt::Key_Tab, Qt::NoModifier, {}},
        {Qt::Key_Backtab, Qt::ShiftModifier, {}},
        {Qt::Key_Q, Qt::ControlModifier, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaneKeys::commandFor(c.key, c.modifiers), c.command) << c.key << " " << c.modifiers.toInt();
}

TEST_F(RegistryFixture, CtrlTabReachesTheBusBeforeTheFocusedWidget)
{
    builtIn({u"# One"_s, u"# Two"_s});
    MainWindow &window = openMainWindow();
    PaneKeys keys(events);
    KeyLayers layers;
    layers.addLayer(&keys);
    layers.install();
    QStringList sent;
    // Listens on the same bus that PaneKeys was given, so `sent` holds the commands in the order
    // the keys produced them.
    QObject::connect(&events, &AppEvents::command, [&](const QString &name) { sent << name; });
    window.noteList()->setFocus();
    QTest::keyClick(window.noteList(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(window.noteList(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Alt+Tab is no pane key, so it must add nothing: three key presses, two commands.
    QTest::keyClick(window.noteList(), Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
    // Taken off the application while `layers` and `keys` still exist, so later events no longer
    // pass through them.
    qApp->removeEventFilter(&layers);
    EXPECT_EQ(sent, (QStringList{u"focusNext"_s, u"focusPrev"_s}));
    // One step forward and one step back end where they began, on the list.
    EXPECT_EQ(registry->model().listFocus(), ListFocus::list);
}

} // namespace

namespace {

// ---- Screenshots of the window with its editor, three layouts, light and dark ----

TEST_F(RegistryFixture, Screenshots)
{
    // Weekly review is the note opened in the editor; the others fill the library around it, two
    // of them in the Projects folder.
    folderLibrary({
        {u"Weekly review.md"_s,
         u"# Weekly review\n\nA calm week with one deadline. #work\n\n## Done\n- [x] Ship the importer\n"
         u"- [x] Answer the **printer** thread\n\n## Next\n- [ ] Draft the roadmap @today\n"
         u"- [ ] Book the team lunch\n  - [ ] Ask about allergies\n\n> Less, but better.\n"_s},
        {u"Projects/Sync design.md"_s,
         u"# Sync design\n\nThe merge runs per note. See [[Weekly review]].\n\n```cpp\n"
         u"Merge merge(const Note &mine, const Note &theirs)\n{\n    return mine.modified > theirs.modified ? mine : theirs;\n}\n```\n\n"
         u"1. Read both sides\n2. Compare stamps\n3. Keep the newer\n"_s},
        {u"Projects/Budget.md"_s,
         u"# Budget\n\n| Item | Q1 | Q2 |\n| --- | ---: | ---: |\n| Servers | 1,200 | 1,350 |\n"
         u"| Fonts | 80 | 0 |\n| Travel | 640 | 910 |\n\nNumbers are in euros, *before* tax.\n"_s},
        {u"Recipes/Lentil soup.md"_s,
         u"# Lentil soup\n\n#recipe\n\nServes 4\n\n## Ingredients\n- 250 g red lentils\n- 1 onion\n- 2 carrots\n"
         u"- 1 l stock\n\n## Steps\n1. Sweat the onion.\n2. Add the rest and simmer for 25 minutes.\n3. Blend half.\n"_s},
        {u"Reading list.md"_s,
         u"# Reading list\n\n- *The Dispossessed*, Ursula K. Le Guin\n- ~~Middlemarch~~ finished in May\n"
         u"- [A Pattern Language](https://example.com/patterns)\n"_s},
        {u"Inbox.md"_s, u"# Inbox\n\n- [ ] Call the plumber @remind(2026-12-17 09:00)\n- [ ] Renew the passport\n"_s},
    });
    MainWindow &window = openMainWindow();
    registry->model().showNote(idOf(u"Weekly review.md"_s));
    const QString folder = test::screenshotFolder();
    // mkpath makes missing parent folders too and succeeds when the folder is already there, so
    // repeated runs work.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme);
        const QString name = scheme == ColorScheme::light ? u"light"_s : u"dark"_s;
        // Stores the id of the theme that "system" resolves to for this scheme, so the setting
        // names a concrete theme for each pass.
        defaults->set(u"theme"_s, Theme::resolve(u"system"_s, scheme, *defaults).id);
        // Two schemes by three layouts make six images, from app-layout1-light.png to
        // app-layout3-dark.png.
        for (const QString &layout : {u"layout1"_s, u"layout2"_s, u"layout3"_s}) {
            send(layout);
            turns(3);
            // Layouts and the editor's width-driven restyle follow on posted events.
            spin(200);
            ASSERT_TRUE(editor());
            const QImage shot = window.grab().toImage();
            EXPECT_TRUE(shot.save(folder + u"/app-%1-%2.png"_s.arg(layout, name)));
            // The editor draws in its theme's colours, like the columns around it.
            const Theme theme = registry->model().theme();
            EXPECT_EQ(editor()->textView()->palette().color(QPalette::Base).rgb(), theme.editorBG.rgb()) << name.toStdString();
            // Samples a point 5 pixels in from the bottom right corner: in a 1200 by 800 image
            // that is (1195, 795). It must fall on bare editor background in all three layouts, so
            // a note long enough to put text there would break the check.
            EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5).rgb(), theme.editorBG.rgb()) << name.toStdString();
        }
    }
}

} // namespace

TEST_F(RegistryFixture, TheNoteInfoListsTheNotesThatLinkHere)
{
    // Only Alpha links to Gamma, by title in double brackets; Beta is there to show that a note
    // without a link is left out.
    folderLibrary({{u"Alpha.md"_s, u"# Alpha\n\nSee [[Gamma]].\n"_s},
                   {u"Beta.md"_s, u"# Beta\n\nNothing here.\n"_s},
                   {u"Gamma.md"_s, u"# Gamma\n\nThird note.\n"_s}});
    MainWindow &window = openMainWindow();
    QUuid gamma;
    for (const Note &note : store->notes())
        if (note.title() == u"Gamma"_s) gamma = note.id;
    // The order of the rows is not assumed: they are clicked in turn until the editor's note is
    // Gamma. If no row leads there the loop simply ends, and the assertion after it fails.
    for (int row = 0; row < window.noteList()->model()->rowCount() && registry->model().editorNote() != gamma; ++row)
        clickRow(window, row);
    ASSERT_EQ(registry->model().editorNote(), gamma);
    QTest::mouseClick(registry->editorPane()->toolButton(u"info"_s), Qt::LeftButton);
    NoteInfoView *info = registry->editorPane()->infoView();
    // The pointer is tested first, so a missing view fails the assertion instead of being
    // dereferenced.
    ASSERT_TRUE(info && info->isVisible());
    auto *section = info->findChild<BacklinksSection *>();
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->isVisible());
    ASSERT_EQ(section->rows().size(), 1);
    EXPECT_EQ(store->note(section->rows().first())->title(), u"Alpha"_s);
}

TEST_F(RegistryFixture, CookOpensTheCookingModeWhoseAddButtonOpensTheAddSheet)
{
    // A recipe with two ingredients and two steps; the ingredients are what the add sheet is
    // counted against below.
    folderLibrary({{u"Pancakes.md"_s, u"# Pancakes\n\n#recipe\n\nServes 2\n\n## Ingredients\n\n- 200 g flour\n- 2 eggs\n\n"
                                      u"## Steps\n\n1. Stir.\n2. Fry for 3 minutes.\n"_s}});
    MainWindow &window = openMainWindow();
    clickRow(window, 0);
    ASSERT_TRUE(registry->model().editorNote());
    ASSERT_EQ(store->note(*registry->model().editorNote())->title(), u"Pancakes"_s);
    EditorPane *pane = registry->editorPane();
    QToolButton *cook = pane->toolButton(u"cook"_s);
    ASSERT_TRUE(cook->isVisible() && cook->isEnabled());
    QTest::mouseClick(cook, Qt::LeftButton);
    turns(2);
    // Looked up among the window's children, and the add sheet further down among this sheet's
    // children, so the parent chain is checked along with the visibility.
    auto *sheet = window.findChild<CookingSheet *>();
    ASSERT_TRUE(sheet && sheet->isVisible());
    // Window modality blocks the main window under the sheet but leaves unrelated windows usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(pane->paneModel().cooking());

    QTest::mouseClick(sheet->view().addButton(), Qt::LeftButton);
    turns(2);
    auto *add = sheet->findChild<AddToShoppingListSheet *>();
    ASSERT_TRUE(add && add->isVisible());
    // One box for each ingredient, flour and eggs; the steps add none.
    EXPECT_EQ(add->boxes().size(), 2);
    // Closed from the inside out: the add sheet is a child of the cooking sheet. The second reject
    // is the one that must turn cooking off in the pane's model.
    add->reject();
    sheet->reject();
    turns(2);
    EXPECT_FALSE(pane->paneModel().cooking()) << "closing the mode turns cooking off";
}
