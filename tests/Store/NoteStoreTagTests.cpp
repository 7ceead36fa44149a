/*
 * Checks how a NoteStore edits the text of its notes and keeps its list of favourites. The text
 * tests start from notes dated `oldDate`, either written to disk and opened or handed to the store
 * in memory, call one or more store operations, then compare text, date and dirty set. To-do
 * operations run from a table, once with LF and once with CR LF, and are checked again in the
 * saved files. Tag edits are held to other rules: a rename or removal keeps the note's date, while
 * adding a tag renews it. The favourites tests compare the store's list with what it wrote to the
 * defaults.
 */
#include "NoteStoreFixture.h"

#include "Platform/Platform.h"

#include <QSignalSpy>

#include <functional>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Counts beeps; the other hooks are not expected here.
class BeepCounter : public Platform::Ui {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
    void alert(const QString &, const QString &) override {}
    void presentError(const Error &) override {}
    void activate() override {}
};

// A fixed day in the past, so that a note dated anew by an edit differs from it and an untouched
// note still equals it.
const QDateTime oldDate(QDate(2020, 1, 1), QTime(12, 0));

// Offers two ways to fill the store: openFiles for tests that need paths or saved bytes, builtIn
// for tests that need only notes in memory. Both call makeStore first, so a test may call them
// again in a loop and start each round with a new store.
class NoteStoreTags : public NoteStoreFixture {
protected:
    BeepCounter ui;

    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        // The pointer refers to a member of this test object. TearDown clears it while that member
        // still exists, because googletest destroys the object only after TearDown.
        Platform::setUi(&ui);
    }
    void TearDown() override
    {
        Platform::setUi(nullptr);
        NoteStoreFixture::TearDown();
    }

    // Writes each file, dated `oldDate`, then opens the library.
    void openFiles(const QList<std::pair<QString, QString>> &files)
    {
        for (const auto &[name, text] : files) {
            writeFile(path(name), text.toUtf8());
            // The date is set after the write, since writing the file would give it the current
            // time.
            setModified(path(name), oldDate);
        }
        // The store is opened only once the files are there, so the notes it finds carry the old
        // date.
        makeStore();
        open();
    }

    // Gives a null id when no note has this path, so the caller's next comparison fails instead of
    // the lookup crashing.
    QUuid idOf(const QString &relative) const
    {
        const Note *note = noteAt(relative);
        return note ? note->id : QUuid();
    }
    QString textOf(const QString &relative) const { return noteAt(relative)->loadText().value_or(u"<none>"_s); }
    QDateTime modifiedOf(const QString &relative) const { return noteAt(relative)->modified; }

    // A built-in library holding these texts, in order, dated `oldDate`.
    QList<QUuid> builtIn(const QStringList &texts, const std::function<void(QList<Note> &)> &adjust = {})
    {
        makeStore();
        store->loadBuiltIn();
        QList<Note> notes;
        for (const QString &text : texts) notes.append(Note(QUuid::createUuid(), text, oldDate));
        // Runs before setNotes, so flags such as `archived` or `trashed` are already in the notes
        // the store receives.
        if (adjust) adjust(notes);
        store->setNotes(notes);
        // The ids follow the order of the list, so ids[0] belongs to texts[0] as long as `adjust`
        // does not reorder the notes.
        QList<QUuid> ids;
        for (const Note &note : notes) ids.append(note.id);
        return ids;
    }
    QString textOf(const QUuid &id) const { return store->note(id)->loadText().value_or(u"<none>"_s); }
};

// Takes the text by value because QString::replace changes it in place. The input must use bare
// LF: a CR LF already in it would become CR CR LF.
QString withEnding(QString text, const QString &ending)
{
    return text.replace(u"\n"_s, ending);
}

// ---- To-dos ----

using TaskOperation = std::function<void(NoteStore &, const QUuid &)>;

