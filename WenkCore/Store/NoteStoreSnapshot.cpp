// The launch snapshot of the open folder library: scheduled after changes of
// the notes, built on the main thread, written on its own serial queue.
#include "Store/NoteStore.h"

#include "Platform/PropertyList.h"

#include "Store/LibrarySnapshot.h"

#include <QThreadPool>
#include <QSemaphore>

#include <algorithm>
#include <memory>

namespace wenk {

void NoteStore::scheduleSnapshot()
{
    if (!m_library.isFolder() || m_isLoading) return;
    m_snapshotWork.start();
    Q_EMIT snapshotScheduled();
}

void NoteStore::writeSnapshot(bool synchronous)
{
    // The snapshot records derived fields beside the stamp: they must be of the same text.
    settleTyping();
    m_snapshotWork.stop();
    const auto root = m_library.folderURL();
    if (!root || m_isLoading) return;

    LibrarySnapshot snapshot;
    snapshot.root = *root;
    snapshot.folders = QStringList(m_folders.cbegin(), m_folders.cend());
    std::sort(snapshot.folders.begin(), snapshot.folders.end());
    snapshot.notes.reserve(m_notes.size());
    // Unsaved edits are not on disk yet: the next launch reads their files.
    // A date the file format cannot carry (a file dated after 2068, say)
    // leaves its note to the scan instead of failing the whole snapshot.
    for (const Note &note : std::as_const(m_notes))
        if (!m_dirty.contains(note.id))
            if (auto record = note.snapshot();
                record && PropertyList::canEncodeDate(record->created) && PropertyList::canEncodeDate(record->modified))
                snapshot.notes.append(std::move(*record));

    // Waited for with a semaphore rather than a QFuture: waiting on a future
    // may run the task on this thread, ahead of older writes still queued.
    auto written = std::make_shared<QSemaphore>();
    LibrarySnapshot::writerQueue().start([snapshot = std::move(snapshot), root = *root, data = m_dataFolder, written] {
        LibrarySnapshot::write(snapshot, root, data);
        written->release();
    });
    if (synchronous) written->acquire();
}

} // namespace wenk
