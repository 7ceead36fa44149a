/*
 * Puts the sidebar on screen as a column: the list of rows, a footer with the theme and settings
 * buttons, and the dialogs. The list turns presses, drags, drops and menu requests into calls on
 * the model, addressing rows by identifier, and the model decides what they do. Keys arrive
 * through the key watcher or the list's own key event; both end in the same check before the model
 * sees them. The watcher runs only between show and hide. Theme changes go from the column down to
 * list, delegate and icons.
 */
#include "Sidebar/SidebarView.h"
#include "Appearance/PlainText.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemeMenu.h"
#include "Keys/KeyChord.h"
#include "Platform/Defaults.h"
#include "Sidebar/SidebarDelegate.h"
#include "Sidebar/SidebarDialogs.h"
#include "Sidebar/SidebarKeys.h"
#include "Sidebar/SidebarModel.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

// ---- The list ----

SidebarList::SidebarList(SidebarModel &model, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new SidebarDelegate(model, this))
{
    setModel(&model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because each row carries its selected state as a field,
    // which the model works out.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Moves are reported without a button held too, so mouseMoveEvent() has to check the buttons
    // itself.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The view's built-in dragging is off; favourites are dragged from mouseMoveEvent() instead.
    setDragEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    setViewportMargins(0, 0, 0, 16);
    connect(&model, &SidebarModel::scrollToRow, this, [this](int row) {
        scrollTo(m_model.index(row), QAbstractItemView::EnsureVisible);
    });
}

int SidebarList::rowAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

// Returns null when the row has no menu, so callers must check. Otherwise the menu belongs to the
// parent unless the caller deletes it first.
QMenu *SidebarList::makeMenu(const QString &id, QWidget *parent)
{
    const QList<SidebarModel::MenuItem> items = m_model.menu(id);
    if (items.isEmpty()) return nullptr;
    auto *menu = new QMenu(parent);
    for (const SidebarModel::MenuItem &item : items) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(PlainText::menuItem(item.title));
        action->setEnabled(item.enabled);
        action->setProperty("destructive", item.destructive);
        // The action is copied into the connection because the list of items is gone by the time
        // the menu is used.
        connect(action, &QAction::triggered, this, [run = item.action] {
            if (run) run();
        });
    }
    return menu;
}

void SidebarList::mousePressEvent(QMouseEvent *event)
{
    // Any click in the list hides the cursor's highlight.
    m_model.tapped();
    m_dragging = false;
    // Other buttons record no row, so their release activates nothing.
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    m_pressedAt = event->position().toPoint();
    // The event ends here without reaching QListView, whose own press handling would compete with
    // the click logic of this class.
    event->accept();
}

void SidebarList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // No double-click behaviour of its own: the second click is a click.
    mousePressEvent(event);
}

void SidebarList::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressedRow < 0 || m_dragging) return;
    // Horizontal and vertical travel are added up: with a drag distance of 10, moving 6 across and
    // 4 down starts the drag.
    if ((event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
    // The rows may have been rebuilt since the press, so the remembered index is checked against
    // the present list.
    if (m_pressedRow >= m_model.rows().size()) return;
    const SidebarRow row = m_model.rows()[m_pressedRow];
    if (row.kind != SidebarRow::Kind::favorite) return;
    // Both are set before exec(), which runs its own event loop until the drop: no second drag can
    // start from this press, and its release does not count as a click.
    m_dragging = true;
    m_pressedRow = -1;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    // Cuts the four characters of "fav:" off the row identifier, leaving the favourite's key.
    data->setText(SidebarModel::favoritePayload(row.id.mid(4)));
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void SidebarList::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is used up whatever follows, so one press leads to one click at most.
    const int pressed = std::exchange(m_pressedRow, -1);
    if (event->button() != Qt::LeftButton || m_dragging || pressed < 0) return;
    const QPoint at = event->position().toPoint();
    // Press and release must hit the same row; sliding off before letting go cancels the click.
    if (rowAt(at) != pressed || pressed >= m_model.rows().size()) return;
    // A copy, because the model may replace its rows while it carries out the click.
    const SidebarRow row = m_model.rows()[pressed];
    const QRect cell = visualRect(m_model.index(pressed));
    if (row.isHeader()) {
        // A header responds only on its button; a click on its title does nothing.
        if (SidebarDelegate::headerButtonRect(row, cell).contains(at)) m_model.pressHeaderButton(row.id);
        return;
    }
    // The chevron opens or closes the node and does not run the row.
    if (SidebarDelegate::chevronRect(row, cell).contains(at)) m_model.toggleExpanded(row.id);
    else m_model.activate(row.id);
}

void SidebarList::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos());
    if (row < 0 || row >= m_model.rows().size()) return;
    // exec() returns once the menu is closed, and the pointer then deletes it; otherwise menus
    // would pile up under the list until it is destroyed.
    std::unique_ptr<QMenu> menu(makeMenu(m_model.rows()[row].id, this));
    if (menu) menu->exec(event->globalPos());
}