// One row of the to-do table. The operation checks its own return value inside the lambda, while
// the shared test compares the text, the date and the dirty set.
struct TaskCase {
    const char *name;
    QString text; // with LF; each case runs again with CR LF
    TaskOperation operation;
    QString expected; // the same text when nothing may change
};

// 2026-03-05, noon: the day the repeating to-do is ticked.
const QDateTime march5(QDate(2026, 3, 5), QTime(12, 0));

// The position of a case in this list is also the name of its file, "0.md", "1.md" and so on, so
// the loops that write, edit and read back must go through the same list.
const QList<TaskCase> &taskCases()
{
    using namespace TaskMarkers;
    // Line numbers count from 0. The expected texts also fix the layout rules: a shift follows the
    // two blanks the note already uses, while moving inside in a note without any indentation adds
    // a tab. Text appended after an open code fence gets a closing fence first, as it would
    // otherwise become part of the code.
    static const QList<TaskCase> cases{
        {"tick", u"- [ ] Pay rent\nnext"_s, [](NoteStore &s, const QUuid &id) { s.toggleTask(id, 0); },
         u"- [x] Pay rent\nnext"_s},
        {"tick the last line", u"a\n  * [ ] Call"_s, [](NoteStore &s, const QUuid &id) { s.toggleTask(id, 1); },
         u"a\n  * [x] Call"_s},
        {"untick", u"top\n    + [X] done\n"_s, [](NoteStore &s, const QUuid &id) { s.toggleTask(id, 1); },
         u"top\n    + [ ] done\n"_s},
        {"tick a repeating to-do",
         u"x\n- [ ] Pay rent @every(month) @when(2026-03-01)\ny"_s,
         [](NoteStore &s, const QUuid &id) { s.toggleTask(id, 1, march5); },
         u"x\n- [ ] Pay rent @when(2026-04-01) @every(month)\ny"_s},
        {"tick a line that is no to-do", u"plain\n- [ ] a"_s,
         [](NoteStore &s, const QUuid &id) { s.toggleTask(id, 0); }, u"plain\n- [ ] a"_s},
        {"tick line 99", u"- [ ] a\nb\nc"_s, [](NoteStore &s, const QUuid &id) { s.toggleTask(id, 99); },
         u"- [ ] a\nb\nc"_s},
        {"tick line -1", u"- [ ] a\nb"_s, [](NoteStore &s, const QUuid &id) { s.toggleTask(id, -1); },
         u"- [ ] a\nb"_s},
        {"set markers", u"- [ ] Call\nend"_s,
         [](NoteStore &s, const QUuid &id) {
             s.setTaskMarkers(id, 0, When::today(), Stamp::keep(), Stamp::date(QDateTime(QDate(2026, 3, 10), {})),
                              Repeat::keep(), march5);
         },
         u"- [ ] Call @today @due(2026-03-10)\nend"_s},
        {"clear markers", u"top\n- [ ] Call @today @due(2026-03-10)\nend"_s,
         [](NoteStore &s, const QUuid &id) {
             // Clearing takes the blank before each marker too: "Call @today @due(2026-03-10)"
             // ends as "Call" with nothing trailing.
             s.setTaskMarkers(id, 1, When::none(), Stamp::keep(), Stamp::none(), Repeat::keep(), march5);
         },
         u"top\n- [ ] Call\nend"_s},
        {"set markers on line 7", u"- [ ] Call\nend"_s,
         [](NoteStore &s, const QUuid &id) {
             s.setTaskMarkers(id, 7, When::today(), Stamp::keep(), Stamp::keep(), Repeat::keep(), march5);
         },
         u"- [ ] Call\nend"_s},
        {"move after", u"- [ ] a\n  - [ ] a1\n- [ ] b\n- [ ] c"_s,
         [](NoteStore &s, const QUuid &id) { EXPECT_EQ(s.moveTask(id, 0, 3, TaskMove::Position::after), 2); },
         u"- [ ] b\n- [ ] c\n- [ ] a\n  - [ ] a1"_s},
        {"move before", u"- [ ] a\n- [ ] b\n- [ ] c\n"_s,
         [](NoteStore &s, const QUuid &id) { EXPECT_EQ(s.moveTask(id, 2, 0, TaskMove::Position::before), 0); },
         u"- [ ] c\n- [ ] a\n- [ ] b\n"_s},
        {"move inside", u"- [ ] a\n- [ ] b"_s,
         [](NoteStore &s, const QUuid &id) { EXPECT_EQ(s.moveTask(id, 1, 0, TaskMove::Position::inside), 1); },
         u"- [ ] a\n\t- [ ] b"_s},
        {"move into its own block", u"- [ ] a\n  - [ ] a1\n- [ ] b"_s,
         [](NoteStore &s, const QUuid &id) {
             EXPECT_EQ(s.moveTask(id, 0, 1, TaskMove::Position::after), std::nullopt);
         },
         u"- [ ] a\n  - [ ] a1\n- [ ] b"_s},
        {"indent", u"- [ ] a\n- [ ] b\n  - [ ] b1\nend"_s,
         [](NoteStore &s, const QUuid &id) { EXPECT_TRUE(s.shiftTask(id, 1, 1)); },
         u"- [ ] a\n  - [ ] b\n    - [ ] b1\nend"_s},
        {"outdent", u"- [ ] a\n\t- [ ] b"_s, [](NoteStore &s, const QUuid &id) { EXPECT_TRUE(s.shiftTask(id, 1, -1)); },
         u"- [ ] a\n- [ ] b"_s},
        {"indent the first line", u"- [ ] a\n- [ ] b"_s,
         [](NoteStore &s, const QUuid &id) { EXPECT_FALSE(s.shiftTask(id, 0, 1)); }, u"- [ ] a\n- [ ] b"_s},
        {"append to a note without a last line break", u"Shopping\nList"_s,
         [](NoteStore &s, const QUuid &id) { s.appendTask(u" \t Buy milk \t"_s, id); },
         u"Shopping\nList\n- [ ] Buy milk"_s},
        {"append to a note ending with a line break", u"List\n"_s,
         [](NoteStore &s, const QUuid &id) { s.appendTask(u"Buy milk"_s, id); }, u"List\n- [ ] Buy milk"_s},
        {"append to an empty note", u""_s, [](NoteStore &s, const QUuid &id) { s.appendTask(u"Buy milk"_s, id); },
         u"- [ ] Buy milk"_s},
        {"add a tag", u"a\nb"_s, [](NoteStore &s, const QUuid &id) { s.addTag(u"reading list"_s, {id}); },
         u"a\nb\n#reading list#"_s},
        // A to-do line in a code block is a sample: no operation rewrites it.
        {"tick a line in code", u"```md\n- [ ] example\n```\n- [ ] real"_s,
         [](NoteStore &s, const QUuid &id) {
             s.toggleTask(id, 1);
             s.toggleTask(id, 3);
         },
         u"```md\n- [ ] example\n```\n- [x] real"_s},
        {"set markers on a line in unclosed code", u"```\n- [ ] example"_s,
         [](NoteStore &s, const QUuid &id) {
             s.setTaskMarkers(id, 1, When::today(), Stamp::keep(), Stamp::keep(), Repeat::keep(), march5);
         },
         u"```\n- [ ] example"_s},
        {"move out of code or into it", u"- [ ] a\n```\n- [ ] x\n```"_s,
         [](NoteStore &s, const QUuid &id) {
             // The first call has its source in the code, the second its target. Either one is
             // enough to refuse the move.
             EXPECT_EQ(s.moveTask(id, 2, 0, TaskMove::Position::before), std::nullopt);
             EXPECT_EQ(s.moveTask(id, 0, 2, TaskMove::Position::after), std::nullopt);
         },
         u"- [ ] a\n```\n- [ ] x\n```"_s},
        {"indent a line in code", u"```\n- [ ] a\n- [ ] b\n```"_s,
         [](NoteStore &s, const QUuid &id) { EXPECT_FALSE(s.shiftTask(id, 2, 1)); }, u"```\n- [ ] a\n- [ ] b\n```"_s},
        {"append after unclosed code", u"```sh\nls\n"_s,
         [](NoteStore &s, const QUuid &id) { s.appendTask(u"Buy milk"_s, id); },
         u"```sh\nls\n```\n- [ ] Buy milk"_s},
        {"append after closed code", u"```\nls\n```"_s,
         [](NoteStore &s, const QUuid &id) { s.appendTask(u"Buy milk"_s, id); }, u"```\nls\n```\n- [ ] Buy milk"_s},
        {"add a tag after unclosed code", u"```\nls"_s,
         [](NoteStore &s, const QUuid &id) { s.addTag(u"work"_s, {id}); }, u"```\nls\n```\n#work"_s},
    };
    return cases;
}

