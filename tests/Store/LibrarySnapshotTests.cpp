/*
 * Checks the saved picture of a note library: a property-list file, one for a root folder, from
 * which a store shows its notes before it has scanned the disk. The first tests call the writer
 * and the readers straight, with records made in memory. A second group feeds the same bytes to
 * the direct reader and to the decoder that goes through a map, and wants one answer from both,
 * even for damaged data. The fixture tests run a whole store: open a library, call saveNow so that
 * the file exists, make a new store, and see that the scan after the snapshot puts right what no
 * longer holds.
 */
#include "NoteStoreFixture.h"

#include "Platform/FileIO.h"
#include "Platform/PropertyList.h"
#include "Store/LibrarySnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <random>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Makes a stored record from text by way of a real Note, so that its tags, to-dos and head are
// read as in the program. Each call draws a new id, so two records of the same text still differ:
// compare a reading with the snapshot that was written, not with one built again. The snapshot
// must exist, as it is dereferenced unchecked.
Note::Snapshot record(const QString &file, const QString &text)
{
    // The odd 123 milliseconds make a loss of precision show: a date stored in whole seconds would
    // come back unequal.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    Note note(QUuid::createUuid(), text, when, when.addSecs(60), file);
    return *note.snapshot();
}

} // namespace

TEST(LibrarySnapshot, WritesAndReadsItsFile)
{
    TempDir data, root;
    LibrarySnapshot snapshot;
    snapshot.root = root.path();
    snapshot.folders = {u"A"_s, u"A/B"_s};
    snapshot.notes = {record(root.file(u"A/one.md"_s), u"# One\n- [ ] task @today #tag [[Link]]"_s),
                      record(root.file(u"two.md"_s), u"two"_s)};
    LibrarySnapshot::write(snapshot, root.path(), data.path());

    // The name is a run of 1 to 16 lower-case hex digits, as many as a 64-bit number can need,
    // without leading zeros being required.
    const QString file = LibrarySnapshot::fileURL(root.path(), data.path());
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(QRegularExpression(u"/Snapshots/[0-9a-f]{1,16}\\.plist$"_s).match(file).hasMatch());
    // Two spellings of one folder share the file.
    EXPECT_EQ(LibrarySnapshot::fileURL(root.path() + u"/A/.."_s, data.path()), file);
    // Asked for with a slash at the end, while the stored root has none: the check of the root
    // must not fail over the spelling.
    const auto read = LibrarySnapshot::read(root.path() + u"/"_s, data.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, snapshot);
}

