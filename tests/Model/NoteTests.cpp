/*
 * Exercises note values end to end: deriving title, snippet, tags and tasks from text, letting go
 * of the text and reading it back through a BodyLoader, and coding to library JSON and snapshots.
 * The tests build notes around one fixed id and instant, change something, and compare what the
 * accessors return. Where a note is lazy, its loader comes from loaderOver, and the paths in that
 * map decide whether the text can be read. Equality leaves out body and derived fields, so tests
 * that care about those compare them one by one.
 */
#include "TaskTestSupport.h"

#include "Model/Note.h"
#include "Model/SortOrder.h"
#include "Store/BodyLoader.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUuid>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Given in UTC, so that tests can add seconds or days, or move it to another zone, and still know
// exactly which instant to expect.
const QDateTime fixedNow = utc(2026, 3, 14, 9, 30);
const QUuid noteId = QUuid::fromString(u"6f1c2a4e-8b3d-4c5e-9f70-a1b2c3d4e5f6"_s);

// A body cache over texts held in memory; a missing one cannot be read.
std::shared_ptr<BodyLoader> loaderOver(QHash<QString, QString> textsByPath)
{
    // The map is captured by value, so the loader can outlive the caller's argument. The id is
    // ignored: the path alone decides whether a text is found.
    return std::make_shared<BodyLoader>(
        BodyLoader::defaultMaxEntries, BodyLoader::defaultMaxBytes,
        [textsByPath](const QUuid &, const QString &path) -> std::optional<QString> {
            // Asking contains() first keeps "cannot be read" apart from "is empty". value() alone
            // returns an empty string for a missing path, and a lost file would then look like an
            // empty note.
            if (!textsByPath.contains(path)) return std::nullopt;
            return textsByPath.value(path);
        });
}

QJsonArray parseArray(const QByteArray &json)
{
    // An EXPECT is used because a gtest ASSERT can't return from a function that has a result.
    // After a parse error the array is empty, so the caller's own checks fail as well.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.array();
}

} // namespace

TEST(Note, ConstructionDefaults)
{
    const Note note(noteId, u"# Plan\nbody #tag"_s, fixedNow);
    EXPECT_EQ(note.modified, fixedNow);
    EXPECT_FALSE(note.pinned || note.archived || note.trashed || note.placeholder());
    EXPECT_TRUE(note.folderPath.isEmpty());
    // Without a path argument both the path and the stem are absent optionals, not empty strings.
    EXPECT_FALSE(note.filePath());
    EXPECT_FALSE(note.fileStem());
    EXPECT_TRUE(note.holdsText());
    EXPECT_TRUE(note.isActive());
    EXPECT_EQ(note.contentStamp(), ContentStamp(u"# Plan\nbody #tag"_s));
    // The heading mark is stripped from the title and the hash from the tag, so "# Plan" gives
    // "Plan" and "#tag" gives "tag".
    EXPECT_EQ(note.title(), u"Plan"_s);
    EXPECT_EQ(note.tags(), QStringList{u"tag"_s});

    // The fourth argument sets the modified date on its own. Left out, as above, modified equals
    // created.
    const Note later(noteId, u""_s, fixedNow, fixedNow.addSecs(60), u"/lib/sub/Ideas.md"_s);
    EXPECT_EQ(later.modified, fixedNow.addSecs(60));
    EXPECT_EQ(later.fileName(), u"Ideas.md"_s);
    EXPECT_EQ(later.fileStem(), u"Ideas"_s);
}

TEST(Note, EmptyNoteIsTheEmptyTextDerived)
{
    const Note empty;
    const Note derived(QUuid(), u""_s, QDateTime());
    // Equality ignores the derived fields, so head, title and emptiness are compared separately
    // below.
    EXPECT_EQ(empty, derived);
    EXPECT_EQ(empty.head(), derived.head());
    EXPECT_EQ(empty.title(), derived.title());
    EXPECT_EQ(empty.isEffectivelyEmpty(), derived.isEffectivelyEmpty());
    EXPECT_EQ(empty.loadText(), u""_s);
}

