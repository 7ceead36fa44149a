#include "SearchStoreFixture.h"

#include "Platform/CorePerf.h"
#include "Platform/DatabaseConnection.h"
#include "Store/LibrarySnapshot.h"
#include "Store/SearchFeed.h"
#include "Store/SearchIndex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QString lockedText = u"🔒 Secret plans\nwenk-locked:v1:c2VjcmV0IGJ1ZGdldA=="_s;

QDateTime day(int d)
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addDays(d);
}

Note makeNote(const QString &text, int modifiedDay, const std::optional<QString> &file = std::nullopt)
{
    return Note(QUuid::createUuid(), text, day(0), day(modifiedDay), file);
}

QStringList titlesOf(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes) out.append(note.title());
    return out;
}

// Timing lines handed to the sink while it is installed.
class TimingLines {
public:
    TimingLines()
    {
        CorePerf::setLog([this](const QString &line) {
            QMutexLocker locker(&m_lock);
            m_lines.append(line);
        });
    }
    ~TimingLines() { CorePerf::setLog({}); }

    QStringList take()
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(m_lines, {});
    }

private:
    QMutex m_lock;
    QStringList m_lines;
};

bool anyStartsWith(const QStringList &lines, const QString &prefix)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
}

} // namespace

class StoreSearch : public SearchStoreFixture {
protected:
    QStringList search(const QString &query) { return titlesOf(store->search(query, store->notes())); }
};

TEST_F(StoreSearch, NamesScoreInTiersAheadOfTextMatches)
{
    makeSearchStore(false);
    store->setNotes({
        makeNote(u"# Plan\nnothing else"_s, 1),
        makeNote(u"# Planning week\nnothing else"_s, 2),
        makeNote(u"# Road-plan\nnothing else"_s, 3),
        makeNote(u"# My plan\nnothing else"_s, 4),
        makeNote(u"# Old_plan\nnothing else"_s, 5),
        makeNote(u"# Airplane\nnothing else"_s, 6),
        makeNote(u"# Diary\na plan for the week"_s, 7),
        makeNote(u"# Other\nnothing else"_s, 8, u"/library/Plan.md"_s), // its file name is the name line
        makeNote(u"# Unrelated\nnothing"_s, 9),
    });

    struct Case {
        QString query;
        QStringList titles;
    };
    const Case cases[] = {
        // 1000 (newer first), 400, 250 (newer first), 150, then the text-only match.
        {u"plan"_s,
         {u"Other"_s, u"Plan"_s, u"Planning week"_s, u"Old_plan"_s, u"My plan"_s, u"Road-plan"_s, u"Airplane"_s,
          u"Diary"_s}},
        {u"PLÄN"_s,
         {u"Other"_s, u"Plan"_s, u"Planning week"_s, u"Old_plan"_s, u"My plan"_s, u"Road-plan"_s, u"Airplane"_s,
          u"Diary"_s}},
        // Every term must be in some name line for a name score.
        {u"plan week"_s, {u"Planning week"_s, u"Diary"_s}},
        {u"road plan"_s, {u"Road-plan"_s}},
        {u"nothing else"_s,
         {u"Other"_s, u"Airplane"_s, u"Old_plan"_s, u"My plan"_s, u"Road-plan"_s, u"Planning week"_s, u"Plan"_s}},
    };
    for (const Case &c : cases) EXPECT_EQ(search(c.query), c.titles) << c.query.toStdString();
}

