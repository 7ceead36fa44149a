#include "Store/SearchIndex.h"

#include "Platform/CorePerf.h"
#include "Platform/DatabaseSchema.h"
#include "Platform/FileIO.h"
#include "Platform/FullTextQuery.h"
#include "Store/AppSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The table's tokenizer, which excerpts also use on a row's own text.
constexpr const char *tokenizerName = "unicode61";
constexpr std::array<const char *, 2> tokenizerArguments{"remove_diacritics", "2"};

FTS5Table docTable(QList<int> prefixes)
{
    QString tokenizer = QString::fromLatin1(tokenizerName);
    for (const char *argument : tokenizerArguments) tokenizer += u' ' + QString::fromLatin1(argument);
    return FTS5Table{u"doc"_s,
                     {{u"library"_s, false}, {u"key"_s, false}, {u"stamp"_s, false}, {u"name"_s}, {u"body"_s}},
                     tokenizer,
                     std::move(prefixes),
                     {}};
}

// The index's own ranking, "wenk_rank(doc, hits, weight per column...)":
// the very arithmetic of FTS5's bm25, so every row scores exactly what bm25
// gives it. `hits` is a blob of the number of rows each phrase of the query
// matches (native 64-bit integers, in the query's order), or NULL: bm25
// counts them for every statement by running each phrase over the whole
// table, which for a prefix merges the lists of every word it begins, so a
// query scored in parts counted them once per part.
//
// bm25 reads each matching row's length from the table's sizes, one lookup
// of a row of its own per match (over half of what ranking a common prefix
// cost). A row's length never changes while the row exists, so each
// connection keeps those it has read, until another write may have given a
// deleted row's number to a new one. When most rows of the table may match,
// the lengths are read a run of rows at a time: one range read of the sizes
// costs what a handful of single lookups do, and the first search of a
// connection (or the first after an edit) looked up every matching row.
struct RankSetup {
    double averageLength = 0;
    std::vector<double> idf;
    std::vector<double> frequency;
    std::vector<double> weights; // by column
    int columns = 0;
    // Whether the query may match one row in eight or more (its rarest
    // phrase does): only then are lengths read by the run.
    bool dense = false;
    sqlite3_stmt *sizes = nullptr; // the run's read, made at its first use

    ~RankSetup() { sqlite3_finalize(sizes); }
    double weight(int column) const { return column >= 0 && size_t(column) < weights.size() ? weights[size_t(column)] : 1.0; }
};

// A run of rows' lengths as FTS5 keeps them, per column, beside the table
// (docTable's "doc").
constexpr const char *sizesOfRuns = "SELECT id, sz FROM doc_docsize WHERE id >= ?1 AND id < ?2";

class RowLengths {
public:
    explicit RowLengths(sqlite3 *db) : m_db(db) {}

    // Drops what it holds when the database changed since it was filled.
    void checkVersion()
    {
        unsigned int version = 0;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
            m_lengths.clear();
            return;
        }
        if (version != m_version) m_lengths.clear();
        m_version = version;
    }

    // The row's length in tokens, over every column.
    int length(const Fts5ExtensionApi *api, Fts5Context *fts, RankSetup &setup, int &rc)
    {
        const sqlite3_int64 rowid = api->xRowid(fts);
        const bool keeps = rowid >= 0 && rowid < keptRowids;
        if (keeps) {
            if (const int kept = held(rowid); kept >= 0) return kept;
            if (setup.dense) {
                readRun(setup, rowid);
                if (const int kept = held(rowid); kept >= 0) return kept;
            }
        }
        int tokens = 0;
        rc = api->xColumnSize(fts, -1, &tokens);
        if (rc == SQLITE_OK && keeps) keep(rowid, tokens);
        return tokens;
    }

private:
    // Row numbers past this are not kept (a table rewritten very often).
    static constexpr sqlite3_int64 keptRowids = sqlite3_int64(1) << 24;
    // Rows read at once from the sizes when the query matches densely.
    static constexpr sqlite3_int64 run = 128;

    int held(sqlite3_int64 rowid) const { return size_t(rowid) < m_lengths.size() ? m_lengths[size_t(rowid)] : -1; }

    void keep(sqlite3_int64 rowid, int tokens)
    {
        if (size_t(rowid) >= m_lengths.size()) m_lengths.resize(size_t(rowid) + 1 + m_lengths.size() / 2, -1);
        m_lengths[size_t(rowid)] = tokens;
    }

    // Keeps the lengths of the rows from `first` on, as FTS5 stores them: one
    // varint per column, summed as xColumnSize sums them. A row whose sizes
    // do not read as that is left to xColumnSize, which reports it. Any
    // failure leaves the rows to be looked up one by one.
    void readRun(RankSetup &setup, sqlite3_int64 first)
    {
        if (!setup.sizes && sqlite3_prepare_v2(m_db, sizesOfRuns, -1, &setup.sizes, nullptr) != SQLITE_OK) {
            sqlite3_finalize(setup.sizes);
            setup.sizes = nullptr;
            setup.dense = false;
            return;
        }
        sqlite3_bind_int64(setup.sizes, 1, first);
        sqlite3_bind_int64(setup.sizes, 2, std::min(first + run, keptRowids));
        while (sqlite3_step(setup.sizes) == SQLITE_ROW) {
            const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(setup.sizes, 1));
            const int size = sqlite3_column_bytes(setup.sizes, 1);
            if (const auto tokens = columnsTotal(bytes, size, setup.columns))
                keep(sqlite3_column_int64(setup.sizes, 0), *tokens);
        }
        sqlite3_reset(setup.sizes);
    }

    // SQLite's varints (seven bits a byte, high first; a ninth byte gives
    // all eight), exactly `columns` of them filling the blob.
    static std::optional<int> columnsTotal(const unsigned char *bytes, int size, int columns)
    {
        if (!bytes) return std::nullopt;
        int at = 0;
        quint32 total = 0;
        for (int column = 0; column < columns; ++column) {
            quint64 value = 0;
            int read = 0;
            for (;;) {
                if (at >= size) return std::nullopt;
                const unsigned char byte = bytes[at++];
                if (++read == 9) {
                    value = (value << 8) | byte;
                    break;
                }
                value = (value << 7) | (byte & 0x7f);
                if (!(byte & 0x80)) break;
            }
            total += quint32(value);
        }
        if (at != size || total > quint32(std::numeric_limits<int>::max())) return std::nullopt;
        return int(total);
    }

    sqlite3 *m_db;
    unsigned int m_version = 0;
    std::vector<int> m_lengths; // by rowid; -1 not read yet
};

