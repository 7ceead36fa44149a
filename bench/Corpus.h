#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace wenk::bench {

// A folder of realistic notes for benchmarks: headings, paragraphs, lists,
// to-dos with schedule markers and repeat rules, tags of every form, wiki and
// Markdown links, code blocks, tables, some CRLF files, nested folders and a
// few notes of about 1 MB. The same count and seed give the same bytes.
struct CorpusOptions {
    int notes = 10000;
    std::uint64_t seed = 1;
    // Notes of about 1 MB among them; -1 picks one per 3,000 notes.
    int largeNotes = -1;
};

struct CorpusStats {
    int files = 0;
    int folders = 0;
    qint64 bytes = 0;
};

// Writes the notes into `folder` (made if missing). Existing files are replaced.
CorpusStats generateCorpus(const QString &folder, const CorpusOptions &options);

// The note files of a corpus folder, sorted by path.
QStringList corpusNoteFiles(const QString &folder);

// The largest note file of a corpus folder (one of its notes of about 1 MB).
QString largestCorpusNote(const QString &folder);

// One note of about `bytes` bytes of the corpus's mixed Markdown, in UTF-8.
QByteArray mixedNote(qint64 bytes, std::uint64_t seed = 1);

// The folder of a shared corpus for benchmarks, made once per count and seed
// under the system's temporary folder and reused by later runs.
QString cachedCorpus(int notes, std::uint64_t seed = 1);

} // namespace wenk::bench
