#include "NoteStoreFixture.h"

#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

QString text(const QString &path)
{
    return QString::fromUtf8(readFile(path));
}

} // namespace

class NoteStoreSave : public NoteStoreFixture {
protected:
    QUuid idOf(const QString &relative) const
    {
        const Note *note = noteAt(relative);
        return note ? note->id : QUuid();
    }

    QStringList filesInLibrary() const
    {
        QStringList names = QDir(library.path()).entryList(QDir::Files);
        names.sort();
        return names;
    }
};

TEST_F(NoteStoreSave, AnEditReachesTheFileAfterThePause)
{
    writeFile(path(u"a.md"_s), "# A\nold words");
    makeStore();
    open();
    const QUuid id = idOf(u"a.md"_s);
    QSignalSpy changes(store.get(), &NoteStore::notesChanged);

    QElapsedTimer clock;
    clock.start();
    store->updateText(id, u"# A\nnew words"_s, true);
    // Installed at once: the text, then the modification date.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(store->note(id)->text(), u"# A\nnew words"_s);
    EXPECT_TRUE(store->dirty().contains(id));
    EXPECT_EQ(text(path(u"a.md"_s)), u"# A\nold words"_s);

    ASSERT_TRUE(waitUntil([&] { return text(path(u"a.md"_s)) == u"# A\nnew words"_s; }, 3000));
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_LE(clock.elapsed(), 1500);
    EXPECT_TRUE(store->dirty().isEmpty());
    // The written text moved into the body cache.
    EXPECT_FALSE(store->note(id)->holdsText());
    EXPECT_EQ(store->note(id)->text(), u"# A\nnew words"_s);

    // The rescan knows the written file's date and reads nothing.
    const qint64 reads = NoteStore::fileReads();
    store->rescan(true);
    EXPECT_EQ(NoteStore::fileReads(), reads);
}

TEST_F(NoteStoreSave, TheSameTextChangesNothing)
{
    writeFile(path(u"a.md"_s), "same");
    makeStore();
    open();
    QSignalSpy changes(store.get(), &NoteStore::notesChanged);
    store->updateText(idOf(u"a.md"_s), u"same"_s, true);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(store->dirty().isEmpty());
}

