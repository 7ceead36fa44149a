/*
 * Checks the application menus: which items a library and its services bring, how they are titled
 * and enabled, and what triggering them does. Most tests open a library and a main window, change
 * some state, let the event loop turn so the menus follow, then compare a dump or trigger an item
 * found by its title. Effects are read from the fixture's sent list, the defaults, the store or
 * the editor's text. Items are mostly looked up again after each change instead of being kept.
 */
#include "FakePanels.h"
#include "KeysFixture.h"

#include "Appearance/Prefs.h"
#include "Editor/FindBar.h"

#include <QMenuBar>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Adds access to the registry's menus and a lookup by title to the keys fixture. registry->menus()
// is called afresh each time, so nothing here has to be kept in step with the registry.
class AppMenusTest : public KeysFixture {
protected:
    AppMenus &menus() const { return registry->menus(); }

    // The item titled `title` (its chord aside) in the menu `menu`, searched through submenus.
    QAction *item(const QString &menu, const QString &title) const
    {
        // A std::function because the lambda calls itself for submenus. The search goes depth
        // first and the first match wins, so a title used twice in one menu finds the earlier
        // item. The result is null when nothing matches or there is no such menu.
        const std::function<QAction *(QMenu *)> find = [&](QMenu *in) -> QAction * {
            for (QAction *action : in->actions()) {
                // An action's text carries its chord after a tab: "Archive\tCtrl+Shift+4" is
                // compared as "Archive".
                if (action->text().section(u'\t', 0, 0) == title) return action;
                if (action->menu())
                    if (QAction *found = find(action->menu())) return found;
            }
            return nullptr;
        };
        QMenu *top = menus().menu(menu);
        return top ? find(top) : nullptr;
    }

    // The menus follow changes on the next turn of the event loop.
    void settle() { turns(2); }
};

TEST_F(AppMenusTest, TheBuiltInLibrarysMenus)
{
    builtIn({u"# One"_s});
    openMainWindow();
    // A dump starts with the menu's title, then gives one indented line for each entry: "---" for
    // a separator, a tab before the chord, "(off)" for a disabled item, "(on)" for a ticked one
    // and brackets around a heading. Whole menus are compared, so adding, moving or renaming an
    // item means changing these strings.
    EXPECT_EQ(menus().dump(u"Note"_s).toStdString(),
              "Note\n  ---\n  Next Note\tAlt+Shift+Down\n  Previous Note\tAlt+Shift+Up\n  ---\n"
              "  Pin / Unpin\tCtrl+Shift+P\n  Duplicate\tCtrl+D\n  Archive / Unarchive\tCtrl+Shift+A\n"
              "  Move to Trash\tCtrl+Shift+Backspace\n  ---\n  Lock / Unlock Note\n  Lock All Notes Now\n  ---\n"
              "  Note Info\tCtrl+Alt+I\n  Show in File Manager\tCtrl+Alt+R (off)\n");
    EXPECT_EQ(menus().dump(u"View"_s).toStdString(),
              "View\n  Sidebar, List and Editor\tCtrl+Alt+1\n  List and Editor\tCtrl+Alt+2\n  Editor Only\tCtrl+Alt+3\n"
              "  ---\n  Notes\tCtrl+Shift+1\n  Todo\tCtrl+Shift+2\n  Recent\tCtrl+Shift+3\n  Archive\tCtrl+Shift+4\n"
              "  Trash\tCtrl+Shift+5\n  ---\n  Theme\n  Hide Markdown\tCtrl+Shift+M (on)\n  Bigger Text\tCtrl++\n"
              "  Smaller Text\tCtrl+-\n  Actual Text Size\tCtrl+0\n");
    // No favourites: the Go menu ends with "Add Location…".
    EXPECT_EQ(menus().dump(u"Go"_s).toStdString(),
              "Go\n  Next Pane\tCtrl+Shift+]\n  Previous Pane\tCtrl+Shift+[\n  Sidebar\n  Note List\n  Editor\n  ---\n"
              "  Back\tCtrl+[\n  Forward\tCtrl+]\n  Enclosing Folder (off)\n  ---\n  [Locations]\n  Add Location…\n");
    EXPECT_EQ(menus().dump(u"Help"_s).toStdString(),
              "Help\n  Keyboard Shortcuts\tCtrl+/\n  ---\n  About Wenk Halvira\n");

    // Sections are sent by an index from 0: Archive is the fourth in the View menu, on
    // Ctrl+Shift+4, and arrives as section:3.
    item(u"View"_s, u"Archive"_s)->trigger();
    EXPECT_EQ(sent, QStringList{u"section:3"_s});
}

