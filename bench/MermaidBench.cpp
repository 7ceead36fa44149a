// Mermaid diagrams through the real browser-engine page, off screen: 30
// distinct diagrams (flowcharts, sequence and class diagrams of 5 to 40
// nodes) asked for at once from a cold renderer, timed to the 30th picture
// cached, with the page's load reported apart; then the 30 asked again from
// the cache.
#include "Diagrams/MermaidRenderer.h"
#include "Events/AppEvents.h"
#include "MermaidWebPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Links each new node from an earlier one, since (i - 1) * seed % i is always below i; the graph
// is connected and has no cycles. With seed 3 the first links are N0 to N1, N1 to N2 and N0 to N3.
QString flowchart(int nodes, int seed)
{
    QString text = u"graph TD\n"_s;
    for (int i = 1; i < nodes; ++i)
        text += u"  N%1[Step %1 of %3] --> N%2\n"_s.arg((i - 1) * seed % i).arg(i).arg(seed);
    return text;
}

// All participants are declared first, then each sends one message. The receiver wraps round and
// may be the sender: with 3 participants and seed 2, P0 writes to P1, P1 to P0 and P2 to itself.
QString sequence(int participants, int seed)
{
    QString text = u"sequenceDiagram\n"_s;
    for (int i = 0; i < participants; ++i) text += u"  participant P%1 as Part %1\n"_s.arg(i);
    for (int i = 0; i < participants; ++i)
        text += u"  P%1->>P%2: message %3\n"_s.arg(i).arg((i * seed + 1) % participants).arg(i + seed);
    return text;
}

// The seed goes into the field names, which keeps diagrams of equal count distinct: the first two
// that diagrams() asks for both have 5 classes.
QString classes(int count, int seed)
{
    QString text = u"classDiagram\n"_s;
    for (int i = 0; i < count; ++i) text += u"  class C%1 {\n    +int field%2\n    +run() bool\n  }\n"_s.arg(i).arg(seed);
    for (int i = 1; i < count; ++i) text += u"  C%1 <|-- C%2\n"_s.arg((i * seed) % i).arg(i);
    return text;
}

// Ten of each kind, from 5 to 40 nodes.
QStringList diagrams()
{
    QStringList list;
    for (int i = 0; i < 10; ++i) {
        // Integer division: i = 0, 1 and 9 give 5, 8 and 40 nodes. Only the flowcharts have that
        // many; the sequences run from 3 to 13 participants and the class diagrams from 5 to 20
        // classes.
        const int nodes = 5 + i * 35 / 9;
        list.append(flowchart(nodes, i + 3));
        list.append(sequence(std::max(3, nodes / 3), i + 2));
        list.append(classes(std::max(5, nodes / 2), i + 5));
    }
    return list;
}

// Waits in the event loop without spinning, so the page's process has the
// cores; the condition is looked at every few milliseconds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs) loop.quit();
    });
    look.start();
    // Checked first, so a condition that already holds costs no wait. The return value asks again,
    // so one met just as the time ran out still counts.
    if (!done()) loop.exec();
    return done();
}

std::unique_ptr<MermaidRenderer> makeRenderer(AppEvents &events)
{
    return std::make_unique<MermaidRenderer>(MermaidWebPage::scriptAvailable(),
                                             [] { return std::make_unique<MermaidWebPage>(); }, events,
                                             MermaidRenderer::Limits{});
}

void BM_MermaidCold30(benchmark::State &state)
{
    const QStringList sources = diagrams();
    const Theme theme = Theme::paper();
    double loadMs = 0;
    int failed = 0;
    for (auto _ : state) {
        AppEvents events;
        std::unique_ptr<MermaidRenderer> renderer = makeRenderer(events);
        QElapsedTimer timer;
        timer.start();
        // All are asked for before the first wait, and the one clock runs on, so the iteration's
        // time includes the page's load.
        for (const QString &source : sources) renderer->image(source, theme);
        if (!waitUntil([&] { return renderer->isReady(); }, 60'000)) {
            state.SkipWithError("the page did not load");
            break;
        }
        loadMs += double(timer.nsecsElapsed()) / 1e6;
        const auto settled = [&] {
            int done = 0;
            // A failed diagram counts as settled too; otherwise one failure would hold the wait to
            // its 120 s limit.
            for (const QString &source : sources) done += renderer->hasPicture(source) || renderer->hasFailed(source);
            return done == sources.size();
        };
        if (!waitUntil(settled, 120'000)) {
            state.SkipWithError("the diagrams did not finish");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        for (const QString &source : sources) failed += renderer->hasFailed(source);
        renderer.reset();
        // No event loop runs between here and the next renderer, so objects left to deleteLater()
        // are destroyed now and not during the next timed run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["page_load_ms"] = benchmark::Counter(loadMs / double(state.iterations()));
    state.counters["failed"] = benchmark::Counter(double(failed) / double(state.iterations()));
}
BENCHMARK(BM_MermaidCold30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MermaidCached30(benchmark::State &state)
{
    const QStringList sources = diagrams();
    const Theme theme = Theme::paper();
    AppEvents events;
    std::unique_ptr<MermaidRenderer> renderer = makeRenderer(events);
    for (const QString &source : sources) renderer->image(source, theme);
    waitUntil([&] { return renderer->cachedPictures() == sources.size(); }, 120'000);
    // The wait's own result is dropped, so the count is checked here; without every picture cached
    // the loop would time more than lookups.
    if (renderer->cachedPictures() != sources.size()) {
        state.SkipWithError("the diagrams did not render");
        return;
    }
    for (auto _ : state) {
        for (const QString &source : sources) benchmark::DoNotOptimize(renderer->image(source, theme));
    }
    state.counters["cached_bytes"] = benchmark::Counter(double(renderer->cachedBytes()));
}
BENCHMARK(BM_MermaidCached30)->Unit(benchmark::kMicrosecond);

} // namespace