TEST_F(StoreSearch, NameTiersHoldWhereverTheTermFallsInTheLine)
{
    makeSearchStore(false);
    store->setNotes({
        makeNote(u"# Xplan plan\nnothing"_s, 1), // the second occurrence starts a word
        makeNote(u"# Xplan\nnothing"_s, 2),
        makeNote(u"# Planplan\nnothing"_s, 3),
        makeNote(u"# Ends in plan\nnothing"_s, 4), // the term ends the line
        makeNote(u"# 🎉plan\nnothing"_s, 5),       // after a character of two units
        makeNote(u"# Diary\na plan"_s, 6),
        makeNote(u"# Microservices-done\nnothing"_s, 7),
        makeNote(u"# Old_microservices\nnothing"_s, 8),
        makeNote(u"# Nanomicroservices\nnothing"_s, 9),
        makeNote(u"# A microservice\nnothing"_s, 10), // shorter than the term
    });
    struct Case {
        QString query;
        QStringList titles;
    };
    const Case cases[] = {
        // 400, 250 (newer first), 150 (newer first), then the text-only match.
        {u"plan"_s, {u"Planplan"_s, u"Ends in plan"_s, u"Xplan plan"_s, u"🎉plan"_s, u"Xplan"_s, u"Diary"_s}},
        {u"xplan plan"_s, {u"Xplan"_s, u"Xplan plan"_s}},
        // A long term, searched another way.
        {u"microservices"_s, {u"Microservices-done"_s, u"Old_microservices"_s, u"Nanomicroservices"_s}},
        {u"ice"_s, {u"A microservice"_s, u"Nanomicroservices"_s, u"Old_microservices"_s, u"Microservices-done"_s}},
        {u"planx"_s, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(search(c.query), c.titles) << c.query.toStdString();
}

TEST_F(StoreSearch, ThePauseAfterAChangeMakesTheSearchFacts)
{
    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex);
        makeSearchStore(withIndex);
        const QList<Note> notes{makeNote(u"# Plan\nnothing"_s, 1), makeNote(u"# Other\na plan"_s, 2),
                                makeNote(u"# Third\nnothing"_s, 3)};
        store->setNotes(notes);
        const auto factsMade = [&](const QStringList &found) {
            TimingLines timing;
            QStringList titles = search(u"plan"_s);
            titles.sort(); // the order depends on the index
            EXPECT_EQ(titles, found);
            QStringList made = timing.take();
            made.removeIf([](const QString &line) { return !line.startsWith(u"    facts made for"_s); });
            return made;
        };
        const auto pause = [&] {
            waitForIndex();
            spin(50); // the made facts land from the event loop
        };
        pause();
        EXPECT_EQ(factsMade({u"Other"_s, u"Plan"_s}), QStringList());
        // Only an edited note needs new ones, made by a search before the pause.
        store->applyText(notes.at(2).id, u"# Third\nplan b"_s, false);
        EXPECT_EQ(factsMade({u"Other"_s, u"Plan"_s, u"Third"_s}), QStringList{u"    facts made for 1 notes"_s});
        store->applyText(notes.at(2).id, u"# Third\nno longer"_s, false);
        pause();
        EXPECT_EQ(factsMade({u"Other"_s, u"Plan"_s}), QStringList());
    }
}

TEST_F(StoreSearch, BlankQueryGivesTheCandidatesUnchanged)
{
    makeSearchStore();
    Note trashed = makeNote(u"# Gone"_s, 3);
    trashed.trashed = true;
    const QList<Note> candidates{makeNote(u"# B"_s, 1), trashed, makeNote(u"# A"_s, 2)};
    for (const QString &query : {u""_s, u"   "_s}) EXPECT_EQ(store->search(query, candidates), candidates);
}

