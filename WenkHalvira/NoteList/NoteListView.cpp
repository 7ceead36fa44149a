/*
 * Draws a list model's rows through a card delegate and turns presses, keys, drags, drops and menu
 * requests into calls on that model. Qt's own selection, editing and drag start are switched off,
 * so highlighting is left to the model and the delegate. A press on a row is remembered until a
 * drag uses it up or a release or double click clears it. The folder under a drag is remembered
 * too, so its highlight can be taken away when the pointer moves on. While newly arrived rows
 * animate, a timer keeps repainting the viewport.
 */
#include "NoteList/NoteListView.h"

#include "Model/SidebarItem.h"
#include "NoteList/ListGlyphs.h"
#include "NoteList/NoteCardDelegate.h"
#include "NoteList/NoteListModel.h"
#include "NoteList/NoteMenus.h"
#include "Window/MainWindowModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

NoteListView::NoteListView(NoteListModel &model, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new NoteCardDelegate(model, this))
{
    setModel(&model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Rows are laid out 400 at a time with event handling in between, so a long list does not
    // freeze the window while it is measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setMouseTracking(false);
    setAcceptDrops(true);
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_Hover, false);
    setViewportMargins(0, 0, 0, 12);

    connect(&model, &NoteListModel::cursorMoved, this, [this](int row) {
        scrollTo(m_model.index(row), QAbstractItemView::EnsureVisible);
    });
    connect(&model, &NoteListModel::centreRow, this, [this](int row) {
        scrollTo(m_model.index(row), QAbstractItemView::PositionAtCenter);
    });
    connect(&model, &NoteListModel::highlightChanged, viewport(), qOverload<>(&QWidget::update));

    // Only while the list itself has the keyboard.
    m_keys.setHandler([this](const QKeyEvent &event) { return QApplication::focusWidget() == this && handleKey(event); });

    // Arrival times are readings of this one clock, so it must be running before the first row
    // arrives.
    m_clock.start();
    m_tick.setInterval(16);
    m_delegate->setArrival([this](int row) { return arrival(row); });
    connect(&model, &NoteListModel::rowsArrived, this, [this](const QList<int> &rows) {
        // The key is the row's identifier and not its number, so a card keeps its own progress
        // when rows above it come or go. A row that arrives again while still animating starts
        // over, because insert replaces its time.
        for (int row : rows) m_arriving.insert(m_model.row(row).id(), m_clock.elapsed());
        m_tick.start();
    });
    connect(&m_tick, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        // Finished entries are dropped before the repaint, and the repaint also happens on the
        // tick that stops the timer, so the last frame draws those rows complete.
        m_arriving.removeIf([now](const auto &entry) { return now - entry.value() >= arrivalMs; });
        if (m_arriving.isEmpty()) m_tick.stop();
        viewport()->update();
    });
}

// Tells how far a row's entrance has run, from 0 at arrival to 1 when finished. A row without an
// entry counts as finished. With arrivalMs at 260, a row that arrived 65 ms ago gives 65 / 260 =
// 0.25. The clamp holds the result at 1 when a paint comes before the tick that removes an expired
// entry.
double NoteListView::arrival(int row) const
{
    if (m_arriving.isEmpty() || row < 0 || row >= m_model.rowCount()) return 1;
    const auto found = m_arriving.constFind(m_model.row(row).id());
    if (found == m_arriving.cend()) return 1;
    return std::clamp(double(m_clock.elapsed() - found.value()) / arrivalMs, 0.0, 1.0);
}

void NoteListView::setTheme(const Theme &theme)
{
    m_theme = theme;
    m_delegate->setTheme(theme);
    QPalette palette = this->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        palette.setColor(role, theme.listBG);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, theme.listText);
    palette.setColor(QPalette::Highlight, theme.listSelection);
    palette.setColor(QPalette::HighlightedText, theme.listText);
    setPalette(palette);
    viewport()->setAutoFillBackground(true);
    viewport()->update();
}

void NoteListView::setShowFileNames(bool shown)
{
    m_delegate->setShowFileNames(shown);
    // A new layout is requested and not just a repaint, so that the delegate is asked for the row
    // sizes again.
    scheduleDelayedItemsLayout();
}

