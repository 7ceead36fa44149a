#pragma once

#include "Platform/Calendar.h"
#include "Model/Recurrence.h"
#include "Model/TaskMarkers.h"
#include "Events/ListDiff.h"
#include "Model/TaskMove.h"
#include "Todos/TodoItem.h"
#include "Todos/DeferredTicks.h"
#include "Todos/TodoLine.h"
#include "Window/MainWindowModel.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class NoteStore;
class WindowClock;

// One drawn line of the to-do list: the empty state, a section header, the
// Completed header, a sub-header (This Evening, a day, a note) or a to-do.
struct TodoRow {
    enum class Kind { empty, header, completedHeader, subHeader, noteHeader, task };
    Kind kind = Kind::task;
    QString id;     // unique in the list: a section's key, then the to-do's id
    QString title;  // headers and sub-headers
    QString symbol; // header symbol (empty: the accent dot), sub-header icon, note symbol
    qsizetype count = 0;
    int header = -1; // the row of the section header above; -1 for none

    // Tasks: the to-do, kept where the model collected it (not copied), and
    // its nesting depth as its section shows it (the collected to-do's own
    // level is 0).
    std::shared_ptr<const TodoGroups> groups;
    qsizetype index = -1; // into groups->items
    int level = 0;
    QString itemID;        // item().id(), made once
    bool ticked = false;   // drawn as done: its line's box, inverted while the tick waits
    bool showNote = false; // the second line may name the note
    QString noteLabel;     // the note's label (task rows and note headers)
    QString noteSymbol;
    QUuid note;            // note headers: the note opened by a click

    bool isTask() const { return kind == Kind::task; }
    // The row's to-do; an empty one for other rows.
    const TodoItem &item() const;
    // Equal when drawn alike; a to-do compares by the fields its row shows.
    friend bool operator==(const TodoRow &a, const TodoRow &b);
};

// The To-dos pane without widgets: the notes it lists, its sections as one
// flat list of rows rebuilt when the notes change (announcing only rows that
// differ), the selection, the ticks waiting to land, the open sheet, the
// drag, the quick add and the list keys. Every change of a note is one call
// into the store. Main thread only.
class TodoListModel : public DiffedListModel {
    Q_OBJECT
public:
    static constexpr int tickDelayMs = 700;
    static constexpr int sharedNamesDelayMs = 500;
    static constexpr qsizetype completedDrawn = 200;
    static constexpr double unmeasuredRowHeight = 30;

    enum Role { RowRole = Qt::UserRole + 1 };

    struct Services {
        NoteStore *store = nullptr;
        WindowClock *clock = nullptr;          // the system clock when null
        // The notes to list, read again whenever the store's notes change;
        // the live notes with to-do lines when empty.
        std::function<QList<Note>()> notes;
        std::function<QDateTime()> now;         // the current time when empty
        std::function<Calendar()> calendar;     // the current calendar when empty
        // A row became selected by a click or a key.
        std::function<void(const Note &, int line)> onSelect;
        // A row or a note header was opened.
        std::function<void(const QUuid &, int line)> onOpen;
        std::function<std::optional<ListFocus>()> listFocus;
        std::function<void(ListFocus)> setListFocus;
    };

    enum class PickKind { when, remind, due, repeat };
    struct Picking {
        TodoItem item;
        PickKind kind = PickKind::when;
        TodoLine line;
        QString id() const; // the row's id, then the kind's name
    };

    struct DropTarget {
        QString id;
        TaskMove::Position position = TaskMove::Position::inside;
        friend bool operator==(const DropTarget &, const DropTarget &) = default;
    };

    // One entry of the row menu: an item, a separator (empty title) or a submenu.
    struct MenuEntry {
        QString title;
        bool checked = false;
        std::function<void()> action;
        QList<MenuEntry> children;
        bool isSeparator() const { return title.isEmpty(); }
    };

    explicit TodoListModel(const Services &services, QObject *parent = nullptr);
    ~TodoListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    NoteStore &store() const { return *m_services.store; }
    QDateTime now() const;
    Calendar calendar() const;

    // ---- Inputs ----

    // The notes whose to-dos are listed; rebuilds the rows.
    void setNotes(const QList<Note> &notes);
    // Reads the notes again from the source and rebuilds.
    void refresh();
    // A rebuild on the next turn, and one that is waiting done now.
    void refreshSoon();
    void settle();
    const QList<Note> &notes() const { return m_notes; }
    void setScope(const std::optional<QString> &scope);
    const std::optional<QString> &scope() const { return m_scope; }
    // Counts and long note labels show while this is set.
    void setCountsShown(bool shown) { setCountsOpacity(shown ? 1.0 : 0.0); }
    bool countsShown() const { return m_countsShown; }
    // The reveal's opacity while it fades: the counts show while it is above 0.
    void setCountsOpacity(double opacity);
    double countsOpacity() const { return m_countsOpacity; }

    // ---- Rows ----

    const QList<TodoRow> &rows() const { return m_rows; }
    const TodoGroups &groups() const { return *m_groups; }
    // The to-dos in the order they are drawn: Today, This Evening, Upcoming
    // day by day, By Note, Someday, and the drawn Completed rows while open.
    const QList<TodoItem> &visibleItems() const;
    // The open to-dos and the Completed rows, for the title row.
    qsizetype openCount() const { return m_openCount; }
    qsizetype completedCount() const { return m_completedCount; }
    // Builds the rows from the notes afresh and announces what differs.
    void rebuild();
    int rowOfItem(const QString &itemID) const;

