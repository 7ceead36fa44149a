/*
 * Checks the path from rows in the local store to signatures, and from signatures to notes. Most
 * tests put rows in the fixture's store first, read their signatures back through SyncedLibrary
 * and hand those to loadNotes, whose result is looked up by note id. One test builds a note from a
 * signature and a text alone, without a row. The last test follows a note whose text is fetched
 * through a BodyLoader only when asked for.
 */
#include "LocalStoreFixture.h"

#include "Database/SyncedLibrary.h"
#include "Store/BodyLoader.h"

#include <QSet>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using SyncedLibraryTest = LocalStoreTest;

TEST_F(SyncedLibraryTest, SignaturesOfEveryRow)
{
    const QUuid plain = addNote(u"# Plain"_s, u"Work/Plain.md"_s, 10);
    const QUuid flagged = addNote(u"# Flagged"_s, {}, 20);
    store->setPinned(flagged, true, at(1));
    store->setFavorite(flagged, true, at(1));
    store->setTrashed(flagged, true, at(30));

    const auto all = store->read([](DatabaseConnection &db) { return SyncedLibrary::allSignatures(db); });
    ASSERT_EQ(all.size(), 2);
    // Nothing touched this note after it was added, so both its times are at(10).
    const SyncedLibrary::Signature expected{plain, u"Work/Plain.md"_s, row(plain).contentHash, false, at(10), at(10),
                                            false, false};
    EXPECT_TRUE(all.contains(expected)); // no flag row reads as neither pinned nor favourite
    const auto one = SyncedLibrary::signatureInStore(*store, flagged);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->pinned && one->favorite && one->isTrashed);
    // The note was added at 20, flagged at 1 and trashed at 30; the trashing sets the modified
    // time.
    EXPECT_EQ(one->modifiedAt, at(30));
    EXPECT_TRUE(all.contains(*one));
    EXPECT_FALSE(SyncedLibrary::signatureInStore(*store, QUuid::createUuid()));
    // Equal signatures must hash alike, or a lookup in a hashed set would miss them.
    EXPECT_EQ(qHash(*one), qHash(SyncedLibrary::Signature(*one)));
}

TEST_F(SyncedLibraryTest, NoteOfASignature)
{
    const SyncedLibrary::Signature s{QUuid::createUuid(), u"Work/Projects/Plan.md"_s, u"h"_s, true, at(1), at(2), true,
                                     true};
    const Note note = SyncedLibrary::note(s, u"no heading #tag"_s);
    EXPECT_EQ(note.id, s.id);
    // The text has no heading, so the title is the file name without its extension.
    EXPECT_EQ(note.title(), u"Plan"_s);
    EXPECT_EQ(note.filePath(), std::optional(u"/WenkCloud/Work/Projects/Plan.md"_s));
    EXPECT_EQ(note.folderPath, u"Work/Projects"_s);
    EXPECT_EQ(note.created, at(1));
    EXPECT_EQ(note.modified, at(2));
    EXPECT_TRUE(note.pinned && note.trashed);
    EXPECT_FALSE(note.archived);
    EXPECT_EQ(note.tags(), QStringList{u"tag"_s});
    EXPECT_TRUE(note.holdsText());
    // A file at the top level has no folder. The fields left out of the braces take their
    // defaults.
    EXPECT_EQ(SyncedLibrary::note({s.id, u"Top.md"_s}, {}).folderPath, QString());
}

TEST_F(SyncedLibraryTest, LoadsExactlyTheAskedNotes)
{
    // 1,000 notes: 400 ids fit one list, 401 are read in lists of 400, and
    // most of the rows in one pass over the table.
    QList<SyncedLibrary::Signature> signatures;
    store->write([&](DatabaseConnection &db) {
        for (int i = 0; i < 1000; ++i) {
            const QUuid id = QUuid::createUuid();
            LocalStore::insertNote(db, StoredNote::make(u"# Note %1"_s.arg(i), std::nullopt, id, at(i)));
            signatures.append(*SyncedLibrary::signature(db, id));
        }
    });
    // With the unknown id added below, 399 asks for 400 distinct ids and 400 for 401. 498 and 501
    // lie on either side of half the 1,000 rows.
    for (const qsizetype count : {1, 399, 400, 401, 498, 501, 1000}) {
        SCOPED_TRACE(count);
        QList<SyncedLibrary::Signature> asked = signatures.mid(0, count);
        asked.append(SyncedLibrary::Signature{QUuid::createUuid(), u"Gone.md"_s}); // no row: no note
        asked.append(asked.first());                                                // twice: once
        const auto notes = SyncedLibrary::loadNotes(asked, *store, nullptr, 256);
        // Two more entries were asked for than should come back, so an exact size shows that both
        // were dropped.
        ASSERT_EQ(notes.size(), count);
        for (qsizetype i = 0; i < count; ++i) {
            const Note &note = notes.value(signatures[i].id);
            ASSERT_EQ(note.id, signatures[i].id);
            ASSERT_EQ(note.title(), u"Note %1"_s.arg(i));
        }
    }
    EXPECT_TRUE(SyncedLibrary::loadNotes({}, *store).isEmpty());
}

TEST_F(SyncedLibraryTest, LoadedNotesHandTheirTextToTheLoader)
{
    const QUuid id = addNote(u"# Lazy\nbody text"_s);
    const auto signature = SyncedLibrary::signatureInStore(*store, id);
    auto loader = std::make_shared<BodyLoader>(8, 1 << 20, [&](const QUuid &wanted, const QString &) {
        return store->read([&](DatabaseConnection &db) { return LocalStore::readStoredBody(db, wanted); });
    });
    const auto notes = SyncedLibrary::loadNotes({*signature}, *store, loader, 1);
    const Note note = notes.value(id);
    // The title is there before the text is; loadText then returns the whole body, heading line
    // included.
    EXPECT_FALSE(note.holdsText());
    EXPECT_EQ(note.title(), u"Lazy"_s);
    EXPECT_EQ(note.loadText(), u"# Lazy\nbody text"_s);
}

} // namespace
