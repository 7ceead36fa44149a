// The sidebar's sections and rows and the list's updates.
#include "SidebarFixture.h"

#include "Events/TimingTrace.h"
#include "Platform/Defaults.h"
#include "Store/FolderScan.h"

#include <QDir>
#include <QFile>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using SidebarRows = SidebarFixture;

// Checks the rows that SidebarModel derives from the store, the defaults and the window's place,
// and the model signals a rebuild sends. A test fills a library, calls makeSidebar, changes some
// state and then calls settle, which runs queued work and rebuilds; rows read before that may
// still show the old state. Rows are found by identifier, a prefix such as loc:, lib:, fav:, pin:
// or tag: followed by a path, key or name. Other tests go the opposite way, calling activate or
// pressHeaderButton and checking the place, the open folder or the commands sent.
TEST_F(SidebarRows, AFolderLibraryWithoutFavouritesPinsOrTagsListsLocationsThenNotesTodoRecent)
{
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n\nplain\n"_s}});
    makeSidebar();
    settle();
    const QString root = *store->library().folderURL();
    // The whole list is compared, so this also proves what is absent: no favourites, pinned or
    // tags header, and no Archive or Trash in a folder library.
    EXPECT_EQ(ids(), (QStringList{u"header:locations"_s, u"loc:"_s + root, u"header:library"_s, u"lib:notes"_s,
                                  u"lib:todo"_s, u"lib:recent"_s}));
    EXPECT_EQ(row(u"header:locations"_s).title, u"Locations"_s);
    EXPECT_EQ(row(u"header:locations"_s).buttonSymbol, u"plus"_s);
    EXPECT_EQ(row(u"header:locations"_s).tooltip, u"Add a folder (Ctrl+O)"_s);
    EXPECT_TRUE(row(u"header:locations"_s).firstHeader);
    EXPECT_EQ(row(u"header:library"_s).title, u"Library"_s);
    EXPECT_TRUE(row(u"header:library"_s).buttonSymbol.isEmpty());
    const SidebarRow &folder = row(u"loc:"_s + root);
    EXPECT_EQ(folder.title, QFileInfo(root).fileName());
    EXPECT_EQ(folder.symbol, u"folder.fill"_s);
    EXPECT_EQ(folder.count, std::nullopt);
    // The window starts at the library's root folder.
    EXPECT_TRUE(folder.selected);
}

TEST_F(SidebarRows, OnThisComputerIsListedBesideAFolderOnlyWhenTheBuiltInLibraryHasNotes)
{
    // A built-in library with notes, written before the store starts.
    writeFile(data.file(u"data/notes.json"_s),
              R"([{"id":"8C1F1D9E-1111-4B7E-9C55-0D8D2C3A4B5C","text":"# Kept","created":"2024-01-01T00:00:00Z","modified":"2024-01-01T00:00:00Z","pinned":false,"archived":false,"trashed":false}])");
    // The old store is destroyed before its successor is built on the data folder. The new one
    // picks up the notes file written above, which the next check confirms before the rows are
    // tested.
    store.reset();
    store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, data.file(u"data"_s), {}});
    ASSERT_TRUE(store->builtInHasNotes());
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    settle();
    EXPECT_EQ(ids().mid(0, 3), (QStringList{u"header:locations"_s, u"loc:builtin"_s, u"loc:"_s + library.path()}));
    EXPECT_EQ(row(u"loc:builtin"_s).title, u"On This Computer"_s);
    EXPECT_EQ(row(u"loc:builtin"_s).symbol, u"books.vertical"_s);
    // The open library is the folder, so the built-in one is listed but not current.
    EXPECT_FALSE(row(u"loc:builtin"_s).selected);
}

