#pragma once

#include "Platform/SafeOpener.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QGuiApplication;
class QMessageBox;
class QWidget;

namespace wenk {
class NoteStore;
}

// What main sets up around the windows: the program's name and icon, and the
// failures that must be told before any window exists.
namespace wenk::Shell {

// The installed program's name, its desktop file's and icon's base name.
inline constexpr char programName[] = "wenk-halvira";

// Our icon, from the application's resources.
QIcon applicationIcon();

// Names the application (display name "Wenk Halvira", the desktop file that
// desktops match windows with) and gives every window the icon.
void applyApplicationIdentity(QGuiApplication &app);

// The question before a link opens a file that is no passive document
// ("Open “tool.jar”?"): window-modal on `parent`, its texts plain text,
// Cancel the default and the Escape button. `answer` gets true only for Open.
QMessageBox *askToOpen(const SafeOpener::Judgement &judgement, QWidget *parent, std::function<void(bool open)> answer);
// Makes that question SafeOpener's asker, on the window `host` names (none
// while it gives nullptr); an empty `host` removes it.
void installOpenQuestion(std::function<QWidget *()> host);

using Tell = std::function<void(const QString &title, const QString &text, const QString &details)>;

// Runs `openStore` (which makes the shared note store). When another process
// owns the data folder, tells the user (a message box unless `tell` is given)
// and returns false: main then exits without a window.
bool openLibraryOrExplain(const std::function<void()> &openStore, const Tell &tell = {});

// Opens what a launch hands over (absolute, see LaunchPath) as `store`'s
// library: a folder, or the folder holding a file. A path that can't be a
// library changes nothing and is told (a message box unless `tell` is given).
// Returns whether a folder was opened.
bool openLaunchArgument(const QString &argument, NoteStore &store, const Tell &tell = {});

// Where shared folders' addresses (isShareAddress) go; the sync side installs it (an empty one removes
// it). Without one the user is told that nothing was opened, without the
// address.
using ShareOpener = std::function<void(const QString &address)>;
void setShareOpener(ShareOpener opener);
// What a launch or a later launch hands over: a share address to the share
// opener alone (never to the folder opener, a message or a log: it carries
// the share's secret), anything else to openLaunchArgument.
void openHandedOver(const QString &argument, NoteStore &store, const Tell &tell = {});
// Tells in a message box on `parent`'s window that the event loop goes on
// under: nothing waits for its OK, so a quit (SIGTERM too) is never held up.
Tell tellOn(QWidget *parent);

// Runs `then` once, on the main queue, after `window` is first drawn on
// screen: for work the first screen does not need. The window must be shown.
void afterFirstPaint(QWidget &window, std::function<void()> then);

// What the command line asks for, read before anything else starts:
// "--help" and "--version" print and end the program; otherwise at most one
// folder or note to open.
struct CommandLine {
    // End at once with this status, after printing `output` (help and
    // version to standard output, a mistake to standard error).
    std::optional<int> exitCode;
    QString output;
    QString path; // the folder or note named, as given; empty for none
};
CommandLine readCommandLine(const QStringList &arguments);

} // namespace wenk::Shell