// Every case on LF and CR LF notes: the edited line changes, every other byte
// (each CR LF included) stays, and the note is dated anew exactly when it changed.
TEST_F(NoteStoreTags, ToDoOperationsOnLFAndCRLFNotes)
{
    // The second pass overwrites the same file names with CR LF texts and opens a new store, so
    // nothing edited in the LF pass carries over.
    for (const QString &ending : {u"\n"_s, u"\r\n"_s}) {
        const bool crlf = ending.size() == 2;
        QList<std::pair<QString, QString>> files;
        for (qsizetype i = 0; i < taskCases().size(); ++i)
            files.append({u"%1.md"_s.arg(i), withEnding(taskCases()[i].text, ending)});
        openFiles(files);

        for (qsizetype i = 0; i < taskCases().size(); ++i) {
            const TaskCase &c = taskCases()[i];
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : " (LF)"));
            const QString file = u"%1.md"_s.arg(i);
            // Every case has a file of its own, so no earlier case can have dated this note.
            // Without this starting point the check for a changed date below would prove nothing.
            ASSERT_EQ(modifiedOf(file), oldDate);
            c.operation(*store, idOf(file));
            // Line breaks that the operation itself inserts must match the note as well: in the CR
            // LF pass, appending to "Shopping", "List" has to put CR LF, not LF, before "- [ ] Buy
            // milk".
            const QString expected = withEnding(c.expected, ending);
            EXPECT_EQ(textOf(file), expected);
            // Taken from the table rather than from the store, so an operation that rewrites a
            // note with identical text still fails if it renews the date or marks the note dirty.
            const bool changed = c.expected != c.text;
            EXPECT_EQ(modifiedOf(file) != oldDate, changed);
            EXPECT_EQ(store->dirty().contains(idOf(file)), changed);
        }
        // The checks above read the text through the store; these compare the bytes on disk after
        // saving, including the files of cases that changed nothing.
        store->saveNow();
        for (qsizetype i = 0; i < taskCases().size(); ++i) {
            SCOPED_TRACE(std::string(taskCases()[i].name) + (crlf ? " (CR LF)" : " (LF)"));
            EXPECT_EQ(readFile(path(u"%1.md"_s.arg(i))), withEnding(taskCases()[i].expected, ending).toUtf8());
        }
    }
}

