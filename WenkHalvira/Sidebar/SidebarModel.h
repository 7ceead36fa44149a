#pragma once

#include "Model/SidebarItem.h"
#include "Model/TreeNode.h"
#include "Events/ListDiff.h"
#include "Sidebar/SidebarRow.h"
#include "Window/MainWindowModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;

namespace wenk {

class NoteStore;

// The sidebar of the main window without widgets: its
// state (the keyboard cursor, the expanded tag nodes, the dialogs' fields,
// the pinned tags) and one flat list of section headers and rows, read from
// the note store and the window's model. The list is rebuilt when the store
// or the compared inputs (place, scope, list focus, open note) change, and
// the new rows are matched with the old ones by identifier: rows come and go
// by inserts and removes, changed rows are signalled with dataChanged, and
// the model is never reset. Main thread only.
class SidebarModel : public DiffedListModel {
    Q_OBJECT
public:
    // What the sidebar asks of the platform; tests replace any part.
    struct Services {
        // Asks for a folder and opens it as the library; the view installs a
        // folder dialog. Nothing happens without one.
        std::function<void()> chooseLibraryFolder;
        // Shows a file or folder in the file manager.
        std::function<void(const QString &path)> revealInFileManager;
        // Clears the clipboard and puts one plain text on it.
        std::function<void(const QString &text)> copyText;
        // Whether the event the application is handling now is a key press.
        std::function<bool()> currentEventIsKeyDown;
    };

    // One favourite row (SidebarView.FavoriteItem).
    struct FavoriteItem {
        QString key;
        QString title;
        QString icon;
        QString detail;
        // The favourite's file or folder; none for "note:" keys.
        std::optional<QString> url;
        // The folder of the current library the favourite stands for.
        std::optional<SidebarItem> place;
        bool operator==(const FavoriteItem &) const = default;
    };

    // One stop of the keyboard cursor.
    struct Entry {
        QString id;
        std::function<void()> activate;
        // A tag-tree node with children: its expansion key ("tag:" + path).
        std::optional<QString> expandKey;
    };

    // One item of a context menu: a divider, or a titled action.
    struct MenuItem {
        QString title;
        bool enabled = true;
        bool destructive = false;
        bool divider = false;
        std::function<void()> action;

        static MenuItem separator() { return {{}, false, false, true, {}}; }
    };

    // The keys the cursor answers (navigationKey).
    enum class NavKey { up, down, left, right, enter, other };

    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
    };

    // The drag payload of a favourite row: "favorite", U+001F and its key.
    static QString favoritePayload(const QString &key);
    // The dropped items: the plain text, split at line feeds, empty lines dropped.
    static QStringList dropItems(const QMimeData &data);
    // A Qt key as the cursor reads it: the arrows, Return and keypad Enter.
    static NavKey navigationKey(int key);

    explicit SidebarModel(MainWindowModel &window, QObject *parent = nullptr);
    ~SidebarModel() override;

    MainWindowModel &window() const { return m_window; }
    NoteStore &store() const;
    Services &services() { return m_services; }

    // ---- The list ----

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<SidebarRow> &rows() const { return m_rows; }
    // The row with this identifier, or -1.
    int rowOf(const QString &id) const;
    // The rows as the store and the inputs give them now, without touching the list.
    QList<SidebarRow> buildRows();
    // Builds the rows and brings the list in step with them.
    void rebuild();
    // Rebuilds on the next turn of the main queue (once, however often asked).
    void scheduleRebuild();
    bool rebuildPending() const { return m_rebuildPending; }
    // How many rebuilds ran; how many rows the last one signalled as changed.
    int rebuilds() const { return m_rebuilds; }

    // ---- Inputs and state ----

    const SidebarItem &selection() const;
    void setSelection(const SidebarItem &place);
    const std::optional<QString> &scope() const;
    // The note open in the editor: the loaded note, else the selected one.
    std::optional<QUuid> openNoteID() const;

    const std::optional<QString> &cursor() const { return m_cursor; }
    bool keyboardCursor() const { return m_keyboardCursor; }
    // The cursor is drawn: the sidebar has the list focus and the last
    // interaction was the keyboard.
    bool showsCursor() const;
    // Whether the row with this identifier draws the cursor.
    bool isCursorRow(const QString &id) const;
    void setCursor(const std::optional<QString> &id);
    void setKeyboardCursor(bool shown);

    const QSet<QString> &expanded() const { return m_expanded; }
    bool isExpanded(const QString &key) const { return m_expanded.contains(key); }
    void setExpanded(const QString &key, bool expanded);
    void toggleExpanded(const QString &key);