int countHit(const Fts5ExtensionApi *, Fts5Context *, void *hits)
{
    ++*static_cast<sqlite3_int64 *>(hits);
    return SQLITE_OK;
}

int rankSetup(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_value **values, int count, RankSetup *&setup)
{
    setup = static_cast<RankSetup *>(api->xGetAuxdata(fts, 0));
    if (setup) return SQLITE_OK;
    auto made = std::make_unique<RankSetup>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    made->averageLength = double(tokens) / double(rows);
    made->columns = api->xColumnCount(fts);
    for (int column = 1; column < count; ++column) made->weights.push_back(sqlite3_value_double(values[column]));
    const int phrases = api->xPhraseCount(fts);
    made->frequency.assign(size_t(phrases), 0);
    sqlite3_value *counted = values[0];
    const bool given = sqlite3_value_type(counted) == SQLITE_BLOB
                       && sqlite3_value_bytes(counted) == phrases * int(sizeof(sqlite3_int64));
    const auto *givenHits = given ? static_cast<const char *>(sqlite3_value_blob(counted)) : nullptr;
    sqlite3_int64 rarest = rows;
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        if (givenHits) {
            std::memcpy(&hits, givenHits + i * sizeof hits, sizeof hits);
        } else {
            rc = api->xQueryPhrase(fts, i, &hits, countHit);
            if (rc != SQLITE_OK) return rc;
        }
        rarest = std::min(rarest, hits);
        double idf = std::log((double(rows) - double(hits) + 0.5) / (double(hits) + 0.5));
        if (idf <= 0.0) idf = 1e-6;
        made->idf.push_back(idf);
    }
    made->dense = rarest * 8 >= rows;
    // The extension deletes it when the statement ends, or at once when it cannot keep it.
    setup = made.release();
    rc = api->xSetAuxdata(fts, setup, [](void *data) { delete static_cast<RankSetup *>(data); });
    if (rc != SQLITE_OK) return rc;
    // The first row of a statement: what the connection keeps may be of an older state.
    static_cast<RowLengths *>(api->xUserData(fts))->checkVersion();
    return SQLITE_OK;
}

void rankFunction(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int arguments,
                  sqlite3_value **values)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    if (arguments < 1) {
        sqlite3_result_error(context, "wenk_rank: the phrases' hits are missing", -1);
        return;
    }
    RankSetup *setup = nullptr;
    int rc = rankSetup(api, fts, values, arguments, setup);
    // Each phrase's instances in the row, weighed by column: bm25 walks them
    // all in the row's order (xInst, which first sorts every phrase's
    // positions into one list); each phrase's own list gives the same sums
    // in the same order for that phrase.
    for (size_t phrase = 0; rc == SQLITE_OK && phrase < setup->frequency.size(); ++phrase) {
        double &frequency = setup->frequency[phrase];
        frequency = 0;
        Fts5PhraseIter instances;
        int column = 0, offset = 0;
        rc = api->xPhraseFirst(fts, int(phrase), &instances, &column, &offset);
        for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &instances, &column, &offset))
            frequency += setup->weight(column);
    }
    double length = 0;
    if (rc == SQLITE_OK) length = double(static_cast<RowLengths *>(api->xUserData(fts))->length(api, fts, *setup, rc));
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    double score = 0;
    for (size_t i = 0; i < setup->idf.size(); ++i) {
        const double f = setup->frequency[i];
        score += setup->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / setup->averageLength)));
    }
    sqlite3_result_double(context, -1.0 * score);
}

fts5_api *fullTextApi(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (!api) throw DatabaseError(SQLITE_ERROR, u"the full-text extension is missing"_s);
    return api;
}

void addRankFunction(sqlite3 *db)
{
    fts5_api *api = fullTextApi(db);
    auto *lengths = new RowLengths(db);
    const int rc = api->xCreateFunction(api, "wenk_rank", lengths, rankFunction,
                                        [](void *data) { delete static_cast<RowLengths *>(data); });
    if (rc != SQLITE_OK) {
        delete lengths;
        throw DatabaseError(rc, u"the index's ranking could not be added"_s);
    }
}