// An updater that can't check yet leaves the item in place but disabled; with no updater the item
// isn't there at all.
TEST_F(AppMenusTest, CheckForUpdatesIsThereOnlyWithAnUpdaterAndFollowsIt)
{
    builtIn({u"# One"_s});
    openMainWindow();
    AppMenus::Services services;
    bool canCheck = false;
    int checks = 0;
    services.checkForUpdates = [&] { ++checks; };
    services.canCheckForUpdates = [&] { return canCheck; };
    // The new services replace the whole earlier set. Keyboard Shortcuts has no handler among
    // them, so it is now "(off)", unlike in the dump of the test above.
    menus().setServices(services);
    EXPECT_EQ(menus().dump(u"Help"_s).toStdString(),
              "Help\n  Keyboard Shortcuts\tCtrl+/ (off)\n  ---\n  Check for Updates… (off)\n  About Wenk Halvira\n");
    // Changing the variable tells the menus nothing; canCheckForUpdates is asked again when they
    // are rebuilt.
    canCheck = true;
    menus().rebuild();
    QAction *check = item(u"Help"_s, u"Check for Updates…"_s);
    ASSERT_TRUE(check && check->isEnabled());
    check->trigger();
    turns(2);
    EXPECT_EQ(checks, 1);

    menus().setServices({});
    EXPECT_EQ(item(u"Help"_s, u"Check for Updates…"_s), nullptr);
}

// The item depends on syncOn's answer, not on whether openSyncedLibrary was given: the handler is
// set from the start, and the item appears only after syncOn turns true.
TEST_F(AppMenusTest, OpenSyncedLibraryIsThereOnlyWhileSyncIsOn)
{
    builtIn({u"# One"_s});
    openMainWindow();
    AppMenus::Services services;
    bool syncOn = false;
    int opened = 0;
    // An empty handler is enough to keep Open Folder… enabled, as the expected text has no "(off)"
    // after its chord.
    services.openFolder = [] {};
    services.syncOn = [&] { return syncOn; };
    services.openSyncedLibrary = [&] { ++opened; };
    menus().setServices(services);
    // Open Recent directly follows Open Folder… here, so the text is found only while nothing
    // stands between the two.
    const std::string folderItems = "  Open Folder…\tCtrl+O\n  Open Recent\n";
    EXPECT_NE(menus().dump(u"File"_s).toStdString().find(folderItems), std::string::npos) << menus().dump(u"File"_s).toStdString();
    syncOn = true;
    menus().rebuild();
    EXPECT_NE(menus().dump(u"File"_s).toStdString().find(
                  "  Open Folder…\tCtrl+O\n  Open Synced Library\n  Open Recent\n"),
              std::string::npos)
        << menus().dump(u"File"_s).toStdString();
    item(u"File"_s, u"Open Synced Library"_s)->trigger();
    turns(2);
    EXPECT_EQ(opened, 1);
}

TEST_F(AppMenusTest, AFolderLibraryReversesTheFourAndListsThreePlaces)
{
    folderLibrary({{u"One.md"_s, u"# One"_s}});
    openMainWindow();
    settle();
    struct Case {
        QString menu, title;
        bool enabled;
    };
    // The last three are the other way round in the built-in library's dumps above: there Show in
    // File Manager and Enclosing Folder are off and Archive / Unarchive is on.
    const Case cases[] = {
        {u"File"_s, u"New Folder…"_s, true},          {u"Note"_s, u"Show in File Manager"_s, true},
        {u"Go"_s, u"Enclosing Folder"_s, true},       {u"Note"_s, u"Archive / Unarchive"_s, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(item(c.menu, c.title)) << c.title.toStdString();
        EXPECT_EQ(item(c.menu, c.title)->isEnabled(), c.enabled) << c.title.toStdString();
    }
    // The separator right after Recent shows that the list of places ends there, without Archive
    // and Trash.
    EXPECT_TRUE(menus().dump(u"View"_s).contains(u"  Notes\tCtrl+Shift+1\n  Todo\tCtrl+Shift+2\n  Recent\tCtrl+Shift+3\n  ---\n"_s));
    EXPECT_FALSE(item(u"View"_s, u"Trash"_s));
}

// Add Location… opens the folder panel as Open Folder… does; the folder
// chosen becomes the library, a cancelled panel changes nothing.
TEST_F(AppMenusTest, AddLocationOpensTheFolderChosenInThePanel)
{
    builtIn({u"# One"_s});
    openMainWindow();
    auto owned = std::make_unique<FakePanels>();
    // The registry takes ownership of the panels; the reference lets the test go on reading what
    // was asked and setting the answer.
    FakePanels &panels = *owned;
    registry->setFilePanels(std::move(owned));
    QAction *add = item(u"Go"_s, u"Add Location…"_s);
    ASSERT_TRUE(add && add->isEnabled());

    // No folder has been set yet, so the panel answers as if cancelled. It was asked once and the
    // library is still the built-in one.
    add->trigger();
    turns(2);
    EXPECT_EQ(panels.asked.size(), 1);
    EXPECT_FALSE(store->library().isFolder());

    // Written before the panel is answered, so the scan of the new library has a note to find.
    writeFile(library.file(u"Elsewhere.md"_s), "# Elsewhere\n");
    panels.folder = library.path();
    item(u"Go"_s, u"Add Location…"_s)->trigger();
    turns(2);
    // The folder is loaded and scanned after the trigger returns, so the notes are looked at only
    // once both have ended.
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    EXPECT_EQ(panels.asked.size(), 2);
    EXPECT_TRUE(store->library() == NoteStore::Library::folder(library.path()));
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().title(), u"Elsewhere"_s);
}

