#include "Todos/TodoListView.h"
#include "Appearance/PlainText.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemePalette.h"
#include "Todos/TodoRowDelegate.h"
#include "Todos/TodoSheets.h"
#include "Window/MainWindowModel.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Walks the entries in order and calls itself for submenus. The separator test comes first, so an
// entry with an empty title becomes a separator even if it has children or an action.
void fillMenu(QMenu *menu, const QList<TodoListModel::MenuEntry> &entries)
{
    for (const auto &entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
        } else if (!entry.children.isEmpty()) {
            fillMenu(menu->addMenu(PlainText::menuItem(entry.title)), entry.children);
        } else {
            QAction *action = menu->addAction(PlainText::menuItem(entry.title));
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // Copied by value, because the entries belong to the caller and may be gone by the
            // time the item is chosen.
            const auto run = entry.action;
            // After the menu has closed, so a sheet it opens is not under it.
            QObject::connect(action, &QAction::triggered, menu, [run] {
                // The queued call is bound to the application object rather than to the menu, so
                // it still runs when the menu has been deleted on closing. An entry without an
                // action does nothing.
                if (run) QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
            });
        }
    }
}

// The pane's colours for widgets that draw with the palette.
QPalette themed(QPalette palette, const Theme &theme)
{
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::AlternateBase})
        palette.setColor(role, theme.listBG);
    palette.setColor(QPalette::Base, theme.isDark ? theme.listSelection : theme.editorBG);
    palette.setColor(QPalette::Button, theme.listSelection);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        palette.setColor(role, theme.listText);
    palette.setColor(QPalette::PlaceholderText, theme.listMuted);
    palette.setColor(QPalette::Highlight, theme.accent);
    palette.setColor(QPalette::HighlightedText, theme.isDark ? theme.editorBG : QColor(Qt::white));
    return palette;
}

