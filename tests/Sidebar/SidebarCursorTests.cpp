// The sidebar's keyboard cursor, through the model.
#include "SidebarFixture.h"

#include "Platform/Defaults.h"
#include "Store/FolderScan.h"

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Key = SidebarModel::NavKey;

// Drives the sidebar's keyboard handling straight through SidebarModel, with no view in between. A
// test fills a library, calls makeSidebar, gives the sidebar the focus, places the cursor by entry
// identifier and sends keys through press, then checks the cursor, the selected place and which
// pane has the focus. The inherited keyDown flag is shared state: the model reads it through the
// currentEventIsKeyDown service, so it has to be set before the call that depends on it.
class SidebarCursor : public SidebarFixture {
protected:
    // A built-in library with the tags a/b, a/c and z.
    void tagged()
    {
        // Gives tag a two children, b and c, while z stays a leaf; the Right and Left tests need
        // both kinds of node.
        builtIn({u"# A\n#a/b #a/c"_s, u"# Z\n#z"_s});
        makeSidebar();
        settle();
    }

    void focusSidebar(bool byKey = true)
    {
        // Set before the focus moves, because the model asks for the input kind while it gains the
        // focus and shows the cursor only for a key.
        keyDown = byKey;
        model->setListFocus(ListFocus::sidebar);
    }

    // Returns whether the model used the key, not whether something moved: Down on the last entry
    // still gives true.
    bool press(Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        keyDown = true;
        return sidebar->handleKey(key, modifiers);
    }
};

