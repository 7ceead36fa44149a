#include "Store/SearchIndex.h"

#include "Platform/CorePerf.h"
#include "Platform/DatabaseSchema.h"
#include "Store/AppSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Doc {
    QString key;
    QString name;
    QString body;
    QString stamp = u"s1"_s;
};

class SearchIndexTest : public ::testing::Test {
protected:
    test::TempDir dir;
    QString path = dir.file(u"index/SearchIndex.sqlite"_s);
    int bodiesAsked = 0;

    SearchIndex::Entry entry(const Doc &doc)
    {
        return {doc.key, doc.stamp, doc.name, [this, body = doc.body]() -> std::optional<QString> {
                    ++bodiesAsked;
                    return body;
                }};
    }
    QList<SearchIndex::Entry> entries(const QList<Doc> &docs)
    {
        QList<SearchIndex::Entry> list;
        for (const Doc &doc : docs) list.append(entry(doc));
        return list;
    }
    static QStringList keys(const QList<SearchIndex::Hit> &hits)
    {
        QStringList list;
        for (const auto &hit : hits) list.append(hit.key);
        return list;
    }
    // The excerpts FTS5's snippet() makes of the library's documents that
    // the query finds, by key.
    static QHash<QString, QString> snippetsOfTheQuery(SearchIndex &index, const QString &query, const QStringList &keys)
    {
        QHash<QString, QString> expected;
        const auto pattern = SearchIndex::prefixPattern(query);
        if (!pattern || keys.isEmpty()) return expected;
        index.pool()->read([&](DatabaseConnection &db) {
            auto rows = db.query(u"SELECT key, snippet(doc, 4, '', '', '…', 14) FROM doc "
                                 u"WHERE doc MATCH ? AND library = ? AND key IN ("_s
                                     + QStringList(keys.size(), u"?"_s).join(u',') + u')',
                                 *pattern, u"lib"_s, keys);
            while (rows.next()) {
                if (rows.isNull(1)) expected.remove(rows.text(0));
                else expected.insert(rows.text(0), rows.text(1));
            }
        });
        return expected;
    }
    static qint64 rowCount(SearchIndex &index)
    {
        return index.pool()->read(
            [](DatabaseConnection &db) { return *db.fetchValue<qint64>(u"SELECT count(*) FROM doc"_s); });
    }
};

TEST_F(SearchIndexTest, FileHoldsTheDocTableWithItsOptions)
{
    SearchIndex index(path);
    EXPECT_TRUE(QFile::exists(path));
    index.pool()->read([](DatabaseConnection &db) {
        EXPECT_EQ(db.fetchValue<QString>(u"SELECT sql FROM sqlite_master WHERE name = 'doc'"_s),
                  u"CREATE VIRTUAL TABLE \"doc\" USING fts5(library UNINDEXED, key UNINDEXED, stamp UNINDEXED, "
                  u"name, body, tokenize='unicode61 remove_diacritics 2', prefix='2 3')"_s);
        EXPECT_EQ(db.fetchValue<qint64>(u"PRAGMA secure_delete"_s), 1);
        EXPECT_EQ(db.fetchValue<QString>(u"PRAGMA journal_mode"_s), u"wal"_s);
    });
    index.pool()->write(
        [](DatabaseConnection &db) { EXPECT_EQ(db.fetchValue<qint64>(u"PRAGMA secure_delete"_s), 1); });
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*index.pool()), (QStringList{u"v1"_s, u"v2-prefixes"_s}));

    EXPECT_EQ(SearchIndex::defaultURL(), AppSupport::directory() + u"/SearchIndex.sqlite"_s);
}

TEST_F(SearchIndexTest, FindsWordPrefixesIgnoringCaseAndAccents)
{
    SearchIndex index(path);
    index.update(u"lib"_s,
                 entries({{u"a"_s, u"Crème Brûlée"_s, u"Caramelised sugar over custard."_s},
                          {u"b"_s, u"Shopping"_s, u"Buy creme fraiche and a BRULEE torch."_s},
                          {u"c"_s, u"Café notes"_s, u"A résumé of the naïve plan."_s}}),
                 100);
    const QList<std::pair<QString, QStringList>> cases = {
        {u"brul"_s, {u"a"_s, u"b"_s}}, // the name outweighs the body
        {u"Brûlée"_s, {u"a"_s, u"b"_s}},
        {u"cr"_s, {u"a"_s, u"b"_s}},
        {u"CAFE"_s, {u"c"_s}},
        {u"resume naive"_s, {u"c"_s}},
        {u"résumé"_s, {u"c"_s}},
        {u"sugar torch"_s, {}},
        {u"Crème Brûlée-2"_s, {}},
        {u"ume"_s, {}}, // prefixes only, not the inside of words
        {u"!?"_s, {}},
    };
    for (const auto &[query, expected] : cases) {
        EXPECT_EQ(keys(index.search(query, u"lib"_s, 10)), expected) << query.toStdString();
    }
    EXPECT_EQ(keys(index.search(u"c"_s, u"lib"_s, 2)).size(), 2) << "the limit";
}

