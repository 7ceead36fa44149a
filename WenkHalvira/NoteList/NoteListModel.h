#pragma once

#include "Model/Note.h"
#include "Model/SidebarItem.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <list>
#include <optional>

namespace wenk {

class MainWindowModel;

// The note list's rows and the state that lives with the list: expanded
// folders, the folder row under the keyboard cursor or a drag, and the note
// reached by fast keyboard steps before it is committed. The window's model
// holds the selection, marks, search and place; this model turns them into
// rows and carries out the list's clicks, keys, deletes and drops.
//
// A refresh compares the new rows with those shown by identifier: the same
// rows report dataChanged only where a row's drawn fields differ; other
// changes become inserts, removes or a one-row move, never a reset unless
// most of the list changed.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // A row points into a list of notes the model keeps alive, so building
    // ten thousand rows copies no note.
    struct Row {
        bool isFolder = false;
        QString path;                  // folder rows
        const Note *notePointer = nullptr; // note rows
        int depth = 0;
        bool shared = false;           // a folder shared with other people
        const Note &note() const { return *notePointer; }
        QString id() const;
    };

    // What a row is drawn from; equal keys need no repaint.
    struct RowKey {
        // The note's identifier, or the folder's path: no text is made per row.
        QUuid note;
        QString folder;
        QDateTime modified;
        bool pinned = false;
        std::optional<QString> file;
        bool highlighted = false;
        bool starred = false;
        int count = 0;
        bool expanded = false;
        bool shared = false;
        bool separator = false;
        int depth = 0;
        bool operator==(const RowKey &) const = default;
    };

    enum Role { IdRole = Qt::UserRole + 1 };

    // Modifier keys of a click, without Qt's types so the model stays plain.
    enum class ClickMode { plain, toggle, range };

    // Asks before notes are deleted for good, with the title of the button
    // that goes ahead; true goes ahead. The widget installs a dialog; without
    // one nothing is deleted for good.
    using ConfirmDelete = std::function<bool(int count, const QString &button)>;

    static constexpr int repeatGapMs = 600;
    static constexpr int commitDelayMs = 150;
    static constexpr int animatedChangeLimit = 3;

    explicit NoteListModel(MainWindowModel &window, QObject *parent = nullptr);
    ~NoteListModel() override;

    MainWindowModel &window() const { return m_window; }
    void setConfirmDelete(ConfirmDelete confirm) { m_confirm = std::move(confirm); }

    // ---- Rows ----

    // Builds the rows again from the window's state and reports the difference.
    void refresh();
    const QList<Row> &rows() const { return m_rows; }
    const Row &row(int index) const { return m_rows[index]; }
    int rowOf(const QString &rowId) const;
    int rowOf(const QUuid &id) const;
    // The folder whose tree the list shows: a folder place of a folder
    // library while nothing is searched.
    std::optional<QString> currentFolderPath() const;
    const QSet<QString> &expanded() const { return m_expanded; }
    void toggleExpanded(const QString &path);
    bool separatorBelow(int index) const { return m_keys.value(index).separator; }
    int folderCount(const QString &path) const;
    bool isStarred(const Note &note) const;

    // The empty state when there are no rows: a symbol name and the message.
    std::pair<QString, QString> emptyState() const;

    // ---- Highlight and cursor ----

    const std::optional<QString> &highlightedFolder() const { return m_highlightedFolder; }
    const std::optional<QString> &dropTarget() const { return m_dropTarget; }
    const std::optional<QUuid> &keySelection() const { return m_keySelection; }
    bool isHighlighted(const QUuid &id) const;
    bool rowIsHighlighted(int index) const;
    void setHighlightedFolder(const std::optional<QString> &path);

    // ---- Mouse ----

    void clickNote(const QUuid &id, ClickMode mode);
    void doubleClickNote(const QUuid &id);
    void clickFolder(const QString &path, int clickCount);

    // ---- Keys ----