TEST(Note, SortsByDisplayTitle)
{
    // The second note has no heading, so its title is the file stem "Alpha" and not its text
    // "zebra". Sorting by text would put it after "Notes 2".
    QList<Note> notes{Note(QUuid::createUuid(), u"# Notes 10"_s, fixedNow),
                      Note(QUuid::createUuid(), u"zebra"_s, fixedNow, std::nullopt, u"/lib/Alpha.md"_s),
                      Note(QUuid::createUuid(), u"# Notes 2"_s, fixedNow)};
    // Pinned notes come before unpinned ones whatever the title, so "Notes 10" leads even though
    // both "Alpha" and "Notes 2" sort before it by title.
    notes[0].pinned = true;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note &a, const Note &b) { return SortOrders::comesBefore(SortOrder::title, a, b); });
    QStringList titles;
    for (const Note &n : notes) titles.append(n.title());
    EXPECT_EQ(titles, (QStringList{u"Notes 10"_s, u"Alpha"_s, u"Notes 2"_s}));
}

TEST(Note, WritingTextRederivesOnlyOnNewStamp)
{
    // A rebuilt note whose derived fields could not come from its text shows
    // whether a write derived again.
    Note::Snapshot record;
    record.id = noteId;
    record.path = u"/lib/Same.md"_s;
    record.created = record.modified = fixedNow;
    // The stamp is that of "same text", while the tag "kept" and the title line "Kept title" are
    // nowhere in that text. If they survive a write, nothing was derived again.
    record.stamp = ContentStamp(u"same text"_s);
    record.tags = {u"kept"_s};
    record.head.first = u"Kept title"_s;
    Note note(record, loaderOver({}));
    ASSERT_FALSE(note.holdsText());

    // The stamp matches the record's, so the text is taken in but the tags stay as recorded.
    note.setText(u"same text"_s);
    EXPECT_TRUE(note.holdsText());
    EXPECT_EQ(note.text(), u"same text"_s);
    EXPECT_EQ(note.tags(), QStringList{u"kept"_s});

    // A new stamp replaces the derived fields. The title becomes "New" although the file is
    // Same.md, because a heading wins over the file name.
    note.setText(u"# New\n#fresh"_s);
    EXPECT_EQ(note.contentStamp(), ContentStamp(u"# New\n#fresh"_s));
    EXPECT_EQ(note.tags(), QStringList{u"fresh"_s});
    EXPECT_EQ(note.title(), u"New"_s);
}

TEST(Note, FilePathChangesTitle)
{
    // With no heading, the file stem is the title and the first line is not.
    Note note(noteId, u"first line\nsecond"_s, fixedNow, std::nullopt, u"/lib/Old.md"_s);
    EXPECT_EQ(note.title(), u"Old"_s);
    note.setFilePath(u"/lib/New name.md"_s);
    EXPECT_EQ(note.title(), u"New name"_s);
    // Without a file the first line moves up to be the title, so the snippet starts at the second
    // line.
    note.setFilePath(std::nullopt);
    EXPECT_EQ(note.title(), u"first line"_s);
    EXPECT_EQ(note.snippet(), u"second"_s);

    // A heading outranks the file name, so a rename leaves this title alone.
    Note heading(noteId, u"# Heading\nx"_s, fixedNow, std::nullopt, u"/lib/Old.md"_s);
    heading.setFilePath(u"/lib/Other.md"_s);
    EXPECT_EQ(heading.title(), u"Heading"_s);
}

TEST(Note, PlaceholderDropsText)
{
    Note note(noteId, u"# Title\n#tag\n- [ ] a"_s, fixedNow, std::nullopt, u"/lib/Cloud file.md"_s);
    // A placeholder gives up its text and everything derived from it. The heading goes too, so the
    // title falls back to the file stem. text() answers with an empty string, while loadText()
    // answers with nothing, which lets callers tell a missing text from an empty one.
    note.setPlaceholder(true);
    EXPECT_EQ(note.text(), u""_s);
    EXPECT_FALSE(note.loadText());
    EXPECT_FALSE(note.holdsText());
    EXPECT_EQ(note.title(), u"Cloud file"_s);
    EXPECT_EQ(note.snippet(), u"Downloading…"_s);
    EXPECT_EQ(note.filePreview(), u"Downloading…"_s);
    EXPECT_TRUE(note.tags().isEmpty());
    EXPECT_EQ(note.todoTotal(), 0);

    // Back to false: still no text until one is written.
    note.setPlaceholder(false);
    // Clearing the flag doesn't bring the dropped text back. Only the snippet changes, from the
    // download notice to empty.
    EXPECT_FALSE(note.loadText());
    EXPECT_EQ(note.title(), u"Cloud file"_s);
    EXPECT_EQ(note.snippet(), u""_s);

    // With neither a file name nor a text to take a title from, "Untitled" is left.
    Note withoutFile(noteId, u"x"_s, fixedNow);
    withoutFile.setPlaceholder(true);
    EXPECT_EQ(withoutFile.title(), u"Untitled"_s);
}

