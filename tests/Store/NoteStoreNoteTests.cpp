/*
 * Exercises the operations on single notes, both in an opened folder and in the built-in library.
 * In a folder a note is a file, so moving, renaming and trashing act on the disk, and the path
 * index, pins and favourites have to follow. In the built-in library the same calls set flags or
 * do nothing, and the notes are saved together as JSON. Several tests watch createdThisSession:
 * create and duplicate put a note there, while createNamed and renameFile leave it out, which
 * keeps its file name fixed at later saves. The last test covers titleFromSelection, which needs
 * no store.
 */
#include "OperationsFixture.h"

#include "Platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Adds a way to run against the built-in library, whose notes have no file of their own.
class NoteOperations : public OperationsFixture {
protected:
    void openBuiltIn()
    {
        // A fresh store opens nothing by itself, so the built-in notes have to be loaded
        // explicitly.
        makeStore();
        store->loadBuiltIn();
    }
};

// ---- Making notes ----

TEST_F(NoteOperations, NewNotesTakeTheFirstFreeUntitledName)
{
    // Takes number 2 in Ideas only, so names made there go from "Untitled" straight to "Untitled
    // 3", while the root counts without a gap.
    writeFile(path(u"Ideas/Untitled 2.md"_s), "# Older\n");
    openLibrary();

    QStringList root, ideas;
    for (int i = 0; i < 3; ++i) root.append(*store->create(u"x"_s).fileName());
    for (int i = 0; i < 2; ++i) ideas.append(*store->create(u"y"_s, u"Ideas"_s).fileName());

    EXPECT_EQ(root, (QStringList{u"Untitled.md"_s, u"Untitled 2.md"_s, u"Untitled 3.md"_s}));
    EXPECT_EQ(ideas, (QStringList{u"Untitled.md"_s, u"Untitled 3.md"_s}));
    for (const QString &file : {u"Untitled.md"_s, u"Untitled 3.md"_s, u"Ideas/Untitled 3.md"_s}) {
        // Root notes hold x and those in Ideas y, so a note written to the wrong folder gives
        // itself away by its text.
        EXPECT_EQ(readFile(path(file)), file.startsWith(u"Ideas"_s) ? "y" : "x") << file.toStdString();
    }
    const Note *made = noteAt(u"Ideas/Untitled.md"_s);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->folderPath, u"Ideas"_s);
    EXPECT_EQ(store->idsByPath().value(path(u"Ideas/Untitled.md"_s)), made->id);
    EXPECT_TRUE(store->createdThisSession().contains(made->id));
}

TEST_F(NoteOperations, NamedNotesAreNamedAfterTheirTitleAtOnceAndKeepTheName)
{
    openLibrary();
    // Each case leaves its file behind for the next ones. The second "a/b: c" therefore needs a 2,
    // and ".." becomes "Untitled 2" because the empty title has already taken Untitled.md.
    const struct {
        QString title;
        QString file;
    } cases[] = {
        {u""_s, u"Untitled.md"_s},           // no usable name: the Untitled one stays
        {u"a/b: c"_s, u"a-b- c.md"_s},
        {u"a/b: c"_s, u"a-b- c 2.md"_s},
        {u".hidden plan"_s, u"hidden plan.md"_s}, // never a hidden file the scan drops
        {u".."_s, u"Untitled 2.md"_s},
        {u"tab\there"_s + QChar(0) + u"nul"_s, u"tab-here-nul.md"_s},
    };
    for (const auto &c : cases) {
        const Note made = store->createNamed(c.title);
        EXPECT_EQ(made.fileName(), c.file) << c.title.toStdString();
        EXPECT_TRUE(exists(c.file)) << c.file.toStdString();
        // Holds for the cases that fell back to an Untitled name too: they don't count as new
        // notes waiting for a better name.
        EXPECT_FALSE(store->createdThisSession().contains(made.id));
    }
    // Without a given text the note starts as its heading. That keeps the title as typed; only the
    // file name has its slash and colon replaced.
    EXPECT_EQ(readFile(path(u"a-b- c.md"_s)), "# a/b: c\n\n");

    // A title too long for a file name is cut to whole characters.
    const Note longTitle = store->createNamed(QString(300, QChar(0xE9)), {}, u"long"_s);
    ASSERT_TRUE(longTitle.fileStem());
    EXPECT_LE(longTitle.fileStem()->toUtf8().size(), 240);
    // U+00E9 takes two bytes in UTF-8, so the limit of 240 bytes holds 120 of the 300 characters.
    EXPECT_EQ(*longTitle.fileStem(), QString(120, QChar(0xE9)));
    EXPECT_EQ(readFile(*longTitle.filePath()), "long");

    // Later saves no longer follow the title.
    const QUuid id = idAt(u"a-b- c.md"_s);
    store->updateText(id, u"# Renamed\n"_s, true);
    store->saveNow();
    EXPECT_EQ(readFile(path(u"a-b- c.md"_s)), "# Renamed\n");
}

