/*
 * Makes synthetic Markdown notes from a single seeded stream of random numbers, either as a folder
 * of files or as one note in memory. The titles, the vocabulary and the text all draw from that
 * stream, so the order of the draws is part of the result: adding, dropping or moving one changes
 * the notes that follow. Titles are chosen before any body, and a Writer then fills each body
 * block by block. For shared use the folder is built aside, marked as finished and renamed into
 * place, and a folder without the marker does not count as ready. Failures to write or place a
 * corpus are thrown as std::runtime_error.
 */
#include "Corpus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <stdexcept>

namespace wenk::bench {

using namespace Qt::StringLiterals;

namespace {

// splitmix64: small, fast and the same on every platform and library, unlike
// the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state only moves on by a constant, wrapping as unsigned numbers do, and the lines
        // below mix a copy of it. A seed of 0 therefore works as well as any other.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n has to be above zero, since it is the divisor, so pick() needs a list
    // that is not empty.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // chance(5) is true for the draws 0 to 4 out of 100. It uses up one number of the stream
    // whatever the outcome.
    bool chance(int percent) { return below(100) < percent; }
    template <typename List>
    const auto &pick(const List &list) { return list[std::size_t(below(int(std::size(list))))]; }

private:
    std::uint64_t m_state;
};

// The size is written out, so it has to match the entries: too few would leave null pointers for
// pick() to hand out. The words also go into titles and so into file names, where a slash would
// point to a folder that was not made.
constexpr std::array<const char *, 96> words = {
    "the", "note", "project", "meeting", "idea", "draft", "review", "plan", "design", "budget",
    "garden", "recipe", "travel", "book", "music", "invoice", "client", "server", "release", "sprint",
    "coffee", "morning", "evening", "weekend", "summary", "question", "answer", "detail", "list", "outline",
    "and", "with", "from", "into", "about", "before", "after", "under", "over", "between",
    "quickly", "slowly", "carefully", "maybe", "really", "almost", "never", "always", "often", "rarely",
    "write", "read", "build", "ship", "test", "call", "email", "visit", "cook", "clean",
    "report", "agenda", "feedback", "deadline", "milestone", "roadmap", "ticket", "backlog", "retro", "demo",
    "Crème", "Brûlée", "naïve", "café", "façade", "Zürich", "São", "Paulo", "日本語", "メモ",
    "東京", "привет", "résumé", "jalapeño", "🎉", "✅", "📌", "señor", "über", "Ærø",
    "a", "of", "to", "in", "is", "it",
};
constexpr std::array<const char *, 12> tags = {
    "#work", "#home", "#a/b", "#two words#", "#ideas", "#projects/wenk", "#reading", "#travel/2026",
    "#recipes", "#urgent", "#clients/acme", "#someday",
};
constexpr std::array<const char *, 10> markers = {
    "@today", "@evening", "@someday", "@when(2026-12-03)", "@remind(2026-12-01 09:00)",
    "@due(2026-12-24)", "@every(week)", "@every(2 days)", "@every(month)", "@every(mon,wed,fri)",
};
// generateCorpus reports the length of this list as the folder count; a parent that is not listed,
// such as Journal, is made on the way but not counted.
constexpr std::array<const char *, 8> folders = {
    "Work", "Work/Clients", "Work/Clients/Acme", "Home", "Home/Recipes", "Journal/2026", "Reading", "Archive/Old",
};

// A vocabulary of made-up words from syllables: real notes use thousands of
// distinct words, and search and tag benchmarks need that spread.
QList<QByteArray> makeVocabulary(Random &r, int size)
{
    static constexpr std::array<const char *, 24> syllables = {
        "ka", "lo", "mi", "ren", "tas", "bel", "dor", "fi", "gan", "hu", "jor", "lin",
        "mar", "nu", "pel", "qui", "ros", "sen", "tor", "val", "wen", "xa", "yul", "zen"};
    QList<QByteArray> out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        QByteArray word;
        // The length is drawn once, at the start of the loop: two to four syllables. Words that
        // come out twice are kept, so the distinct ones can be fewer than the size asked for.
        for (int n = 2 + r.below(3); n > 0; --n) word += r.pick(syllables);
        out.append(word);
    }
    return out;
}