void SidebarList::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the presence of text is checked here, since the row is not settled yet. Without
    // accepting the enter event, Qt would send no move events, where each row is judged.
    if (event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void SidebarList::dragMoveEvent(QDragMoveEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    const QStringList items = SidebarModel::dropItems(*event->mimeData());
    // No drop highlight: the pointer alone says whether the row takes it.
    if (row >= 0 && m_model.acceptsDrop(m_model.rows()[row].id, items)) event->acceptProposedAction();
    else event->ignore();
}

void SidebarList::dropEvent(QDropEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row < 0) {
        event->ignore();
        return;
    }
    // Copied before the drop, which can change the rows it was read from.
    const QString id = m_model.rows()[row].id;
    // Distance from the row's top, as the model expects: a drop at 130 on a row that starts at 120
    // gives 10.
    const qreal y = event->position().y() - visualRect(m_model.index(row)).top();
    if (m_model.drop(id, SidebarModel::dropItems(*event->mimeData()), y)) event->acceptProposedAction();
    else event->ignore();
}

void SidebarList::keyPressEvent(QKeyEvent *event)
{
    // The key router took what the sidebar uses; the rest goes to the window.
    if (keyHandler && keyHandler(*event)) event->accept();
    else event->ignore();
}

// Left empty so that the base class cannot start a drag with its own data.
void SidebarList::startDrag(Qt::DropActions) {}

// ---- The column ----

SidebarView::SidebarView(SidebarModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_theme(Theme::paper())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *strip = new QWidget(this);
    strip->setFixedHeight(1);
    layout->addWidget(strip);
    m_list = new SidebarList(model, this);
    layout->addWidget(m_list, 1);

    m_footer = new QWidget(this);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(18, 12, 18, 12);
    footer->setSpacing(14);
    m_themeButton = new QToolButton(m_footer);
    m_themeButton->setToolTip(u"Theme"_s);
    m_themeButton->setAutoRaise(true);
    m_themeButton->setStyleSheet(u"QToolButton { border: none; padding: 2px; }"_s);
    m_themeMenu = new QMenu(m_themeButton);
    ThemeMenu::forPreference(m_themeMenu, model.window().defaults());
    connect(m_themeButton, &QToolButton::clicked, this, &SidebarView::popUpThemeMenu);
    m_settingsButton = new QToolButton(m_footer);
    m_settingsButton->setToolTip(
        u"Settings (%1)"_s.arg(KeyTable::chordFor({KeyAction::Kind::app, u"settings"_s}).text()));
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setStyleSheet(u"QToolButton { border: none; padding: 2px; }"_s);
    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        // Does nothing until a settings callback has been set.
        if (m_openSettings) m_openSettings();
    });
    for (QToolButton *button : {m_themeButton, m_settingsButton}) {
        button->setIconSize(QSize(16, 16));
        // Clicking a footer button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        footer->addWidget(button);
    }
    footer->addStretch(1);
    layout->addWidget(m_footer);

    m_dialogs = new SidebarDialogs(model, this);
    // The keys go to the focus widget, or to the window when nothing has it.
    m_keys.setHandler([this](const QKeyEvent &event) {
        const QWidget *receiver = QApplication::focusWidget();
        return handleKey(receiver ? receiver : window(), event);
    });
    // Keys delivered to the list itself pass the same check as those from the watcher.
    m_list->keyHandler = [this](const QKeyEvent &event) { return handleKey(m_list, event); };

    // A chooser that was installed before the view was made is kept.
    if (!model.services().chooseLibraryFolder) {
        model.services().chooseLibraryFolder = [this] {
            const QString folder = QFileDialog::getExistingDirectory(
                window(), u"Choose a folder of Markdown or text files. Wenk Halvira edits the files in place."_s);
            // A cancelled dialog returns an empty string and leaves the library as it is.
            if (!folder.isEmpty()) m_model.store().openFolder(folder);
        };
    }
    // Has to come after the list and both buttons exist, because setTheme() uses all of them.
    setTheme(m_theme);
}