TEST_F(NoteStoreTags, ToDoOperationsOnAMissingNoteDoNothing)
{
    builtIn({u"- [ ] a\n- [ ] b"_s});
    const QUuid missing = QUuid::createUuid();
    // Read after builtIn has filled the store, so the comparison at the end covers just the five
    // calls in between.
    const int version = store->notesVersion();
    store->toggleTask(missing, 0);
    store->setTaskMarkers(missing, 0, TaskMarkers::When::today(), {}, {}, {});
    store->appendTask(u"x"_s, missing);
    EXPECT_EQ(store->moveTask(missing, 0, 1, TaskMove::Position::after), std::nullopt);
    EXPECT_FALSE(store->shiftTask(missing, 1, 1));
    EXPECT_EQ(store->notesVersion(), version);
    EXPECT_TRUE(store->dirty().isEmpty());
}

// The tick and the markers read the line without its CR: a repeating to-do in
// a CR LF note keeps its ending after the moved date instead of carrying the
// CR into the middle of the line.
TEST_F(NoteStoreTags, TickedRepeatingToDoBecomesTheNextOccurrence)
{
    // Only the first line ends with CR LF and the last has no ending, so both kinds of line are
    // ticked in one note.
    const auto ids = builtIn({u"- [ ] Pay rent @every(month) @when(2026-03-01)\r\n- [ ] Pay rent"_s});
    store->toggleTask(ids[0], 0, march5);
    store->toggleTask(ids[0], 1, march5);
    EXPECT_EQ(textOf(ids[0]), u"- [ ] Pay rent @when(2026-04-01) @every(month)\r\n- [x] Pay rent"_s);
    // Reads the rewritten line back through the parser, to show that the new markers are
    // understood and not just spelled as expected.
    const NoteTask &task = store->note(ids[0])->tasks().first();
    EXPECT_FALSE(task.done);
    EXPECT_EQ(task.when, QDateTime(QDate(2026, 4, 1), QTime(0, 0)));
}

