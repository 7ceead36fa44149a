/*
 * Checks how a NoteStore writes notes out as Markdown files and takes files back in. The export
 * tests put notes in the store, either directly through install or by opening a folder of files,
 * then compare the names and bytes that turn up in a temporary folder. The import tests run
 * against an opened folder, where files are copied in, and against the built-in library, where
 * they become notes without a path. One test chains both directions and expects the same titles
 * and texts at the end. The store must exist and hold its notes before an export; the fixture's
 * open waits for the scan, so later checks see a finished list.
 */
#include "NoteStoreFixture.h"

#include "Platform/FileIO.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Adds a destination folder and helpers that compare whole folder listings, so a stray file fails
// a test just as a missing one does.
class NoteStoreExport : public NoteStoreFixture {
protected:
    TempDir exported;

    // Installs notes with these texts in a store that has opened nothing.
    QList<Note> install(const QStringList &texts)
    {
        // SetUp makes only the defaults, so the first call has to build the store; one that is
        // already there is reused.
        if (!store) makeStore();
        QList<Note> notes;
        // One timestamp serves the whole batch, so no result can hinge on how long the loop took.
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &text : texts) notes.append(Note(QUuid::createUuid(), text, now));
        store->setNotes(notes);
        return notes;
    }

    // Everything in a folder, hidden items included.
    static QStringList entries(const QString &folder)
    {
        // On Unix, QDir::System also lists broken links, which would otherwise go unnoticed in a
        // comparison.
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    static QStringList filesIn(const QString &folder)
    {
        QStringList paths;
        for (const QString &name : entries(folder)) paths.append(folder + u'/' + name);
        return paths;
    }

    // Title and text of every note, in a stable order.
    QList<std::pair<QString, QString>> contents() const
    {
        // Pairs sort by title and then by text, so two notes titled Plan still have a fixed order.
        // A text that can't be loaded becomes a marker and fails the comparison instead of
        // dereferencing an empty optional.
        QList<std::pair<QString, QString>> out;
        for (const Note &note : store->notes()) out.append({note.title(), note.loadText(false).value_or(u"<none>"_s)});
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A name a file system takes: one component, not hidden, at most 255 bytes
// with ".md", and whole characters (no half of a surrogate pair).
void expectValidName(const QString &name, const QString &title)
{
    SCOPED_TRACE(title.left(40).toStdString());
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.contains(QChar(0)));
    EXPECT_FALSE(name.startsWith(u'.'));
    // The limit counts UTF-8 bytes, not characters. A title of 200 times U+4E2D takes 600 bytes,
    // so at most 84 of them fit: 252 bytes, plus three for the extension.
    EXPECT_LE((name + u".md"_s).toUtf8().size(), 255);
    // Half a surrogate pair has no UTF-8 form and is replaced when encoded, so a name cut through
    // a pair does not survive the round trip.
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
}

} // namespace

TEST_F(NoteStoreExport, MarkdownTypeIsTheMarkdownMimeType)
{
    EXPECT_EQ(NoteStore::markdownType(), u"text/markdown"_s);
}