// Excerpts are made from the shown rows' own texts, not by snippet() on the
// rows the query finds: every statement with a prefix longer than the
// prefix indexes merges the lists of every word it begins over the whole
// table, which was almost all of what thirty excerpts of three words cost.
// The rows are read by rowid and each text goes through the table's own
// tokenizer once: a row matches as MATCH finds it (every phrase in the name
// or the body), and its excerpt is chosen and cut as
// snippet(doc, 4, '', '', '…', 14) does it, which the index tests compare.
class Excerpts {
public:
    enum class Outcome { none, made, askTheIndex };

    Excerpts(sqlite3 *db, const QStringList &words)
    {
        fts5_api *api = fullTextApi(db);
        void *context = nullptr;
        int rc = api->xFindTokenizer(api, tokenizerName, &context, &m_calls);
        if (rc == SQLITE_OK) {
            std::array<const char *, tokenizerArguments.size()> arguments = tokenizerArguments;
            rc = m_calls.xCreate(context, arguments.data(), int(arguments.size()), &m_tokenizer);
        }
        if (rc != SQLITE_OK) throw DatabaseError(rc, u"the index's tokenizer is missing"_s);
        // Each word is a phrase of its tokens, the last one a prefix; a word
        // without tokens is left out of the query, as FTS5 leaves it.
        for (const QString &word : words) {
            Phrase phrase;
            tokenize(FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, word.toUtf8(),
                     [&](std::string_view token, int, int) { phrase.emplace_back(token); });
            if (!phrase.empty()) m_phrases.push_back(std::move(phrase));
        }
        m_seen.resize(size_t(m_phrases.size()));
    }
    ~Excerpts()
    {
        if (m_tokenizer) m_calls.xDelete(m_tokenizer);
    }
    Excerpts(const Excerpts &) = delete;
    Excerpts &operator=(const Excerpts &) = delete;

    // The row's excerpt, or none when the query does not match it. A text
    // holding a NUL byte is left to the index: snippet() cuts each piece it
    // copies at one.
    Outcome make(QByteArrayView name, QByteArrayView body, QByteArray &excerpt)
    {
        if (m_phrases.empty()) return Outcome::none;
        read(body, m_body, true);
        m_instances.clear();
        for (int position = 0; position < m_body.count(); ++position) {
            const std::string_view token = m_body.token(position);
            for (int phrase = 0; phrase < int(m_phrases.size()); ++phrase) {
                const Phrase &words = m_phrases[size_t(phrase)];
                if (words.size() == 1 ? Column::begins(token, words[0]) : m_body.holds(words, position))
                    m_instances.push_back({position, phrase});
            }
        }
        // A phrase not in the body must be in the name; the name is read only then.
        bool nameRead = false;
        for (int phrase = 0; phrase < int(m_phrases.size()); ++phrase) {
            if (std::any_of(m_instances.cbegin(), m_instances.cend(),
                            [&](const Instance &instance) { return instance.phrase == phrase; }))
                continue;
            if (!nameRead) read(name, m_name, false);
            nameRead = true;
            if (!m_name.contains(m_phrases[size_t(phrase)])) return Outcome::none;
        }
        const int start = bestStart();
        const int end = start + excerptTokens - 1;
        const int from = start > 0 ? m_body.starts[size_t(start)] : 0;
        excerpt.clear();
        if (start > 0) excerpt.append(ellipsis);
        if (end >= m_body.count() - 1) {
            excerpt.append(body.sliced(from));
        } else {
            excerpt.append(body.sliced(from, m_body.ends[size_t(end)] - from));
            excerpt.append(ellipsis);
        }
        return excerpt.contains('\0') ? Outcome::askTheIndex : Outcome::made;
    }

private:
    // snippet()'s size in tokens and its ellipsis, as the statement that
    // asks the index itself gives them.
    static constexpr int excerptTokens = 14;
    static constexpr const char ellipsis[] = "…";
    // FTS5 keeps at most this many bytes of a token, in the table and in a query.
    static constexpr int longestToken = 32768;

    using Phrase = std::vector<std::string>;
    struct Instance {
        int position;
        int phrase;
    };
    struct Column {
        std::string tokens;     // each token's bytes, one after another
        std::vector<int> marks; // where each token ends in `tokens`
        std::vector<int> starts, ends; // each token's place in the text
        std::vector<int> sentences;    // tokens that begin a sentence

        int count() const { return int(marks.size()); }
        std::string_view token(int position) const
        {
            const int from = position > 0 ? marks[size_t(position - 1)] : 0;
            return std::string_view(tokens.data() + from, size_t(marks[size_t(position)] - from));
        }
        bool holds(const Phrase &phrase, int position) const
        {
            if (position + phrase.size() > size_t(count())) return false;
            for (size_t k = 0; k + 1 < phrase.size(); ++k)
                if (token(position + int(k)) != phrase[k]) return false;
            return begins(token(position + int(phrase.size()) - 1), phrase.back());
        }
        static bool begins(std::string_view token, const std::string &prefix)
        {
            if (prefix.empty()) return true;
            return token.size() >= prefix.size() && token[0] == prefix[0]
                   && std::memcmp(token.data(), prefix.data(), prefix.size()) == 0;
        }
        bool contains(const Phrase &phrase) const
        {
            for (int position = 0; position < count(); ++position)
                if (holds(phrase, position)) return true;
            return false;
        }
    };