SidebarView::~SidebarView() = default;

void SidebarView::setTheme(const Theme &theme)
{
    m_theme = theme;
    QPalette palette = this->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, theme.sidebarBG);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, theme.sidebarText);
    palette.setColor(QPalette::PlaceholderText, theme.sidebarMuted);
    palette.setColor(QPalette::Highlight, theme.sidebarSelection);
    palette.setColor(QPalette::HighlightedText, theme.sidebarText);
    setPalette(palette);
    setAutoFillBackground(true);
    m_list->setPalette(palette);
    m_list->viewport()->setPalette(palette);
    m_list->viewport()->setAutoFillBackground(true);
    m_list->delegate()->setTheme(theme);
    // The icons are pixmaps with the colour already in them, so a new palette alone would not
    // recolour them.
    paintSymbols();
    m_list->viewport()->update();
}

void SidebarView::paintSymbols()
{
    const qreal ratio = devicePixelRatioF();
    m_themeButton->setIcon(QIcon(SymbolIcons::pixmap(u"paintpalette"_s, 16, m_theme.sidebarMuted, ratio)));
    m_settingsButton->setIcon(QIcon(SymbolIcons::pixmap(u"slider.horizontal.3"_s, 16, m_theme.sidebarMuted, ratio)));
}

void SidebarView::popUpThemeMenu()
{
    // Opens at its button, above it (the button sits at the window's foot),
    // as tall as the room there allows; a longer menu scrolls.
    const QPoint top = m_themeButton->mapToGlobal(QPoint(0, 0));
    QRect screen = m_themeButton->screen()->availableGeometry();
    // With the button's top at 700, its height 20 and a screen from 0 to 799, there are 696 points
    // above and 75 below. A menu 300 high then opens above, with its top at 400.
    const int above = top.y() - screen.top() - 4;
    const int below = screen.bottom() - (top.y() + m_themeButton->height()) - 4;
    const int room = std::max(above, below);
    m_themeMenu->setMaximumHeight(room);
    // The capped height is used for placing the menu, so that its lower edge meets the button even
    // when it has to scroll.
    const int height = std::min(m_themeMenu->sizeHint().height(), room);
    m_themeMenu->popup(above >= below ? QPoint(top.x(), top.y() - height)
                                      : QPoint(top.x(), top.y() + m_themeButton->height()));
}

QMenu *SidebarView::themeMenu() const { return m_themeMenu; }

// Only answers the question and changes nothing; handleKey() asks it before passing a key to the
// model.
bool SidebarView::wouldHandleKey(const QWidget *receiver, const QKeyEvent &event) const
{
    // This is the window's notion of which list is active, which is separate from the Qt focus
    // widget checked below.
    if (MainWindowModel::currentListFocus() != ListFocus::sidebar) return false;
    if (!isVisible() || !receiver || receiver->window() != window()) return false;
    if (QApplication::activeModalWidget()) return false;
    // When the application reports no active window, the key is still allowed through.
    if (QApplication::activeWindow() && QApplication::activeWindow() != window()) return false;
    // The key goes to the sidebar, or to its window with nothing focused:
    // typing in a text field or the editor never moves the sidebar cursor.
    if (receiver != window() && !isAncestorOf(receiver)) return false;
    // Text and number fields inside the sidebar need the arrows and Return for themselves.
    if (qobject_cast<const QTextEdit *>(receiver) || qobject_cast<const QPlainTextEdit *>(receiver)
        || qobject_cast<const QLineEdit *>(receiver) || qobject_cast<const QAbstractSpinBox *>(receiver))
        return false;
    if (SidebarModel::navigationKey(event.key()) == SidebarModel::NavKey::other) return false;
    // The keypad modifier is deliberately absent from this list, or keypad Enter would be refused.
    return !(event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool SidebarView::handleKey(const QWidget *receiver, const QKeyEvent &event)
{
    if (!wouldHandleKey(receiver, event)) return false;
    // Returns whether the model used the key; on false it is left for others to handle.
    return m_model.handleKey(SidebarModel::navigationKey(event.key()), event.modifiers());
}

void SidebarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    SidebarKeys::lastInputWasKey(); // watching from now on, ahead of the key layers
    m_keys.start();
}

void SidebarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Ends what showEvent() started, so a hidden sidebar does not go on watching keys.
    m_keys.stop();
}

} // namespace wenk