TEST_F(NoteStoreExport, TitlesFullOfSeparatorsGiveValidFileNamesInsideTheFolder)
{
    // Two UTF-16 units and four UTF-8 bytes each: 150 of them need 600 bytes, and a cut after an
    // odd number of units would split a pair.
    const QString emoji = u"\U0001F600"_s;
    const QStringList titles = {
        u"/:?/:?/:?"_s,
        u"a/b:c?d"_s,
        u"../../etc/passwd"_s,
        u"/.hidden"_s,
        u":"_s,
        u"?/..?/.."_s,
        QString(300, u'/'),
        u"x"_s.repeated(40) + u"/:?"_s.repeated(40),
        QString(200, QChar(0x4E2D)),
        emoji.repeated(150),
        u"e\u0301"_s.repeated(120),
        u"e"_s + QString(300, QChar(0x0301)), // one character of 601 bytes
    };
    QStringList texts;
    for (const QString &title : titles) texts.append(u"# "_s + title + u"\n\nbody"_s);
    const QList<Note> notes = install(texts);

    for (const Note &note : notes) {
        const QString name = store->exportName(note.id);
        expectValidName(name, note.title());
        // The single export writes where the save panel points, in the folder.
        const QString target = exported.file(name + u".md"_s);
        store->exportNote(note.id, target);
        // A separator left in the name would shift the target into another folder, which comparing
        // the absolute parents brings to light.
        EXPECT_EQ(QFileInfo(target).absolutePath(), QDir(exported.path()).absolutePath());
        EXPECT_EQ(readFile(target), note.text().toUtf8());
    }
    // An id the store doesn't know still yields a usable name instead of an empty one.
    EXPECT_EQ(store->exportName(QUuid::createUuid()), u"Untitled"_s);

    // The bulk export writes one plain file per note, all directly in the folder.
    TempDir all;
    store->exportAll(all.path());
    const QStringList names = entries(all.path());
    // Titles that reduce to the same name would overwrite one another and bring the count below
    // the number of titles.
    EXPECT_EQ(names.size(), titles.size());
    for (const QString &name : names) {
        EXPECT_TRUE(name.endsWith(u".md"_s)) << qPrintable(name);
        EXPECT_TRUE(QFileInfo(all.file(name)).isFile()) << qPrintable(name);
        // The name without its extension is checked again, so a number added to tell two files
        // apart counts against the 255 bytes as well.
        expectValidName(name.chopped(3), name);
    }
    EXPECT_TRUE(names.contains(u"Untitled.md"_s)); // the hidden and path-like titles
}

TEST_F(NoteStoreExport, ExportAllSkipsTheTrashAndNeverReplacesAFile)
{
    QList<Note> notes = install({u"# Plan\n\nfirst"_s, u"# Plan\n\nsecond"_s, u"# Old\n\narchived"_s,
                                 u"# Gone\n\ntrashed"_s, u"Untitled"_s});
    notes[2].archived = true;
    notes[3].trashed = true;
    // The flags were set on this test's own list, so the store learns of them only when the list
    // is handed over again.
    store->setNotes(notes);
    // Takes the plain name in advance, so the first Plan note has to become Plan 2.md and the
    // second Plan 3.md.
    writeFile(exported.file(u"Plan.md"_s), "already here");

    store->exportAll(exported.path());

    // The archived note is exported and the trashed one is not. "Plan 2.md" sorts before "Plan.md"
    // because a space comes before a dot.
    EXPECT_EQ(entries(exported.path()),
              (QStringList{u"Old.md"_s, u"Plan 2.md"_s, u"Plan 3.md"_s, u"Plan.md"_s, u"Untitled.md"_s}));
    EXPECT_EQ(readFile(exported.file(u"Plan.md"_s)), "already here");
    EXPECT_EQ(readFile(exported.file(u"Plan 2.md"_s)), "# Plan\n\nfirst");
    EXPECT_EQ(readFile(exported.file(u"Plan 3.md"_s)), "# Plan\n\nsecond");
    EXPECT_EQ(readFile(exported.file(u"Untitled.md"_s)), "Untitled");
}

TEST_F(NoteStoreExport, ExportAllWritesBesideALinkNeverThroughIt)
{
    install({u"# Plan\n\ntext"_s});
    TempDir elsewhere;
    const QString outside = elsewhere.file(u"target.md"_s);
    // The link dangles, since target.md is not created. A check that follows links would take
    // Plan.md for free, and the write would then create the file outside the folder.
    ASSERT_TRUE(QFile::link(outside, exported.file(u"Plan.md"_s)));

    store->exportAll(exported.path());

    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_EQ(readFile(exported.file(u"Plan 2.md"_s)), "# Plan\n\ntext");
}