TEST_F(StoreSearch, IndexRankComesBeforeScannedTextThenNewer)
{
    makeSearchStore();
    const Note byName = makeNote(u"# Budget\nplain"_s, 0);
    const Note indexed = makeNote(u"# Alpha\nthe budget review"_s, 1);
    const Note older = makeNote(u"# Gamma\nthe budget"_s, 3);
    const Note newer = makeNote(u"# Delta\nbudget too"_s, 4);
    store->setNotes({older, byName, newer, indexed});
    waitForIndex();

    // Edited without a new date: the index no longer holds their texts.
    store->updateText(older.id, u"# Gamma\nthe budget!"_s, false);
    store->updateText(newer.id, u"# Delta\nbudget too!"_s, false);
    TimingLines timing;
    EXPECT_EQ(search(u"budget"_s), (QStringList{u"Budget"_s, u"Alpha"_s, u"Delta"_s, u"Gamma"_s}));

    // Excerpts come only from an index that holds the note's current text.
    ASSERT_TRUE(store->searchSnippet(indexed.id));
    const QStringList lines = timing.take();
    EXPECT_TRUE(anyStartsWith(lines, u"    fts 'budget': "_s)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(anyStartsWith(lines, u"    snippets: "_s));
    EXPECT_TRUE(anyStartsWith(lines, u"    pool 4, read from disk 2, loop "_s));
    EXPECT_TRUE(store->searchSnippet(indexed.id)->contains(u"budget"_s));
    EXPECT_FALSE(store->searchSnippet(older.id));
    EXPECT_FALSE(store->searchSnippet(newer.id));
}

// A common word lists every note that holds it, however many the index
// matches, in the search's order: names first, then the index's rank, then
// the newer note; a note the index does not hold yet is found in its text.
TEST_F(StoreSearch, ACommonWordListsEveryMatchInRankOrder)
{
    makeSearchStore();
    QList<Note> notes;
    for (int i = 0; i < 3000; ++i) {
        // Texts of different lengths and counts of the word, so the ranks differ.
        const QString body = i < 2500 ? u"budget "_s.repeated(1 + i % 5) + u"filler "_s.repeated(i % 17) : u"other"_s;
        notes.append(makeNote(u"# Note %1\n"_s.arg(i) + body, i % 23));
    }
    notes.append(makeNote(u"# Budget\nnothing"_s, 1)); // by its name alone
    store->setNotes(notes);
    waitForIndex();
    const Note late = makeNote(u"# Late\na budget"_s, 30); // not indexed yet
    notes.append(late);
    store->setNotes(notes);

    const QList<Note> found = store->search(u"budget"_s, store->notes());
    ASSERT_EQ(found.size(), 2502);
    EXPECT_EQ(found.first().title(), u"Budget"_s);
    EXPECT_EQ(found.last().title(), u"Late"_s); // rank 0 after every index rank

    QHash<QString, double> ranks;
    for (const SearchIndex::Hit &hit : index->search(u"budget"_s, store->searchKey(), 5000)) ranks.insert(hit.key, hit.rank);
    ASSERT_EQ(ranks.size(), 2501);
    QSet<QUuid> seen;
    for (qsizetype i = 1; i + 1 < found.size(); ++i) {
        const Note &note = found[i];
        seen.insert(note.id);
        ASSERT_TRUE(ranks.contains(NoteStore::noteKey(note))) << note.title().toStdString();
        if (i == 1) continue;
        const Note &previous = found[i - 1];
        const double rank = ranks.value(NoteStore::noteKey(note)), before = ranks.value(NoteStore::noteKey(previous));
        ASSERT_LE(before, rank) << i;
        ASSERT_TRUE(before < rank || previous.modified >= note.modified) << i;
    }
    EXPECT_EQ(seen.size(), 2500);
    // The first results have excerpts from the index.
    EXPECT_TRUE(store->searchSnippet(found[1].id));
    EXPECT_TRUE(store->searchSnippet(found[29].id));
}

// A large result is ordered side by side; it must order its notes as a
// small search of any part of the candidates does: equal names, equal texts
// (equal ranks), equal dates, dates before 1970 and texts the index does
// not hold yet all leave ties for the later keys to break.
TEST_F(StoreSearch, ALargeResultOrdersItsNotesAsSmallOnesDo)
{
    makeSearchStore();
    QRandomGenerator random(7);
    const QStringList titles = {u"Budget"_s, u"Budget plan"_s, u"The budget"_s, u"Rebudgeting"_s, u"Other"_s};
    const QStringList bodies = {u"budget team"_s, u"budget budget team"_s, u"a team budget and more words"_s, u"none"_s};
    QList<Note> notes;
    for (int i = 0; i < 3000; ++i) {
        Note note = makeNote(u"# "_s + titles.at(random.bounded(int(titles.size()))) + u'\n'
                                 + bodies.at(random.bounded(int(bodies.size()))),
                             random.bounded(4));
        if (random.bounded(8) == 0) note.modified = QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC);
        notes.append(note);
    }
    store->setNotes(notes);
    waitForIndex();
    for (int i = 0; i < 40; ++i)
        store->applyText(notes.at(random.bounded(int(notes.size()))).id, u"# Budget\nteam budget"_s, false, day(2));

    const QList<Note> all = store->notes();
    for (const QString &query : {u"budget"_s, u"b"_s, u"bud team"_s}) {
        SCOPED_TRACE(query.toStdString());
        const QList<Note> found = store->search(query, all);
        ASSERT_GT(found.size(), 2048);
        QHash<QUuid, qsizetype> at;
        for (qsizetype i = 0; i < found.size(); ++i) at.insert(found.at(i).id, i);
        qsizetype listed = 0;
        for (qsizetype from = 0; from < all.size(); from += 400) {
            const QList<Note> part = store->search(query, all.mid(from, 400));
            listed += part.size();
            for (qsizetype i = 0; i < part.size(); ++i) {
                ASSERT_TRUE(at.contains(part.at(i).id));
                if (i > 0) {
                    ASSERT_LT(at.value(part.at(i - 1).id), at.value(part.at(i).id)) << from << ' ' << i;
                }
            }
        }
        EXPECT_EQ(listed, found.size());
    }
}

