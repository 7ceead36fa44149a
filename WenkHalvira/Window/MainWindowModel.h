#pragma once

#include "Appearance/ColorScheme.h"
#include "Appearance/EditorStyle.h"
#include "Appearance/Theme.h"
#include "Model/Note.h"
#include "Model/SidebarItem.h"
#include "Model/SortOrder.h"
#include "Window/EditorPaneModel.h"
#include "Window/PlaceHistory.h"
#include "Window/WindowPrompt.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

class AppEvents;
class Defaults;
class NoteLocks;
class NoteStore;
class SystemAppearance;
class WindowClock;

// Which list of the main window holds the keyboard focus.
enum class ListFocus { search, list, sidebar };

// The layout of the three panes.
enum class Columns { all, doubleColumn, detailOnly };

// The whole state of the main window and every operation on it, without
// widgets: the current place and scope, the selection and the note the
// editor shows, marked notes, search, layout, prompt, overlays, editor
// requests and the place history. Panes read it and call it; the command
// router drives it by name. Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT
public:
    // Everything the window works with; tests replace any part.
    struct Services {
        NoteStore *store = nullptr;
        // The store's defaults when null.
        Defaults *defaults = nullptr;
        SystemAppearance *appearance = nullptr; // the shared one when null
        WindowClock *clock = nullptr;           // the system clock when null
        NoteLocks *locks = nullptr;             // NoteLocks::unavailable() when null
        AppEvents *events = nullptr;            // the shared bus when null
    };

    // Requests the editor acts on once per new token.
    struct FocusRequest {
        int token = 0;
        bool caretAtTitle = false;
        bool operator==(const FocusRequest &) const = default;
    };
    struct RevealRequest {
        int token = 0;
        int line = 0;
        bool operator==(const RevealRequest &) const = default;
    };

    // What the editor column shows.
    struct EditorContent {
        enum class Kind { empty, editor, locked };
        Kind kind = Kind::empty;
        QUuid id;
        // The text to edit: the note's, or an open locked note's plain text.
        QString text;
        // In the Trash, or locked and not open.
        bool readOnly = false;
        Note note;
    };

    // The inputs the editor column is redrawn from; equal keys need no redraw.
    struct EditorKey {
        QUuid id;
        QDateTime modified;
        bool pinned = false;
        bool trashed = false;
        bool archived = false;
        std::optional<QString> file;
        bool locked = false;
        EditorStyle style;
        FocusRequest focus;
        RevealRequest reveal;
        bool showInfo = false;
        bool operator==(const EditorKey &) const = default;
    };

    using NoteFigures = wenk::NoteFigures;

    // What the window asks of its widgets: whether an editor or any text
    // field has the keyboard, and taking the keyboard from the editor. The
    // window widget installs them; without it nothing has the keyboard.
    struct FocusProbe {
        std::function<bool()> editorHasFocus;
        std::function<bool()> textHasFocus;
        std::function<void()> clearFocus;
    };

    // Services of other parts that are not always present; a missing one
    // makes its command do nothing.
    struct Actions {
        std::function<void(const QString &window)> openWindow;
        std::function<void(const QUuid &)> exportMarkdown;
        std::function<void(const QUuid &)> exportHTML;
        std::function<void(const QUuid &)> print;
        std::function<void(const QUuid &)> revealInFileManager;
        // Shows a file or folder selected in the file manager.
        std::function<void(const QString &path)> revealPath;
        // The file panels of the application: open a folder as the library,
        // export every note, import task lists, clean up unused images.
        std::function<void()> openFolderPanel;
        std::function<void()> exportAll;
        std::function<void()> importReminders;
        std::function<void()> cleanUpImages;
        std::function<QString()> clipboardText;
        // Turns a web page into a note: calls `done` with the new note, or
        // with none and the reason. While none is installed, saving an
        // article says that it is not available yet.
        std::function<void(const QUrl &, std::function<void(std::optional<QUuid>, QString)> done)> clipArticle;
        // Whether a folder (its path as the store names folders) is shared
        // with other people; the sync side installs it. None: no folder is.
        std::function<bool(const QString &folderPath)> isSharedFolder;
    };

    static constexpr int keyStepWindowMs = 100;
    static constexpr int keyRepeatGapMs = 600;
    static constexpr int editorDelayMs = 150;

    explicit MainWindowModel(const Services &services, QObject *parent = nullptr);
    ~MainWindowModel() override;

    NoteStore &store() const { return *m_store; }
    Defaults &defaults() const { return *m_defaults; }
    NoteLocks &locks() const { return *m_locks; }
    AppEvents &events() const { return *m_events; }
    WindowClock &clock() const { return *m_clock; }
    Actions &actions() { return m_actions; }
    void setFocusProbe(FocusProbe probe) { m_probe = std::move(probe); }

    // The first appearance: appearance, the root folder of a folder
    // library, the last open note (or the first), the list's focus.
    void appear();

    // ---- State ----

    const SidebarItem &sidebar() const { return m_sidebar; }
    const std::optional<QUuid> &selection() const { return m_selection; }
    const std::optional<QUuid> &editorNote() const { return m_editorNote; }
    const QSet<QUuid> &marked() const { return m_marked; }
    const QString &search() const { return m_search; }
    const std::optional<QString> &scope() const { return m_scope; }
    Columns columns() const { return m_columns; }
    bool showInfo() const { return m_showInfo; }
    bool showQuickOpen() const { return m_showQuickOpen; }
    const QString &quickOpenQuery() const { return m_quickOpenQuery; }
    const std::optional<QString> &keyHint() const { return m_keyHint; }
    const std::optional<QString> &savingArticle() const { return m_savingArticle; }
    const std::optional<QList<QUuid>> &moving() const { return m_moving; }
    const std::optional<WindowPrompt> &prompt() const { return m_prompt; }
    const QString &promptText() const { return m_promptText; }
    const std::optional<ListFocus> &listFocus() const { return m_listFocus; }
    const PlaceHistory &history() const { return m_nav; }
    bool navigatingHistory() const { return m_navigatingHistory; }
    const std::optional<QString> &pendingFilePath() const { return m_pendingFilePath; }
    FocusRequest focusRequest() const { return m_focus; }
    RevealRequest revealRequest() const { return m_reveal; }
    bool isLoading() const;

    // The process-wide copy of the list focus that key handlers read.
    static std::optional<ListFocus> currentListFocus();
    static void setCurrentListFocus(std::optional<ListFocus> focus);

    void setSidebar(const SidebarItem &item);
    void setSelection(const std::optional<QUuid> &id);
    void setMarked(const QSet<QUuid> &ids);
    void setSearch(const QString &text);
    void setScope(const std::optional<QString> &scope);
    void setColumns(Columns columns);
    // What the split view's own controls may write: never the editor alone,
    // and nothing while the editor is alone.
    Columns columnVisibility() const;
    void setColumnVisibility(Columns columns);
    void setShowInfo(bool shown);
    void setShowQuickOpen(bool shown);
    void setQuickOpenQuery(const QString &query);
    void setKeyHint(const std::optional<QString> &hint);
    void setMoving(const std::optional<QList<QUuid>> &ids);
    void setListFocus(const std::optional<ListFocus> &focus);

    // ---- Preferences and appearance ----

    QString themeID() const;
    SortOrder sortOrder() const;
    // The theme for the system's light or dark appearance.
    Theme theme() const;
    EditorStyle editorStyle() const;
    // The appearance the windows are held to: none follows the system.
    std::optional<ColorScheme> appearanceOverride() const;

    // ---- Derived ----

    // The note list's content.
    QList<Note> visibleNotes() const;
    // The to-do list's notes: live notes of the scope with to-do lines.
    QList<Note> todoNotes() const;
    bool listShowsTodos() const { return m_sidebar.kind() == SidebarItem::Kind::todo; }

    // ---- The editor ----

    // The note the editor column is for: the loaded note, else the selection.
    std::optional<QUuid> editorTarget() const;
    EditorContent editorContent() const;
    EditorKey editorKey() const;
    // The editor's edits: a note's new whole text goes to the store's typing
    // path; an open locked note's text is sealed through the locks, and when
    // that fails the failure is shown and the edit kept.
    void edit(const QUuid &id, const QString &text);
    // Whether a note can be made from the editor's selection.
    bool canMakeNoteFromSelection() const;
    // Words, characters, reading time and preview; none for a locked note that is not open.
    std::optional<NoteFigures> figures(const QUuid &id) const;
    // The open text of a locked note: an edit kept after sealing failed, else
    // the lock service's; none while the note is closed.
    std::optional<QString> unlockedText(const QUuid &id) const;

    // ---- Selection, focus and editor loading ----

    std::optional<QUuid> restoreLastOpenNote() const;
    void showNote(const QUuid &id);
    void focusEditor();
    void newNote();
    void createNoteTitled(const QString &title);
    void createNoteWithText(const QString &text);
    void selectTask(const QUuid &id, int line);
    void openTask(const QUuid &id, int line);
    // The note list reports each keyboard step, before it selects.
    void noteKeyStep(bool autoRepeat = false);
    void stepSelection(int delta);
    void recordPlaceSoon();
    void revealLine(int line);
    void requestEditorFocus(bool caretAtTitle);

    // ---- Place history ----

    void recordPlace();
    void stepPlaceHistory(bool backwards);
    bool isPlaceValid(const Place &place) const;
    void endHistoryNavigation();

    // ---- Focus between panes: 0 sidebar, 1 list, 2 editor ----

    int currentPane() const;
    void cyclePane(int delta);
    void focusPane(int pane);
    void focusList();
    void leaveEditor();

    // ---- Layout ----

    void cycleColumns(Columns first, Columns second);

    // ---- Prompts ----

    void openPrompt(const WindowPrompt &prompt, const QString &text);
    void setPromptText(const QString &text);
    void confirmPrompt();
    void cancelPrompt();

    // ---- Favourites, folders, articles, reveal, moving ----

    void openFavorite(const QString &key);
    void renameFolder(const QString &path, const QString &name);
    void saveArticle(const QString &text);
    void revealInTree();
    void moveMovingNotes(const QString &folder);