TEST_F(SidebarCursor, UpAndDownStepThroughTheEntriesAndStopAtTheEnds)
{
    tagged();
    focusSidebar();
    struct Case {
        const char *why;
        std::optional<QString> from;
        Key key;
        QString to;
    };
    // The cursor holds entries only, so a step skips header rows: from lib:trash, Down passes the
    // tags header and lands on tag:a.
    const QList<Case> cases = {
        {"Down with no cursor lands on the first entry", std::nullopt, Key::down, u"loc:builtin"_s},
        {"Up with no cursor lands on the first entry", std::nullopt, Key::up, u"loc:builtin"_s},
        {"a cursor that names no entry is lost", u"tag:gone"_s, Key::down, u"loc:builtin"_s},
        {"Up on the first entry stays", u"loc:builtin"_s, Key::up, u"loc:builtin"_s},
        {"Down moves one entry", u"loc:builtin"_s, Key::down, u"lib:notes"_s},
        {"Down crosses a header", u"lib:trash"_s, Key::down, u"tag:a"_s},
        {"Up crosses a header", u"tag:a"_s, Key::up, u"lib:trash"_s},
        {"Down on the last entry stays", u"tag:z"_s, Key::down, u"tag:z"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        sidebar->setCursor(c.from);
        // Hides the cursor that the focus or the previous case left showing, so showsCursor below
        // can only be true because of this key.
        sidebar->setKeyboardCursor(false);
        EXPECT_TRUE(press(c.key));
        EXPECT_EQ(sidebar->cursor(), c.to);
        EXPECT_TRUE(sidebar->showsCursor());
        EXPECT_TRUE(sidebar->isCursorRow(c.to));
    }
}

TEST_F(SidebarCursor, WithoutOnThisComputerTheFirstEntryIsTheFirstFolder)
{
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    focusSidebar();
    // Gaining the focus has already put the cursor on the current place; clearing it makes Down
    // take the path for a missing cursor.
    sidebar->setCursor(std::nullopt);
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(sidebar->cursor(), u"loc:"_s + library.path());
}

TEST_F(SidebarCursor, ChordsWithModifiersAndOtherKeysPassThrough)
{
    tagged();
    focusSidebar();
    sidebar->setCursor(u"lib:notes"_s);
    struct Case {
        const char *why;
        Key key;
        Qt::KeyboardModifiers modifiers;
        bool used;
    };
    // A false in the last column means the key goes back to the caller and the cursor stays at
    // lib:notes. Qt sets KeypadModifier to tell where a key sits, not as a chord, so it must not
    // block navigation.
    const QList<Case> cases = {
        {"Shift-Down", Key::down, Qt::ShiftModifier, false},
        {"Alt-Up", Key::up, Qt::AltModifier, false},
        {"Ctrl-Return", Key::enter, Qt::ControlModifier, false},
        {"Meta-Left", Key::left, Qt::MetaModifier, false},
        {"another key", Key::other, Qt::NoModifier, false},
        {"the keypad flag does not matter", Key::down, Qt::KeypadModifier, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        sidebar->setCursor(u"lib:notes"_s);
        EXPECT_EQ(press(c.key, c.modifiers), c.used);
        EXPECT_EQ(sidebar->cursor(), c.used ? u"lib:todo"_s : u"lib:notes"_s);
    }
    // Qt has separate codes for the keypad's Enter and the main Return; both must map to the same
    // navigation key.
    EXPECT_EQ(SidebarModel::navigationKey(Qt::Key_Enter), Key::enter);
    EXPECT_EQ(SidebarModel::navigationKey(Qt::Key_Return), Key::enter);
    EXPECT_EQ(SidebarModel::navigationKey(Qt::Key_Tab), Key::other);
}

TEST_F(SidebarCursor, RightExpandsThenSelectsAndHandsTheKeyboardToTheList)
{
    tagged();
    focusSidebar();
    sidebar->setCursor(u"tag:a"_s);
    // On a collapsed node Right only opens it: the place stays Notes and the sidebar keeps the
    // focus.
    EXPECT_TRUE(press(Key::right));
    EXPECT_TRUE(sidebar->isExpanded(u"tag:a"_s));
    EXPECT_EQ(model->sidebar(), SidebarItem::notes());
    EXPECT_EQ(model->listFocus(), ListFocus::sidebar);

    // The node is open now, so the same key selects the tag and passes the focus to the list.
    EXPECT_TRUE(press(Key::right));
    EXPECT_EQ(model->sidebar(), SidebarItem::tag(u"a"_s));
    EXPECT_EQ(model->listFocus(), ListFocus::list);
    EXPECT_EQ(sidebar->cursor(), u"tag:a"_s);
}

TEST_F(SidebarCursor, LeftCollapsesAnOpenNodeAndElseDoesNothingButIsUsed)
{
    tagged();
    focusSidebar();
    sidebar->setExpanded(u"tag:a"_s, true);
    struct Case {
        const char *why;
        QString at;
        bool expandedAfter;
    };
    // The order matters, since the expansion carries over: the first case closes tag a, which is
    // what lets the second find it collapsed.
    const QList<Case> cases = {
        {"an open node collapses", u"tag:a"_s, false},
        {"a collapsed node stays", u"tag:a"_s, false},
        {"a tag without children", u"tag:z"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        sidebar->setCursor(c.at);
        EXPECT_TRUE(press(Key::left));
        EXPECT_EQ(sidebar->isExpanded(u"tag:a"_s), c.expandedAfter);
        EXPECT_EQ(sidebar->cursor(), c.at);
        EXPECT_EQ(model->sidebar(), SidebarItem::notes());
    }
}

TEST_F(SidebarCursor, ReturnOnAnotherFolderOpensItAndFocusesTheList)
{
    TempDir other;
    writeFile(other.file(u"Other.md"_s), "# Other\n");
    // Opened first and then replaced by the fixture's library, so this folder stays listed as a
    // location that is not the current one.
    store->openFolder(other.path());
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    focusSidebar();
    // Location rows are named by the standardized path, so the raw temporary path might not match
    // one.
    const QString otherPath = FolderScan::standardized(other.path());
    sidebar->setCursor(u"loc:"_s + otherPath);
    EXPECT_TRUE(press(Key::enter));
    EXPECT_EQ(store->library().folderURL(), otherPath);
    EXPECT_EQ(model->listFocus(), ListFocus::list);
    // Return started another load; it has to finish before the folder and the fixture are torn
    // down.
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
}

TEST_F(SidebarCursor, ReturnOrRightWithALostCursorOnlyMovesTheFocus)
{
    tagged();
    focusSidebar();
    for (const Key key : {Key::enter, Key::right}) {
        // The key of the previous round moved the focus to the list, so it is put back. The lost
        // cursor is set after that, because gaining the focus would overwrite it.
        model->setListFocus(ListFocus::sidebar);
        sidebar->setCursor(u"tag:gone"_s);
        EXPECT_TRUE(press(key));
        EXPECT_EQ(model->sidebar(), SidebarItem::notes());
        EXPECT_EQ(model->listFocus(), ListFocus::list);
    }
}

TEST_F(SidebarCursor, TheCursorFollowsTheSelectedPlace)
{
    builtIn({u"# A\n#a/b"_s});
    makeSidebar();
    defaults->set(u"pinnedTags"_s, u"a/b"_s);
    settle();
    focusSidebar();
    EXPECT_EQ(sidebar->cursor(), u"lib:notes"_s);

    // A pinned tag names its tag-tree row, hidden under its collapsed parent.
    sidebar->activate(u"pin:a/b"_s);
    EXPECT_EQ(sidebar->cursor(), u"tag:a/b"_s);
    // The cursor may name an entry that has no row: tag a is collapsed, so a/b is not listed.
    EXPECT_EQ(sidebar->rowOf(u"tag:a/b"_s), -1);
    // Lost: the next step starts from the first row.
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(sidebar->cursor(), u"loc:builtin"_s);

    // A place without an identifier leaves the cursor where it was.
    model->setSidebar(SidebarItem::folder(u"Sub"_s));
    EXPECT_EQ(sidebar->cursor(), u"loc:builtin"_s);
    model->setSidebar(SidebarItem::trash());
    EXPECT_EQ(sidebar->cursor(), u"lib:trash"_s);
}

TEST_F(SidebarCursor, AClickMovesTheCursorButHidesItTheNextKeyShowsIt)
{
    tagged();
    focusSidebar();
    EXPECT_TRUE(sidebar->showsCursor());
    // A click: the tap, then the row's action, with the mouse as the input.
    keyDown = false;
    sidebar->tapped();
    sidebar->activate(u"lib:recent"_s);
    EXPECT_EQ(sidebar->cursor(), u"lib:recent"_s);
    EXPECT_FALSE(sidebar->showsCursor());
    EXPECT_TRUE(press(Key::down));
    EXPECT_TRUE(sidebar->showsCursor());
    EXPECT_EQ(sidebar->cursor(), u"lib:archive"_s);
}

TEST_F(SidebarCursor, FocusGainedPutsTheCursorOnThePlaceAndShowsItOnlyForAKey)
{
    tagged();
    // The place is chosen before the sidebar has the focus, so the cursor can reach tag:z only
    // through the focus change.
    model->setSidebar(SidebarItem::tag(u"z"_s));
    focusSidebar(false);
    EXPECT_EQ(sidebar->cursor(), u"tag:z"_s);
    EXPECT_FALSE(sidebar->showsCursor());

    model->setListFocus(ListFocus::list);
    EXPECT_FALSE(sidebar->showsCursor());
    // The cursor was on tag:z. Gaining the focus at a place without an identifier resets it to the
    // first entry, while a change of place during focus leaves it alone.
    model->setSidebar(SidebarItem::folder(u"Sub"_s));
    focusSidebar(true);
    // No identifier for the place: the first entry.
    EXPECT_EQ(sidebar->cursor(), u"loc:builtin"_s);
    EXPECT_TRUE(sidebar->showsCursor());
    // Drawn only while the sidebar has the focus.
    model->setListFocus(ListFocus::list);
    EXPECT_FALSE(sidebar->isCursorRow(u"loc:builtin"_s));
}

TEST_F(SidebarCursor, EntryIdentifiersOfPlaces)
{
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    struct Case {
        SidebarItem place;
        std::optional<QString> id;
    };
    // An empty folder path stands for the library's root, which has a location row; a subfolder
    // has none and so gives no identifier.
    const QList<Case> cases = {
        {SidebarItem::tag(u"work/plans"_s), u"tag:work/plans"_s},
        {SidebarItem::folder({}), u"loc:"_s + library.path()},
        {SidebarItem::folder(u"Sub"_s), std::nullopt},
        {SidebarItem::notes(), u"lib:notes"_s},
        {SidebarItem::todo(), u"lib:todo"_s},
        {SidebarItem::trash(), u"lib:trash"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(sidebar->entryID(c.place), c.id) << c.place.key().toStdString();
    // The built-in library has no root folder, so the same place that had an identifier above now
    // gives none.
    store->switchToBuiltIn();
    EXPECT_EQ(sidebar->entryID(SidebarItem::folder({})), std::nullopt);
}

} // namespace