// The list does not wait for its excerpts: they are taken when first asked
// for, in the order of the searches that made them, and a note locked in
// between keeps none.
TEST_F(StoreSearch, ExcerptsComeAfterTheListAndFollowTheLatestSearch)
{
    makeSearchStore();
    const Note vault = makeNote(u"# Vault\nmy budget secrets"_s, 1);
    const Note work = makeNote(u"# Work\nbudget "_s + u"filler "_s.repeated(40) + u"plan"_s, 2);
    store->setNotes({vault, work});
    waitForIndex();

    QStringList found = search(u"budget"_s);
    found.sort();
    EXPECT_EQ(found, (QStringList{u"Vault"_s, u"Work"_s}));
    store->updateText(vault.id, lockedText, true);
    EXPECT_EQ(store->searchSnippet(vault.id), std::nullopt);
    ASSERT_TRUE(store->searchSnippet(work.id));
    EXPECT_TRUE(store->searchSnippet(work.id)->contains(u"budget"_s));

    // Two searches before anyone asks: the later one's excerpt stands.
    EXPECT_EQ(search(u"budget"_s), QStringList{u"Work"_s});
    EXPECT_TRUE(search(u"plan"_s).contains(u"Work"_s));
    ASSERT_TRUE(store->searchSnippet(work.id));
    EXPECT_TRUE(store->searchSnippet(work.id)->contains(u"plan"_s)) << store->searchSnippet(work.id)->toStdString();
    EXPECT_FALSE(store->searchSnippet(work.id)->contains(u"budget"_s));
}

TEST_F(StoreSearch, AFreshEditIsSearchedInItsNewText)
{
    for (const bool touch : {true, false}) {
        SCOPED_TRACE(touch ? "touched" : "same date and length");
        makeSearchStore();
        const Note note = makeNote(u"# Note\nold alpha words"_s, 1);
        store->setNotes({note});
        waitForIndex();
        ASSERT_EQ(search(u"alpha"_s), QStringList{u"Note"_s});

        // Within the 0.8 s before the index hears of it.
        store->updateText(note.id, u"# Note\nold gamma words"_s, touch);
        EXPECT_TRUE(search(u"alpha"_s).isEmpty());
        EXPECT_EQ(search(u"gamma"_s), QStringList{u"Note"_s});

        waitForIndex();
        EXPECT_EQ(index->indexedStamps(store->searchKey()).value(NoteStore::noteKey(*store->note(note.id))),
                  NoteStore::indexStamp(*store->note(note.id)));
        EXPECT_TRUE(search(u"alpha"_s).isEmpty());
        EXPECT_EQ(search(u"gamma"_s), QStringList{u"Note"_s});
    }
}