TEST_F(NoteOperations, DuplicateCopiesTheTextIntoTheSameFolder)
{
    writeFile(path(u"Projects/Plan.md"_s), "# Plan\nsteps\n");
    writeFile(path(u"Gone.md"_s), "# Gone\n");
    openLibrary();

    const auto copy = store->duplicate(idAt(u"Projects/Plan.md"_s));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, idAt(u"Projects/Plan.md"_s));
    // The copy is named like any new note, not "Plan 2.md", and only its text and folder come from
    // the original.
    EXPECT_EQ(copy->filePath(), path(u"Projects/Untitled.md"_s));
    EXPECT_EQ(copy->folderPath, u"Projects"_s);
    EXPECT_EQ(readFile(path(u"Projects/Untitled.md"_s)), "# Plan\nsteps\n");
    EXPECT_TRUE(store->createdThisSession().contains(copy->id));

    // A text that cannot be read any more makes no copy.
    const qsizetype count = store->notes().size();
    // The store still lists this note, so the next call tests a failed read; the one after it
    // tests an id that is unknown.
    QFile::remove(path(u"Gone.md"_s));
    EXPECT_FALSE(store->duplicate(idAt(u"Gone.md"_s)));
    EXPECT_FALSE(store->duplicate(QUuid::createUuid()));
    EXPECT_EQ(store->notes().size(), count);
}

TEST_F(NoteOperations, InboxIsFoundOrMadeOncePerFolder)
{
    // Its file is called Inbox but its title is Shopping, which shows that the search goes by
    // title and not by file name.
    writeFile(path(u"Inbox.md"_s), "# Shopping\n");
    writeFile(path(u"Projects/Plan.md"_s), "# Plan\n");
    openLibrary();

    // Inbox.md holds another note: the new Inbox keeps its Untitled name.
    const QUuid inbox = store->inboxNote();
    EXPECT_EQ(store->note(inbox)->fileName(), u"Untitled.md"_s);
    EXPECT_EQ(readFile(path(u"Untitled.md"_s)), "# Inbox\n\n");
    // The second call has to find the note made by the first, although its file is called
    // Untitled.md; otherwise every call would add another inbox.
    EXPECT_EQ(store->inboxNote(), inbox);
    EXPECT_FALSE(store->createdThisSession().contains(inbox));

    // The inbox in the root doesn't count for Projects. Inbox.md is still free there, so the new
    // note's file can take that name.
    const QUuid projects = store->inboxNote(u"Projects"_s);
    EXPECT_NE(projects, inbox);
    EXPECT_EQ(store->note(projects)->filePath(), path(u"Projects/Inbox.md"_s));
    EXPECT_EQ(store->inboxNote(u"Projects"_s), projects);
}

// ---- Flags ----