TEST(Note, LazyBodyThroughLoader)
{
    const QString path = u"/lib/Lazy.md"_s;
    // The loader's text differs from the inline one on purpose, so the result shows which of the
    // two was read.
    auto loader = loaderOver({{path, u"from the file"_s}});
    Note note(noteId, u"held inline"_s, fixedNow, std::nullopt, path);

    note.releaseText(nullptr, true); // no loader: nothing happens
    EXPECT_TRUE(note.holdsText());

    // Passing false drops the inline text without handing it to the cache, hence the entry count
    // of 0. The next text() call reads the source and brings the count to 1.
    note.releaseText(loader, false);
    EXPECT_FALSE(note.holdsText());
    EXPECT_EQ(loader->entryCount(), 0);
    EXPECT_EQ(note.text(), u"from the file"_s); // read through the loader, and cached
    EXPECT_EQ(loader->entryCount(), 1);

    Note cached(QUuid::createUuid(), u"handed over"_s, fixedNow, std::nullopt, u"/lib/Gone.md"_s);
    // Passing true puts the inline text into the cache under the note's id. The loader's map has
    // no Gone.md, so the text can come back only from that cache entry.
    cached.releaseText(loader, true);
    EXPECT_EQ(loader->cachedText(cached.id), u"handed over"_s);
    EXPECT_EQ(cached.loadText(false), u"handed over"_s);

    // A lazy text the loader cannot read: empty, or nothing where that matters.
    Note missing(QUuid::createUuid(), u"t"_s, fixedNow, std::nullopt, u"/lib/Missing.md"_s);
    missing.releaseText(loader, false);
    // text() turns a failed read into an empty string. Code that must not confuse the two has to
    // call loadText().
    EXPECT_EQ(missing.text(), u""_s);
    EXPECT_FALSE(missing.loadText());
}

TEST(Note, AdoptContentKeepsIdentity)
{
    Note known(noteId, u"old"_s, fixedNow, std::nullopt, u"/lib/Plans.md"_s);
    known.pinned = true;
    known.folderPath = u"work"_s;
    // The rescanned note has its own id, a later date and no file, so whatever adoptContent
    // wrongly copied along with the content would show in the checks below.
    const Note rescanned(QUuid::createUuid(), u"plans\n#new\n- [x] done"_s, fixedNow.addDays(1));
    known.adoptContent(rescanned);
    EXPECT_EQ(known.id, noteId);
    EXPECT_EQ(known.created, fixedNow);
    EXPECT_TRUE(known.pinned);
    EXPECT_EQ(known.folderPath, u"work"_s);
    EXPECT_EQ(known.text(), u"plans\n#new\n- [x] done"_s);
    EXPECT_EQ(known.contentStamp(), rescanned.contentStamp());
    EXPECT_EQ(known.tags(), QStringList{u"new"_s});
    // The pair is done first, then total: one ticked task out of one.
    EXPECT_EQ(known.todoCounts(), std::make_pair(1, 1));
    // The display fields follow this note's file: the first line repeats its name.
    EXPECT_EQ(known.title(), u"Plans"_s);
    // The line "plans" matches the stem "Plans" apart from case, so the snippet skips it and joins
    // the remaining lines with a dot, the ticked box becoming a symbol.
    EXPECT_EQ(known.snippet(), u"#new · ☑ done"_s);
}

