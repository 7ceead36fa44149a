// The store's search over its notes, and feeding the full-text index.
#include "Store/NoteStore.h"

#include "Platform/CorePerf.h"
#include "Platform/Text.h"
#include "Store/SearchFeed.h"
#include "Store/SearchIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Documents written per index transaction.
constexpr int indexChunkSize = 100;
// Updates smaller than this are routine and not logged.
constexpr int loggedUpdateCount = 51;
// Hits asked of the index per search, and the results that get its snippets.
constexpr int maxIndexHits = 2000;
constexpr qsizetype maxSnippets = 30;
constexpr int warmUpDelayMs = 2000;

// 2001-01-01 00:00:00 UTC, where index stamps count their seconds from.
constexpr qint64 referenceDateMs = 978307200000;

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
        const int count = index.update(library, entries, indexChunkSize);
        if (count >= loggedUpdateCount) std::printf(doneFormat, count, double(clock.nsecsElapsed()) / 1e9);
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
    if (!m_searchIndex) return;
    m_searchIndexWork.start();
}

void NoteStore::runIndexUpdate()
{
    requireMainThread();
    // A load indexes its notes itself once they are read.
    if (m_isLoading || !m_searchIndex) return;
    // The entries are made on the queue from a copy of the list (notes are
    // values), which spares the main thread some 30 ms in a large library.
    searchIndexQueue().start([index = m_searchIndex, library = searchKey(), notes = m_notes] {
        applyIndexUpdate(*index, library, indexEntries(notes, {}));
    });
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

QList<Note> NoteStore::search(const QString &query, const QList<Note> &candidates)
{
    requireMainThread();
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty()) return candidates;
    // Single characters would match nearly every text: they look at names only.
    const bool isLong = std::any_of(terms.cbegin(), terms.cend(),
                                    [](const QString &term) { return Text::characterCount(term) >= 2; });
    const QString library = searchKey();
    const bool useIndex = m_searchIndex && isLong;

    QHash<QString, double> ranks;
    QHash<QString, QString> stamps;
    if (useIndex) {
        bool answered = true;
        const QList<SearchIndex::Hit> hits = CorePerf::measure(u"  fts '"_s + query + u'\'', [&] {
            try {
                return m_searchIndex->search(query, library, maxIndexHits);
            } catch (const std::exception &) {
                answered = false;
                return QList<SearchIndex::Hit>();
            }
        });
        for (const SearchIndex::Hit &hit : hits) ranks.insert(hit.key, hit.rank);
        // An index that could not answer vouches for no note: every text is scanned.
        if (answered) {
            try {
                stamps = m_searchIndex->indexedStamps(library);
            } catch (const std::exception &) {
                stamps.clear();
            }
        }
    }

    struct Row {
        const Note *note;
        int score;
        double rank;
        QString key;
        bool indexed; // the index holds the note's current text
    };
    QList<Row> rows;
    QList<QByteArray> termBytes;
    for (const QString &term : terms) termBytes.append(term.toUtf8());
    int scanned = 0;
    QElapsedTimer loop;
    loop.start();

    for (const Note &note : candidates) {
        const int score = nameScore(note, terms);
        if (!isLong) {
            if (score >= 1) rows.append({&note, score, 0, {}, false});
            continue;
        }
        QString key;
        bool indexed = false;
        bool textMatches = false;
        double rank = 0;
        if (!stamps.isEmpty()) {
            key = noteKey(note);
            const auto stamp = stamps.constFind(key);
            indexed = stamp != stamps.cend() && *stamp == indexStamp(note);
        }
        if (indexed) {
            if (const auto hit = ranks.constFind(key); hit != ranks.cend()) {
                textMatches = true;
                rank = *hit;
            }
        } else if (!note.isLocked()) {
            if (const auto text = note.loadText(false)) {
                ++scanned;
                const QByteArray folded = Text::folded(*text).toUtf8();
                textMatches = std::all_of(termBytes.cbegin(), termBytes.cend(), [&](const QByteArray &term) {
                    return countOccurrences(folded, term, 1) > 0;
                });
            }
        }
        if (score >= 1 || textMatches) rows.append({&note, score, rank, std::move(key), indexed});
    }

    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.note->modified > b.note->modified;
    });

    if (useIndex) {
        // Only an index that holds a note's current text may excerpt it, and a
        // locked note keeps no excerpt of the text it had before.
        const qsizetype count = std::min(maxSnippets, rows.size());
        QStringList keys;
        for (qsizetype i = 0; i < count; ++i) {
            if (rows[i].note->isLocked()) m_searchSnippets.remove(rows[i].note->id);
            else if (rows[i].indexed) keys.append(rows[i].key);
        }
        const QHash<QString, QString> snippets = CorePerf::measure(
            u"  snippets"_s, [&] { return m_searchIndex->snippets(query, library, keys); });
        for (qsizetype i = 0; i < count; ++i) {
            if (!rows[i].indexed || rows[i].note->isLocked()) continue;
            const auto snippet = snippets.constFind(rows[i].key);
            if (snippet != snippets.cend() && !snippet->isEmpty()) m_searchSnippets.insert(rows[i].note->id, *snippet);
        }
    }

    if (CorePerf::log()) {
        CorePerf::line(QString::asprintf("    pool %d, read from disk %d, loop %.1f ms", int(candidates.size()),
                                         scanned, double(loop.nsecsElapsed()) / 1e6));
    }

    QList<Note> found;
    found.reserve(rows.size());
    for (const Row &row : std::as_const(rows)) found.append(*row.note);
    return found;
}

