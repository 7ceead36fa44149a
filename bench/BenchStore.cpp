/*
 * Builds the note stores that benchmarks run against and tears down the fixtures they share. A
 * CorpusStore copies the cached corpus into its own temporary folder, opens it and waits in the
 * event loop until loading, and indexing if asked for, has settled. Fixtures handed to
 * keepUntilExit wait in one list until releaseKept empties it, which has to happen while the
 * application object still exists.
 */
#include "BenchStore.h"

#include "Corpus.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <vector>

namespace wenk::bench {

using namespace Qt::StringLiterals;

namespace {
std::vector<std::function<void()>> &kept()
{
    static std::vector<std::function<void()>> releases;
    return releases;
}
} // namespace

void keepUntilExit(std::function<void()> release) { kept().push_back(std::move(release)); }

// Each entry leaves the list before it runs, so a release may itself register another one; the
// loop picks that up next.
void releaseKept()
{
    auto &releases = kept();
    while (!releases.empty()) {
        const std::function<void()> release = std::move(releases.back());
        releases.pop_back();
        release();
    }
}

void settle(NoteStore &store)
{
    runUntil([&] { return !store.isLoading() && !store.isScanning(); });
}

CorpusStore::CorpusStore(const QString &name, int notes, const std::function<void(const QString &folder)> &prepare,
                         bool indexed)
{
    folder = dir.path() + u"/library"_s;
    // `folder` does not exist yet, so cp makes it the copy itself; into an existing folder it
    // would nest the corpus one level deeper.
    QProcess::execute(u"cp"_s, {u"-a"_s, cachedCorpus(notes), folder});
    if (prepare) prepare(folder);
    defaults = std::make_unique<Defaults>(name, dir.path() + u"/config"_s);
    if (indexed) index = std::make_shared<SearchIndex>(dir.path() + u"/SearchIndex.sqlite"_s);
    // The store holds a bare pointer to `defaults`, which is declared before it in the struct and
    // so destroyed after it.
    store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, dir.path() + u"/data"_s, index});
    store->openFolder(folder);
    settle(*store);
    if (!indexed) return;
    NoteStore::searchIndexQueue().waitForDone();
    // Past the debounced index update that follows the load.
    QElapsedTimer wait;
    wait.start();
    runUntil([&] { return wait.elapsed() >= 1000; });
    NoteStore::searchIndexQueue().waitForDone();
    // As the application warms its index up two seconds after opening it
    // (connections opened, the rows' lengths read): the first keystrokes
    // timed are those of a window open for a few seconds.
    index->warmUp();
}

QList<Note> CorpusStore::grownNotes(int notes) const
{
    QList<Note> all = store->notes();
    const qsizetype scanned = all.size();
    all.reserve(std::max<qsizetype>(notes, scanned));
    for (qsizetype n = scanned; n < notes; ++n) {
        // Cycles through the scanned notes, so at least one is needed when copies are wanted. With
        // 10000 scanned, note 10000 copies note 0 into "Copies 10/" with 10000 in its title and
        // file name. Asking for fewer than were scanned returns them all.
        const Note &model = all[n % scanned];
        const QString folderPath = u"Copies %1/"_s.arg(n / 1000) + model.folderPath;
        const QString name = model.title().left(40) + u' ' + QString::number(n) + u".md"_s;
        Note copy(QUuid::createUuid(), u"# "_s + model.title() + u' ' + QString::number(n) + u"\n\nA copy.\n"_s,
                  model.created, model.modified, folder + u'/' + folderPath + u'/' + name);
        copy.folderPath = folderPath;
        all.append(copy);
    }
    return all;
}

} // namespace wenk::bench