void NoteListView::setListFocused(bool focused)
{
    m_delegate->setFocused(focused);
    viewport()->update();
}

void NoteListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Heights depend on the width (one or two snippet lines).
    scheduleDelayedItemsLayout();
}

// ---- Mouse ----

void NoteListView::mousePressEvent(QMouseEvent *event)
{
    // Cleared before any early return, so a right click or a press on empty space cannot leave an
    // older row ready to be dragged.
    m_pressRow = -1;
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    m_pressAt = event->position().toPoint();
    m_pressRow = index.row();
    const NoteListModel::Row &row = m_model.row(index.row());
    if (row.isFolder) {
        if (m_delegate->disclosureRect(visualRect(index)).contains(m_pressAt)) {
            m_pressRow = -1; // the mark only expands; it neither highlights nor drags
            m_model.toggleExpanded(row.path);
            return;
        }
        // The second argument is the click count: 1 here, 2 from the double click handler.
        m_model.clickFolder(row.path, 1);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    NoteListModel::ClickMode mode = NoteListModel::ClickMode::plain;
    // Control is tested first, so Ctrl+Shift toggles and does not extend a range.
    if (modifiers & Qt::ControlModifier) mode = NoteListModel::ClickMode::toggle;
    else if (modifiers & Qt::ShiftModifier) mode = NoteListModel::ClickMode::range;
    m_model.clickNote(row.note().id, mode);
}

// Qt delivers this in place of the second press, so the first press has already run its single
// click action. That is why the disclosure mark is handled here as well: without it, the second of
// two quick clicks on the mark would open the folder instead of toggling it back.
void NoteListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const NoteListModel::Row &row = m_model.row(index.row());
    if (row.isFolder) {
        if (m_delegate->disclosureRect(visualRect(index)).contains(event->position().toPoint())) {
            m_model.toggleExpanded(row.path);
            return;
        }
        m_model.clickFolder(row.path, 2);
    } else {
        m_model.doubleClickNote(row.note().id);
    }
    m_pressRow = -1;
}

void NoteListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressRow < 0 || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    const int row = m_pressRow;
    // Cleared before exec, which runs its own event loop until the drag ends, so that further
    // moves cannot start a second drag.
    m_pressRow = -1;
    auto *mime = new QMimeData;
    mime->setText(m_model.dragText(row));
    // The drag owns the mime data and Qt disposes of the drag itself, so neither is deleted here.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect rect = visualRect(m_model.index(row));
    QPixmap image = viewport()->grab(rect);
    drag->setPixmap(image);
    // Measured from the row's corner, so the picture stays under the pointer where it was pressed.
    // A press at (40, 130) on a row starting at (0, 100) gives (40, 30).
    drag->setHotSpot(m_pressAt - rect.topLeft());
    drag->exec(Qt::MoveAction);
}

void NoteListView::mouseReleaseEvent(QMouseEvent *) { m_pressRow = -1; }

// Left empty so that Qt's item drag never runs; drags from this list begin in mouseMoveEvent.
void NoteListView::startDrag(Qt::DropActions) {}

// ---- Keys ----

void NoteListView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    m_keys.start();
}

void NoteListView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    m_keys.stop();
}

void NoteListView::keyPressEvent(QKeyEvent *event)
{
    // Keys sent straight here; the router has offered them already when the
    // application's key layers run.
    if (handleKey(*event)) event->accept();
    else event->ignore();
}

bool NoteListView::handleKey(const QKeyEvent &event)
{
    using Key = NoteListModel::Key;
    // The comparisons below are exact, so the keypad flag has to be masked out first; otherwise
    // Enter on the keypad would match nothing. Shift stays in, which means Shift+Up is not taken
    // as Up and is left for others.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    std::optional<Key> mapped;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_A) mapped = Key::selectAll;
    else if (modifiers == Qt::ControlModifier && key == Qt::Key_Up) mapped = Key::enclosingFolder;
    else if (modifiers == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Escape: mapped = Key::escape; break;
        case Qt::Key_Up: mapped = Key::up; break;
        case Qt::Key_Down: mapped = Key::down; break;
        case Qt::Key_Left: mapped = Key::left; break;
        case Qt::Key_Right: mapped = Key::right; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: mapped = Key::enter; break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete: return m_model.deleteSelection(event.isAutoRepeat());
        default: break;
        }
    }
    // An unmapped key gives false without reaching the model, and keyPressEvent then ignores the
    // event so that it can travel on to the parent.
    return mapped && m_model.handleKey(*mapped, event.isAutoRepeat());
}

