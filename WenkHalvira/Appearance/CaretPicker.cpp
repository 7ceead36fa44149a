/*
 * Runs a pop-up panel at a text view's caret. showAt() gets the panel from makePanel(), sizes it
 * from its size hint, places it and installs this object as an application-wide event filter;
 * close() undoes the showing and the filter but keeps the panel for next time. m_filtering records
 * whether the filter is installed, so repeated calls to either stay balanced.
 */
#include "Appearance/CaretPicker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace wenk {

CaretPicker::CaretPicker(QWidget *view)
    : QObject(view)
    , m_view(view)
{
}

CaretPicker::~CaretPicker()
{
    // The panel belongs to the window, not to this object, so it is deleted here. If the window
    // went first, the QPointer is already null and the delete does nothing.
    if (m_filtering) qApp->removeEventFilter(this);
    delete m_panel.data();
}

bool CaretPicker::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

QRect CaretPicker::placement(const QSize &size, const QRect &caret, const QSize &window, bool keepInside)
{
    int x = caret.left() - 14;
    // QRect::bottom() is the last row inside, hence the extra 1: a caret with left 100 and bottom
    // 40 puts the panel at 86, 47.
    int y = caret.bottom() + 1 + 6;
    if (y + size.height() > window.height()) y = caret.top() - 6 - size.height();
    if (keepInside) {
        // The inner max keeps clamp's upper bound from falling below 0 when the panel is larger
        // than the window.
        x = std::clamp(x, 0, std::max(0, window.width() - size.width()));
        y = std::clamp(y, 0, std::max(0, window.height() - size.height()));
    }
    return QRect(QPoint(x, y), size);
}

void CaretPicker::showAt(QWidget *window, const QRect &caret, bool keepInside)
{
    if (!m_panel) m_panel = makePanel(window);
    else if (m_panel->parentWidget() != window) m_panel->setParent(window);
    m_panel->setGeometry(placement(m_panel->sizeHint(), caret, window->size(), keepInside));
    m_panel->show();
    m_panel->raise();
    if (!m_filtering) {
        // Installed last, it runs before every key monitor installed earlier.
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void CaretPicker::fitHeight()
{
    if (!isVisible()) return;
    const QRect now = m_panel->geometry();
    m_panel->setGeometry(QRect(now.topLeft(), QSize(now.width(), m_panel->sizeHint().height())));
}

void CaretPicker::close()
{
    if (m_panel) m_panel->hide();
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
}

bool CaretPicker::isPickerKey(const QKeyEvent *event)
{
    // Shift is not tested, so Shift+Return still counts.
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

int CaretPicker::wrapped(int index, int delta, int count)
{
    // The second modulo lifts negative remainders: row 0 moved by -1 among 5 gives 4. `count` must
    // not be 0.
    return ((index + delta) % count + count) % count;
}

bool CaretPicker::eventFilter(QObject *watched, QEvent *event)
{
    // While the panel shows, its keys are the picker's: no menu shortcut or
    // key monitor takes them first; the key press then reaches the view.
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