TEST_F(StoreSearch, SingleCharacterQueriesLookAtNamesOnly)
{
    writeFile(path(u"Apple.md"_s), "# Apple\nfruit\n");
    writeFile(path(u"Berry.md"_s), "# Berry\nan a and a b in the text\n");
    writeFile(path(u"Kiwi.md"_s), "# Kiwi\nall about a kiwi\n");
    makeSearchStore();
    open();
    waitForIndex();
    store->bodies()->removeAll();
    const qint64 reads = store->bodies()->sourceReads();

    TimingLines timing;
    EXPECT_EQ(search(u"a"_s), QStringList{u"Apple"_s});
    EXPECT_EQ(search(u"e b"_s), QStringList{u"Berry"_s});
    EXPECT_EQ(store->bodies()->sourceReads(), reads);
    const QStringList lines = timing.take();
    EXPECT_FALSE(anyStartsWith(lines, u"    fts"_s)) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(anyStartsWith(lines, u"    snippets"_s));
    EXPECT_TRUE(anyStartsWith(lines, u"    pool 3, read from disk 0, loop "_s));
}

TEST_F(StoreSearch, ALockedNoteIsFoundByItsTitleOrFileNameOnly)
{
    for (const bool withIndex : {false, true}) {
        SCOPED_TRACE(withIndex ? "with an index" : "without an index");
        makeSearchStore(withIndex);
        store->setNotes({makeNote(lockedText, 1, library.file(u"Vault.md"_s)), makeNote(u"# Open\nplans"_s, 2)});
        if (withIndex) waitForIndex();
        EXPECT_EQ(search(u"secret"_s), QStringList{u"Secret plans"_s});
        EXPECT_EQ(search(u"vault"_s), QStringList{u"Secret plans"_s});
        EXPECT_EQ(search(u"plans"_s), (QStringList{u"Secret plans"_s, u"Open"_s}));
        EXPECT_TRUE(search(u"wenk"_s).isEmpty());
        EXPECT_TRUE(search(u"c2VjcmV0"_s).isEmpty());
    }
}

TEST_F(StoreSearch, WithoutAnIndexEveryTextIsScanned)
{
    writeFile(path(u"Trip.md"_s), "# Trip\nClimbing Kilimanjaro\n");
    writeFile(path(u"Food.md"_s), "# Food\nCrème brûlée\n");
    writeFile(path(u"Other.md"_s), "# Other\nnothing\n");
    makeSearchStore(false);
    open();
    store->bodies()->removeAll();
    const qint64 reads = store->bodies()->sourceReads();

    // Terms match anywhere in the folded text, not only at word starts.
    EXPECT_EQ(search(u"ma"_s), QStringList{u"Trip"_s});
    EXPECT_EQ(search(u"CREME BRU"_s), QStringList{u"Food"_s});
    EXPECT_EQ(store->bodies()->sourceReads(), reads + 6);
    EXPECT_FALSE(store->searchSnippet(noteAt(u"Trip.md"_s)->id));
    // Reading texts for a search leaves the body cache as it was.
    EXPECT_EQ(store->bodies()->entryCount(), 0);
}

TEST_F(StoreSearch, AnIndexThatFailsFallsBackToScanning)
{
    makeSearchStore();
    store->setNotes({makeNote(u"# Note\nthe budget"_s, 1), makeNote(u"# Budget\nnothing"_s, 2)});
    waitForIndex();
    index->pool()->write([](DatabaseConnection &db) { db.execute(u"DROP TABLE doc"_s); });

    EXPECT_EQ(search(u"budget"_s), (QStringList{u"Budget"_s, u"Note"_s}));
}