// Each case starts from one good encoding and spoils a single thing, so a refusal can be put down
// to that thing. The answer to each is no snapshot at all, never a part of one.
TEST(LibrarySnapshot, FilesThatDoNotFitAreIgnored)
{
    TempDir data, root, other;
    const QString file = LibrarySnapshot::fileURL(root.path(), data.path());
    LibrarySnapshot good;
    good.root = root.path();
    good.notes = {record(root.file(u"a.md"_s), u"a"_s)};
    const QVariantMap encoded = good.encoded();

    // With no data the case leaves no file at the path, which must read like a file that does not
    // fit.
    struct Case {
        const char *name;
        std::optional<QByteArray> data;
    };
    QVariantMap older = encoded, newer = encoded, noNotes = encoded, otherRoot = encoded, badNote = encoded;
    // An older snapshot holds tags and to-dos read by older rules.
    older.insert(u"version"_s, LibrarySnapshot::currentVersion - 1);
    newer.insert(u"version"_s, LibrarySnapshot::currentVersion + 1);
    noNotes.remove(u"notes"_s);
    otherRoot.insert(u"root"_s, other.path());
    badNote.insert(u"notes"_s, QVariantList{QVariantMap{{u"id"_s, u"x"_s}}});
    const QList<Case> cases = {
        {"an older version", PropertyList::encodeBinary(older)},
        {"a newer version", PropertyList::encodeBinary(newer)},
        {"no notes", PropertyList::encodeBinary(noNotes)},
        {"another root", PropertyList::encodeBinary(otherRoot)},
        {"a broken record", PropertyList::encodeBinary(badNote)},
        {"not a property list", QByteArray("garbage")},
        {"no file", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the case before, or "no file" would read what "not a property
        // list" left behind.
        QFile::remove(file);
        if (c.data) {
            // Nothing has been written to this data folder by the snapshot code yet, so its
            // subfolder has to be made first.
            FileIO::createDirectory(QFileInfo(file).absolutePath());
            FileIO::writeData(*c.data, file);
        }
        EXPECT_FALSE(LibrarySnapshot::read(root.path(), data.path()));
    }
}

// Writes 14 records and expects three back, in the order they were given. One bad path costs only
// its own record, unlike a broken record, which costs the file. The test looks at writing and
// reading together and does not tell which of them drops a record.
TEST(LibrarySnapshot, RecordsOutsideTheRootAreDropped)
{
    TempDir data, root;
    LibrarySnapshot snapshot;
    snapshot.root = root.path();
    // The last of these lies in a sibling folder whose name is the root's plus "x": comparing the
    // start of the path without the slash after the root would let it in. The "../" one also
    // starts with the root's text, yet leads out of it.
    snapshot.notes = {record(root.file(u"inside.md"_s), u"inside"_s), record(u"/etc/passwd"_s, u"x"_s),
                      record(root.file(u"../escape.md"_s), u"x"_s), record(root.path() + u"x/y.md"_s, u"x"_s)};
    // Inside, but not as the scan spells a path: no record may stand for a
    // file under a second name.
    for (const QString &odd : {u"sub/../inside.md"_s, u"/inside.md"_s, u"./inside.md"_s, u"sub/./a.md"_s, u"sub/"_s,
                               u"sub/."_s, u"sub/.."_s, u"sub//a.md"_s})
        snapshot.notes.append(record(root.path() + u'/' + odd, u"x"_s));
    // Dots within a name are no "." or ".." part.
    snapshot.notes.append(record(root.file(u".hidden/a..b.md"_s), u"dots"_s));
    snapshot.notes.append(record(root.file(u"sub/..md"_s), u"dots"_s));
    LibrarySnapshot::write(snapshot, root.path(), data.path());
    const auto read = LibrarySnapshot::read(root.path(), data.path());
    ASSERT_TRUE(read);
    QStringList kept;
    for (const Note::Snapshot &note : read->notes) kept.append(note.path);
    EXPECT_EQ(kept, (QStringList{root.file(u"inside.md"_s), root.file(u".hidden/a..b.md"_s), root.file(u"sub/..md"_s)}));
}

using LaunchSnapshot = NoteStoreFixture;

// Goes through a second launch. The first store reads four files and saves; then, with no store
// alive, one file is edited, one deleted, one added and a folder made. The second store must first
// show the old four notes without reading a file, then end with the state on disk.
TEST_F(LaunchSnapshot, SecondOpenShowsTheSnapshotThenTheScanCorrectsIt)
{
    // An hour back, so that the added file, dated now, is plainly newer than the others in the
    // order of titles checked at the end.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    for (const char *name : {"same.md", "Sub/kept.md", "edited.md", "deleted.md"}) {
        writeFile(path(QString::fromUtf8(name)), QByteArray("# ") + name);
        setModified(path(QString::fromUtf8(name)), base);
    }
    // Pins are kept in the defaults by path relative to the library, not in the note file. They
    // are set before the store is made, so both launches find them.
    defaults->set(u"pins:"_s + library.path(), QStringList{u"Sub/kept.md"_s});
    makeStore();
    open();
    ASSERT_EQ(store->notes().size(), 4);
    // Ids by full path, to see later that a note keeps its identity over a restart.
    QHash<QString, QUuid> ids;
    for (const Note &note : store->notes()) ids.insert(*note.filePath(), note.id);
    const QStringList before = titles();
    // Writes the snapshot now; the second launch depends on it, which the next line makes sure of.
    store->saveNow();
    ASSERT_TRUE(QFile::exists(LibrarySnapshot::fileURL(library.path(), store->dataFolder())));
    store.reset();

    // Meanwhile, on disk.
    writeFile(path(u"edited.md"_s), "# edited again");
    // A date ten seconds on makes the change plain to the rescan however quickly the test runs;
    // files rewritten within the same second can pass as unchanged.
    setModified(path(u"edited.md"_s), base.addSecs(10));
    ASSERT_TRUE(QFile::remove(path(u"deleted.md"_s)));
    writeFile(path(u"added.md"_s), "# added");
    QDir().mkpath(path(u"New folder"_s));

    makeStore();
    // The counter belongs to the class and runs on from the first store, so only differences from
    // here mean anything.
    const qint64 readsBefore = NoteStore::fileReads();
    std::optional<qint64> readsWhenShown;
    QStringList shown;
    QObject context;
    // Connected before the opening, because the first showing of the notes happens during it.
    QObject::connect(store.get(), &NoteStore::notesChanged, &context, [&] {
        // Keeps the first signal that comes with notes and passes over the later ones, by which
        // time the scan may have changed the list.
        if (readsWhenShown || store->notes().isEmpty()) return;
        readsWhenShown = NoteStore::fileReads() - readsBefore;
        shown = titles();
        // Showing the list must not load the text of a note either: titles, ids and pins have to
        // come without it.
        EXPECT_EQ(store->bodies()->sourceReads(), 0);
        for (const Note &note : store->notes()) EXPECT_EQ(note.id, ids.value(*note.filePath()));
        EXPECT_TRUE(noteAt(u"Sub/kept.md"_s)->pinned);
    });
    open();

    ASSERT_TRUE(readsWhenShown);
    EXPECT_EQ(*readsWhenShown, 0);
    EXPECT_EQ(shown, before);

    // The rescan that follows read the two files that changed, nothing else.
    EXPECT_EQ(NoteStore::fileReads() - readsBefore, 2);
    // The pinned note leads, then the newest: added (now), edited (ten seconds after the base
    // date), same (the base date). The deleted note is gone.
    EXPECT_EQ(titles(), (QStringList{u"Sub/kept.md"_s, u"added"_s, u"edited again"_s, u"same.md"_s}));
    // The text changed but the path did not, so the note is still the same one.
    EXPECT_EQ(noteAt(u"edited.md"_s)->id, ids.value(path(u"edited.md"_s)));
    EXPECT_EQ(noteAt(u"same.md"_s)->id, ids.value(path(u"same.md"_s)));
    // A folder without notes counts too, so the set cannot be worked out from the note paths
    // alone.
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Sub"_s, u"New folder"_s}));
    EXPECT_TRUE(noteAt(u"Sub/kept.md"_s)->pinned);
}

