// The store's search over its notes, and feeding the full-text index.
#include "Store/NoteStore.h"

#include "Platform/CorePerf.h"
#include "Platform/Text.h"
#include "Store/SearchFeed.h"
#include "Store/SearchIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Updates smaller than this are routine and not logged.
constexpr int loggedUpdateCount = 51;
// The results that get the index's snippets.
constexpr qsizetype maxSnippets = 30;
constexpr int warmUpDelayMs = 2000;
// The index's log is copied into its file after an update that leaves this much.
constexpr qint64 copiedLogBytes = 8 << 20;

// 2001-01-01 00:00:00 UTC, where index stamps count their seconds from.
constexpr qint64 referenceDateMs = 978307200000;

// One thread, never destroyed.
QThreadPool *makeSerialPool()
{
    auto *made = new QThreadPool;
    made->setMaxThreadCount(1);
    return made;
}

// The index answers a search on this thread while the store scores names.
QThreadPool &queryThread()
{
    static QThreadPool *pool = makeSerialPool();
    return *pool;
}

// Excerpts are made here, so that the next search's query is not queued
// behind the last one's excerpts.
QThreadPool &excerptThread()
{
    static QThreadPool *pool = makeSerialPool();
    return *pool;
}

// Reads the cached facts of a search's candidates side by side with the
// calling thread.
QThreadPool &probeThreads()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
        return made;
    }();
    return *pool;
}

QThreadPool &utilityQueue()
{
    // Never destroyed, like the index it warms.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setThreadPriority(QThread::LowPriority);
        return made;
    }();
    return *pool;
}

// Runs `each` for 0 .. count - 1, in chunks on the probe threads and this
// one, each taking the next chunk left: this thread never waits for a chunk
// nobody has begun, which on a busy machine (the pool's threads not yet
// running) was most of a keystroke's wait. A short run stays on this thread.
template <typename Each>
void sideBySide(qsizetype count, const Each &each, qsizetype chunk = 512)
{
    if (count <= chunk) {
        for (qsizetype i = 0; i < count; ++i) each(i);
        return;
    }
    const qsizetype chunks = (count + chunk - 1) / chunk;
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
             c = next.fetch_add(1, std::memory_order_relaxed)) {
            for (qsizetype i = c * chunk; i < std::min(count, (c + 1) * chunk); ++i) each(i);
        }
    };
    QThreadPool &pool = probeThreads();
    const qsizetype helpers = std::min<qsizetype>(chunks - 1, pool.maxThreadCount());
    std::latch done(helpers);
    std::vector<std::unique_ptr<QRunnable>> asked;
    for (qsizetype h = 0; h < helpers; ++h) {
        asked.emplace_back(QRunnable::create([&] {
            work();
            done.count_down();
        }));
        asked.back()->setAutoDelete(false);
        pool.start(asked.back().get());
    }
    work();
    // Helpers not started by now have nothing left to do.
    for (const auto &helper : asked)
        if (pool.tryTake(helper.get())) done.count_down();
    done.wait();
}

// Sorts `items` by `less`: runs sorted side by side (sideBySide), then
// merged in pairs, the last pair here.
template <typename T, typename Less>
void sortSideBySide(std::vector<T> &items, const Less &less)
{
    constexpr qsizetype shortest = 1024;
    const auto count = qsizetype(items.size());
    const qsizetype runs = std::min<qsizetype>(probeThreads().maxThreadCount() + 1, count / shortest);
    if (runs <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const auto bound = [&](qsizetype run) { return items.begin() + std::min(count, run * ((count + runs - 1) / runs)); };
    sideBySide(runs, [&](qsizetype run) { std::sort(bound(run), bound(run + 1), less); }, 1);
    std::vector<T> merged(items.size());
    for (qsizetype width = 1; width < runs; width *= 2) {
        const qsizetype pairs = (runs + 2 * width - 1) / (2 * width);
        sideBySide(pairs, [&](qsizetype pair) {
            const qsizetype first = pair * 2 * width;
            const auto middle = bound(std::min(runs, first + width));
            const auto end = bound(std::min(runs, first + 2 * width));
            std::merge(bound(first), middle, middle, end, merged.begin() + (bound(first) - items.begin()), less);
        }, 1);
        items.swap(merged);
    }
}

void scheduleWarmUp(const std::shared_ptr<SearchIndex> &index)
{
    const auto warmUp = [index] { index->warmUp(); };
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QTimer::singleShot(warmUpDelayMs, app, [warmUp] { utilityQueue().start(warmUp); });
    } else {
        // No event loop here to time it: the pool thread waits instead.
        utilityQueue().start([warmUp] {
            QThread::msleep(warmUpDelayMs);
            warmUp();
        });
    }
}