TEST_F(StoreSearch, FolderLoadIndexesTheTextsItRead)
{
    for (int i = 0; i < 51; ++i)
        writeFile(path(u"Note %1.md"_s.arg(i)), u"# Note %1\nword%1 shared\n"_s.arg(i).toUtf8());
    makeSearchStore();

    testing::internal::CaptureStdout();
    const qint64 fileReads = NoteStore::fileReads();
    open();
    NoteStore::searchIndexQueue().waitForDone();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Wenk] search index: 51 notes indexed from the first read in "), std::string::npos) << out;
    // Each file was read once, by the load; the index took its texts from there.
    EXPECT_EQ(NoteStore::fileReads() - fileReads, 51);
    EXPECT_EQ(store->bodies()->sourceReads(), 0);
    EXPECT_EQ(index->indexedStamps(store->searchKey()).size(), 51);

    TimingLines timing;
    EXPECT_EQ(search(u"word17"_s), QStringList{u"Note 17"_s});
    EXPECT_TRUE(anyStartsWith(timing.take(), u"    pool 51, read from disk 0, loop "_s));

    // Opened again with the index up to date (and no launch snapshot, so the
    // files are read): nothing is offered or written.
    waitForIndex();
    makeSearchStore();
    QFile::remove(LibrarySnapshot::fileURL(library.path(), store->dataFolder()));
    testing::internal::CaptureStdout();
    open();
    waitForIndex();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[Wenk] search index:"), std::string::npos) << out;
    EXPECT_NE(out.find("[Wenk] scanned 51 files"), std::string::npos) << out;
    EXPECT_EQ(store->bodies()->sourceReads(), 0);
}

TEST_F(StoreSearch, LargeUpdatesAreLogged)
{
    struct Case {
        int notes;
        bool logged;
    };
    for (const Case c : {Case{50, false}, Case{51, true}}) {
        // Each case starts with an empty index.
        index = std::make_shared<SearchIndex>(data.file(u"Index %1.sqlite"_s.arg(c.notes)));
        makeSearchStore();
        QList<Note> notes;
        for (int i = 0; i < c.notes; ++i) notes.append(makeNote(u"note %1"_s.arg(i), 1));
        testing::internal::CaptureStdout();
        store->setNotes(notes);
        waitForIndex();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string line = "[Wenk] search index: " + std::to_string(c.notes) + " notes updated in ";
        EXPECT_EQ(out.find(line) != std::string::npos, c.logged) << out;
        EXPECT_EQ(out.find("[Wenk] search index: ") != std::string::npos, c.logged) << out;
    }
}

TEST(SearchFeed, KeepsOnlyTextsTheIndexLacks)
{
    const Note current = makeNote(u"# Current"_s, 1, u"/library/Current.md"_s);
    const Note stale = makeNote(u"# Stale"_s, 1, u"/library/Stale.md"_s);
    const Note unknown = makeNote(u"# Unknown"_s, 1);
    SearchFeed feed({{NoteStore::noteKey(current), NoteStore::indexStamp(current)},
                     {NoteStore::noteKey(stale), u"an older stamp"_s}});

    feed.offer(current, u"current text"_s);
    feed.offer(stale, u"first read"_s);
    feed.offer(unknown, u"unknown text"_s);
    feed.offer(stale, u"second read"_s);
    EXPECT_EQ(feed.takeTexts(), (QHash<QString, QString>{{u"/library/Stale.md"_s, u"second read"_s},
                                                         {NoteStore::noteKey(unknown), u"unknown text"_s}}));
    EXPECT_TRUE(feed.takeTexts().isEmpty());
}