TEST_F(NoteStoreSave, AnOutsideAppendShowsUpThroughTheWatcher)
{
    writeFile(path(u"note.md"_s), "first line\n");
    makeStore();
    open();
    ASSERT_TRUE(waitUntil([&] { return store->isWatching(); }, 2000));
    spin(100);

    QElapsedTimer clock;
    clock.start();
    FILE *file = std::fopen(QFile::encodeName(path(u"note.md"_s)).constData(), "a");
    ASSERT_NE(file, nullptr);
    std::fputs("x\n", file);
    std::fclose(file);
    ASSERT_TRUE(waitUntil([&] { return noteAt(u"note.md"_s)->text() == u"first line\nx\n"_s; }, 3000));
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(NoteStoreSave, NewNotesAreNamedAfterTheirTitles)
{
    writeFile(path(u"Shopping.md"_s), "an older shopping note");
    makeStore();
    open();

    const Note first = store->create(QString());
    const Note second = store->create(QString());
    const Note untitled = store->create(QString());
    EXPECT_EQ(filesInLibrary(), (QStringList{u"Shopping.md"_s, u"Untitled 2.md"_s, u"Untitled 3.md"_s,
                                             u"Untitled.md"_s}));

    store->updateText(first.id, u"# Shopping\n- milk"_s, true);
    store->updateText(second.id, u"# Shopping\n- bread"_s, true);
    store->updateText(untitled.id, u"plain words, no heading"_s, true);
    store->saveNow();
    // The older note keeps its file; the new ones take the next free names.
    EXPECT_EQ(text(path(u"Shopping.md"_s)), u"an older shopping note"_s);
    EXPECT_EQ(store->note(first.id)->filePath(), path(u"Shopping 2.md"_s));
    EXPECT_EQ(store->note(second.id)->filePath(), path(u"Shopping 3.md"_s));
    EXPECT_EQ(text(path(u"Shopping 2.md"_s)), u"# Shopping\n- milk"_s);
    EXPECT_EQ(text(path(u"Shopping 3.md"_s)), u"# Shopping\n- bread"_s);
    EXPECT_EQ(store->idsByPath().value(path(u"Shopping 2.md"_s)), first.id);
    EXPECT_FALSE(store->idsByPath().contains(path(u"Untitled.md"_s)));

    // A second save with the same title renames nothing; an older note keeps
    // its name whatever its title.
    store->updateText(first.id, u"# Shopping\n- milk\n- eggs"_s, true);
    store->updateText(idOf(u"Shopping.md"_s), u"# Groceries"_s, true);
    store->saveNow();
    EXPECT_EQ(store->note(first.id)->filePath(), path(u"Shopping 2.md"_s));
    EXPECT_EQ(text(path(u"Shopping.md"_s)), u"# Groceries"_s);
    store->rescan(true);
    EXPECT_EQ(store->notes().size(), 4);
}

TEST_F(NoteStoreSave, QuittingWritesThePendingEdit)
{
    writeFile(path(u"a.md"_s), "before");
    makeStore();
    open();
    store->updateText(idOf(u"a.md"_s), u"after"_s, true);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(text(path(u"a.md"_s)), u"after"_s);
}

TEST_F(NoteStoreSave, AFailedWriteStaysDirtyAndIsTriedAgain)
{
    LogCapture log;
    writeFile(path(u"a.md"_s), "before");
    makeStore();
    open();
    const QUuid id = idOf(u"a.md"_s);
    store->updateText(id, u"after"_s, true);
    // A folder in the file's place: the atomic replace fails, whoever runs the test.
    ASSERT_TRUE(QFile::remove(path(u"a.md"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"a.md/inside"_s)));
    store->saveNow();
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(u"Wenk Halvira: failed to write "_s + path(u"a.md"_s) + u": "_s));
    EXPECT_TRUE(store->dirty().contains(id));
    // The rescan neither drops the note nor takes the folder for its text.
    store->rescan(true);
    ASSERT_TRUE(store->note(id));
    EXPECT_EQ(store->note(id)->text(), u"after"_s);

    ASSERT_TRUE(QDir(path(u"a.md"_s)).removeRecursively());
    store->rescan(true);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path(u"a.md"_s)); }, 3000));
    EXPECT_EQ(text(path(u"a.md"_s)), u"after"_s);
    EXPECT_TRUE(store->dirty().isEmpty());
}

TEST_F(NoteStoreSave, ANewNoteWhoseFileCouldNotBeWrittenSurvivesTheRescan)
{
    makeStore();
    open();
    // A read-only folder would not stop root; a file in a sub-folder's place does.
    writeFile(path(u"Inbox"_s), "not a folder");
    const Note note = store->create(u"keep me"_s, u"Inbox"_s);
    EXPECT_TRUE(store->dirty().contains(note.id));
    store->rescan(true);
    ASSERT_TRUE(store->note(note.id));
    EXPECT_EQ(store->note(note.id)->text(), u"keep me"_s);
}