namespace {

// Records with every optional part of a to-do and of a head, and a locked note.
LibrarySnapshot richSnapshot(const QString &root)
{
    LibrarySnapshot snapshot;
    snapshot.root = root;
    snapshot.folders = {u"A"_s, u"Ünïcode"_s};
    // The text gives two to-dos. The one built by hand below is added as the third and last, and
    // other tests rely on that place to find the to-do with every optional part.
    Note::Snapshot full = record(root + u"/A/full.md"_s, u"# Title\n- [ ] plain\n  - [x] nested #tag [[Link]]"_s);
    NoteTask task;
    task.line = 7;
    // The tick is outside ASCII, and a binary property list stores such text as UTF-16 and not as
    // single bytes, so both forms of string get read. The folder "Ünïcode" does the same.
    task.text = task.key = u"Pay rent ✓"_s;
    task.indent = 2;
    task.isEvening = true;
    task.when = QDateTime::fromMSecsSinceEpoch(1800000000000);
    task.remind = QDateTime::fromMSecsSinceEpoch(1800000000500);
    task.due = QDateTime::fromMSecsSinceEpoch(1800086400000);
    // An interval of 2, the unit week and two weekdays: all three parts of the stored rule are
    // filled.
    task.recurrence = Recurrence(2, Recurrence::Unit::week, {2, 5});
    task.parentLine = 1;
    task.depth = 1;
    full.tasks = full.tasks.list() + QList<NoteTask>{task};
    Note::Snapshot locked = record(root + u"/locked.md"_s, u"secret"_s);
    locked.isLocked = true;
    locked.head.lockedTitle = u"Locked title"_s;
    locked.head.headingTitle = u""_s;
    snapshot.notes = {full, locked, record(root + u"/empty.md"_s, QString())};
    // With the three above this makes 153 records.
    for (int i = 0; i < 150; ++i) // enough records for several parallel runs
        snapshot.notes.append(record(root + u"/n%1.md"_s.arg(i), u"- [ ] task %1 @today"_s.arg(i)));
    return snapshot;
}

// Both ways of reading a file give the same answer.
void expectSameReading(const QByteArray &data)
{
    const auto fast = LibrarySnapshot::fromPropertyList(data);
    const auto value = PropertyList::decode(data);
    const auto keyed = value ? LibrarySnapshot::decoded(*value) : std::nullopt;
    // A failed ASSERT leaves only this helper; the caller goes on with its next case.
    ASSERT_EQ(fast.has_value(), keyed.has_value());
    if (fast) {
        EXPECT_EQ(*fast, *keyed);
    }
}

} // namespace