// Keeps references to the random stream and the titles, so both have to outlive it. The titles
// must not be empty once a note is written, because links pick from them. Building a Writer
// already draws the whole vocabulary from the stream.
class Writer {
public:
    Writer(Random &random, const QStringList &titles)
        : r(random), m_titles(titles), m_vocabulary(makeVocabulary(random, 8000)) {}

    // The target is a lower bound: blocks are added whole until it is reached, so a note ends up
    // to one block longer.
    QByteArray note(const QString &title, qint64 targetBytes)
    {
        QByteArray out;
        out.reserve(int(targetBytes + 512));
        out += "# " + title.toUtf8() + "\n\n";
        while (out.size() < targetBytes) block(out);
        return out;
    }

private:
    void sentence(QByteArray &out, int minWords, int maxWords)
    {
        // Both limits are included: 2 and 5 give two to five words.
        int n = minWords + r.below(maxWords - minWords + 1);
        for (int i = 0; i < n; ++i) {
            if (i) out += ' ';
            // One draw decides the kind of each word, and the limits below add up: 3% tags, 2%
            // wiki links, 1% Markdown links, 2% bold, 1% code and 91% plain words.
            int kind = r.below(100);
            if (kind < 3) out += r.pick(tags);
            else if (kind < 5) out += "[[" + r.pick(m_titles).toUtf8() + "]]";
            else if (kind < 6) out += "[link](" + QFile::encodeName(r.pick(m_titles)).toPercentEncoding() + ".md)";
            else if (kind < 8) out += "**" + word() + "**";
            else if (kind < 9) out += "`" + word() + "`";
            else out += word();
        }
        out += '.';
    }

    void block(QByteArray &out)
    {
        // Ten equal chances, some sharing a case: lists, to-dos and paragraphs (8 and 9, the
        // default) get 20% each, and headings, code, tables and quotes 10% each.
        switch (r.below(10)) {
        case 0:
            // Two or three signs; level one is kept for the title that note() writes.
            out += QByteArray(std::size_t(2 + r.below(2)), '#') + ' ';
            sentence(out, 2, 5);
            out += "\n\n";
            break;
        case 1:
        case 2:
            for (int i = 1 + r.below(4); i > 0; --i) {
                out += QByteArray(std::size_t(r.chance(25) ? 4 : 0), ' ') + (r.chance(50) ? "- " : "* ");
                sentence(out, 3, 10);
                out += '\n';
            }
            out += '\n';
            break;
        case 3:
        case 4:
            for (int i = 1 + r.below(5); i > 0; --i) {
                out += r.chance(20) ? "\t" : "";
                out += r.chance(30) ? "- [x] " : "- [ ] ";
                sentence(out, 2, 7);
                // Zero to two markers, drawn independently, so a to-do can carry the same one
                // twice.
                for (int m = r.below(3); m > 0; --m) out += QByteArray(" ") + r.pick(markers);
                out += '\n';
            }
            out += '\n';
            break;
        case 5:
            out += "```" + QByteArray(r.chance(50) ? "swift" : "") + "\n";
            // Text shaped like a tag and a marker inside a code fence: a parser that overlooks the
            // fence finds more of both.
            for (int i = 2 + r.below(6); i > 0; --i) out += "let x" + QByteArray::number(i) + " = \"#notatag @today\"\n";
            out += "```\n\n";
            break;
        case 6:
            out += "| Item | Qty | Note |\n| --- | ---: | :--- |\n";
            for (int i = 1 + r.below(5); i > 0; --i)
                out += "| " + QByteArray(r.pick(words)) + " | " + QByteArray::number(r.below(100)) + " | "
                       + QByteArray(r.pick(words)) + " |\n";
            out += '\n';
            break;
        case 7:
            out += "> ";
            sentence(out, 6, 20);
            out += "\n\n";
            break;
        default:
            for (int i = 1 + r.below(4); i > 0; --i) {
                sentence(out, 6, 18);
                out += ' ';
            }
            out += "\n\n";
            break;
        }
    }