// Edit ▸ Undo and Redo name the focused editor's step as the menu opens.
TEST_F(AppMenusTest, UndoAndRedoNameTheEditorsStep)
{
    builtIn({u"# Host\n\nAn idea to keep"_s});
    openMainWindow();
    MarkdownTextView *view = editorView();
    focus(view);
    QAction *undo = menus().item({KeyAction::Kind::standard, u"undo"_s});
    QAction *redo = menus().item({KeyAction::Kind::standard, u"redo"_s});
    ASSERT_TRUE(undo && redo);
    // The chord is kept from the start because the text is rewritten as the menu opens, and the
    // chord must come through unchanged.
    const QString undoChord = undo->text().section(u'\t', 1);
    // Emitted by hand, as no menu is really shown. This is the signal on which the titles are
    // brought up to date.
    Q_EMIT menus().menu(u"Edit"_s)->aboutToShow();
    EXPECT_EQ(undo->text().section(u'\t', 0, 0), u"Undo"_s);

    // Offset 8 is just after "# Host" and two line breaks; seven characters from there are "An
    // idea".
    view->setSelectedRange({8, 7});
    ASSERT_TRUE(view->perform(u"qNewNoteFromSelection:"_s));
    Q_EMIT menus().menu(u"Edit"_s)->aboutToShow();
    EXPECT_EQ(undo->text(), u"Undo New Note from Selection\t"_s + undoChord);
    EXPECT_EQ(redo->text().section(u'\t', 0, 0), u"Redo"_s);

    // Undoing moves the name across: Undo goes back to its plain title and Redo takes "New Note
    // from Selection".
    view->undoEdit();
    Q_EMIT menus().menu(u"Edit"_s)->aboutToShow();
    EXPECT_EQ(undo->text().section(u'\t', 0, 0), u"Undo"_s);
    EXPECT_EQ(redo->text().section(u'\t', 0, 0), u"Redo New Note from Selection"_s);

    // Typing is a step without a name; outside the editor nothing is named.
    view->redoEdit();
    // The typed letter lies on top of the named step, so the plain title belongs to the letter's
    // step alone.
    QTest::keyClicks(view, u"x"_s);
    Q_EMIT menus().menu(u"Edit"_s)->aboutToShow();
    EXPECT_EQ(undo->text().section(u'\t', 0, 0), u"Undo"_s);
    // Takes the letter back, so the named step is next again. The plain title that follows is then
    // due to the focus being in the list.
    view->undoEdit();
    focus(noteList());
    Q_EMIT menus().menu(u"Edit"_s)->aboutToShow();
    EXPECT_EQ(undo->text().section(u'\t', 0, 0), u"Undo"_s);
}