TEST_F(SearchIndexTest, QuerySyntaxIsSearchedAsPlainWords)
{
    SearchIndex index(path);
    index.update(u"lib"_s,
                 entries({{u"d"_s, u"Hamlet"_s, u"To be or not to be, near the end."_s},
                          {u"e"_s, u"name"_s, u"colon: here"_s}}),
                 100);
    const QList<std::pair<QString, QStringList>> cases = {
        {u"or not"_s, {u"d"_s}},
        {u"NOT"_s, {u"d"_s}},
        {u"to OR nothing"_s, {}}, // OR is a word to find, not an alternative
        {u"be NOT end"_s, {u"d"_s}},
        {u"NEAR(to be)"_s, {u"d"_s}},
        {u"\""_s, {}},
        {u"\"unterminated"_s, {}},
        {u"name:colon"_s, {u"e"_s}}, // not a column filter
        {u"body:here"_s, {}},
        {u"^near -end*"_s, {u"d"_s}},
        {u"{name body}: here"_s, {}},
    };
    for (const auto &[query, expected] : cases) {
        QStringList found;
        EXPECT_NO_THROW(found = keys(index.search(query, u"lib"_s, 10))) << query.toStdString();
        EXPECT_EQ(found, expected) << query.toStdString();
        EXPECT_NO_THROW(index.snippets(query, u"lib"_s, {u"d"_s, u"e"_s}));
    }
}

TEST_F(SearchIndexTest, RankingWeighsTheNameAboveTheBody)
{
    SearchIndex index(path);
    // Once in the name beats three times in a body of the same length; the
    // key and stamp columns are never matched.
    index.update(u"lib"_s,
                 entries({{u"body"_s, u"alpha beta gamma"_s, u"lantern lantern lantern one two"_s},
                          {u"name"_s, u"lantern beta gamma"_s, u"alpha delta epsilon one two"_s},
                          {u"lanternkey"_s, u"x"_s, u"y"_s, u"lanternstamp"_s}}),
                 100);
    const auto hits = index.search(u"lantern"_s, u"lib"_s, 10);
    ASSERT_EQ(keys(hits), (QStringList{u"name"_s, u"body"_s}));
    EXPECT_LT(hits[0].rank, hits[1].rank);
    EXPECT_LT(hits[1].rank, 0.0);

    // With every column one word long only the weights differ. FTS5 weighs
    // the term frequency before bm25's saturation (k1 = 1.2): 8 hits against
    // 1 give 8 * 2.2 / (8 + 1.2) against 2.2 / (1 + 1.2).
    SearchIndex plain(dir.file(u"plain.sqlite"_s));
    plain.update(u"lib"_s,
                 entries({{u"n"_s, u"kiwi"_s, u"plum"_s},
                          {u"b"_s, u"plum"_s, u"kiwi"_s},
                          {u"x"_s, u"fig"_s, u"pear"_s},
                          {u"y"_s, u"fig"_s, u"pear"_s},
                          {u"z"_s, u"fig"_s, u"pear"_s}}),
                 100);
    const auto both = plain.search(u"kiwi"_s, u"lib"_s, 10);
    ASSERT_EQ(keys(both), (QStringList{u"n"_s, u"b"_s}));
    EXPECT_NEAR(both[0].rank / both[1].rank, (8 * 2.2 / 9.2) / (2.2 / 2.2), 1e-9);
}

TEST_F(SearchIndexTest, SnippetsShowTheMatchWithoutMarkers)
{
    SearchIndex index(path);
    QStringList words;
    for (int i = 0; i < 60; ++i) words.append(u"word"_s + QString::number(i));
    words[30] = u"Zürich"_s;
    index.update(u"lib"_s,
                 entries({{u"long"_s, u"Trip"_s, words.join(u' ')},
                          {u"short"_s, u"Zurich"_s, u"Zurich in spring"_s},
                          {u"other"_s, u"x"_s, u"zurich elsewhere"_s}}),
                 100);
    index.update(u"lib2"_s, entries({{u"long"_s, u"x"_s, u"zurich in the other library"_s}}), 100);

    const auto snippets = index.snippets(u"zur"_s, u"lib"_s, {u"long"_s, u"short"_s, u"missing"_s});
    ASSERT_EQ(snippets.size(), 2);
    const QString snippet = snippets.value(u"long"_s);
    EXPECT_TRUE(snippet.startsWith(u"…"_s)) << snippet.toStdString();
    EXPECT_TRUE(snippet.endsWith(u"…"_s)) << snippet.toStdString();
    EXPECT_TRUE(snippet.contains(u" Zürich "_s)) << snippet.toStdString();
    EXPECT_LE(QString(snippet).remove(u"…"_s).split(u' ', Qt::SkipEmptyParts).size(), 14);
    EXPECT_EQ(snippets.value(u"short"_s), u"Zurich in spring"_s);

    EXPECT_TRUE(index.snippets(u"zur"_s, u"lib"_s, {}).isEmpty());
    EXPECT_TRUE(index.snippets(u"--"_s, u"lib"_s, {u"long"_s}).isEmpty());
    EXPECT_TRUE(index.search(u"--"_s, u"lib"_s, 10).isEmpty());
}

