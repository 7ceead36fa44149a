/*
 * Sends command strings and notifications to a window and checks the model, the store and the
 * recorded beeps, alerts and errors afterwards. A test that needs the window sets up a built-in or
 * a folder library first, then makes the model, then sends, because the same command can mean
 * another place or nothing at all in the other kind of library. Many commands carry a payload
 * after a colon, and the tables run one check over good, odd and malformed payloads. Part of a
 * navigation finishes later, so turns() stands between such a command and the checks that depend
 * on it.
 */
#include "WindowFixture.h"

#include <QDir>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Upper case without braces is the form the payloads use here, so the commands must find a note
// from that spelling too.
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// ---- Places by number and by word ----

struct PlaceCase {
    const char *name;
    bool folderLibrary;
    QString command;
    SidebarItem expected;
    int beeps;
};

// Each table row runs with its own fixture, so no row sees the library or the place another one
// left.
class PlaceCommands : public WindowFixture, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceCommands, ReachOnlyThePlacesTheLibraryOffers)
{
    // A row whose expected place equals the starting place means that the command must not move
    // the sidebar.
    const PlaceCase &c = GetParam();
    // The kind of library decides the starting place: the root folder in a folder library, Notes
    // in the built-in one. Rows that expect no move name that place.
    if (c.folderLibrary) folderLibrary({{u"a.md"_s, u"# A\n"_s}});
    else builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    // The search text is a probe: afterwards it tells whether the command cleared it or left it
    // alone.
    m.setSearch(u"x"_s);
    const SidebarItem before = m.sidebar();
    send(c.command);
    turns(3);
    EXPECT_EQ(m.sidebar().key(), c.expected.key());
    EXPECT_EQ(ui.beeps, c.beeps);
    // A place reached by word clears the search and hands the keys to the list.
    const bool byWord = c.expected != before && c.command.startsWith(u"go:"_s);
    // Rows such as GoArchiveInFolderBeeps expect the starting place, so this is skipped for them.
    // Section and tag rows are skipped as well, because their commands do not start with "go:".
    if (byWord) {
        EXPECT_EQ(m.search(), QString());
        EXPECT_EQ(m.listFocus(), ListFocus::list);
    }
    // A refused word must leave everything as it was, the typed search included.
    if (c.beeps) {
        EXPECT_EQ(m.search(), u"x"_s);
    }
}

