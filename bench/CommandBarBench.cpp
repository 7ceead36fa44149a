// The command bar per keystroke over 10,000 notes in 2,000 folders with
// 5,000 tags, searched through the full-text index as in the program: the
// query's results and the list model's update. "meet" typed letter by
// letter, the empty query, "#pro" and ">bo".
#include "BenchStore.h"

#include "CommandBar/QuickOpenList.h"
#include "CommandBar/QuickOpenModel.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// These three counts fix how dense the library is: 10,000 notes over 2,000 folders is five notes a
// folder, and two tags a note over 5,000 tags puts each tag in about four notes.
constexpr int noteCount = 10000;
constexpr int folderCount = 2000;
constexpr int tagCount = 5000;

// Spreads the folders over 100 areas of 20, repeating after 2,000 notes: note 2345 maps to folder
// 345, so "Area 017/Folder 05".
QString folderOf(int n)
{
    const int folder = n % folderCount;
    return u"Area %1/Folder %2"_s.arg(folder / 20, 3, 10, QChar(u'0')).arg(folder % 20, 2, 10, QChar(u'0'));
}

// Remainder and quotient together make a different tag for each n: 7 gives "home/topic1". With
// 5,000 tags each head gets 1,000 topics, so "#pro" has many candidates.
QString tagOf(int n)
{
    static const QStringList heads{u"project"_s, u"people"_s, u"home"_s, u"work"_s, u"reading"_s};
    return heads[n % heads.size()] + u"/topic%1"_s.arg(n / heads.size());
}

void writeLibrary(const QString &root)
{
    // Clears an earlier library first, so the note count does not depend on what stood there.
    QDir(root).removeRecursively();
    static const QStringList words{u"meeting"_s, u"budget"_s, u"plan"_s, u"notes"_s, u"review"_s, u"ideas"_s};
    for (int i = 0; i < noteCount; ++i) {
        const QString folder = root + u'/' + folderOf(i);
        QDir().mkpath(folder);
        // The second tag steps by 7, which shares no factor with 5,000, so it also runs through
        // all the tags but pairs them differently: note 1 carries tags 1 and 7.
        const QString text = u"# %1 %2\n\nSome words about the %3, and what follows from it.\n\n#%4 #%5\n"_s.arg(
            words[i % words.size()], QString::number(i), words[(i / 7) % words.size()], tagOf(i % tagCount),
            tagOf((i * 7) % tagCount));
        QFile file(folder + u"/Note %1.md"_s.arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
}

// The order of the members matters: the model is built on the corpus's store and defaults, so the
// corpus has to come first.
struct Setup {
    bench::CorpusStore corpus{u"bench.commandbar"_s, 100, writeLibrary, true};
    QuickOpenModel model{*corpus.store, *corpus.defaults};
    QuickOpenListModel list;

    void keystroke(const QString &query) { list.setResults(query, model.results(query)); }
};

Setup &setup()
{
    static Setup &made = bench::keep(new Setup);
    return made;
}

void typeAll(benchmark::State &state, const QStringList &keystrokes)
{
    // Fetched before the timed loop, so the first benchmark to run does not count the building of
    // the library.
    Setup &s = setup();
    QElapsedTimer timer;
    qint64 nanos = 0, strokes = 0;
    for (auto _ : state) {
        timer.start();
        for (const QString &query : keystrokes) s.keystroke(query);
        nanos += timer.nsecsElapsed();
        strokes += keystrokes.size();
    }
    // The benchmark's own time covers the whole sequence, four queries for "meet"; this counter
    // divides it down to one keystroke. The row count after it belongs to the last query alone.
    state.counters["ms_per_keystroke"] = strokes ? double(nanos) / double(strokes) / 1e6 : 0;
    state.counters["rows"] = double(s.list.rowCount());
    state.counters["notes"] = double(s.corpus.store->notes().size());
}

void BM_CommandBarMeetTyped(benchmark::State &state)
{
    typeAll(state, {u"m"_s, u"me"_s, u"mee"_s, u"meet"_s});
}
BENCHMARK(BM_CommandBarMeetTyped)->Unit(benchmark::kMillisecond);

void BM_CommandBarEmptyQuery(benchmark::State &state) { typeAll(state, {QString()}); }
BENCHMARK(BM_CommandBarEmptyQuery)->Unit(benchmark::kMicrosecond);

void BM_CommandBarTagQuery(benchmark::State &state) { typeAll(state, {u"#pro"_s}); }
BENCHMARK(BM_CommandBarTagQuery)->Unit(benchmark::kMicrosecond);

void BM_CommandBarCommandQuery(benchmark::State &state) { typeAll(state, {u">bo"_s}); }
BENCHMARK(BM_CommandBarCommandQuery)->Unit(benchmark::kMicrosecond);

} // namespace