Q_SIGNALS:
    // After any change of the window's state; the fine-grained ones follow.
    void changed();
    void sidebarChanged();
    void selectionChanged();
    void markedChanged();
    void searchChanged();
    void columnsChanged();
    void listFocusChanged();
    void promptChanged();
    void overlaysChanged();
    void historyChanged();
    void loadingChanged();
    // The visible notes may differ.
    void listChanged();
    // The editor column's inputs changed (its key differs).
    void editorChanged();
    // The theme or the editor style changed.
    void appearanceChanged();

private:
    void storeMaybeChanged();
    void onLoadingChanged(bool loading);
    void onSidebarChanged();
    void onSelectionLeft(const std::optional<QUuid> &old);
    void onSelectionChanged();
    void onNotesChanged();
    void onLibraryChanged();
    void chooseSelection();
    void setEditorNote(const std::optional<QUuid> &id);
    void discardEmptyNewNote(const std::optional<QUuid> &id);
    void emitEditorIfChanged();
    void later(std::function<void()> work);
    void afterTwoTurns(std::function<void()> work);
    void applyPendingFile();
    std::optional<QUuid> firstVisible() const;
    bool hasFolders() const;

    NoteStore *m_store;
    Defaults *m_defaults;
    SystemAppearance *m_appearance;
    WindowClock *m_clock;
    NoteLocks *m_locks;
    AppEvents *m_events;
    Actions m_actions;
    FocusProbe m_probe;

    SidebarItem m_sidebar = SidebarItem::notes();
    std::optional<QUuid> m_selection;
    std::optional<QUuid> m_editorNote;
    int m_editorWork = 0;
    qint64 m_lastKeyStep;
    qint64 m_previousKeyStep;
    bool m_stepIsRepeat = false;
    QSet<QUuid> m_marked;
    QString m_search;
    FocusRequest m_focus;
    Columns m_columns = Columns::all;
    bool m_showInfo = false;
    bool m_showQuickOpen = false;
    QString m_quickOpenQuery;
    std::optional<QString> m_keyHint;
    PlaceHistory m_nav;
    bool m_navigatingHistory = false;
    std::optional<QString> m_pendingFilePath;
    std::optional<QUuid> m_pendingNote;
    std::optional<QString> m_savingArticle;
    std::optional<QString> m_scope;
    RevealRequest m_reveal;
    std::optional<WindowPrompt> m_prompt;
    std::optional<QList<QUuid>> m_moving;
    QString m_promptText;
    std::optional<ListFocus> m_listFocus;

    // Edits of open locked notes that could not be sealed, kept for the editor.
    QHash<QUuid, QString> m_keptLockedEdits;

    // What the store looked like when last seen.
    bool m_seenLoading = false;
    int m_seenVersion = -1;
    bool m_seenFolderLibrary = false;
    std::optional<QString> m_seenRoot;
    bool m_storeCheckQueued = false;
    std::optional<EditorKey> m_lastEditorKey;
};

} // namespace wenk