TEST_F(NoteOperations, BuiltInTrashArchiveAndPinAreFlags)
{
    openBuiltIn();
    const Note a = store->create(u"# A\n"_s);
    const Note b = store->create(u"# B\n"_s);
    EXPECT_FALSE(a.filePath());

    store->togglePin(a.id);
    EXPECT_TRUE(store->note(a.id)->pinned);
    store->trash(a.id);
    EXPECT_TRUE(store->note(a.id)->trashed);
    EXPECT_FALSE(store->note(a.id)->pinned);
    // Restoring clears the trashed flag only. The pin was removed on the way into the trash and
    // does not come back.
    store->restore(a.id);
    EXPECT_FALSE(store->note(a.id)->trashed);
    EXPECT_FALSE(store->note(a.id)->pinned);

    store->togglePin(a.id);
    store->toggleArchive(a.id);
    EXPECT_TRUE(store->note(a.id)->archived);
    EXPECT_FALSE(store->note(a.id)->pinned);
    // After pinning, trashing, restoring and archiving, the date is still the one from creation:
    // changing a flag is no edit.
    EXPECT_EQ(store->note(a.id)->modified, a.modified);

    store->trash(b.id);
    // Only b is in the trash at this point; the archived a has to survive.
    store->emptyTrash();
    EXPECT_FALSE(store->note(b.id));
    EXPECT_TRUE(store->note(a.id));

    // An archived Inbox is not the inbox; moving and renaming need files.
    const QUuid inbox = store->inboxNote();
    store->toggleArchive(inbox);
    EXPECT_NE(store->inboxNote(), inbox);
    const Note named = store->createNamed(u"Named"_s);
    EXPECT_EQ(named.title(), u"Named"_s);
    EXPECT_EQ(named.text(), u"# Named\n\n"_s);
    // A copy of the whole note, so that any field touched by the two calls below would show in the
    // comparison.
    const Note before = *store->note(a.id);
    store->moveNote(a.id, u"Projects"_s);
    store->renameFile(a.id, u"Other"_s);
    EXPECT_EQ(*store->note(a.id), before);

    // Everything reaches notes.json.
    store->saveNow();
    // Reads the saved file itself instead of asking the store. The equal count shows that archived
    // notes are written along with the rest.
    const QList<Note> saved = Note::libraryFromJson(
        QJsonDocument::fromJson(readFile(store->libraryURL())).array());
    EXPECT_EQ(saved.size(), store->notes().size());
}

TEST_F(NoteOperations, FolderPinsAreWrittenAndThereIsNoArchive)
{
    writeFile(path(u"Work/Plan.md"_s), "# Plan\n");
    openLibrary();
    const QUuid id = idAt(u"Work/Plan.md"_s);
    const Note before = *store->note(id);

    store->togglePin(id);
    EXPECT_TRUE(store->note(id)->pinned);
    // Pins are kept as paths relative to the library, apart from the note's text, so pinning
    // neither marks the note as dirty nor changes its date.
    EXPECT_EQ(pins(), QStringList{u"Work/Plan.md"_s});
    EXPECT_EQ(store->note(id)->modified, before.modified);
    EXPECT_FALSE(store->dirty().contains(id));

    // In a folder this call leaves the note as it is, whereas in the built-in library it sets the
    // archived flag.
    store->toggleArchive(id);
    EXPECT_FALSE(store->note(id)->archived);
    store->togglePin(id);
    EXPECT_EQ(pins(), QStringList());
}

// ---- Removing notes ----