// The quick-add bar's rounded fill, painted by hand: a style sheet's fill
// is drawn wrongly once the pane sits in the window's columns.
class RoundedFill : public QWidget {
public:
    using QWidget::QWidget;
    // Assigning this repaints nothing by itself; setTheme calls update() after changing it.
    QColor fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// ---- The list ----

TodoList::TodoList(TodoListModel &model, TodoRowDelegate &delegate, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(delegate)
{
    setModel(&model);
    setItemDelegate(&delegate);
    // Rows differ in height, so one row's height must not be used for all.
    setUniformItemSizes(false);
    // Rows are measured a batch at a time, so the first screenful is drawn
    // before the rest of a long list is laid out.
    setLayoutMode(QListView::Batched);
    setBatchSize(120);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model keeps the selection as a to-do's id, which survives a rebuild of the rows. Qt's
    // own selection by index stays off so there are not two.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // paintEvent draws the indicator itself, from the model's drop target.
    setDropIndicatorShown(false);
    setViewportMargins(0, 0, 0, 16);
    // These signals ask for a repaint of the whole viewport, not a new layout. The overload must
    // be named because QWidget::update has several.
    connect(&model, &TodoListModel::dropTargetChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model, &TodoListModel::selectedChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model, &TodoListModel::countsChanged, viewport(), qOverload<>(&QWidget::update));
}

// The rectangle is in viewport coordinates, so a row scrolled past the top has a negative top. The
// pinned header is worked out from that.
QRect TodoList::rowRect(int row) const
{
    return visualRect(m_model.index(row));
}

// Gives null for a point below the last row, and writes the index only on success. The pointer
// leads into the model's own list and holds only until the rows are replaced, so copy what is
// needed before a call that may rebuild them.
const TodoRow *TodoList::rowAt(const QPoint &point, int *index) const
{
    const QModelIndex at = indexAt(point);
    if (!at.isValid() || at.row() >= m_model.rows().size()) return nullptr;
    if (index) *index = at.row();
    return &m_model.rows()[at.row()];
}

// A left press on a row only records where it began; the action waits for the release, so that the
// same press can still become a drag. Other buttons and presses on empty space go to the base
// class, with the record cleared.
void TodoList::mousePressEvent(QMouseEvent *event)
{
    m_pressed.clear();
    m_pressOnBox = false;
    int index = -1;
    const TodoRow *row = rowAt(event->position().toPoint(), &index);
    if (event->button() != Qt::LeftButton || !row) {
        QListView::mousePressEvent(event);
        return;
    }
    m_pressAt = event->position().toPoint();
    // The id is kept rather than the row number, since a rebuild before the release could put
    // another row at that number.
    m_pressed = row->id;
    if (row->isTask()) m_pressOnBox = m_delegate.checkboxRect(rowRect(index), *row).contains(event->position());
    event->accept();
}

void TodoList::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed.isEmpty() || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 4
    // down starts the drag, and one of 5 and 4 does not.
    if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    // Finds the pressed row again by id; -1 means that it has left the list since the press, and
    // then no drag begins.
    const int index = [&] {
        for (qsizetype i = 0; i < m_model.rows().size(); ++i)
            if (m_model.rows()[i].id == m_pressed) return int(i);
        return -1;
    }();
    const QString pressed = m_pressed;
    // Cleared before the drag starts, so the release that ends it is not taken for a click. This
    // holds for headers too: they cannot be dragged, but a press that moves this far no longer
    // clicks them.
    m_pressed.clear();
    if (index >= 0 && m_model.rows()[index].isTask()) beginDrag(m_model.rows()[index].itemID);
}

void TodoList::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and cleared in one step, so each press leads to one click at most.
    const QString pressed = std::exchange(m_pressed, QString());
    if (pressed.isEmpty() || event->button() != Qt::LeftButton) return;
    int index = -1;
    const TodoRow *row = rowAt(event->position().toPoint(), &index);
    // Releasing over another row, or over none, cancels the click.
    if (!row || row->id != pressed) return;
    switch (row->kind) {
    case TodoRow::Kind::task: {
        // A copy, because the calls below may replace the rows that the pointer leads into.
        const QString id = row->itemID;
        // Where the press began decides between ticking and selecting, not where in the row it was
        // released.
        if (m_pressOnBox) {
            m_model.tick(id);
        } else {
            m_model.select(id);
            m_model.focusList();
            // Both kinds of focus are needed: the model's list focus lets handleKey act, and Qt's
            // focus takes the keyboard away from a text field, which handleKey would otherwise
            // leave the keys to.
            setFocus(Qt::MouseFocusReason);
        }
        break;
    }
    case TodoRow::Kind::completedHeader: m_model.setShowLogbook(!m_model.showLogbook()); break;
    case TodoRow::Kind::noteHeader: m_model.openNote(row->note); break;
    default: break;
    }
}

// Qt sends this event in place of the second press, so no new press is recorded and the release
// that follows does nothing. Two quick clicks on a checkbox therefore tick once, and two on the
// rest of a task row select it and then open it.
void TodoList::mouseDoubleClickEvent(QMouseEvent *event)
{
    int index = -1;
    const TodoRow *row = rowAt(event->position().toPoint(), &index);
    if (!row || !row->isTask() || m_delegate.checkboxRect(rowRect(index), *row).contains(event->position())) return;
    m_pressed.clear();
    m_model.open(row->itemID);
}

QMenu *TodoList::makeMenu(const QString &itemID, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fillMenu(menu, m_model.rowMenu(itemID));
    // Like every other menu of the application, not in the list's own shades.
    const QPalette palette = themePalette(m_delegate.theme(), menu->palette());
    menu->setPalette(palette);
    // Menus are windows and do not take their parent's palette, so submenus at every depth are
    // given it one by one.
    for (QMenu *sub : menu->findChildren<QMenu *>()) sub->setPalette(palette);
    return menu;
}

