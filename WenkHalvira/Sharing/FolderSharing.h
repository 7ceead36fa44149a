#pragma once

#include "Cloud/SyncController.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace wenk {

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

// "Share Folder…": a folder shared already opens its sharing; otherwise
// sync must run, locked notes are warned of, and the folder is shared.
void share(SyncController &sync, QWidget *window, const QString &path);
// "Manage Sharing…": the folder's share in the sharing dialog; an owner
// whose share went shares the folder again.
void manage(SyncController &sync, QWidget *window, const SharedFolder &folder);
// "Stop Sharing…" or "Leave Shared Folder…", after asking.
void stopOrLeave(SyncController &sync, QWidget *window, const SharedFolder &folder);
void prepare(SyncController &sync, QWidget *window, const QString &path);
bool confirm(QWidget *window, const Alert &alert);
// The sharing dialog of the folder's share, window-modal on the window.
void showDialog(SyncController &sync, QWidget *window, const SharedFolder &folder, const CkShare &share);
QString errorText(const SyncController::SharingFailure &failure);

} // namespace FolderSharing

} // namespace wenk
