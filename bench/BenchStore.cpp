#include "BenchStore.h"

#include "Corpus.h"

#include <QProcess>

namespace wenk::bench {

using namespace Qt::StringLiterals;

void settle(NoteStore &store)
{
    runUntil([&] { return !store.isLoading() && !store.isScanning(); });
}

CorpusStore::CorpusStore(const QString &name, int notes, const std::function<void(const QString &folder)> &prepare)
{
    folder = dir.path() + u"/library"_s;
    QProcess::execute(u"cp"_s, {u"-a"_s, cachedCorpus(notes), folder});
    if (prepare) prepare(folder);
    defaults = std::make_unique<Defaults>(name, dir.path() + u"/config"_s);
    store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, dir.path() + u"/data"_s});
    store->openFolder(folder);
    settle(*store);
}

} // namespace wenk::bench