// A bad number and a bad word fail differently. "section:4", "section:" and "section:x1" do
// nothing and stay silent, while "go:today" beeps. The same "section:4" reaches the Trash in the
// built-in library and is out of range in a folder library.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaceCommands,
    ::testing::Values(PlaceCase{"SectionOneInFolderIsTodo", true, u"section:1"_s, SidebarItem::todo(), 0},
                      PlaceCase{"SectionOutOfRange", true, u"section:4"_s, SidebarItem::folder({}), 0},
                      PlaceCase{"SectionWithoutNumber", true, u"section:"_s, SidebarItem::folder({}), 0},
                      PlaceCase{"SectionNotANumber", false, u"section:x1"_s, SidebarItem::notes(), 0},
                      PlaceCase{"SectionFourInBuiltInIsTrash", false, u"section:4"_s, SidebarItem::trash(), 0},
                      PlaceCase{"GoArchiveInFolderBeeps", true, u"go:archive"_s, SidebarItem::folder({}), 1},
                      PlaceCase{"GoArchiveInBuiltIn", false, u"go:archive"_s, SidebarItem::archive(), 0},
                      PlaceCase{"GoTodayIsNoWord", false, u"go:today"_s, SidebarItem::notes(), 1},
                      PlaceCase{"GoTodoInFolder", true, u"go:todo"_s, SidebarItem::todo(), 0},
                      PlaceCase{"TagPlace", false, u"tag:work/home"_s, SidebarItem::tag(u"work/home"_s), 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Bringing the columns back does not depend on the number being good: "section:4" names no place
// in a folder library, yet the list returns and the sidebar stays where it was.
TEST_F(WindowFixture, SectionBringsTheEditorAloneBackToThreeColumnsEvenOutOfRange)
{
    folderLibrary({{u"a.md"_s, u"# A\n"_s}});
    MainWindowModel &m = makeModel();
    send(u"layout3"_s);
    ASSERT_EQ(m.columns(), Columns::detailOnly);
    send(u"section:4"_s);
    EXPECT_EQ(m.columns(), Columns::all);
    EXPECT_EQ(m.sidebar(), SidebarItem::folder({}));
}

// ---- Layouts ----

TEST_F(WindowFixture, SwipesCycleTheLayouts)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    QList<Columns> seen;
    // Hiding goes from all columns to two, then to the editor alone, and the third swipe wraps
    // round to all again.
    for (int i = 0; i < 3; ++i) {
        send(u"swipeHide"_s);
        seen << m.columns();
    }
    EXPECT_EQ(seen, (QList<Columns>{Columns::doubleColumn, Columns::detailOnly, Columns::all}));
    seen.clear();
    // Revealing runs through the same ring backwards, so the first swipe from all columns lands on
    // the editor alone instead of stopping.
    for (int i = 0; i < 3; ++i) {
        send(u"swipeReveal"_s);
        seen << m.columns();
    }
    EXPECT_EQ(seen, (QList<Columns>{Columns::detailOnly, Columns::doubleColumn, Columns::all}));
}

// The model keeps its own layout apart from what it tells the split view. A wish from the split
// view for the editor alone is ignored, and only the layout command can set it.
TEST_F(WindowFixture, TheSplitViewNeverHidesTheListItself)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    m.setColumnVisibility(Columns::detailOnly);
    EXPECT_EQ(m.columns(), Columns::all);
    m.setColumnVisibility(Columns::doubleColumn);
    EXPECT_EQ(m.columns(), Columns::doubleColumn);
    // With the editor alone, the split view is still told two columns. Its report of all columns
    // must then not undo the layout the command chose.
    send(u"layout3"_s);
    EXPECT_EQ(m.columnVisibility(), Columns::doubleColumn);
    m.setColumnVisibility(Columns::all);
    EXPECT_EQ(m.columns(), Columns::detailOnly);
}

// ---- Folder rename by payload ----

struct RenameCase {
    const char *name;
    QString payload;
    QStringList folders; // afterwards, sorted
    int beeps;
};

// The payload is the folder's path, a line feed and the new name; the rows vary each of these
// parts.
class RenameFolderTo : public WindowFixture, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameFolderTo, RenamesOnlyAWellFormedName)
{
    const RenameCase &c = GetParam();
    folderLibrary({{u"Projects/plan.md"_s, u"# Plan\n"_s}});
    makeModel();
    send(u"renameFolderTo:"_s + c.payload);
    // The names are sorted before the comparison, so the check does not rest on the order in which
    // the store hands them out.
    QStringList folders(store->folders().cbegin(), store->folders().cend());
    folders.sort();
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(ui.beeps, c.beeps);
    // This holds for the refused rows too: a bad name gives at most a beep and no error message.
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'\n').toStdString();
}

