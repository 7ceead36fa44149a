// Reminders over the 10,000-note corpus with 1,000 reminders ahead: gathering
// the due reminders, and the rebuild every change of the notes asks for when
// it finds nothing changed (every keystroke's path).
#include "BenchStore.h"

#include "Platform/NotificationCenter.h"
#include "Reminders/ReminderScheduler.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

const QDateTime &fixedNow()
{
    // After the corpus's own reminders, before the ones added here.
    static const QDateTime now(QDate(2026, 12, 10), QTime(8, 0));
    return now;
}

// Shows nothing and allows everything.
class QuietCenter : public NotificationCenter {
public:
    void requestAuthorization(std::function<void(bool)> done) override { done(true); }

protected:
    void show(const NotificationRequest &) override {}
    void hide(const NotificationRequest &) override {}
    bool playsSounds() const override { return true; }
};

// One note in ten of the corpus gets one to-do reminding on a later day.
void addReminders(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {u"*.md"_s, u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    files.sort();
    int added = 0;
    for (qsizetype i = 0; i < files.size() && added < 1000; i += files.size() / 1000) {
        QFile file(files[i]);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) continue;
        // A line after an open fence would be a sample, not a to-do.
        int fences = 0;
        for (const QByteArray &line : file.readAll().split('\n')) fences += line.trimmed().startsWith("```");
        if (fences % 2) continue;
        ++added;
        const QDateTime at = fixedNow().addSecs(3600 + 60 * added);
        file.write("\n- [ ] Bench reminder " + QByteArray::number(added) + " @remind("
                   + at.toString(u"yyyy-MM-dd HH:mm"_s).toUtf8() + ")\n");
    }
}

struct Setup {
    bench::CorpusStore corpus{u"bench.reminders"_s, 10000, addReminders};
    QuietCenter center;
    ReminderScheduler scheduler;

    Setup()
    {
        scheduler.setStore(corpus.store.get());
        scheduler.setCenter(&center);
        scheduler.setDefaults(corpus.defaults.get());
        scheduler.setClock([] { return fixedNow(); });
        center.setClock([] { return fixedNow(); });
        // The alarm panel's presenter makes each rebuild arm the in-app timer too.
        scheduler.setPresenter([](const QList<DueReminder> &) { return true; });
    }
};

Setup &setup()
{
    static Setup *shared = new Setup;
    return *shared;
}

void DueReminders(benchmark::State &state)
{
    ReminderScheduler &scheduler = setup().scheduler;
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<DueReminder> due = scheduler.dueReminders(fixedNow());
        found = due.size();
        benchmark::DoNotOptimize(due.data());
    }
    state.counters["reminders"] = double(found);
    state.counters["notes"] = double(setup().corpus.store->notes().size());
}
BENCHMARK(DueReminders)->Unit(benchmark::kMillisecond);

// A keystroke in a note without reminders (the store's part untimed), then
// the rebuild it leads to.
void RebuildUnchanged(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.scheduler.isStarted()) {
        s.scheduler.start();
        bench::runUntil([&] { return !s.scheduler.isRebuilding(); });
    }
    NoteStore &store = *s.corpus.store;
    const auto typed = std::find_if(store.notes().begin(), store.notes().end(), [](const Note &note) {
        return note.tasks().isEmpty() && note.loadText();
    });
    if (typed == store.notes().end()) {
        state.SkipWithError("no note to type in");
        return;
    }
    const QUuid id = typed->id;
    QString text = *typed->loadText();
    int changes = 0;
    QObject::connect(&s.center, &NotificationCenter::pendingChanged, [&] { ++changes; });
    for (auto _ : state) {
        state.PauseTiming();
        text += u'x';
        store.updateText(id, text, false);
        state.ResumeTiming();
        s.scheduler.requestReschedule();
        if (s.scheduler.isRebuilding()) state.SkipWithError("the rebuild found something changed");
    }
    state.counters["pending"] = double(s.center.pendingRequests().size());
    state.counters["requestsChanged"] = double(changes);
}
BENCHMARK(RebuildUnchanged)->Unit(benchmark::kMillisecond);

} // namespace
