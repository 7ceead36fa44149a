#pragma once

#include <QStringView>

// The one check for paths that come from outside (typed, read from a file or
// a record) before they name a place inside a library folder.
namespace wenk::LibraryPath {

// One component of a path inside the library: nothing that leaves the folder
// it stands in ("", ".", ".."), hides from the scan (a leading dot), holds a
// "/" or a control character, or cannot be a file name (over 255 bytes).
bool isPlainName(QStringView name);

// "" (the root) or "/"-joined plain names. Callers that need a file or a
// folder below the root refuse "" themselves.
bool isLibraryPath(QStringView path);

} // namespace wenk::LibraryPath
