// The note list over the 10,000-note corpus, off screen at 320 × 800 in
// Notes: the first paint, scrolling page by page, a re-sort with the store's
// query, typing a search and one edit of a visible note.
#include "BenchStore.h"
#include "ListPane.h"

#include "Appearance/ColorScheme.h"
#include "Appearance/Prefs.h"
#include "Events/AppEvents.h"
#include "NoteList/NoteListModel.h"
#include "NoteList/NoteListPane.h"
#include "NoteList/NoteListView.h"
#include "Platform/CorePerf.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Setup {
    bench::CorpusStore corpus;
    // Past what a folder scan lists, a store that opens no folder holds the
    // corpus's notes and copies of them.
    std::unique_ptr<NoteStore> larger;
    NoteStore *store;
    bench::LightAppearance appearance;
    AppEvents events;
    MainWindowModel model{{store, corpus.defaults.get(), &appearance, nullptr, nullptr, &events}};

    explicit Setup(int notes)
        : corpus(notes == 10000 ? u"bench.notelist"_s : u"bench.notelist."_s + QString::number(notes),
                 std::min(notes, FolderScan::fileCap), {}, notes <= FolderScan::fileCap),
          larger(grown(corpus, notes)), store(larger ? larger.get() : corpus.store.get())
    {
        corpus.defaults->set(Prefs::sortOrder, u"modified"_s);
        model.appear();
        model.setSidebar(SidebarItem::notes());
        QApplication::processEvents();
    }

    static std::unique_ptr<NoteStore> grown(const bench::CorpusStore &corpus, int notes)
    {
        if (notes <= corpus.store->notes().size()) return nullptr;
        auto made = std::make_unique<NoteStore>(
            NoteStoreOptions{corpus.defaults.get(), false, corpus.dir.path() + u"/larger"_s});
        made->setNotes(corpus.grownNotes(notes));
        return made;
    }

    std::unique_ptr<NoteListPane> pane() { return bench::showList(model); }
};

// The 10,000-note library unless told; each size is made once.
Setup &setup(int notes = 10000)
{
    static std::map<int, Setup *> made;
    Setup *&slot = made[notes];
    if (!slot) slot = &bench::keep(new Setup(notes));
    return *slot;
}

void report(benchmark::State &state, QList<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min<qsizetype>(times.size() - 1, qsizetype(q * times.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = times.last();
}

double millis(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The store's part of an update: the window's list query, from a cold cache unless told.
void timeStoreQuery(Setup &s, QList<double> &times, bool cold = true)
{
    if (cold) s.store->invalidateCaches();
    QElapsedTimer query;
    query.start();
    benchmark::DoNotOptimize(s.model.visibleNotes().size());
    times.append(millis(query));
}

void reportStore(benchmark::State &state, QList<double> times)
{
    std::sort(times.begin(), times.end());
    state.counters["store_query_p50_ms"] = times[times.size() / 2];
}

// A new list column, laid out and painted once.
void BM_FirstPaint(benchmark::State &state)
{
    Setup &s = setup();
    QList<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto pane = bench::showList(s.model, true);
        const double ms = millis(timer);
        state.SetIterationTime(ms / 1000.0);
        times.append(ms);
        benchmark::DoNotOptimize(pane->model().rowCount());
    }
    report(state, times);
}
BENCHMARK(BM_FirstPaint)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every page of the 10,000 rows, top to bottom, each scrolled and painted.
void BM_ScrollPage(benchmark::State &state)
{
    Setup &s = setup();
    auto pane = s.pane();
    QScrollBar *bar = pane->view()->verticalScrollBar();
    QList<double> times;
    int pages = 0;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + bar->pageStep());
        pane->view()->viewport()->repaint();
        const double ms = millis(timer);
        state.SetIterationTime(ms / 1000.0);
        times.append(ms);
        ++pages;
    }
    state.counters["pages"] = pages;
    report(state, times);
}
BENCHMARK(BM_ScrollPage)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);

// Date Edited to Title and back; the store's sorted query is made afresh each time.
void BM_Resort(benchmark::State &state)
{
    Setup &s = setup();
    auto pane = s.pane();
    QList<double> times;
    QList<double> storeTimes;
    bool title = false;
    for (auto _ : state) {
        title = !title;
        s.store->invalidateCaches();
        QElapsedTimer timer;
        timer.start();
        s.corpus.defaults->set(Prefs::sortOrder, title ? u"title"_s : u"modified"_s);
        pane->view()->viewport()->repaint();
        const double ms = millis(timer);
        state.SetIterationTime(ms / 1000.0);
        if (title) {
            times.append(ms);
            timeStoreQuery(s, storeTimes);
        }
    }
    s.corpus.defaults->set(Prefs::sortOrder, u"modified"_s);
    reportStore(state, storeTimes);
    report(state, times);
}
BENCHMARK(BM_Resort)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// One keystroke's work, apart so that a profiler can be told to count only it
// (valgrind --tool=callgrind --toggle-collect='*typeKeystroke*').
[[gnu::noinline]] void typeKeystroke(Setup &s, NoteListPane &pane, const QString &typed)
{
    s.model.setSearch(typed);
    pane.view()->viewport()->repaint();
}

