/*
 * Shows a panel over a window and, while it is up, claims its navigation keys through an event
 * filter on the whole application. Showing installs the filter once and closing removes it, with
 * m_filtering keeping the two paired. The panel is a child of the window, so a guarded pointer
 * notices when the window takes it along, and the next show makes a new one.
 */
#include "Editor/LinkPickerController.h"

#include "Editor/LinkPickerPanel.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace wenk {

LinkPickerController::LinkPickerController(QWidget *view)
    : QObject(view)
    , m_view(view)
    , m_model(this)
{
}

LinkPickerController::~LinkPickerController()
{
    if (m_filtering) qApp->removeEventFilter(this);
    // Null when the window has already deleted the panel, and then nothing happens; otherwise the
    // panel goes while m_model still exists.
    delete m_panel.data();
}

LinkPickerPanel *LinkPickerController::panel() const
{
    return m_panel;
}

bool LinkPickerController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void LinkPickerController::show(QWidget *window, const QRect &caret)
{
    // Changing the parent hides a widget; the show() below brings it back.
    if (!m_panel) m_panel = new LinkPickerPanel(m_model, window);
    else if (m_panel->parentWidget() != window) m_panel->setParent(window);
    const QSize size = m_panel->sizeHint();
    const int x = caret.left() - 14;
    // bottom() is the last pixel row, hence the 1. With a caret from 250 to 269, y is 276; a panel
    // 100 tall in a window of 300 would end at 376, so y becomes 144.
    int y = caret.bottom() + 1 + 6;
    // Above the caret's line when below it would leave the window; no
    // sideways correction.
    if (y + size.height() > window->height()) y = caret.top() - 6 - size.height();
    m_panel->setGeometry(QRect(QPoint(x, y), size));
    m_panel->show();
    m_panel->raise();
    if (!m_filtering) {
        // Installed last, it runs before every key monitor installed earlier.
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void LinkPickerController::fitHeight()
{
    if (!isVisible()) return;
    const QRect now = m_panel->geometry();
    m_panel->setGeometry(QRect(now.topLeft(), QSize(now.width(), m_panel->sizeHint().height())));
}

void LinkPickerController::close()
{
    if (m_panel) m_panel->hide();
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
}

void LinkPickerController::move(int delta)
{
    const int rows = m_model.rowCount();
    if (rows == 0) return;
    // The second remainder is for negative sums: from row 0 of 5, a delta of -1 gives -1, then 4.
    m_model.setIndex(((m_model.index() + delta) % rows + rows) % rows);
}

bool LinkPickerController::isPickerKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return false;
    }
}

bool LinkPickerController::eventFilter(QObject *watched, QEvent *event)
{
    // While the panel shows, its keys are the picker's: no shortcut or key
    // monitor takes them first; the key press then reaches the view.
    if (event->type() == QEvent::ShortcutOverride && watched == m_view.data() && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPickerKey(key)) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wenk
