// The To-dos pane over 5,000 to-dos in 1,000 notes, off screen: its first
// showing (collect, sections, rows, the first painted frame), one tick
// (Space to the repainted row) and the tick's landing 0.7 s later (the
// store's tick, the rebuild, the row diff and the repaint).
#include "SteppedClock.h"
#include "BenchStore.h"

#include "Todos/TodoListModel.h"
#include "Todos/TodoListView.h"
#include "Platform/WindowClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

using bench::SteppedClock;

// 1,000 notes of 5 to-dos: nested up to three deep, every kind of marker,
// every fifth ticked, in 20 folders.
QList<Note> library()
{
    // Eight markers, the last one empty for a plain to-do. They go by n % 8 and the ticks by n %
    // 5; as 5 and 8 share no factor, each marker turns up both open and ticked, and the pattern
    // repeats after 40 to-dos.
    const QStringList markers{u"@today"_s, u"@evening"_s, u"@someday"_s, u"@when(2026-12-20)"_s,
                              u"@remind(2026-12-16 19:00)"_s, u"@due(2026-12-18)"_s, u"@every(week)"_s, QString()};
    QList<Note> notes;
    const QDateTime base(QDate(2026, 12, 1), QTime(9, 0));
    // Runs on across the notes while t starts again in each. With five to-dos a note, n % 5 equals
    // t, so the last to-do of each note is the ticked one: 1,000 ticked, 4,000 open.
    int n = 0;
    for (int i = 0; i < 1000; ++i) {
        QString text = u"# Note "_s + QString::number(i) + u"\n\n"_s;
        for (int t = 0; t < 5; ++t, ++n) {
            // Two spaces a level: t from 0 to 4 gives 0, 2, 4, 0 and 2 spaces.
            const QString indent(2 * (t % 3), u' ');
            const QString box = n % 5 == 4 ? u"[x]"_s : u"[ ]"_s;
            text += indent + u"- "_s + box + u" task number "_s + QString::number(n) + u" of the list "_s
                    + markers[n % markers.size()] + u'\n';
        }
        Note note(QUuid::createUuid(), text, base.addSecs(i * 60));
        note.folderPath = u"Area %1"_s.arg(i % 20);
        notes.append(note);
    }
    return notes;
}

// The order of the members matters: they are destroyed from the last to the first, so the view
// goes before its model, and the model before the clock and the store it was given as plain
// pointers.
struct Pane {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;
    SteppedClock clock;
    std::unique_ptr<TodoListModel> model;
    std::unique_ptr<TodoListView> view;
    // The row at which selectNextOpen starts its next search.
    qsizetype nextOpen = 0;

    // Without shown only the store is filled; model and view stay null until show() is called, and
    // the painting methods need both.
    explicit Pane(bool shown = false)
    {
        defaults = std::make_unique<Defaults>(u"bench.todopane"_s, dir.path() + u"/config"_s);
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, dir.path() + u"/data"_s});
        store->loadBuiltIn();
        bench::settle(*store);
        store->setNotes(library());
        if (!shown) return;
        show();
        paintList();
    }

    // Call it only when no view is alive: assigning the model destroys the old one, which an
    // existing view was built on.
    void show()
    {
        TodoListModel::Services services;
        services.store = store.get();
        services.clock = &clock;
        // A fixed time keeps the sections the same on whatever day the benchmark runs: the
        // reminder is nine hours ahead, the due date two days.
        services.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 0)); };
        services.listFocus = [] { return std::optional(ListFocus::list); };
        model = std::make_unique<TodoListModel>(services);
        view = std::make_unique<TodoListView>(*model);
        view->resize(340, 820);
        view->show();
        QCoreApplication::processEvents();
    }

    // The list's frame as the screen would get it.
    void paintList()
    {
        QImage frame(view->list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->list()->viewport()->render(&frame);
    }

    // repaint() draws before it returns, where update() would leave the painting to the event loop
    // and out of the measured time.
    void repaintRow(const QString &itemID)
    {
        const int row = model->rowOfItem(itemID);
        if (row >= 0) view->list()->viewport()->repaint(view->list()->rowRect(row));
    }

    // The next open to-do drawn in the list's first screenful, selected.
    QString selectNextOpen()
    {
        // Goes round all rows once from nextOpen, so successive ticks take different rows. Of 10
        // rows with nextOpen at 8 it looks at 8, 9, 0, 1 and so on; a hit at 9 sets nextOpen to 0.
        const auto &rows = model->rows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const TodoRow &row = rows[(nextOpen + i) % rows.size()];
            if (!row.isTask() || row.ticked || row.item().task.done) continue;
            nextOpen = (nextOpen + i + 1) % rows.size();
            model->setSelected(row.itemID);
            return row.itemID;
        }
        // Also reached when there are no rows; the selection is then left as it was.
        return {};
    }
};

void BM_TodoPaneFirstShow(benchmark::State &state)
{
    // The store is filled here, before the timing starts.
    Pane pane;
    for (auto _ : state) {
        pane.show();
        pane.paintList();
        // Taking the pane down is not timed, and the view goes first because it was built on the
        // model.
        state.PauseTiming();
        pane.view.reset();
        pane.model.reset();
        state.ResumeTiming();
    }
    // The loop leaves no model behind, so the pane is shown once more to count from.
    pane.show();
    state.counters["todos"] = double(pane.model->groups().items.size());
    state.counters["rows"] = double(pane.model->rows().size());
}
BENCHMARK(BM_TodoPaneFirstShow)->Unit(benchmark::kMillisecond);

void BM_TodoPaneTick(benchmark::State &state)
{
    Pane pane(true);
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = pane.selectNextOpen();
        state.ResumeTiming();
        // Space acts on the selection, so selectNextOpen has to run first. The clock is not
        // advanced in this benchmark, which leaves the landing to the next one.
        pane.model->handleKey(Qt::Key_Space, Qt::NoModifier);
        pane.repaintRow(id);
    }
}
BENCHMARK(BM_TodoPaneTick)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_TodoPaneTickLands(benchmark::State &state)
{
    Pane pane(true);
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = pane.selectNextOpen();
        pane.model->handleKey(Qt::Key_Space, Qt::NoModifier);
        // Stops one millisecond short of the landing: of a 0.7 s delay, 699 ms pass untimed, and
        // the last one sets off the measured work.
        pane.clock.advance(TodoListModel::tickDelayMs - 1);
        state.ResumeTiming();
        pane.clock.advance(1);
        // Delivers the queued calls at once; no event loop runs here, so the repaint below would
        // otherwise come before the rebuild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the rebuild's turn
        pane.view->list()->viewport()->repaint();
    }
}
BENCHMARK(BM_TodoPaneTickLands)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