TEST_F(StoreSearch, KeysAndStamps)
{
    makeSearchStore(false);
    EXPECT_EQ(store->searchKey(), u"builtin"_s);
    store->openFolder(library.path() + u"/./"_s);
    settle();
    EXPECT_EQ(store->searchKey(), u"folder:"_s + QDir::cleanPath(library.path()));

    const QUuid id = QUuid::fromString(u"6f1c2a1e-0000-4000-8000-00000000abcd"_s);
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(NoteStore::noteKey(Note(id, u"x"_s, reference)), u"6F1C2A1E-0000-4000-8000-00000000ABCD"_s);
    EXPECT_EQ(NoteStore::noteKey(Note(id, u"x"_s, reference, reference, u"/a/./b/Note.md"_s)), u"/a/b/Note.md"_s);

    struct Case {
        Note note;
        QString stamp; // without the hash
    };
    const Case cases[] = {
        {Note(id, u"abc"_s, reference, reference.addDays(1)), u"86400.0|3||false|"_s},
        {Note(id, u"abc"_s, reference, reference.addMSecs(500), u"/a/Ideas.md"_s), u"0.5|3|Ideas|false|"_s},
        {Note(id, u"abc"_s, reference, reference.addMSecs(-1), u"/a/Ideas.txt"_s), u"-0.001|3|Ideas|false|"_s},
        {Note(id, u"crème"_s, reference, reference.addMSecs(796'000'000'123)), u"796000000.123|6||false|"_s},
        {Note(id, lockedText, reference, reference), u"0.0|53||true|"_s},
    };
    for (const Case &c : cases) {
        const QString stamp = NoteStore::indexStamp(c.note);
        EXPECT_EQ(stamp.section(u'|', 0, 3) + u'|', c.stamp);
        EXPECT_EQ(stamp.section(u'|', 4), QString::number(quint64(c.note.contentStamp().hash), 16));
    }
    // The same length and date with another text is another stamp.
    EXPECT_NE(NoteStore::indexStamp(Note(id, u"abc"_s, reference)), NoteStore::indexStamp(Note(id, u"abd"_s, reference)));
}

TEST(NoteStoreSearchText, CountsOccurrencesOfUtf8Bytes)
{
    struct Case {
        QString text;
        QString term;
        int maximum;
        int count;
    };
    const Case cases[] = {
        {u"aaaa"_s, u"aa"_s, 10, 2}, // not overlapping
        {u"aaaa"_s, u"aa"_s, 1, 1},
        {u"crème brûlée crème"_s, u"crème"_s, 5, 2},
        {u"creme"_s, u"crème"_s, 5, 0},
        {u"abc"_s, u""_s, 5, 0},
        {u"ab"_s, u"abc"_s, 5, 0},
        {u"abc"_s, u"abc"_s, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoteStore::countOccurrences(c.text.toUtf8(), c.term.toUtf8(), c.maximum), c.count)
            << c.text.toStdString() << " / " << c.term.toStdString();
}

TEST(SharedSearchIndex, IsOpenedOnceAndWarmedUpTwoSecondsLater)
{
    TimingLines timing;
    QElapsedTimer clock;
    clock.start();
    const auto index = NoteStore::sharedSearchIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(NoteStore::sharedSearchIndex(), index);
    EXPECT_TRUE(QFile::exists(SearchIndex::defaultURL()));

    QStringList lines;
    ASSERT_TRUE(waitUntil(
        [&] {
            lines += timing.take();
            return anyStartsWith(lines, u"  search index warm-up: "_s);
        },
        8000));
    EXPECT_GE(clock.elapsed(), 1900);
}

TEST(SharedSearchIndex, ThatCannotBeOpenedIsReportedOnce)
{
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(SearchIndex::defaultURL()));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(NoteStore::sharedSearchIndex());
    EXPECT_FALSE(NoteStore::sharedSearchIndex());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "[Wenk] search index unavailable: ";
    ASSERT_EQ(out.rfind(line, 0), 0u) << out;
    EXPECT_EQ(out.find(line, 1), std::string::npos) << out;
}

// Typing narrows: each keystroke that extends the search is answered from
// the last list, the first ones from the index's kept short prefixes, and
// over random typing with backspaces and edits between searches every list holds
// the notes of a search over the whole place, in the same order (names
// first, then the index's rank, then the newer note, equal ones in the
// notes list's order). Some notes the index does not hold yet, some hold
// only single letters, and titles, dates and words repeat.
TEST_F(StoreSearch, NarrowingAsYouTypeGivesWhatAWholeSearchGives)
{
    makeSearchStore();
    QRandomGenerator random(45);
    const QStringList words = {u"meet"_s, u"meeting"_s, u"meetup"_s, u"mee"_s, u"metre"_s, u"émile"_s,
                               u"e-mail"_s, u"budget"_s, u"bud"_s, u"m"_s, u"team"_s, u"tea"_s};
    const auto sentence = [&] {
        QStringList out;
        for (int i = random.bounded(1, 6); i > 0; --i) out.append(words.at(random.bounded(int(words.size()))));
        return out.join(u' ');
    };
    QList<Note> notes;
    for (int i = 0; i < 400; ++i) {
        Note note = makeNote(u"# "_s + sentence() + u'\n' + sentence() + u'\n' + sentence(), random.bounded(5));
        note.archived = random.bounded(10) == 0;
        notes.append(note);
    }
    store->setNotes(notes);
    waitForIndex();
    // Edited since: searched in their texts, not the index's.
    for (int i = 0; i < 20; ++i)
        store->applyText(notes.at(random.bounded(int(notes.size()))).id, sentence(), false, day(2));

    const QList<SidebarItem> places = {SidebarItem::notes(), SidebarItem::recent(), SidebarItem::archive()};
    const QStringList targets = {u"meeting budget"_s, u"e-mail team"_s, u"émile m"_s, u"m e"_s, u"tea meet"_s,
                                 u"me"_s};
    TimingLines timing;
    int narrowed = 0;
    for (int round = 0; round < rounds(12); ++round) {
        // Edits between the typing: the kept answers of the first keystrokes
        // ("me", "e-", "ém", "te") go stale, and are scored again once the
        // index has taken the edits, or not yet.
        if (round > 0) {
            for (int edit = random.bounded(1, 4); edit > 0; --edit)
                store->applyText(notes.at(random.bounded(int(notes.size()))).id,
                                 u"# "_s + sentence() + u'\n' + sentence(), false, day(3 + round));
            if (random.bounded(2)) waitForIndex();
        }
        const SidebarItem place = places.at(random.bounded(int(places.size())));
        const SortOrder order = SortOrders::allCases.at(random.bounded(3));
        const QString target = targets.at(random.bounded(int(targets.size())));
        QString typed;
        for (qsizetype at = 0; at < target.size();) {
            if (!typed.isEmpty() && random.bounded(5) == 0) {
                typed.chop(1); // backspace widens again
                at = typed.size();
            } else {
                typed += target.at(at++);
            }
            SCOPED_TRACE(typed.toStdString());
            const QList<Note> shown = store->filtered(place, typed, order);
            // Backspaced to nothing: the place's list, no search.
            if (NoteStore::searchTerms(typed).isEmpty()) continue;
            QList<Note> members;
            for (const Note &note : store->notes())
                if (NoteStore::matches(place, note, QDateTime::currentDateTime())) members.append(note);
            QList<Note> whole = store->search(typed, members);
            if (place.kind() == SidebarItem::Kind::recent) {
                // Recent keeps the 25 newest of the Notes list's search.
                QList<Note> live = members;
                std::stable_sort(live.begin(), live.end(),
                                 [](const Note &a, const Note &b) { return a.modified > b.modified; });
                QSet<QUuid> kept;
                for (qsizetype i = 0; i < std::min<qsizetype>(25, live.size()); ++i) kept.insert(live.at(i).id);
                whole.removeIf([&](const Note &note) { return !kept.contains(note.id); });
            }
            ASSERT_EQ(titlesOf(shown), titlesOf(whole));
            QList<QUuid> shownIds, wholeIds;
            for (const Note &note : shown) shownIds.append(note.id);
            for (const Note &note : whole) wholeIds.append(note.id);
            ASSERT_EQ(shownIds, wholeIds);
        }
        for (const QString &line : timing.take())
            if (line.startsWith(u"    narrowed from"_s)) ++narrowed;
    }
    EXPECT_GT(narrowed, 20);
}