// Of the twelve favourites the Go menu lists the first nine, as many as Alt+1 to Alt+9 can reach.
// It must end with F9, and F10 must appear nowhere.
TEST_F(AppMenusTest, RecentFoldersAndTwelveFavourites)
{
    builtIn({u"# One"_s});
    openMainWindow();
    QStringList favorites;
    for (int n = 1; n <= 12; ++n) favorites << u"folder:/home/a/F%1"_s.arg(n);
    // The same folder is shown in two ways: by its name alone under Locations, and with the home
    // folder shortened to "~" under Open Recent.
    store->menu().setRecentFolders({QDir::homePath() + u"/Notes"_s});
    store->menu().setFavorites(favorites);
    settle();
    const QString go = menus().dump(u"Go"_s);
    EXPECT_TRUE(go.contains(u"  [Locations]\n  Notes\n  Add Location…\n  ---\n  [Favorites]\n  F1\tAlt+1\n"_s)) << go.toStdString();
    EXPECT_TRUE(go.endsWith(u"  F9\tAlt+9\n"_s));
    EXPECT_FALSE(go.contains(u"F10"_s));
    EXPECT_TRUE(menus().dump(u"File"_s).contains(u"  Open Recent\n    ~/Notes\n"_s));

    // The index sent counts from 0, so F3 is favoriteIndex:2.
    item(u"Go"_s, u"F3"_s)->trigger();
    EXPECT_EQ(sent, QStringList{u"favoriteIndex:2"_s});
}

// A name with "&" in a menu is shown as written, with no letter taken for
// a shortcut.
TEST_F(AppMenusTest, NamesInMenusShowTheirAmpersands)
{
    builtIn({u"# One"_s});
    openMainWindow();
    store->menu().setRecentFolders({u"/home/a/R&D"_s});
    store->menu().setFavorites({u"folder:/home/a/Q&A <b>x"_s});
    settle();
    // "&&" is how a menu writes one "&".
    for (const auto &[menu, title] : {std::pair{u"Go"_s, u"Q&&A <b>x"_s}, std::pair{u"Go"_s, u"R&&D"_s}}) {
        QAction *action = item(menu, title);
        ASSERT_TRUE(action) << menus().dump(menu).toStdString();
        // A single "&" would make the letter after it a mnemonic, so an empty one shows that the
        // doubling reached the action's text.
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << title.toStdString();
    }
}