void TodoList::contextMenuEvent(QContextMenuEvent *event)
{
    const TodoRow *row = rowAt(event->pos());
    if (!row || !row->isTask()) return;
    QMenu *menu = makeMenu(row->itemID, this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The handler has the first say. Of the keys it leaves, four scroll the list and the others are
// ignored, so they travel on to the parent widget instead of starting the list view's own key
// handling, such as its search by typing.
void TodoList::keyPressEvent(QKeyEvent *event)
{
    if (keyHandler && keyHandler(*event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: QListView::keyPressEvent(event); break;
    default: event->ignore(); break;
    }
}

void TodoList::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    viewport()->update(); // the selection fill follows the focus
}

void TodoList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void TodoList::beginDrag(const QString &itemID)
{
    const QString text = m_model.startDrag(itemID);
    // An empty text means that the model started no drag for this row.
    if (text.isEmpty()) return;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(text);
    drag->setMimeData(data);
    const int row = m_model.rowOfItem(itemID);
    if (row >= 0) {
        const QRect rect = rowRect(row);
        // The pixmap is sized in device pixels and then told its ratio, so painting goes on in the
        // row's own units: a row of 300 by 30 at ratio 2 gets 600 by 60 pixels.
        QPixmap picture(rect.size() * devicePixelRatioF());
        picture.setDevicePixelRatio(devicePixelRatioF());
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        m_delegate.paintRow(painter, QRect(QPoint(0, 0), rect.size()), m_model.rows()[row]);
        painter.end();
        drag->setPixmap(picture);
        // Keeps the picture under the pointer where it was grabbed: a press at y 75 on a row whose
        // top is at 60 gives a hot spot 15 down.
        drag->setHotSpot(m_pressAt - rect.topLeft());
    }
    // Returns only once the drag has ended. Events still run meanwhile, including this list's own
    // drag and drop handlers.
    drag->exec(Qt::MoveAction);
    m_model.cancelDrag(); // a drop already cleared it; a cancelled drag leaves nothing behind
}

// Text alone is not enough: the model must have a drag of its own under way, so text dragged in
// from elsewhere is refused.
void TodoList::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText() && m_model.dragging()) event->acceptProposedAction();
    else event->ignore();
}

void TodoList::dragMoveEvent(QDragMoveEvent *event)
{
    int index = -1;
    const TodoRow *row = rowAt(event->position().toPoint(), &index);
    // The old target is dropped first when the pointer is on another row, a header or empty space,
    // so its indicator does not linger.
    if (m_model.dropTarget() && (!row || !row->isTask() || m_model.dropTarget()->id != row->itemID))
        m_model.dropExited(m_model.dropTarget()->id);
    if (row && row->isTask()) {
        const QRect rect = rowRect(index);
        // The model gets the pointer's height within the row, not in the viewport: y 95 over a row
        // from 80 to 110 is passed as 15 of 30. It picks the drop position from these two numbers.
        if (m_model.dropUpdated(row->itemID, event->position().y() - rect.top(), rect.height())) {
            event->acceptProposedAction();
            return;
        }
    }
    event->ignore();
}

void TodoList::dragLeaveEvent(QDragLeaveEvent *)
{
    if (m_model.dropTarget()) m_model.dropExited(m_model.dropTarget()->id);
}

void TodoList::dropEvent(QDropEvent *event)
{
    int index = -1;
    const TodoRow *row = rowAt(event->position().toPoint(), &index);
    if (!row || !row->isTask()) {
        event->ignore();
        return;
    }
    const QRect rect = rowRect(index);
    // Copied because performDrop may change the note and with it the rows.
    const QString id = row->itemID;
    if (m_model.performDrop(id, event->position().y() - rect.top(), rect.height())) event->acceptProposedAction();
    else event->ignore();
}

void TodoList::resizeEvent(QResizeEvent *event)
{
    // The delegate must know the new width before the base class lays the rows out.
    m_delegate.setWidth(viewport()->width());
    QListView::resizeEvent(event);
    scheduleDelayedItemsLayout();
}