TEST(Note, EqualityIgnoresBodyAndDerivedFields)
{
    const QString path = u"/lib/Same.md"_s;
    const Note inlineCopy(noteId, u"same content"_s, fixedNow, std::nullopt, path);
    Note lazyCopy = inlineCopy;
    // This loader can read nothing, so the two notes can be equal only if the comparison works
    // without the body.
    lazyCopy.releaseText(loaderOver({}), false);
    EXPECT_EQ(inlineCopy, lazyCopy);
    // Equal notes must hash alike, with and without a seed, or a hashed container could hold the
    // same note twice.
    EXPECT_EQ(qHash(inlineCopy), qHash(lazyCopy));
    EXPECT_EQ(qHash(inlineCopy, 7), qHash(lazyCopy, 7));

    // The same instant in another zone is the same date.
    Note otherZone = inlineCopy;
    otherZone.modified = fixedNow.toTimeZone(QTimeZone("America/New_York"));
    EXPECT_EQ(inlineCopy, otherZone);
    EXPECT_EQ(qHash(inlineCopy), qHash(otherZone));

    // Each of these changes on its own must make the notes differ. A field newly added to the
    // comparison needs an entry here, or nothing in this test notices when it is left out.
    const std::function<void(Note &)> changes[] = {
        [](Note &n) { n.setText(u"other content"_s); },
        [](Note &n) { n.modified = n.modified.addSecs(1); },
        [](Note &n) { n.created = n.created.addSecs(1); },
        [](Note &n) { n.pinned = true; },
        [](Note &n) { n.archived = true; },
        [](Note &n) { n.trashed = true; },
        [](Note &n) { n.setPlaceholder(true); },
        [](Note &n) { n.setFilePath(std::nullopt); },
        [](Note &n) { n.folderPath = u"sub"_s; },
        [](Note &n) { n.id = QUuid::createUuid(); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // Starting from a new copy each time keeps an earlier change from hiding a later one that
        // has no effect.
        Note changed = inlineCopy;
        changes[i](changed);
        EXPECT_FALSE(changed == inlineCopy);
    }
}

// Copies share the derived fields until one of them changes: a change must
// never reach the other copy, not even through a reference taken before it.
TEST(Note, CopiesKeepTheirContentWhenTheOtherChanges)
{
    const QString path = u"/lib/Plans.md"_s;
    const QString text = u"# Plans\n#work\n- [ ] call [[Anna]]"_s;
    struct Case {
        const char *name;
        std::function<void(Note &)> change;
    };
    // These are different ways to touch the derived fields or the text. A new method that writes
    // to either belongs in this list, since it could write into the record shared with a copy.
    const Case cases[] = {
        {"new text", [](Note &n) { n.setText(u"# Other\n#home\n- [x] done"_s); }},
        {"new file", [](Note &n) { n.setFilePath(u"/lib/Renamed.md"_s); }},
        {"no file", [](Note &n) { n.setFilePath(std::nullopt); }},
        {"placeholder", [](Note &n) { n.setPlaceholder(true); }},
        {"adopted content", [](Note &n) { n.adoptContent(Note(QUuid::createUuid(), u"adopted #new"_s, fixedNow)); }},
        {"derived again", [](Note &n) { n.deriveHead(u"# Derived\n#again"_s); }},
        {"text handed to a cache", [](Note &n) { n.releaseText(loaderOver({}), false); }},
    };
    // Each note made here derives its own fields, shared with no other.
    const auto make = [&] { return Note(noteId, text, fixedNow, std::nullopt, path); };
    // Built on its own, so no change made to the copies under test can alter the values they are
    // compared with.
    const Note expected = make();
    const auto expectUnchanged = [&](const Note &n) {
        EXPECT_EQ(n.text(), text);
        EXPECT_EQ(n.filePath(), path);
        EXPECT_FALSE(n.placeholder());
        EXPECT_EQ(n.title(), u"Plans"_s);
        EXPECT_EQ(n.snippet(), expected.snippet());
        EXPECT_EQ(n.filePreview(), expected.filePreview());
        EXPECT_EQ(n.tags(), QStringList{u"work"_s});
        EXPECT_EQ(n.todoCounts(), std::make_pair(0, 1));
        // Link targets are lower-cased, so "[[Anna]]" yields "anna".
        EXPECT_EQ(n.linkTargets(), QSet<QString>{u"anna"_s});
        EXPECT_EQ(n.head(), expected.head());
        EXPECT_EQ(n.snapshot(), expected.snapshot());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The original changes; the copy and what was read from it stay.
        Note original = make();
        // The copy must be made before the change, so that both notes share one derived record
        // when the change arrives.
        const Note copy = original;
        // Both references are bound before the change. If the change wrote into the shared record
        // instead of a new one, they would show the new values.
        const QStringList &tags = copy.tags();
        const QString &preview = copy.filePreview();
        c.change(original);
        expectUnchanged(copy);
        EXPECT_EQ(tags, QStringList{u"work"_s});
        EXPECT_EQ(preview, expected.filePreview());

        // The copy changes; the original stays.
        const Note kept = make();
        Note changed = kept;
        c.change(changed);
        expectUnchanged(kept);
    }
}

// Notes go to other threads as values: copies made, changed and dropped on
// several threads at once share one derived record with the original.
TEST(Note, CopiesOnSeveralThreads)
{
    const Note original(noteId, u"# Shared\n#tag\n- [ ] one\n- [x] two"_s, fixedNow, std::nullopt,
                        u"/lib/Shared.md"_s);
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    // The workers only count mismatches here, and the check comes after the join, when the total
    // is final.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The original is captured by reference and only read, so all threads copy from the same
        // note. t has to be captured by value, because the loop goes on changing it.
        threads.emplace_back([&, t] {
            QList<Note> held;
            for (int i = 0; i < rounds; ++i) {
                Note copy = original;
                if (copy.title() != u"Shared"_s || copy.tags() != QStringList{u"tag"_s}
                    || copy.todoCounts() != std::make_pair(1, 2))
                    ++wrong;
                // The thread number runs from 0 to 7, so each thread changes every tenth copy at
                // an offset of its own: thread 3 changes rounds 3, 13, 23 and so on, 200 of its
                // 2000.
                if (i % 10 == t) {
                    copy.setText(u"# Own %1\n#mine"_s.arg(t));
                    // The title carries the thread number, so text written by another thread would
                    // be noticed.
                    if (copy.title() != u"Own %1"_s.arg(t) || copy.tags() != QStringList{u"mine"_s}) ++wrong;
                }
                held.append(std::move(copy));
                // The list is emptied when it reaches 51 notes, so copies are dropped in batches
                // while other threads are still making theirs.
                if (held.size() > 50) held.clear();
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(original.title(), u"Shared"_s);
    EXPECT_EQ(original.tags(), QStringList{u"tag"_s});
}

TEST(Note, LibraryJsonRoundTrip)
{
    // An older file: an extra key, flags missing or null, dates with and
    // without fractional seconds, a lower-case identifier.
    const QByteArray fixture = R"([
      {"id": "6f1c2a4e-8b3d-4c5e-9f70-a1b2c3d4e5f6", "text": "# Welcome\nHello #intro",
       "created": "2024-03-05T09:30:00Z", "modified": "2024-03-05T10:15:30.250Z",
       "color": "blue", "trashed": null},
      {"id": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "text": "",
       "created": "2024-01-01T00:00:00+01:00", "modified": "2024-01-02T12:00:00.5Z",
       "pinned": true, "archived": false, "trashed": true}
    ])";
    const QList<Note> notes = Note::libraryFromJson(parseArray(fixture));
    ASSERT_EQ(notes.size(), 2);
    const Note &first = notes[0];
    EXPECT_EQ(first.id, noteId);
    EXPECT_EQ(first.text(), u"# Welcome\nHello #intro"_s);
    EXPECT_EQ(first.created, QDateTime(QDate(2024, 3, 5), QTime(9, 30), Qt::UTC));
    EXPECT_EQ(first.modified, QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30, 250), Qt::UTC));
    // A missing flag and a null one both read as false.
    EXPECT_FALSE(first.pinned || first.archived || first.trashed);
    EXPECT_EQ(first.title(), u"Welcome"_s);
    EXPECT_EQ(first.tags(), QStringList{u"intro"_s});
    EXPECT_TRUE(first.holdsText());
    EXPECT_FALSE(first.filePath());
    const Note &second = notes[1];
    // Midnight at +01:00 on 1 January 2024 is 23:00 UTC on the last day of 2023.
    EXPECT_EQ(second.created, QDateTime(QDate(2023, 12, 31), QTime(23, 0), Qt::UTC));
    EXPECT_EQ(second.modified, QDateTime(QDate(2024, 1, 2), QTime(12, 0, 0, 500), Qt::UTC));
    EXPECT_TRUE(second.pinned && second.trashed && !second.archived);

    const QJsonArray written = Note::libraryToJson(notes);
    const QJsonObject object = written.at(0).toObject();
    QStringList keys = object.keys();
    keys.sort();
    // The flags missing from the input are written out, and the unknown "color" key is dropped,
    // which leaves exactly these seven.
    EXPECT_EQ(keys, (QStringList{u"archived"_s, u"created"_s, u"id"_s, u"modified"_s, u"pinned"_s, u"text"_s,
                                 u"trashed"_s}));
    // The id was read in lower case and is written in upper case, without braces.
    EXPECT_EQ(object.value(u"id"_s).toString(), u"6F1C2A4E-8B3D-4C5E-9F70-A1B2C3D4E5F6"_s);
    // A fraction appears only when there is one: the whole second has none, while 250 milliseconds
    // become ".250".
    EXPECT_EQ(object.value(u"created"_s).toString(), u"2024-03-05T09:30:00Z"_s);
    EXPECT_EQ(object.value(u"modified"_s).toString(), u"2024-03-05T10:15:30.250Z"_s);
    EXPECT_EQ(object.value(u"trashed"_s), QJsonValue(false));

    // Goes through bytes and the parser rather than the array itself, so the written form is what
    // gets tested.
    const QList<Note> again = Note::libraryFromJson(parseArray(QJsonDocument(written).toJson()));
    EXPECT_EQ(again, notes);
}

