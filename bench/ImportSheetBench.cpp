// The task-list import sheet off screen: from construction to its first
// paint; with 200 lists shown, ticking one (the summary, "Good to know",
// the count line and the repaint); and applying a read of 200 lists (the
// picker's rows, the selection and the repaint).
#include "RemindersImport/ReminderImportSheet.h"
#include "RemindersImport/ScriptedReader.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Measures the import sheet against a scripted reader, so that the benchmark itself decides when
// an answer arrives. Generated lists go in through the reader's answerLast(), and the sheet is
// then repainted synchronously to include the drawing. The tick and apply benchmarks start from
// the same prepared sheet, already filled with the "A" lists, and share the reader with it. The
// first-paint benchmark builds a new sheet and reader each time and feeds no answer.
constexpr int manyLists = 200;

// The prefix goes into each id and title: "A" with list 7 gives the id "A7", the title "A list 7"
// and task ids from "A-7-0" to "A-7-9". Equal prefixes therefore give equal lists, different ones
// share no id.
QList<ImportedList> lists(const QString &prefix)
{
    QList<ImportedList> out;
    for (int l = 0; l < manyLists; ++l) {
        QList<ImportedReminder> reminders;
        for (int r = 0; r < 10; ++r) {
            ImportedReminder reminder(u"%1-%2-%3"_s.arg(prefix).arg(l).arg(r), u"Task %1"_s.arg(r));
            // Of the ten tasks in a list, the last is done, number 3 has a priority and number 4 a
            // location, so 200 lists hold 200 of each kind among 2,000 tasks.
            reminder.done = r == 9;
            reminder.priority = r == 3 ? 1 : 0;
            if (r == 4) reminder.location = u"Market"_s;
            reminders.append(reminder);
        }
        out.append(ImportedList{prefix + QString::number(l), u"%1 list %2"_s.arg(prefix).arg(l), std::nullopt,
                                {ImportedSection{std::nullopt, reminders}}});
    }
    return out;
}

ReminderImportModel::Services services(std::shared_ptr<test::ScriptedReader> reader)
{
    ReminderImportModel::Services made;
    made.reader = std::move(reader);
    return made;
}

// The sheet with the picker of 200 lists on screen.
std::unique_ptr<ReminderImportSheet> readySheet(const std::shared_ptr<test::ScriptedReader> &reader)
{
    // Set before the sheet is built, so the sheet finds access granted from its construction on.
    reader->access = true;
    auto sheet = std::make_unique<ReminderImportSheet>(services(reader));
    sheet->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    reader->answerLast(lists(u"A"_s));
    sheet->repaint();
    return sheet;
}

void BM_SheetFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        ReminderImportSheet sheet(services(std::make_shared<test::ScriptedReader>()));
        sheet.show();
        const QImage shot = sheet.grab().toImage();
        benchmark::DoNotOptimize(shot.constBits());
    }
}
BENCHMARK(BM_SheetFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TickOneOf200(benchmark::State &state)
{
    auto reader = std::make_shared<test::ScriptedReader>();
    const auto sheet = readySheet(reader);
    QListView *view = sheet->listView();
    int row = 0;
    for (auto _ : state) {
        // Rows are taken in turn and wrap after 199 to 0. Reading the present state first makes
        // each pass a real change, on later rounds too.
        const QModelIndex index = view->model()->index(row++ % manyLists, 0);
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        view->model()->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        sheet->repaint();
    }
    state.counters["caveats"] = double(sheet->caveatTexts().size());
}
BENCHMARK(BM_TickOneOf200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyReadOf200(benchmark::State &state)
{
    auto reader = std::make_shared<test::ScriptedReader>();
    const auto sheet = readySheet(reader);
    // The sheet already shows the "A" lists, so "B" comes first; from then on each answer replaces
    // all ids shown.
    const QList<ImportedList> other[] = {lists(u"B"_s), lists(u"A"_s)};
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sheet->model().load();
        state.ResumeTiming();
        // The manual clock starts after load(), so only applying the answer and repainting are
        // counted.
        QElapsedTimer clock;
        clock.start();
        reader->answerLast(other[n++ % 2]);
        sheet->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(sheet->listView()->model()->rowCount());
}
BENCHMARK(BM_ApplyReadOf200)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