// The order matters: rows first, then the drop indicator, then the pinned header, which has to
// cover both.
void TodoList::paintEvent(QPaintEvent *event)
{
    m_delegate.setWidth(viewport()->width());
    QListView::paintEvent(event);
    QPainter painter(viewport());

    // The drop indicator over the row it names.
    if (const auto &target = m_model.dropTarget()) {
        const int row = m_model.rowOfItem(target->id);
        // The target may have left the list since the pointer was last over it; then there is no
        // row to mark.
        if (row >= 0) m_delegate.paintDropIndicator(painter, rowRect(row), m_model.rows()[row], target->position);
    }

    // The section header of the rows at the top stays pinned there, pushed up by the next one.
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 1));
    if (!top.isValid()) return;
    const int header = m_model.rows()[top.row()].header;
    if (header < 0) return;
    constexpr int pinnedHeight = 4 + 32 + 4;
    // While the real header is still in view nothing is pinned. With its row's top at -22 the sum
    // is 0 and this returns; at -23 the pinned copy takes over.
    if (rowRect(header).top() + 26 - 4 >= 0) return;
    int offset = 0;
    // Only the first section header below the top row matters, since it is the next to arrive.
    // Sub-headers and note headers do not push.
    for (int i = top.row() + 1; i < m_model.rows().size(); ++i) {
        const auto kind = m_model.rows()[i].kind;
        if (kind != TodoRow::Kind::header && kind != TodoRow::Kind::completedHeader) continue;
        // With the next header's row at 10 this gives 10 + 26 - 4 - 40 = -8, so the pinned band
        // moves up by 8. From 18 on the result is 0 or more, and min keeps the band at the top
        // edge.
        offset = std::min(0, rowRect(i).top() + 26 - 4 - pinnedHeight);
        break;
    }
    const int width = viewport()->width();
    // Without this fill the rows scrolled beneath would show around the header box.
    painter.fillRect(QRect(0, offset, width, pinnedHeight), m_delegate.theme().listBG);
    painter.setRenderHint(QPainter::Antialiasing);
    m_delegate.paintHeaderBox(
        painter,
        QRectF(TodoRowDelegate::listPadding, offset + 4, width - 2 * TodoRowDelegate::listPadding, 32),
        m_model.rows()[header]);
}

// ---- The pane ----

TodoListView::TodoListView(TodoListModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_delegate(std::make_unique<TodoRowDelegate>(model)), m_router(this)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Title and scope.
    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 2, 20, 12);
    headerLayout->setSpacing(2);
    m_title = PlainText::of(new QLabel(header));
    m_title->setFont(TodoRowDelegate::font(11, QFont::Medium));
    auto *scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(8);
    m_scope = PlainText::of(new QLabel(header));
    m_scope->setFont(TodoRowDelegate::font(21, QFont::Bold));
    m_open = new QLabel(header);
    m_open->setFont(TodoRowDelegate::font(12));
    scopeRow->addWidget(m_scope, 0, Qt::AlignBaseline);
    scopeRow->addStretch(1);
    scopeRow->addWidget(m_open, 0, Qt::AlignBaseline);
    headerLayout->addWidget(m_title);
    headerLayout->addLayout(scopeRow);
    layout->addWidget(header);

    // Quick add.
    auto *barHolder = new QWidget(this);
    auto *barHolderLayout = new QHBoxLayout(barHolder);
    barHolderLayout->setContentsMargins(12, 0, 12, 10);
    m_bar = new RoundedFill(barHolder);
    m_bar->setFixedHeight(30);
    m_bar->setToolTip(u"Adds to the selected to-do's note, or to an Inbox note. Dates in plain words work: "
                      u"“call Nelu tomorrow at 9”."_s);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(6);
    m_plus = new QLabel(m_bar);
    m_draft = new QLineEdit(m_bar);
    m_draft->setPlaceholderText(u"New to-do"_s);
    m_draft->setFrame(false);
    m_draft->setAttribute(Qt::WA_TranslucentBackground);
    m_draft->setFont(TodoRowDelegate::font(13));
    // Lets eventFilter see Escape and the focus changes of the field.
    m_draft->installEventFilter(this);
    barLayout->addWidget(m_plus);
    barLayout->addWidget(m_draft, 1);
    barHolderLayout->addWidget(m_bar);
    layout->addWidget(barHolder);
    connect(m_draft, &QLineEdit::returnPressed, this, &TodoListView::submitDraft);

    m_list = new TodoList(model, *m_delegate, this);
    // The list and the router share one handler, so a key is judged by the same rules whichever of
    // them sees it.
    m_list->keyHandler = [this](const QKeyEvent &event) { return handleKey(event); };
    layout->addWidget(m_list, 1);

    m_router.setHandler([this](const QKeyEvent &event) { return handleKey(event); });
    connect(&model, &TodoListModel::rebuilt, this, &TodoListView::refreshHeader);
    connect(&model, &TodoListModel::countsChanged, this, &TodoListView::refreshHeader);
    connect(&model, &TodoListModel::pickingChanged, this, &TodoListView::followPicking);
    connect(&model, &TodoListModel::selectedChanged, this, &TodoListView::followSelection);
    // Comes after all the widgets are made, because setTheme uses the labels, the bar, the field
    // and the list without checking for null.
    setTheme(Theme());
    refreshHeader();
}