// The first line feed ends the path, and the rest is the name. "Projects\nWo\nrk" therefore asks
// for a name with a line feed in it, which beeps just like a separator does. A missing line feed,
// a blank name and an unchanged name are quiet non-events.
INSTANTIATE_TEST_SUITE_P(
    Table, RenameFolderTo,
    ::testing::Values(RenameCase{"PathLineFeedName", u"Projects\nWork"_s, {u"Work"_s}, 0},
                      RenameCase{"NoLineFeed", u"Projects"_s, {u"Projects"_s}, 0},
                      RenameCase{"LineFeedInName", u"Projects\nWo\nrk"_s, {u"Projects"_s}, 1},
                      RenameCase{"SeparatorInName", u"Projects\nA/B"_s, {u"Projects"_s}, 1},
                      RenameCase{"BlanksOnly", u"Projects\n   "_s, {u"Projects"_s}, 0},
                      RenameCase{"SameName", u"Projects\nProjects"_s, {u"Projects"_s}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The shown folder lies below the renamed one, so the place has to be rewritten by its prefix:
// Projects/2024 becomes Work/2024 when Projects becomes Work.
TEST_F(WindowFixture, RenamingTheShownFolderFollowsItWithoutAHistoryStep)
{
    folderLibrary({{u"Projects/2024/plan.md"_s, u"# Plan\n"_s}, {u"other/x.md"_s, u"# X\n"_s}});
    MainWindowModel &m = makeModel();
    m.setSidebar(SidebarItem::folder(u"Projects/2024"_s));
    turns(2);
    // The length of the back list is taken after the first move has settled, so any growth later
    // can only come from the rename.
    const auto backBefore = m.history().back().size();
    send(u"renameFolderTo:Projects\nWork"_s);
    EXPECT_EQ(m.sidebar(), SidebarItem::folder(u"Work/2024"_s));
    // The flag is still up right after the rename and falls during the turns. While it is up, the
    // change of place must not be recorded as a step of the user.
    EXPECT_TRUE(m.navigatingHistory());
    turns(3);
    EXPECT_FALSE(m.navigatingHistory());
    EXPECT_EQ(m.history().back().size(), backBefore);
    // An ordinary move afterwards has to be recorded again, which shows that the rename did not
    // leave the history switched off.
    m.setSidebar(SidebarItem::folder(u"other"_s));
    turns(2);
    EXPECT_EQ(m.history().current()->list, SidebarItem::folder(u"other"_s));
}

// ---- Prompts opened by commands ----

struct TagCase {
    const char *name;
    QString command; // "<id>" stands for the first note's identifier, "<bad>" for a malformed one
    // How many notes are marked, counted from the first. The selected note is the third in every
    // row, so with one mark the marked and the selected note differ.
    int marked;
    QString title;
};

// One check serves "addTag:" with its payloads and "addTagMarked", as both end in the same prompt.
class AddTagCommands : public WindowFixture, public ::testing::WithParamInterface<TagCase> {};

TEST_P(AddTagCommands, AskForTheRightNotes)
{
    const TagCase &c = GetParam();
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    MainWindowModel &m = makeModel();
    // The selection is set before the marks and stays in place, so the rows can tell a choice by
    // marks from a choice by selection.
    m.setSelection(ids[2]);
    QSet<QUuid> marked;
    for (int i = 0; i < c.marked; ++i) marked.insert(ids[i]);
    m.setMarked(marked);
    QString command = c.command;
    // The identifiers are new in each run, so the table holds words in their place and they are
    // filled in here.
    command.replace(u"<id>"_s, idText(ids[0])).replace(u"<bad>"_s, u"not-an-id"_s);
    send(command);
    // The prompt is optional and is dereferenced right below, so the test has to stop here when
    // none opened.
    ASSERT_TRUE(m.prompt());
    EXPECT_EQ(m.prompt()->title(), c.title);
    EXPECT_EQ(m.prompt()->confirmTitle(), u"Add"_s);

    m.setPromptText(u"urgent"_s);
    m.confirmPrompt();
    EXPECT_FALSE(m.prompt());
    int tagged = 0;
    // contains() gives a bool, which adds one for each note that now has the tag.
    for (const Note &note : store->notes()) tagged += note.tags().contains(u"urgent"_s);
    // The title tells how many notes must have changed: the plain "Add Tag" means exactly one,
    // whatever the marks say, and a title with a number means all the marked ones.
    EXPECT_EQ(tagged, c.title == u"Add Tag"_s ? 1 : c.marked);
}

// A valid identifier wins over the marks, while a malformed or empty one falls back to them. It
// takes two marks to count as a group: with one, the selected note is meant.
INSTANTIATE_TEST_SUITE_P(
    Table, AddTagCommands,
    ::testing::Values(TagCase{"TwoMarked", u"addTag:<bad>"_s, 2, u"Add Tag to 2 Notes"_s},
                      TagCase{"EmptyPayloadTwoMarked", u"addTag:"_s, 2, u"Add Tag to 2 Notes"_s},
                      TagCase{"NamedNoteWinsOverMarked", u"addTag:<id>"_s, 2, u"Add Tag"_s},
                      TagCase{"OneMarkedMeansSelected", u"addTagMarked"_s, 1, u"Add Tag"_s},
                      TagCase{"ThreeMarked", u"addTagMarked"_s, 3, u"Add Tag to 3 Notes"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// Zero notes use the plural form with its number, like 2 and 3 in the table above; only a single
// note drops the number.
TEST_F(WindowFixture, PromptTitlesAndButtons)
{
    EXPECT_EQ(WindowPrompt::addTag({}).title(), u"Add Tag to 0 Notes"_s);
    EXPECT_EQ(WindowPrompt::newFolder({}).title(), u"New Folder"_s);
    EXPECT_EQ(WindowPrompt::newFolder({}).confirmTitle(), u"Create"_s);
    EXPECT_EQ(WindowPrompt::renameFile({}).confirmTitle(), u"Rename"_s);
    EXPECT_EQ(WindowPrompt::saveArticle().title(), u"Save Article"_s);
    EXPECT_EQ(WindowPrompt::saveArticle().confirmTitle(), u"Save"_s);
}

TEST_F(WindowFixture, NewFolderPromptCreatesAndShowsTheFolder)
{
    folderLibrary({{u"Projects/plan.md"_s, u"# Plan\n"_s}});
    MainWindowModel &m = makeModel();
    m.setSidebar(SidebarItem::folder(u"Projects"_s));
    send(u"newFolder"_s);
    ASSERT_TRUE(m.prompt());
    // The shown folder becomes the parent in the prompt. The text field starts with a usable name,
    // so confirming without typing has something to work with.
    EXPECT_EQ(*m.prompt(), WindowPrompt::newFolder(u"Projects"_s));
    EXPECT_EQ(m.promptText(), u"New Folder"_s);
    m.setPromptText(u"Ideas"_s);
    m.confirmPrompt();
    // Confirming both makes the folder and goes to it, with the path built from the parent and the
    // typed name.
    EXPECT_EQ(m.sidebar(), SidebarItem::folder(u"Projects/Ideas"_s));
    EXPECT_TRUE(QDir(library.file(u"Projects/Ideas"_s)).exists());

    // A name the store refuses closes the prompt and keeps the place.
    send(u"newFolderIn:"_s);
    // Blanks alone are no name. The prompt still closes, so a refusal does not hold the user in
    // it.
    m.setPromptText(u"   "_s);
    m.confirmPrompt();
    EXPECT_FALSE(m.prompt());
    EXPECT_EQ(m.sidebar(), SidebarItem::folder(u"Projects/Ideas"_s));
}

TEST_F(WindowFixture, FolderCommandsDoNothingInTheBuiltInLibrary)
{
    const QList<QUuid> ids = builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    // The note identifier in the last command is a real one, so nothing but the kind of library
    // can keep the move picker closed.
    for (const QString &command : QStringList{u"newFolder"_s, u"newFolderIn:x"_s, u"moveSelected"_s, u"moveNote:"_s + idText(ids[0])})
        send(command);
    EXPECT_FALSE(m.prompt());
    EXPECT_FALSE(m.moving());
}

// The picker's state is the list of notes being moved. It is empty until a payload parses as an
// identifier, and moving the notes clears it again.
TEST_F(WindowFixture, MoveNoteOpensThePickerOnlyForAnIdentifier)
{
    folderLibrary({{u"a.md"_s, u"# A\n"_s}, {u"sub/b.md"_s, u"# B\n"_s}});
    MainWindowModel &m = makeModel();
    send(u"moveNote:123"_s);
    EXPECT_FALSE(m.moving());
    send(u"moveNote:"_s + idText(idOf(u"a.md"_s)));
    ASSERT_TRUE(m.moving());
    EXPECT_EQ(*m.moving(), QList<QUuid>{idOf(u"a.md"_s)});
    m.moveMovingNotes(u"sub"_s);
    EXPECT_FALSE(m.moving());
    // The file itself must have moved on disk and kept its name; a change in the store alone would
    // not do.
    EXPECT_TRUE(QFile::exists(library.file(u"sub/a.md"_s)));
}

TEST_F(WindowFixture, SaveArticleSaysWhatIsNotThere)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    // The clipboard is read through a hook, so the test puts in its own text. The blanks and the
    // line feed around it must be gone in the prompt.
    m.actions().clipboardText = [] { return u"  https://example.org/post \n"_s; };
    send(u"saveArticle"_s);
    ASSERT_TRUE(m.prompt());
    EXPECT_EQ(m.promptText(), u"https://example.org/post"_s);
    // No clipper is set at this point, so confirming has to end in an alert and leave no "saving"
    // state behind.
    m.confirmPrompt();
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(ui.alerts[0], u"Couldn’t save the article"_s);
    EXPECT_FALSE(m.savingArticle());

    m.saveArticle(u"  "_s);
    // value(1) gives an empty string when the second alert is missing, so the check fails cleanly
    // instead of reading past the end.
    EXPECT_EQ(ui.alerts.value(1), u"Not a web address"_s);

    // With a clipper the host shows while it works, and the note opens.
    std::function<void(std::optional<QUuid>, QString)> finish;
    QUrl asked;
    m.actions().clipArticle = [&](const QUrl &url, auto done) {
        asked = url;
        // The callback is kept and not called at once. That freezes the save halfway, so the host
        // name shown in the meantime can be checked.
        finish = done;
    };
    m.saveArticle(u"example.org/a/b"_s);
    // An address typed without a scheme is taken as https before the clipper sees it.
    EXPECT_EQ(asked, QUrl(u"https://example.org/a/b"_s));
    EXPECT_EQ(m.savingArticle(), u"example.org"_s);
    // The test makes the note itself, in place of the clipper, and then reports its identifier
    // with an empty message.
    const Note made = store->create(u"# Clipped\n"_s);
    finish(made.id, {});
    EXPECT_FALSE(m.savingArticle());
    EXPECT_EQ(m.selection(), made.id);
}

// ---- Note commands ----

TEST_F(WindowFixture, PinWithThreeMarkedPinsTheUnpinnedOneThenUnpinsAll)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    MainWindowModel &m = makeModel();
    store->togglePin(ids[0]);
    store->togglePin(ids[1]);
    // Reads the flags from the store on every call, in the order of the identifiers, so one
    // comparison covers all three notes.
    const auto pinned = [&] {
        QList<bool> flags;
        for (const QUuid &id : ids) flags << store->note(id)->pinned;
        return flags;
    };
    m.setSelection(ids[0]);
    m.setMarked({ids.cbegin(), ids.cend()});
    send(u"pin"_s);
    // The group gets one common state, not a flip for each note: true, true, false becomes true
    // three times, where flipping would give false, false, true.
    EXPECT_EQ(pinned(), (QList<bool>{true, true, true}));
    EXPECT_TRUE(m.marked().isEmpty());
    // The first command cleared the marks, so they have to be set again. With all three pinned,
    // the same command now unpins them.
    m.setMarked({ids.cbegin(), ids.cend()});
    send(u"pin"_s);
    EXPECT_EQ(pinned(), (QList<bool>{false, false, false}));
}

TEST_F(WindowFixture, BulkArchiveNeverUnarchives)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    MainWindowModel &m = makeModel();
    store->toggleArchive(ids[1]);
    m.setSelection(ids[2]);
    // One marked note is already archived. A flip for each note would bring it back, so the group
    // command may only set the flag, and the selected note outside the group stays untouched.
    m.setMarked({ids[0], ids[1]});
    send(u"archive"_s);
    EXPECT_TRUE(store->note(ids[0])->archived);
    EXPECT_TRUE(store->note(ids[1])->archived);
    EXPECT_FALSE(store->note(ids[2])->archived);
}

TEST_F(WindowFixture, TrashWithOneMarkedActsOnTheSelectedNote)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[0]);
    // A single mark does not make a group, so the command goes to the selected note and the marked
    // one stays.
    m.setMarked({ids[1]});
    send(u"trash"_s);
    EXPECT_TRUE(store->note(ids[0])->trashed);
    EXPECT_FALSE(store->note(ids[1])->trashed);
    // The selection moves on to the first note the place still lists.
    EXPECT_EQ(m.selection(), ids[1]);
}

// Marks alone are not enough: without a selected note even a group of two is left alone. The final
// count of two notes shows that "duplicate" made none.
TEST_F(WindowFixture, NoteCommandsWithoutSelectionDoNothing)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(std::nullopt);
    m.setMarked({ids.cbegin(), ids.cend()});
    for (const QString &command : {u"pin"_s, u"trash"_s, u"archive"_s, u"info"_s, u"duplicate"_s}) send(command);
    EXPECT_FALSE(store->note(ids[0])->pinned);
    EXPECT_FALSE(store->note(ids[1])->trashed);
    EXPECT_FALSE(m.showInfo());
    EXPECT_EQ(store->notes().size(), 2);
}

