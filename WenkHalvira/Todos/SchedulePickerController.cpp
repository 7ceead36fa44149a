/*
 * Finds a schedule query at the caret of a text view, lists the matching options in a panel and
 * writes the picked one into the line. update() reads the text through the host, fills the model
 * that the panel shares, and shows, resizes or closes the panel. handleKey() moves the index or
 * calls pick(), which looks up the query again and replaces the whole line. Positions given to and
 * taken from the host are offsets in its whole text, while ScheduleCompletion's typedQuery() and
 * apply() count from the start of the line.
 */
#include "Todos/SchedulePickerController.h"

#include "Todos/SchedulePickerPanel.h"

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
        // The pair is start and length, not start and end: a selection from 5 to 9 gives {5, 4}.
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
        // The caret counts in the new text, so it is set after the insertion. The cursor is a
        // copy, and the view's own caret moves only with setTextCursor().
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
    // Without an earlier LF lastIndexOf() gives -1 and the line starts at 0. Position 0 is taken
    // apart because a search from -1 would begin at the end of the text. In "ab\ncd" position 4
    // gives {3, 5}.
    const qsizetype start = position == 0 ? 0 : text.lastIndexOf(u'\n', position - 1) + 1;
    qsizetype end = text.indexOf(u'\n', position);
    if (end < 0) end = text.size();
    // end < text.size() means that an LF was found, so a lone CR at the end of the text stays in
    // the line.
    if (end > start && text[end - 1] == u'\r' && end < text.size()) --end;
    return {start, end};
}

} // namespace

// A host without a text function is dropped as a whole, its other functions included, and the
// view's own document is used.
SchedulePickerController::SchedulePickerController(QTextEdit *view, Host host)
    : CaretPicker(view)
    , m_view(view)
    , m_host(host.text ? std::move(host) : documentHost(view))
    , m_model(this)
{
}

SchedulePickerPanel *SchedulePickerController::panel() const
{
    return static_cast<SchedulePickerPanel *>(panelWidget());
}

QWidget *SchedulePickerController::makePanel(QWidget *window)
{
    return new SchedulePickerPanel(m_model, window);
}

std::optional<ScheduleCompletion::Query> SchedulePickerController::currentQuery() const
{
    if (!m_view) return std::nullopt;
    const auto [location, length] = m_host.selection();
    const QString text = m_host.text();
    if (length != 0 || location < 0 || location > text.size()) return std::nullopt;
    if (!ScheduleCompletion::mayHoldQuery(text, location)) return std::nullopt;
    // While an input method is composing, its text is not in the document yet, so there is no
    // query to read.
    const QTextLayout *layout = m_view->textCursor().block().layout();
    if (layout && !layout->preeditAreaText().isEmpty()) return std::nullopt;
    const auto [start, end] = lineAround(text, location);
    if (location > end) return std::nullopt; // between a CR and its LF
    auto query = ScheduleCompletion::typedQuery(text.mid(start, end - start), location - start);
    // From the line to the whole text: in a line that starts at 20, a query at 4 is at 24.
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
    // A new query starts at the first option; the same query, as on a refresh(), keeps the chosen
    // row.
    if (m_model.query != query->text) m_model.index = 0;
    m_model.query = query->text;
    // The list may have become shorter: index 5 with 3 options becomes 2. With no options the
    // index is 0, which is why handleKey() also checks it against the size.
    m_model.index = std::max(0, std::min(m_model.index, int(m_model.options.size()) - 1));
    if (m_host.theme)
        if (const auto theme = m_host.theme()) m_model.theme = *theme;
    m_model.onPick = [view = m_view, this](const ScheduleOption &option) {
        if (view) pick(option);
    };
    Q_EMIT m_model.changed();
    if (isVisible()) {
        // A shown panel keeps its place and only changes height.
        fitHeight();
        return;
    }
    show();
}

void SchedulePickerController::refresh()
{
    // Updates an open panel but never opens a closed one.
    if (isVisible()) update();
}

void SchedulePickerController::show()
{
    // The caret in the window's coordinates; the panel stays inside the window.
    QWidget *window = m_view->window();
    // cursorRect() counts from the viewport: a caret at (10, 40) in a viewport at (200, 100) of
    // the window is at (210, 140).
    const QRect caret = m_view->cursorRect().translated(m_view->viewport()->mapTo(window, QPoint()));
    showAt(window, caret, true);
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
    m_model.index = wrapped(m_model.index, step, count);
    Q_EMIT m_model.changed();
}

void SchedulePickerController::pick(const ScheduleOption &option)
{
    // Looked up again, because the text or the caret may have moved since the options were listed,
    // and an old range would replace the wrong text.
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
    // Closed before the edit, so the change of text meets no open panel. The option may be an
    // element of the model's list, so it is used up before this call.
    close();
    // The line's ending lies outside the replaced range, so a CR LF is kept as it was.
    m_host.replace(start, end - start, applied.line, start + applied.caret);
}

} // namespace wenk