// The record that cannot be stored is left out while the rest of the file is still written, so one
// strange date does not cost the library its quick start.
TEST_F(LaunchSnapshot, ANoteWithADateTheFileCannotCarryIsLeftToTheScan)
{
    writeFile(path(u"a.md"_s), "# A");
    writeFile(path(u"future.md"_s), "# Future");
    setModified(path(u"future.md"_s), QDateTime(QDate(2100, 1, 1), QTime(12, 0)));
    makeStore();
    open();
    store->saveNow();
    const auto written = LibrarySnapshot::read(library.path(), store->dataFolder());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->notes.size(), 1);
    EXPECT_EQ(written->notes.first().path, path(u"a.md"_s));

    // The next opening shows the snapshot, and its rescan finds the other note.
    makeStore();
    open();
    // Right after opening only the note from the snapshot is certain to be listed, so this waits
    // for the rescan to bring the second.
    ASSERT_TRUE(waitUntil([&] { return store->notes().size() == 2; }, 5000));
    EXPECT_EQ(titles(), (QStringList{u"A"_s, u"Future"_s}));
}

// Fixes what the direct reader accepts. Each case names the expected answer and is then also held
// against the keyed decoder: agreement alone would not show that both are wrong in the same way.
TEST(LibrarySnapshot, DirectReadingMatchesTheKeyedForm)
{
    const LibrarySnapshot snapshot = richSnapshot(u"/home/a/Notes"_s);
    const QVariantMap good = snapshot.encoded();
    const auto encoded = PropertyList::encodeBinary(good);
    ASSERT_TRUE(encoded);
    const auto read = LibrarySnapshot::fromPropertyList(*encoded);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, snapshot);

    // Changes to one note record, one task or one head; each read both ways.
    const auto withNote = [&](const std::function<void(QVariantMap &)> &change) {
        QVariantMap top = good;
        QVariantList notes = top.value(u"notes"_s).toList();
        QVariantMap note = notes.first().toMap();
        change(note);
        notes[0] = note;
        top.insert(u"notes"_s, notes);
        return top;
    };
    // Takes the last to-do because it is the one with all optional parts, so there is something to
    // remove or replace.
    const auto withTask = [&](const std::function<void(QVariantMap &)> &change) {
        return withNote([&](QVariantMap &note) {
            QVariantList tasks = note.value(u"tasks"_s).toList();
            QVariantMap task = tasks.last().toMap();
            change(task);
            tasks.last() = task;
            note.insert(u"tasks"_s, tasks);
        });
    };
    // Captures by value: the key and the value are often temporaries that are gone by the time the
    // returned function runs.
    const auto set = [](const QString &key, const QVariant &value) {
        return [=](QVariantMap &map) { map.insert(key, value); };
    };
    const auto drop = [](const QString &key) { return [=](QVariantMap &map) { map.remove(key); }; };
    QVariantMap topMissing = good, topVersionText = good, topExtra = good;
    topMissing.remove(u"folders"_s);
    topVersionText.insert(u"version"_s, u"1"_s);
    // The unknown value is a list of mixed kinds, so the reader has to pass over nested data and
    // not just a single value.
    topExtra.insert(u"extra"_s, QVariantList{1, u"x"_s});

    // Numbers go by value, not by kind: 12.0 reads as the count 12, 12.5 is refused, and so is 1
    // << 40 (1099511627776), which is beyond an int's 2147483647. Unknown keys are passed over,
    // missing required ones are not. The braced identifier is 36 characters long, as a plain one
    // is, so a test of the length alone would let it through.
    const struct {
        const char *name;
        QVariantMap value;
        bool readable;
    } cases[] = {
        {"a missing top-level key", topMissing, false},
        {"a version as text", topVersionText, false},
        {"an unknown top-level key", topExtra, true},
        {"a missing record key", withNote(drop(u"wordCount"_s)), false},
        {"a count as text", withNote(set(u"todoDone"_s, u"1"_s)), false},
        {"a whole real as a count", withNote(set(u"wordCount"_s, 12.0)), true},
        {"a fractional real as a count", withNote(set(u"wordCount"_s, 12.5)), false},
        {"a count beyond int", withNote(set(u"wordCount"_s, qint64(1) << 40)), false},
        {"a lower-case identifier", withNote(set(u"id"_s, u"0123abcd-0000-4000-8000-00000000000a"_s)), true},
        {"a braced identifier", withNote(set(u"id"_s, u"{0123ABCD-0000-4000-8000-0000000000}"_s)), false},
        {"a date as a number", withNote(set(u"created"_s, 5)), false},
        {"a tag that is no text", withNote(set(u"tags"_s, QVariantList{u"a"_s, 1})), false},
        {"a stamp without a hash", withNote(set(u"stamp"_s, QVariantMap{{u"length"_s, 3}})), false},
        {"a head without a snippet", withNote([](QVariantMap &n) {
             QVariantMap head = n.value(u"head"_s).toMap();
             head.remove(u"snippetAll"_s);
             n.insert(u"head"_s, head);
         }), false},
        {"a title that is no text", withNote([](QVariantMap &n) {
             QVariantMap head = n.value(u"head"_s).toMap();
             head.insert(u"headingTitle"_s, true);
             n.insert(u"head"_s, head);
         }), false},
        {"an unknown record key", withNote(set(u"colour"_s, u"red"_s)), true},
        {"a task without its key", withTask(drop(u"key"_s)), false},
        {"a task's date as text", withTask(set(u"due"_s, u"tomorrow"_s)), false},
        {"a task without its optional parts", withTask([](QVariantMap &t) {
             // These five are the parts a to-do may lack; "key" above is not one of them.
             for (const QString &key : {u"when"_s, u"remind"_s, u"due"_s, u"recurrence"_s, u"parentLine"_s})
                 t.remove(key);
         }), true},
        {"a repeat rule of an unknown unit", withTask(set(u"recurrence"_s,
             QVariantMap{{u"interval"_s, 1}, {u"unit"_s, u"fortnight"_s}, {u"weekdays"_s, QVariantList{}}})), false},
        {"a repeat rule's weekday as a whole real", withTask(set(u"recurrence"_s,
             QVariantMap{{u"interval"_s, 1}, {u"unit"_s, u"week"_s}, {u"weekdays"_s, QVariantList{2.0}}})), true},
        {"a repeat rule's weekday as text", withTask(set(u"recurrence"_s,
             QVariantMap{{u"interval"_s, 1}, {u"unit"_s, u"week"_s}, {u"weekdays"_s, QVariantList{u"2"_s}}})), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = PropertyList::encodeBinary(c.value);
        ASSERT_TRUE(data);
        EXPECT_EQ(LibrarySnapshot::fromPropertyList(*data).has_value(), c.readable);
        expectSameReading(*data);
    }
}

