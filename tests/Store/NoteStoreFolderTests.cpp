/*
 * Exercises creating, renaming, moving and trashing folders on real directories. A typical test
 * lays out files, opens the library, calls the store and then checks that the disk, the notes with
 * their paths, the path index and the favourites still agree. Stored favourites are put into the
 * defaults before the library opens, so the store starts out with them. A refused call returns
 * nullopt and at most beeps, while a failure on disk also lands in ui.errors; the tests keep these
 * two apart. The last test makes the same calls on the built-in library, which has no folders, and
 * expects nothing to change.
 */
#include "OperationsFixture.h"

#include "Platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using FolderOperations = OperationsFixture;

// Gives the case table one type for its last column, where a path and std::nullopt stand side by
// side.
std::optional<QString> some(const QString &path)
{
    return path;
}

TEST_F(FolderOperations, CreateFolderTakesAFreeCleanName)
{
    writeFile(path(u"Ideas/a.md"_s), "# A\n");
    writeFile(path(u"Projects/Ideas/b.md"_s), "# B\n");
    openLibrary();

    // The cases share one library and build on each other. The first one takes "Ideas 2", so the
    // second, which is "Ideas" again once its blanks are trimmed, gets "Ideas 3". Under Projects
    // the numbering starts afresh.
    const struct {
        QString name;
        QString parent;
        std::optional<QString> made;
    } cases[] = {
        {u"Ideas"_s, u""_s, some(u"Ideas 2"_s)},
        {u" Ideas\t"_s, u""_s, some(u"Ideas 3"_s)},
        {u"Ideas"_s, u"Projects"_s, some(u"Projects/Ideas 2"_s)},
        {u"a/b"_s, u""_s, some(u"a-b"_s)},             // one folder, not two
        {u".config"_s, u""_s, some(u"config"_s)},      // never hidden from the scan
        {u"   "_s, u""_s, std::nullopt},
        {u".."_s, u""_s, std::nullopt},
        {u"New"_s, u"Missing/.."_s, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(store->createFolder(c.name, c.parent), c.made) << c.name.toStdString();
        if (c.made) {
            EXPECT_TRUE(QFileInfo(path(*c.made)).isDir()) << c.made->toStdString();
            // The store must list the folder at once, although it holds no note that could lead to
            // it.
            EXPECT_TRUE(store->folders().contains(*c.made)) << c.made->toStdString();
        }
    }
    // Unusable names and parents are answered with nullopt alone, without an error on screen.
    EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(FolderOperations, RenamingWorkRemapsNotesFavouritesAndPinsButNotWorkshop)
{
    writeFile(path(u"Work/Plan.md"_s), "# Plan\n");
    writeFile(path(u"Work/Old/Notes.md"_s), "# Old notes\n");
    writeFile(path(u"Workshop/Tools.md"_s), "# Tools\n");
    // Workshop starts with the letters of Work, so a remap that compares bare prefixes would turn
    // it into Jobshop. "note:ABC" holds no path and has to pass through untouched.
    const QStringList favorites{
        u"folder:"_s + path(u"Workshop"_s), u"folder:"_s + path(u"Work"_s), u"note:ABC"_s,
        u"file:"_s + path(u"Work/Plan.md"_s), u"folder:"_s + path(u"Work/Old"_s),
        u"file:"_s + path(u"Workshop/Tools.md"_s),
    };
    defaults->set(u"favorites"_s, favorites);
    openLibrary();
    const QUuid plan = idAt(u"Work/Plan.md"_s);
    const QUuid old = idAt(u"Work/Old/Notes.md"_s);
    const QUuid tools = idAt(u"Workshop/Tools.md"_s);
    store->togglePin(plan);
    store->togglePin(tools);
    store->updateText(old, u"# Old notes\nunsaved\n"_s, true);

    EXPECT_EQ(store->renameFolder(u"Work"_s, u"Jobs"_s), u"Jobs"_s);

    // The ids were taken before the rename and must still find the notes, now under their new
    // paths.
    EXPECT_EQ(store->note(plan)->filePath(), path(u"Jobs/Plan.md"_s));
    EXPECT_EQ(store->note(plan)->folderPath, u"Jobs"_s);
    EXPECT_EQ(store->note(old)->filePath(), path(u"Jobs/Old/Notes.md"_s));
    EXPECT_EQ(store->note(old)->folderPath, u"Jobs/Old"_s);
    EXPECT_EQ(store->note(tools)->filePath(), path(u"Workshop/Tools.md"_s));
    // The pending edit went to the file before it moved.
    EXPECT_EQ(readFile(path(u"Jobs/Old/Notes.md"_s)), "# Old notes\nunsaved\n");
    EXPECT_EQ(store->notes().size(), 3);

    // The index from path to id has to move along with the notes; an entry left under Work would
    // point to a file that is gone.
    EXPECT_EQ(store->idsByPath().value(path(u"Jobs/Old/Notes.md"_s)), old);
    EXPECT_FALSE(store->idsByPath().contains(path(u"Work/Plan.md"_s)));
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Jobs"_s, u"Jobs/Old"_s, u"Workshop"_s}));

    const QStringList remapped{
        u"folder:"_s + path(u"Workshop"_s), u"folder:"_s + path(u"Jobs"_s), u"note:ABC"_s,
        u"file:"_s + path(u"Jobs/Plan.md"_s), u"folder:"_s + path(u"Jobs/Old"_s),
        u"file:"_s + path(u"Workshop/Tools.md"_s),
    };
    // The same list is expected in the store, in its menu and in the defaults, with its order kept
    // and only the entries at or below Work rewritten.
    EXPECT_EQ(store->favorites(), remapped);
    EXPECT_EQ(store->menu().favorites(), remapped);
    EXPECT_EQ(defaults->stringList(u"favorites"_s), remapped);
    QStringList pinned = pins();
    pinned.sort();
    EXPECT_EQ(pinned, (QStringList{u"Jobs/Plan.md"_s, u"Workshop/Tools.md"_s}));
}

TEST_F(FolderOperations, RenameAndMoveRefuseWhatCannotBe)
{
    writeFile(path(u"A/B/b.md"_s), "# B\n");
    writeFile(path(u"A/a.md"_s), "# A\n");
    writeFile(path(u"C/c.md"_s), "# C\n");
    writeFile(path(u"D/A/d.md"_s), "# D\n");
    openLibrary();

    // A refusal beeps only when another folder holds the wanted name: C beside A, or the A that D
    // already contains. Trimming turns " A " into the folder's own name, so that case stays quiet.
    const struct {
        const char *what;
        std::function<std::optional<QString>(NoteStore &)> act;
        int beeps;
    } refused[] = {
        {"rename the root", [](NoteStore &s) { return s.renameFolder(u""_s, u"X"_s); }, 0},
        {"rename to its own name", [](NoteStore &s) { return s.renameFolder(u"A"_s, u" A "_s); }, 0},
        {"rename to a taken name", [](NoteStore &s) { return s.renameFolder(u"A"_s, u"C"_s); }, 1},
        {"rename to nothing", [](NoteStore &s) { return s.renameFolder(u"A"_s, u"\t"_s); }, 0},
        {"move the root", [](NoteStore &s) { return s.moveFolder(u""_s, u"C"_s); }, 0},
        {"move into itself", [](NoteStore &s) { return s.moveFolder(u"A"_s, u"A"_s); }, 0},
        {"move into its subfolder", [](NoteStore &s) { return s.moveFolder(u"A"_s, u"A/B"_s); }, 0},
        {"move where it is", [](NoteStore &s) { return s.moveFolder(u"A/B"_s, u"A"_s); }, 0},
        {"move onto a taken name", [](NoteStore &s) { return s.moveFolder(u"A"_s, u"D"_s); }, 1},
    };
    // The whole list is compared after each case, so a half-finished change to any note would
    // show.
    const QList<Note> notes = store->notes();
    for (const auto &c : refused) {
        // The counter adds up across calls and has to start at zero for the number in the table to
        // fit.
        ui.beeps = 0;
        EXPECT_EQ(c.act(*store), std::nullopt) << c.what;
        EXPECT_EQ(ui.beeps, c.beeps) << c.what;
        EXPECT_EQ(store->notes(), notes) << c.what;
        EXPECT_TRUE(QFileInfo(path(u"A/B"_s)).isDir()) << c.what;
    }

    // A sibling may move in; the moved folder's notes follow.
    const QUuid c = idAt(u"C/c.md"_s);
    EXPECT_EQ(store->moveFolder(u"C"_s, u"A/B"_s), u"A/B/C"_s);
    EXPECT_EQ(store->note(c)->folderPath, u"A/B/C"_s);
    // An empty target means the root, so this brings C back to where it started.
    EXPECT_EQ(store->moveFolder(u"A/B/C"_s, u""_s), u"C"_s);
    EXPECT_EQ(store->note(c)->filePath(), path(u"C/c.md"_s));
    EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(FolderOperations, TrashFolderSendsItToTheTrashWithItsLatestEdits)
{
    writeFile(path(u"Work/Plan.md"_s), "# Plan\n");
    writeFile(path(u"Work/Old/Notes.md"_s), "# Old notes\n");
    writeFile(path(u"Home.md"_s), "# Home\n");
    const QStringList favorites{u"folder:"_s + path(u"Work"_s), u"folder:"_s + path(u"Work/Old"_s),
                                u"file:"_s + path(u"Work/Plan.md"_s)};
    defaults->set(u"favorites"_s, favorites);
    openLibrary();
    // Still unsaved when the folder goes, so trashFolder has to write it first or the copy in the
    // trash would lack the last line.
    store->updateText(idAt(u"Work/Plan.md"_s), u"# Plan\nlast edit\n"_s, true);

    store->trashFolder(u"Work"_s);

    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_FALSE(exists(u"Work"_s));
    // The freedesktop trash layout keeps the item itself under files and a record of the same name
    // under info. The folder goes in as one item, with its notes inside.
    EXPECT_EQ(readFile(trashFolder() + u"/files/Work/Plan.md"_s), "# Plan\nlast edit\n");
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + u"/info/Work.trashinfo"_s));
    EXPECT_EQ(titles(), QStringList{u"Home"_s});
    // Home.md lies in the root, which doesn't count as a folder of its own.
    EXPECT_TRUE(store->folders().isEmpty());
    // Only the folder's own favourite goes.
    EXPECT_EQ(store->favorites(), favorites.mid(1));
    // Taking the list from index 1 leaves out the entry for Work itself; those for Work/Old and
    // Plan.md are expected to stay.
    EXPECT_EQ(defaults->stringList(u"favorites"_s), favorites.mid(1));

    // The root is never trashed.
    store->trashFolder(u""_s);
    EXPECT_TRUE(exists(u"Home.md"_s));
}

// A failed move on disk is shown; notes, paths and favourites stay.
TEST_F(FolderOperations, FailedFolderMovesShowTheErrorAndChangeNothing)
{
    writeFile(path(u"Work/Plan.md"_s), "# Plan\n");
    // Gives the move a target that exists, so its failure comes from the missing Work and not from
    // the destination.
    writeFile(path(u"Other/x.md"_s), "# X\n");
    defaults->set(u"favorites"_s, QStringList{u"folder:"_s + path(u"Work"_s)});
    openLibrary();
    const QList<Note> notes = store->notes();
    const auto ids = store->idsByPath();
    // Gone behind the store's back: the move fails.
    QDir(path(u"Work"_s)).removeRecursively();

    // The store still lists Work, so all three calls get as far as the disk and each has to show
    // one error.
    EXPECT_EQ(store->renameFolder(u"Work"_s, u"Jobs"_s), std::nullopt);
    EXPECT_EQ(store->moveFolder(u"Work"_s, u"Other"_s), std::nullopt);
    store->trashFolder(u"Work"_s);

    EXPECT_EQ(ui.errors.size(), 3);
    EXPECT_EQ(store->notes(), notes);
    EXPECT_EQ(store->idsByPath(), ids);
    EXPECT_EQ(store->favorites(), QStringList{u"folder:"_s + path(u"Work"_s)});
}

// Folder paths and names from outside (commands, titles, typed names) never
// reach anything outside the library.
TEST_F(FolderOperations, PathsThatWouldLeaveTheLibraryAreRefused)
{
    // The library is a folder inside the test's own one, so what lies just
    // outside it can be watched.
    writeFile(path(u"Lib/Projects/p.md"_s), "# P\n");
    writeFile(path(u"Lib/Root.md"_s), "# Root\n");
    writeFile(path(u"Beside.md"_s), "beside\n");
    makeStore();
    // The inner folder is opened, but path still counts from the outer one, hence the Lib prefix
    // in the paths below.
    open(path(u"Lib"_s));
    const QUuid root = idAt(u"Lib/Root.md"_s);
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    // Covers parent steps, an absolute path, empty components, hidden names, control characters
    // and a name of 256 characters, one more than the usual limit of 255. "Projects/.." would lead
    // back to the library itself and is refused all the same, so the form of the path decides, not
    // where it ends up.
    const QString bad[] = {
        u".."_s, u"../x"_s, u"Projects/../../x"_s, u"Projects/.."_s, u"."_s, u"/tmp"_s, u"Projects/"_s,
        u"Projects//p"_s, u".hidden"_s, u"Projects/.git"_s, u"Pro"_s + QChar(0) + u"jects"_s,
        u"Pro\njects"_s, QString(256, u'x'),
    };
    for (const QString &folder : bad) {
        const std::string what = folder.toStdString();
        EXPECT_FALSE(NoteStore::isLibraryPath(folder)) << what;
        EXPECT_EQ(store->folderURL(folder), std::nullopt) << what;

        // A new note lands at the root.
        const Note made = store->create(u"x"_s, folder);
        EXPECT_EQ(made.folderPath, u""_s) << what;
        EXPECT_EQ(QFileInfo(*made.filePath()).absolutePath(), path(u"Lib"_s)) << what;
        // Takes the new note away again, so each path starts from the same root and the listings
        // after the loop can be exact.
        store->deletePermanently(made.id);

        const Note rootNote = *store->note(root);
        store->moveNote(root, folder);
        EXPECT_EQ(store->note(root), rootNote) << what;
        EXPECT_EQ(store->createFolder(u"New"_s, folder), std::nullopt) << what;
        // The path is tried as destination and then as source, since either end of a move could
        // lie outside.
        EXPECT_EQ(store->moveFolder(u"Projects"_s, folder), std::nullopt) << what;
        EXPECT_EQ(store->moveFolder(folder, u"Projects"_s), std::nullopt) << what;
        EXPECT_EQ(store->renameFolder(folder, u"Renamed"_s), std::nullopt) << what;
        store->trashFolder(folder);
    }
    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_EQ(entries(library.path()), (QStringList{u"Beside.md"_s, u"Lib"_s}));
    EXPECT_EQ(entries(path(u"Lib"_s)), (QStringList{u"Projects"_s, u"Root.md"_s}));
    EXPECT_EQ(entries(path(u"Lib/Projects"_s)), QStringList{u"p.md"_s});

    // Typed names stay single names inside their folder.
    EXPECT_EQ(store->createFolder(u"../x"_s), u"-x"_s);
    // Dots at the start are dropped and each slash becomes a dash, so "../../y" ends up as
    // "-..-y". The inner dots stay, as they are now part of a single name. The bare ".." on the
    // next line leaves nothing to use and is refused.
    EXPECT_EQ(store->renameFolder(u"-x"_s, u"../../y"_s), u"-..-y"_s);
    EXPECT_EQ(store->renameFolder(u"-..-y"_s, u".."_s), std::nullopt);
    EXPECT_EQ(entries(library.path()), (QStringList{u"Beside.md"_s, u"Lib"_s}));

    // The common tail moves nothing across the library's edge either.
    EXPECT_EQ(store->moveFolderItem(path(u"Lib/Projects"_s), path(u"Projects"_s)), std::nullopt);
    // The line above tries to move a folder out of the library; this one tries to bring a file in
    // from beside it.
    EXPECT_EQ(store->moveFolderItem(path(u"Beside.md"_s), path(u"Lib/Beside.md"_s)), std::nullopt);
    EXPECT_EQ(entries(library.path()), (QStringList{u"Beside.md"_s, u"Lib"_s}));
}

TEST_F(FolderOperations, TheBuiltInLibraryHasNoFolders)
{
    makeStore();
    store->loadBuiltIn();
    const QList<Note> notes = store->notes();

    // The empty path stands for the root of an opened folder, and here there is no such folder to
    // lead to.
    EXPECT_EQ(store->folderURL(u""_s), std::nullopt);
    EXPECT_EQ(store->createFolder(u"Ideas"_s), std::nullopt);
    EXPECT_EQ(store->renameFolder(u"Ideas"_s, u"X"_s), std::nullopt);
    EXPECT_EQ(store->moveFolder(u"Ideas"_s, u""_s), std::nullopt);
    store->trashFolder(u"Ideas"_s);
    // Called directly with two paths that belong to no note, so the list has to stay equal.
    store->remap(path(u"a"_s), path(u"b"_s));
    EXPECT_EQ(store->notes(), notes);
    EXPECT_TRUE(ui.errors.isEmpty());
}

} // namespace
