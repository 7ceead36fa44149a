// Locked notes: sealing and opening a 1 MB body, and one keystroke in an open
// locked note of 100 KB and of 1 MB (the body sealed anew and handed to the
// store), in a 1,000-note folder library.
#include "BenchStore.h"

#include "Lock/Authenticator.h"
#include "Lock/LockManager.h"
#include "Platform/SecretStore.h"

#include <benchmark/benchmark.h>

#include <QFile>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Appends whole lines until the text holds at least `size` UTF-16 units, so it runs over by less
// than one line. The text is plain ASCII, so the same count holds for the bytes written as UTF-8.
QString bodyOf(qsizetype size)
{
    QString text = u"# Private journal\n\n"_s;
    for (int i = 0; text.size() < size; ++i)
        text += u"Entry %1: the river was high today, and the bridge closed for a while. #journal\n"_s.arg(i);
    return text;
}

// A keyring that holds the key already, and a prompt that always says yes.
class HeldKey : public SecretStore {
public:
    void read(const QString &, const QString &, ReadDone done) override
    {
        // Answers before read() returns, with the same 32 bytes as benchKey.
        done({Read::Status::found, QByteArray(32, 'k'), {}});
    }
    void add(const QString &, const QString &, const QString &, const QByteArray &, AddDone done) override
    {
        done(std::nullopt);
    }
    void remove(const QString &, const QString &, RemoveDone done) override { done(std::nullopt); }
};
class Yes : public Authenticator {
public:
    void authenticate(const QString &, std::function<void(bool)> then) override { then(true); }
};

// The members depend on their order: the corpus callback reads `bodies`, and the manager is given
// pointers to the store, the keyring and the prompt, which must be built before it and destroyed
// after it.
struct Setup {
    QHash<QString, QString> bodies{{u"small"_s, bodyOf(100 * 1024)}, {u"large"_s, bodyOf(1024 * 1024)}};
    bench::CorpusStore corpus{u"bench.lock"_s, 1000, [this](const QString &folder) {
                                  for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
                                      QFile file(folder + u"/"_s + it.key() + u".md"_s);
                                      file.open(QIODevice::WriteOnly);
                                      file.write(it.value().toUtf8());
                                  }
                              }};
    HeldKey keyring;
    Yes yes;
    LockManager manager{{corpus.store.get(), &keyring, &yes, [](const QString &m, const QString &i) {
                             qFatal("%s: %s", qPrintable(m), qPrintable(i));
                         }}};
    QHash<QString, QUuid> ids;

    Setup()
    {
        for (const Note &note : corpus.store->notes()) {
            const QString stem = note.fileStem().value_or(QString());
            // The files small.md and large.md are named after the keys of `bodies`, so the stem
            // tells these two from the corpus's other notes, which are not locked.
            if (!bodies.contains(stem)) continue;
            ids.insert(stem, note.id);
            corpus.store->bodies()->pin(note.id);
            manager.lock(note);
            // Events are handled until the manager reports the note unlocked, because the edit
            // benchmark takes its text from unlocked().
            bench::runUntil([&] { return manager.isUnlocked(note.id); });
        }
    }
};

Setup &setup()
{
    static Setup &instance = bench::keep(new Setup);
    return instance;
}

const QByteArray benchKey(32, 'k');

void BM_Seal1MB(benchmark::State &state)
{
    const QString body = bodyOf(1024 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(LockedBox::seal(benchKey, body, u"Private journal"_s));
    // A QString holds two bytes per unit, so a body of 1,048,576 units counts as 2 MB per
    // iteration.
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(BM_Seal1MB)->Unit(benchmark::kMillisecond);

void BM_Open1MB(benchmark::State &state)
{
    // Sealed once ahead of the loop, so that only opening is timed.
    const QString text = LockedBox::seal(benchKey, bodyOf(1024 * 1024), u"Private journal"_s);
    for (auto _ : state) benchmark::DoNotOptimize(LockedBox::open(benchKey, text));
}
BENCHMARK(BM_Open1MB)->Unit(benchmark::kMillisecond);

// One typed character: the open body replaced, sealed and written to the store.
void BM_SaveUnlockedEdit(benchmark::State &state)
{
    Setup &s = setup();
    const QString name = state.range(0) == 0 ? u"small"_s : u"large"_s;
    const QUuid id = s.ids.value(name);
    QString body = s.manager.unlocked().value(id);
    const qsizetype middle = body.size() / 2;
    int typed = 0;
    for (auto _ : state) {
        // The letters run from a to z and start over, the 27th being an a again. Each goes in at
        // the same index, ahead of the last one, so the body grows by one unit per iteration and
        // no two saves get the same text.
        body.insert(middle, QChar(u'a' + typed++ % 26));
        s.manager.saveUnlockedEdit(id, body);
    }
    state.SetLabel(name == u"small"_s ? "100 KB" : "1 MB");
}
BENCHMARK(BM_SaveUnlockedEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