// ---- Menus ----

QMenu *NoteListView::contextMenuFor(int rowIndex)
{
    // A right click on empty space arrives as row -1 from an invalid index; the null result tells
    // the caller to show nothing.
    if (rowIndex < 0 || rowIndex >= m_model.rowCount()) return nullptr;
    const NoteListModel::Row &row = m_model.row(rowIndex);
    if (row.isFolder) return NoteMenus::toMenu(NoteMenus::folderMenu(m_model, row.path), this);
    const SidebarItem &place = m_model.window().sidebar();
    const std::optional<QString> tag =
        place.kind() == SidebarItem::Kind::tag ? std::optional<QString>(place.path()) : std::nullopt;
    const QSet<QUuid> &marked = m_model.window().marked();
    // The bulk menu needs at least two marked notes with the clicked one among them. A right click
    // on an unmarked note acts on that note alone and leaves the marks out of it.
    if (marked.size() > 1 && marked.contains(row.note().id))
        return NoteMenus::toMenu(NoteMenus::bulkMenu(m_model, marked, tag), this);
    return NoteMenus::toMenu(NoteMenus::noteMenu(m_model, row.note(), tag), this);
}

void NoteListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    QMenu *menu = contextMenuFor(index.row());
    if (!menu) return;
    // popup returns at once, so the menu must delete itself on closing; otherwise each one would
    // stay alive as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- Drops ----

QString NoteListView::folderAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return {};
    const NoteListModel::Row &row = m_model.row(index.row());
    // The prefix keeps a folder's result from being empty whatever its path, so an empty string
    // can stand for "no folder here". Callers cut it off with sliced(7), the length of "folder:",
    // which turns "folder:Work/Plans" back into "Work/Plans".
    return row.isFolder ? u"folder:"_s + row.path : QString();
}

void NoteListView::clearDropTarget()
{
    // The check is needed because slicing seven characters off an empty string is out of range.
    if (!m_dropFolder.isEmpty()) m_model.setDropTarget(false, m_dropFolder.sliced(7));
    m_dropFolder.clear();
    viewport()->update();
}

void NoteListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void NoteListView::dragMoveEvent(QDragMoveEvent *event)
{
    const QString folder = folderAt(event->position().toPoint());
    // Only a change of target touches the model, and the old folder's highlight goes before the
    // new one is set, so two folders are not lit together.
    if (folder != m_dropFolder) {
        clearDropTarget();
        m_dropFolder = folder;
        if (!folder.isEmpty()) m_model.setDropTarget(true, folder.sliced(7));
        viewport()->update();
    }
    if (!folder.isEmpty() && event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void NoteListView::dragLeaveEvent(QDragLeaveEvent *) { clearDropTarget(); }

void NoteListView::dropEvent(QDropEvent *event)
{
    const QString folder = folderAt(event->position().toPoint());
    // A drop comes in place of a leave event, so the highlight has to be cleared here too, whether
    // or not the drop is accepted.
    clearDropTarget();
    if (folder.isEmpty()) return event->ignore();
    const QStringList items = event->mimeData()->text().split(u'\n', Qt::SkipEmptyParts);
    if (m_model.dropOnFolder(items, folder.sliced(7))) event->acceptProposedAction();
    else event->ignore();
}

// ---- Empty state ----

void NoteListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (m_model.rowCount() > 0) return;
    const auto [symbol, message] = m_model.emptyState();
    QPainter painter(viewport());
    const int centreX = viewport()->width() / 2;
    // The symbol is 30 pixels square and centred: in a viewport 300 wide it spans 135 to 165. The
    // message starts 8 pixels below it, at 178.
    ListGlyphs::draw(&painter, symbol, QRectF(centreX - 15, 140, 30, 30), m_theme.listMuted);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(m_theme.listMuted);
    painter.drawText(QRect(0, 140 + 30 + 8, viewport()->width(), 20), Qt::AlignHCenter | Qt::AlignTop, message);
}

} // namespace wenk
