#pragma once

// What the benchmarks of the note store share: an application event loop to
// wait in, and a store over a private copy of the corpus.
#include "Appearance/ColorScheme.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"
#include "Store/SearchIndex.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace wenk::bench {

// The desktop's appearance held at light, so window benchmarks draw the same theme.
class LightAppearance : public SystemAppearance {
public:
    ColorScheme colorScheme() const override { return ColorScheme::light; }
};

// Runs the event loop until `done` holds.
template <typename Done>
void runUntil(Done done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Keeps a benchmark's shared fixture until `releaseKept`, which main calls
// before the application object goes: widgets, the store's threads and
// timers must not outlive it (static locals would, and crash at exit).
void keepUntilExit(std::function<void()> release);
template <typename T>
T &keep(T *made)
{
    keepUntilExit([made] { delete made; });
    return *made;
}
// Destroys what `keep` holds, the last kept first.
void releaseKept();

// Until the store neither loads nor rescans.
void settle(NoteStore &store);

// A folder library opened on a copy of the corpus, so saves and operations
// never change the corpus other benchmarks read. `prepare` may add files to
// the copy before it is opened.
struct CorpusStore {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;

    // With `indexed`, the store searches through a full-text index of its
    // own, built before the constructor returns, as the application's does.
    std::shared_ptr<SearchIndex> index;
    explicit CorpusStore(const QString &name, int notes = 10000,
                         const std::function<void(const QString &folder)> &prepare = {}, bool indexed = false);

    // The corpus's notes followed by copies of them under other names and
    // folders, `notes` in all: a library larger than a folder scan lists
    // (FolderScan::fileCap files), for a store that opens no folder, so that
    // nothing rescans the copies away.
    QList<Note> grownNotes(int notes) const;
};

} // namespace wenk::bench
