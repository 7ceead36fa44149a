/*
 * Turns the sharing commands of a folder's menu and an opened invitation address into calls on the
 * sync controller, and its answers into alerts or the sharing dialog. A menu entry leads to
 * `share`, `manage` or `stopOrLeave`; `share` goes on to `prepare`, and both `prepare` and
 * `manage` end in `showDialog` when a share comes back. The controller answers through callbacks,
 * so the window, and the controller where it is used again, are held in a QPointer and may be gone
 * by then. Alerts pass through `present`, whose replaceable presenter is the one piece of state
 * here.
 */
#include "Sharing/FolderSharing.h"

#include "NoteList/NoteListModel.h"
#include "Sharing/ShareDialog.h"
#include "Store/NoteStore.h"
#include "Sync/SyncLog.h"
#include "Window/MainWindowModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace wenk::FolderSharing {

using namespace Qt::StringLiterals;

namespace {

// Built empty on first use and handed out by reference, so `setPresenter` assigns to the very
// object that `present` tests.
Presenter &presenter()
{
    static Presenter installed;
    return installed;
}

// An installed presenter answers in place of the message box, and its number is passed on
// unchanged. Without one, an alert with buttons blocks until it is answered, while one without
// buttons returns -1 at once with the box still open.
int present(const Alert &alert, QWidget *window)
{
    if (presenter()) return presenter()(alert, window);
    std::unique_ptr<QMessageBox> box(makeAlertBox(alert, window));
    if (alert.buttons.isEmpty()) {
        // Nothing to answer: shown without a nested event loop, so a link
        // handed over at launch holds up neither the launch, a later link
        // nor a quit.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box must leave the unique_ptr here: it now deletes itself on closing, and would
        // otherwise be destroyed on return, before anyone could read it.
        box.release()->open();
        return -1;
    }
    box->exec();
    // The answer is found by the button's text, so the texts of one alert must differ: a repeated
    // text would answer with the lower index. With "Leave" and "Cancel", clicking "Cancel" gives
    // 1.
    for (int i = 0; i < alert.buttons.size(); ++i)
        if (box->clickedButton() && box->clickedButton()->text() == alert.buttons.at(i)) return i;
    return -1;
}

QString lastComponent(const QString &path)
{
    // Without a slash `lastIndexOf` gives -1, so `mid(0)` keeps the whole path. For "Work/Plans"
    // the slash is at 4 and `mid(5)` gives "Plans".
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

void setPresenter(Presenter installed)
{
    presenter() = std::move(installed);
}

QMessageBox *makeAlertBox(const Alert &alert, QWidget *window)
{
    auto *box = new QMessageBox(window);
    // Titles and messages carry folder names and error descriptions, which must appear as written
    // and not as markup.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(alert.title);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    if (alert.buttons.isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok);
        return box;
    }
    QPushButton *first = nullptr;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        // The last button of a question is its way out ("Cancel").
        const bool last = i == alert.buttons.size() - 1 && i > 0;
        // For "Stop Sharing" and "Cancel", index 0 gets the accept role and index 1 the reject
        // role and Escape. A single button is not counted as a way out: it stays an accepting one.
        QPushButton *button = box->addButton(alert.buttons.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (i == 0) first = button;
        if (last) box->setEscapeButton(button);
    }
    box->setDefaultButton(first);
    return box;
}

Alert syncNeeded()
{
    return {u"Sharing needs sync"_s, u"Turn on “Sync with server” in Settings to share folders."_s, {}};
}

Alert lockedNotes(int count)
{
    // A count of 1 reads "1 locked note in this folder" and "it"; 3 reads "3 locked notes" and
    // "them". `share` asks only for counts above zero.
    const QString them = count == 1 ? u"it"_s : u"them"_s;
    return {QString::number(count) + (count == 1 ? u" locked note"_s : u" locked notes"_s) + u" in this folder"_s,
            u"People you share the folder with will see "_s + them + u" but can’t open "_s + them +
                u": its key stays on this computer."_s,
            {u"Share Anyway"_s, u"Cancel"_s}};
}

Alert sharingFailed(const QString &path, const SyncController::SharingFailure &failure)
{
    return {u"Couldn’t share “"_s + lastComponent(path) + u"”"_s, errorText(failure), {}};
}

Alert shareGone()
{
    return {u"This folder isn’t shared any more"_s, u"Its owner stopped sharing it, or removed you."_s, {}};
}

Alert openFailed(const SyncController::SharingFailure &failure)
{
    return {u"Couldn’t open sharing"_s, errorText(failure), {}};
}

Alert stopSharing(const QString &title)
{
    return {u"Stop sharing “"_s + title + u"”?"_s,
            u"People you shared it with lose the folder. Its notes stay in your library."_s,
            {u"Stop Sharing"_s, u"Cancel"_s}};
}

Alert leave(const QString &title)
{
    return {u"Leave “"_s + title + u"”?"_s,
            u"The folder and its notes leave your library on all your devices. Others keep it."_s,
            {u"Leave"_s, u"Cancel"_s}};
}

Alert stopFailed(bool owner, const SyncController::SharingFailure &failure)
{
    return {owner ? u"Couldn’t stop sharing"_s : u"Couldn’t leave the folder"_s, failure.description, {}};
}

Alert openLinkFailed(const SyncController::SharingFailure &failure)
{
    return {u"Couldn’t open the shared folder"_s, errorText(failure), {}};
}

// The entries outlive this call, so they keep their own copy of the folder or path and weak
// pointers to the window and controller. An entry chosen after the controller is gone does
// nothing.
QList<MenuEntry> menuItems(SyncController &sync, QWidget *window, const std::optional<QString> &folderPath)
{
    if (!sync.isEnabled()) return {};
    const auto relative = sync.syncedRelativePath(folderPath);
    if (!relative) return {};
    QList<MenuEntry> items{MenuEntry::separator()};
    QPointer<QWidget> guard(window);
    QPointer<SyncController> controller(&sync);
    if (const auto folder = sync.sharedFolder(relative)) {
        items.append({u"Manage Sharing…"_s, [guard, controller, folder = *folder] {
                          if (controller) manage(*controller, guard, folder);
                      }});
        items.append({folder->isOwner ? u"Stop Sharing…"_s : u"Leave Shared Folder…"_s, [guard, controller, folder = *folder] {
                          if (controller) stopOrLeave(*controller, guard, folder);
                      }});
        return items;
    }
    // A folder inside a shared one gets no share of its own, so the list ends with the divider
    // alone.
    if (sharedFolderContaining(*relative, sync.sharedFolders())) return items;
    items.append({u"Share Folder…"_s, [guard, controller, path = *relative] {
                      if (controller) share(*controller, guard, path);
                  }});
    return items;
}

bool isShared(SyncController &sync, const std::optional<QString> &folderPath)
{
    return sync.sharedFolder(sync.syncedRelativePath(folderPath)).has_value();
}

// The store and the controller are captured by reference in callbacks that stay installed, so both
// must outlive their use by the note list and the menus. The window is held weakly.
void install(SyncController &sync, MainWindowModel &model, NoteListModel *list, QWidget *window)
{
    NoteStore &store = model.store();
    model.actions().isSharedFolder = [&sync, &store](const QString &path) {
        // The empty list is tested first, so that without shares no path is resolved for each
        // folder asked about.
        return !sync.sharedFolders().isEmpty() && isShared(sync, store.folderURL(path));
    };
    QPointer<QWidget> guard(window);
    NoteMenus::setSharingItems([&sync, guard](const std::optional<QString> &folderPath) {
        return menuItems(sync, guard, folderPath);
    });
    // Without a note list the symbol and the menu items are still installed; just the refreshing
    // is left out.
    if (!list) return;
    for (auto signal : {&SyncController::sharedFoldersChanged, &SyncController::mirroredFolderChanged})
        QObject::connect(&sync, signal, list, &NoteListModel::refresh);
}

void open(SyncController &sync, QWidget *window, const QString &address)
{
    QPointer<QWidget> guard(window);
    QPointer<SyncController> controller(&sync);
    // Holds copies of what it needs, since it may run seconds after `open` has returned. Success
    // shows nothing from here; a failure becomes an alert.
    auto accept = [guard, controller, address] {
        if (!controller) return;
        controller->acceptShare(address, [guard](const std::optional<SyncController::SharingFailure> &failure) {
            if (failure) present(openLinkFailed(*failure), guard);
        });
    };
    // Waiting helps only while an enabled sync is starting and has no transport yet. In the other
    // cases the controller is asked at once and its answer decides.
    if (!sync.isEnabled() || sync.transport() || !sync.isStarting()) {
        accept();
        return;
    }
    // Opened at launch: sync is reading its key. Asked again once it runs,
    // for at most ten seconds.
    auto *timer = new QTimer(&sync);
    // Held by pointer because the lambda's own captures are constant: the count has to survive
    // from one tick to the next.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &sync, [timer, tries, controller, accept] {
        // Ticks come every 100 ms. While sync is still starting, ticks 1 to 99 return here and the
        // hundredth goes on, after about ten seconds.
        if (controller && controller->isStarting() && !controller->transport() && ++*tries < 100) return;
        // Deleted later, as this runs inside the timer's own signal, and stopped before `accept`
        // so that no further tick accepts the same address again.
        timer->deleteLater();
        timer->stop();
        accept();
    });
    timer->start(100);
}