// ---- Tags ----

// Renaming a nested tag reaches its children in every note, leaves tags that
// merely start with the same letters, the parent and code alone, keeps the
// notes' dates, and keeps CR LF endings.
TEST_F(NoteStoreTags, RenamingANestedTagRewritesEveryNoteAndKeepsDates)
{
    openFiles({
        {u"a.md"_s, u"Meeting\r\n#work/clients and #work/clientsx\r\n"_s},
        {u"b.md"_s, u"Call #work/clients/acme today.\n#workshop\n"_s},
        {u"c.md"_s, u"#workshop only\n"_s},
        {u"d.md"_s, u"```\n#work/clients\n```\nsee #work/clients, #Work/Clients/Beta\n"_s},
        {u"e.md"_s, u"#work\n"_s},
    });
    store->renameTag(u"work/clients"_s, u"job/clients"_s);

    EXPECT_EQ(textOf(u"a.md"_s), u"Meeting\r\n#job/clients and #work/clientsx\r\n"_s);
    EXPECT_EQ(textOf(u"b.md"_s), u"Call #job/clients/acme today.\n#workshop\n"_s);
    EXPECT_EQ(textOf(u"c.md"_s), u"#workshop only\n"_s);
    // The tag is matched without regard to case, and the rewritten tag comes out in lower case as
    // a whole: "#Work/Clients/Beta" becomes "#job/clients/beta". The same tag inside the fence
    // stays.
    EXPECT_EQ(textOf(u"d.md"_s), u"```\n#work/clients\n```\nsee #job/clients, #job/clients/beta\n"_s);
    EXPECT_EQ(textOf(u"e.md"_s), u"#work\n"_s);
    EXPECT_EQ(noteAt(u"b.md"_s)->tags(), (QStringList{u"job/clients/acme"_s, u"workshop"_s}));
    for (const QString &file : {u"a.md"_s, u"b.md"_s, u"c.md"_s, u"d.md"_s, u"e.md"_s}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(modifiedOf(file), oldDate);
    }
    // The dirty set is separate from the date: a, b and d must be saved although their dates did
    // not move, while c and e hold no match and are left out.
    EXPECT_EQ(store->dirty(), (QSet<QUuid>{idOf(u"a.md"_s), idOf(u"b.md"_s), idOf(u"d.md"_s)}));
    EXPECT_EQ(ui.beeps, 0);

    store->saveNow();
    EXPECT_EQ(readFile(path(u"a.md"_s)), "Meeting\r\n#job/clients and #work/clientsx\r\n");
    // Saving must not replace the note's date with the time of writing either.
    EXPECT_EQ(modifiedOf(u"a.md"_s), oldDate);
}