    // Common words half the time, else the vocabulary with a long tail: a
    // few words are frequent, most are rare, as in real text.
    QByteArray word()
    {
        if (r.chance(50)) return r.pick(words);
        // Dropping 11 of the 64 bits leaves 53, which a double holds exactly, so u stays below 1
        // and the index below the vocabulary's size. The cube pulls the picks to the front: u =
        // 0.5 gives 0.125 × 8,000 = word 1,000, so half the picks fall on the first eighth of the
        // list.
        const double u = double(r.next() >> 11) / double(1ull << 53);
        return m_vocabulary[qsizetype(u * u * u * double(m_vocabulary.size()))];
    }

    Random &r;
    const QStringList &m_titles;
    QList<QByteArray> m_vocabulary;
};

// A plain write, not a synced one: a corpus is made whole or made again
// (cachedCorpus writes its marker last), and a sync per note made 10,000 notes
// take seconds of waiting on the disk.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QFile buffers what it is given, so an error such as a full disk may show only at the flush;
    // that is why its result is checked too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("corpus: cannot write " + path.toStdString());
}

} // namespace

// Files of an earlier corpus under other names stay in the folder. With no notes asked for, only
// the folders are made.
CorpusStats generateCorpus(const QString &folder, const CorpusOptions &options)
{
    Random r(options.seed);
    CorpusStats stats;
    QDir root(folder);
    if (!root.mkpath(u"."_s)) throw std::runtime_error("corpus: cannot make " + folder.toStdString());
    for (const char *f : folders) {
        root.mkpath(QString::fromUtf8(f));
    }
    stats.folders = int(folders.size());

    // Titles first, so links can point at notes that exist.
    QStringList titles;
    titles.reserve(options.notes);
    for (int i = 0; i < options.notes; ++i) {
        QString title = QString::fromUtf8(r.pick(words));
        // Changes a single UTF-16 unit; an emoji starts with a surrogate, which toUpper() leaves
        // as it is.
        title[0] = title[0].toUpper();
        // The running number makes each title unique, so no two notes can claim the same file,
        // whatever folder and extension they draw.
        title += u' ' + QString::fromUtf8(r.pick(words)) + u' ' + QString::number(i + 1);
        titles.append(title);
    }
    // Whole-number division: 10,000 notes get three large ones, fewer than 3,000 get none.
    const int large = options.largeNotes >= 0 ? options.largeNotes : options.notes / 3000;
    Writer writer(r, titles);
    for (int i = 0; i < options.notes; ++i) {
        // The large notes are the first ones written. They skip the draws for a size; the others
        // get 300 to 3,299 bytes nine times in ten, else 4,000 to 33,999.
        const bool isLarge = i < large;
        // Mostly short notes, a tail of longer ones.
        qint64 size = isLarge ? 1024 * 1024 : (r.chance(90) ? 300 + r.below(3000) : 4000 + r.below(30000));
        QByteArray text = writer.note(titles[i], size);
        // Done on the finished text, so a note has one kind of line ending throughout, and a CRLF
        // note grows by one byte a line.
        if (r.chance(5)) text.replace("\n", "\r\n");
        // Eight folders plus four spare numbers: 0 to 7 choose a folder, and 8 to 11 leave the
        // note at the top, a third of all draws.
        const int where = r.below(int(folders.size()) + 4);
        const QString dir = where < int(folders.size()) ? QString::fromUtf8(folders[std::size_t(where)]) : QString();
        // The second chance applies only to what the first left: 5% .txt, 3% of the other 95%
        // .markdown, the rest .md.
        const char *ext = r.chance(5) ? ".txt" : (r.chance(3) ? ".markdown" : ".md");
        const QString path = root.filePath((dir.isEmpty() ? QString() : dir + u'/') + titles[i] + QString::fromLatin1(ext));
        writeBytes(path, text);
        ++stats.files;
        stats.bytes += text.size();
    }
    return stats;
}

