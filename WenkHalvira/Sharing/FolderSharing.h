#pragma once

#include "Cloud/SyncController.h"
#include "NoteList/NoteMenus.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace wenk {

class MainWindowModel;
class NoteListModel;

// The user's side of sharing a folder of the synced folder: the checks, the
// warnings and alerts around sharing, opening a folder's sharing, stopping
// or leaving, and the sharing dialog over the main window. The work is the
// sync controller's. Main thread only; keeps no state.
namespace FolderSharing {

// One alert: its title, message and buttons (none: only "OK").
struct Alert {
    QString title;
    QString message;
    QStringList buttons;
    bool operator==(const Alert &) const = default;
};
// Shows an alert and answers the index of the chosen button (-1 for any
// other ending). The application's shows a modal message box on `window`;
// tests put their own.
using Presenter = std::function<int(const Alert &alert, QWidget *window)>;
void setPresenter(Presenter presenter);
// The message box of an alert, made but not shown.
QMessageBox *makeAlertBox(const Alert &alert, QWidget *window);

// The texts of the alerts.
Alert syncNeeded();
Alert lockedNotes(int count);
Alert sharingFailed(const QString &path, const SyncController::SharingFailure &failure);
Alert shareGone();
Alert openFailed(const SyncController::SharingFailure &failure);
Alert stopSharing(const QString &title);
Alert leave(const QString &title);
Alert stopFailed(bool owner, const SyncController::SharingFailure &failure);
Alert openLinkFailed(const SyncController::SharingFailure &failure);

// The sharing items of a folder's menu (its file system path): none while
// sync is off or for a folder not strictly inside the synced folder; else a
// divider, then "Manage Sharing…" with "Stop Sharing…" or "Leave Shared
// Folder…" for a shared folder, nothing more inside one, "Share Folder…"
// for any other.
QList<MenuEntry> menuItems(SyncController &sync, QWidget *window, const std::optional<QString> &folderPath);
// Whether a folder of the store (its path as the store names it) is shared.
bool isShared(SyncController &sync, const std::optional<QString> &folderPath);
// Puts sharing in the window: the note list's shared-folder symbol (and its
// refresh when the shares change) and the folder menu's items.
void install(SyncController &sync, MainWindowModel &model, NoteListModel *list, QWidget *window);
// Opens an invitation address: joins it, or says why not. While sync is
// still starting, it waits for it.
void open(SyncController &sync, QWidget *window, const QString &address);

// "Share Folder…": a folder shared already opens its sharing; otherwise
// sync must run, locked notes are warned of, and the folder is shared.
void share(SyncController &sync, QWidget *window, const QString &path);
// "Manage Sharing…": the folder's share in the sharing dialog; an owner
// whose share went shares the folder again.
void manage(SyncController &sync, QWidget *window, const SharedFolder &folder);
// "Stop Sharing…" or "Leave Shared Folder…", after asking.
void stopOrLeave(SyncController &sync, QWidget *window, const SharedFolder &folder);
void prepare(SyncController &sync, QWidget *window, const QString &path);
// The folder at `path` that `share` was just made for: the controller's
// row, or, while its list (which follows the database a moment later) does
// not show it yet, one in the share's own zone.
SharedFolder sharedFolderOf(const SyncController &sync, const QString &path, const CkShare &share);
bool confirm(QWidget *window, const Alert &alert);
// The sharing dialog of the folder's share, window-modal on the window.
void showDialog(SyncController &sync, QWidget *window, const SharedFolder &folder, const CkShare &share);
QString errorText(const SyncController::SharingFailure &failure);

} // namespace FolderSharing

} // namespace wenk
