#pragma once

#include "Appearance/Theme.h"
#include "Keys/KeyRouter.h"
#include "Todos/TodoListModel.h"

#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;


namespace wenk {

class TodoRowDelegate;

// The scrolling list of the To-dos pane: clicks, the box, double clicks,
// the row menu, dragging rows onto rows, the drop indicator and the pinned
// section header drawn over the rows.
class TodoList : public QListView {
    Q_OBJECT
public:
    TodoList(TodoListModel &model, TodoRowDelegate &delegate, QWidget *parent = nullptr);

    // The rectangle of a row in the viewport; empty when there is none.
    QRect rowRect(int row) const;
    // The menu of a to-do row, as it would open.
    QMenu *makeMenu(const QString &itemID, QWidget *parent);
    // The key handler used when no key router runs ahead of the list.
    std::function<bool(const QKeyEvent &)> keyHandler;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const TodoRow *rowAt(const QPoint &point, int *index = nullptr) const;
    void beginDrag(const QString &itemID);

    TodoListModel &m_model;
    TodoRowDelegate &m_delegate;
    QPoint m_pressAt;
    QString m_pressed;
    bool m_pressOnBox = false;
};

// The To-dos pane: the title and scope row, the quick-add bar and the list,
// drawn in the theme's list colours. Sheets for the row menu's "pick"
// commands open window-modal over it. The list's keys arrive through the
// pane's key router while the list owns the keyboard.
class TodoListView : public QWidget {
    Q_OBJECT
public:
    explicit TodoListView(TodoListModel &model, QWidget *parent = nullptr);
    ~TodoListView() override;

    TodoListModel &model() const { return m_model; }
    TodoList *list() const { return m_list; }
    QLineEdit *draftField() const { return m_draft; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *scopeLabel() const { return m_scope; }
    QLabel *openLabel() const { return m_open; }
    TodoRowDelegate &delegate() const { return *m_delegate; }
    // The sheet open for the row menu's pick, or null.
    QDialog *sheet() const { return m_sheet; }

    void setTheme(const Theme &theme);
    // The list's keys, behind the gate: only while the list owns the
    // keyboard of the active window and no text field has it.
    bool handleKey(const QKeyEvent &event);
    void submitDraft();
    void cancelDraft();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshHeader();
    void followPicking();
    void followSelection();

    TodoListModel &m_model;
    std::unique_ptr<TodoRowDelegate> m_delegate;
    Theme m_theme;
    QLabel *m_title;
    QLabel *m_scope;
    QLabel *m_open;
    QWidget *m_bar;
    QLabel *m_plus;
    QLineEdit *m_draft;
    TodoList *m_list;
    KeyRouter m_router;
    QPointer<QDialog> m_sheet;
    QString m_sheetFor;
};

} // namespace wenk
