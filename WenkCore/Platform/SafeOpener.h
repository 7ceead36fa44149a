#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The one way from note text (link clicks, image lines, dropped files,
// launch arguments) to the desktop's opener. Nothing it lets through can run
// code: a local target must be an existing regular file or folder that is
// not executable, not a .desktop launcher and not of a type that inherits
// application/x-executable, application/x-shellscript or
// application/x-desktop; a symbolic link is judged, and opened, as its
// final target. Of addresses only http, https and mailto pass. Main thread.
namespace wenk::SafeOpener {

// What may be handed to the opener for `url`: the URL itself for a web or
// mail address, the file URL of the resolved target for a local file or
// folder; nothing when it must not be opened.
std::optional<QUrl> openable(const QUrl &url);
// The same for a local path (absolute).
std::optional<QUrl> openableFile(const QString &path);

// The desktop's opener; tests put a fake in its place. Returns whether the
// desktop took the URL.
using Opener = std::function<bool(const QUrl &url)>;
// Installs `opener`; an empty one puts the desktop's back
// (QDesktopServices::openUrl).
void setOpener(Opener opener);

// Opens `url` when openable() lets it through. False when it was refused
// (nothing reached the opener) or the opener failed; the caller beeps.
bool open(const QUrl &url);

} // namespace wenk::SafeOpener
