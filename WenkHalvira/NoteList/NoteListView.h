#pragma once

#include "Appearance/Theme.h"
#include "Keys/KeyRouter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPoint>
#include <QTimer>

namespace wenk {

class NoteCardDelegate;
class NoteListModel;

// The scrolling list of note cards and folder rows. It draws the list
// model through the card delegate and turns clicks, keys, drags, drops and
// context menus into the model's operations; it keeps no state of its own
// beyond a drag being started.
class NoteListView : public QListView {
    Q_OBJECT
public:
    explicit NoteListView(NoteListModel &model, QWidget *parent = nullptr);

    NoteListModel &listModel() const { return m_model; }
    NoteCardDelegate *delegate() const { return m_delegate; }
    static constexpr int arrivalMs = 260;
    bool isAnimating() const { return !m_arriving.isEmpty(); }
    void setTheme(const Theme &theme);
    void setShowFileNames(bool shown);
    // Whether the list draws itself with the keyboard's highlight colours.
    void setListFocused(bool focused);

    // The menu a right click on this row shows (tests read its entries).
    class QMenu *contextMenuFor(int row);

    // The list's keys while it has the keyboard: arrows, Return, Escape,
    // Backspace and Delete, Ctrl+A, Ctrl+Up. The window's key router offers
    // them here before any shortcut; whether the key was used.
    bool handleKey(const QKeyEvent &event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions actions) override;

private:
    QString folderAt(const QPoint &position) const;
    void clearDropTarget();
    double arrival(int row) const;

    NoteListModel &m_model;
    NoteCardDelegate *m_delegate;
    Theme m_theme = Theme::paper();
    QPoint m_pressAt;
    int m_pressRow = -1;
    QString m_dropFolder;
    // Rows arriving after a small change, by row identifier, with their start.
    QHash<QString, qint64> m_arriving;
    QElapsedTimer m_clock;
    QTimer m_tick;
    KeyRouter m_keys{this};
};

} // namespace wenk