TEST_F(NoteStoreTags, RenameTrimsTheTypedNameAndReachesArchivedAndTrashedNotes)
{
    const auto ids = builtIn({u"#work and #work/clients, not #workshop"_s, u"archived #work"_s, u"trashed #work"_s},
                             [](QList<Note> &notes) {
                                 notes[1].archived = true;
                                 notes[2].trashed = true;
                             });
    // The typed name loses its blanks, the leading "#" and the trailing slash and is put in lower
    // case, so " #Job/ " gives "job". The return value is the name actually used.
    EXPECT_EQ(store->renameTag(u"work"_s, u" #Job/ "_s), u"job"_s);
    EXPECT_EQ(textOf(ids[0]), u"#job and #job/clients, not #workshop"_s);
    EXPECT_EQ(textOf(ids[1]), u"archived #job"_s);
    EXPECT_EQ(textOf(ids[2]), u"trashed #job"_s);
    for (const QUuid &id : ids) EXPECT_EQ(store->note(id)->modified, oldDate);
}

TEST_F(NoteStoreTags, RenameToSeveralWordsWritesTheClosedForm)
{
    const auto ids = builtIn({u"#work and #work/clients\n"_s});
    store->renameTag(u"work"_s, u"Deep Work"_s);
    // The closing "#" is needed on the child too, because its path now contains the blank of its
    // parent: "#deep work/clients#".
    EXPECT_EQ(textOf(ids[0]), u"#deep work# and #deep work/clients#\n"_s);
    EXPECT_EQ(store->note(ids[0])->tags(), (QStringList{u"deep work"_s, u"deep work/clients"_s}));
    // And back again.
    store->renameTag(u"deep work"_s, u"work"_s);
    // Names of one word need no closing mark, so the way back must remove both closing "#" and
    // give the first text again.
    EXPECT_EQ(textOf(ids[0]), u"#work and #work/clients\n"_s);
}

TEST_F(NoteStoreTags, RenameToTheSameOrAnEmptyNameDoesNothing)
{
    builtIn({u"#work"_s});
    const int version = store->notesVersion();
    // "work" and "WORK" both come down to the old name, and the other three have nothing left once
    // "#", slashes and blanks are trimmed. These count as nothing to do, not as refused names,
    // hence no beep.
    for (const QString &typed : {u"work"_s, u"#"_s, u" # "_s, u"//"_s, u"WORK"_s})
        EXPECT_EQ(store->renameTag(u"work"_s, typed), std::nullopt) << typed.toStdString();
    EXPECT_EQ(store->notesVersion(), version);
    EXPECT_EQ(ui.beeps, 0);
}

