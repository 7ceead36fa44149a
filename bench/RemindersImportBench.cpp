// Importing task lists: 50 iCalendar lists of 100 tasks each (alarms, repeat
// rules, subtasks) read and converted, then imported into the 10,000-note
// library, first (every list a new note) and again (nothing to add). The
// import is the application's job: planned on a worker, applied on the main
// thread in slices, the longest of which is reported.
#include "BenchStore.h"

#include "Platform/CorePerf.h"
#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/IcsFolderSource.h"
#include "RemindersImport/ReminderImport.h"
#include "RemindersImport/RemindersReader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

constexpr int listCount = 50;
constexpr int tasksPerList = 100;

QByteArray task(int list, int n)
{
    const QByteArray uid = "l" + QByteArray::number(list) + "-t" + QByteArray::number(n);
    QByteArray lines = "BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:Task " + QByteArray::number(n) + " of list "
                       + QByteArray::number(list) + "\r\nCREATED:20250101T" + QByteArray::number(100000 + n)
                       + "Z\r\n";
    switch (n % 5) {
    case 0: // a time, an alarm before it and a weekly rule
        lines += "DUE;TZID=Europe/Berlin:20300314T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        break;
    case 1: // a subtask of the one before
        lines += "RELATED-TO:l" + QByteArray::number(list) + "-t" + QByteArray::number(n - 1) + "\r\n";
        break;
    case 2: // a day, tags and notes
        lines += "DUE;VALUE=DATE:20300320\r\nCATEGORIES:Home Office\r\nDESCRIPTION:first line\\nsecond line\r\n";
        break;
    case 3: // a monthly rule that is simplified, and a location alarm
        lines += "DTSTART:20300301T080000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=10\r\nLOCATION:Market\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nPROXIMITY:ARRIVE\r\nEND:VALARM\r\n";
        break;
    default: // done
        lines += "STATUS:COMPLETED\r\nCOMPLETED:20250301T100000Z\r\n";
        break;
    }
    return lines + "END:VTODO\r\n";
}

struct Lists {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<IcsFolderSource> source;

    Lists()
    {
        for (int l = 0; l < listCount; ++l) {
            QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:List " + QByteArray::number(l) + "\r\n";
            for (int n = 0; n < tasksPerList; ++n) ics += task(l, n);
            FileIO::writeData(ics + "END:VCALENDAR\r\n", dir.filePath(u"list-%1.ics"_s.arg(l)));
        }
        defaults = std::make_unique<Defaults>(u"bench.reminders"_s, dir.path() + u"/config"_s);
        defaults->set(QString::fromUtf16(IcsFolderSource::folderKey), dir.path());
        source = std::make_unique<IcsFolderSource>(*defaults, nullptr);
    }
};

Lists &lists()
{
    static Lists instance;
    return instance;
}

QList<ImportedList> readAll()
{
    // Open tasks and those completed in the last 30 days... of 2025.
    return RemindersReader::load(*lists().source, QDateTime(QDate(2025, 2, 1), QTime(0, 0)),
                                 QDateTime(QDate(2025, 3, 2), QTime(0, 0)));
}

void BM_ReadAndConvert(benchmark::State &state)
{
    qsizetype reminders = 0;
    for (auto _ : state) {
        const auto read = readAll();
        reminders = 0;
        for (const ImportedList &l : read) reminders += l.reminderCount();
        benchmark::DoNotOptimize(read);
    }
    state.counters["reminders"] = double(reminders);
}
BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond)->Iterations(10);

struct Library {
    bench::CorpusStore corpus{u"bench.reminders.store"_s};
    NoteStore &store = *corpus.store;
    QList<ImportedList> read = readAll();
};

Library &library()
{
    static Library instance;
    return instance;
}

// Runs one import as the application does; the longest time its main-thread
// part held the event loop (a slice, or the start) comes from the timing log.
ReminderImportResult runImport(benchmark::State &state, double &longestGap, double *startMs = nullptr)
{
    Library &lib = library();
    double longest = 0;
    CorePerf::setLog([&longest, startMs](const QString &line) {
        if (!line.contains(u"reminder import"_s)) return;
        const double ms = line.section(u": "_s, 1).section(u' ', 0, 0).toDouble();
        if (line.contains(u"start"_s) && startMs) *startMs = std::max(*startMs, ms);
        else longest = std::max(longest, ms);
    });
    ReminderImport job(lib.store, lib.read, u"Reminders"_s);
    job.start();
    bench::runUntil([&] { return job.isFinished(); });
    CorePerf::setLog({});
    longestGap = std::max(longestGap, longest);
    if (job.result().notWritten > 0) state.SkipWithError("an import left reminders unwritten");
    return job.result();
}

void removeImported()
{
    Library &lib = library();
    QList<QUuid> made;
    for (const Note &note : lib.store.notes())
        if (note.folderPath == u"Reminders"_s) made.append(note.id);
    for (const QUuid &id : std::as_const(made)) lib.store.deletePermanently(id);
    lib.store.saveNow();
}

void BM_FirstImport(benchmark::State &state)
{
    double gap = 0;
    double start = 0;
    int created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeImported();
        state.ResumeTiming();
        created = runImport(state, gap, &start).notesCreated;
    }
    state.counters["notes created"] = created;
    state.counters["longest slice ms"] = gap;
    state.counters["start ms"] = start;
}
BENCHMARK(BM_FirstImport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SecondImport(benchmark::State &state)
{
    double gap = 0;
    int already = 0;
    {
        double ignored = 0;
        removeImported();
        runImport(state, ignored);
    }
    double start = 0;
    for (auto _ : state) already = runImport(state, gap, &start).alreadyThere;
    state.counters["reminders already there"] = already;
    state.counters["longest slice ms"] = gap;
    state.counters["start ms"] = start;
}
BENCHMARK(BM_SecondImport)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
