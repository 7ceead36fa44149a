#pragma once

#include "Window/MainWindowModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>

class QAction;
class QWidget;

namespace wenk {

class AppMenus;
class CommandRouter;
class EditorPane;
class FileActions;
class FilePanels;
class MainWindow;
class NoteWindow;
class SettingsDialog;
class ShortcutsView;
class Updates;
class SyncController;

// Where the application's windows come from: the one main window (its
// model, command router and editor column with it) and one note window per
// note. Asking again for a window that exists brings it forward. Windows
// have no parent, so each counts for quitting when the last one closes.
// Every window shows the application's menus; the main window is the one
// the key table and the swipe answer in.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    explicit WindowRegistry(const MainWindowModel::Services &services, QObject *parent = nullptr);
    ~WindowRegistry() override;

    MainWindowModel &model() const { return *m_model; }

    // Made, with its first appearance, on the first call; hidden after a
    // close and shown again by bringForward.
    MainWindow &mainWindow();
    EditorPane *editorPane() const;

    // The note's own window: made on the first call for `id`, brought
    // forward on later ones. A closed note window is gone.
    NoteWindow &openNoteWindow(const QUuid &id);
    NoteWindow *noteWindow(const QUuid &id) const;
    QList<NoteWindow *> noteWindows() const;

    // The main window's open-window action: "note:<id>" opens that note's
    // window, "settings" the settings window, "shortcuts" the shortcuts
    // list. Other names open nothing. Returns whether a window opened.
    bool open(const QString &window);

    SettingsDialog *settingsWindow() const;
    QWidget *shortcutsWindow() const;
    FileActions &fileActions() const { return *m_files; }
    // Runs the dialogs of the file actions; the standard ones until replaced.
    void setFilePanels(std::unique_ptr<FilePanels> panels);
    // Adds "Check for Updates…" for `updates` (when it has an updater).
    void setUpdates(Updates *updates);
    // Sync: "Open Synced Library" in the File menu while it is on, and the
    // Sync tab of the settings. Without it neither is there.
    void setSyncController(SyncController *sync);

    // The menus every window of the registry shows.
    AppMenus &menus() const { return *m_menus; }

    // Shows, raises and activates.
    static void bringForward(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installServices();
    // The titles of the library's places, in the View menu's order.
    QStringList libraryPlaces() const;

    std::unique_ptr<MainWindowModel> m_model;
    std::unique_ptr<CommandRouter> m_router;
    std::unique_ptr<AppMenus> m_menus;
    std::unique_ptr<FilePanels> m_panels;
    std::unique_ptr<FileActions> m_files;
    QPointer<Updates> m_updates;
    QPointer<SyncController> m_sync;
    QPointer<SettingsDialog> m_settings;
    QPointer<QWidget> m_shortcuts;
    std::unique_ptr<MainWindow> m_main;
    QPointer<EditorPane> m_pane;
    QHash<QUuid, QPointer<NoteWindow>> m_notes;
    QList<QPointer<NoteWindow>> m_made; // every note window not yet deleted
};

} // namespace wenk
