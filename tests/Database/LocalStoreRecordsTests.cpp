/*
 * Writes the store's record structs into SQLite and expects them back equal, one at a time and in
 * bulk. Values go in through insert, save, insertAll or updateAll inside a store write and come
 * out through typed fetches, while plain SQL looks at the stored form behind the conversion. A
 * full-text index has to follow the note table, so the bulk tests search it after inserting and
 * after updating. Where row counts must start from zero, a test puts a new in-memory store in
 * place of the fixture's. Other tests cover unreadable rows, ids given by the database and the
 * values derived from a record's fields.
 */
#include "LocalStoreFixture.h"

#include "Database/BulkNoteWrites.h"

#include <QSet>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Checked while compiling, so a struct that no longer meets the concept stops the build here by
// name instead of deep inside a record template.
static_assert(TableRecord<StoredNote> && TableRecord<NoteMeta> && TableRecord<StoredSetting> &&
              TableRecord<NoteVersion> && TableRecord<StoredAttachment> && TableRecord<PendingDelete> &&
              TableRecord<SharedFolder> && TableRecord<MirrorFile>);

using RecordsTest = LocalStoreTest;

// The text fields all differ from one another and the optionals set here hold a value, so a text
// column that is dropped or bound in the wrong place makes the note read back unequal. The id is
// fixed; a test that stores several of these notes must give each its own.
StoredNote fullNote()
{
    StoredNote note;
    note.id = QUuid(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}"_s);
    note.relPath = u"Work/Plan.md"_s;
    note.title = u"Plan"_s;
    note.preview = u"Steps"_s;
    note.body = u"# Plan\nSteps"_s;
    // The fractions .5 and .125 are powers of two, so a double holds both times exactly and the
    // comparisons need no tolerance.
    note.createdAt = at(1.5);
    note.modifiedAt = at(1700000000.125);
    note.contentHash = u"h"_s;
    note.isTrashed = true;
    note.baseBody = u"# Plan"_s;
    note.baseHash = u"b"_s;
    // The length is given because the first byte is zero: built from the literal alone, the array
    // would end there and be empty.
    note.systemFields = QByteArray("\0\1\2", 3);
    note.needsUpload = true;
    note.zone = u"Trip|someone"_s;
    note.zonePath = u"Plan.md"_s;
    return note;
}