// Thirty excerpts are made over the range of their rows: asked in any
// order, with another library's rows and rows without the word between
// them, every matching document gets its own excerpt and no other does.
TEST_F(SearchIndexTest, ManyExcerptsAreEachTheirDocumentsOwn)
{
    SearchIndex index(path);
    QList<Doc> mine, other;
    for (int i = 0; i < 90; ++i) {
        const QString word = i % 3 == 2 ? u"nothing"_s : u"zebra"_s;
        mine.append({u"k"_s + QString::number(i), u"n"_s, u"first "_s + word + u" number"_s + QString::number(i)});
        other.append({u"k"_s + QString::number(i), u"n"_s, u"zebra elsewhere "_s + QString::number(i)});
    }
    for (qsizetype first = 0; first < mine.size(); first += 10) {
        index.update(u"lib"_s, entries(mine.mid(0, first + 10)), 100);
        index.update(u"lib2"_s, entries(other.mid(0, first + 10)), 100);
    }
    QStringList asked;
    for (int i = 0; i < 45; ++i) asked.append(u"k"_s + QString::number((i * 37) % 90));
    const auto snippets = index.snippets(u"zeb"_s, u"lib"_s, asked);
    QHash<QString, QString> expected;
    for (const QString &key : std::as_const(asked)) {
        const int i = key.mid(1).toInt();
        if (i % 3 != 2) expected.insert(key, u"first zebra number"_s + QString::number(i));
    }
    ASSERT_GT(expected.size(), 16);
    EXPECT_EQ(snippets, expected);
}

// The excerpts equal those of the plain query, which names the documents by
// library and key alone: for prefixes, several words, accents, a word found
// only in names, keys of another library or of no document, and keys asked
// in any order over rows far apart.
TEST_F(SearchIndexTest, ExcerptsEqualThoseOfThePlainQuery)
{
    SearchIndex index(path);
    QList<Doc> mine, other;
    for (int i = 0; i < 120; ++i) {
        QStringList words;
        for (int w = 0; w < 40; ++w) words.append(u"filler"_s + QString::number((i * 7 + w) % 13));
        words[(i * 11) % 40] = i % 4 == 0 ? u"Zürich"_s : u"zebra"_s;
        if (i % 5 == 0) words[(i * 3) % 40] = u"meeting"_s;
        mine.append({u"k"_s + QString::number(i), i % 6 == 0 ? u"Zoo plan"_s : u"Note"_s, words.join(u' ')});
        other.append({u"k"_s + QString::number(i), u"Zoo"_s, u"zebra meeting elsewhere"_s});
    }
    for (qsizetype first = 0; first < mine.size(); first += 20) {
        index.update(u"lib"_s, entries(mine.mid(0, first + 20)), 100);
        index.update(u"lib2"_s, entries(other.mid(0, first + 20)), 100);
    }
    const auto plain = [&](const QString &query, const QStringList &keys) { return snippetsOfTheQuery(index, query, keys); };
    QStringList spread, few;
    for (int i = 0; i < 30; ++i) spread.append(u"k"_s + QString::number((i * 53) % 120));
    few = {u"k119"_s, u"k0"_s, u"nothing"_s};
    const struct {
        const char *query;
        QStringList keys;
    } cases[] = {
        {"zeb", spread},           {"zur", spread},          {"ZÜRICH", few},         {"zebra filler3", spread},
        {"mee zeb", spread},       {"zoo", spread},          {"plan", few},           {"absent", spread},
        {"fill", {u"k7"_s}},       {"zeb", {u"nothing"_s}},  {"zeb", {}},             {"--", spread},
    };
    for (const auto &c : cases) {
        const QString query = QString::fromUtf8(c.query);
        const auto expected = plain(query, c.keys);
        EXPECT_EQ(index.snippets(query, u"lib"_s, c.keys), expected) << c.query;
    }
    EXPECT_GT(plain(u"zeb"_s, spread).size(), 16);
    EXPECT_GT(plain(u"zoo"_s, spread).size(), 2);
}