    template <typename Each>
    void tokenize(int flags, QByteArrayView text, Each &&each)
    {
        using Callback = std::remove_reference_t<Each>;
        const auto token = [](void *context, int, const char *bytes, int size, int start, int end) {
            (*static_cast<Callback *>(context))(std::string_view(bytes, size_t(std::min(size, longestToken))), start,
                                                end);
            return SQLITE_OK;
        };
        const int rc = m_calls.xTokenize(m_tokenizer, &each, flags, text.data(), int(text.size()), token);
        if (rc != SQLITE_OK) throw DatabaseError(rc, u"the index's tokenizer failed"_s);
    }

    // The column's tokens and, for the body, where each lies and which begin
    // a sentence: the first, and one after white space that follows a full
    // stop or a colon.
    void read(QByteArrayView text, Column &column, bool placed)
    {
        column.tokens.clear();
        column.marks.clear();
        column.starts.clear();
        column.ends.clear();
        column.sentences.clear();
        tokenize(FTS5_TOKENIZE_DOCUMENT, text, [&](std::string_view token, int start, int end) {
            if (placed) {
                const int position = column.count();
                int at = start - 1;
                while (at >= 0 && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
                    --at;
                if (position == 0 || (at != start - 1 && at >= 0 && (text[at] == '.' || text[at] == ':')))
                    column.sentences.push_back(position);
                column.starts.push_back(start);
                column.ends.push_back(end);
            }
            column.tokens.append(token);
            column.marks.push_back(int(column.tokens.size()));
        });
    }

    // The score of the excerpt of the body's tokens from `from`: a thousand
    // for each phrase found in it, one for each further instance. With
    // `centred`, where the excerpt starts once centred on what it holds.
    int score(int from, int *centred)
    {
        std::fill(m_seen.begin(), m_seen.end(), false);
        const auto first = std::lower_bound(m_instances.cbegin(), m_instances.cend(), from,
                                            [](const Instance &instance, int at) { return instance.position < at; });
        int total = 0, firstAt = -1, lastEnd = 0;
        for (auto instance = first; instance != m_instances.cend() && instance->position < from + excerptTokens;
             ++instance) {
            total += m_seen[size_t(instance->phrase)] ? 1 : 1000;
            m_seen[size_t(instance->phrase)] = true;
            if (firstAt < 0) firstAt = instance->position;
            lastEnd = instance->position + int(m_phrases[size_t(instance->phrase)].size());
        }
        if (centred) {
            qint64 start = firstAt - (excerptTokens - (lastEnd - firstAt)) / 2;
            if (start + excerptTokens > m_body.count()) start = m_body.count() - excerptTokens;
            *centred = int(std::max<qint64>(start, 0));
        }
        return total;
    }

    // The first token of the best excerpt: around each instance in turn, or
    // from the start of its sentence, which earns a little more.
    int bestStart()
    {
        int best = 0, bestScore = 0;
        const std::vector<int> &sentences = m_body.sentences;
        for (const Instance &instance : m_instances) {
            int centred = 0;
            if (const int total = score(instance.position, &centred); total > bestScore) {
                bestScore = total;
                best = centred;
            }
            if (sentences.empty() || m_body.count() <= excerptTokens) continue;
            const auto after = std::upper_bound(sentences.cbegin() + 1, sentences.cend(), instance.position);
            const int sentence = *(after - 1);
            if (sentence >= instance.position) continue;
            const int total = score(sentence, nullptr) + (sentence == 0 ? 120 : 100);
            if (total > bestScore) {
                bestScore = total;
                best = sentence;
            }
        }
        return best;
    }

    fts5_tokenizer m_calls{};
    Fts5Tokenizer *m_tokenizer = nullptr;
    std::vector<Phrase> m_phrases;
    Column m_name, m_body;
    std::vector<Instance> m_instances; // the body's, by position and then phrase
    std::vector<bool> m_seen;          // by phrase
};

DatabaseConfiguration indexConfiguration()
{
    DatabaseConfiguration configuration;
    configuration.prepareConnection = [](DatabaseConnection &db) {
        // Text taken out of the index (a note that was locked, say) must not
        // stay readable in the file's free pages.
        db.execute(u"PRAGMA secure_delete = ON"_s);
        // A cache: losing the last commits to a power cut only means indexing them again.
        db.execute(u"PRAGMA synchronous = NORMAL"_s);
        addRankFunction(db.handle());
    };
    // Indexing reads back the segments it merges: mapped pages spare a
    // system call and a copy each. Only the writer maps the file: a reader
    // drops its whole mapping whenever the log moved on since its last read,
    // and a search's new connections map and fault in every page they touch,
    // so the first search after an edit, or on a connection just opened,
    // cost two to three times a search that reads the pages into its cache.
    configuration.prepareWriter = [](DatabaseConnection &db) { db.execute(u"PRAGMA mmap_size = 536870912"_s); };
    // Indexing a library writes every segment twice, to the log and then to
    // the file, and each copy of the log waits for the disk twice: the copies
    // run beside the indexing instead of stopping it (at 2048 pages, 32 MB of
    // 16 KB pages). A withdrawn text still leaves the log at once
    // (purgeDeletedText).
    configuration.copyLogBesideAt = 2048;
    return configuration;
}

// A new index file is made with 16 KB pages before anything else opens it
// (a page size is fixed once the log is in use). Indexing the 10,000-note
// corpus then wrote to the log in a quarter of the calls, about a third
// fewer bytes, and read a third as many pages back.
void makeIndexFile(const QString &path)
{
    if (QFileInfo::exists(path)) return;
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA page_size = 16384; PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    }
    // Whatever failed here fails again, and is reported, when the pool opens the file.
    sqlite3_close(db);
}