// One update of the index, logged when it failed or touched many notes.
void updateIndex(SearchIndex &index, const QString &library, const QList<SearchIndex::Entry> &entries,
                 const char *doneFormat)
{
    QElapsedTimer clock;
    clock.start();
    try {
        const int count = index.update(library, entries);
        if (count >= loggedUpdateCount) std::printf(doneFormat, count, double(clock.nsecsElapsed()) / 1e9);
        // Until the log is copied into the file, every search reads the
        // pages it holds one by one into its connection's small cache, and
        // the first search of each connection reads them all; from the file
        // they come through the system's shared cache. A library just indexed leaves well
        // over a hundred megabytes there.
        if (QFileInfo(index.pool()->path() + u"-wal"_s).size() >= copiedLogBytes) {
            try {
                index.pool()->checkpoint();
            } catch (const std::exception &) {
                // Readers kept it busy: the next large update copies it.
            }
        }
        // The prefixes a write made stale are scored again here, off the
        // main thread, so the next first keystroke finds them ready.
        if (count > 0) index.refreshPrefixes(library);
    } catch (const std::exception &error) {
        std::printf("[Wenk] search index update failed: %s\n", error.what());
    }
    std::fflush(stdout);
}

// Whether an absolute path is already in standard form (no empty, "." or
// ".." part, no trailing slash), as every path a scan made is: checking is far
// cheaper than making the standard form again for every note of every search.
bool isStandardPath(QStringView path)
{
    if (!path.startsWith(u'/')) return false;
    if (path.size() == 1) return true;
    for (qsizetype start = 1; start <= path.size();) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0) end = path.size();
        const QStringView part = path.sliced(start, end - start);
        if (part.isEmpty() || part == u"." || part == u"..") return false;
        start = end + 1;
    }
    return true;
}

// The file name without its extension, as Note::fileStem, without a copy.
QStringView stemOf(QStringView path)
{
    QStringView name = path.sliced(path.lastIndexOf(u'/') + 1);
    // A leading dot starts a hidden name, not an extension.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0) name.truncate(dot);
    return name;
}

// Where `term` first occurs in `line` at or after `from`, or -1, code unit
// for code unit. Qt's search prepares itself on every call, which cost far
// more than walking a name line; a long term, which a plain walk could take
// quadratic time over, still goes to it.
qsizetype findIn(QStringView line, QStringView term, qsizetype from)
{
    constexpr qsizetype shortTerm = 8;
    const qsizetype n = term.size();
    if (n == 0 || n > shortTerm) return line.indexOf(term, from);
    if (from < 0 || from > line.size() - n) return -1;
    const char16_t *const begin = line.utf16();
    const char16_t *const starts = begin + (line.size() - n + 1); // past the last place the term fits
    const char16_t *want = term.utf16();
    // The first unit is looked for several at a time; most lines hold none.
    for (const char16_t *at = begin + from; at < starts; ++at) {
        at = QtPrivate::qustrchr(QStringView(at, starts), want[0]);
        if (at == starts) return -1;
        qsizetype k = 1;
        while (k < n && at[k] == want[k]) ++k;
        if (k == n) return at - begin;
    }
    return -1;
}

// A note's search facts, made from the note alone, so on any thread.
template <typename Facts>
Facts madeFacts(const Note &note)
{
    Facts facts{note.title(), note.filePath(), note.modified, note.contentStamp(), note.isLocked(),
                {}, NoteStore::noteKey(note), NoteStore::indexStamp(note), 0, -1};
    // A file is mostly named after its title: a line the same as one before
    // scores nothing more, and every search would look through it again.
    for (const QString &line : NoteStore::nameLines(note)) {
        QString folded = Text::folded(line);
        if (!facts.foldedNames.contains(folded)) facts.foldedNames.append(std::move(folded));
    }
    return facts;
}

} // namespace

