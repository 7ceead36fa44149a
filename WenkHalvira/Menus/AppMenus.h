#pragma once

#include "Keys/KeyChord.h"

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace wenk {

class AppEvents;
class Defaults;
class NoteStore;
struct Theme;

// The application's menus: one set of actions that every window's menu bar
// shows (File, Edit, View, Note, Go, Format, Help). They keep no state of
// their own and are rebuilt from the store's MenuModel and the preferences
// "theme", "editorFontSize" and "hideMarkup" whenever one changes. Items
// print their chord from the key table but register no shortcut: the key
// dispatcher triggers them. Items whose service is not installed (file
// panels, export, print, settings, the shortcuts list) are shown disabled;
// "Check for Updates…" is there only with an updater.
class AppMenus : public QObject {
    Q_OBJECT
public:
    // The application's services behind File and Help items; an empty one
    // leaves its item disabled.
    struct Services {
        std::function<void()> openFolder;
        // "Open Synced Library", there only while `syncOn` says so.
        std::function<void()> openSyncedLibrary;
        std::function<bool()> syncOn;
        std::function<void()> importFiles;
        std::function<void()> exportAll;
        std::function<void()> importReminders;
        std::function<void()> cleanUpImages;
        std::function<void()> settings;
        std::function<void()> shortcuts;
        // Export, export as HTML and print reach the window's note actions.
        bool noteFiles = false;
        // No item without it; enabled while canCheckForUpdates says so.
        std::function<void()> checkForUpdates;
        std::function<bool()> canCheckForUpdates;
    };

    AppMenus(NoteStore &store, Defaults &defaults, AppEvents &events, QObject *parent = nullptr);
    ~AppMenus() override;

    // Puts the menus into `bar`; the same menus serve every bar.
    void install(QMenuBar *bar);
    // These read the menus as the model and the services make them now.
    const QList<QMenu *> &menus() const
    {
        flush();
        return m_menus;
    }
    QMenu *menu(const QString &title) const;

    // The item that does `action`, or null.
    QAction *item(const KeyAction &action) const
    {
        flush();
        return m_items.value(key(action));
    }

    // The menus as indented text: "Title\tChord", "---" for separators,
    // "[Section]", "(off)" and "(on)" for disabled and checked items.
    // Only the menu titled `title` when one is given.
    QString dump(const QString &title = {}) const;

    // Installs the services; the menus are rebuilt once on the next turn of
    // the event loop, or when first read, however many changes came.
    void setServices(Services services);

    // The menus' colours: the theme's editor background and text.
    void setTheme(const Theme &theme);

    // The title of a favourite in the Go menu: a note's title ("Note" when
    // it is gone), a folder's or file's name without its extension, and a
    // web address as it is.
    static QString favoriteTitle(const QString &favorite, const NoteStore &store);

    // Now; changes of the model and the preferences rebuild on the next turn
    // of the event loop, once however many came.
    void rebuild();
    void scheduleRebuild();
    // Undo and Redo name the focused editor's steps ("Undo Move To-Do"); run
    // as the Edit menu opens.
    void nameUndoSteps();

Q_SIGNALS:
    void rebuilt();

private:
    // A rebuild still pending runs now: a launch installs services several
    // times, and each made every menu again.
    void flush() const;
    static QString key(const KeyAction &action) { return QString::number(int(action.kind)) + u':' + action.name; }
    QAction *add(QMenu *menu, const QString &title, const KeyAction &action, bool enabled = true);
    QAction *addCommand(QMenu *menu, const QString &title, const QString &command, bool enabled = true);
    void addFolder(QMenu *menu, const QString &title, const QString &folder);
    QAction *addService(QMenu *menu, const QString &title, const QString &name, const std::function<void()> &service);
    QAction *addEditor(QMenu *menu, const QString &title, const QString &selector);
    void fillFile(QMenu *menu);
    void fillEdit(QMenu *menu);
    void fillView(QMenu *menu);
    void fillNote(QMenu *menu);
    void fillGo(QMenu *menu);
    void fillFormat(QMenu *menu);
    void fillHelp(QMenu *menu);

    NoteStore &m_store;
    Defaults &m_defaults;
    AppEvents &m_events;
    QList<QMenu *> m_menus;
    Services m_services;
    QPalette m_palette;
    QHash<QString, QAction *> m_items;
    bool m_rebuildPending = false;
};

} // namespace wenk