TEST_F(NoteStoreExport, ExportAllThenImportGivesTheSameNotes)
{
    QList<Note> notes = install({u"# Plan\n\nfirst"_s, u"# Plan\n\nsecond\n"_s, u"# a/b: c?\n\n- [ ] task @today"_s,
                                 u"# Grüße\n\nÜmlaute and emoji \U0001F600\r\nCRLF line"_s,
                                 u"# Trashed\n\nnot exported"_s, u"# Archived\n\nexported"_s});
    notes[4].trashed = true;
    notes[5].archived = true;
    store->setNotes(notes);
    store->exportAll(exported.path());
    QList<std::pair<QString, QString>> expected;
    for (const Note &note : std::as_const(notes))
        if (!note.trashed) expected.append({note.title(), note.text()});
    std::sort(expected.begin(), expected.end());

    TempDir empty;
    // Opening an empty folder drops the installed notes, so whatever contents finds later can only
    // come from the imported files.
    open(empty.path());
    ASSERT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(store->importFiles(filesIn(exported.path())), std::nullopt);

    // The texts include a CRLF, umlauts and an emoji, so equality also shows that line ends and
    // non-ASCII characters come through unchanged.
    EXPECT_EQ(contents(), expected);
    // Copied under their own names into the root of the library.
    EXPECT_EQ(entries(empty.path()), entries(exported.path()));
}

TEST_F(NoteStoreExport, ExportAllReportsNotesItCouldNotReadOrWrite)
{
    writeFile(path(u"a.md"_s), "# A");
    writeFile(path(u"b.md"_s), "# B");
    writeFile(path(u"c.md"_s), "# C");
    makeStore();
    open();
    ASSERT_EQ(store->notes().size(), 3);
    // Its text is read on demand: gone from under the store, it can't be.
    QFile::remove(path(u"b.md"_s));

    try {
        store->exportAll(exported.path());
        // Reached only if nothing was thrown; without it, a silent export would skip the catch
        // block with its checks and pass.
        ADD_FAILURE() << "an export with an unreadable note reported success";
    } catch (const NoteStore::ExportError &error) {
        EXPECT_EQ(error.failed(), 1);
        EXPECT_EQ(error.total(), 3);
        // The message names the note by its title B, taken from the heading, not by its file name
        // b.md.
        EXPECT_TRUE(error.description().startsWith(u"Could not export 1 of 3 notes. “B”"_s))
            << qPrintable(error.description());
    }
    // The others are written all the same.
    EXPECT_EQ(entries(exported.path()), (QStringList{u"A.md"_s, u"C.md"_s}));

    // A destination that can't be written fails every note, and says so.
    const QString file = exported.file(u"A.md"_s);
    // Passes a plain file as the folder. Nothing can be created beneath it, so all three notes
    // fail, the readable ones included.
    try {
        store->exportAll(file);
        ADD_FAILURE() << "an export into a file reported success";
    } catch (const NoteStore::ExportError &error) {
        EXPECT_EQ(error.failed(), 3);
        EXPECT_EQ(error.total(), 3);
    }
    EXPECT_EQ(readFile(file), "# A");
}