TEST_F(NoteStoreSave, TextWrittenByAnotherProgramMeanwhileIsKeptInACopy)
{
    LogCapture log;
    writeFile(path(u"plan.md"_s), "# Plan\nmine and theirs");
    makeStore();
    open();
    const QUuid id = idOf(u"plan.md"_s);
    store->updateText(id, u"# Plan\nmy edit"_s, true);
    // Another program writes the file before the save comes.
    writeFile(path(u"plan.md"_s), "# Plan\ntheir edit");
    setModified(path(u"plan.md"_s), QDateTime::currentDateTime().addSecs(5));
    store->saveNow();

    EXPECT_EQ(text(path(u"plan.md"_s)), u"# Plan\nmy edit"_s);
    const QStringList files = filesInLibrary();
    ASSERT_EQ(files.size(), 2) << files.join(u", "_s).toStdString();
    const QString copy = files.at(0) == u"plan.md"_s ? files.at(1) : files.at(0);
    EXPECT_TRUE(copy.startsWith(u"plan (conflict, on disk "_s)) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith(u").md"_s));
    EXPECT_EQ(text(path(copy)), u"# Plan\ntheir edit"_s);

    // The copy becomes a note of its own; the next save does not copy again.
    store->rescan(true);
    EXPECT_EQ(store->notes().size(), 2);
    store->updateText(id, u"# Plan\nmy second edit"_s, true);
    store->saveNow();
    EXPECT_EQ(filesInLibrary().size(), 2);
}

TEST_F(NoteStoreSave, PinsAreKeptPerFolder)
{
    writeFile(path(u"a.md"_s), "a");
    writeFile(path(u"Sub/b.md"_s), "b");
    makeStore();
    open();
    QList<Note> notes = store->notes();
    for (Note &note : notes) note.pinned = true;
    store->setNotes(notes);
    store->savePins();
    QStringList pins = defaults->stringList(u"pins:"_s + library.path()).value_or(QStringList());
    pins.sort();
    EXPECT_EQ(pins, (QStringList{u"Sub/b.md"_s, u"a.md"_s}));

    makeStore();
    open();
    EXPECT_TRUE(noteAt(u"Sub/b.md"_s)->pinned);
}

TEST_F(NoteStoreSave, TypingHoldsTheChangeNoticeBack)
{
    writeFile(path(u"a.md"_s), "a");
    makeStore();
    open();
    const QUuid id = idOf(u"a.md"_s);
    QList<qint64> notices;
    QElapsedTimer clock;
    QObject context;
    QObject::connect(store.get(), &NoteStore::willChange, &context, [&] { notices.append(clock.elapsed()); });
    QSignalSpy changes(store.get(), &NoteStore::notesChanged);

    // Five keystrokes 0.1 s apart: one notice, 0.3 s after the last.
    clock.start();
    QString typed = u"a"_s;
    for (int i = 0; i < 5; ++i) {
        typed += u'x';
        store->updateTextWhileTyping(id, typed);
        spin(100);
    }
    EXPECT_EQ(changes.count(), 10);
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 2000));
    EXPECT_NEAR(double(notices.first()), 400.0 + 300.0, 150.0);

    // Keystrokes 0.25 s apart for 3 s: a notice about every second while typing goes on.
    store->saveNow();
    spin(100);
    notices.clear();
    clock.restart();
    for (int i = 0; i < 12; ++i) {
        typed += u'y';
        store->updateTextWhileTyping(id, typed);
        spin(250);
    }
    QList<qint64> during;
    for (qint64 at : std::as_const(notices))
        if (at < 2750) during.append(at);
    ASSERT_GE(during.size(), 2);
    EXPECT_LE(during.first(), 1150);
    for (qsizetype i = 1; i < during.size(); ++i) EXPECT_LE(during[i] - during[i - 1], 1300);
}