std::shared_ptr<Database> openIndex(const QString &path)
{
    makeIndexFile(path);
    auto pool = Database::open(path, indexConfiguration());
    DatabaseMigrator migrator;
    migrator.registerMigration(u"v1"_s, [](DatabaseConnection &db) { docTable({}).create(db); });
    migrator.registerMigration(u"v2-prefixes"_s, [](DatabaseConnection &db) {
        db.execute(u"DROP TABLE doc"_s);
        docTable({2, 3}).create(db);
        // Updates commit in small chunks, each a new segment: merging them
        // less eagerly makes indexing much faster at no visible cost to searches.
        db.execute(u"INSERT INTO doc (doc, rank) VALUES ('automerge', 16)"_s);
    });
    migrator.migrate(*pool);
    return pool;
}

// Below this many rows a search is one query.
constexpr int minimumRowsForParts = 2000;
// Short prefixes whose answers the prefix table keeps, over all libraries.
constexpr qsizetype keptPrefixes = 8;
// Phrases whose counts of matching rows are kept between writes.
constexpr qsizetype keptPhraseHits = 256;

const QString deleteSQL = u"DELETE FROM doc WHERE library = ? AND key = ?"_s;
const QString insertSQL = u"INSERT INTO doc (library, key, stamp, name, body) VALUES (?, ?, ?, ?, ?)"_s;

} // namespace

QString SearchIndex::defaultURL()
{
    return AppSupport::directory() + u"/SearchIndex.sqlite"_s;
}

SearchIndex::SearchIndex(const QString &path)
{
    // The calling thread searches one range itself.
    m_searchers.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
    FileIO::createDirectory(QFileInfo(path).absolutePath());
    try {
        m_pool = openIndex(path);
    } catch (const DatabaseError &error) {
        if (error.primaryCode() != SQLITE_CORRUPT && error.primaryCode() != SQLITE_NOTADB) throw;
        // Nothing in the index is authoritative: a damaged file is replaced.
        std::printf("[Wenk] search index damaged, rebuilding it: %s\n", error.what());
        std::fflush(stdout);
        // SQLite itself drops a log or journal found beside an empty file.
        QFile::remove(path);
        m_pool = openIndex(path);
    }
}

void SearchIndex::warmUp() noexcept
{
    const auto start = std::chrono::steady_clock::now();
    try {
        // As many connections as a search scores on side by side, each
        // opened here and ranking a few common prefixes: a connection's
        // first search reads the schema, the index's structure, its pages
        // and the rows' lengths, and cost several times a later one.
        inParts(m_searchers.maxThreadCount() + 1, [&](int) {
            m_pool->read([](DatabaseConnection &db) {
                for (const auto *pattern : {u"de*", u"ma*", u"co*", u"se*"}) {
                    auto rows = db.query(u"SELECT rowid, wenk_rank(doc, NULL, 0, 0, 0, 8.0, 1.0) FROM doc "
                                         u"WHERE doc MATCH ?"_s,
                                         QString::fromUtf16(pattern));
                    while (rows.next()) {
                    }
                }
            });
        });
    } catch (...) {
        // Only a head start: the searches work without it.
    }
    if (CorePerf::log()) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        CorePerf::line(CorePerf::formatLine(u"search index warm-up"_s, took.count()));
    }
}

QHash<QString, QString> SearchIndex::indexedStamps(const QString &library)
{
    return libraryRows(library).stamps;
}

SearchIndex::Holdings SearchIndex::holdings(const QString &library)
{
    return libraryRows(library);
}

SearchIndex::Holdings SearchIndex::libraryRows(const QString &library)
{
    {
        QMutexLocker locker(&m_lock);
        auto found = m_libraries.constFind(library);
        if (found != m_libraries.constEnd()) return *found;
    }
    // Two threads that miss at once both read; the later store of the same rows wins.
    const auto rows = m_pool->read([&](DatabaseConnection &db) {
        Holdings read;
        auto cursor = db.query(u"SELECT rowid, key, stamp FROM doc WHERE library = ?"_s, library);
        const int rowid = cursor.columnIndex(u"rowid");
        const int key = cursor.columnIndex(u"key");
        const int stamp = cursor.columnIndex(u"stamp");
        while (cursor.next()) {
            const QString documentKey = cursor.text(key);
            if (cursor.isNull(stamp)) read.stamps.remove(documentKey);
            else read.stamps.insert(documentKey, cursor.text(stamp));
            read.rowids.insert(documentKey, cursor.integer(rowid));
            read.keys.insert(cursor.integer(rowid), documentKey);
        }
        return read;
    });
    Holdings held = rows;
    held.generation = store(library, rows);
    return held;
}

quint64 SearchIndex::store(const QString &library, Holdings rows)
{
    QMutexLocker locker(&m_lock);
    rows.generation = ++m_generation;
    m_libraries.insert(library, std::move(rows));
    return m_generation;
}

void SearchIndex::forget(Holdings &rows, const QString &key)
{
    rows.stamps.remove(key);
    if (auto rowid = rows.rowids.constFind(key); rowid != rows.rowids.constEnd()) {
        rows.keys.remove(*rowid);
        rows.rowids.erase(rowid);
    }
}