TEST_F(NoteOperations, TrashSendsTheFileToTheSystemTrashWithItsLatestText)
{
    writeFile(path(u"Plan.md"_s), "# Plan\n");
    writeFile(path(u"Other.md"_s), "# Other\n");
    openLibrary();
    const QUuid id = idAt(u"Plan.md"_s);
    store->togglePin(id);
    // A second pin shows that trashing one note removes its own entry and not the whole list.
    store->togglePin(idAt(u"Other.md"_s));
    // Left unsaved, so trash has to write the text before it moves the file for the last words to
    // be found there.
    store->updateText(id, u"# Plan\nlast words\n"_s, true);

    store->trash(id);

    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_FALSE(store->note(id));
    EXPECT_FALSE(exists(u"Plan.md"_s));
    EXPECT_FALSE(store->idsByPath().contains(path(u"Plan.md"_s)));
    // A mark left behind would keep a save pending for a note that no longer exists.
    EXPECT_FALSE(store->dirty().contains(id));
    EXPECT_EQ(pins(), QStringList{u"Other.md"_s});
    const QString trash = trashFolder();
    EXPECT_EQ(readFile(trash + u"/files/Plan.md"_s), "# Plan\nlast words\n");
    const QByteArray info = readFile(trash + u"/info/Plan.md.trashinfo"_s);
    EXPECT_TRUE(info.contains("[Trash Info]"));
    // Only the key is looked for, since its value depends on where the temporary folder lies.
    EXPECT_TRUE(info.contains("Path=")) << info.toStdString();

    // The next rescan does not bring it back.
    store->rescan(true);
    EXPECT_EQ(titles(), QStringList{u"Other"_s});
}

TEST_F(NoteOperations, DeletePermanentlyRemovesTheFileForGood)
{
    writeFile(path(u"Doomed.md"_s), "# Plan\n");
    writeFile(path(u"Gone.md"_s), "# Gone\n");
    openLibrary();

    store->deletePermanently(idAt(u"Doomed.md"_s));
    EXPECT_FALSE(exists(u"Doomed.md"_s));
    // Shows that the file was removed outright and did not pass through the trash.
    EXPECT_FALSE(QFileInfo::exists(trashFolder() + u"/files/Doomed.md"_s));
    EXPECT_EQ(titles(), QStringList{u"Gone"_s});

    // A file that is already gone is no failure.
    QFile::remove(path(u"Gone.md"_s));
    store->deletePermanently(idAt(u"Gone.md"_s));
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(ui.errors.isEmpty());
}

// A failed file operation is shown and leaves the store as it was.
TEST_F(NoteOperations, FailedFileOperationsShowTheErrorAndChangeNothing)
{
    // Every case has a step that spoils the disk and a call that must then fail. They work on
    // separate folders, numbered by position in the table, so damage done for one doesn't reach
    // the others.
    const struct {
        const char *name;
        std::function<void(const QString &folder)> spoil; // done behind the store's back
        std::function<void(NoteStore &, const QUuid &)> act;
    } cases[] = {
        {"delete from a folder that became a file",
         [&](const QString &folder) {
             // Just removing the file would not do, since deletePermanently accepts a file that is
             // already gone. With a plain file where the folder was, the path can't be resolved
             // and the delete fails.
             QDir(path(folder)).removeRecursively();
             writeFile(path(folder), "not a folder");
         },
         [](NoteStore &s, const QUuid &id) { s.deletePermanently(id); }},
        {"trash of a vanished file", [&](const QString &folder) { QFile::remove(path(folder + u"/a.md"_s)); },
         [](NoteStore &s, const QUuid &id) { s.trash(id); }},
        {"move into a missing folder", [](const QString &) {},
         [](NoteStore &s, const QUuid &id) { s.moveNote(id, u"Missing"_s); }},
        {"rename of a vanished file", [&](const QString &folder) { QFile::remove(path(folder + u"/a.md"_s)); },
         [](NoteStore &s, const QUuid &id) { s.renameFile(id, u"b"_s); }},
    };
    const int count = int(std::size(cases));
    // All the files have to be there before the library opens, as the ids are looked up in what
    // that scan found.
    for (int i = 0; i < count; ++i) writeFile(path(u"Case %1/a.md"_s.arg(i)), "# A\n");
    openLibrary();

    for (int i = 0; i < count; ++i) {
        const auto &c = cases[i];
        const QString folder = u"Case %1"_s.arg(i);
        const QUuid id = idAt(folder + u"/a.md"_s);
        // Stops here if the scan missed the file; otherwise the case would go on to test an
        // unknown id.
        ASSERT_FALSE(id.isNull()) << c.name;
        const Note before = *store->note(id);
        const QList<Note> notes = store->notes();
        const auto ids = store->idsByPath();
        // Cleared for every case, so the single error expected below belongs to this one.
        ui.errors.clear();

        c.spoil(folder);
        c.act(*store, id);

        EXPECT_EQ(ui.errors.size(), 1) << c.name;
        // The store goes on listing the note with its old path, even in the cases where its file
        // has vanished.
        EXPECT_EQ(store->note(id), before) << c.name;
        EXPECT_EQ(store->notes(), notes) << c.name;
        EXPECT_EQ(store->idsByPath(), ids) << c.name;
    }
}