TEST_F(RecordsTest, EveryRecordReadsBackEqual)
{
    const StoredNote note = fullNote();
    const NoteMeta meta{note.id, true, false, at(2), at(3.25), QByteArray("m"), true};
    const StoredSetting setting{u"recipes"_s, u"[]"_s, at(4), std::nullopt, true};
    const StoredAttachment attachment{u"assets/a.png"_s, u"ff"_s, QByteArray("s"), false, u"z|o"_s};
    const PendingDelete deletion{u"Note:X"_s, std::nullopt, u"z|o"_s};
    // Not const like the others, since make leaves the participants empty and they are filled in
    // afterwards.
    SharedFolder folder = SharedFolder::make(u"z|o"_s, u"Shared/Trip"_s, u"Trip"_s, false, at(5));
    folder.participants = u"Ana\nBo"_s;
    const MirrorFile mirror{note.id, u"Work/Plan.md"_s, 42, 1700000000.5, 12, u"h"_s};
    store->write([&](DatabaseConnection &db) {
        LocalStoreRecord::insert(db, note);
        LocalStoreRecord::insert(db, meta);
        LocalStoreRecord::insert(db, setting);
        LocalStoreRecord::insert(db, attachment);
        LocalStoreRecord::insert(db, deletion);
        LocalStoreRecord::insert(db, folder);
        LocalStoreRecord::insert(db, mirror);
    });
    store->read([&](DatabaseConnection &db) {
        EXPECT_EQ(LocalStoreRecord::fetchOne<StoredNote>(db, note.primaryKey()), note);
        EXPECT_EQ(LocalStoreRecord::fetchOne<NoteMeta>(db, meta.primaryKey()), meta);
        EXPECT_EQ(LocalStoreRecord::fetchOne<StoredSetting>(db, setting.primaryKey()), setting);
        EXPECT_EQ(LocalStoreRecord::fetchOne<StoredAttachment>(db, attachment.primaryKey()), attachment);
        // Rows here are told apart by name and zone together. The table holds just this one, so
        // reading all of it is enough to find it.
        EXPECT_EQ(LocalStoreRecord::fetchAll<PendingDelete>(db), QList<PendingDelete>{deletion});
        EXPECT_EQ(LocalStoreRecord::fetchOne<SharedFolder>(db, folder.primaryKey()), folder);
        EXPECT_EQ(LocalStoreRecord::fetchOne<MirrorFile>(db, mirror.primaryKey()), mirror);
        // Identifiers are bound as the upper-case text the hand-written statements use.
        EXPECT_EQ(db.fetchValue<QString>(u"SELECT id FROM note"_s), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
        EXPECT_EQ(db.fetchValue<QString>(u"SELECT relPath FROM note WHERE id = ?"_s, LocalStoreValue::uuidText(note.id)),
                  note.relPath);
        // Dates are REAL seconds, never text.
        EXPECT_EQ(db.fetchValue<QString>(u"SELECT typeof(createdAt) || ' ' || createdAt FROM note"_s), u"real 1.5"_s);
        // SQLite keeps a storage class with each value, so typeof is what shows that a bool is
        // bound as the integer 1 and not as text such as 'true'.
        EXPECT_EQ(db.fetchValue<QString>(u"SELECT typeof(isTrashed) || ' ' || isTrashed FROM note"_s), u"integer 1"_s);
    });
    // Equal records hash alike; a changed field changes equality.
    StoredNote other = note;
    EXPECT_EQ(qHash(other), qHash(note));
    other.zonePath.reset();
    EXPECT_NE(other, note);
    // The set needs hash and equality to agree: the repeated note collapses into one entry, and
    // the copy without a zone path stays as a second.
    EXPECT_EQ(QSet<StoredNote>({note, other, note}).size(), 2);
}

// The same call inserts when the key has no row and updates when it has one. An optional that has
// been reset must be written as NULL; were it skipped, the old value would survive the update.
TEST_F(RecordsTest, SavingWritesEveryColumnAndClearsOptionals)
{
    StoredNote note = fullNote();
    store->write([&](DatabaseConnection &db) { LocalStoreRecord::save(db, note); }); // inserts
    note.zonePath.reset();
    note.systemFields.reset();
    note.title = u"Renamed"_s;
    store->write([&](DatabaseConnection &db) { LocalStoreRecord::save(db, note); }); // updates
    EXPECT_EQ(store->note(note.id), note);
    // Asking in SQL catches an empty text or blob stored where NULL belongs, which a fetch might
    // turn back into something that looks equal.
    EXPECT_EQ(countRows(*store, u"SELECT COUNT(*) FROM note WHERE zonePath IS NULL AND systemFields IS NULL"_s), 1);
    // A plain insert never replaces a row.
    EXPECT_THROW(store->write([&](DatabaseConnection &db) { LocalStore::insertNote(db, note); }), DatabaseError);
}

// Each size runs the full cycle on its own store: insert all, read and search, fail on a repeated
// key, update all, then read and search again.
TEST_F(RecordsTest, ManyInsertedOrUpdatedTogetherReadBackEqualAndAreSearchable)
{
    // Sizes around the rows one statement takes: a short last statement, an
    // exact fill, one row past it.
    for (const qsizetype count : {1, 3, 256, 257, 600}) {
        // Rows left from the size before would spoil the counts and the searches for a single
        // match.
        store = LocalStore::inMemory();
        QList<StoredNote> notes;
        for (qsizetype i = 0; i < count; ++i) {
            StoredNote note = fullNote();
            // The fixed id of fullNote would collide from the second row on.
            note.id = QUuid::createUuid();
            note.relPath = u"Work/Plan %1.md"_s.arg(i);
            note.body = u"# Plan\nword%1"_s.arg(i);
            // Rows 0, 2, 4 have no zone path and rows 1, 3, 5 have one, so a single statement has
            // to bind NULL and text in the same column without shifting the values after it.
            note.zonePath = i % 2 ? std::optional(note.relPath) : std::nullopt;
            notes.append(note);
        }
        store->write([&](DatabaseConnection &db) { LocalStoreRecord::insertAll(db, notes); });
        store->read([&](DatabaseConnection &db) {
            for (const StoredNote &note : std::as_const(notes))
                EXPECT_EQ(LocalStoreRecord::fetchOne<StoredNote>(db, note.primaryKey()), note) << count;
            EXPECT_EQ(db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s), count);
            // Index and table share their rowids, which is how a match leads back to its note. The
            // search is for a whole word: with 257 notes it looks for word256, which word25 does
            // not match.
            EXPECT_EQ(db.fetchValue<QString>(u"SELECT relPath FROM note WHERE rowid IN"
                                             u" (SELECT rowid FROM noteSearch WHERE noteSearch MATCH ?)"_s,
                                             u"word%1"_s.arg(count - 1)),
                      notes.last().relPath);
        });
        // A key that exists fails the whole statement, as a single insert does.
        EXPECT_THROW(store->write([&](DatabaseConnection &db) { LocalStoreRecord::insertAll(db, notes.mid(count - 1)); }),
                     DatabaseError);

        // Every column but the key written over, each row by its own key;
        // a record without a row adds none.
        QList<StoredNote> changed = notes;
        for (qsizetype i = 0; i < count; ++i) {
            StoredNote &note = changed[i];
            note.relPath = u"Home/Plan %1.md"_s.arg(i);
            note.body = u"# Plan\nfresh%1"_s.arg(i);
            // The notes started with this flag set, so rows 1 and 2 of every three must have it
            // cleared.
            note.needsUpload = i % 3 == 0;
            // The parity is the reverse of the insert's: rows that had a zone path lose it and the
            // others gain one, so the update is tried in both directions.
            note.zonePath = i % 2 ? std::nullopt : std::optional(note.relPath);
            note.modifiedAt = at(double(i));
        }
        // Its id is in no row, so the update must pass over it. Coming last, it is row 257 when
        // 256 notes are changed.
        StoredNote stranger = fullNote();
        stranger.id = QUuid::createUuid();
        store->write([&](DatabaseConnection &db) { LocalStoreRecord::updateAll(db, changed + QList{stranger}); });
        store->read([&](DatabaseConnection &db) {
            for (const StoredNote &note : std::as_const(changed))
                EXPECT_EQ(LocalStoreRecord::fetchOne<StoredNote>(db, note.primaryKey()), note) << count;
            EXPECT_EQ(db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s), count);
            const auto matches = [&](const QString &word) {
                // COUNT(*) gives a row even when nothing matches, so the optional can be
                // dereferenced.
                return *db.fetchValue<qint64>(u"SELECT COUNT(*) FROM noteSearch WHERE noteSearch MATCH ?"_s, word);
            };
            EXPECT_EQ(matches(u"fresh%1"_s.arg(count - 1)), 1);
            // The old word must be gone. An update that only added the new text to the index would
            // still find the note by words it no longer has.
            EXPECT_EQ(matches(u"word%1"_s.arg(count - 1)), 0);
        });
        // The index holds what the rows hold, no more.
        store->write([](DatabaseConnection &db) {
            // The command has no result to compare; FTS5 reports a damaged index by failing the
            // statement, and the exception then fails the test.
            db.execute(u"INSERT INTO noteSearch (noteSearch) VALUES ('integrity-check')"_s);
        });
    }
}

