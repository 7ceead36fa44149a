// The highlight pass: the whole pass on mixed notes of 20 KB, 200 KB and
// 1 MB, on a note of 100 tables, and on 1 MB lines that once made pattern
// engines quadratic; and the restyle after a one-character edit of the 1 MB
// note and of notes of one line. Bytes are UTF-8 bytes of the note, so figures read as MB/s.
#include "Corpus.h"

#include "Markdown/MarkdownHighlighter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Input {
    QString text;
    qint64 bytes = 0;
};

Input input(const QString &text)
{
    return {text, text.toUtf8().size()};
}

// The corpus's mixed Markdown with what its notes lack mixed in: italics,
// strikethrough, highlights, bare URLs, numbered items, rules, images and
// Mermaid blocks.
Input mixedNote(qint64 bytes)
{
    static const QStringList extras = {
        u"Some *italic* words, ~~struck~~ ones and ==marked== ones, see https://example.org/page."_s,
        u"1. first step\n2. second step with _emphasis_\n3. third"_s,
        u"---"_s,
        u"![diagram](assets/picture.png)"_s,
        u"```mermaid\ngraph TD\n  A --> B\n```"_s,
        u"> A quote with a [link](https://example.org \"Example\") and *style*."_s,
    };
    const QString base = QString::fromUtf8(bench::mixedNote(bytes));
    QStringList blocks = base.split(u"\n\n"_s);
    for (qsizetype i = 3; i < blocks.size(); i += 4) blocks.insert(i, extras.at((i / 4) % extras.size()));
    QString text = blocks.join(u"\n\n"_s);
    text.truncate(text.size() - std::max<qsizetype>(0, text.toUtf8().size() - bytes) / 2);
    return input(text);
}

const Input &mixed(int kilobytes)
{
    static QHash<int, Input> inputs;
    if (!inputs.contains(kilobytes)) inputs.insert(kilobytes, mixedNote(qint64(kilobytes) * 1024));
    return inputs[kilobytes];
}

const Input &tables()
{
    static const Input in = [] {
        QString text;
        for (int t = 0; t < 100; ++t) {
            text += u"## Table %1\n\n| Item | Qty | Price | Note | Owner | Due |\n"_s.arg(t);
            text += u"| :--- | ---: | ---: | :---: | --- | --- |\n"_s;
            for (int r = 0; r < 20; ++r)
                text += u"| item %1 | %2 | %3.50 | **note** `c` | [owner](o.md) | 2026-12-%4 |\n"_s.arg(r).arg(t * 20 + r).arg(r % 7).arg(r % 28 + 1);
            text += u"\n"_s;
        }
        return input(text);
    }();
    return in;
}

const Input &pathological(const QString &unit)
{
    static QHash<QString, Input> inputs;
    if (!inputs.contains(unit)) inputs.insert(unit, input(unit.repeated(1024 * 1024 / unit.size())));
    return inputs[unit];
}

MarkdownHighlighter makeHighlighter()
{
    MarkdownHighlighter highlighter{EditorStyle{}};
    highlighter.noteFile = QUrl::fromLocalFile(u"/notes/note.md"_s);
    highlighter.imageSize = [](const QUrl &) { return QSizeF(800, 600); };
    highlighter.diagramSize = [](const QString &) { return QSizeF(400, 300); };
    highlighter.noteTitles = {u"note 1"_s, u"plan 2"_s};
    return highlighter;
}

void wholePass(benchmark::State &state, const Input &in)
{
    MarkdownHighlighter highlighter = makeHighlighter();
    // The caret in the first paragraph: everything else has its markup hidden.
    const TextRange active{0, 1};
    for (auto _ : state) benchmark::DoNotOptimize(highlighter.highlight(in.text, active));
    state.SetBytesProcessed(state.iterations() * in.bytes);
    state.counters["runs"] = double(highlighter.result().runs.size());
    state.counters["tables"] = double(highlighter.result().tables.size());
}