// ---- Files ----

TEST_F(NoteOperations, MoveNoteCarriesTheFileAndItsFavourite)
{
    writeFile(path(u"Plan.txt"_s), "Plan\n");
    // Occupies the name in the target folder, so the moved file has to become "Plan 2.txt" instead
    // of replacing this one.
    writeFile(path(u"Projects/Plan.txt"_s), "Other plan\n");
    // The file's entry sits between two unrelated ones, so the check also covers their content and
    // the order of the list.
    defaults->set(u"favorites"_s, QStringList{u"note:X"_s, u"file:"_s + path(u"Plan.txt"_s), u"folder:/y"_s});
    openLibrary();
    const QUuid id = idAt(u"Plan.txt"_s);

    store->moveNote(id, u"Projects"_s);

    const QString moved = path(u"Projects/Plan 2.txt"_s);
    EXPECT_EQ(store->note(id)->filePath(), moved);
    EXPECT_EQ(store->note(id)->folderPath, u"Projects"_s);
    EXPECT_EQ(readFile(moved), "Plan\n");
    EXPECT_FALSE(exists(u"Plan.txt"_s));
    EXPECT_EQ(store->idsByPath().value(moved), id);
    const QStringList favorites{u"note:X"_s, u"file:"_s + moved, u"folder:/y"_s};
    EXPECT_EQ(store->favorites(), favorites);
    EXPECT_EQ(defaults->stringList(u"favorites"_s), favorites);
    EXPECT_EQ(store->notes().size(), 2);

    // Into the folder it is in: nothing happens, not even the pending save.
    store->updateText(id, u"Plan\nedited\n"_s, true);
    store->moveNote(id, u"Projects"_s);
    EXPECT_EQ(readFile(moved), "Plan\n");
    // The edit must stay marked as unsaved, or a later save would pass it over.
    EXPECT_TRUE(store->dirty().contains(id));
}

TEST_F(NoteOperations, RenameFileKeepsTheExtensionAndRefusesTakenNames)
{
    writeFile(path(u"Draft.txt"_s), "Draft\n");
    writeFile(path(u"Taken.txt"_s), "Taken\n");
    openLibrary();
    const QUuid id = idAt(u"Draft.txt"_s);

    // The cases run in order on the same note, so a refused name has to leave the last accepted
    // one in place. The beeps are a running total: "Taken" raises it to 1 and it stays there,
    // which means that the final "..", with nothing left to use, is refused without a sound.
    const struct {
        QString typed;
        QString file;
        int beeps;
    } cases[] = {
        {u"  Ideas \t"_s, u"Ideas.txt"_s, 0},
        {u"Ideas"_s, u"Ideas.txt"_s, 0},   // its own name
        {u" \t "_s, u"Ideas.txt"_s, 0},    // nothing left
        {u"Taken"_s, u"Ideas.txt"_s, 1},   // taken: beep, no numbered name
        {u"a/b"_s, u"a-b.txt"_s, 1},
        {u"../../out"_s, u"-..-out.txt"_s, 1}, // stays in its folder
        {u".."_s, u"-..-out.txt"_s, 1},
    };
    for (const auto &c : cases) {
        store->renameFile(id, c.typed);
        EXPECT_EQ(store->note(id)->filePath(), path(c.file)) << c.typed.toStdString();
        EXPECT_TRUE(exists(c.file)) << c.typed.toStdString();
        EXPECT_EQ(ui.beeps, c.beeps) << c.typed.toStdString();
    }
    // The full listing shows that no file stayed behind under an earlier name and that Taken.txt
    // was not replaced.
    EXPECT_EQ(QDir(library.path()).entryList(QDir::Files), (QStringList{u"-..-out.txt"_s, u"Taken.txt"_s}));
    EXPECT_TRUE(ui.errors.isEmpty());

    // A renamed new note keeps the user's name at later saves.
    const Note made = store->create(u"# Title\n"_s);
    store->renameFile(made.id, u"Mine"_s);
    EXPECT_FALSE(store->createdThisSession().contains(made.id));
    // The title changes here, yet the text has to end up in Mine.md: the rename took the note out
    // of createdThisSession.
    store->updateText(made.id, u"# Another title\n"_s, true);
    store->saveNow();
    EXPECT_EQ(readFile(path(u"Mine.md"_s)), "# Another title\n");
}