// Spoils a valid file in three ways by turns and checks only that both readers agree. No answer is
// fixed beforehand, as a changed byte may fall where the file still reads, for instance within a
// title.
TEST(LibrarySnapshot, DamagedFilesReadAlikeAndNeverCrash)
{
    const auto valid = PropertyList::encodeBinary(richSnapshot(u"/home/a/Notes"_s).encoded());
    ASSERT_TRUE(valid);
    // A fixed seed gives the same damage on each run, so a failing round can be had again.
    std::mt19937 random(16122026);
    for (int round = 0; round < rounds(600); ++round) {
        QByteArray damaged = *valid;
        // A number from 0 to n - 1; n must not be 0. Used as the new length, it cuts off at least
        // one byte.
        const auto pick = [&](qsizetype n) { return qsizetype(random() % quint64(n)); };
        if (round % 3 == 2) {
            damaged.truncate(pick(damaged.size()));
        } else {
            // Every third round may hit any byte, the next only the last 600. A binary property
            // list ends with its offset table and trailer, which lead to all the rest, and hits
            // spread over the whole file would seldom land there.
            const qsizetype span = round % 3 == 0 ? damaged.size() : std::min<qsizetype>(damaged.size(), 600);
            // Overwrites one to four bytes, counted back from the end: a pick of 0 is the last
            // byte, span - 1 the first of the range.
            for (int i = 0, n = 1 + int(random() % 4); i < n; ++i)
                damaged[damaged.size() - 1 - pick(span)] = char(random());
        }
        SCOPED_TRACE(round);
        expectSameReading(damaged);
    }
}