QString errorText(const SyncController::SharingFailure &failure)
{
    return SyncController::errorText(failure);
}

bool confirm(QWidget *window, const Alert &alert)
{
    // Only the first button means yes: -1, from a closed box or an alert without buttons, counts
    // as no.
    return present(alert, window) == 0;
}

void share(SyncController &sync, QWidget *window, const QString &path)
{
    if (const auto folder = sync.sharedFolder(path)) {
        manage(sync, window, *folder);
        return;
    }
    if (!sync.isEnabled() || !sync.transport()) {
        present(syncNeeded(), window);
        return;
    }
    // With no locked notes the question is skipped. Otherwise any answer but "Share Anyway" ends
    // here, before anything is asked of the server.
    if (const int locked = sync.lockedNoteCount(path); locked > 0 && !confirm(window, lockedNotes(locked))) return;
    prepare(sync, window, path);
}

void prepare(SyncController &sync, QWidget *window, const QString &path)
{
    syncLog(u"sharing: preparing "_s + path);
    QPointer<QWidget> guard(window);
    QPointer<SyncController> controller(&sync);
    sync.prepareShare(path, [guard, controller, path](const SyncController::ShareOutcome &outcome) {
        if (!controller) return;
        if (outcome.share) {
            showDialog(*controller, guard, sharedFolderOf(*controller, path, *outcome.share), *outcome.share);
            return;
        }
        // An outcome with neither share nor failure still raises the alert, with an empty failure
        // standing in.
        const SyncController::SharingFailure failure = outcome.failure.value_or(SyncController::SharingFailure{});
        syncLog(u"sharing "_s + path + u" failed: "_s + failure.description);
        present(sharingFailed(path, failure), guard);
    });
}