// Each excerpt is cut from its document's own text: it equals snippet()'s
// over texts of every length around the excerpt's 14 tokens, sentences
// begun after a full stop or a colon and not after other marks, several
// words each found once or often, words within words, words split by the
// tokenizer, accents, words of no token, a text holding a NUL, a very long
// token, words found only in the name, and empty texts.
TEST_F(SearchIndexTest, ExcerptsCutFromEachTextEqualSnippets)
{
    SearchIndex index(path);
    const QStringList words = {u"coffee"_s, u"Coffee"_s, u"café"_s,       u"Café"_s,  u"crème"_s,  u"brûlée"_s,
                               u"morning"_s, u"mornings"_s, u"plan"_s,   u"planning"_s, u"plane"_s, u"Zürich"_s,
                               u"zurich"_s, u"e-mail"_s,  u"l’été"_s,     u"don't"_s, u"naïve"_s,  u"42"_s,
                               u"x²"_s,     u"東京タワー"_s, u"co"_s,       u"c"_s,     u"📅"_s,     u"filler"_s,
                               u"other"_s,  u"words"_s,  u"été"_s,       u"l’eau"_s};
    const QStringList marks = {u" "_s,  u"  "_s,  u"\n"_s,   u"\t"_s, u". "_s,   u": "_s, u", "_s,
                               u"! "_s, u"? "_s,  u".\n\n"_s, u" — "_s, u"... "_s, u":\t"_s, u"."_s,
                               u":"_s,  u" ("_s,  u") "_s};
    QRandomGenerator random(45);
    QList<Doc> docs;
    QStringList keys;
    for (int i = 0; i < 160; ++i) {
        const int lengths[] = {0, 1, 5, 12, 13, 14, 15, 16, 20, 30, 80};
        const int length = lengths[random.bounded(int(std::size(lengths)))];
        QString body = random.bounded(4) == 0 ? marks[random.bounded(marks.size())] : QString();
        for (int w = 0; w < length; ++w) {
            // Mostly filler, so a word is found once, a few times or in a crowd.
            body += random.bounded(3) == 0 ? words[random.bounded(words.size())] : u"filler"_s + QString::number(w % 7);
            if (w + 1 < length || random.bounded(2) == 0) body += marks[random.bounded(marks.size())];
        }
        const QString name = random.bounded(5) == 0 ? words[random.bounded(words.size())] + u" note"_s : u"Note"_s;
        docs.append({u"k"_s + QString::number(i), name, body});
        keys.append(docs.last().key);
    }
    docs.append({u"nul"_s, u"Note"_s, u"the coffee"_s + QChar(0) + u" plan at nine, morning coffee"_s});
    docs.append({u"long"_s, u"Note"_s, u"plan "_s + QString(40000, u'a') + u" coffee morning"_s});
    docs.append({u"marks"_s, u"coffee plan"_s, u"— !! …"_s});
    docs.append({u"empty"_s, u"coffee plan morning"_s, QString()});
    for (const QString &key : {u"nul"_s, u"long"_s, u"marks"_s, u"empty"_s}) keys.append(key);
    index.update(u"lib"_s, entries(docs), 100);

    const QStringList queries = {u"co"_s,        u"coffee"_s,  u"cof plan"_s, u"plan plan"_s,    u"co coffee"_s,
                                 u"morning plan coffee"_s, u"zur"_s, u"cafe"_s,   u"crème brûlée"_s, u"e-mail"_s,
                                 u"l’été"_s,     u"東京"_s,     u"x²"_s,       u"— plan"_s,       u"—"_s,
                                 u"42"_s,        u"zzz"_s,     u"aaaa"_s,     u"c"_s,            u"note"_s,
                                 // FTS5 keeps a token's first 32768 bytes, of a query's word too.
                                 QString(32768, u'a') + u"bbbb"_s};
    for (const QString &query : queries) {
        const auto expected = snippetsOfTheQuery(index, query, keys);
        EXPECT_EQ(index.snippets(query, u"lib"_s, keys), expected) << query.left(40).toStdString();
    }
    EXPECT_GT(snippetsOfTheQuery(index, u"co"_s, keys).size(), 40);
    EXPECT_GT(snippetsOfTheQuery(index, u"morning plan coffee"_s, keys).size(), 3);
}

// A library's rows read for the first time come with the generation they
// are kept at, as every later read of them: what a caller keeps for that
// generation stays current until a write.
TEST_F(SearchIndexTest, RowsReadFirstCarryTheirGeneration)
{
    {
        SearchIndex index(path);
        index.update(u"lib"_s, entries({{u"a"_s, u"n"_s, u"meeting notes"_s}}), 100);
    }
    SearchIndex index(path);
    const SearchIndex::Holdings first = index.holdings(u"lib"_s);
    EXPECT_NE(first.generation, 0u);
    EXPECT_EQ(index.holdings(u"lib"_s).generation, first.generation);
    index.update(u"lib"_s, entries({{u"a"_s, u"n"_s, u"meeting notes"_s}, {u"b"_s, u"n"_s, u"memo"_s}}), 100);
    EXPECT_NE(index.holdings(u"lib"_s).generation, first.generation);
}