// The router is stopped first, as its handler points to this view. The sheet is then deleted here,
// before the members its connections use are gone; deleting null does nothing.
TodoListView::~TodoListView()
{
    m_router.stop();
    delete m_sheet.data();
}

// Besides a change of theme, this runs when the quick-add field gains or loses focus, as the bar's
// fill depends on it. m_theme is stored first because refreshHeader reads it.
void TodoListView::setTheme(const Theme &theme)
{
    m_theme = theme;
    m_delegate->setTheme(theme);
    QPalette palette = themed(this->palette(), theme);
    // Replaces the Base colour chosen by themed(), because an item view fills its background with
    // that role and the list should match the pane.
    palette.setColor(QPalette::Base, theme.listBG);
    setPalette(palette);
    setAutoFillBackground(true);
    m_list->setPalette(palette);
    m_title->setStyleSheet(u"color: %1"_s.arg(theme.listMuted.name()));
    refreshHeader();
    m_plus->setPixmap(SymbolIcons::pixmap(u"plus"_s, 12, theme.listMuted, devicePixelRatioF()));
    // The selection colour at 0.65 over the list's background while the field
    // has no focus.
    const double fill = m_draft->hasFocus() ? 1.0 : 0.65;
    const QColor &a = theme.listSelection, &b = theme.listBG;
    // Each channel is mixed on its own: at 0.65, a selection value of 200 over a background of 240
    // gives 130 + 84 = 214. With focus the factor is 1 and the selection colour is used unchanged.
    const QColor mixed = QColor::fromRgbF(float(a.redF() * fill + b.redF() * (1 - fill)),
                                          float(a.greenF() * fill + b.greenF() * (1 - fill)),
                                          float(a.blueF() * fill + b.blueF() * (1 - fill)));
    static_cast<RoundedFill *>(m_bar)->fill = mixed;
    m_bar->update();
    QPalette field = m_draft->palette();
    // The field draws no ground of its own, so the bar's rounded fill shows through.
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, theme.listText);
    field.setColor(QPalette::PlaceholderText, theme.listMuted);
    m_draft->setPalette(field);
    m_list->viewport()->update();
}

void TodoListView::refreshHeader()
{
    m_title->setText(m_model.titleLine());
    m_scope->setText(m_model.scopeName());
    const bool counts = m_model.countsShown();
    m_open->setText(counts ? u"%1 open"_s.arg(m_model.openCount()) : QString());
    // Faded in and out with the reveal.
    QColor open = m_theme.listMuted;
    // Multiplies the colour's own alpha rather than replacing it: an opaque colour at opacity 0.2
    // is written to the style sheet as 51 of 255.
    open.setAlphaF(open.alphaF() * m_model.countsOpacity());
    m_open->setStyleSheet(
        u"color: rgba(%1, %2, %3, %4)"_s.arg(open.red()).arg(open.green()).arg(open.blue()).arg(open.alpha()));
    m_open->setToolTip(counts ? u"%1 open · %2 done"_s.arg(m_model.openCount()).arg(m_model.completedCount()) : QString());
    m_list->viewport()->update();
}