TEST(LibrarySnapshot, ToDosReadOnFirstAskAreTheStoredOnesAndABrokenListFailsOnlyItsNote)
{
    TempDir data, root;
    const LibrarySnapshot snapshot = richSnapshot(root.path());
    LibrarySnapshot::write(snapshot, root.path(), data.path());
    // The last argument puts off the to-dos: the notes are listed at once and each list is read
    // when first asked for.
    const auto later = LibrarySnapshot::read(root.path(), data.path(), true);
    ASSERT_TRUE(later);
    ASSERT_EQ(later->notes.size(), snapshot.notes.size());
    // A reference into the reading itself, so that the change from pending to read can be watched
    // on the same list.
    const TaskList &first = later->notes.first().tasks;
    EXPECT_TRUE(first.isPending());
    // Two from the text and the one added by hand.
    EXPECT_EQ(first.size(), 3);
    // The file is replaced (as every write does) before the to-dos are asked for:
    // they are still the ones the listed notes were read with.
    LibrarySnapshot other = snapshot;
    other.notes.first().tasks = QList<NoteTask>{};
    LibrarySnapshot::write(other, root.path(), data.path());
    // Comparing asks for the to-dos of the notes, so after it the list is no longer pending.
    EXPECT_EQ(*later, snapshot);
    EXPECT_FALSE(first.isPending());
    // Read with them: the undone to-do that reminds (the other two are done
    // or remind of nothing), as the list made from the text gives it.
    const QList<TaskList::Reminder> reminding = {{1800000000500, 2}};
    EXPECT_EQ(first.reminders(), reminding);
    EXPECT_EQ(snapshot.notes.first().tasks.reminders(), reminding);

    // One to-do without its key: the eager reading refuses the whole file; read
    // later, only that note's to-dos fail, its count stays and its note is no
    // snapshot record (so it is read from its file).
    QVariantMap top = snapshot.encoded();
    QVariantList notes = top.value(u"notes"_s).toList();
    QVariantMap note = notes.first().toMap();
    QVariantList tasks = note.value(u"tasks"_s).toList();
    QVariantMap task = tasks.last().toMap();
    task.remove(u"key"_s);
    tasks.last() = task;
    note.insert(u"tasks"_s, tasks);
    notes.first() = note;
    top.insert(u"notes"_s, notes);
    const auto broken = PropertyList::encodeBinary(top);
    ASSERT_TRUE(broken);
    EXPECT_FALSE(LibrarySnapshot::fromPropertyList(*broken));
    const auto read = LibrarySnapshot::fromPropertyListTasksLater(*broken, {});
    ASSERT_TRUE(read);
    const Note brokenNote(read->notes.first(), {});
    EXPECT_FALSE(brokenNote.readTasks());
    EXPECT_TRUE(brokenNote.tasks().isEmpty());
    EXPECT_TRUE(brokenNote.reminders().isEmpty());
    EXPECT_EQ(brokenNote.todoTotal(), 3);
    EXPECT_FALSE(brokenNote.snapshot());
    // Starts at 1, as only the first record was broken; the other 152 must read as if nothing had
    // happened.
    for (qsizetype i = 1; i < read->notes.size(); ++i) {
        const Note n(read->notes[i], {});
        // Asking for the reminders reads the list.
        EXPECT_EQ(n.reminders(), snapshot.notes[i].tasks.reminders()) << i;
        ASSERT_TRUE(n.readTasks()) << i;
        EXPECT_EQ(n.tasks(), snapshot.notes[i].tasks.list()) << i;
        EXPECT_TRUE(n.snapshot()) << i;
    }
}