// ---- The shared index ----

std::shared_ptr<SearchIndex> NoteStore::sharedSearchIndex()
{
    // Never closed: it serves the process to its end.
    static const std::shared_ptr<SearchIndex> *shared = [] {
        std::shared_ptr<SearchIndex> index;
        try {
            index = std::make_shared<SearchIndex>(SearchIndex::defaultURL());
        } catch (const std::exception &error) {
            std::printf("[Wenk] search index unavailable: %s\n", error.what());
            std::fflush(stdout);
        }
        if (index) scheduleWarmUp(index);
        return new std::shared_ptr<SearchIndex>(std::move(index));
    }();
    return *shared;
}

QThreadPool &NoteStore::searchIndexQueue()
{
    // Never destroyed, like the index: an update still running at exit is dropped
    // and done again by the next launch.
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool;
        pool->setObjectName(u"fm.dask.wenkhalvira.search-index"_s);
        pool->setMaxThreadCount(1);
        pool->setThreadPriority(QThread::LowPriority);
        return pool;
    }();
    return *queue;
}

// ---- What the index holds ----

QString NoteStore::searchKey() const
{
    if (const auto folder = m_library.folderURL()) return u"folder:"_s + *folder;
    if (m_library.isSynced()) return u"synced"_s;
    return u"builtin"_s;
}

QString NoteStore::noteKey(const Note &note)
{
    if (const auto &path = note.filePath()) return isStandardPath(*path) ? *path : FolderScan::standardized(*path);
    return note.id.toString(QUuid::WithoutBraces).toUpper();
}

QString NoteStore::indexStamp(const Note &note)
{
    // Made in one buffer: the search compares the stamps of all its candidates.
    // A count of milliseconds has at most 17 significant digits in seconds, so
    // the date, its fraction and the length stay well within the buffer.
    char head[64];
    char *end = head + sizeof head;
    // The date as the shortest decimal text that reads back as the same
    // double, always with a fractional part ("86400.0").
    const double seconds = double(note.modified.toMSecsSinceEpoch() - referenceDateMs) / 1000.0;
    char *at = std::to_chars(head, end, seconds, std::chars_format::fixed).ptr;
    if (std::find(head, at, '.') == at) {
        *at++ = '.';
        *at++ = '0';
    }
    *at++ = '|';
    at = std::to_chars(at, end, note.contentStamp().length).ptr;
    *at++ = '|';

    // The hash catches an edit that keeps the length and the date (a tag
    // renamed to a name as long), which would otherwise leave the old words
    // in the index for good.
    char tail[40];
    const char *locked = note.isLocked() ? "|true|" : "|false|";
    char *tailAt = std::copy(locked, locked + std::strlen(locked), tail);
    tailAt = std::to_chars(tailAt, tail + sizeof tail, quint64(note.contentStamp().hash), 16).ptr;

    const QStringView stem = note.filePath() ? stemOf(*note.filePath()) : QStringView();
    QString stamp;
    stamp.reserve((at - head) + stem.size() + (tailAt - tail));
    stamp.append(QLatin1StringView(head, at - head));
    stamp.append(stem);
    stamp.append(QLatin1StringView(tail, tailAt - tail));
    return stamp;
}

QStringList NoteStore::nameLines(const Note &note)
{
    QStringList lines{note.title()};
    if (auto stem = note.fileStem()) lines.append(std::move(*stem));
    return lines;
}

SearchIndex::Entry NoteStore::indexEntry(const Note &note, const std::optional<QString> &text)
{
    return {noteKey(note), indexStamp(note), nameLines(note).join(u'\n'),
            [note, text] { return indexBody(note, text); }};
}

QList<SearchIndex::Entry> NoteStore::indexEntries(const QList<Note> &notes, const QHash<QString, QString> &texts)
{
    QList<SearchIndex::Entry> entries;
    entries.reserve(notes.size());
    for (const Note &note : notes) {
        const auto text = texts.isEmpty() ? texts.cend() : texts.constFind(noteKey(note));
        entries.append(indexEntry(note, text != texts.cend() ? std::optional(*text) : std::nullopt));
    }
    return entries;
}

std::optional<QString> NoteStore::indexBody(const Note &note, const std::optional<QString> &text)
{
    if (note.isLocked() || note.placeholder()) return QString();
    if (text) return text;
    return note.loadText(false);
}