// ---- Notes from selected text ----

TEST(ExtractedNote, TitleAndBodyFromASelection)
{
    // Seventy characters: 52 of a, a space and 17 of b. A cut at 60 falls among the b's, so the
    // title goes back to the space and ends after the a's.
    const QString seventy = QString(52, u'a') + u' ' + QString(17, u'b');
    // One more than the sixty a title may hold. Each takes two UTF-16 units, so the sixty that are
    // kept make up the first 120 units.
    const QString smiles = QString(u"\U0001F600"_s).repeated(61);
    // A selection that opens with a heading is kept as it is and gains a newline. Otherwise a
    // heading made from the first line goes in front, and a single line that is nothing but its
    // title is not repeated below it. List, task and quote marks are left out of the title but
    // stay in the body. Seven marks are one more than a Markdown heading may have, so they count
    // as plain text.
    const struct {
        QString selection;
        QString title;
        QString body;
    } cases[] = {
        {u"## Groceries\n- milk"_s, u"Groceries"_s, u"## Groceries\n- milk\n"_s},
        {u"## Groceries\r\n- milk"_s, u"Groceries"_s, u"## Groceries\r\n- milk\n"_s},
        {u"- [ ] call the bank"_s, u"call the bank"_s, u"# call the bank\n\n- [ ] call the bank\n"_s},
        {u"Hello"_s, u"Hello"_s, u"# Hello\n"_s},
        {u"  Hello\t"_s, u"Hello"_s, u"# Hello\n"_s},
        {u""_s, u"Untitled"_s, u"# Untitled\n\n\n"_s},
        {u"12) Step one\nmore"_s, u"Step one"_s, u"# Step one\n\n12) Step one\nmore\n"_s},
        {u"> quoted"_s, u"quoted"_s, u"# quoted\n\n> quoted\n"_s},
        {u"# \nbody"_s, u"Untitled"_s, u"# \nbody\n"_s},
        {u"# "_s + QString(70, u'h'), QString(60, u'h') + u'\u2026', u"# "_s + QString(70, u'h') + u'\n'},
        {u"####### seven"_s, u"####### seven"_s, u"# ####### seven\n"_s},
        {seventy, QString(52, u'a') + u'\u2026', u"# "_s + QString(52, u'a') + u"\u2026\n\n"_s + seventy + u'\n'},
        {QString(70, u'c'), QString(60, u'c') + u'\u2026', u"# "_s + QString(60, u'c') + u"\u2026\n\n"_s + QString(70, u'c') + u'\n'},
        // Sixty user-perceived characters, not UTF-16 units.
        {smiles, smiles.left(120) + u'\u2026', u"# "_s + smiles.left(120) + u"\u2026\n\n"_s + smiles + u'\n'},
    };
    for (const auto &c : cases) {
        const auto made = NoteStore::titleFromSelection(c.selection);
        EXPECT_EQ(made.title, c.title) << c.selection.toStdString();
        // The title and the text can differ in length: a heading of 70 characters gives a title
        // cut to 60 with an ellipsis, while the text keeps all 70.
        EXPECT_EQ(made.text, c.body) << c.selection.toStdString();
    }
}

} // namespace
