// The synced library of 10,000 sample notes: opening it until the note list
// is drawn (off screen), one keystroke in a 20 KB and in a 1 MB note, and the
// save of each of those notes into the database.
#include "BenchStore.h"
#include "ListPane.h"

#include "Appearance/Prefs.h"
#include "Database/LocalStore.h"
#include "Database/SyncedLibrary.h"
#include "Events/AppEvents.h"
#include "NoteList/NoteListModel.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

double millis(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

QString noteOfSize(qsizetype bytes)
{
    QString text = u"# Long note\n\n"_s;
    for (int i = 0; text.size() < bytes; ++i) {
        text += u"Paragraph %1 with a #tag/nested and some words about the river and the bridge.\n"_s.arg(i);
        if (i % 5 == 0) text += u"- [ ] follow up on item %1 @today\n"_s.arg(i);
    }
    return text;
}

// The database, seeded once per run.
struct Library {
    QTemporaryDir dir;
    std::shared_ptr<LocalStore> database;
    QUuid small, large;

    Library()
    {
        database = LocalStore::open(dir.filePath(u"Synced.sqlite"_s));
        SyncedLibrary::seedSampleLibrary(*database, 10000);
        small = QUuid::createUuid();
        large = QUuid::createUuid();
        const QDateTime now = QDateTime::currentDateTime();
        database->createNote(noteOfSize(20 * 1024), u"Twenty.md"_s, small, now);
        database->createNote(noteOfSize(1024 * 1024), u"Megabyte.md"_s, large, now);
    }
};

Library &library()
{
    static Library &shared = bench::keep(new Library);
    return shared;
}

// A store and a window model over the synced library.
struct Session {
    QTemporaryDir data;
    std::unique_ptr<Defaults> defaults =
        std::make_unique<Defaults>(u"bench.synced"_s, data.filePath(u"config"_s));
    std::unique_ptr<NoteStore> store =
        std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, data.filePath(u"data"_s)});
    bench::LightAppearance appearance;
    AppEvents events;
    std::unique_ptr<MainWindowModel> model;

    void open()
    {
        store->openSynced(library().database);
        defaults->set(Prefs::sortOrder, u"modified"_s);
        model = std::make_unique<MainWindowModel>(
            MainWindowModel::Services{store.get(), defaults.get(), &appearance, nullptr, nullptr, &events});
        model->appear();
        model->setSidebar(SidebarItem::notes());
    }
};

// From opening the library to the first page of the note list painted.
void BM_OpenToList(benchmark::State &state)
{
    library();
    QList<double> times;
    int rows = 0, listed = 0;
    for (auto _ : state) {
        Session session;
        QElapsedTimer timer;
        timer.start();
        session.open();
        const auto pane = bench::showList(*session.model, true);
        const double ms = millis(timer);
        state.SetIterationTime(ms / 1000.0);
        times.append(ms);
        rows = pane->model().rowCount();
        listed = int(session.model->visibleNotes().size());
        session.store->saveNow();
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.last();
    state.counters["rows"] = rows;
    // Every note listed, or the figure timed an empty list.
    if (rows == 0 || rows != listed) state.SkipWithError("the synced notes were not listed");
}
BENCHMARK(BM_OpenToList)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One character typed through the editor's path, then (separately timed)
// that note's save, which runs off the main thread in the application.
void typeAndSave(benchmark::State &state, const QUuid &id)
{
    static Session &session = bench::keep(new Session);
    if (!session.model) session.open();
    NoteStore &store = *session.store;
    store.retainResident(id);
    QString text = *store.currentText(*store.note(id));
    QList<double> keys, saves;
    int i = 0;
    for (auto _ : state) {
        text.insert(text.size() / 2, QChar(u'a' + (i++ % 26)));
        QElapsedTimer key;
        key.start();
        store.updateTextWhileTyping(id, text);
        keys.append(millis(key));
        QElapsedTimer save;
        save.start();
        store.saveNow();
        saves.append(millis(save));
        state.SetIterationTime(keys.last() / 1000.0);
    }
    store.releaseResident(id);
    std::sort(keys.begin(), keys.end());
    std::sort(saves.begin(), saves.end());
    state.counters["key_p50_ms"] = keys[keys.size() / 2];
    state.counters["key_max_ms"] = keys.last();
    state.counters["save_p50_ms"] = saves[saves.size() / 2];
    state.counters["save_max_ms"] = saves.last();
}

void BM_Keystroke20K(benchmark::State &state) { typeAndSave(state, library().small); }
BENCHMARK(BM_Keystroke20K)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Keystroke1M(benchmark::State &state) { typeAndSave(state, library().large); }
BENCHMARK(BM_Keystroke1M)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