// ---- Feeding the index ----

void NoteStore::scheduleIndexUpdate()
{
    m_searchIndexWork.stop();
    Q_EMIT searchIndexUpdateScheduled();
    // Without an index the pause still makes the search's facts.
    m_searchIndexWork.start();
}

void NoteStore::runIndexUpdate()
{
    requireMainThread();
    // A load indexes its notes itself once they are read.
    if (m_isLoading) return;
    // The entries are made on the queue from a copy of the list (notes are
    // values), which spares the main thread some 30 ms in a large library.
    if (m_searchIndex) {
        searchIndexQueue().start([index = m_searchIndex, library = searchKey(), notes = m_notes] {
            applyIndexUpdate(*index, library, indexEntries(notes, {}));
        });
    }
    // The facts the next search needs are made on the same queue after the
    // update, each with the row that holds its note's text: made by the
    // first keystroke, they cost it tens of milliseconds in a large library.
    QList<Note> stale;
    for (const Note &note : std::as_const(m_notes)) {
        const auto cached = m_searchFacts.constFind(note.id);
        if (cached == m_searchFacts.cend() || !cached->describes(note)) stale.append(note);
    }
    if (stale.isEmpty()) return;
    using Made = QList<std::pair<Note, SearchFacts>>;
    auto *watcher = new QFutureWatcher<Made>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Unless a search made them meanwhile, from the same note or a later one.
        for (const auto &[note, facts] : watcher->result()) {
            const auto cached = m_searchFacts.find(note.id);
            if (cached == m_searchFacts.end()) m_searchFacts.insert(note.id, facts);
            else if (!cached->describes(note)) *cached = facts;
        }
    });
    watcher->setFuture(QtConcurrent::run(&searchIndexQueue(), [stale, index = m_searchIndex, library = searchKey()] {
        std::optional<SearchIndex::Holdings> holdings;
        try {
            if (index) holdings = index->holdings(library);
        } catch (const std::exception &) {
            // The search looks the rows up itself.
        }
        Made made;
        made.reserve(stale.size());
        for (const Note &note : stale) {
            SearchFacts facts = madeFacts<SearchFacts>(note);
            if (holdings) {
                facts.row = rowHolding(*holdings, facts);
                facts.vouchedAt = holdings->generation;
            }
            made.append({note, std::move(facts)});
        }
        return made;
    }));
}

void NoteStore::applyIndexUpdate(SearchIndex &index, const QString &library,
                                 const QList<SearchIndex::Entry> &entries)
{
    updateIndex(index, library, entries, "[Wenk] search index: %d notes updated in %.2fs\n");
}

void NoteStore::indexFirstRead(SearchIndex &index, const QString &library, const QList<Note> &notes,
                               SearchFeed &feed)
{
    updateIndex(index, library, indexEntries(notes, feed.takeTexts()),
                "[Wenk] search index: %d notes indexed from the first read in %.2fs\n");
}

// ---- Search ----

QStringList NoteStore::searchTerms(const QString &query)
{
    return Text::folded(query).split(u' ', Qt::SkipEmptyParts);
}

bool NoteStore::searchesText(const QStringList &terms)
{
    return std::any_of(terms.cbegin(), terms.cend(), [](const QString &term) { return Text::characterCount(term) >= 2; });
}

QList<Note> NoteStore::search(const QString &query, const QList<Note> &candidates)
{
    if (searchTerms(query).isEmpty()) {
        requireMainThread();
        takeExcerpts(false);
        return candidates;
    }
    QList<const Note *> among;
    among.reserve(candidates.size());
    for (const Note &note : candidates) among.append(&note);
    return searchAmong(query, among);
}