int NoteStore::nameScore(const Note &note, const QStringList &terms)
{
    const QStringList lines = foldedNames(note);
    const auto any = [&](auto holds) { return std::any_of(lines.cbegin(), lines.cend(), holds); };
    int score = 0;
    for (const QString &term : terms) {
        if (any([&](const QString &line) { return line == term; })) {
            score += 1000;
        } else if (any([&](const QString &line) { return line.startsWith(term); })) {
            score += 400;
        } else if (any([&](const QString &line) {
                       for (qsizetype at = line.indexOf(term, 1); at > 0; at = line.indexOf(term, at + 1)) {
                           const QChar before = line[at - 1];
                           if (before == u' ' || before == u'-' || before == u'_') return true;
                       }
                       return false;
                   })) {
            score += 250;
        } else if (any([&](const QString &line) { return line.contains(term); })) {
            score += 150;
        } else {
            return 0;
        }
    }
    return score;
}

QStringList NoteStore::foldedNames(const Note &note)
{
    // Compared in place: the search asks this of every candidate.
    if (const auto cached = m_foldedNameCache.constFind(note.id); cached != m_foldedNameCache.cend()) {
        const QStringList &lines = cached->first;
        const auto &path = note.filePath();
        if (lines.size() == (path ? 2 : 1) && lines.front() == note.title() && (!path || lines[1] == stemOf(*path)))
            return cached->second;
    }
    QStringList raw = nameLines(note);
    QStringList folded;
    folded.reserve(raw.size());
    for (const QString &line : std::as_const(raw)) folded.append(Text::folded(line));
    m_foldedNameCache.insert(note.id, {std::move(raw), folded});
    return folded;
}

int NoteStore::countOccurrences(QByteArrayView text, QByteArrayView term, int maximum)
{
    if (term.isEmpty() || term.size() > text.size() || maximum < 1) return 0;
    int count = 0;
    for (qsizetype at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + term.size()))
        if (++count == maximum) break;
    return count;
}

std::optional<QString> NoteStore::searchSnippet(const QUuid &id) const
{
    const auto it = m_searchSnippets.constFind(id);
    if (it == m_searchSnippets.cend()) return std::nullopt;
    return it.value();
}

} // namespace wenk