void BM_WholePass20KB(benchmark::State &state) { wholePass(state, mixed(20)); }
void BM_WholePass200KB(benchmark::State &state) { wholePass(state, mixed(200)); }
void BM_WholePass1MB(benchmark::State &state) { wholePass(state, mixed(1024)); }
void BM_WholePass100Tables(benchmark::State &state) { wholePass(state, tables()); }
void BM_PathologicalUnderscores(benchmark::State &state) { wholePass(state, pathological(u"__a "_s)); }
void BM_PathologicalStars(benchmark::State &state) { wholePass(state, pathological(u"**"_s)); }
void BM_PathologicalBrackets(benchmark::State &state) { wholePass(state, pathological(u"[["_s)); }
void BM_PathologicalBackticks(benchmark::State &state) { wholePass(state, pathological(u"`"_s)); }

// The first pass of a new editor: every table cell is laid out.
void BM_FirstPass1MB(benchmark::State &state)
{
    const Input &in = mixed(1024);
    for (auto _ : state) {
        MarkdownHighlighter highlighter = makeHighlighter();
        benchmark::DoNotOptimize(highlighter.highlight(in.text, TextRange{0, 1}));
    }
    state.SetBytesProcessed(state.iterations() * in.bytes);
}

void BM_FirstPass100Tables(benchmark::State &state)
{
    const Input &in = tables();
    for (auto _ : state) {
        MarkdownHighlighter highlighter = makeHighlighter();
        benchmark::DoNotOptimize(highlighter.highlight(in.text, TextRange{0, 1}));
    }
    state.SetBytesProcessed(state.iterations() * in.bytes);
}

// Typing one character into a paragraph in the middle of the 1 MB note and
// taking it out again: each iteration is one restyle after one edit. The
// two texts are made beforehand, as the editor hands over a new text each time.
void BM_RestyleAfterOneCharacter1MB(benchmark::State &state)
{
    const QString without = mixed(1024).text;
    const qsizetype at = without.indexOf(u". "_s, without.size() / 2) + 1;
    const QString with = QString(without).insert(at, u'x');
    MarkdownHighlighter highlighter = makeHighlighter();
    highlighter.highlight(without, HighlightStorage::paragraphRange(without, {at, 0}));
    bool inserted = false;
    for (auto _ : state) {
        const QString &text = inserted ? without : with;
        const TextRange active = HighlightStorage::paragraphRange(text, {at, 0});
        benchmark::DoNotOptimize(
            highlighter.restyle(text, inserted ? TextEdit{at, 1, 0} : TextEdit{at, 0, 1}, active));
        inserted = !inserted;
    }
}

// Typing one character into a note of one line of words, tags and code
// spans (512 KB and 5 MB), at a word's start in its middle, and taking it out again.
void BM_RestyleInOneLine(benchmark::State &state)
{
    const QString without = u"lorem ipsum dolor sit amet consectetur #tag `code` "_s.repeated(state.range(0) * 1024 / 52);
    const qsizetype at = without.indexOf(u"lorem"_s, without.size() / 2);
    const QString with = QString(without).insert(at, u'x');
    MarkdownHighlighter highlighter = makeHighlighter();
    highlighter.highlight(without, TextRange{0, without.size()});
    bool inserted = false;
    for (auto _ : state) {
        const QString &text = inserted ? without : with;
        benchmark::DoNotOptimize(highlighter.restyle(text, inserted ? TextEdit{at, 1, 0} : TextEdit{at, 0, 1},
                                                     TextRange{0, text.size()}));
        inserted = !inserted;
    }
}

BENCHMARK(BM_WholePass20KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePass200KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePass1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePass100Tables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPass1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPass100Tables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalUnderscores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalBackticks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestyleAfterOneCharacter1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RestyleInOneLine)->Arg(512)->Arg(5 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