QList<Note> NoteStore::searchAmong(const QString &query, const QList<const Note *> &candidates,
                                   const QList<qsizetype> &places, QList<qsizetype> *foundPlaces)
{
    requireMainThread();
    takeExcerpts(false);
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty()) {
        QList<Note> all;
        all.reserve(candidates.size());
        for (const Note *note : candidates) all.append(*note);
        if (foundPlaces && places.size() == candidates.size()) *foundPlaces = places;
        return all;
    }
    const bool isLong = searchesText(terms);
    const QString library = searchKey();
    const bool useIndex = m_searchIndex && isLong;

    // Every indexed note that matches, however many: a common word matches
    // half of a library, and each of those notes is a result. The index is
    // asked on a thread of its own while the names are scored here. What it
    // holds is read before it is asked, so no row it matches was written
    // after it vouched for a note's stamp.
    std::optional<SearchIndex::Holdings> holdings;
    QFuture<std::optional<QHash<qint64, double>>> answer;
    if (useIndex) {
        try {
            holdings = m_searchIndex->holdings(library);
        } catch (const std::exception &) {
            // An index that cannot answer vouches for no note: every text is scanned.
        }
    }
    if (holdings) {
        answer = QtConcurrent::run(&queryThread(), [index = m_searchIndex, query, library] {
            return CorePerf::measure(u"  fts '"_s + query + u'\'',
                                     [&]() -> std::optional<QHash<qint64, double>> {
                                         try {
                                             return index->ranks(query, library);
                                         } catch (const std::exception &) {
                                             return std::nullopt;
                                         }
                                     });
        });
    }

    QElapsedTimer loop;
    loop.start();
    // What each candidate's names score and which index row holds its text,
    // read side by side from the cached facts; a candidate without current
    // facts is left for this thread to make them.
    struct Probe {
        const SearchFacts *facts = nullptr;
        int score = 0;
        qint64 row = -1;
        bool vouched = false; // `row` is the one the facts keep for this generation
    };
    QList<Probe> probes(candidates.size());
    const auto probe = [&](qsizetype i) {
        const Note &note = *candidates[i];
        const auto cached = m_searchFacts.constFind(note.id);
        if (cached == m_searchFacts.cend() || !cached->describes(note)) return;
        Probe &p = probes[i];
        p.facts = &*cached;
        p.score = nameScore(cached->foldedNames, terms);
        if (!holdings) return;
        p.vouched = cached->vouchedAt == holdings->generation;
        p.row = p.vouched ? cached->row : rowHolding(*holdings, *cached);
    };
    sideBySide(candidates.size(), probe);
    // Missing facts are made side by side, and kept by this thread alone; a
    // new entry may move the others, so then every candidate finds its own
    // again.
    QList<qsizetype> missing;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (!probes[i].facts) missing.append(i);
    if (!missing.isEmpty()) {
        QList<SearchFacts> made(missing.size());
        sideBySide(missing.size(), [&](qsizetype m) { made[m] = madeFacts<SearchFacts>(*candidates[missing[m]]); });
        const qsizetype before = m_searchFacts.size();
        for (qsizetype m = 0; m < missing.size(); ++m)
            m_searchFacts.insert(candidates[missing[m]]->id, std::move(made[m]));
        if (m_searchFacts.size() != before)
            for (qsizetype i = 0; i < candidates.size(); ++i)
                probes[i].facts = &*m_searchFacts.constFind(candidates[i]->id);
        sideBySide(missing.size(), [&](qsizetype m) { probe(missing[m]); });
        if (CorePerf::log()) CorePerf::line(u"    facts made for "_s + QString::number(missing.size()) + u" notes"_s);
    }
    if (holdings) {
        for (Probe &p : probes) {
            if (p.vouched) continue;
            auto &facts = const_cast<SearchFacts &>(*p.facts);
            facts.row = p.row;
            facts.vouchedAt = holdings->generation;
        }
    }

    // A row's place in the result, as one number of three parts compared in
    // turn: its name score (higher first), rank (lower first), date (newer
    // first), then its candidate's place, so that rows the search holds
    // equal keep the notes list's order, and the sort compares plain numbers.
    struct Row {
        std::array<quint64, 3> key;
        int candidate;
        qsizetype place() const { return qsizetype(key[2] & 0xffffffffu); }
        bool operator<(const Row &other) const { return key < other.key; }
    };
    const auto ranked = [](quint64 scoreBits, double rank, quint64 dateBits, quint64 place, int candidate) {
        // A double's bits ordered as the numbers are (both zeros as one).
        const quint64 bits = std::bit_cast<quint64>(rank == 0 ? 0.0 : rank);
        const quint64 rankBits = bits >> 63 ? ~bits : bits | (quint64(1) << 63);
        return Row{{scoreBits << 32 | rankBits >> 32, rankBits << 32 | dateBits >> 32, dateBits << 32 | place},
                   candidate};
    };
    const auto rowOf = [&](qsizetype i, int score) {
        const quint64 dateBits = ~(quint64(candidates[i]->modified.toMSecsSinceEpoch()) ^ (quint64(1) << 63));
        return ranked(quint32(~quint32(score)), 0, dateBits, quint32(places.isEmpty() ? i : places[i]), int(i));
    };
    const auto withRank = [&](const Row &row, double rank) {
        return ranked(row.key[0] >> 32, rank, row.key[1] << 32 | row.key[2] >> 32, row.key[2] & 0xffffffffu,
                      row.candidate);
    };
    std::vector<Row> rows;
    rows.reserve(candidates.size());
    QList<bool> indexed(isLong ? candidates.size() : 0, false); // the index holds the note's current text
    QList<QByteArray> termBytes;
    for (const QString &term : terms) termBytes.append(term.toUtf8());
    int scanned = 0;
    const auto textMatches = [&](const Note &note) {
        if (note.isLocked()) return false;
        const auto text = note.loadText(false);
        if (!text) return false;
        ++scanned;
        const QByteArray folded = Text::folded(*text).toUtf8();
        return std::all_of(termBytes.cbegin(), termBytes.cend(),
                           [&](const QByteArray &term) { return countOccurrences(folded, term, 1) > 0; });
    };
    // All but the index's answer is settled while the index answers: names,
    // and the texts it does not hold as they are. The rows of the notes it
    // holds wait for their ranks.
    std::vector<Row> waiting;
    waiting.reserve(holdings ? candidates.size() : 0);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Probe &p = probes[i];
        if (!isLong) {
            if (p.score >= 1) rows.push_back(rowOf(i, p.score));
        } else if (holdings && p.row >= 0) {
            waiting.push_back(rowOf(i, p.score));
        } else if (p.score >= 1 || textMatches(*candidates[i])) {
            rows.push_back(rowOf(i, p.score));
        }
    }
    std::optional<QHash<qint64, double>> ranks;
    if (holdings) ranks = answer.result();
    if (ranks) {
        // A lookup per row the index holds, most rows of a typed word: side by side.
        std::vector<char> kept(waiting.size());
        sideBySide(qsizetype(waiting.size()), [&](qsizetype k) {
            Row &row = waiting[k];
            const Probe &p = probes[row.candidate];
            const auto hit = ranks->constFind(p.row);
            if (hit != ranks->cend()) row = withRank(row, *hit);
            kept[k] = hit != ranks->cend() || p.score >= 1;
        });
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            indexed[waiting[k].candidate] = true;
            if (kept[k]) rows.push_back(waiting[k]);
        }
    } else {
        // A failed query vouches for no note.
        for (const Row &row : waiting)
            if (probes[row.candidate].score >= 1 || textMatches(*candidates[row.candidate])) rows.push_back(row);
    }

    sortSideBySide(rows, std::less<Row>());
    const auto rowCount = qsizetype(rows.size());

    // The first results get excerpts, made while the list is shown and
    // taken when first asked for (the command bar's results show them, the
    // note list not).
    QStringList keys;
    PendingExcerpts pending;
    for (qsizetype at = 0; useIndex && at < std::min(maxSnippets, rowCount); ++at) {
        const qsizetype i = rows[at].candidate;
        // Only an index that holds a note's current text may excerpt it, and a
        // locked note keeps no excerpt of the text it had before.
        if (candidates[i]->isLocked()) {
            m_searchSnippets.remove(candidates[i]->id);
        } else if (indexed[i]) {
            keys.append(probes[i].facts->key);
            pending.notes.append({candidates[i]->id, probes[i].facts->key, places.isEmpty() ? -1 : places[i]});
        }
    }
    if (!keys.isEmpty()) {
        pending.answer = QtConcurrent::run(&excerptThread(), [index = m_searchIndex, query, library, keys] {
            return CorePerf::measure(u"  snippets"_s, [&] { return index->snippets(query, library, keys); });
        });
        m_pendingExcerpts.append(std::move(pending));
    }

    // Copying a note touches several shared counts on memory of its own, and
    // a common prefix lists most of the library: large lists are copied
    // side by side, into empty notes that cost little to make and replace.
    QList<Note> found(rowCount);
    Note *const into = found.data();
    sideBySide(rowCount, [&](qsizetype i) { into[i] = *candidates[rows[i].candidate]; });
    if (foundPlaces && !places.isEmpty()) {
        foundPlaces->resize(rowCount);
        for (qsizetype i = 0; i < rowCount; ++i) (*foundPlaces)[i] = rows[i].place();
    }

    if (CorePerf::log()) {
        CorePerf::line(QString::asprintf("    pool %d, read from disk %d, loop %.1f ms", int(candidates.size()),
                                         scanned, double(loop.nsecsElapsed()) / 1e6));
    }
    return found;
}