TEST_F(SearchIndexTest, UpdateWritesOnlyWhatChanged)
{
    SearchIndex index(path);
    QList<Doc> docs = {{u"1"_s, u"One"_s, u"apple"_s}, {u"2"_s, u"Two"_s, u"banana"_s}, {u"3"_s, u"Three"_s, u"cherry"_s}};
    EXPECT_EQ(index.update(u"lib"_s, entries(docs), 100), 3);
    EXPECT_EQ(bodiesAsked, 3);

    bodiesAsked = 0;
    EXPECT_EQ(index.update(u"lib"_s, entries(docs), 100), 0);
    EXPECT_EQ(bodiesAsked, 0);

    // A new stamp re-writes the row even when the text is the same.
    docs[1].stamp = u"s2"_s;
    EXPECT_EQ(index.update(u"lib"_s, entries(docs), 100), 1);
    EXPECT_EQ(bodiesAsked, 1);
    EXPECT_EQ(rowCount(index), 3);
    EXPECT_EQ(index.indexedStamps(u"lib"_s).value(u"2"_s), u"s2"_s);

    // A body that cannot be read: the row goes, and the next update retries.
    auto list = entries(docs);
    list[0].stamp = u"s2"_s;
    list[0].body = [] { return std::optional<QString>(); };
    EXPECT_EQ(index.update(u"lib"_s, list, 100), 1);
    EXPECT_EQ(rowCount(index), 2);
    EXPECT_FALSE(index.indexedStamps(u"lib"_s).contains(u"1"_s));
    EXPECT_TRUE(index.search(u"apple"_s, u"lib"_s, 10).isEmpty());
    docs[0].stamp = u"s2"_s;
    EXPECT_EQ(index.update(u"lib"_s, entries(docs), 100), 1);
    EXPECT_EQ(keys(index.search(u"apple"_s, u"lib"_s, 10)), QStringList{u"1"_s});

    // What a fresh process reads back from the file.
    const auto stamps = index.indexedStamps(u"lib"_s);
    SearchIndex reopened(path);
    EXPECT_EQ(reopened.indexedStamps(u"lib"_s), stamps);

    // An empty list empties the library.
    EXPECT_EQ(index.update(u"lib"_s, {}, 100), 3);
    EXPECT_EQ(rowCount(index), 0);
    EXPECT_TRUE(index.indexedStamps(u"lib"_s).isEmpty());
}

TEST_F(SearchIndexTest, LibrariesKeepTheirOwnRows)
{
    SearchIndex index(path);
    index.update(u"folder:/a"_s, entries({{u"same"_s, u"Note"_s, u"walnut"_s}}), 100);
    index.update(u"builtin"_s, entries({{u"same"_s, u"Note"_s, u"hazelnut"_s}}), 100);
    EXPECT_EQ(keys(index.search(u"walnut"_s, u"folder:/a"_s, 10)), QStringList{u"same"_s});
    EXPECT_TRUE(index.search(u"walnut"_s, u"builtin"_s, 10).isEmpty());
    EXPECT_TRUE(index.search(u"note"_s, u"folder:/b"_s, 10).isEmpty());

    EXPECT_EQ(index.update(u"builtin"_s, {}, 100), 1);
    EXPECT_EQ(keys(index.search(u"walnut"_s, u"folder:/a"_s, 10)), QStringList{u"same"_s});
}