// Runs bulk writes that succeed and one that fails under each starting configuration, then
// compares settings, cache size, rows and index with what they should be.
TEST_F(RecordsTest, BulkNoteWritesLeaveTheSettingsAsTheyWereAndTheIndexWhole)
{
    // The index's own settings the bulk writes change for a while.
    const QString stored = u"SELECT group_concat(k || '=' || v, ' ') FROM (SELECT k, v FROM noteSearch_config "
                           u"WHERE k IN ('automerge', 'hashsize') ORDER BY k)"_s;
    const QString cacheSize = u"PRAGMA cache_size"_s;
    const auto notesNamed = [](const QString &word, qsizetype count) {
        QList<StoredNote> notes;
        for (qsizetype i = 0; i < count; ++i) {
            StoredNote note = fullNote();
            note.id = QUuid::createUuid();
            note.relPath = u"Plan %1.md"_s.arg(i);
            // Word and number are joined without a space, so each note carries one word of its
            // own, such as word7.
            note.body = u"# Plan\n%1%2"_s.arg(word).arg(i);
            notes.append(note);
        }
        return notes;
    };
    // No settings of the table's own (FTS5's defaults), one, and both.
    const QList<QList<std::pair<QString, qint64>>> cases = {
        {}, {{u"automerge"_s, 8}}, {{u"automerge"_s, 2}, {u"hashsize"_s, 3 << 20}}};
    for (const auto &settings : cases) {
        store = LocalStore::inMemory();
        store->write([&](DatabaseConnection &db) {
            for (const auto &[name, value] : settings)
                db.execute(u"INSERT INTO noteSearch (noteSearch, rank) VALUES (?, ?)"_s, name, value);
        });
        const auto before = store->write([&](DatabaseConnection &db) { return db.fetchValue<QString>(stored); });
        SCOPED_TRACE(before.value_or(u"none"_s).toStdString());
        // The cache size belongs to a connection and not to the file, so it is read through write,
        // on the connection whose value the bulk writes would change.
        const auto cacheBefore = store->write([&](DatabaseConnection &db) { return db.fetchValue<qint64>(cacheSize); });
        // More rows than one statement takes, then all of them changed.
        QList<StoredNote> notes = notesNamed(u"word"_s, 1200);
        QList<StoredNote> changed = notes;
        for (qsizetype i = 0; i < changed.size(); ++i) changed[i].body = u"# Plan\nfresh%1"_s.arg(i);
        // Both runs share one transaction, and the second begins with the settings the first has
        // put back.
        store->write([&](DatabaseConnection &db) {
            BulkNoteWrites::run(db, [&] { LocalStoreRecord::insertAll(db, notes); });
            BulkNoteWrites::run(db, [&] { LocalStoreRecord::updateAll(db, changed); });
        });
        // A write that fails leaves neither its rows nor its setting.
        const QList<StoredNote> lost = notesNamed(u"lost"_s, 300);
        EXPECT_THROW(store->write([&](DatabaseConnection &db) {
            BulkNoteWrites::run(db, [&] {
                LocalStoreRecord::insertAll(db, lost);
                // Repeats a key inserted just before. The failure comes when 300 rows are already
                // in and the settings are changed, and the exception has to leave both run and
                // write.
                LocalStoreRecord::insertAll(db, lost.mid(0, 1));
            });
        }),
                     DatabaseError);
        store->write([&](DatabaseConnection &db) {
            EXPECT_EQ(db.fetchValue<QString>(stored), before);
            EXPECT_EQ(db.fetchValue<qint64>(cacheSize), cacheBefore);
            EXPECT_EQ(db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s), 1200);
            const auto matches = [&](const QString &word) {
                return *db.fetchValue<qint64>(u"SELECT COUNT(*) FROM noteSearch WHERE noteSearch MATCH ?"_s, word);
            };
            EXPECT_EQ(matches(u"fresh1199"_s), 1);
            EXPECT_EQ(matches(u"word1199"_s), 0);
            // The index is rolled back along with the table; otherwise it would hold words of
            // notes that do not exist.
            EXPECT_EQ(matches(u"lost0"_s), 0);
            db.execute(u"INSERT INTO noteSearch (noteSearch) VALUES ('integrity-check')"_s);
        });
    }
}