// The 200 titles are only targets for the links in the text; no files are made for them.
QByteArray mixedNote(qint64 bytes, std::uint64_t seed)
{
    Random r(seed);
    QStringList titles;
    for (int i = 0; i < 200; ++i) titles.append(QString::fromUtf8(r.pick(words)) + u' ' + QString::number(i + 1));
    Writer writer(r, titles);
    return writer.note(u"Mixed"_s, bytes);
}

QStringList corpusNoteFiles(const QString &folder)
{
    // The extensions the generator writes; the hidden ".complete" marker is not a note.
    QStringList files;
    QDirIterator it(folder, {u"*.md"_s, u"*.txt"_s, u"*.markdown"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    // The iterator promises no order. Sorting makes "the first n notes" the same ones in each run.
    files.sort();
    return files;
}

QString largestCorpusNote(const QString &folder)
{
    QString largest;
    // Starting at -1 lets even an empty file count. Of equal sizes the first path wins, and a
    // folder without notes gives an empty string.
    qint64 largestSize = -1;
    for (const QString &path : corpusNoteFiles(folder)) {
        const qint64 size = QFileInfo(path).size();
        if (size > largestSize) {
            largestSize = size;
            largest = path;
        }
    }
    return largest;
}

QString cachedCorpus(int notes, std::uint64_t seed)
{
    // The generator's version is in the name, so a changed generator never
    // reuses an old corpus.
    const QString folder = QDir::tempPath() + u"/wenk-corpus-v2-%1-%2"_s.arg(notes).arg(seed);
    // Only the existence of this file is tested, so it stands for the whole corpus being there.
    const QString done = folder + u"/.complete"_s;
    if (QFileInfo::exists(done)) return folder;
    // Benchmarks may run side by side: each writes a copy of its own and moves
    // it into place whole (a rename fails on a folder already there), so none
    // reads a corpus another is still writing.
    QTemporaryDir scratch(folder + u".part-XXXXXX"_s);
    // The scratch folder lies beside the final one, so the move is a rename and not a copy of
    // thousands of files.
    if (!scratch.isValid()) throw std::runtime_error("corpus: cannot make a folder beside " + folder.toStdString());
    generateCorpus(scratch.path(), {notes, seed, -1});
    // Written after all the notes and inside the scratch folder, so the marker arrives together
    // with them in the same rename.
    writeBytes(scratch.path() + u"/.complete"_s, "ok");
    // Two attempts are enough for an unfinished folder: the first rename fails on it, it is moved
    // aside, and the second finds the place free. The loop also ends when another run has put its
    // corpus there in the meantime.
    for (int attempt = 0; attempt < 2 && !QFileInfo::exists(done); ++attempt) {
        if (QDir().rename(scratch.path(), folder)) {
            // The scratch path no longer exists after the rename, so there is nothing left for its
            // destructor to remove.
            scratch.setAutoRemove(false);
            break;
        }
        // What stands there unfinished was left by a run that was stopped.
        QTemporaryDir aside(folder + u".stale-XXXXXX"_s);
        // The marker is looked for again, because another run may have finished since the failed
        // rename and its corpus must stay. What is moved into this folder is deleted with it at
        // the end of the round.
        if (aside.isValid() && !QFileInfo::exists(done)) QDir().rename(folder, aside.path() + u"/corpus"_s);
    }
    // Success is judged by the marker and not by this run's own rename: losing to another run is
    // fine, and the unused copy is then removed with the scratch folder.
    if (!QFileInfo::exists(done)) throw std::runtime_error("corpus: cannot put in place " + folder.toStdString());
    return folder;
}

} // namespace wenk::bench