// A chunk ends at its document count, or sooner once its texts reach the
// limit; each is committed and readable before the next is read.
TEST_F(SearchIndexTest, LargeUpdatesCommitInChunks)
{
    struct Case {
        const char *name;
        int documents;
        qsizetype bodyLength; // in code units, on top of the key
        int chunkSize;
        QList<int> chunkStarts;
    };
    const qsizetype third = SearchIndex::chunkTextLimit / 3 + 1;
    const Case cases[] = {
        {"by count", 250, 0, 100, {0, 100, 200}},
        {"by text", 4, third, 1000, {0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SearchIndex index(dir.filePath(u"index.sqlite"_s));
        QList<Doc> docs;
        for (int i = 0; i < c.documents; ++i)
            docs.append({QString::number(i), u"Note "_s + QString::number(i), u"common body"_s});
        const QString filler = u"common body "_s + u"lorem "_s.repeated(c.bodyLength / 6 + 1);
        QList<qint64> rowsSeenByBodies;
        auto list = entries(docs);
        for (auto &e : list) {
            e.body = [&, key = e.key]() -> std::optional<QString> {
                rowsSeenByBodies.append(rowCount(index));
                return filler + u' ' + key;
            };
        }
        EXPECT_EQ(index.update(u"lib"_s, list, c.chunkSize), c.documents);
        ASSERT_EQ(rowsSeenByBodies.size(), c.documents);
        QList<int> starts;
        for (int i = 0; i < c.documents; ++i)
            if (rowsSeenByBodies[i] == i) starts.append(i);
        EXPECT_EQ(starts, c.chunkStarts);
        EXPECT_EQ(index.search(u"common"_s, u"lib"_s, 1000).size(), c.documents);
    }
}

// What the index keeps in memory of each row (its key by rowid) must match
// the table, also after a chunk whose new rows take rowids its old rows had,
// in one chunk or in many (each of which changes the kept rows in place).
TEST_F(SearchIndexTest, HoldingsMatchTheTableWhenRowidsAreTakenAgain)
{
    for (const int chunk : {1000, 7}) {
        SCOPED_TRACE(chunk);
        const QString file = dir.file(u"chunks%1/SearchIndex.sqlite"_s.arg(chunk));
        SearchIndex index(file);
        QList<Doc> docs;
        for (int i = 0; i < 300; ++i) docs.append({QString::number(i), u"Note"_s, u"unique%1z shared"_s.arg(i)});
        const auto check = [&](const char *step) {
            SCOPED_TRACE(step);
            QHash<qint64, QString> table;
            index.pool()->read([&](DatabaseConnection &db) {
                auto rows = db.query(u"SELECT rowid, key FROM doc WHERE library = 'lib'"_s);
                while (rows.next()) table.insert(rows.integer(0), rows.text(1));
            });
            const SearchIndex::Holdings held = index.holdings(u"lib"_s);
            EXPECT_EQ(held.keys, table);
            EXPECT_EQ(table.size(), docs.size());
            // A fresh reading of the file gives what the index kept.
            const SearchIndex::Holdings read = SearchIndex(file).holdings(u"lib"_s);
            EXPECT_EQ(held.stamps, read.stamps);
            EXPECT_EQ(held.rowids, read.rowids);
            for (const Doc &doc : {docs.first(), docs[docs.size() / 2], docs.last()})
                EXPECT_EQ(keys(index.search(doc.body.section(u' ', 0, 0), u"lib"_s, 10)), QStringList{doc.key});
            EXPECT_EQ(index.ranks(u"un"_s, u"lib"_s).size(), docs.size());
        };
        EXPECT_EQ(index.update(u"lib"_s, entries(docs), chunk), 300);
        check("added");
        // The last rows change (their rowids are free again at once), listed
        // last first so each takes another's old rowid, and some early ones go.
        for (int i = 200; i < 300; ++i) docs[i] = {docs[i].key, u"Note"_s, u"unique%1z changed"_s.arg(i), u"s2"_s};
        docs.remove(0, 20);
        std::reverse(docs.begin(), docs.end());
        EXPECT_EQ(index.update(u"lib"_s, entries(docs), chunk), 120);
        check("changed");
    }
}

TEST_F(SearchIndexTest, LargeLibraryAnswersAsOneQueryWould)
{
    // A large library is scored in parts; the answer must be the one the
    // plain query over the whole table gives.
    SearchIndex index(path);
    QList<Doc> big, small;
    for (int i = 0; i < 2600; ++i) {
        big.append({u"big"_s + QString::number(i), u"Note "_s + QString::number(i),
                    QStringList(1 + i % 37, u"word"_s).join(u' ') + u" filler"_s.repeated(i % 11)});
        if (i % 5 == 0) small.append({u"small"_s + QString::number(i), u"Word"_s, u"words"_s});
    }
    // Interleave the other library's rows with the large one's.
    for (qsizetype first = 0; first < big.size(); first += 500) {
        index.update(u"big"_s, entries(big.mid(0, first + 500)), 100);
        index.update(u"small"_s, entries(small.mid(0, (first + 500) / 5)), 100);
    }

    QHash<QString, double> expected;
    index.pool()->read([&](DatabaseConnection &db) {
        auto rows = db.query(u"SELECT key, bm25(doc, 0, 0, 0, 8.0, 1.0) AS rank FROM doc "
                             u"WHERE doc MATCH ? AND library = ? ORDER BY rank"_s,
                             u"\"wor\"*"_s, u"big"_s);
        while (rows.next()) expected.insert(rows.text(0), rows.real(1));
    });
    ASSERT_EQ(expected.size(), 2600);
    QList<double> best = expected.values();
    std::sort(best.begin(), best.end());

    // Every match, by row, with the same ranks.
    const SearchIndex::Holdings holdings = index.holdings(u"big"_s);
    const QHash<qint64, double> ranks = index.ranks(u"wor"_s, u"big"_s);
    ASSERT_EQ(ranks.size(), 2600);
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it)
        EXPECT_DOUBLE_EQ(it.value(), expected.value(holdings.keys.value(it.key()), 1)) << it.key();
    EXPECT_TRUE(index.ranks(u"..."_s, u"big"_s).isEmpty());

    for (int limit : {2600, 2000, 7}) {
        const auto hits = index.search(u"wor"_s, u"big"_s, limit);
        ASSERT_EQ(hits.size(), limit);
        for (qsizetype i = 0; i < hits.size(); ++i) {
            ASSERT_TRUE(expected.contains(hits[i].key)) << hits[i].key.toStdString();
            EXPECT_DOUBLE_EQ(hits[i].rank, expected.value(hits[i].key));
            EXPECT_DOUBLE_EQ(hits[i].rank, best[i]) << "not the best rows, best first";
        }
    }
}

// The first keystroke's short prefix is answered from a kept table; over
// random writes to two libraries (added, changed and removed documents,
// either library, with the other's rows weighing in on bm25), each answer,
// asked once or again, refreshed in the background or not, equals the
// plain query over the table as it is then.
TEST_F(SearchIndexTest, KeptPrefixAnswersFollowEveryWrite)
{
    SearchIndex index(path);
    QRandomGenerator random(7);
    const QStringList words = {u"meet"_s, u"memo"_s, u"me"_s, u"mark"_s, u"wood"_s, u"word"_s, u"émile"_s, u"x"_s};
    const auto text = [&] {
        QStringList out;
        for (int i = random.bounded(1, 8); i > 0; --i) out.append(words.at(random.bounded(int(words.size()))));
        return out.join(u' ');
    };
    QHash<QString, QList<Doc>> libraries = {{u"a"_s, {}}, {u"b"_s, {}}};
    int next = 0;
    const auto plain = [&](const QString &query, const QString &library) {
        QHash<qint64, double> expected;
        const auto pattern = SearchIndex::prefixPattern(query);
        if (!pattern) return expected;
        index.pool()->read([&](DatabaseConnection &db) {
            auto rows = db.query(u"SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) FROM doc "
                                 u"WHERE doc MATCH ? AND library = ?"_s,
                                 *pattern, library);
            while (rows.next()) expected.insert(rows.integer(0), rows.real(1));
        });
        return expected;
    };
    const QStringList queries = {u"me"_s, u"ME"_s, u"m"_s, u"wo"_s, u"é"_s, u"e"_s, u"mee"_s, u"zz"_s};
    for (const QString &query : queries) EXPECT_EQ(SearchIndex::isShortPrefix(query), query.size() <= 2) << query.toStdString();
    EXPECT_FALSE(SearchIndex::isShortPrefix(u"m e"_s));
    EXPECT_FALSE(SearchIndex::isShortPrefix(u"..."_s));

    for (int round = 0; round < 40; ++round) {
        const QString library = random.bounded(2) ? u"a"_s : u"b"_s;
        QList<Doc> &docs = libraries[library];
        for (int change = random.bounded(1, 4); change > 0; --change) {
            const int what = docs.isEmpty() ? 0 : random.bounded(3);
            if (what == 0) {
                docs.append({QString::number(next++), text(), text()});
            } else {
                const qsizetype at = random.bounded(int(docs.size()));
                if (what == 1) docs[at] = {docs[at].key, text(), text(), u"s"_s + QString::number(next++)};
                else docs.removeAt(at);
            }
        }
        index.update(library, entries(docs), 100);
        if (random.bounded(2)) index.refreshPrefixes(library);
        for (int ask = 0; ask < 4; ++ask) {
            const QString query = queries.at(random.bounded(int(queries.size())));
            const QString asked = random.bounded(2) ? u"a"_s : u"b"_s;
            ASSERT_EQ(index.ranks(query, asked), plain(query, asked))
                << "round " << round << " " << query.toStdString() << " in " << asked.toStdString();
        }
    }
}

TEST_F(SearchIndexTest, FileFromBeforePrefixesIsEmptiedOnce)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        auto db = Database::open(path);
        db->write([](DatabaseConnection &c) {
            c.executeScript(u"CREATE VIRTUAL TABLE doc USING fts5(library UNINDEXED, key UNINDEXED, stamp UNINDEXED, "
                            u"name, body, tokenize='unicode61 remove_diacritics 2');"
                            u"CREATE TABLE __migrations (identifier TEXT NOT NULL PRIMARY KEY);"
                            u"INSERT INTO __migrations VALUES ('v1');"
                            u"INSERT INTO doc VALUES ('lib', 'k', 'old', 'Old', 'old text');"_s);
        });
    }
    SearchIndex index(path);
    EXPECT_TRUE(index.indexedStamps(u"lib"_s).isEmpty());
    EXPECT_TRUE(index.pool()->read([](DatabaseConnection &db) {
        return db.fetchValue<QString>(u"SELECT sql FROM sqlite_master WHERE name = 'doc'"_s)->contains(u"prefix='2 3'"_s);
    }));
    EXPECT_EQ(index.update(u"lib"_s, entries({{u"k"_s, u"Old"_s, u"old text"_s}}), 100), 1);
    EXPECT_EQ(keys(index.search(u"ol"_s, u"lib"_s, 10)), QStringList{u"k"_s});
}