qint64 NoteStore::rowHolding(const SearchIndex::Holdings &holdings, const SearchFacts &facts)
{
    const auto stamp = holdings.stamps.constFind(facts.key);
    if (stamp == holdings.stamps.cend() || *stamp != facts.stamp) return -1;
    return holdings.rowids.value(facts.key, -1);
}

int NoteStore::nameScore(const QStringList &lines, const QStringList &terms)
{
    const auto any = [&](auto holds) { return std::any_of(lines.cbegin(), lines.cend(), holds); };
    int score = 0;
    for (const QString &term : terms) {
        // Every tier needs the term somewhere in a line: most notes fail here
        // at the cost of one search per line.
        if (!any([&](const QString &line) { return findIn(line, term, 0) >= 0; })) return 0;
        if (any([&](const QString &line) { return line == term; })) {
            score += 1000;
        } else if (any([&](const QString &line) { return line.startsWith(term); })) {
            score += 400;
        } else if (any([&](const QString &line) {
                       for (qsizetype at = findIn(line, term, 1); at > 0; at = findIn(line, term, at + 1)) {
                           const QChar before = line[at - 1];
                           if (before == u' ' || before == u'-' || before == u'_') return true;
                       }
                       return false;
                   })) {
            score += 250;
        } else {
            score += 150;
        }
    }
    return score;
}

