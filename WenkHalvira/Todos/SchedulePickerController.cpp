#include "Todos/SchedulePickerController.h"

#include "Todos/SchedulePickerPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

namespace wenk {

namespace {

constexpr qsizetype optionLimit = 8;

// A host over the view's own document.
SchedulePickerController::Host documentHost(QTextEdit *view)
{
    SchedulePickerController::Host host;
    host.text = [view] { return view->toPlainText(); };
    host.selection = [view] {
        const QTextCursor cursor = view->textCursor();
        return std::pair<qsizetype, qsizetype>{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    };
    host.replace = [view](qsizetype start, qsizetype length, const QString &replacement, qsizetype caret) {
        if (view->isReadOnly()) return false;
        QTextCursor cursor(view->document());
        cursor.beginEditBlock(); // one undo step
        cursor.setPosition(int(start));
        cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
        cursor.endEditBlock();
        cursor.setPosition(int(caret));
        view->setTextCursor(cursor);
        return true;
    };
    return host;
}

// The line around `position`, without its ending (a CR before the LF
// belongs to the ending): start and end.
std::pair<qsizetype, qsizetype> lineAround(const QString &text, qsizetype position)
{
    const qsizetype start = position == 0 ? 0 : text.lastIndexOf(u'\n', position - 1) + 1;
    qsizetype end = text.indexOf(u'\n', position);
    if (end < 0) end = text.size();
    if (end > start && text[end - 1] == u'\r' && end < text.size()) --end;
    return {start, end};
}

} // namespace

SchedulePickerController::SchedulePickerController(QTextEdit *view, Host host)
    : QObject(view)
    , m_view(view)
    , m_host(host.text ? std::move(host) : documentHost(view))
    , m_model(this)
{
}

SchedulePickerController::~SchedulePickerController()
{
    if (m_filtering) qApp->removeEventFilter(this);
    delete m_panel.data();
}

SchedulePickerPanel *SchedulePickerController::panel() const
{
    return m_panel;
}

bool SchedulePickerController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

std::optional<ScheduleCompletion::Query> SchedulePickerController::currentQuery() const
{
    if (!m_view) return std::nullopt;
    const auto [location, length] = m_host.selection();
    const QString text = m_host.text();
    if (length != 0 || location < 0 || location > text.size()) return std::nullopt;
    const QTextLayout *layout = m_view->textCursor().block().layout();
    if (layout && !layout->preeditAreaText().isEmpty()) return std::nullopt;
    const auto [start, end] = lineAround(text, location);
    if (location > end) return std::nullopt; // between a CR and its LF
    auto query = ScheduleCompletion::typedQuery(text.mid(start, end - start), location - start);
    if (query) query->range.location += start;
    return query;
}

void SchedulePickerController::update()
{
    const auto query = currentQuery();
    if (!query || !m_view || !m_view->isVisible()) {
        close();
        return;
    }
    m_model.options = ScheduleOption::options(query->text, clock(), calendar.value_or(Calendar::current()), optionLimit);
    if (m_model.query != query->text) m_model.index = 0;
    m_model.query = query->text;
    m_model.index = std::max(0, std::min(m_model.index, int(m_model.options.size()) - 1));
    if (m_host.theme)
        if (const auto theme = m_host.theme()) m_model.theme = *theme;
    m_model.onPick = [view = m_view, this](const ScheduleOption &option) {
        if (view) pick(option);
    };
    Q_EMIT m_model.changed();
    if (isVisible()) {
        // A shown panel keeps its place and only changes height.
        m_panel->resize(m_panel->sizeHint());
        return;
    }
    show();
}

void SchedulePickerController::refresh()
{
    if (isVisible()) update();
}

void SchedulePickerController::show()
{
    QWidget *window = m_view->window();
    if (!m_panel) m_panel = new SchedulePickerPanel(m_model, window);
    else if (m_panel->parentWidget() != window) m_panel->setParent(window);
    place();
    m_panel->show();
    m_panel->raise();
    if (!m_filtering) {
        // Installed last, it runs before every monitor installed earlier.
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void SchedulePickerController::place()
{
    QWidget *window = m_panel->parentWidget();
    const QSize size = m_panel->sizeHint();
    const QRect caret = m_view->cursorRect();
    const QPoint top = m_view->viewport()->mapTo(window, caret.topLeft());
    const QPoint bottom = m_view->viewport()->mapTo(window, caret.bottomLeft() + QPoint(0, 1));
    int x = top.x() - 14;
    int y = bottom.y() + 6;
    // Above the caret line when below it would leave the window.
    if (y + size.height() > window->height()) y = top.y() - 6 - size.height();
    x = std::clamp(x, 0, std::max(0, window->width() - size.width()));
    y = std::clamp(y, 0, std::max(0, window->height() - size.height()));
    m_panel->setGeometry(QRect(QPoint(x, y), size));
}

void SchedulePickerController::close()
{
    if (m_panel) m_panel->hide();
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
}

bool SchedulePickerController::isPickerKey(const QKeyEvent *event)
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

bool SchedulePickerController::handleKey(QKeyEvent *event)
{
    if (!isVisible() || !isPickerKey(event)) return false;
    switch (event->key()) {
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Up: move(-1); return true;
    case Qt::Key_Down: move(1); return true;
    default: break;
    }
    // Return, Tab, keypad Enter: nothing to apply lets the key through.
    if (m_model.index >= 0 && m_model.index < m_model.options.size()) {
        pick(m_model.options[m_model.index]);
        return true;
    }
    close();
    return false;
}

void SchedulePickerController::move(int step)
{
    const int count = int(m_model.options.size());
    if (count == 0) return;
    m_model.index = (m_model.index + step + count) % count;
    Q_EMIT m_model.changed();
}

void SchedulePickerController::pick(const ScheduleOption &option)
{
    const auto query = currentQuery();
    if (!query) {
        close();
        return;
    }
    const QString text = m_host.text();
    const auto [start, end] = lineAround(text, query->range.location);
    const Calendar cal = calendar.value_or(Calendar::current());
    const auto applied = ScheduleCompletion::apply(option, text.mid(start, end - start),
                                                   {query->range.location - start, query->range.length}, clock(), cal);
    close();
    m_host.replace(start, end - start, applied.line, start + applied.caret);
}

bool SchedulePickerController::eventFilter(QObject *watched, QEvent *event)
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