TEST_F(NoteStoreExport, ExportNoteOfAnUnreadableNoteFailsAndWritesNothing)
{
    writeFile(path(u"a.md"_s), "# A");
    makeStore();
    open();
    const QUuid id = store->notes().at(0).id;
    const QString target = exported.file(u"A.md"_s);

    // An unknown id is passed over without an exception and without a file.
    store->exportNote(QUuid::createUuid(), target);
    EXPECT_FALSE(QFileInfo::exists(target));

    QFile::remove(path(u"a.md"_s));
    // A single export throws the FileError itself, whereas exportAll carries on and gathers its
    // failures into one ExportError.
    EXPECT_THROW(store->exportNote(id, target), FileError);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(NoteStoreExport, ImportIntoAFolderCopiesIntoTheRootUnderFreeNames)
{
    // Only notes.txt is taken in the root; deep.md exists just in a subfolder, so the imported
    // deep.md needs no number.
    writeFile(path(u"notes.txt"_s), "mine");
    writeFile(path(u"sub/deep.md"_s), "# Deep");
    makeStore();
    open();
    TempDir source;
    writeFile(source.file(u"notes.txt"_s), "theirs");
    writeFile(source.file(u"deep.md"_s), "# Deep too");
    // The length is given because the first byte is zero, where a C string would end.
    writeFile(source.file(u"bytes.bin"_s), QByteArray("\x00\xff\xfe\x80", 4));
    TempDir elsewhere;
    writeFile(elsewhere.file(u"real.md"_s), "# Real");
    ASSERT_TRUE(QFile::link(elsewhere.file(u"real.md"_s), source.file(u"linked.md"_s)));

    writeFile(source.file(u".hidden.md"_s), "# Hidden");
    // The missing path, the binary file and the folder itself are passed over, and the remaining
    // sources still come in.
    const auto result = store->importFiles({source.file(u"notes.txt"_s), source.file(u"missing.md"_s),
                                            source.file(u"deep.md"_s), source.file(u"bytes.bin"_s),
                                            source.path(), source.file(u"linked.md"_s),
                                            source.file(u".hidden.md"_s)});

    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(readFile(path(u"notes.txt"_s)), "mine");
    EXPECT_EQ(readFile(path(u"notes 2.txt"_s)), "theirs");
    EXPECT_EQ(readFile(path(u"deep.md"_s)), "# Deep too");
    // A binary file is no note, so it is not brought in.
    EXPECT_FALSE(QFileInfo::exists(path(u"bytes.bin"_s)));
    // A link comes in as the file it leads to, so saves stay in the library.
    EXPECT_FALSE(QFileInfo(path(u"linked.md"_s)).isSymLink());
    EXPECT_EQ(readFile(path(u"linked.md"_s)), "# Real");
    // A hidden file comes in under a name the library lists.
    EXPECT_EQ(readFile(path(u"hidden.md"_s)), "# Hidden");
    // The rescan has made notes of them.
    ASSERT_NE(noteAt(u"notes 2.txt"_s), nullptr);
    ASSERT_NE(noteAt(u"linked.md"_s), nullptr);
    EXPECT_EQ(titles(), (QStringList{u"Deep"_s, u"Deep too"_s, u"Hidden"_s, u"Real"_s, u"notes"_s, u"notes 2"_s}));
}

TEST_F(NoteStoreExport, ImportIntoTheBuiltInLibraryMakesNotes)
{
    makeStore();
    store->loadBuiltIn();
    // Positions below count from here, so the test doesn't depend on how many notes the built-in
    // library starts with.
    const qsizetype before = store->notes().size();
    TempDir source;
    // Has no heading, so the import puts one made from the file name in front; Headed.md brings
    // its own and stays as it is.
    writeFile(source.file(u"Greeting.md"_s), "Hello");
    writeFile(source.file(u"Headed.md"_s), "# Own title\n\ntext");
    // A lone E9 byte is not valid UTF-8, yet the note must hold U+00E9, as a Latin-1 reading
    // gives.
    writeFile(source.file(u"Latin.txt"_s), "caf\xe9");
    const QDateTime when = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15, 250));
    setModified(source.file(u"Greeting.md"_s), when);
    const QDateTime now = QDateTime::currentDateTime();

    const auto result = store->importFiles({source.file(u"Greeting.md"_s), source.file(u"missing.md"_s),
                                            source.file(u"Headed.md"_s), source.file(u"Latin.txt"_s)},
                                           now);

    ASSERT_EQ(store->notes().size(), before + 3);
    // These are copies because the makeStore call further down destroys the store that holds the
    // originals.
    const Note greeting = store->notes().at(before);
    const Note headed = store->notes().at(before + 1);
    const Note latin = store->notes().at(before + 2);
    // The built-in library answers with the id of the last note made; an import into a folder
    // answers nullopt.
    EXPECT_EQ(result, latin.id);
    EXPECT_EQ(greeting.text(), u"# Greeting\n\nHello"_s);
    EXPECT_EQ(greeting.title(), u"Greeting"_s);
    EXPECT_EQ(greeting.modified, when);
    EXPECT_LE(greeting.created, now);
    EXPECT_EQ(headed.text(), u"# Own title\n\ntext"_s);
    EXPECT_EQ(latin.text(), u"# Latin\n\ncaf\u00e9"_s);
    for (const Note &note : {greeting, headed, latin}) {
        EXPECT_FALSE(note.filePath());
        EXPECT_TRUE(note.folderPath.isEmpty());
        EXPECT_FALSE(note.pinned || note.archived || note.trashed || note.placeholder());
    }

    // Saved with the library.
    store->saveNow();
    // A second store over the same data folder has to read the notes back from disk.
    makeStore();
    store->loadBuiltIn();
    ASSERT_TRUE(store->note(latin.id));
    EXPECT_EQ(store->note(greeting.id)->text(), u"# Greeting\n\nHello"_s);
}
