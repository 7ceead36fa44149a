// The sidebar and the note list after one keystroke: with the 10,000-note
// corpus open, one note's text changes through updateText, then every place
// (the fixed ones, every tag, every folder) is listed and counted and the tag
// tree is built, all from empty caches. The store works through the event
// loop, so this program has its own main with an application object.
#include "BenchStore.h"

#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Setup {
    bench::CorpusStore corpus{u"bench.queries"_s};
    NoteStore *store = corpus.store.get();
};

Setup &setup()
{
    static Setup &instance = bench::keep(new Setup);
    return instance;
}

void collectTags(const QList<TreeNode> &nodes, QList<SidebarItem> &places)
{
    for (const TreeNode &node : nodes) {
        places.append(SidebarItem::tag(node.id));
        collectTags(node.children, places);
    }
}

// Every place the sidebar can show for the open library.
QList<SidebarItem> everyPlace(NoteStore &store)
{
    QList<SidebarItem> places = {SidebarItem::notes(),  SidebarItem::untagged(), SidebarItem::todo(),
                                 SidebarItem::today(),  SidebarItem::recent(),   SidebarItem::archive(),
                                 SidebarItem::trash(),  SidebarItem::folder(QString())};
    collectTags(store.tagTree(), places);
    for (const QString &folder : store.sortedFolders()) places.append(SidebarItem::folder(folder));
    return places;
}

// The note whose text changes: a small one in the middle of the list.
QUuid editedNote(const NoteStore &store)
{
    const QList<Note> &notes = store.notes();
    for (qsizetype i = notes.size() / 2; i < notes.size(); ++i)
        if (notes[i].wordCount() < 300 && !notes[i].isLocked()) return notes[i].id;
    return notes.first().id;
}

// Lists every place and counts it, and builds the tag tree; the number of
// notes listed.
qsizetype askEverything(NoteStore &store, const QList<SidebarItem> &places, SortOrder order)
{
    qsizetype listed = 0;
    for (const SidebarItem &place : places) {
        listed += store.filtered(place, QString(), order).size();
        benchmark::DoNotOptimize(store.count(place));
    }
    benchmark::DoNotOptimize(store.tagTree());
    return listed;
}

// One edit through updateText (which sets the modification date, so the note
// moves to the top of the lists) and then every question again.
void BM_QueriesAfterEdit(benchmark::State &state)
{
    NoteStore &store = *setup().store;
    const auto order = SortOrder(state.range(0));
    const QList<SidebarItem> places = everyPlace(store);
    const QUuid id = editedNote(store);
    const QString original = store.note(id)->text();
    const bool viewHoldsList = state.range(1) != 0;
    askEverything(store, places, order);
    // The note list keeps the list it shows: changing it then means a copy.
    QList<Note> shown;
    qsizetype listed = 0;
    int edit = 0;
    for (auto _ : state) {
        if (viewHoldsList) shown = store.filtered(SidebarItem::notes(), QString(), order);
        // A tag comes and goes, so the tag tree and the tag places change too.
        ++edit;
        const QString text = original + u"\nword "_s + QString::number(edit) + (edit % 2 ? u" #fresh"_s : QString());
        QElapsedTimer clock;
        clock.start();
        store.updateText(id, text, true);
        listed = askEverything(store, places, order);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    store.updateText(id, original, false);
    state.counters["places"] = double(places.size());
    state.counters["listed"] = double(listed);
    state.SetLabel(SortOrders::rawValue(order).toStdString() + (viewHoldsList ? ", Notes list held" : ""));
}
BENCHMARK(BM_QueriesAfterEdit)
    ->Args({int(SortOrder::modified), 0})
    ->Args({int(SortOrder::title), 0})
    ->Args({int(SortOrder::modified), 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// For comparison: every question from empty caches, as after a rescan that
// replaced the notes.
void BM_QueriesFromScratch(benchmark::State &state)
{
    NoteStore &store = *setup().store;
    const auto order = SortOrder(state.range(0));
    const QList<SidebarItem> places = everyPlace(store);
    for (auto _ : state) {
        store.invalidateCaches();
        benchmark::DoNotOptimize(askEverything(store, places, order));
    }
    state.SetLabel(SortOrders::rawValue(order).toStdString());
}
BENCHMARK(BM_QueriesFromScratch)
    ->Arg(int(SortOrder::modified))
    ->Arg(int(SortOrder::title))
    ->Unit(benchmark::kMillisecond);

} // namespace

