// To-do rows and sections over a large library, schedule choices per typed
// query, and one refresh of the schedule picker at the caret.
#include "Editor/MarkdownTextView.h"
#include "Todos/ScheduleOption.h"
#include "Todos/SchedulePickerController.h"
#include "Todos/TodoItem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

// 1,000 notes of 5 to-dos each: nested three deep, every kind of marker,
// every fifth ticked.
QList<Note> library()
{
    // Built on the first call only. The benchmark library may call a benchmark several times while
    // it looks for an iteration count, and the returned copies share the list's data.
    static const QList<Note> notes = [] {
        const QStringList markers{u"@today"_s,          u"@evening"_s,
                                  u"@someday"_s,        u"@when(2026-12-20)"_s,
                                  u"@remind(2026-12-16 19:00)"_s, u"@due(2026-12-18)"_s,
                                  u"@every(week)"_s,    QString()};
        QList<Note> list;
        const QDateTime base(QDate(2026, 12, 1), QTime(9, 0));
        // Numbers the to-dos across all notes. Note 1 holds 5 to 9, for example; 9 is ticked,
        // since 9 % 5 is 4, and gets @evening, since 9 % 8 is 1.
        int n = 0;
        for (int i = 0; i < 1000; ++i) {
            QString text = u"# Note "_s + QString::number(i) + u"\n\n"_s;
            for (int t = 0; t < 5; ++t, ++n) {
                const QString indent = QString(2 * (t % 3), u' ');
                const QString box = n % 5 == 4 ? u"[x]"_s : u"[ ]"_s;
                text += indent + u"- "_s + box + u" task "_s + QString::number(n) + u' ' + markers[n % markers.size()] +
                        u'\n';
            }
            list.append(Note(QUuid::createUuid(), text, base.addSecs(i * 60)));
        }
        return list;
    }();
    return notes;
}

// Stands in for the current time in all schedule work here, so that words relative to today, such
// as "tom" or "fri 9", mean the same in every run.
const QDateTime &fixedNow()
{
    static const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
    return now;
}

// Each iteration collects the to-dos afresh and then asks for every section, so the time covers
// both.
void CollectAndEverySection(benchmark::State &state)
{
    const QList<Note> notes = library();
    const Calendar calendar;
    for (auto _ : state) {
        const TodoGroups groups = TodoItem::collect(notes);
        // The sum is not a number of to-dos, as one can be in a section and again under its note.
        // It only gives the compiler a result that it may not drop.
        qsizetype rows = groups.today(fixedNow(), calendar).size() + groups.evening(fixedNow(), calendar).size() +
                         groups.someday(fixedNow(), calendar).size() + groups.completed().size();
        for (const auto &day : groups.upcoming(fixedNow(), calendar)) rows += day.second.size();
        for (const auto &note : groups.byNote(fixedNow(), calendar)) rows += note.second.size();
        benchmark::DoNotOptimize(rows);
    }
    // Collected once more after the loop, where it is not timed.
    state.counters["todos"] = double(TodoItem::collect(notes).items.size());
}
BENCHMARK(CollectAndEverySection)->Unit(benchmark::kMillisecond);

// The second argument of each capture below names the case in the output, the third is the query
// passed in here.
void Options(benchmark::State &state, const QString &query)
{
    const Calendar calendar;
    for (auto _ : state) benchmark::DoNotOptimize(ScheduleOption::options(query, fixedNow(), calendar, 8));
}
BENCHMARK_CAPTURE(Options, empty, u""_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, fri_9, u"fri 9"_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, remind_me_tomorrow, u"remind me tomorrow"_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, daily, u"daily"_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, every_day_at_8_30, u"every day at 8:30"_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, every_day_at_9, u"every day at 9"_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, xyzzy, u"xyzzy"_s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Options, tom, u"tom"_s)->Unit(benchmark::kMicrosecond);

// One refresh of the shown picker in a note of 2,000 lines, caret on the last.
void PickerUpdate(benchmark::State &state)
{
    QWidget window;
    // The window owns the view and the layout and deletes both when it goes out of scope.
    auto *view = new MarkdownTextView(&window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(900, 700);
    window.show();
    QString text;
    for (int i = 0; i < 2000; ++i) text += u"- line "_s + QString::number(i) + u'\n';
    // No line break follows, so the caret at the end of the text stands right behind "@tom".
    text += u"- buy milk @tom"_s;
    view->loadText(text);
    // A length of 0 makes the range a caret.
    view->setSelectedRange({text.size(), 0});
    SchedulePickerController *picker = view->schedulePicker();
    // This first update opens the picker, so the loop measures only refreshes of one already
    // shown.
    picker->update();
    // After SkipWithError the loop below runs no iteration, so a picker that stayed closed gives
    // an error and not a misleadingly short time.
    if (!picker->isVisible()) state.SkipWithError("the picker did not open");
    for (auto _ : state) {
        picker->update();
        // Inside the timing on purpose: what an update leaves to the event loop, such as repaints,
        // counts as part of the refresh.
        QApplication::processEvents();
    }
}
BENCHMARK(PickerUpdate)->Unit(benchmark::kMillisecond);

} // namespace
