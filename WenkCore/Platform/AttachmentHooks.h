#pragma once

#include <QString>

#include <functional>

namespace wenk {

// The part of the attachment conventions that every floor may use: moving an
// attachment file to the Trash, and the hooks that tell another part about
// image files written or removed (the rest is Clipper/Attachments.h).
namespace Attachments {

// Moves one file or folder to the user's Trash; throws FileError.
void moveToTrash(const QString &path);

// Called with the path of every image file that add() or the clipper wrote,
// and by whoever else writes or removes attachment files (the sync side).
// Empty unless a service installs them. A hook is copied under a lock and
// called outside it, on the writer's thread.
using FileHook = std::function<void(const QString &path)>;
void setOnImageSaved(FileHook hook);
void setOnImageFileChanged(FileHook hook);
void imageSaved(const QString &path);
void imageFileChanged(const QString &path);

} // namespace Attachments
} // namespace wenk