// Typing into a long note takes the text at once and derives its fields
// when typing pauses: nothing is announced per key, and everything that
// records or names the note (saving, the snapshot, another edit) sees fields
// of the text it holds.
TEST_F(NoteStoreSave, ALongNoteDerivesWhenTypingPauses)
{
    const QString body = u"words and #tags\n"_s.repeated(int(NoteStore::deferredDerivationLength / 16 + 10));
    writeFile(path(u"long.md"_s), (u"# Old title\n"_s + body).toUtf8());
    makeStore();
    open();
    const QUuid id = idOf(u"long.md"_s);
    QSignalSpy changes(store.get(), &NoteStore::notesChanged);
    const ContentStamp before = store->note(id)->contentStamp();
    const QString typed = u"# New title\n"_s + body + u"- [ ] new to-do\n"_s;
    store->updateTextWhileTyping(id, typed);
    EXPECT_EQ(store->note(id)->text(), typed);
    EXPECT_EQ(store->note(id)->title(), u"Old title"_s);
    EXPECT_EQ(changes.count(), 0);
    // Whoever keys on the stamp while typing goes on (a plan made on the old
    // text, a cache) sees a change, never the old text's stamp.
    const ContentStamp whileTyping = store->note(id)->contentStamp();
    EXPECT_NE(whileTyping, before);
    store->updateTextWhileTyping(id, typed + u"x"_s);
    EXPECT_NE(store->note(id)->contentStamp(), whileTyping);
    store->updateTextWhileTyping(id, typed);
    ASSERT_TRUE(waitUntil([&] { return store->note(id)->title() == u"New title"_s; }, 2000));
    EXPECT_EQ(store->note(id)->contentStamp(), ContentStamp(typed));
    EXPECT_EQ(store->note(id)->tasks().size(), 1);
    EXPECT_GE(changes.count(), 1);

    // Saving at once (quitting) derives first and writes the typed text.
    const QString more = typed + u"more\n"_s;
    store->updateTextWhileTyping(id, more);
    store->saveNow();
    EXPECT_FALSE(store->note(id)->derivationPending());
    EXPECT_EQ(text(path(u"long.md"_s)), more);

    // Another edit of the same note lands on the typed text.
    const QString typedAgain = more + u"again\n"_s;
    store->updateTextWhileTyping(id, typedAgain);
    store->updateText(id, typedAgain + u"#later\n"_s, true);
    EXPECT_EQ(store->note(id)->text(), typedAgain + u"#later\n"_s);
    EXPECT_TRUE(store->note(id)->tags().contains(u"later"_s));
    EXPECT_FALSE(store->note(id)->derivationPending());
}

// ---- The built-in library ----

using BuiltInLibrary = NoteStoreSave;

TEST_F(BuiltInLibrary, StartsWithTheWelcomeNoteWhenThereIsNoFile)
{
    makeStore(true);
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().title(), u"Welcome to Wenk Halvira"_s);
    EXPECT_TRUE(store->notes().first().tags().contains(u"wenk/tips"_s));
    const QString file = store->libraryURL();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(store->builtInHasNotes());

    // Edits are saved into notes.json; an empty library says so.
    const QUuid id = store->notes().first().id;
    store->updateText(id, u"   "_s, true);
    store->saveNow();
    EXPECT_FALSE(store->builtInHasNotes());
    const QJsonArray saved = QJsonDocument::fromJson(readFile(file)).array();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).toObject().value(u"text"_s).toString(), u"   "_s);

    makeStore(true);
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().id, id);
}

TEST_F(BuiltInLibrary, AnEmptyArrayIsAnEmptyLibrary)
{
    writeFile(data.file(u"data/notes.json"_s), "[]");
    makeStore(true);
    EXPECT_TRUE(store->notes().isEmpty());
}