// A record without an id lets SQLite number the row. Inserting does not write the number back into
// the struct, so the same value can go in twice and gives two rows.
TEST_F(RecordsTest, VersionIdsComeFromTheDatabase)
{
    const NoteVersion version{std::nullopt, QUuid::createUuid(), u"old"_s, at(7)};
    store->write([&](DatabaseConnection &db) {
        LocalStoreRecord::insert(db, version);
        LocalStoreRecord::insert(db, version);
    });
    EXPECT_FALSE(version.id.has_value());
    const auto stored = store->read([&](DatabaseConnection &db) { return LocalStore::versions(db, version.noteID); });
    // An assertion and not an expectation, because the lines below index into the list.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].id, 2); // newest first: equal times, the later insert
    EXPECT_EQ(stored[1].id, 1);
    EXPECT_EQ(stored[1].body, u"old"_s);
}

// A value that cannot be converted must raise an error, not turn into a default or make the row
// vanish from the result.
TEST_F(RecordsTest, RowsThatCannotBeReadFailTheFetch)
{
    // Gives the fixture's store a row for the last check to read, and lends its id to the stores
    // that get corrupted.
    const QUuid id = addNote(u"text"_s);
    const QList<std::pair<const char *, QString>> corruptions = {
        {"text date", u"UPDATE note SET modifiedAt = 'yesterday'"_s},
        {"id that is no UUID", u"UPDATE note SET id = 'note-1'"_s},
    };
    for (const auto &[what, sql] : corruptions) {
        SCOPED_TRACE(what);
        // A store for each corruption, so that one broken column cannot hide whether the other is
        // noticed.
        auto broken = LocalStore::inMemory();
        broken->createNote(u"text"_s, std::nullopt, id, at(1));
        // SQLite accepts this: a text that does not look like a number stays text even in a REAL
        // column.
        broken->write([&](DatabaseConnection &db) { db.execute(sql); });
        EXPECT_THROW(broken->allNotes(), DatabaseError);
        EXPECT_THROW(broken->noteList(false).result(), DatabaseError);
    }
    // A missing column fails the fetch too.
    EXPECT_THROW(store->read([](DatabaseConnection &db) {
        return LocalStoreRecord::fetch<StoredNote>(db, u"SELECT id, body FROM note"_s);
    }),
                 DatabaseError);
}