// The same fault seen from the store: a note whose stored to-dos fail is read again from its file,
// the other note is not, and the next save makes the snapshot whole.
TEST_F(LaunchSnapshot, ANoteWhoseStoredToDosDoNotReadIsReadFromItsFile)
{
    writeFile(path(u"a.md"_s), "# A\n- [ ] one\n- [x] two");
    writeFile(path(u"b.md"_s), "# B\n- [ ] three @today");
    makeStore();
    open();
    store->saveNow();
    // The first store has to be gone before its file is replaced and a second one opened on the
    // same library.
    store.reset();

    // The snapshot as written, with b's to-do made unreadable.
    const QString dataFolder = data.file(u"data"_s);
    const QString file = LibrarySnapshot::fileURL(library.path(), dataFolder);
    const auto written = LibrarySnapshot::read(library.path(), dataFolder);
    ASSERT_TRUE(written);
    QVariantMap top = written->encoded();
    QVariantList notes = top.value(u"notes"_s).toList();
    // By reference, as the changed record is put back into the list through item.
    for (QVariant &item : notes) {
        QVariantMap note = item.toMap();
        if (!note.value(u"path"_s).toString().endsWith(u"/b.md"_s)) continue;
        QVariantList tasks = note.value(u"tasks"_s).toList();
        ASSERT_EQ(tasks.size(), 1);
        // The list keeps its one entry, so its length still matches the stored count; only the
        // entry itself cannot be read.
        tasks.first() = QVariantMap{{u"line"_s, u"not a number"_s}};
        note.insert(u"tasks"_s, tasks);
        item = note;
    }
    top.insert(u"notes"_s, notes);
    FileIO::writeData(*PropertyList::encodeBinary(top), file);

    makeStore();
    const qint64 readsBefore = NoteStore::fileReads();
    open();
    // A broken list counts as empty, so one to-do here means that the file itself has been read.
    // The note is looked for first, since it may not be listed yet.
    ASSERT_TRUE(waitUntil([&] { return noteAt(u"b.md"_s) && noteAt(u"b.md"_s)->tasks().size() == 1; }, 10000));
    settle();
    EXPECT_EQ(noteAt(u"b.md"_s)->tasks().first().text, u"three"_s);
    EXPECT_EQ(noteAt(u"a.md"_s)->tasks().size(), 2);
    EXPECT_EQ(noteAt(u"a.md"_s)->todoDone(), 1);
    // Only b was read again.
    EXPECT_EQ(NoteStore::fileReads() - readsBefore, 1);

    store->saveNow();
    const auto again = LibrarySnapshot::read(library.path(), dataFolder);
    ASSERT_TRUE(again);
    // A note whose to-dos do not read gives no record, so two records show that b was fully
    // mended.
    EXPECT_EQ(again->notes.size(), 2);
}