void SearchIndex::storeChange(const QString &library, const Holdings &rows, quint64 &stored,
                              const std::function<void(Holdings &)> &change)
{
    // Storing the whole copy after each chunk cost a copy of the library's
    // rows per chunk (the next change of the update's own copy detached it),
    // which grew with the square of the library. The held copy is changed
    // the same way instead, as long as it is the one this update stored
    // last; a read that missed at the same time may have stored older rows
    // over it, and then the whole copy goes in.
    QMutexLocker locker(&m_lock);
    auto held = m_libraries.find(library);
    if (stored != 0 && held != m_libraries.end() && held->generation == stored) change(*held);
    else held = m_libraries.insert(library, rows);
    held->generation = stored = ++m_generation;
}

int SearchIndex::update(const QString &library, const QList<Entry> &entries, int chunkSize)
{
    Holdings existing = libraryRows(library);
    // The update's own copy and the one searches read are both changed by
    // each committed write (see storeChange).
    quint64 stored = 0;
    auto commit = [&](const std::function<void(Holdings &)> &change) {
        change(existing);
        storeChange(library, existing, stored, change);
    };

    QHash<QString, QString> wanted;
    wanted.reserve(entries.size());
    QList<const Entry *> changed;
    for (const Entry &entry : entries) {
        wanted.insert(entry.key, entry.stamp);
        auto found = existing.stamps.constFind(entry.key);
        if (found == existing.stamps.constEnd() || *found != entry.stamp) changed.append(&entry);
    }
    QStringList removed;
    for (auto it = existing.stamps.cbegin(); it != existing.stamps.cend(); ++it) {
        if (!wanted.contains(it.key())) removed.append(it.key());
    }
    if (changed.isEmpty() && removed.isEmpty()) return 0;

    int count = 0;
    if (!removed.isEmpty()) {
        m_pool->write([&](DatabaseConnection &db) {
            for (const QString &key : std::as_const(removed)) db.execute(deleteSQL, library, key);
        });
        commit([&](Holdings &rows) {
            for (const QString &key : std::as_const(removed)) forget(rows, key);
        });
        count = int(removed.size());
    }

    const qsizetype step = std::max(1, chunkSize);
    for (qsizetype next = 0; next < changed.size();) {
        // Bodies may come from disk: read them before the write begins, so
        // the writer is held only for the SQL.
        QList<const Entry *> chunk;
        QList<std::optional<QString>> bodies;
        qsizetype held = 0;
        while (next < changed.size() && chunk.size() < step && held < chunkTextLimit) {
            const Entry *entry = changed[next++];
            chunk.append(entry);
            bodies.append(entry->body ? entry->body() : std::nullopt);
            if (bodies.last()) held += bodies.last()->size();
        }

        QList<qint64> inserted(chunk.size(), 0);
        bool withdrawn = false;
        m_pool->write([&](DatabaseConnection &db) {
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                const Entry &entry = *chunk[i];
                if (existing.stamps.contains(entry.key)) {
                    db.execute(deleteSQL, library, entry.key);
                    withdrawn = withdrawn || (bodies[i] && bodies[i]->isEmpty());
                }
                if (bodies[i]) {
                    db.execute(insertSQL, library, entry.key, entry.stamp, entry.name, *bodies[i]);
                    inserted[i] = db.lastInsertRowid();
                }
            }
        });
        commit([&](Holdings &rows) {
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                const QString &key = chunk[i]->key;
                if (rows.stamps.contains(key)) forget(rows, key);
                // Without a body the document stays out of the stamps, so
                // the next update tries it again.
                if (bodies[i]) {
                    rows.stamps.insert(key, chunk[i]->stamp);
                    rows.rowids.insert(key, inserted[i]);
                    rows.keys.insert(inserted[i], key);
                }
            }
        });
        count += int(chunk.size());
        if (withdrawn) purgeDeletedText();
    }
    return count;
}

void SearchIndex::purgeDeletedText()
{
    // A deleted row's words and their positions stay in the index's older
    // segments until they are merged; a note whose text was withdrawn (a
    // locked note) must not remain readable there. Merging everything drops
    // them, secure_delete blanks the freed pages, and the checkpoint leaves
    // no old copy in the log.
    m_pool->write([](DatabaseConnection &db) { db.execute(u"INSERT INTO doc (doc) VALUES ('optimize')"_s); });
    m_pool->checkpoint();
}

std::shared_ptr<const SearchIndex::RowSet> SearchIndex::rowSet(const QString &library, const Holdings &rows)
{
    {
        QMutexLocker locker(&m_lock);
        const auto kept = m_rowSets.constFind(library);
        if (kept != m_rowSets.cend() && (*kept)->generation == rows.generation) return *kept;
    }
    auto made = std::make_shared<RowSet>();
    made->generation = rows.generation;
    if (!rows.keys.isEmpty()) {
        const auto [low, high] = std::minmax_element(rows.keys.keyBegin(), rows.keys.keyEnd());
        made->first = *low;
        made->held.assign(size_t(*high - *low + 1), false);
        for (auto rowid = rows.keys.keyBegin(); rowid != rows.keys.keyEnd(); ++rowid)
            made->held[size_t(*rowid - made->first)] = true;
    }
    QMutexLocker locker(&m_lock);
    m_rowSets.insert(library, made);
    return made;
}