TEST_F(SidebarRows, TheBuiltInLibraryListsArchiveAndTrashWithoutCounts)
{
    const QList<QUuid> notes = builtIn({u"# A\n- [ ] one\n- [ ] two\n- [x] three"_s, u"# B"_s, u"# C"_s, u"# D"_s});
    // With C trashed and D archived, only A and B are left to count.
    store->markTrashed(notes[2]);
    store->flipArchived(notes[3]);
    makeSidebar();
    settle();
    EXPECT_EQ(ids(), (QStringList{u"header:locations"_s, u"loc:builtin"_s, u"header:library"_s, u"lib:notes"_s,
                                  u"lib:todo"_s, u"lib:recent"_s, u"lib:archive"_s, u"lib:trash"_s}));
    struct Case {
        QString id;
        QString title;
        QString symbol;
        std::optional<int> count;
    };
    const QList<Case> cases = {
        {u"lib:notes"_s, u"Notes"_s, u"note.text"_s, 2},
        {u"lib:todo"_s, u"Todo"_s, u"checklist"_s, 2},
        {u"lib:recent"_s, u"Recent"_s, u"clock"_s, 2},
        {u"lib:archive"_s, u"Archive"_s, u"archivebox"_s, std::nullopt},
        {u"lib:trash"_s, u"Trash"_s, u"trash"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(row(c.id).title, c.title);
        EXPECT_EQ(row(c.id).symbol, c.symbol);
        EXPECT_EQ(row(c.id).count, c.count);
    }
    // Notes is the current place, and so is On This Computer.
    EXPECT_TRUE(row(u"lib:notes"_s).selected);
    EXPECT_TRUE(row(u"loc:builtin"_s).selected);
}

TEST_F(SidebarRows, TheCurrentFolderSelectsItsRootAndAnotherFolderOpens)
{
    TempDir other;
    writeFile(other.file(u"Other.md"_s), "# Other\n");
    // Opened before the fixture's library, so it ends up as the earlier location. The wait lets
    // its load and scan finish before the next folder replaces it.
    store->openFolder(other.path());
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    folderLibrary({{u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    // Moves away from the root folder, where the window starts, so that the current library's row
    // is listed without being selected.
    model->setSidebar(SidebarItem::todo());
    settle();
    const QString current = u"loc:"_s + library.path(), previous = u"loc:"_s + FolderScan::standardized(other.path());
    EXPECT_EQ(ids().mid(1, 2), (QStringList{current, previous}));
    EXPECT_EQ(row(current).symbol, u"folder.fill"_s);
    EXPECT_EQ(row(previous).symbol, u"folder"_s);
    EXPECT_FALSE(row(current).selected);
    EXPECT_TRUE(row(previous).tooltip.endsWith(QFileInfo(other.path()).fileName()));

    // For the library that is already open, activating its row only changes the place to the root
    // folder; the open folder stays the same.
    sidebar->activate(current);
    EXPECT_EQ(model->sidebar(), SidebarItem::folder({}));
    EXPECT_EQ(store->library().folderURL(), library.path());
    settle();
    EXPECT_TRUE(row(current).selected);

    // For another location the same call opens that folder, and the store reports the new path at
    // once, without a wait.
    sidebar->activate(previous);
    EXPECT_EQ(store->library().folderURL(), FolderScan::standardized(other.path()));
}

TEST_F(SidebarRows, AScopeNarrowsCountsAndTagsAndNotesSelectsTheScopeFolder)
{
    folderLibrary({{u"Projects/Client/Plan.md"_s, u"# Plan\n#work\n- [ ] call\n"_s},
                   {u"Projects/Client/Deep/Notes.md"_s, u"# Deep\n#work/deep\n"_s},
                   {u"Home.md"_s, u"# Home\n#garden\n- [ ] dig\n- [ ] rake\n"_s}});
    makeSidebar();
    // Choosing a subfolder as the place also makes it the scope, which the titles, counts and tags
    // below depend on.
    model->setSidebar(SidebarItem::folder(u"Projects/Client"_s));
    ASSERT_EQ(model->scope(), u"Projects/Client"_s);
    settle();
    EXPECT_EQ(row(u"header:library"_s).title, u"Library · Client"_s);
    EXPECT_EQ(row(u"header:library"_s).buttonSymbol, u"xmark"_s);
    EXPECT_EQ(row(u"header:library"_s).tooltip, u"Show everything, not just Client"_s);
    // The scope reaches into subfolders: Plan.md and Deep/Notes.md make 2. The one open task is in
    // Plan.md, and Home.md's two are left out.
    EXPECT_EQ(row(u"lib:notes"_s).count, 2);
    EXPECT_EQ(row(u"lib:todo"_s).count, 1);
    EXPECT_EQ(row(u"header:tags"_s).title, u"Tags in Client"_s);
    EXPECT_EQ(sidebar->rowOf(u"tag:garden"_s), -1);
    EXPECT_GE(sidebar->rowOf(u"tag:work"_s), 0);

    // Inside a scope the Notes row leads to the scope's folder instead of the place for all notes.
    sidebar->activate(u"lib:notes"_s);
    EXPECT_EQ(model->sidebar(), SidebarItem::folder(u"Projects/Client"_s));
    sidebar->activate(u"lib:todo"_s);
    EXPECT_EQ(model->sidebar(), SidebarItem::todo());

    // The header's button clears the scope.
    sidebar->pressHeaderButton(u"header:library"_s);
    EXPECT_EQ(model->scope(), std::nullopt);
    settle();
    EXPECT_EQ(row(u"header:library"_s).title, u"Library"_s);
    EXPECT_EQ(row(u"header:tags"_s).title, u"Tags"_s);
    // Without the scope the task in Plan.md and the two in Home.md add up to 3.
    EXPECT_EQ(row(u"lib:todo"_s).count, 3);
}

TEST_F(SidebarRows, FavouritesOfTheThreeKeyFormsWithTheirTooltips)
{
    folderLibrary({{u"Lists/Groceries.md"_s, u"# Groceries\n#shopping\n"_s},
                   {u"Kitchen/Recipes/Soup.md"_s, u"# Soup\n"_s},
                   {u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    const QString root = library.path();
    // Eight keys here and five extra folders below make 13 favourites. The two note: keys name no
    // known note and get no row, which leaves 11. The file key for Gone.md keeps its row although
    // no such file was written, with the title taken from the path.
    QStringList keys = {u"file:"_s + root + u"/Lists/Groceries.md"_s, u"file:"_s + root + u"/Kitchen/Recipes/Soup.md"_s,
                        u"file:"_s + root + u"/Ideas.md"_s, u"file:"_s + root + u"/Gone.md"_s,
                        u"folder:"_s + root + u"/Lists"_s, u"folder:/elsewhere/Outside"_s,
                        u"note:"_s + upperID(QUuid::createUuid()), u"note:not-an-id"_s};
    for (int i = 0; i < 5; ++i) keys << u"folder:"_s + root + u"/Extra "_s + QString::number(i);
    for (const QString &key : keys) store->setFavorite(key, true);
    settle();

    QStringList favorites;
    for (const SidebarRow &r : sidebar->rows())
        if (r.kind == SidebarRow::Kind::favorite) favorites << r.id;
    // Unknown notes and broken identifiers give no row.
    ASSERT_EQ(favorites.size(), 11);
    // The section's header must sit directly above the first favourite.
    EXPECT_EQ(ids()[sidebar->rowOf(favorites.first()) - 1], u"header:favorites"_s);

    struct Case {
        QString key;
        QString title;
        QString symbol;
        QString tooltip;
    };
    const QString home = QDir::homePath();
    // Mirrors the shortened path in the tooltips: with a home of /home/u, /home/u/Lists becomes
    // ~/Lists. The slash in the prefix keeps a sibling such as /home/user2 from matching.
    const auto shown = [&](const QString &path) { return path.startsWith(home + u'/') ? u"~"_s + path.mid(home.size()) : path; };
    const QList<Case> cases = {
        {keys[0], u"Groceries"_s, u"cart"_s, shown(root + u"/Lists/Groceries.md"_s) + u"  Alt+1"_s},
        {keys[1], u"Soup"_s, u"fork.knife"_s, shown(root + u"/Kitchen/Recipes/Soup.md"_s) + u"  Alt+2"_s},
        {keys[2], u"Ideas"_s, u"star"_s, shown(root + u"/Ideas.md"_s) + u"  Alt+3"_s},
        {keys[3], u"Gone"_s, u"star"_s, shown(root + u"/Gone.md"_s) + u"  Alt+4"_s},
        {keys[4], u"Lists"_s, u"star.square.on.square"_s, shown(root + u"/Lists"_s) + u"  Alt+5"_s},
        {keys[5], u"Outside"_s, u"star.square.on.square"_s, u"/elsewhere/Outside  Alt+6"_s},
        // The tenth favourite's tooltip is its detail alone.
        {keys.last(), u"Extra 4"_s, u"star.square.on.square"_s, shown(root + u"/Extra 4"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const SidebarRow &r = row(u"fav:"_s + c.key);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.symbol, c.symbol);
        EXPECT_EQ(r.tooltip, c.tooltip);
        EXPECT_EQ(r.count, std::nullopt);
    }
    // A folder inside the library becomes a place with a path relative to the root; one outside
    // has no place the sidebar could select.
    EXPECT_EQ(sidebar->favoriteItem(keys[4])->place, SidebarItem::folder(u"Lists"_s));
    EXPECT_EQ(sidebar->favoriteItem(keys[5])->place, std::nullopt);
}

TEST_F(SidebarRows, AFavouriteIsSelectedByItsPlaceOrItsOpenNoteInItsFolder)
{
    folderLibrary({{u"Lists/Groceries.md"_s, u"# Groceries\n"_s}, {u"Ideas.md"_s, u"# Ideas\n"_s}});
    makeSidebar();
    // Connected before the first action, as commands are recorded only from this point on.
    recordCommands();
    const QString root = library.path();
    const QString inside = u"folder:"_s + root + u"/Lists"_s, outside = u"folder:/elsewhere/Outside"_s,
                  file = u"file:"_s + root + u"/Lists/Groceries.md"_s;
    for (const QString &key : {inside, outside, file}) store->setFavorite(key, true);

    // The folder favourite is selected by the place alone, while the file favourite also needs its
    // note to be the selection, so both are set.
    model->setSidebar(SidebarItem::folder(u"Lists"_s));
    model->setSelection(idOf(u"Lists/Groceries.md"_s));
    settle();
    EXPECT_TRUE(row(u"fav:"_s + inside).selected);
    EXPECT_TRUE(row(u"fav:"_s + file).selected);
    // A folder outside the library has no place: never selected.
    EXPECT_FALSE(row(u"fav:"_s + outside).selected);

    // Leaving the folder ends both selections, the file's as well, because a file favourite counts
    // only while its own folder is the place.
    model->setSidebar(SidebarItem::notes());
    settle();
    EXPECT_FALSE(row(u"fav:"_s + inside).selected);
    EXPECT_FALSE(row(u"fav:"_s + file).selected);

    // A click sends its command, inside the library or not.
    commands.clear();
    sidebar->activate(u"fav:"_s + outside);
    EXPECT_EQ(commands, QStringList{u"favorite:"_s + outside});
}

TEST_F(SidebarRows, PinnedTagsShowOnlyWithNotesInTheScope)
{
    folderLibrary({{u"Work/Plan.md"_s, u"# Plan\n#work\n"_s}, {u"Home/Garden.md"_s, u"# Garden\n#garden\n"_s}});
    makeSidebar();
    // The setting holds one tag per line. The blank line is skipped, and missing gets no row
    // because no note carries it.
    defaults->set(u"pinnedTags"_s, u"garden\n\nwork\nmissing"_s);
    settle();
    EXPECT_EQ(sidebar->pinnedTags(), (QStringList{u"garden"_s, u"work"_s}));
    EXPECT_EQ(row(u"pin:garden"_s).symbol, u"pin"_s);
    EXPECT_EQ(row(u"pin:garden"_s).count, 1);
    EXPECT_GE(sidebar->rowOf(u"header:pinned"_s), 0);

    // Narrows the scope to Work, where no note has the garden tag, so only the work pin remains.
    model->setSidebar(SidebarItem::folder(u"Work"_s));
    settle();
    EXPECT_EQ(sidebar->rowOf(u"pin:garden"_s), -1);
    EXPECT_GE(sidebar->rowOf(u"pin:work"_s), 0);

    defaults->set(u"pinnedTags"_s, u"garden"_s);
    settle();
    // No pinned tag left to show: no section. It stays pinned.
    EXPECT_EQ(sidebar->rowOf(u"header:pinned"_s), -1);
    // pinnedNames gives the stored pins whatever the scope, while pinnedTags gives the ones that
    // have notes to show.
    EXPECT_EQ(sidebar->pinnedNames(), QStringList{u"garden"_s});
}

TEST_F(SidebarRows, CollapsingATagKeepsTheExpansionOfItsDescendants)
{
    builtIn({u"# A\n#a/b/c #a/d #z"_s});
    makeSidebar();
    settle();
    // Gives each tag row as its identifier and depth, such as tag:a/b@1. The rows are read anew on
    // each call, so the same lambda serves before and after a toggle.
    const auto tags = [&] {
        QStringList found;
        for (const SidebarRow &r : sidebar->rows())
            if (r.kind == SidebarRow::Kind::tag) found << r.id + u'@' + QString::number(r.depth);
        return found;
    };
    EXPECT_EQ(tags(), (QStringList{u"tag:a@0"_s, u"tag:z@0"_s}));
    // The disclosure has three states: false for a collapsed parent, true for an open one and no
    // value for a tag without children.
    EXPECT_EQ(row(u"tag:a"_s).disclosure, false);
    EXPECT_EQ(row(u"tag:z"_s).disclosure, std::nullopt);
    EXPECT_EQ(row(u"tag:a"_s).symbol, u"number"_s);
    EXPECT_EQ(row(u"tag:a"_s).count, std::nullopt);

    // Toggling updates the rows by itself, so no settle is needed before they are read. Opening
    // a/b as well brings in its child c at depth 2.
    sidebar->toggleExpanded(u"tag:a"_s);
    sidebar->toggleExpanded(u"tag:a/b"_s);
    EXPECT_EQ(tags(), (QStringList{u"tag:a@0"_s, u"tag:a/b@1"_s, u"tag:a/b/c@2"_s, u"tag:a/d@1"_s, u"tag:z@0"_s}));
    EXPECT_EQ(row(u"tag:a/b/c"_s).title, u"c"_s);

    // Only a is closed here. The open state of a/b is kept by identifier even while its row is
    // hidden, so reopening a brings back the full tree.
    sidebar->toggleExpanded(u"tag:a"_s);
    EXPECT_EQ(tags(), (QStringList{u"tag:a@0"_s, u"tag:z@0"_s}));
    EXPECT_TRUE(sidebar->isExpanded(u"tag:a/b"_s));
    sidebar->toggleExpanded(u"tag:a"_s);
    EXPECT_EQ(tags(), (QStringList{u"tag:a@0"_s, u"tag:a/b@1"_s, u"tag:a/b/c@2"_s, u"tag:a/d@1"_s, u"tag:z@0"_s}));
}

TEST_F(SidebarRows, ARebuildSignalsOnlyTheRowsThatChangedAndNeverResets)
{
    const QList<QUuid> notes = builtIn({u"# A\n#a/b #c"_s, u"# B\n#c"_s});
    SidebarModel &s = makeSidebar();
    settle();
    // The spies are attached after settle, so the inserts that first filled the list are not
    // counted.
    QSignalSpy resets(&s, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&s, &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(&s, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&s, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&s, &QAbstractItemModel::rowsRemoved);

    // Nothing changed: nothing signalled.
    s.rebuild();
    EXPECT_EQ(changes.size() + inserts.size() + removes.size(), 0);

    // Expanding inserts the children under their node.
    s.toggleExpanded(u"tag:a"_s);
    // The arguments of rowsInserted are the parent, the first row and the last row. Both ends
    // equal to the row of a/b means that exactly one row went in.
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts[0][1].toInt(), s.rowOf(u"tag:a/b"_s));
    EXPECT_EQ(inserts[0][2].toInt(), s.rowOf(u"tag:a/b"_s));
    // ... and changes the node's own chevron.
    ASSERT_EQ(changes.size(), 1);
    // Argument 0 of dataChanged is the top left index, here the row of the tag that was toggled.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), s.rowOf(u"tag:a"_s));

    // Selecting a tag changes the rows of the old place and the new one
    // (On This Computer stands for Notes in the built-in library).
    changes.clear();
    model->setSidebar(SidebarItem::tag(u"c"_s));
    settle();
    // One dataChanged may cover a run of adjacent rows, so each range is spread into single rows.
    // The check then holds however the model groups its signals.
    QSet<int> changed;
    for (const auto &signal : changes)
        for (int r = signal[0].toModelIndex().row(); r <= signal[1].toModelIndex().row(); ++r) changed.insert(r);
    EXPECT_EQ(changed, (QSet<int>{s.rowOf(u"loc:builtin"_s), s.rowOf(u"lib:notes"_s), s.rowOf(u"tag:c"_s)}));

    // A new tag in one note adds its row and changes nothing else.
    changes.clear();
    inserts.clear();
    // Note B keeps #c and gains #d, so the values shown for c and the library rows stay the same.
    // Rows that merely shift down must not be signalled as changed.
    store->updateText(notes[1], u"# B\n#c #d"_s, true);
    settle();
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts[0][1].toInt(), s.rowOf(u"tag:d"_s));
    EXPECT_EQ(changes.size(), 0);

    // Favourites reordered: rows move as removes and inserts.
    store->setFavorite(u"note:"_s + upperID(notes[0]), true);
    store->setFavorite(u"note:"_s + upperID(notes[1]), true);
    settle();
    // Drops the signals from adding the two favourites, so that only the reordering is counted.
    removes.clear();
    inserts.clear();
    // Only B's key is passed, yet A's favourite is kept and follows after it.
    store->reorderFavorites({u"note:"_s + upperID(notes[1])});
    settle();
    // Moving one row costs one remove and one insert; refilling the whole section would give more.
    EXPECT_EQ(removes.size(), 1);
    EXPECT_EQ(inserts.size(), 1);
    EXPECT_EQ(row(u"fav:note:"_s + upperID(notes[1])).title, u"B"_s);
    EXPECT_LT(s.rowOf(u"fav:note:"_s + upperID(notes[1])), s.rowOf(u"fav:note:"_s + upperID(notes[0])));

    // A reset makes attached views drop their selection and current index, so no step of this test
    // may cause one.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
}

TEST_F(SidebarRows, TheListFollowsTheStoreOnItsOwn)
{
    const QList<QUuid> notes = builtIn({u"# A"_s});
    SidebarModel &s = makeSidebar();
    settle();
    const int before = s.rebuilds();
    // Two edits before the event loop runs must share a single queued rebuild.
    store->updateText(notes[0], u"# A\n#fresh"_s, true);
    store->updateText(notes[0], u"# A\n#fresh #again"_s, true);
    EXPECT_TRUE(s.rebuildPending());
    // Uses turns instead of settle, because settle calls rebuild itself, which would raise the
    // count and hide whether the queued one ran.
    turns(1);
    // One rebuild for the burst.
    EXPECT_EQ(s.rebuilds(), before + 1);
    // The tag from the second edit is listed, so the one rebuild ran on the latest text.
    EXPECT_GE(s.rowOf(u"tag:again"_s), 0);
}

} // namespace

namespace {

// With the timing log on, every rebuild is one line; off, nothing is written.
TEST_F(SidebarRows, EachRebuildWritesItsTimingLine)
{
    builtIn({u"# A"_s});
    makeSidebar();
    const QString log = data.file(u"timing.log"_s);
    // Set only after makeSidebar, so that the log counts the explicit rebuilds below and nothing
    // from the setup.
    setenv("WENK_TIMING_FILE", QFile::encodeName(log).constData(), 1);
    // The trace does not notice a changed variable by itself, so it is told to read it again after
    // each change.
    rereadTimingFileForTesting();
    sidebar->rebuild();
    sidebar->rebuild();
    // Turns the log off before the third rebuild, and also keeps the setting from reaching later
    // tests in the same process.
    unsetenv("WENK_TIMING_FILE");
    rereadTimingFileForTesting();
    sidebar->rebuild();
    const QStringList lines = QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
    // count compares whole lines, leading spaces included. Three rebuilds ran but only the first
    // two had the log on, so 2 is expected.
    EXPECT_EQ(lines.count(u"  body: sidebar"_s), 2) << lines.join(u'\n').toStdString();
}

} // namespace