    enum class Key { up, down, left, right, enter, escape, selectAll, enclosingFolder };
    // Whether the key was taken. The caller checks that the list has the focus.
    bool handleKey(Key key, bool autoRepeat = false);
    void keyStep(const QUuid &id);
    void commitKeySelection();
    // Delete and Forward Delete, and the application's list-delete request.
    // Notes in the Trash are deleted for good only after the user agreed; a
    // repeated key never asks or deletes for good.
    bool deleteSelection(bool autoRepeat = false);
    // The question asked first: "Permanently delete 5 notes?".
    static QString deleteQuestion(int count);
    // Deletes notes for good once the user agreed; whether it went ahead.
    bool deleteForGood(const QList<QUuid> &ids, const QString &button = QStringLiteral("Delete"));

    // ---- Header ----

    QString title() const;
    QString countsLine() const;
    // Ancestors of the shown sub-folder, nearest first, then the library root.
    QList<std::pair<QString, QString>> enclosingFolders() const;
    std::optional<QString> renamableFolderPath() const;
    void goToEnclosingFolder();
    // The renaming of the shown folder: none when not renaming.
    const std::optional<QString> &renamingTitle() const { return m_renaming; }
    void startRename();
    void setRenamingTitle(const QString &text);
    void cancelRename();
    void commitRename();
    // Every note in the Trash, whatever the search or scope.
    QList<QUuid> trashContents() const;
    // Asks, then deletes for good exactly the notes counted when asked.
    void emptyTrash();

    // ---- Drag and drop ----

    // The text a dragged row carries.
    QString dragText(int index) const;
    void setDropTarget(bool targeted, const QString &path);
    // Items are note identifiers or "folder:" and a path; whether anything moved.
    bool dropOnFolder(const QStringList &items, const QString &path);

    // Opens the given folders and shows the note (the tree reveal).
    void revealInTree(const QStringList &folders, const QUuid &note);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

Q_SIGNALS:
    // The keyboard cursor moved to this row; the view scrolls it into sight.
    void cursorMoved(int row);
    // A revealed note to centre.
    void centreRow(int row);
    // After a small change in the same place: these rows just came or moved,
    // and the view shows them arriving briefly. Large changes, new places or
    // searches, and expanding or collapsing appear at once.
    void rowsArrived(const QList<int> &rows);
    void highlightChanged();
    void renamingChanged();

private:
    // Rows and the note lists they point into.
    struct Built {
        QList<Row> rows;
        std::list<QList<Note>> lists;
    };
    void appendFolderRows(Built &built, const QString &folder, int depth, const QList<Note> *given) const;
    Built buildRows() const;
    void fillKey(RowKey &key, const Row &row, const QSet<QString> &favourites, const std::optional<QUuid> &shown,
                 const QSet<QUuid> &marked) const;
    void applyRows(Built built);
    // What every row's highlight and star are drawn from besides its note.
    struct KeyInputs {
        std::optional<QUuid> shown;
        QSet<QUuid> marked;
        QStringList favourites;
        std::optional<QString> highlightedFolder;
        std::optional<QString> dropTarget;
        bool operator==(const KeyInputs &) const = default;
    };
    KeyInputs keyInputs() const;
    // A flat list whose notes changed in a few places (one edited, moved,
    // added or removed) follows the change in its own list of notes, row by
    // row, and reports what applyRows would; false when the change is not
    // of that kind. Keeping the notes apart from the store's list lets the
    // store change its list in place rather than copy every note.
    bool followNotes();
    void pointRowsAt(qsizetype from);
    void reportKeys();
    void cancelCommit();
    void showCursor();
    std::optional<QUuid> shownNote() const;
    bool hasFolders() const;
    QString libraryName() const;
    // Notes, then whether the folder moved anywhere, for a drop.
    bool moveNotes(const QList<QUuid> &ids, const QString &folder);

    MainWindowModel &m_window;
    ConfirmDelete m_confirm;
    QList<Row> m_rows;
    std::list<QList<Note>> m_noteLists;
    QList<RowKey> m_keys;
    KeyInputs m_keyInputs;
    QSet<QString> m_expanded;
    bool m_expanding = false;
    std::optional<QString> m_highlightedFolder;
    std::optional<QString> m_dropTarget;
    std::optional<QUuid> m_keySelection;
    int m_commitWork = 0;
    qint64 m_lastStep = 0;
    bool m_stepped = false;
    std::optional<QString> m_renaming;
    SidebarItem m_shownPlace = SidebarItem::notes();
    // The place and search the rows were last built for.
    QString m_rowsContext;
    bool m_asking = false;
};

} // namespace wenk