bool NoteStore::SearchFacts::describes(const Note &note) const
{
    // A date held alike is equal without comparing it as a time, which
    // for a local date means a time-zone conversion per candidate.
    const auto sameDate = [](const QDateTime &a, const QDateTime &b) {
        return std::memcmp(&a, &b, sizeof(QDateTime)) == 0 || a == b;
    };
    // Copies of a note share their strings: comparing where the text lies
    // spares reading it.
    const auto same = [](const QString &a, const QString &b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    const auto &notePath = note.filePath();
    return same(title, note.title()) && path.has_value() == notePath.has_value() && (!path || same(*path, *notePath))
           && content == note.contentStamp() && locked == note.isLocked() && sameDate(modified, note.modified);
}

int NoteStore::countOccurrences(QByteArrayView text, QByteArrayView term, int maximum)
{
    if (term.isEmpty() || term.size() > text.size() || maximum < 1) return 0;
    int count = 0;
    for (qsizetype at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + term.size()))
        if (++count == maximum) break;
    return count;
}

void NoteStore::takeExcerpts(bool wait)
{
    while (!m_pendingExcerpts.isEmpty() && (wait || m_pendingExcerpts.first().answer.isFinished())) {
        const PendingExcerpts pending = m_pendingExcerpts.takeFirst();
        const QHash<QString, QString> snippets = pending.answer.result();
        for (const auto &[id, key, place] : pending.notes) {
            // Locked since its search: the excerpt is of the text it had before.
            // The note's place when asked spares looking it up while it holds.
            const qsizetype position =
                place >= 0 && place < m_notes.size() && m_notes.at(place).id == id ? place : positionOf(id);
            if (position >= 0 && m_notes.at(position).isLocked()) {
                m_searchSnippets.remove(id);
                continue;
            }
            const auto snippet = snippets.constFind(key);
            if (snippet != snippets.cend() && !snippet->isEmpty()) m_searchSnippets.insert(id, *snippet);
        }
    }
}

std::optional<QString> NoteStore::searchSnippet(const QUuid &id)
{
    takeExcerpts(true);
    const auto it = m_searchSnippets.constFind(id);
    if (it == m_searchSnippets.cend()) return std::nullopt;
    return it.value();
}

} // namespace wenk