    // Counts are drawn only while revealed (the held Control key), with the
    // reveal's opacity while it fades in or out.
    bool countsShown() const { return m_countsOpacity > 0; }
    double countsOpacity() const { return m_countsOpacity; }
    void setCountsShown(bool shown) { setCountsOpacity(shown ? 1.0 : 0.0); }
    void setCountsOpacity(double opacity);

    // ---- Sections ----

    QList<FavoriteItem> favoriteItems();
    std::optional<FavoriteItem> favoriteItem(const QString &key);
    bool isFavoriteSelected(const FavoriteItem &item);
    // Every pinned name, in pinning order ("pinnedTags").
    QStringList pinnedNames() const;
    // The pinned tags shown: those with notes in the scope.
    QStringList pinnedTags();
    // ---- Clicks ----

    // What a click on the row does.
    void activate(const QString &id);
    // The button of a header: "plus" asks for a folder, "xmark" clears the scope.
    void pressHeaderButton(const QString &id);

    // ---- Keyboard cursor ----

    QList<Entry> entries();
    // The identifier the cursor takes when `place` becomes current.
    std::optional<QString> entryID(const SidebarItem &place) const;
    // One key press that the sidebar may take (the caller checked that the
    // sidebar has the list focus, the key window and no text view the
    // keyboard); whether it was used.
    bool handleKey(NavKey key, Qt::KeyboardModifiers modifiers);
    // The list focus became the sidebar.
    void focusGained();
    // A click anywhere in the list.
    void tapped();

    // ---- Menus, dialogs and drops ----

    // The context menu of a row; empty for headers and unknown rows.
    QList<MenuItem> menu(const QString &id);
    void setPinned(const QString &tag, bool pinned);

    const std::optional<QString> &renaming() const { return m_renaming; }
    const QString &newTagName() const { return m_newTagName; }
    void setNewTagName(const QString &name) { m_newTagName = name; }
    void beginRename(const QString &tag);
    // "Rename": the store renames; the selection follows the name it wrote.
    void confirmRename();
    void cancelRename();

    const std::optional<QString> &deleting() const { return m_deleting; }
    void beginDelete(const QString &tag);
    void confirmDelete();
    void cancelDelete();

    bool confirmingEmptyTrash() const { return m_confirmEmptyTrash; }
    void askEmptyTrash();
    void confirmEmptyTrash();
    void cancelEmptyTrash();

    // Whether a drop of these items on the row could be taken (for the drag's feedback).
    bool acceptsDrop(const QString &id, const QStringList &items);
    // Drops the items on the row, `y` points below the row's top; whether it was taken.
    bool drop(const QString &id, const QStringList &items, qreal y);

Q_SIGNALS:
    // The cursor moved or its highlight came or went.
    void cursorChanged();
    // Scroll the row into view (the cursor moved to it).
    void scrollToRow(int row);
    // A dialog opened or closed.
    void dialogsChanged();
    // After each rebuild.
    void rebuilt();

private:
    struct Inputs {
        SidebarItem selection = SidebarItem::notes();
        std::optional<QString> scope;
        std::optional<ListFocus> listFocus;
        std::optional<QUuid> openNote;
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs() const;
    void windowChanged();
    void selectionChanged();
    void listFocusChanged(const std::optional<ListFocus> &before);
    void applyRows(QList<SidebarRow> rows);
    void touchRow(const QString &id);
    bool keyDownNow() const;
    void sendCommand(const QString &name);
    bool moveInto(const QString &folder, const QStringList &items);
    bool tagNotes(const QString &tag, const QStringList &items);
    std::optional<QString> currentRoot() const;
    int openTasks(const std::optional<QString> &folderScope);
    void appendTagRows(QList<SidebarRow> &rows, const QList<TreeNode> &tree, const QString *selectedTag) const;

    MainWindowModel &m_window;
    Services m_services;
    QList<SidebarRow> m_rows;
    // Row by identifier; empty until asked after the rows came or went.
    mutable QHash<QString, int> m_rowIndex;
    Inputs m_inputs;
    bool m_rebuildPending = false;
    struct OpenTasks {
        int version = 0;
        std::optional<QString> scope;
        int count = 0;
    };
    std::optional<OpenTasks> m_openTasks;
    int m_rebuilds = 0;

    std::optional<QString> m_cursor;
    bool m_keyboardCursor = false;
    QSet<QString> m_expanded;
    double m_countsOpacity = 0;
    std::optional<QString> m_renaming;
    QString m_newTagName;
    std::optional<QString> m_deleting;
    bool m_confirmEmptyTrash = false;
};

} // namespace wenk