// A new name whose written form would read back as another tag (or as no tag)
// is refused with a beep before any note changes: otherwise the rename would
// cut the tag short and spill the rest of its name into the text.
TEST_F(NoteStoreTags, RenameToANameThatWouldNotReadBackIsRefused)
{
    struct Case {
        const char *why;
        QString typed;
        QString otherText; // a second note that holds the tag
    };
    // The first five names fail whatever text surrounds the tag. The last fails only because of
    // its second note: "deep work" is a valid name, but "#work's" leaves no room for the closing
    // "#".
    const QList<Case> cases{
        {"a dot ends a tag", u"job.x"_s, u"#work"_s},
        {"a plus ends a tag", u"c++"_s, u"#work"_s},
        {"a number is no tag", u"2024"_s, u"#work"_s},
        {"a \"#\" inside the name", u"a#b"_s, u"#work"_s},
        {"a tab inside the name", u"job\tx"_s, u"#work"_s},
        {"the closing \"#\" of several words needs a blank or punctuation after it", u"deep work"_s,
         u"the #work's end"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The first note alone would rename fine; the refusal covers it too.
        const auto ids = builtIn({u"#work here"_s, c.otherText});
        // The counter belongs to the fixture and lives through the whole loop, so it starts again
        // for each case.
        ui.beeps = 0;
        // Both ways in must refuse, and each beeps once, which makes the 2 below. rewriteTag gets
        // the name already normalized, renameTag gets it as typed.
        EXPECT_FALSE(store->rewriteTag(u"work"_s, std::nullopt, TagParser::normalize(c.typed)));
        EXPECT_EQ(store->renameTag(u"work"_s, c.typed), std::nullopt);
        EXPECT_EQ(ui.beeps, 2);
        // The first note could have taken some of these names by itself; finding it unchanged
        // shows that the check covers both notes before either is written.
        EXPECT_EQ(textOf(ids[0]), u"#work here"_s);
        EXPECT_EQ(textOf(ids[1]), c.otherText);
        EXPECT_TRUE(store->dirty().isEmpty());
    }
}

TEST_F(NoteStoreTags, RemovingATagTakesOnlyItsOccurrences)
{
    const auto ids = builtIn({u"a #work b #work/x c #workshop"_s, u"#work\n```\n#work\n```\n#reading list# #Work"_s,
                              u"#work kept"_s});
    // ids[1] is listed twice and must come out the same as if listed once; ids[2] is not listed
    // and keeps its tag.
    store->removeTag(u"work"_s, {ids[0], ids[1], ids[1]});
    // The child "#work/x" goes with its parent, but the blanks around each tag stay, which leaves
    // two in a row. "#workshop" is a different tag.
    EXPECT_EQ(textOf(ids[0]), u"a  b  c #workshop"_s);
    EXPECT_EQ(textOf(ids[1]), u"\n```\n#work\n```\n#reading list# "_s);
    EXPECT_EQ(textOf(ids[2]), u"#work kept"_s);

    // deleteTag takes no list of notes, so it also reaches ids[2], which the call above left out.
    store->deleteTag(u"work"_s);
    EXPECT_EQ(textOf(ids[2]), u" kept"_s);
    store->deleteTag(u"reading list"_s);
    // A tag of several words is removed together with its closing "#"; only the blank that
    // followed it remains.
    EXPECT_EQ(textOf(ids[1]), u"\n```\n#work\n```\n "_s);
    for (const QUuid &id : ids) EXPECT_EQ(store->note(id)->modified, oldDate);
}

// A wiki link names a note, and its text stays as written: "[[#work]]" is a
// heading of the note, "[[Plan#work]]" a part of the note Plan.
TEST_F(NoteStoreTags, RenamingOrRemovingATagLeavesWikiLinksAlone)
{
    const QString text = u"#work: see [[#work]], [[Plan#work/x]] and [[a #work|#work]]\n"_s;
    const auto ids = builtIn({text, u"[[#work]] only"_s});
    // The tag comes from the "#work" at the start alone, which the colon ends. The second note has
    // nothing but a link and so has no tags.
    EXPECT_EQ(store->note(ids[0])->tags(), QStringList{u"work"_s});
    EXPECT_TRUE(store->note(ids[1])->tags().isEmpty());

    store->renameTag(u"work"_s, u"job"_s);
    EXPECT_EQ(textOf(ids[0]), u"#job: see [[#work]], [[Plan#work/x]] and [[a #work|#work]]\n"_s);
    EXPECT_EQ(textOf(ids[1]), u"[[#work]] only"_s);
    store->deleteTag(u"job"_s);
    EXPECT_EQ(textOf(ids[0]), u": see [[#work]], [[Plan#work/x]] and [[a #work|#work]]\n"_s);
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(NoteStoreTags, AddingATagAppendsItToNotesWithoutIt)
{
    const auto ids = builtIn({u"Books"_s, u"Has #reading list# already"_s, u"Only #reading list/books#\r\n"_s, u""_s});
    // The list ends with an id that belongs to no note, which must not disturb the others.
    store->addTag(u"reading list"_s, {ids[0], ids[1], ids[2], ids[3], QUuid::createUuid()});
    EXPECT_EQ(textOf(ids[0]), u"Books\n#reading list#"_s);
    EXPECT_EQ(textOf(ids[1]), u"Has #reading list# already"_s);
    // A child tag does not count as having its parent, so the tag is added. The note already ends
    // with a line break, so no second one is put in.
    EXPECT_EQ(textOf(ids[2]), u"Only #reading list/books#\r\n#reading list#"_s);
    // An empty note gets the tag with no line break before it.
    EXPECT_EQ(textOf(ids[3]), u"#reading list#"_s);
    // Unlike a rename, adding a tag counts as an edit and renews the date, but only where
    // something was added: ids[1] already had the tag and keeps its date.
    EXPECT_NE(store->note(ids[0])->modified, oldDate);
    EXPECT_EQ(store->note(ids[1])->modified, oldDate);
    EXPECT_TRUE(store->note(ids[2])->tags().contains(u"reading list"_s));
}

// ---- Favourites ----

TEST_F(NoteStoreTags, SetFavoriteAppendsMovesAndRemovesAndAlwaysWrites)
{
    makeStore();
    store->setFavorite(u"a"_s, true);
    store->setFavorite(u"b"_s, true);
    store->setFavorite(u"c"_s, true);
    // Setting a favourite again moves it to the end: a, b, c becomes a, c, b.
    store->setFavorite(u"b"_s, true);
    EXPECT_EQ(store->favorites(), (QStringList{u"a"_s, u"c"_s, u"b"_s}));
    EXPECT_EQ(store->menu().favorites(), store->favorites());
    EXPECT_TRUE(store->isFavorite(u"c"_s));
    store->setFavorite(u"c"_s, false);
    EXPECT_FALSE(store->isFavorite(u"c"_s));
    EXPECT_EQ(defaults->stringList(u"favorites"_s), (QStringList{u"a"_s, u"b"_s}));

    // Removes the stored list behind the store's back. Unsetting "x", which is no favourite,
    // leaves the list as it is, so the key can only return if the store writes even without a
    // change.
    defaults->remove(u"favorites"_s);
    store->setFavorite(u"x"_s, false);
    EXPECT_EQ(defaults->stringList(u"favorites"_s), (QStringList{u"a"_s, u"b"_s}));

    // A new store reads them back.
    makeStore();
    EXPECT_EQ(store->favorites(), (QStringList{u"a"_s, u"b"_s}));
}

TEST_F(NoteStoreTags, ReorderPutsTheShownKeysFirst)
{
    makeStore();
    for (const QString &key : {u"a"_s, u"b"_s, u"c"_s, u"d"_s}) store->setFavorite(key, true);
    // "x" is no favourite and is dropped. "b" and "d" are not named, so they follow the named keys
    // in the order they had.
    store->reorderFavorites({u"c"_s, u"a"_s, u"x"_s});
    EXPECT_EQ(store->favorites(), (QStringList{u"c"_s, u"a"_s, u"b"_s, u"d"_s}));
    EXPECT_EQ(defaults->stringList(u"favorites"_s), store->favorites());

    // Created after the first reorder, so it counts only the two calls below. "c", "a" already
    // stand in front and "x" is unknown; neither alters the order, so no change may be announced.
    QSignalSpy changes(store.get(), &NoteStore::willChange);
    store->reorderFavorites({u"c"_s, u"a"_s});
    store->reorderFavorites({u"x"_s});
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(NoteStoreTags, FavoriteKeyNamesTheFileOrTheIdentifier)
{
    const QUuid id = QUuid::fromString(u"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"_s);
    // A note without a file is known by its id, written in upper case and without braces even
    // though it was read from lower case with them.
    EXPECT_EQ(NoteStore::favoriteKey(Note(id, u"x"_s, oldDate)), u"note:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s);
    openFiles({{u"sub/n.md"_s, u"x"_s}});
    // A note from a file is known by its full path, not by the path relative to the library.
    EXPECT_EQ(NoteStore::favoriteKey(*noteAt(u"sub/n.md"_s)), u"file:"_s + path(u"sub/n.md"_s));
}

} // namespace
