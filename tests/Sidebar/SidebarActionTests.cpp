// The sidebar's context menus, dialogs and drops, through the model.
#include "SidebarFixture.h"

#include "Platform/Defaults.h"
#include "Store/FolderScan.h"

#include <QDir>
#include <QMimeData>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using SidebarActions = SidebarFixture;

// Lists the titles in order with each divider as "—", so one comparison checks the entries, their
// order and their grouping.
QStringList titles(const QList<SidebarModel::MenuItem> &items)
{
    QStringList found;
    for (const auto &item : items) found << (item.divider ? u"—"_s : item.title);
    return found;
}

// Returns a reference into `items`, so the list must outlive its use. Callers that pass a fresh
// menu() read the field within the same expression, while the list is still there.
const SidebarModel::MenuItem &item(const QList<SidebarModel::MenuItem> &items, const QString &title)
{
    for (const auto &found : items)
        if (found.title == title) return found;
    ADD_FAILURE() << "no item " << title.toStdString();
    static const SidebarModel::MenuItem none;
    return none;
}

// Clicks an entry the way the menu would, but only if it is enabled and has an action. A failed
// ASSERT leaves this helper only; the calling test goes on.
void run(const QList<SidebarModel::MenuItem> &items, const QString &title)
{
    const auto &found = item(items, title);
    ASSERT_TRUE(found.enabled) << title.toStdString();
    ASSERT_TRUE(bool(found.action)) << title.toStdString();
    found.action();
}

// ---- Menus ----