// Without a selection "prev" enters the list at its last note and "next" at its first. From there
// a step past the end keeps the selection and does not wrap.
TEST_F(WindowFixture, NextAndPrevStopAtTheEnds)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(std::nullopt);
    send(u"prev"_s);
    EXPECT_EQ(m.selection(), ids[2]);
    send(u"next"_s);
    EXPECT_EQ(m.selection(), ids[2]);
    m.setSelection(std::nullopt);
    send(u"next"_s);
    EXPECT_EQ(m.selection(), ids[0]);
    send(u"prev"_s);
    EXPECT_EQ(m.selection(), ids[0]);
}

TEST_F(WindowFixture, RecipeGoesIntoTheCurrentFolderWithoutTakingTheKeyboard)
{
    folderLibrary({{u"Kitchen/soup.md"_s, u"# Soup\n"_s}});
    MainWindowModel &m = makeModel();
    m.setSidebar(SidebarItem::folder(u"Kitchen"_s));
    // An unchanged token means that no new request for the keyboard was made while the recipe was
    // created and selected.
    const int focus = m.focusRequest().token;
    send(u"newRecipe"_s);
    const auto note = store->note(*m.selection());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->folderPath, u"Kitchen"_s);
    EXPECT_EQ(note->text(), CommandRouter::recipeText());
    EXPECT_EQ(m.focusRequest().token, focus);
}

