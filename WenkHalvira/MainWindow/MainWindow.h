#pragma once

#include "Store/FolderScan.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QLabel;
class QListView;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;

namespace wenk {

class CommandRouter;
class CountsReveal;
class FolderPicker;
class QuickOpenModel;
class QuickOpenView;
class EmptyEditor;
class MainWindowModel;
class NoteListPane;
class PromptDialog;
class SidebarModel;
class SidebarView;
class TodoListModel;
class TodoListView;

// The main window: sidebar, list and editor columns in a splitter (or the
// editor alone), the overlays and the prompt, all drawn from the window's
// model. The sidebar column is the SidebarView and the list column the note
// list pane; the editor is plugged in with setDetailWidget.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultWindowSize{1260, 820};
    static constexpr QSize minimumWindowSize{860, 540};
    // Column widths: minimum, ideal, maximum.
    static constexpr int sidebarWidths[3] = {190, 224, 320};
    static constexpr int listWidths[3] = {250, 310, 460};

    explicit MainWindow(MainWindowModel &model, QWidget *parent = nullptr);
    ~MainWindow() override;

    MainWindowModel &model() const { return m_model; }

    // The editor pane of the detail column: shown whenever the window has a
    // note, locked or not. The window takes ownership; it listens to the
    // model's editorChanged() and reads editorContent() itself.
    void setDetailWidget(QWidget *editor);
    QWidget *detailWidget() const { return m_editor; }

    QSplitter *splitter() const { return m_splitter; }
    QWidget *sidebarColumn() const { return m_sidebar; }
    QWidget *listColumn() const { return m_listColumn; }
    QStackedWidget *detailColumn() const { return m_detail; }
    QListView *noteList() const { return m_list; }
    NoteListPane *notePane() const { return m_notes; }
    // The To-dos pane while the to-do place is shown, else null.
    TodoListView *todoPane() const { return m_todoPane; }
    // The one reveal of counts (Ctrl held alone) for the sidebar, the note
    // list's header and the To-dos pane, faded in and out together.
    void followCountsReveal(CountsReveal &reveal);
    void setCountsOpacity(double opacity);
    QListView *sidebarList() const;
    SidebarView *sidebarView() const { return m_sidebarView; }
    SidebarModel *sidebarModel() const { return m_sidebarModel; }
    EmptyEditor *emptyEditor() const { return m_empty; }
    PromptDialog *promptDialog() const { return m_prompt; }
    QLabel *keyHintLabel() const { return m_keyHint; }
    QLabel *scanNoticeLabel() const { return m_scanNotice; }
    // What the window says when a folder had more note files than are listed.
    // What the window says of a folder whose scan left note files out: `leftOut`
    // past the file cap, `skipped` for what they are.
    static QString scanNoticeText(const QString &folder, int leftOut,
                                  const QList<FolderScan::LeftOutFile> &skipped = {});
    QLabel *loadingOverlay() const { return m_loading; }
    // The move-to-folder overlay while notes wait to be moved, else null.
    FolderPicker *folderPicker() const;
    // The command bar while it is shown, else null.
    QuickOpenView *commandBar() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyColumns();
    void applyTheme();
    void refreshList();
    void refreshEditor();
    void refreshOverlays();
    void showScanNotice();
    void followMoving();
    void followQuickOpen();
    void followListFocus();
    void placeOverlays();
    void splitterMoved();

    MainWindowModel &m_model;
    QSplitter *m_splitter;
    QWidget *m_sidebar;
    SidebarModel *m_sidebarModel;
    SidebarView *m_sidebarView;
    QWidget *m_listColumn;
    QListView *m_list;
    NoteListPane *m_notes;
    std::unique_ptr<TodoListModel> m_todoModel;
    TodoListView *m_todoPane = nullptr;
    double m_countsOpacity = 0;
    QLabel *m_loading;
    QStackedWidget *m_detail;
    EmptyEditor *m_empty;
    QPlainTextEdit *m_standIn;
    QPointer<QWidget> m_editor;
    QLabel *m_keyHint;
    QLabel *m_toast;
    QLabel *m_scanNotice;
    PromptDialog *m_prompt;
    QPointer<QWidget> m_picker;
    QPointer<QWidget> m_focusBeforeOverlay;
    QPointer<QWidget> m_bar;
    std::unique_ptr<QuickOpenModel> m_barModel;
    bool m_applying = false;
    int m_sidebarWidth = sidebarWidths[1]; // the columns' widths while last shown
    int m_listWidth = listWidths[1];

    int m_lastFocusToken = 0;
};

} // namespace wenk