TEST_F(SearchIndexTest, DeletedOrDamagedFileIsRebuilt)
{
    const QList<Doc> docs = {{u"k"_s, u"Kept"_s, u"persimmon"_s}};
    QByteArray staleLog;
    {
        SearchIndex index(path);
        index.update(u"lib"_s, entries(docs), 100);
        // A log of committed pages from this file, as a crash would leave it.
        index.pool()->write([](DatabaseConnection &c) {
            c.execute(u"INSERT INTO doc VALUES ('lib', 'ghost', 's', 'Ghost', 'ghostly')"_s);
        });
        staleLog = test::readFile(path + u"-wal"_s);
    }
    ASSERT_FALSE(staleLog.isEmpty());
    ASSERT_TRUE(QFile::remove(path));
    test::writeFile(path + u"-wal"_s, staleLog);
    {
        SearchIndex index(path);
        EXPECT_TRUE(index.indexedStamps(u"lib"_s).isEmpty());
        EXPECT_EQ(rowCount(index), 0);
        EXPECT_EQ(index.update(u"lib"_s, entries(docs), 100), 1);
        EXPECT_EQ(keys(index.search(u"pers"_s, u"lib"_s, 10)), QStringList{u"k"_s});
    }

    test::writeFile(path, QByteArray(8192, 'x'));
    QFile::remove(path + u"-wal"_s);
    QFile::remove(path + u"-shm"_s);
    SearchIndex index(path);
    EXPECT_EQ(index.update(u"lib"_s, entries(docs), 100), 1);
    EXPECT_EQ(keys(index.search(u"pers"_s, u"lib"_s, 10)), QStringList{u"k"_s});
}