TEST(SharedFolderRecord, DefaultsAndDerivedFields)
{
    SharedFolder folder = SharedFolder::make(u"z|o"_s, u"Shared/T"_s, u"T"_s, true, at(9));
    EXPECT_EQ(folder.permission, u"readWrite"_s);
    EXPECT_EQ(folder.participants, QString());
    EXPECT_TRUE(folder.needsUpload);
    EXPECT_FALSE(folder.systemFields);
    EXPECT_EQ(folder.id(), u"z|o"_s);
    folder.permission = u"readOnly"_s;
    EXPECT_FALSE(folder.isReadOnly()); // the owner always writes
    folder.isOwner = false;
    EXPECT_TRUE(folder.isReadOnly());
    // Names are separated by line breaks and empty lines are dropped: the text splits into Ana, an
    // empty part, Bo and an empty part, and two names remain.
    folder.participants = u"Ana\n\nBo\n"_s;
    EXPECT_EQ(folder.participantNames(), (QStringList{u"Ana"_s, u"Bo"_s}));
}

// The folder is what stands before the last slash, and it is empty for a path without one. The
// full record and the list row must give the same answer.
TEST(NoteRows, FolderPaths)
{
    const QList<std::pair<QString, QString>> cases = {
        {u"a/b/c.md"_s, u"a/b"_s}, {u"c.md"_s, QString()}, {u"Shared/Trip/x.md"_s, u"Shared/Trip"_s}};
    for (const auto &[path, folder] : cases) {
        StoredNote note;
        note.relPath = path;
        EXPECT_EQ(note.folderPath(), folder);
        EXPECT_EQ(NoteListRow{.relPath = path}.folderPath(), folder);
    }
}

} // namespace
