// Export of a note as HTML and as plain text: a large mixed note of the
// corpus and a long table. The peer figure is cmark-gfm with its table
// extension on the same bytes (when the program is installed).
#include "Corpus.h"

#include "Markdown/MarkdownHTML.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Input {
    QString path; // the bytes on disk, for the peer
    QString text;
    qint64 bytes = 0;
};

// The largest note of the shared corpus: about 1 MB of headings, lists,
// to-dos, code, tables, quotes, links and tags.
const Input &largeNote()
{
    static const Input input = [] {
        const QString largest = bench::largestCorpusNote(bench::cachedCorpus(10000));
        QFile file(largest);
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(largest));
        const QByteArray bytes = file.readAll();
        return Input{largest, QString::fromUtf8(bytes), bytes.size()};
    }();
    return input;
}

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A table of 50,000 rows like the corpus's tables (words and numbers), with
// inline markup in some cells: bold in every 5th row, code and a link in
// every 10th.
const Input &longTable()
{
    static const Input input = [] {
        static const char16_t *const words[] = {u"coffee", u"garden", u"invoice", u"Zürich", u"café", u"server",
                                                u"budget", u"release", u"東京", u"review", u"agenda", u"sprint"};
        QString text = u"| Item | Qty | Price | Note |\n| :--- | ---: | ---: | :---: |\n"_s;
        for (int i = 0; i < 50000; ++i) {
            const QString word = QString::fromUtf16(words[i % 12]);
            QString note = QString::fromUtf16(words[(i * 7) % 12]) + u" and "_s + QString::fromUtf16(words[(i * 5) % 12]);
            if (i % 5 == 0) note = u"**"_s + note + u"**"_s;
            if (i % 10 == 0) note += u" `code` [link](a%1.md)"_s.arg(i);
            text += u"| "_s;
            text += word;
            text += u" %1 | %2 | %3.50 | "_s.arg(i).arg(i % 97).arg(i % 13);
            text += note;
            text += u" |\n"_s;
        }
        const QByteArray bytes = text.toUtf8();
        const QString path = scratch().filePath(u"table.md"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
        return Input{path, text, bytes.size()};
    }();
    return input;
}

template <typename Convert>
void run(benchmark::State &state, const Input &input, Convert convert)
{
    for (auto _ : state) {
        QString out = convert(input.text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * input.bytes);
}

void HtmlLargeNote(benchmark::State &state)
{
    run(state, largeNote(), [](const QString &t) { return MarkdownHTML::html(t); });
}
BENCHMARK(HtmlLargeNote)->Unit(benchmark::kMillisecond);

void PlainTextLargeNote(benchmark::State &state)
{
    run(state, largeNote(), [](const QString &t) { return MarkdownHTML::plainText(t); });
}
BENCHMARK(PlainTextLargeNote)->Unit(benchmark::kMillisecond);

void HtmlLongTable(benchmark::State &state)
{
    run(state, longTable(), [](const QString &t) { return MarkdownHTML::html(t); });
}
BENCHMARK(HtmlLongTable)->Unit(benchmark::kMillisecond);

void PlainTextLongTable(benchmark::State &state)
{
    run(state, longTable(), [](const QString &t) { return MarkdownHTML::plainText(t); });
}
BENCHMARK(PlainTextLongTable)->Unit(benchmark::kMillisecond);

// The whole exported document, as "Export Note as HTML…" writes it.
void DocumentLargeNote(benchmark::State &state)
{
    run(state, largeNote(),
        [](const QString &t) { return MarkdownHTML::document(u"Large note"_s, MarkdownHTML::html(t)); });
}
BENCHMARK(DocumentLargeNote)->Unit(benchmark::kMillisecond);

// Lines an engine running the inline patterns takes quadratic time on: one
// 64 KB line of each unit repeated. Each must export at 20 MB/s or better.
const Input &pathologicalLine(int unit)
{
    static const QString units[] = {u"*a _b "_s, u"==a "_s, u"!["_s, u"`"_s, u"["_s, u"> "_s, u"<http:"_s, u"[a]("_s};
    static std::map<int, Input> lines;
    auto found = lines.find(unit);
    if (found == lines.end()) {
        QString text;
        while (text.size() < 65536) text += units[unit];
        text.truncate(65536);
        found = lines.emplace(unit, Input{QString(), text, text.toUtf8().size()}).first;
    }
    return found->second;
}

const char *const pathologicalNames[] = {"emphasis *a _b", "marks ==a", "image opens ![", "backticks", "brackets [",
                                         "quotes > ", "angle links <http:", "links [a]("};

void HtmlPathologicalLine(benchmark::State &state)
{
    state.SetLabel(pathologicalNames[state.range(0)]);
    run(state, pathologicalLine(int(state.range(0))), [](const QString &t) { return MarkdownHTML::html(t); });
}
BENCHMARK(HtmlPathologicalLine)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void PlainTextPathologicalLine(benchmark::State &state)
{
    state.SetLabel(pathologicalNames[state.range(0)]);
    run(state, pathologicalLine(int(state.range(0))), [](const QString &t) { return MarkdownHTML::plainText(t); });
}
BENCHMARK(PlainTextPathologicalLine)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void DocumentPathologicalLine(benchmark::State &state)
{
    state.SetLabel(pathologicalNames[state.range(0)]);
    run(state, pathologicalLine(int(state.range(0))),
        [](const QString &t) { return MarkdownHTML::document(u"Line"_s, MarkdownHTML::html(t)); });
}
BENCHMARK(DocumentPathologicalLine)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The peer: one run of `cmark-gfm -e table` on the same file, process start
// included, its output thrown away.
void peer(benchmark::State &state, const Input &input)
{
    const QString program = QStandardPaths::findExecutable(u"cmark-gfm"_s);
    if (program.isEmpty()) {
        state.SkipWithError("cmark-gfm is not installed");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, {u"-e"_s, u"table"_s, input.path});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("cmark-gfm failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * input.bytes);
}

void PeerCmarkGfmLargeNote(benchmark::State &state) { peer(state, largeNote()); }
BENCHMARK(PeerCmarkGfmLargeNote)->UseManualTime()->Unit(benchmark::kMillisecond);

void PeerCmarkGfmLongTable(benchmark::State &state) { peer(state, longTable()); }
BENCHMARK(PeerCmarkGfmLongTable)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