// Lets a key through to the model only when it is a press, the list owns the keyboard, no other
// window of the application is active and no text field has the focus. False leaves the key to
// whoever would get it otherwise.
bool TodoListView::handleKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress) return false;
    if (!m_model.listHasFocus()) return false;
    // When no window is active at all the key is still considered; only another active window,
    // such as an open sheet, rules it out.
    if (window() != QApplication::activeWindow() && QApplication::activeWindow()) return false;
    const QWidget *focused = QApplication::focusWidget();
    if (qobject_cast<const QLineEdit *>(focused) || qobject_cast<const QTextEdit *>(focused)
        || qobject_cast<const QPlainTextEdit *>(focused))
        return false;
    return m_model.handleKey(event.key(), event.modifiers());
}

void TodoListView::submitDraft()
{
    // The text is kept when the model had nothing to add.
    if (m_model.submitDraft(m_draft->text())) m_draft->clear();
}

// Moving Qt's focus off the field matters as much as the model's list focus: handleKey refuses
// keys while a line edit is focused.
void TodoListView::cancelDraft()
{
    m_draft->clear();
    m_model.focusList();
    m_list->setFocus(Qt::OtherFocusReason);
}

bool TodoListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_draft) {
        // Escape is used up here and goes no further. Focus events are only watched and still
        // reach the field.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancelDraft();
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) setTheme(m_theme);
    }
    return QWidget::eventFilter(watched, event);
}

void TodoListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The router runs only while the pane is visible, so a hidden pane takes no keys.
    m_router.start();
}

void TodoListView::hideEvent(QHideEvent *event)
{
    m_router.stop();
    QWidget::hideEvent(event);
}

void TodoListView::followSelection()
{
    const auto &selected = m_model.selected();
    if (!selected) return;
    // A selected to-do may have no row, for example in a closed Completed section; the list then
    // stays where it is.
    const int row = m_model.rowOfItem(*selected);
    if (row >= 0) m_list->scrollTo(m_model.index(row), QAbstractItemView::EnsureVisible);
}

// Keeps the sheet in step with the model's picking: none closes it, a new one replaces it. The
// sheet never clears the picking itself; it reports to the model, and the model's signal leads
// back here.
void TodoListView::followPicking()
{
    const auto &picking = m_model.picking();
    if (!picking) {
        if (m_sheet) {
            m_sheet->hide();
            // Deleted later rather than at once, since this can run inside a signal that the sheet
            // itself is sending.
            m_sheet->deleteLater();
        }
        m_sheet = nullptr;
        return;
    }
    // The id holds both the row and the kind, so a repeated signal leaves the open sheet and what
    // was entered in it alone, while another kind for the same row gets a new sheet.
    if (m_sheet && m_sheetFor == picking->id()) return;
    delete m_sheet.data();
    m_sheetFor = picking->id();
    if (picking->kind == TodoListModel::PickKind::repeat) {
        auto *sheet = new RepeatPickSheet(m_model.pickingStartRule(), m_theme.accent, this);
        connect(sheet, &QDialog::accepted, this, [this, sheet] { m_model.commitRepeat(sheet->rule()); });
        m_sheet = sheet;
    } else {
        auto *sheet = new DatePickSheet(picking->kind, m_model.pickingStartDate(), m_model.calendar(), this);
        connect(sheet, &QDialog::accepted, this, [this, sheet] { m_model.commitDate(sheet->date()); });
        m_sheet = sheet;
    }
    m_sheet->setPalette(themePalette(m_theme, m_sheet->palette()));
    // Cancelling has to reach the model too, or its picking would stay set with no sheet on
    // screen.
    connect(m_sheet, &QDialog::rejected, &m_model, &TodoListModel::cancelPicking);
    // Returns at once and does not wait for an answer, so the results arrive through the
    // connections made above.
    m_sheet->open();
}

} // namespace wenk