// The title comes from the key and, for a note, from the store; no window is needed.
TEST_F(AppMenusTest, FavouriteTitles)
{
    builtIn({u"# Kept note"_s});
    const QUuid kept = store->notes().front().id;
    struct Case {
        QString key, title;
    };
    // Paths give their last part without what follows the dot, for folders too: "Projects.2024"
    // becomes "Projects". A note key gives the note's title, or "Note" when the id is unknown or
    // can't be read.
    const Case cases[] = {
        {u"folder:/Users/a/Projects.2024"_s, u"Projects"_s},
        {u"file:/Users/a/Notes/Plan.md"_s, u"Plan"_s},
        {u"note:"_s + kept.toString(QUuid::WithoutBraces), u"Kept note"_s},
        {u"note:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces), u"Note"_s},
        {u"note:not-an-id"_s, u"Note"_s},
        // A web address is titled by itself, not by a piece cut out of it.
        {u"https://example.com/guide/start.html"_s, u"https://example.com/guide/start.html"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(AppMenus::favoriteTitle(c.key, *store), c.title) << c.key.toStdString();
}

TEST_F(AppMenusTest, MainAndNoteWindowsShowTheSameActions)
{
    builtIn({u"# One"_s});
    MainWindow &main = openMainWindow();
    NoteWindow &note = registry->openNoteWindow(store->notes().front().id);
    const QMenuBar *noteBar = note.findChild<QMenuBar *>();
    ASSERT_TRUE(noteBar);
    // Lists of pointers are compared, so both bars must hold the very same actions, not equal
    // copies. A change to one of them then shows in each window.
    EXPECT_EQ(noteBar->actions(), main.menuBar()->actions());
    EXPECT_EQ(main.menuBar()->actions().size(), 7);
    // Nothing in the menus registers a shortcut of its own.
    for (QMenu *menu : menus().menus())
        for (QAction *action : menu->actions()) EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
}

// Bigger and Smaller go by one step and stop at 26 and 12. A stored size outside that range is
// brought back to the nearer end: 30 made bigger gives 26, and 10 made smaller gives 12.
TEST_F(AppMenusTest, TextSizeStaysWithinTwelveAndTwentySix)
{
    builtIn({u"# One"_s});
    openMainWindow();
    struct Case {
        std::optional<double> from;
        QStringList items;
        double to;
    };
    const Case cases[] = {
        {26, {u"Bigger Text"_s}, 26},
        {12, {u"Smaller Text"_s}, 12},
        {16, {u"Bigger Text"_s, u"Bigger Text"_s, u"Bigger Text"_s}, 19},
        {19, {u"Actual Text Size"_s}, 16},
        {30, {u"Bigger Text"_s}, 26},
        {10, {u"Smaller Text"_s}, 12},
        {std::nullopt, {u"Bigger Text"_s}, 17},
    };
    for (const Case &c : cases) {
        // An empty QVariant stands for no size chosen. The step then starts from 16, the size
        // Actual Text Size goes back to, and gives 17.
        defaults->set(Prefs::editorFontSize, c.from ? QVariant(*c.from) : QVariant());
        settle();
        for (const QString &title : c.items) {
            item(u"View"_s, title)->trigger();
            // Lets the menus catch up before the next step, as the item is looked up by title
            // again each time.
            settle();
        }
        EXPECT_EQ(defaults->doubleValue(Prefs::editorFontSize), c.to) << c.items.join(u',').toStdString();
    }
    // The chord reaches the same item: Ctrl with "=" shifted is "+".
    defaults->set(Prefs::editorFontSize, 16.0);
    focus(noteList());
    QTest::keyClick(noteList(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(defaults->doubleValue(Prefs::editorFontSize), 17.0);
}

TEST_F(AppMenusTest, HideMarkdownIsATickedToggle)
{
    builtIn({u"# One"_s});
    openMainWindow();
    // With nothing stored the item is already ticked, so hiding is the default.
    ASSERT_FALSE(defaults->contains(Prefs::hideMarkup));
    EXPECT_TRUE(item(u"View"_s, u"Hide Markdown"_s)->isChecked());
    item(u"View"_s, u"Hide Markdown"_s)->trigger();
    settle();
    // The fallback passed is the opposite of what is expected, here and below, so the check passes
    // only if the toggle really stored a value.
    EXPECT_FALSE(defaults->boolValue(Prefs::hideMarkup, true));
    EXPECT_FALSE(item(u"View"_s, u"Hide Markdown"_s)->isChecked());
    item(u"View"_s, u"Hide Markdown"_s)->trigger();
    settle();
    EXPECT_TRUE(defaults->boolValue(Prefs::hideMarkup, false));
    EXPECT_TRUE(item(u"View"_s, u"Hide Markdown"_s)->isChecked());
}

// With the note list focused, Heading 2 leaves the text alone; with the editor focused the same
// item turns "para" into "## para".
TEST_F(AppMenusTest, FormatItemsActOnTheFocusedEditorOnly)
{
    builtIn({u"para"_s});
    openMainWindow();
    focus(noteList());
    item(u"Format"_s, u"Heading 2"_s)->trigger();
    EXPECT_EQ(editorText(), u"para"_s);
    focus(editorView());
    item(u"Format"_s, u"Heading 2"_s)->trigger();
    EXPECT_EQ(editorText(), u"## para"_s);
    // Undo in the Edit menu is the editor's own history.
    item(u"Edit"_s, u"Undo"_s)->trigger();
    EXPECT_EQ(editorText(), u"para"_s);
    // Find in Note opens the editor's find bar.
    item(u"Edit"_s, u"Find in Note…"_s)->trigger();
    EXPECT_TRUE(registry->editorPane()->editor()->findBar()->isVisible());
}

// Draws the Note and Format menus in both colour schemes and saves four pictures, such as
// menu-note-dark.png, for looking at by eye. The checks cover only the height and the background.
TEST_F(AppMenusTest, Screenshots)
{
    builtIn({u"# One"_s});
    openMainWindow();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme);
        turns(2);
        const QString suffix = scheme == ColorScheme::dark ? u"dark"_s : u"light"_s;
        for (const QString &title : {u"Note"_s, u"Format"_s}) {
            QMenu *menu = menus().menu(title);
            menu->adjustSize();
            const QImage image = menu->grab().toImage();
            // A menu without its items would be far lower than this.
            EXPECT_GT(image.height(), 200);
            // The background is the theme's, not the desktop's.
            const QColor background = image.pixelColor(image.width() - 4, image.height() / 2);
            // The sample lies four pixels in from the right edge at half height. Lightness runs
            // from 0 to 255, so below 128 counts as dark, which must hold in the dark scheme and
            // only there.
            EXPECT_EQ(background.lightness() < 128, scheme == ColorScheme::dark) << title.toStdString();
            image.save(screenshotFolder() + u"/menu-"_s + title.toLower() + u'-' + suffix + u".png"_s);
        }
    }
}

} // namespace