TEST_F(BuiltInLibrary, AFileThatCannotBeReadIsNeverWritten)
{
    struct Case {
        const char *name;
        QByteArray content; // empty: a folder stands where the file should be
        bool copied;
    };
    const QList<Case> cases = {
        {"not JSON", "[{\"id\": \"oops\"", true},
        {"not an array", "{\"notes\": []}", true},
        {"unreadable", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = data.file(u"data/notes.json"_s);
        QDir(data.file(u"data"_s)).removeRecursively();
        if (c.content.isEmpty()) ASSERT_TRUE(QDir().mkpath(file));
        else writeFile(file, c.content);

        QStringList alerts;
        makeStore(true);
        ASSERT_EQ(store->notes().size(), 1);
        EXPECT_EQ(store->notes().first().title(), u"Welcome to Wenk Halvira"_s);
        const QStringList copies = QDir(data.file(u"data"_s)).entryList({u"notes.corrupt-*.json"_s});
        EXPECT_EQ(copies.size(), c.copied ? 1 : 0);
        if (c.copied) {
            EXPECT_EQ(readFile(data.file(u"data/"_s + copies.value(0))), c.content);
        }

        // Neither the welcome note nor an edit replaces it.
        store->updateText(store->notes().first().id, u"# Mine"_s, true);
        store->saveNow();
        if (c.content.isEmpty()) {
            EXPECT_TRUE(QFileInfo(file).isDir());
        } else {
            EXPECT_EQ(readFile(file), c.content);
        }
        store.reset();
    }
}

TEST_F(BuiltInLibrary, OneBadNoteDropsOnlyThatNote)
{
    const QByteArray content =
        R"([{"id": "8F0C5C5E-8D46-4E64-9C27-4D1B1F0C9A11", "text": "# Good", "created": "2026-01-02T10:00:00Z",)"
        R"( "modified": "2026-01-02T10:00:00Z"}, {"id": "not a uuid", "text": "# Bad"}])";
    writeFile(data.file(u"data/notes.json"_s), content);
    makeStore(true);
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().title(), u"Good"_s);
    // The bad note's text survives in the copy made before any save.
    const QStringList copies = QDir(data.file(u"data"_s)).entryList({u"notes.corrupt-*.json"_s});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(data.file(u"data/"_s + copies.first())), content);
}

// ---- Library switching and ownership ----

TEST_F(NoteStoreSave, RecentFoldersKeepTheEightNewest)
{
    makeStore();
    std::vector<std::unique_ptr<TempDir>> folders;
    for (int i = 0; i < 9; ++i) {
        folders.push_back(std::make_unique<TempDir>());
        open(folders.back()->path());
    }
    ASSERT_EQ(store->recentFolders().size(), 8);
    EXPECT_EQ(store->recentFolders().first(), folders[8]->path());
    EXPECT_EQ(store->recentFolders().last(), folders[1]->path());

    // An equivalent spelling moves the folder to the front without a duplicate.
    open(folders[4]->path() + u"/./"_s);
    EXPECT_EQ(store->recentFolders().size(), 8);
    EXPECT_EQ(store->recentFolders().first(), folders[4]->path());
    EXPECT_EQ(store->recentFolders().count(folders[4]->path()), 1);
    EXPECT_EQ(defaults->stringList(u"recentFolders"_s), store->recentFolders());
    EXPECT_EQ(defaults->stringValue(u"lastFolder"_s), folders[4]->path());

    store->forgetRecent(folders[4]->path());
    EXPECT_EQ(store->recentFolders().size(), 7);
    EXPECT_EQ(defaults->stringList(u"recentFolders"_s)->size(), 7);

    // Back to the built-in library: the last folder is forgotten.
    store->switchToBuiltIn();
    EXPECT_FALSE(store->library().isFolder());
    EXPECT_FALSE(defaults->stringValue(u"lastFolder"_s));
}

TEST_F(NoteStoreSave, OpeningTheBuiltInLibraryWhileAFolderLoadsDropsTheLoad)
{
    for (int i = 0; i < 200; ++i) writeFile(path(u"n%1.md"_s.arg(i)), "# note");
    makeStore();
    store->openFolder(library.path());
    store->switchToBuiltIn();
    spin(500);
    EXPECT_FALSE(store->library().isFolder());
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().title(), u"Welcome to Wenk Halvira"_s);
}

TEST_F(NoteStoreSave, OneStorePerDataFolder)
{
    makeStore();
    EXPECT_THROW(NoteStore second(options()), LibraryInUseError);

    // A lock left behind by a process that is gone is taken over.
    store.reset();
    const QString lock = data.file(u"data/Library.lock"_s);
    writeFile(lock, "999999999\nWenkHalvira\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    EXPECT_NO_THROW(makeStore());
}