TEST_F(WindowFixture, QuickOpenTogglesAndSearchKeepsItOpen)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    send(u"quickReminder"_s);
    EXPECT_TRUE(m.showQuickOpen());
    // The query ends in a blank, so what is typed next continues the sentence.
    EXPECT_EQ(m.quickOpenQuery(), u"remind me "_s);
    // "search" on an open panel empties the query and keeps it open, whereas "quickOpen" on an
    // open panel closes it.
    send(u"search"_s);
    EXPECT_TRUE(m.showQuickOpen());
    EXPECT_EQ(m.quickOpenQuery(), QString());
    send(u"quickOpen"_s);
    EXPECT_FALSE(m.showQuickOpen());
}

TEST_F(WindowFixture, ToggleLockAsksTheLocks)
{
    const QList<QUuid> ids =
        builtIn({u"# Plain"_s, u"🔒 Secret\nwenk-locked:v1:AAAA"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[0]);
    send(u"toggleLock"_s);
    m.setSelection(ids[1]);
    send(u"toggleLock"_s);
    // The test itself marks the note as open. With the same note still selected, the third command
    // then asks to lock everything instead of unlocking again.
    locks.open.insert(ids[1], u"# Secret\nbody"_s);
    send(u"toggleLock"_s);
    EXPECT_EQ(locks.calls, (QStringList{u"lock Plain"_s, u"unlock Secret"_s, u"lockAll"_s}));
}

// ---- Notifications ----

TEST_F(WindowFixture, NotificationsShowNotes)
{
    const QList<QUuid> ids = builtIn({u"# Alpha"_s, u"# Beta\n\n- [ ] one\n- [ ] two"_s});
    MainWindowModel &m = makeModel();
    // Neither note contains this text, so the notification has to clear the search for the chosen
    // note to be listed.
    m.setSearch(u"zzz"_s);
    Q_EMIT events.selectNote(ids[1]);
    EXPECT_EQ(m.selection(), ids[1]);
    EXPECT_EQ(m.search(), QString());

    const int reveal = m.revealRequest().token;
    // The line arrives as a string and is not converted; the whole notification is dropped,
    // including its change of note.
    Q_EMIT events.revealTask(QVariantMap{{u"id"_s, idText(ids[0])}, {u"line"_s, u"2"_s}});
    EXPECT_EQ(m.selection(), ids[1]); // a mistyped line is ignored
    Q_EMIT events.revealTask(QVariantMap{{u"id"_s, idText(ids[0])}, {u"line"_s, 2}});
    EXPECT_EQ(m.selection(), ids[0]);
    // The token has risen by exactly one, so the dropped notification above asked for no reveal
    // either.
    EXPECT_EQ(m.revealRequest(), (MainWindowModel::RevealRequest{reveal + 1, 2}));

    // Titles are matched without regard to case or to blanks around them.
    Q_EMIT events.openNoteTitled(u" beta "_s);
    EXPECT_EQ(m.selection(), ids[1]);
    // A title nobody has makes a new note with that heading and selects it.
    Q_EMIT events.openNoteTitled(u"Gamma"_s);
    EXPECT_EQ(store->note(*m.selection())->text(), u"# Gamma\n\n"_s);

    Q_EMIT events.keyHint(u"g then n"_s);
    EXPECT_EQ(m.keyHint(), u"g then n"_s);
    // An invalid variant is the signal to take the hint away.
    Q_EMIT events.keyHint(QVariant());
    EXPECT_FALSE(m.keyHint());
}

TEST_F(WindowFixture, WikiLinkClicksOpenTheNoteTheLinkMeans)
{
    folderLibrary({{u"Guide.md"_s, u"# Guide\n```\n## Setup\n```\n\n## Setup\nsteps\n"_s},
                   {u"Docs/Install.md"_s, u"# Install notes\n"_s},
                   {u"C# tips.md"_s, u"# C# tips\n\n## tips\n"_s}});
    MainWindowModel &m = makeModel();
    const auto titleOfSelection = [&] { return store->note(*m.selection())->title(); };
    struct Click {
        QString link;
        QString title;
        std::optional<int> revealed;
    };
    const std::vector<Click> clicks = {
        {u"Guide#Setup"_s, u"Guide"_s, 5},
        {u"Guide|the guide"_s, u"Guide"_s, std::nullopt},
        {u"Docs/Install"_s, u"Install notes"_s, std::nullopt},
        {u"C# tips"_s, u"C# tips"_s, std::nullopt},
    };
    for (const Click &click : clicks) {
        SCOPED_TRACE(click.link.toStdString());
        // The token is read anew for every click, so a link without a heading can be shown to ask
        // for no reveal at all.
        const int before = m.revealRequest().token;
        Q_EMIT events.openNoteTitled(click.link);
        EXPECT_EQ(titleOfSelection(), click.title);
        if (click.revealed) EXPECT_EQ(m.revealRequest(), (MainWindowModel::RevealRequest{before + 1, *click.revealed}));
        else EXPECT_EQ(m.revealRequest().token, before);
    }
    // For a missing note only the part before "#" and "|" becomes the title: "Missing#Part|shown"
    // makes one note called Missing.
    const qsizetype count = store->notes().size();
    Q_EMIT events.openNoteTitled(u"Missing#Part|shown"_s);
    EXPECT_EQ(store->notes().size(), count + 1);
    EXPECT_EQ(titleOfSelection(), u"Missing"_s);
}

TEST_F(WindowFixture, EveryNameOfTheTableIsTakenWithoutHarm)
{
    // A run through every name with and without a selection must neither
    // crash nor leave a prompt of another kind than it opened.
    folderLibrary({{u"a.md"_s, u"# A\n"_s}, {u"b/c.md"_s, u"# C\n"_s}});
    MainWindowModel &m = makeModel();
    // The names come from the router itself, so a new command is covered without a change here.
    // One model takes them all, and each command meets whatever state the earlier ones left.
    for (const QString &name : CommandRouter::names()) {
        send(name);
        m.cancelPrompt();
        m.setShowQuickOpen(false);
        turns(3);
    }
    for (const QString &prefix : CommandRouter::prefixes()) {
        // Here each prefix goes out with an empty payload.
        send(prefix);
        m.cancelPrompt();
        turns(3);
    }
    EXPECT_EQ(ui.errors, QStringList());
}

} // namespace
