#pragma once

#include "Cloud/FolderMirror.h"

#include <QString>

#include <functional>
#include <memory>

namespace wenk {

// Binding a folder to the synced library's database before it is mirrored:
// which file belongs to which note when a folder of Markdown files meets a
// database that holds notes. The sync controller calls these; they keep no
// state of their own beyond the database's sync state ("mirrorBoundFolder"
// with the path, "mirrorBoundFolderID" with the folder's device and inode).
struct MirrorBinding {
    QString folder; // the synced folder's path; empty when none is chosen
    std::shared_ptr<LocalStore> store;
    QString deviceName;
    // A complete sync pass, run before a database's first binding; throws.
    std::function<void()> firstFetch;
    // Shows a one-line notice (the missing folder).
    std::function<void(const QString &)> setNotice;
};

// Binds the folder unless a mirror runs or it is bound already: after the
// first fetch (once per database), pairs notes and files, then imports and
// exports once, on a worker while the caller's event loop keeps running;
// then records the folder. A missing folder sets the notice and returns.
// Throws what the fetch, the pairing, the passes or the record threw.
void bindMirrorIfNeeded(const MirrorBinding &binding, const std::shared_ptr<FolderMirror> &running);

// The long-lived mirror of a bound folder, started; nothing when no folder
// is chosen, it is missing or not bound (or another folder now stands at
// its path).
std::shared_ptr<FolderMirror> startMirror(const MirrorBinding &binding, std::function<void()> onImported,
                                          std::function<void()> onFolderMissing);

// Stops the mirror and lets it go; work still queued finds it gone.
void stopMirror(std::shared_ptr<FolderMirror> &mirror);

} // namespace wenk