TEST_F(SearchIndexTest, WithdrawnTextDoesNotStayInTheFile)
{
    // A note that gets locked is indexed again with an empty body: neither
    // its text nor its words may stay readable anywhere in the files.
    const QByteArray secret = "the vault combination is xylophonist seven";
    QList<Doc> docs = {{u"k"_s, u"Locked"_s, QString::fromUtf8(secret)}};
    for (int i = 0; i < 30; ++i) docs.append({QString::number(i), u"Other"_s, u"ordinary words "_s + QString::number(i)});
    SearchIndex index(path);
    index.update(u"lib"_s, entries(docs), 10);
    docs[0].body.clear();
    docs[0].stamp = u"locked"_s;
    EXPECT_EQ(index.update(u"lib"_s, entries(docs), 10), 1);

    EXPECT_TRUE(index.search(u"xylophonist"_s, u"lib"_s, 10).isEmpty());
    EXPECT_EQ(index.search(u"ordinary"_s, u"lib"_s, 100).size(), 30);
    for (const QString &file : QStringList{path, path + u"-wal"_s}) {
        if (!QFile::exists(file)) continue;
        const QByteArray bytes = test::readFile(file);
        EXPECT_FALSE(bytes.contains(secret)) << file.toStdString();
        EXPECT_FALSE(bytes.contains("xylophonist")) << file.toStdString();
    }
}

// A search scores on several threads at once, and with SQLite's memory
// statistics on every allocation of every thread takes one lock. A new index
// file, made before the pool opens it, was the first use of SQLite in the
// process, which left them on for good.
TEST_F(SearchIndexTest, ANewFileLeavesSQLitesMemoryStatisticsOff)
{
    ASSERT_FALSE(QFileInfo::exists(path));
    SearchIndex index(path);
    index.update(u"lib"_s, entries({{u"k"_s, u"Design"_s, u"made of cotton"_s}}), 100);
    EXPECT_EQ(keys(index.search(u"cot"_s, u"lib"_s, 10)), QStringList{u"k"_s});
    sqlite3_int64 used = 0, highest = 0;
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0), SQLITE_OK);
    EXPECT_EQ(highest, 0) << "SQLite counts its memory";
}

TEST_F(SearchIndexTest, WarmUpReportsItsTime)
{
    SearchIndex index(path);
    index.update(u"lib"_s, entries({{u"k"_s, u"Design"_s, u"made of cotton"_s}}), 100);
    QStringList lines;
    CorePerf::setLog([&](const QString &line) { lines.append(line); });
    index.warmUp();
    CorePerf::setLog({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^  search index warm-up: \\d+\\.\\d ms$"_s).match(lines[0]).hasMatch())
        << lines[0].toStdString();
}

} // namespace

// Ranking reads each row's length once per connection and keeps it; a row
// deleted and its number given to a new, longer row must be ranked by the
// new length, exactly as bm25 ranks it.
TEST_F(SearchIndexTest, RanksFollowARowNumberGivenToANewRow)
{
    SearchIndex index(path);
    const auto bm25 = [&](const QString &pattern) {
        QHash<qint64, double> expected;
        index.pool()->read([&](DatabaseConnection &db) {
            auto rows = db.query(u"SELECT rowid, bm25(doc, 0, 0, 0, 8.0, 1.0) FROM doc WHERE doc MATCH ?"_s, pattern);
            while (rows.next()) expected.insert(rows.integer(0), rows.real(1));
        });
        return expected;
    };
    QList<Doc> docs = {{u"a"_s, u"Alpha"_s, u"meeting notes"_s}, {u"b"_s, u"Beta"_s, u"meeting"_s},
                       {u"c"_s, u"Gamma"_s, u"meetings"_s}};
    index.update(u"lib"_s, entries(docs), 100);
    const qint64 last = index.holdings(u"lib"_s).rowids.value(u"c"_s);
    // Asked on every reader, so each keeps the lengths.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(index.ranks(u"mee"_s, u"lib"_s), bm25(u"\"mee\"*"_s));

    docs.removeLast();
    docs.append({u"d"_s, u"Delta"_s, u"meeting "_s + u"with many more words than before "_s.repeated(20)});
    index.update(u"lib"_s, entries(docs), 100);
    ASSERT_EQ(index.holdings(u"lib"_s).rowids.value(u"d"_s), last) << "the new row should take the freed number";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(index.ranks(u"mee"_s, u"lib"_s), bm25(u"\"mee\"*"_s));
}