    // ---- Pieces of text ----

    // "Today", "Tomorrow", "Yesterday", else "Dec 3".
    QString dayWords(const QDateTime &date) const;
    // "Tomorrow", else "Wednesday, Dec 3".
    QString dayTitle(const QDateTime &day) const;
    QString noteLabel(const Note &note) const;
    const QSet<QString> &sharedNames() const { return m_sharedNames; }
    // Titles of two or more notes that are not in the trash, among `notes`.
    static QSet<QString> sharedTitles(const QList<Note> &notes);
    // The title line: "To-dos", or while counts show the scope's parent path.
    QString titleLine() const;
    QString scopeName() const;

    // ---- Selection, focus, Completed ----

    const std::optional<QString> &selected() const { return m_selected; }
    // Selects the row and tells the window (a click or a key).
    void select(const QString &itemID);
    void setSelected(const std::optional<QString> &itemID);
    bool listHasFocus() const;
    // Gives the keyboard to the list (the window's list focus).
    void focusList();
    bool showLogbook() const { return m_showLogbook; }
    void setShowLogbook(bool shown);
    void open(const QString &itemID);
    void openNote(const QUuid &id);

    // ---- Ticks ----

    const QSet<QString> &pendingDone() const { return m_ticks.pending(); }
    // A done to-do is unticked at once; an open one is drawn ticked and
    // ticked in its note 0.7 s later, on its line as it is then.
    void tick(const QString &itemID);

    // ---- Menu and sheets ----

    QList<MenuEntry> rowMenu(const QString &itemID);
    const std::optional<Picking> &picking() const { return m_picking; }
    void openPicker(const QString &itemID, PickKind kind);
    // Where the date sheet starts: the reminder, else the when date, else
    // the deadline, else tomorrow at 9:00.
    QDateTime pickingStartDate() const;
    Recurrence pickingStartRule() const;
    void commitDate(const QDateTime &date);
    void commitRepeat(const Recurrence &rule);
    void cancelPicking();

    // ---- Nesting and moves ----

    // Indents or outdents; a refusal beeps when `beepOnRefusal`.
    bool shift(const QString &itemID, int delta, bool beepOnRefusal);
    void moveAmongSiblings(const QString &itemID, bool up);

    // ---- Drag and drop ----

    const std::optional<TodoItem> &dragging() const { return m_dragging; }
    const std::optional<DropTarget> &dropTarget() const { return m_dropTarget; }
    // The drag's text: the row's id.
    QString startDrag(const QString &itemID);
    void cancelDrag();
    // Whether the dragged row may land on this row (same note, another row).
    bool acceptsDrop(const QString &targetID);
    static TaskMove::Position dropZone(double y, double height);
    // The pointer over a row; false when the drop is forbidden there.
    bool dropUpdated(const QString &targetID, double y, double height);
    void dropExited(const QString &targetID);
    bool performDrop(const QString &targetID, double y, double height);
    void dropRow(const TodoItem &dragged, const TodoLine &draggedLine, const TodoItem &target,
                 TaskMove::Position position);

    // ---- Quick add and keys ----

    // Adds the typed to-do; false when there was nothing to add.
    bool submitDraft(const QString &draft);
    // The list's keys while it owns the keyboard; true when used.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    // The line of a to-do as it stands in its note now, and where a line
    // taken earlier is now: the same line when its text is unchanged, else
    // the one line with that text; nothing when none or several.
    TodoLine lineOf(const TodoItem &item) const;

Q_SIGNALS:
    void selectedChanged();
    void pickingChanged();
    void dropTargetChanged();
    void countsChanged();
    void rebuilt();

private:
    const TodoItem *item(const QString &itemID);
    const TodoItem *visibleItem(const QString &itemID);
    QList<TodoRow> buildRows();
    void applyRows(QList<TodoRow> rows);
    void refreshItemRows(const QString &itemID);
    const QList<int> &rowsOfItem(const QString &itemID) const;
    void completePending(const QString &itemID, const TodoLine &line);
    void scheduleSharedNames();
    void setMarkers(const TodoLine &line, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                    const TaskMarkers::Stamp &due, const TaskMarkers::Repeat &repeat);
    void setDropTarget(const std::optional<DropTarget> &target);
    QString noteLabel(const Note &note, const QString &libraryName) const;

    Services m_services;
    WindowClock *m_clock;
    DeferredTicks m_ticks;
    QList<Note> m_notes;
    std::optional<QString> m_scope;
    bool m_countsShown = false;
    double m_countsOpacity = 0;

    std::shared_ptr<const TodoGroups> m_groups;
    QList<TodoRow> m_rows;
    mutable QList<TodoItem> m_visible;
    mutable bool m_visibleKnown = false;
    mutable QHash<QString, QList<int>> m_rowsOfItem;
    qsizetype m_openCount = 0;
    qsizetype m_completedCount = 0;

    std::optional<QString> m_selected;
    std::optional<Picking> m_picking;
    std::optional<TodoItem> m_dragging;
    TodoLine m_draggingLine;
    std::optional<DropTarget> m_dropTarget;
    bool m_showLogbook = false;
    QSet<QString> m_sharedNames;
    int m_sharedNamesWork = 0;
    bool m_refreshPending = false;
};

} // namespace wenk

Q_DECLARE_METATYPE(wenk::TodoRow)