SharedFolder sharedFolderOf(const SyncController &sync, const QString &path, const CkShare &share)
{
    if (auto folder = sync.sharedFolder(path)) return *folder;
    // Not the own zone, which an empty key would name: invitations would go
    // to a zone that has no share.
    return SharedFolder::make(CloudKitTransport::zoneKey(share.record.recordID().zoneID), path, lastComponent(path),
                              true);
}

// Asks for the share as it is now and tells four outcomes apart, the failure first. A share opens
// the dialog; neither share nor failure means the share is gone, so an owner goes through
// `prepare` again while a participant is told.
void manage(SyncController &sync, QWidget *window, const SharedFolder &folder)
{
    QPointer<QWidget> guard(window);
    QPointer<SyncController> controller(&sync);
    sync.existingShare(folder, [guard, controller, folder](const SyncController::ShareOutcome &outcome) {
        if (!controller) return;
        if (outcome.failure) present(openFailed(*outcome.failure), guard);
        else if (outcome.share) showDialog(*controller, guard, folder, *outcome.share);
        else if (folder.isOwner) prepare(*controller, guard, folder.mount);
        else present(shareGone(), guard);
    });
}

void stopOrLeave(SyncController &sync, QWidget *window, const SharedFolder &folder)
{
    if (!confirm(window, folder.isOwner ? stopSharing(folder.title) : leave(folder.title))) return;
    QPointer<QWidget> guard(window);
    // The role is copied into the callback because `folder` is a reference that may have ended
    // when the answer arrives. Success is silent here.
    sync.stopSharing(folder, [guard, owner = folder.isOwner](const std::optional<SyncController::SharingFailure> &failure) {
        if (failure) present(stopFailed(owner, *failure), guard);
    });
}

void showDialog(SyncController &sync, QWidget *window, const SharedFolder &folder, const CkShare &share)
{
    // No window to sit on: the share exists all the same.
    if (!window) return;
    // Takes its own copies of the folder and the share, so the caller's may go. `show` returns at
    // once, and the dialog frees itself when closed.
    auto *dialog = new ShareDialog(sync, folder, share, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

} // namespace wenk::FolderSharing