// "meet" typed into the search, one keystroke at a time: the store's query and the list.
void BM_TypeSearch(benchmark::State &state)
{
    Setup &s = setup();
    auto pane = s.pane();
    const QString word = u"meet"_s;
    QList<double> times;
    QList<double> storeTimes;
    // Each keystroke's figures apart: which of them makes the tail.
    std::map<int, QList<double>> byLength;
    std::map<int, QList<double>> storeByLength;
    int keystroke = 0;
    int shown = 0;
    for (auto _ : state) {
        const int length = keystroke++ % (word.size() + 1);
        if (length == 0) {
            s.model.setSearch({});
            s.store->invalidateCaches();
            state.SetIterationTime(1e-9);
            continue;
        }
        // WENK_SEARCH_TIMING=1 prints the store's timing lines for the first
        // two words typed.
        if (qEnvironmentVariableIsSet("WENK_SEARCH_TIMING") && keystroke <= 2 * (word.size() + 1)) {
            CorePerf::setLog([](const QString &line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
            std::fprintf(stderr, "typed '%s'\n", word.left(length).toUtf8().constData());
        }
        QElapsedTimer timer;
        timer.start();
        typeKeystroke(s, *pane, word.left(length));
        CorePerf::setLog({});
        const double ms = millis(timer);
        state.SetIterationTime(ms / 1000.0);
        times.append(ms);
        byLength[length].append(ms);
        // The same keystroke's store query alone, from a cold cache.
        timeStoreQuery(s, storeTimes);
        storeByLength[length].append(storeTimes.last());
        shown = pane->model().rowCount();
    }
    s.model.setSearch({});
    state.counters["rows_for_meet"] = shown;
    for (const auto &[length, lengthTimes] : byLength) {
        const std::string typed = word.left(length).toStdString();
        QList<double> sorted = lengthTimes;
        std::sort(sorted.begin(), sorted.end());
        QList<double> store = storeByLength[length];
        std::sort(store.begin(), store.end());
        state.counters[typed + "_p50_ms"] = sorted[sorted.size() / 2];
        state.counters[typed + "_max_ms"] = sorted.last();
        state.counters[typed + "_store_p50_ms"] = store[store.size() / 2];
    }
    reportStore(state, storeTimes);
    report(state, times);
}
BENCHMARK(BM_TypeSearch)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// One edit of a visible note's body, sorted by title, in a library of
// range(0) notes: the store's edit (its cached lists carried over), the
// window's and the list's refresh and the repaint of that row. The store's
// sorted list asked again in the middle is timed apart and left out; the
// rows signalled wrongly are counted.
void BM_EditVisibleNote(benchmark::State &state)
{
    Setup &s = setup(int(state.range(0)));
    s.corpus.defaults->set(Prefs::sortOrder, u"title"_s);
    // Slots run in the order they were connected: this one before the pane's.
    // The window's sorted list, asked again here, is timed apart and left out.
    QList<double> storeTimes;
    double asked = 0;
    const auto start = QObject::connect(&s.model, &MainWindowModel::listChanged, [&] {
        const qsizetype before = storeTimes.size();
        timeStoreQuery(s, storeTimes, false);
        if (storeTimes.size() > before) asked += storeTimes.last();
    });
    auto pane = s.pane();
    NoteListModel &list = pane->model();
    const Note first = list.row(3).note();
    const QString text = first.loadText().value_or(QString());
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy moves(&list, &QAbstractItemModel::rowsMoved);
    QList<double> times;
    int round = 0;
    const QDateTime firstDate = QDateTime::currentDateTime();
    qsizetype otherSignals = 0;
    for (auto _ : state) {
        changes.clear();
        asked = 0;
        QElapsedTimer timer;
        timer.start();
        // A date of its own each round: two fast rounds may fall in one millisecond.
        s.store->applyText(first.id, text + (round % 2 ? u"\nmore"_s : u"\nless"_s), true, firstDate.addMSecs(round));
        ++round;
        const int row = list.rowOf(first.id);
        pane->view()->viewport()->repaint(pane->view()->visualRect(list.index(row)));
        const double ms = millis(timer) - asked;
        state.SetIterationTime(ms / 1000.0);
        times.append(ms);
        for (const auto &change : changes)
            if (change[0].toModelIndex().row() != row || change[1].toModelIndex().row() != row) ++otherSignals;
        if (changes.isEmpty()) ++otherSignals;
    }
    QObject::disconnect(start);
    s.store->applyText(first.id, text, true);
    s.corpus.defaults->set(Prefs::sortOrder, u"modified"_s);
    state.counters["rows_signalled_wrongly"] = double(otherSignals + moves.size());
    state.counters["notes"] = double(s.store->notes().size());
    reportStore(state, storeTimes);
    report(state, times);
}
BENCHMARK(BM_EditVisibleNote)->Arg(10000)->Arg(50000)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A refresh of the 10,000 rows that finds nothing changed: the floor of every update.
void BM_RefreshUnchanged(benchmark::State &state)
{
    Setup &s = setup();
    auto pane = s.pane();
    QList<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        pane->model().refresh();
        const double ms = millis(timer);
        state.SetIterationTime(ms / 1000.0);
        times.append(ms);
    }
    report(state, times);
}
BENCHMARK(BM_RefreshUnchanged)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