TEST_F(SidebarActions, EachKindOfRowHasItsMenu)
{
    TempDir other;
    writeFile(other.file(u"Other.md"_s), "# Other\n");
    // Opened first and then replaced by folderLibrary(), so this folder is left as a location that
    // is listed but not open. It must finish loading and scanning before the switch.
    store->openFolder(other.path());
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n#work\n"_s}});
    makeSidebar();
    const QString root = library.path(), otherPath = FolderScan::standardized(other.path());
    store->setFavorite(u"note:"_s + upperID(QUuid::createUuid()), true);
    store->setFavorite(u"file:"_s + root + u"/Ideas.md"_s, true);
    settle();
    struct Case {
        QString id;
        QStringList items;
    };
    // The open folder and the other one get the same menu. A header row has none at all, which
    // titles() gives as an empty list.
    const QList<Case> cases = {
        {u"loc:"_s + root, {u"Open"_s, u"Show in File Manager"_s, u"—"_s, u"Remove from Locations"_s}},
        {u"loc:"_s + otherPath, {u"Open"_s, u"Show in File Manager"_s, u"—"_s, u"Remove from Locations"_s}},
        {u"fav:file:"_s + root + u"/Ideas.md"_s, {u"Open"_s, u"Show in File Manager"_s, u"—"_s, u"Remove from Favorites"_s}},
        {u"lib:notes"_s, {u"New Note"_s, u"—"_s, u"Show in File Manager"_s}},
        {u"lib:todo"_s, {u"New Note"_s, u"—"_s, u"Show in File Manager"_s}},
        {u"tag:work"_s,
         {u"New Note with Tag"_s, u"—"_s, u"Pin Tag"_s, u"—"_s, u"Rename Tag…"_s, u"Copy Tag"_s, u"—"_s,
          u"Delete Tag…"_s}},
        {u"header:tags"_s, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(titles(sidebar->menu(c.id)), c.items) << c.id.toStdString();
    EXPECT_TRUE(item(sidebar->menu(u"tag:work"_s), u"Delete Tag…"_s).destructive);
    EXPECT_FALSE(item(sidebar->menu(u"tag:work"_s), u"Copy Tag"_s).destructive);

    run(sidebar->menu(u"lib:notes"_s), u"Show in File Manager"_s);
    run(sidebar->menu(u"loc:"_s + otherPath), u"Show in File Manager"_s);
    run(sidebar->menu(u"fav:file:"_s + root + u"/Ideas.md"_s), u"Show in File Manager"_s);
    // `revealed` keeps the paths in the order of the clicks. A library row has no path of its own
    // and shows the library's root.
    EXPECT_EQ(revealed, (QStringList{root, otherPath, root + u"/Ideas.md"_s}));

    run(sidebar->menu(u"fav:file:"_s + root + u"/Ideas.md"_s), u"Remove from Favorites"_s);
    EXPECT_FALSE(store->isFavorite(u"file:"_s + root + u"/Ideas.md"_s));
}

// In the synced library "On This Computer" is not the current place, and no
// favourite or library row offers the file manager: its paths are no files.
TEST_F(SidebarActions, TheSyncedLibraryOffersNoFileManager)
{
    syncedLibrary();
    makeSidebar();
    const QUuid groceries = noteTitled(u"Groceries"_s).id;
    store->setFavorite(u"folder:/WenkCloud/Work"_s, true);
    store->setFavorite(u"note:"_s + upperID(groceries), true);
    settle();
    EXPECT_FALSE(row(u"loc:builtin"_s).selected);
    // Counts the rows looked at, so the loop cannot pass by skipping them all.
    int checked = 0;
    for (const QString &id : ids()) {
        if (!id.startsWith(u"fav:"_s) && !id.startsWith(u"lib:"_s)) continue;
        ++checked;
        EXPECT_FALSE(titles(sidebar->menu(id)).contains(u"Show in File Manager"_s)) << id.toStdString();
    }
    EXPECT_GE(checked, 3); // the two favourites and at least one library place
    EXPECT_TRUE(ids().contains(u"fav:folder:/WenkCloud/Work"_s));
}

TEST_F(SidebarActions, TheBuiltInLibraryMenus)
{
    const QList<QUuid> notes = builtIn({u"# A"_s, u"# B"_s});
    makeSidebar();
    recordCommands();
    settle();
    EXPECT_EQ(titles(sidebar->menu(u"loc:builtin"_s)), QStringList{u"Show in File Manager"_s});
    EXPECT_EQ(titles(sidebar->menu(u"lib:archive"_s)), QStringList{u"Show Archive"_s});
    EXPECT_EQ(titles(sidebar->menu(u"lib:trash"_s)), QStringList{u"Empty Trash…"_s});
    run(sidebar->menu(u"loc:builtin"_s), u"Show in File Manager"_s);
    EXPECT_EQ(revealed, QStringList{store->libraryURL()});

    run(sidebar->menu(u"lib:archive"_s), u"Show Archive"_s);
    EXPECT_EQ(model->sidebar(), SidebarItem::archive());

    // New Note: the row's place, then the command.
    const auto before = store->notes().size();
    run(sidebar->menu(u"lib:recent"_s), u"New Note"_s);
    EXPECT_EQ(model->sidebar(), SidebarItem::recent());
    EXPECT_EQ(commands, QStringList{u"new"_s});
    // The recorded command was also carried out: its name is in `commands`, and the new note is
    // there.
    EXPECT_EQ(store->notes().size(), before + 1);
    (void)notes;
}

TEST_F(SidebarActions, EmptyTrashIsGreyedWhenEmptyAndAsksFirst)
{
    const QList<QUuid> notes = builtIn({u"# A"_s, u"# B"_s});
    makeSidebar();
    // The entry stays in the menu with an empty Trash but is disabled. menu() is asked again after
    // a note is trashed, since each list shows the state at that moment.
    EXPECT_FALSE(item(sidebar->menu(u"lib:trash"_s), u"Empty Trash…"_s).enabled);

    store->markTrashed(notes[1]);
    // Created after the setup, so the single signal counted below is the question opening.
    QSignalSpy dialogs(sidebar.get(), &SidebarModel::dialogsChanged);
    run(sidebar->menu(u"lib:trash"_s), u"Empty Trash…"_s);
    EXPECT_TRUE(sidebar->confirmingEmptyTrash());
    EXPECT_EQ(dialogs.size(), 1);
    // Cancelling leaves it.
    sidebar->cancelEmptyTrash();
    EXPECT_FALSE(sidebar->confirmingEmptyTrash());
    EXPECT_TRUE(store->note(notes[1]));
    // Confirming empties it.
    sidebar->askEmptyTrash();
    sidebar->confirmEmptyTrash();
    EXPECT_FALSE(sidebar->confirmingEmptyTrash());
    EXPECT_FALSE(store->note(notes[1]));
    EXPECT_TRUE(store->note(notes[0]));
    // A second confirmation without a question does nothing.
    sidebar->confirmEmptyTrash();
    EXPECT_EQ(store->notes().size(), 1);
}

TEST_F(SidebarActions, RemovingTheOpenFolderFromLocationsSwitchesToTheBuiltInLibraryFirst)
{
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    const QString root = library.path();
    QStringList seen;
    // willChange comes before each change, so every entry is the state just before one: the kind
    // of library, then 1 or 0 for whether the folder is still listed.
    QObject::connect(store.get(), &NoteStore::willChange, store.get(), [&] {
        seen << (store->library().isFolder() ? u"folder"_s : u"builtin"_s) + u' '
                    + QString::number(store->recentFolders().contains(root));
    });
    run(sidebar->menu(u"loc:"_s + root), u"Remove from Locations"_s);
    EXPECT_FALSE(store->library().isFolder());
    EXPECT_FALSE(store->recentFolders().contains(root));
    // While the library switched, the folder was still listed.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), u"folder 1"_s);
    // The last change is the removal itself. Just before it the library is already the built-in
    // one and the folder is still listed, which proves the order; the other way round the store
    // would drop the folder it has open.
    EXPECT_EQ(seen.last(), u"builtin 1"_s);
}

TEST_F(SidebarActions, PinUnpinPinListsTheTagOnceAndLast)
{
    builtIn({u"# A\n#road trip# #work #home"_s});
    makeSidebar();
    run(sidebar->menu(u"tag:work"_s), u"Pin Tag"_s);
    run(sidebar->menu(u"tag:home"_s), u"Pin Tag"_s);
    // Index 2 follows "New Note with Tag" and a divider; it holds Pin or Unpin depending on the
    // state.
    EXPECT_EQ(titles(sidebar->menu(u"pin:work"_s))[2], u"Unpin Tag"_s);
    run(sidebar->menu(u"pin:work"_s), u"Unpin Tag"_s);
    run(sidebar->menu(u"tag:work"_s), u"Pin Tag"_s);
    // Tags are stored one per line in the order pinned: work, home; then home; then home, work.
    // Pinning again adds at the end and not in the old place.
    EXPECT_EQ(defaults->stringValue(u"pinnedTags"_s), u"home\nwork"_s);
    settle();
    QStringList pinned;
    for (const SidebarRow &r : sidebar->rows())
        if (r.kind == SidebarRow::Kind::pinned) pinned << r.title;
    EXPECT_EQ(pinned, (QStringList{u"home"_s, u"work"_s}));
}

TEST_F(SidebarActions, CopyTagWritesTheTagAsTyped)
{
    builtIn({u"# A\n#road trip# #work/plans"_s});
    makeSidebar();
    run(sidebar->menu(u"tag:road trip"_s), u"Copy Tag"_s);
    run(sidebar->menu(u"tag:work/plans"_s), u"Copy Tag"_s);
    // A tag with a space needs a closing # to show where it ends; work/plans has none and goes
    // without.
    EXPECT_EQ(copied, (QStringList{u"#road trip#"_s, u"#work/plans"_s}));
}

TEST_F(SidebarActions, NewNoteWithTagSelectsTheTagFirst)
{
    builtIn({u"# A\n#work"_s});
    makeSidebar();
    recordCommands();
    run(sidebar->menu(u"pin:work"_s), u"New Note with Tag"_s);
    EXPECT_EQ(model->sidebar(), SidebarItem::tag(u"work"_s));
    EXPECT_EQ(commands, QStringList{u"new"_s});
}

// ---- Renaming and deleting tags ----

TEST_F(SidebarActions, RenamingATagRewritesTheFilesAndTheSelectionFollows)
{
    // Three kinds of file: the tag itself, a tag below it, and #workshop, which only begins with
    // the same letters and must stay as it is.
    folderLibrary({{u"Plans.md"_s, u"# Plans\n#work\n"_s}, {u"Deep.md"_s, u"# Deep\n#work/plans\n"_s},
                   {u"Other.md"_s, u"# Other\n#workshop\n"_s}});
    makeSidebar();
    // The selection is a tag below the renamed one, so it must be carried from work/plans to
    // job/plans.
    model->setSidebar(SidebarItem::tag(u"work/plans"_s));
    run(sidebar->menu(u"tag:work"_s), u"Rename Tag…"_s);
    EXPECT_EQ(sidebar->renaming(), u"work"_s);
    EXPECT_EQ(sidebar->newTagName(), u"work"_s);
    sidebar->setNewTagName(u"Job"_s);
    sidebar->confirmRename();
    EXPECT_EQ(sidebar->renaming(), std::nullopt);
    // The rename changes the notes in the store; this writes them out before the files are read
    // back.
    store->saveNow();
    EXPECT_EQ(readFile(library.file(u"Plans.md"_s)), "# Plans\n#job\n");
    EXPECT_EQ(readFile(library.file(u"Deep.md"_s)), "# Deep\n#job/plans\n");
    EXPECT_EQ(readFile(library.file(u"Other.md"_s)), "# Other\n#workshop\n");
    EXPECT_EQ(model->sidebar(), SidebarItem::tag(u"job/plans"_s));
}

TEST_F(SidebarActions, RenameTableOfTypedNames)
{
    struct Case {
        const char *why;
        QString typed;
        QString text;      // the first note's text after
        SidebarItem selected; // with a/c selected before
    };
    // The typed name loses its # signs and outer spaces and goes to lower case: "#B " becomes b,
    // so a/c becomes b/c. " # # " leaves nothing and counts as empty. "c++" is not empty, but it
    // is refused as a tag name.
    const QList<Case> cases = {
        {"\"#B \" rewrites every a and a/… tag", u"#B "_s, u"# N\n#b #b/c"_s, SidebarItem::tag(u"b/c"_s)},
        {"an empty name changes nothing", u""_s, u"# N\n#a #a/c"_s, SidebarItem::tag(u"a/c"_s)},
        {"only \"#\" and spaces change nothing", u" # # "_s, u"# N\n#a #a/c"_s, SidebarItem::tag(u"a/c"_s)},
        {"a name the store refuses leaves the selection", u"c++"_s, u"# N\n#a #a/c"_s, SidebarItem::tag(u"a/c"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QList<QUuid> notes = builtIn({u"# N\n#a #a/c"_s});
        // The sidebar is made for the first case and kept for the others, so anything a rename
        // left open would carry over.
        if (!sidebar) makeSidebar();
        model->setSidebar(SidebarItem::tag(u"a/c"_s));
        // Read just before the rename: if the name is refused, an equal version shows that the
        // notes were not written at all, not even with the same text.
        const int version = store->notesVersion();
        sidebar->beginRename(u"a"_s);
        sidebar->setNewTagName(c.typed);
        sidebar->confirmRename();
        EXPECT_EQ(store->note(notes[0])->text(), c.text);
        EXPECT_EQ(model->sidebar(), c.selected);
        if (c.text == u"# N\n#a #a/c"_s) {
            EXPECT_EQ(store->notesVersion(), version);
        }
        EXPECT_EQ(sidebar->renaming(), std::nullopt);
    }
}

TEST_F(SidebarActions, CancellingARenameChangesNothing)
{
    const QList<QUuid> notes = builtIn({u"# N\n#a"_s});
    makeSidebar();
    sidebar->beginRename(u"a"_s);
    sidebar->setNewTagName(u"b"_s);
    sidebar->cancelRename();
    EXPECT_EQ(sidebar->renaming(), std::nullopt);
    EXPECT_EQ(store->note(notes[0])->text(), u"# N\n#a"_s);
    // The next rename starts from the tag's own name.
    sidebar->beginRename(u"a"_s);
    // The typed "b" must not come back: beginRename() fills the field from the tag each time.
    EXPECT_EQ(sidebar->newTagName(), u"a"_s);
}

TEST_F(SidebarActions, DeletingTheSelectedTagOrAParentSelectsNotes)
{
    struct Case {
        const char *why;
        SidebarItem selected;
        QString deleted;
        SidebarItem after;
    };
    // The note holds a/c but no plain a; a still has a row as the parent, and deleting it takes
    // a/c along, so the selection falls back to Notes. ab shares a letter with a but no slash
    // follows, so it is left alone.
    const QList<Case> cases = {
        {"the selected tag", SidebarItem::tag(u"a/c"_s), u"a/c"_s, SidebarItem::notes()},
        {"a parent of it", SidebarItem::tag(u"a/c"_s), u"a"_s, SidebarItem::notes()},
        {"an unrelated tag", SidebarItem::tag(u"a/c"_s), u"z"_s, SidebarItem::tag(u"a/c"_s)},
        {"a tag that only begins alike", SidebarItem::tag(u"ab"_s), u"a"_s, SidebarItem::tag(u"ab"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QList<QUuid> notes = builtIn({u"# N\n#a/c #z #ab"_s});
        if (!sidebar) makeSidebar();
        model->setSidebar(c.selected);
        run(sidebar->menu(u"tag:"_s + c.deleted), u"Delete Tag…"_s);
        EXPECT_EQ(sidebar->deleting(), c.deleted);
        sidebar->confirmDelete();
        EXPECT_EQ(sidebar->deleting(), std::nullopt);
        EXPECT_EQ(model->sidebar(), c.after);
        EXPECT_FALSE(store->note(notes[0])->tags().contains(c.deleted));
    }
    // Cancelling keeps the tag.
    const QList<QUuid> notes = builtIn({u"# N\n#keep"_s});
    sidebar->beginDelete(u"keep"_s);
    sidebar->cancelDelete();
    EXPECT_EQ(store->note(notes[0])->tags(), QStringList{u"keep"_s});
}

// ---- Drops ----

TEST_F(SidebarActions, FavouritesReorderByTheHalfOfTheRowTheyLandIn)
{
    const QList<QUuid> notes = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    makeSidebar();
    QStringList keys;
    for (const QUuid &id : notes) keys << u"note:"_s + upperID(id);
    for (const QString &key : keys) store->setFavorite(key, true);
    struct Case {
        const char *why;
        QString dragged;
        QString target;
        qreal y;
        bool taken;
        QStringList after;
    };
    // Each case starts from the order the one before left, so they cannot be moved around. y
    // counts from the row's top and the middle is at 14: key 0 at 20 on key 1 lands after it,
    // giving 1, 0, 2; then key 2 at 6 on key 1 lands before it, giving 2, 1, 0.
    const QList<Case> cases = {
        {"on itself: nothing", keys[0], keys[0], 20, false, {keys[0], keys[1], keys[2]}},
        {"the lower half of another: after it", keys[0], keys[1], 20, true, {keys[1], keys[0], keys[2]}},
        {"the upper half of another: before it", keys[2], keys[1], 6, true, {keys[2], keys[1], keys[0]}},
        {"exactly the middle: before it", keys[0], keys[2], 14, true, {keys[0], keys[2], keys[1]}},
        {"below the last", keys[0], keys[1], 27, true, {keys[2], keys[1], keys[0]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(sidebar->drop(u"fav:"_s + c.target, {SidebarModel::favoritePayload(c.dragged)}, c.y), c.taken);
        EXPECT_EQ(store->favorites(), c.after);
    }
}

TEST_F(SidebarActions, NotesDroppedOnATagAreTagged)
{
    const QList<QUuid> notes = builtIn({u"# A\n#work"_s, u"# B"_s, u"# C"_s});
    makeSidebar();
    defaults->set(u"pinnedTags"_s, u"work"_s);
    settle();
    QMimeData data;
    // Both kinds of line end occur here: dropItems() splits at \n and at \r\n, and no item keeps a
    // stray \r.
    data.setText(upperID(notes[1]) + u"\nstray words\r\n"_s + upperID(notes[2]));
    const QStringList items = SidebarModel::dropItems(data);
    EXPECT_EQ(items, (QStringList{upperID(notes[1]), u"stray words"_s, upperID(notes[2])}));
    // The stray words do not spoil the drop: they are passed over and the two notes are tagged.
    EXPECT_TRUE(sidebar->acceptsDrop(u"tag:work"_s, items));
    EXPECT_TRUE(sidebar->drop(u"tag:work"_s, items, 5));
    EXPECT_TRUE(store->note(notes[1])->tags().contains(u"work"_s));
    EXPECT_TRUE(store->note(notes[2])->tags().contains(u"work"_s));

    // Only text: refused. And a pinned row tags alike.
    EXPECT_FALSE(sidebar->acceptsDrop(u"pin:work"_s, {u"stray words"_s}));
    EXPECT_FALSE(sidebar->drop(u"pin:work"_s, {u"stray words"_s}, 5));
    // Braces make it no note id. QUuid itself would read this form, so the refusal is the
    // sidebar's own rule.
    EXPECT_FALSE(sidebar->drop(u"tag:work"_s, {u"{"_s + upperID(notes[0]) + u"}"_s}, 5));
    // Library rows and On This Computer take nothing.
    EXPECT_FALSE(sidebar->drop(u"lib:notes"_s, {upperID(notes[0])}, 5));
    EXPECT_FALSE(sidebar->drop(u"loc:builtin"_s, {upperID(notes[0])}, 5));
}

TEST_F(SidebarActions, NotesAndFoldersDroppedOnFoldersMove)
{
    TempDir other;
    writeFile(other.file(u"Other.md"_s), "# Other\n");
    store->openFolder(other.path());
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    folderLibrary({{u"work/Plan.md"_s, u"# Plan\n"_s},
                   {u"work/plans/Deep.md"_s, u"# Deep\n"_s},
                   {u"archive/Old.md"_s, u"# Old\n"_s}});
    makeSidebar();
    const QString root = library.path();
    const QString plansFavorite = u"folder:"_s + root + u"/work/plans"_s,
                  archiveFavorite = u"folder:"_s + root + u"/archive"_s;
    store->setFavorite(plansFavorite, true);
    store->setFavorite(archiveFavorite, true);
    settle();

    // A note on a recent folder that is not the open library: refused.
    const QUuid plan = idOf(u"work/Plan.md"_s);
    // Refused because notes move only within the open library; the file check below shows it did
    // not leave its folder.
    EXPECT_FALSE(sidebar->drop(u"loc:"_s + FolderScan::standardized(other.path()), {upperID(plan)}, 5));
    EXPECT_TRUE(QFileInfo::exists(library.file(u"work/Plan.md"_s)));

    // On the open library's row: to the library's root.
    EXPECT_TRUE(sidebar->drop(u"loc:"_s + root, {upperID(plan)}, 5));
    EXPECT_TRUE(QFileInfo::exists(library.file(u"Plan.md"_s)));
    // folderPath is relative to the library, so the root is an empty string.
    EXPECT_EQ(store->note(plan)->folderPath, QString());

    // Folder "work" on the favourite of "work/plans", or on its own
    // favourite: refused, and nothing moves on disk.
    store->setFavorite(u"folder:"_s + root + u"/work"_s, true);
    settle();
    // Neither target can take the folder: work/plans lies inside work, and the other is work
    // itself. The paths checked below are where a wrong move would have put it.
    for (const QString &target : QStringList{plansFavorite, u"folder:"_s + root + u"/work"_s}) {
        SCOPED_TRACE(target.toStdString());
        // The dragged folder is named relative to the library, while a favourite's key holds the
        // full path.
        EXPECT_FALSE(sidebar->drop(u"fav:"_s + target, {u"folder:work"_s}, 5));
        EXPECT_TRUE(QDir(library.file(u"work/plans"_s)).exists());
        EXPECT_FALSE(QDir(library.file(u"work/plans/work"_s)).exists());
        EXPECT_FALSE(QDir(library.file(u"work/work"_s)).exists());
    }

    // A folder and a note on a folder favourite: both move.
    const QUuid deep = idOf(u"work/plans/Deep.md"_s);
    // The unknown item is skipped and the rest still move. work/plans lands under archive by its
    // last name, as archive/plans, and the drop counts as taken.
    EXPECT_TRUE(sidebar->drop(u"fav:"_s + archiveFavorite, {u"folder:work/plans"_s, u"nonsense"_s, upperID(plan)}, 5));
    EXPECT_TRUE(QDir(library.file(u"archive/plans"_s)).exists());
    EXPECT_TRUE(QFileInfo::exists(library.file(u"archive/Plan.md"_s)));
    EXPECT_EQ(store->note(deep)->folderPath, u"archive/plans"_s);
}

TEST_F(SidebarActions, AFavouriteWithoutAFolderTakesOnlyFavourites)
{
    const QList<QUuid> notes = builtIn({u"# A"_s, u"# B"_s});
    makeSidebar();
    const QString key = u"note:"_s + upperID(notes[0]);
    store->setFavorite(key, true);
    // A note's row is no place to put another note, so only favourite payloads for reordering are
    // taken there.
    EXPECT_FALSE(sidebar->acceptsDrop(u"fav:"_s + key, {upperID(notes[1])}));
    EXPECT_FALSE(sidebar->drop(u"fav:"_s + key, {upperID(notes[1])}, 5));
    // A good payload is not enough: the target must be a favourite that exists.
    EXPECT_FALSE(sidebar->drop(u"fav:note:unknown"_s, {SidebarModel::favoritePayload(key)}, 5));
}

} // namespace