QList<QList<SearchIndex::RowRank>> SearchIndex::scoredParts(const QString &pattern, const QString &library,
                                                            const Holdings &holdings, std::optional<int> limit)
{
    if (holdings.keys.isEmpty() || (limit && *limit <= 0)) return {};
    const std::shared_ptr<const RowSet> held = rowSet(library, holdings);

    // bm25 scores every matching row, and a short prefix matches most of a
    // library: large libraries are scored in rowid ranges side by side.
    // bm25's statistics cover the whole table, so a row scores the same in
    // its range as in one query over everything.
    const qint64 first = held->first;
    const qint64 span = qint64(held->held.size());
    const int parts = holdings.keys.size() >= minimumRowsForParts
                          ? int(std::min<qint64>(m_searchers.maxThreadCount() + 1, span))
                          : 1;
    const QByteArray hits = phraseHits(pattern);
    // Unordered, FTS5 hands the rows over as it finds them, without a sort.
    const QString sql = u"SELECT rowid, wenk_rank(doc, ?, 0, 0, 0, 8.0, 1.0) AS rank\n"
                        u"FROM doc WHERE doc MATCH ? AND rowid BETWEEN ? AND ?"_s
                        + (limit ? u"\nORDER BY rank"_s : QString());

    auto searchRange = [&](int part) {
        const qint64 from = first + span * part / parts;
        const qint64 to = first + span * (part + 1) / parts - 1;
        return m_pool->read([&](DatabaseConnection &db) {
            // Rows of other libraries share the rowid range: the library's
            // rowids in memory tell them apart, without reading the library column
            // (which would load the whole text of every matching row).
            QList<RowRank> found;
            auto rows = db.query(sql, hits, pattern, from, to);
            const int rowid = rows.columnIndex(u"rowid");
            const int rank = rows.columnIndex(u"rank");
            while ((!limit || found.size() < *limit) && rows.next()) {
                const qint64 row = rows.integer(rowid);
                if (row >= first && row - first < span && held->held[size_t(row - first)])
                    found.append({row, rows.real(rank)});
            }
            return found;
        });
    };
    QList<QList<RowRank>> found(parts);
    inParts(parts, [&](int part) { found[part] = searchRange(part); });
    return found;
}

QByteArray SearchIndex::phraseHits(const QString &pattern)
{
    // One quoted word and its star per phrase; a word never holds a space.
    const QStringList phrases = pattern.split(u' ');
    QList<qint64> hits(phrases.size(), -1);
    // Counted at a generation read before counting, as the prefix table's answers.
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        generation = m_generation;
        if (m_hitsGeneration != generation) {
            m_phraseHits.clear();
            m_hitsGeneration = generation;
        }
        for (qsizetype i = 0; i < phrases.size(); ++i)
            if (auto kept = m_phraseHits.constFind(phrases[i]); kept != m_phraseHits.cend()) hits[i] = *kept;
    }
    QList<qsizetype> missing;
    for (qsizetype i = 0; i < phrases.size(); ++i)
        if (hits[i] < 0) missing.append(i);
    // A phrase counts its rows in the whole table, every library's, as bm25 does.
    inParts(int(missing.size()), [&](int part) {
        const qsizetype i = missing[part];
        hits[i] = m_pool->read([&](DatabaseConnection &db) {
            return db.fetchValue<qint64>(u"SELECT count(*) FROM doc WHERE doc MATCH ?"_s, phrases[i]).value_or(0);
        });
    });
    {
        QMutexLocker locker(&m_lock);
        if (m_hitsGeneration == generation) {
            if (m_phraseHits.size() > keptPhraseHits) m_phraseHits.clear();
            for (const qsizetype i : std::as_const(missing)) m_phraseHits.insert(phrases[i], hits[i]);
        }
    }
    QByteArray blob(hits.size() * qsizetype(sizeof(qint64)), Qt::Uninitialized);
    std::memcpy(blob.data(), hits.constData(), size_t(blob.size()));
    return blob;
}

