#pragma once

#include "Platform/Database.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wenk {

// The full-text index of every library the user has opened: documents named
// by a library key and a document key, each with a stamp, a name and a body,
// in an FTS5 table of its own SQLite file. It is a cache: the file may be
// deleted at any time and the next update fills it again. Safe to use from
// any thread; updates must come from one thread at a time.
class SearchIndex {
public:
    // One document handed to update().
    struct Entry {
        QString key;
        QString stamp;
        QString name;
        // The text of the `body` column, asked for only when the document is
        // written; nothing means it cannot be indexed now. Called on the
        // updating thread.
        std::function<std::optional<QString>()> body;
    };

    struct Hit {
        QString key;
        double rank = 0; // bm25: lower (more negative) is better
        bool operator==(const Hit &) const = default;
    };

    // ".../Wenk Halvira/SearchIndex.sqlite" in the data folder.
    static QString defaultURL();

    // Opens (or creates) the index file and brings its table up to date.
    // Throws FileError or DatabaseError; then there is no index.
    explicit SearchIndex(const QString &path);

    // Reads a little of the table so the first search finds its pages cached.
    // Reports "  search index warm-up: ... ms" to the timing log. Never fails.
    void warmUp() noexcept;

    // Document key -> stamp of what the index holds for the library.
    QHash<QString, QString> indexedStamps(const QString &library);

    // Makes the library's rows match `entries`: rows of keys not listed are
    // deleted, entries whose stamp differs from the stored one are written
    // again, `chunkSize` per transaction (fewer once their texts reach
    // `chunkTextLimit` code units). Returns the number of documents
    // deleted or written. Throws DatabaseError; chunks committed before a
    // failure stay. A document whose text is withdrawn (written again with
    // an empty body, as a note that gets locked) leaves no trace of the old
    // text in the files: the index is compacted after that chunk.
    int update(const QString &library, const QList<Entry> &entries, int chunkSize = defaultChunkSize);
    // Large transactions index fastest; the text limit bounds what one holds
    // in memory when notes are large.
    static constexpr int defaultChunkSize = 1000;
    static constexpr qsizetype chunkTextLimit = qsizetype(8) << 20;

    // The best `limit` documents of the library for the query, best first.
    // A large library is scored in parts on several threads at once.
    QList<Hit> search(const QString &query, const QString &library, int limit);
    // What the index holds for one library, kept equal to the table after
    // every committed write. `generation` differs after each such write (of
    // any library), so a caller can keep what it read from one as long as
    // the number stays.
    struct Holdings {
        QHash<QString, QString> stamps; // key -> stamp
        QHash<QString, qint64> rowids;  // key -> rowid
        QHash<qint64, QString> keys;    // rowid -> key
        quint64 generation = 0;
    };
    Holdings holdings(const QString &library);

    // Every document of the library that matches the query, by rowid (see
    // Holdings), with its rank; the caller orders them. Scored in parts as
    // search() is, but without sorting: a common word matches half of a
    // library. Rows written after holdings() was read may be among them.
    QHash<qint64, double> ranks(const QString &query, const QString &library);
    // Whether ranks() keeps its answer for the query in the prefix table: a
    // word of one or two characters, the first keystroke of most searches,
    // matches a large part of a library and costs the most to score.
    static bool isShortPrefix(const QString &query);
    // Scores again, on the calling thread, the short prefixes the table
    // holds for the library that a write has made stale, most recently
    // asked first; the store calls it after each of its updates so the next
    // first keystroke finds its answer ready.
    void refreshPrefixes(const QString &library);

    // Document key -> a short excerpt of the body around the query's words.
    // Failures give the empty map.
    QHash<QString, QString> snippets(const QString &query, const QString &library, const QStringList &keys) noexcept;

    // The MATCH expression for a query: each word a quoted prefix term, all
    // of them required. Nothing when the query has no word
    // (FullTextQuery::prefixPattern, shared with the synced library).
    static std::optional<QString> prefixPattern(const QString &query);

    const std::shared_ptr<Database> &pool() const { return m_pool; }

private:
    // The library's rows, read from the table on first need.
    Holdings libraryRows(const QString &library);
    // Keeps the rows as the library's; returns the generation they got.
    quint64 store(const QString &library, Holdings rows);
    // After a committed write of update(): `change` applied to the held
    // rows when they are those stored at `stored`, else `rows` (already
    // changed) stored whole; `stored` becomes the new generation.
    void storeChange(const QString &library, const Holdings &rows, quint64 &stored,
                     const std::function<void(Holdings &)> &change);
    static void forget(Holdings &rows, const QString &key);
    void purgeDeletedText();
    // The matching rows of the library (rowid, rank), one list per rowid
    // range scored side by side; each range best first and at most `limit`
    // rows when `limit` is given, else in no order and complete.
    // Runs parts 0 ..< parts side by side: part 0 on the calling thread, the
    // others on m_searchers; rethrows the first failure once all are done.
    void inParts(int parts, const std::function<void(int part)> &run);
    using RowRank = std::pair<qint64, double>;
    QList<QList<RowRank>> scoredParts(const QString &pattern, const QString &library, const Holdings &rows,
                                      std::optional<int> limit);
    // The rowids a library holds at a generation, as a flag per rowid from
    // the first: every matching row of a part is checked against it, and a
    // hash lookup per row (with the span found over the hash's keys for
    // each query) cost about a third of what ranking a word spent.
    struct RowSet {
        quint64 generation = 0;
        qint64 first = 0;
        std::vector<bool> held; // by rowid - first
    };
    std::shared_ptr<const RowSet> rowSet(const QString &library, const Holdings &rows);

    // The matching rows of a library's short prefix, scored at a generation.
    struct KeptPrefix {
        QString library;
        QString pattern;
        quint64 generation = 0;
        QHash<qint64, double> ranks;
    };
    QHash<qint64, double> scoredRanks(const QString &pattern, const QString &library);
    // How many rows of the whole table each phrase of the pattern matches,
    // as wenk_rank takes them; kept per phrase until the next write.
    QByteArray phraseHits(const QString &pattern);
    static bool isShortPattern(const QString &pattern);

    std::shared_ptr<Database> m_pool;
    QMutex m_lock; // guards m_libraries, m_rowSets, m_prefixes and m_phraseHits; never held during a database access
    QHash<QString, Holdings> m_libraries;
    QList<KeptPrefix> m_prefixes; // most recently asked first
    quint64 m_generation = 0; // the last one given out, under m_lock
    QHash<QString, std::shared_ptr<const RowSet>> m_rowSets; // by library, the last one made
    QHash<QString, qint64> m_phraseHits; // phrase -> matching rows, at m_hitsGeneration
    quint64 m_hitsGeneration = 0;
    QThreadPool m_searchers; // scores parts of a large library beside the calling thread
};

} // namespace wenk