TEST(Note, LibraryJsonRejectsBadNotes)
{
    const QJsonObject good{{u"id"_s, u"6F1C2A4E-8B3D-4C5E-9F70-A1B2C3D4E5F6"_s},
                           {u"text"_s, u"t"_s},
                           {u"created"_s, u"2024-03-05T09:30:00Z"_s},
                           {u"modified"_s, u"2024-03-05T09:30:00Z"_s}};
    // Shows that the base object decodes even without flags, so each throw below is caused by the
    // one key that was changed.
    EXPECT_NO_THROW(Note::fromJson(QJsonValue(good)));

    struct Case {
        const char *name;
        QString key;
        QJsonValue value; // undefined: the key is removed
    };
    // Some of these values would pass a lenient Qt parser: QUuid::fromString accepts braces, and
    // an ISO date without a time still gives a valid QDateTime. Decoding has to be stricter than
    // those calls.
    const Case cases[] = {
        {"no created", u"created"_s, QJsonValue(QJsonValue::Undefined)},
        {"no id", u"id"_s, QJsonValue(QJsonValue::Undefined)},
        {"no text", u"text"_s, QJsonValue(QJsonValue::Undefined)},
        {"null modified", u"modified"_s, QJsonValue(QJsonValue::Null)},
        {"numeric text", u"text"_s, QJsonValue(3)},
        {"not a date", u"created"_s, QJsonValue(u"yesterday"_s)},
        {"a day without time", u"created"_s, QJsonValue(u"2024-03-05"_s)},
        {"not a UUID", u"id"_s, QJsonValue(u"6F1C2A4E"_s)},
        {"braced UUID", u"id"_s, QJsonValue(u"{6F1C2A4E-8B3D-4C5E-9F70-A1B2C3D4E5F6}"_s)},
        {"flag as text", u"pinned"_s, QJsonValue(u"true"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject bad = good;
        if (c.value.isUndefined()) bad.remove(c.key);
        else bad.insert(c.key, c.value);
        EXPECT_THROW(Note::fromJson(QJsonValue(bad)), NoteDecodingError);
    }
    EXPECT_THROW(Note::fromJson(QJsonValue(u"note"_s)), NoteDecodingError);
    // One bad element fails the whole library. The good note before it is not returned on its own.
    EXPECT_THROW(Note::libraryFromJson(QJsonArray{good, 1}), NoteDecodingError);
}

TEST(Note, EncodingWithoutTextFails)
{
    Note placeholder(noteId, u"text"_s, fixedNow, std::nullopt, u"/lib/Cloud.md"_s);
    placeholder.setPlaceholder(true);
    const Note fine(QUuid::createUuid(), u"fine"_s, fixedNow);
    // The error's fields are inspected, so it is caught by hand. FAIL covers the case where
    // nothing is thrown.
    try {
        Note::libraryToJson(QList<Note>{fine, placeholder});
        FAIL() << "encoded a note without text";
    } catch (const NoteEncodingError &error) {
        EXPECT_EQ(error.description(), u"The note's text couldn't be read."_s);
        EXPECT_EQ(error.id(), noteId);
        // The path names the position in the list. The placeholder stands second, so the index is
        // 1, and an index stuck at 0 would be caught.
        EXPECT_EQ(error.codingPath(), QStringList{u"Index 1"_s});
    }

    // An unreadable text must raise an error rather than be written as "", because the library
    // would then record the note as empty.
    Note unreadable(noteId, u"text"_s, fixedNow, std::nullopt, u"/lib/Gone.md"_s);
    unreadable.releaseText(loaderOver({}), false);
    EXPECT_THROW(unreadable.toJson(), NoteEncodingError);

    // A lazy text that can be read is written.
    Note lazy(noteId, u"text"_s, fixedNow, std::nullopt, u"/lib/Here.md"_s);
    // The file's text differs from the inline one, so the result shows that encoding read it
    // through the loader.
    lazy.releaseText(loaderOver({{u"/lib/Here.md"_s, u"on disk"_s}}), false);
    EXPECT_EQ(lazy.toJson().value(u"text"_s).toString(), u"on disk"_s);
}

TEST(Note, SnapshotOnlyForDownloadedFiles)
{
    // A snapshot needs both a file and a downloaded text: no path gives none, and neither does a
    // placeholder that has one.
    EXPECT_FALSE(Note(noteId, u"x"_s, fixedNow).snapshot());
    Note placeholder(noteId, u"x"_s, fixedNow, std::nullopt, u"/lib/a.md"_s);
    placeholder.setPlaceholder(true);
    EXPECT_FALSE(placeholder.snapshot());
    EXPECT_TRUE(Note(noteId, u"x"_s, fixedNow, std::nullopt, u"/lib/a.md"_s).snapshot());
}

TEST(Note, SnapshotRoundTripAndRebuild)
{
    const QString path = u"/lib/work/Plans.md"_s;
    // The first line repeats the file name and has no heading mark, and the text holds two tags, a
    // nested task and a link, so the derived fields compared below have something to lose.
    const QString text = u"plans\n#work #home\n- [ ] call @due(2026-04-01)\n\t- [x] sub\nsee [[Other]]"_s;
    Note original(noteId, text, fixedNow, fixedNow.addSecs(90), path);
    original.folderPath = u"work"_s;
    original.pinned = true;
    const auto record = original.snapshot();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->head.headingTitle);
    EXPECT_FALSE(record->head.lockedTitle);

    const QVariantMap coded = record->encoded();
    // Pins the number of top-level keys, so that adding or dropping one makes this test fail.
    EXPECT_EQ(coded.size(), 14);
    // An absent optional title is left out of the map, not stored as null or "".
    EXPECT_FALSE(coded.value(u"head"_s).toMap().contains(u"headingTitle"_s));
    EXPECT_EQ(Note::Snapshot::decoded(coded), record);

    // Both optional titles present survive too.
    Note::Snapshot titled = *record;
    titled.head.headingTitle = u"Plans"_s;
    // The empty string is a value here and must come back as one, not as an absent title.
    titled.head.lockedTitle = u""_s;
    EXPECT_EQ(Note::Snapshot::decoded(titled.encoded()), titled);

    auto loader = loaderOver({{path, text}});
    const Note rebuilt(*Note::Snapshot::decoded(coded), loader);
    // Building a note from a record must not read the file, which is checked before the accessors
    // below are called.
    EXPECT_EQ(loader->sourceReads(), 0);
    EXPECT_FALSE(rebuilt.holdsText());
    EXPECT_EQ(rebuilt.title(), original.title());
    EXPECT_EQ(rebuilt.snippet(), original.snippet());
    EXPECT_EQ(rebuilt.filePreview(), original.filePreview());
    // The indented sub-task counts too: "call" and "sub" make two.
    EXPECT_EQ(rebuilt.todoTotal(), 2);
    EXPECT_EQ(rebuilt.tasks(), original.tasks());
    EXPECT_EQ(rebuilt.tags(), original.tags());
    EXPECT_EQ(rebuilt.linkTargets(), original.linkTargets());
    EXPECT_EQ(rebuilt.wordCount(), original.wordCount());
    // The original was pinned, but the snapshot doesn't carry the flags, so the rebuilt note
    // starts with all of them false.
    EXPECT_FALSE(rebuilt.pinned || rebuilt.archived || rebuilt.trashed || rebuilt.placeholder());
    EXPECT_EQ(rebuilt.folderPath, u"work"_s);
    EXPECT_EQ(rebuilt.filePath(), path);
    // With the pin set again the notes are equal, which also shows that id, path, folder and both
    // dates survived.
    Note pinnedAgain = rebuilt;
    pinnedAgain.pinned = true;
    EXPECT_EQ(pinnedAgain, original);
    EXPECT_EQ(rebuilt.text(), text);
}

TEST(Note, SnapshotDecodingRefusesMissingOrMistypedKeys)
{
    const Note note(noteId, u"# T\n- [ ] a"_s, fixedNow, std::nullopt, u"/lib/T.md"_s);
    const QVariantMap coded = note.snapshot()->encoded();
    // Goes through the keys that encoding really wrote, so a new key is covered without touching
    // this test.
    for (const QString &key : coded.keys()) {
        SCOPED_TRACE(key.toStdString());
        QVariantMap missing = coded;
        missing.remove(key);
        EXPECT_FALSE(Note::Snapshot::decoded(missing));
        QVariantMap mistyped = coded;
        // QVariant can convert a QUuid to a string, so decoding must check the type that is stored
        // and not whether it converts.
        mistyped.insert(key, QVariant(QUuid()));
        EXPECT_FALSE(Note::Snapshot::decoded(mistyped));
    }
    struct Case {
        const char *name;
        QString key;
        QVariant value;
    };
    // Here the top-level types are right and the fault lies inside, so decoding must also check
    // the contents of lists and nested maps.
    const Case nested[] = {
        {"stamp without hash", u"stamp"_s, QVariantMap{{u"length"_s, 3}}},
        {"tag that is no text", u"tags"_s, QVariantList{u"a"_s, 2}},
        {"task that is no task", u"tasks"_s, QVariantList{QVariantMap{{u"line"_s, 0}}}},
        {"head without first", u"head"_s, QVariantMap{{u"firstStripped"_s, u""_s}}},
        {"head with a numeric heading title", u"head"_s, [&] {
             // Starts from the valid head, so the number is its only fault. This title may be
             // absent, but it may not have another type.
             QVariantMap head = coded.value(u"head"_s).toMap();
             head.insert(u"headingTitle"_s, 5);
             return QVariant(head);
         }()},
    };
    for (const Case &c : nested) {
        SCOPED_TRACE(c.name);
        QVariantMap bad = coded;
        bad.insert(c.key, c.value);
        EXPECT_FALSE(Note::Snapshot::decoded(bad));
    }
}

TEST(Note, ConflictCopyByTitleOrFileName)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> file;
        bool conflict;
    };
    // The marker is an opening bracket, the word and a comma, looked for in the title and in the
    // file name. The third case has the heading title "Plans", so only its file name can match. A
    // parent folder's name doesn't count.
    const Case cases[] = {
        {"plain note", u"# Plans\n"_s, u"/lib/Plans.md"_s, false},
        {"title carries the marker", u"# Plans (conflict, 2024-05-01)\n"_s, std::nullopt, true},
        {"file name carries the marker", u"# Plans\n"_s, u"/lib/Plans (conflict, Mac).md"_s, true},
        {"folder name alone does not count", u"# Plans\n"_s, u"/lib/a (conflict, x)/Plans.md"_s, false},
        {"the word without the bracket and comma", u"# conflict resolution\n"_s, u"/lib/conflict.md"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime when = QDateTime::currentDateTime();
        const Note note(QUuid::createUuid(), c.text, when, when, c.file);
        EXPECT_EQ(note.isConflictCopy(), c.conflict);
    }
}
