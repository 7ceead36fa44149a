#pragma once

#include <QString>

namespace wenk {

// What a path handed to the program (command line, a later launch, the file
// manager's %U) opens as the library.
struct LaunchPath {
    // The folder to open; empty when nothing opens.
    QString folder;
    // Why nothing opens, for the user; empty when `folder` is set.
    QString problem;

    bool operator==(const LaunchPath &) const = default;
};

// An address of a shared folder: "wenk-share:" (in any letter case, blanks
// around allowed) and the rest. It carries the share's secret.
bool isShareAddress(const QString &argument);

// The argument as an absolute local path, relative paths taken against
// `workingDirectory`; "file:" URLs become their path. Anything else that is
// a URL comes back unchanged, and so does a shared folder's address
// ("wenk-share:"), even one that is no well-formed URL.
QString absoluteLaunchArgument(const QString &argument, const QString &workingDirectory);

// A folder opens itself, a regular file the folder holding it. Nothing opens
// for a path that does not exist, is not local (a URL other than file:), is
// neither a folder nor a regular file, or comes to the root folder "/".
LaunchPath folderToOpen(const QString &argument, const QString &workingDirectory);

} // namespace wenk
