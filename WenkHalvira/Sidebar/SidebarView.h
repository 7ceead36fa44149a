#pragma once

#include "Appearance/Theme.h"
#include "Keys/KeyRouter.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;

namespace wenk {

class SidebarDelegate;
class SidebarDialogs;
class SidebarModel;
struct SidebarRow;

// The sidebar's list: one QListView over the model's flat rows, painted by
// the delegate. A click runs the row (or its chevron, or a header's button)
// on release; favourites can be dragged; rows take drops; a right click
// shows the row's menu. It takes no keys itself: the sidebar's key monitor
// moves the cursor, and every other key goes on to the window.
class SidebarList : public QListView {
    Q_OBJECT
public:
    SidebarList(SidebarModel &model, QWidget *parent = nullptr);

    SidebarModel &sidebar() const { return m_model; }
    SidebarDelegate *delegate() const { return m_delegate; }
    // The row under a point of the viewport, or -1.
    int rowAt(const QPoint &point) const;
    // The menu of a row, as shown by a right click (the caller owns it).
    QMenu *makeMenu(const QString &id, QWidget *parent);
    // The sidebar's key handler, for a key sent straight to the list (the
    // application's key router takes it first when its layers run).
    std::function<bool(const QKeyEvent &)> keyHandler;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startDrag(Qt::DropActions actions) override;

    SidebarModel &m_model;
    SidebarDelegate *m_delegate;
    int m_pressedRow = -1;
    QPoint m_pressedAt;
    bool m_dragging = false;
};

// The first column of the main window: a clear strip, the list
// of places, and the footer with the theme menu and the settings button; the
// sidebar's dialogs and its key router.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(SidebarModel &model, QWidget *parent = nullptr);
    ~SidebarView() override;

    SidebarModel &model() const { return m_model; }
    SidebarList *list() const { return m_list; }
    SidebarDialogs *dialogs() const { return m_dialogs; }
    QToolButton *themeButton() const { return m_themeButton; }
    QMenu *themeMenu() const;
    // Shows the theme menu at its button, fitted to the screen.
    void popUpThemeMenu();
    QToolButton *settingsButton() const { return m_settingsButton; }
    const KeyRouter &keyRouter() const { return m_keys; }

    void setTheme(const Theme &theme);
    // Opens the settings window; the footer's button does nothing without it.
    void setOpenSettings(std::function<void()> open) { m_openSettings = std::move(open); }

    // The sidebar's key handler for one key press sent to `receiver`:
    // used only while the sidebar has the list focus and the key goes to the
    // sidebar (or to its window with nothing focused), in the active window,
    // with no text field taking it and no modal dialog open.
    bool handleKey(const QWidget *receiver, const QKeyEvent &event);
    bool wouldHandleKey(const QWidget *receiver, const QKeyEvent &event) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void paintSymbols();

    SidebarModel &m_model;
    SidebarList *m_list;
    QWidget *m_footer;
    QToolButton *m_themeButton;
    QToolButton *m_settingsButton;
    QMenu *m_themeMenu;
    SidebarDialogs *m_dialogs;
    KeyRouter m_keys{this};
    std::function<void()> m_openSettings;
    Theme m_theme;
};

} // namespace wenk