void SearchIndex::inParts(int parts, const std::function<void(int part)> &run)
{
    if (parts <= 1) {
        if (parts == 1) run(0);
        return;
    }
    QList<std::exception_ptr> failures(parts);
    const auto guarded = [&](int part) {
        try {
            run(part);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::latch done(parts - 1);
    for (int part = 1; part < parts; ++part) {
        m_searchers.start([&guarded, &done, part] {
            guarded(part);
            done.count_down();
        });
    }
    guarded(0);
    done.wait();
    for (const auto &failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

QList<SearchIndex::Hit> SearchIndex::search(const QString &query, const QString &library, int limit)
{
    const auto pattern = prefixPattern(query);
    if (!pattern) return {};
    const Holdings rows = libraryRows(library);
    const QHash<qint64, QString> &keys = rows.keys;
    const QList<QList<RowRank>> parts = scoredParts(*pattern, library, rows, limit);
    QList<Hit> hits;
    for (const auto &part : parts)
        for (const auto &[row, rank] : part) hits.append(Hit{keys.value(row), rank});
    if (parts.size() > 1) {
        std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.rank < b.rank; });
        if (hits.size() > limit) hits.resize(limit);
    }
    return hits;
}

QHash<qint64, double> SearchIndex::scoredRanks(const QString &pattern, const QString &library)
{
    const QList<QList<RowRank>> parts = scoredParts(pattern, library, libraryRows(library), std::nullopt);
    QHash<qint64, double> ranks;
    qsizetype count = 0;
    for (const auto &part : parts) count += part.size();
    ranks.reserve(count);
    for (const auto &part : parts)
        for (const auto &[row, rank] : part) ranks.insert(row, rank);
    return ranks;
}

bool SearchIndex::isShortPattern(const QString &pattern)
{
    // One quoted word of at most two units and its star: "me"*
    return pattern.size() <= 5 && !pattern.contains(u' ');
}

bool SearchIndex::isShortPrefix(const QString &query)
{
    const auto pattern = prefixPattern(query);
    return pattern && isShortPattern(*pattern);
}

QHash<qint64, double> SearchIndex::ranks(const QString &query, const QString &library)
{
    const auto pattern = prefixPattern(query);
    if (!pattern) return {};
    if (!isShortPattern(*pattern)) return scoredRanks(*pattern, library);

    // Every committed write gives out a new generation, and bm25 weighs a
    // row against the whole table: an answer is kept only for the
    // generation it was scored at, read before the scoring began, so an
    // answer that may have seen a later write is never taken for current.
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        generation = m_generation;
        for (qsizetype i = 0; i < m_prefixes.size(); ++i) {
            const KeptPrefix &kept = m_prefixes.at(i);
            if (kept.library != library || kept.pattern != *pattern) continue;
            if (kept.generation != generation) break;
            m_prefixes.move(i, 0);
            return m_prefixes.first().ranks;
        }
    }
    // The library's rows may be read for the first time here, which gives
    // out a generation of its own: score against that one.
    libraryRows(library);
    {
        QMutexLocker locker(&m_lock);
        generation = m_generation;
    }
    QHash<qint64, double> ranks = scoredRanks(*pattern, library);
    QMutexLocker locker(&m_lock);
    m_prefixes.removeIf([&](const KeptPrefix &kept) { return kept.library == library && kept.pattern == *pattern; });
    m_prefixes.prepend({library, *pattern, generation, ranks});
    if (m_prefixes.size() > keptPrefixes) m_prefixes.resize(keptPrefixes);
    return ranks;
}

void SearchIndex::refreshPrefixes(const QString &library)
{
    QStringList stale;
    {
        QMutexLocker locker(&m_lock);
        for (const KeptPrefix &kept : std::as_const(m_prefixes))
            if (kept.library == library && kept.generation != m_generation) stale.append(kept.pattern);
    }
    for (const QString &pattern : std::as_const(stale)) {
        quint64 generation = 0;
        {
            QMutexLocker locker(&m_lock);
            generation = m_generation;
        }
        QHash<qint64, double> ranks;
        try {
            ranks = scoredRanks(pattern, library);
        } catch (const std::exception &) {
            return; // the next search asks the index itself
        }
        QMutexLocker locker(&m_lock);
        for (KeptPrefix &kept : m_prefixes) {
            if (kept.library != library || kept.pattern != pattern) continue;
            kept.generation = generation;
            kept.ranks = std::move(ranks);
            break;
        }
    }
}

QHash<QString, QString> SearchIndex::snippets(const QString &query, const QString &library,
                                              const QStringList &keys) noexcept
{
    if (keys.isEmpty()) return {};
    try {
        const auto pattern = prefixPattern(query);
        if (!pattern) return {};
        const QHash<QString, qint64> known = libraryRows(library).rowids;
        DatabaseArguments rowids;
        for (const QString &key : keys) {
            if (auto rowid = known.constFind(key); rowid != known.constEnd()) rowids.append(*rowid);
        }
        if (rowids.isEmpty()) return {};
        // Each row looked up by its rowid (see Excerpts); library and key
        // are still checked against the table.
        const QString sql = u"SELECT rowid, key, name, body FROM doc WHERE rowid IN ("_s
                            + QStringList(rowids.size(), u"?"_s).join(u',') + u") AND library = ? AND key IN ("_s
                            + QStringList(keys.size(), u"?"_s).join(u',') + u')';
        return m_pool->read([&](DatabaseConnection &db) {
            Excerpts excerpts(db.handle(), FullTextQuery::tokens(query));
            QHash<QString, QString> map;
            QList<std::pair<qint64, QString>> left;
            QByteArray excerpt;
            auto rows = db.query(sql, rowids, library, keys);
            while (rows.next()) {
                switch (excerpts.make(rows.blob(2), rows.blob(3), excerpt)) {
                case Excerpts::Outcome::none: map.remove(rows.text(1)); break;
                case Excerpts::Outcome::made: map.insert(rows.text(1), QString::fromUtf8(excerpt)); break;
                case Excerpts::Outcome::askTheIndex: left.append({rows.integer(0), rows.text(1)}); break;
                }
            }
            for (const auto &[rowid, key] : std::as_const(left)) {
                auto row = db.query(u"SELECT snippet(doc, 4, '', '', '…', 14) FROM doc WHERE doc MATCH ? AND rowid = ?"_s,
                                    *pattern, rowid);
                if (row.next() && !row.isNull(0)) map.insert(key, row.text(0));
                else map.remove(key);
            }
            return map;
        });
    } catch (...) {
        return {};
    }
}

std::optional<QString> SearchIndex::prefixPattern(const QString &query)
{
    return FullTextQuery::prefixPattern(query);
}

} // namespace wenk
