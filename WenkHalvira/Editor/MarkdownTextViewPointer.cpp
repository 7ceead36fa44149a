// The text view's drawing hooks, pointer, hover and clicks, and the dragging
// of to-do lines by their checkboxes. Points are in document coordinates
// unless named for the viewport.

#include "Editor/MarkdownTextView.h"

#include "Editor/DecorationPainter.h"
#include "Model/TaskMarkers.h"
#include "Model/TextLines.h"
#include "Platform/Platform.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Keypad and similar flags are left out of this mask, so a test such as "== Qt::ControlModifier"
// still holds when the event also carries one of them.
constexpr Qt::KeyboardModifiers chordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The bar or box that shows where a dragged to-do lands: one for the process.
class DropIndicator : public QWidget {
public:
    DropIndicator()
    {
        // The indicator lies on top of the viewport, so mouse events must fall through it to the
        // text view. Without a system background, the text under it shows through the faint fill.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(u"todoDropIndicator"_s);
    }
    QColor colour;
    // True for a drop inside a line, drawn as an outlined box, and false for one before or after
    // it, drawn as a solid bar.
    bool boxed = false;
    QRectF shape; // in the widget

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (boxed) {
            QColor fill = colour;
            fill.setAlphaF(0.08f);
            painter.setBrush(fill);
            painter.setPen(QPen(colour, 1.5));
            // The inset is half the pen's width of 1.5, so the whole stroke stays inside the shape
            // and is not cut off at the widget's edge.
            painter.drawRoundedRect(shape.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(shape, 1.25, 1.25);
        }
    }
};

// A QPointer, because the widget is a child of some view's viewport while shown. If that viewport
// is destroyed, the indicator goes with it and this turns null, and showDropIndicator() then makes
// a new one.
QPointer<DropIndicator> &indicator()
{
    static QPointer<DropIndicator> one;
    return one;
}

} // namespace

// ---- Geometry and drawing ----

TextGeometry MarkdownTextView::geometry() const
{
    return TextGeometry(*document(), *m_layout, m_text, style);
}

// Subtract this from a document point to get a viewport point, and add it to go the other way.
QPointF MarkdownTextView::scrollOffset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The margin of 60 above and below takes in decorations whose characters lie just outside the
// rectangle but whose drawing may reach into it.
QList<Decoration> MarkdownTextView::visibleDecorations(const QRectF &rect) const
{
    const TextRange near = geometry().characterRange(rect.top() - 60, rect.bottom() + 60);
    QList<Decoration> found;
    for (const Decoration &decoration : decorations) {
        const TextRange range = decoration.range;
        const qsizetype overlap = std::min(range.end(), near.end()) - std::max(range.location, near.location);
        // The second test admits empty ranges, whose overlap is zero. With near at 5 to 20 and an
        // empty range at 10, the overlap is 10 - 10 = 0, yet 10 lies within 5 to 20, so it is
        // kept.
        if (overlap > 0 || (range.location >= near.location && range.location <= near.end()))
            found.append(decoration);
    }
    return found;
}

// Gives the rectangles in the order of table.rows, so callers use a rectangle's position as the
// row's index. The result is empty when there is no style, when the table reaches past the end of
// the text, or when any row has no line box.
QList<QRectF> MarkdownTextView::rowRects(const MarkdownTable &table) const
{
    QList<QRectF> rects;
    if (!style || table.range.end() > m_text.size()) return rects;
    const TextGeometry g = geometry();
    const qreal total = table.totalWidth();
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const MarkdownTable::Row &row = table.rows[r];
        const std::optional<LineBox> line = g.lineBox(row.range.location);
        if (!line) return {};
        // Rows are measured up from the bottom of their line fragment. The last one is raised by a
        // further 0.7 of the text size: at size 10, a fragment ending at 300 with a row height of
        // 24 gives 300 - 24 - 7 = 269.
        qreal y = line->fragment.bottom() - row.height;
        if (r == table.rows.size() - 1) y -= 0.7 * style->size;
        rects.append(QRectF(g.columnLeft(), y, total, row.height));
    }
    return rects;
}

std::optional<QRectF> MarkdownTextView::imageRect(const HighlightImage &image) const
{
    if (image.range.end() > m_text.size()) return std::nullopt;
    const TextGeometry g = geometry();
    qreal y = 0;
    // A revealed image hangs below the last line of its own Markdown; otherwise it stands within
    // the line's fragment, measured from the bottom. With a fragment bottom of 500, 10 after it
    // and a height of 200, the top is 290.
    if (image.revealed) {
        // An empty range has no last character, so its location stands in; end() - 1 would name
        // the character before it.
        const qsizetype last = image.range.length > 0 ? image.range.end() - 1 : image.range.location;
        const std::optional<LineBox> line = g.lineBox(last);
        if (!line) return std::nullopt;
        y = line->used.bottom() + (style ? 0.4 * style->size : 6);
    } else {
        const std::optional<LineBox> line = g.lineBox(image.range.location);
        if (!line) return std::nullopt;
        y = line->fragment.bottom() - image.after - image.size.height();
    }
    return QRectF(g.columnLeft(), y, image.size.width(), image.size.height());
}

void MarkdownTextView::paintEvent(QPaintEvent *event)
{
    const QPointF offset = scrollOffset();
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    // The blocks in view are laid out first, so what is drawn under the text
    // stands where the text will.
    m_layout->layOutRect(dirty);
    {
        // The inner scope ends this painter before QTextEdit::paintEvent() opens its own, since a
        // widget takes one active painter at a time. The same is why the second painter is made
        // after that call.
        QPainter painter(viewport());
        painter.translate(-offset);
        DecorationPainter(*this, painter, dirty).drawBackgrounds();
    }
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    painter.translate(-offset);
    DecorationPainter(*this, painter, dirty).drawOverText();
}

// ---- Hit tests ----

namespace {

// The link of a styled cell string around `index`: its value and its range.
std::optional<std::pair<QUrl, TextRange>> styledLink(const StyledText &text, qsizetype index)
{
    const QList<StyledText::Run> &runs = text.runs();
    // Neighbouring runs with the same link are joined in both directions, so a link broken up by a
    // change of style, such as a bold word, is returned as one range.
    const auto run = std::find_if(runs.cbegin(), runs.cend(),
                                  [&](const StyledText::Run &r) { return index >= r.start && index < r.end(); });
    if (run == runs.cend() || run->style.link.isEmpty()) return std::nullopt;
    const QUrl link = run->style.link;
    auto first = run;
    while (first != runs.cbegin() && std::prev(first)->style.link == link) --first;
    auto last = run;
    while (std::next(last) != runs.cend() && std::next(last)->style.link == link) ++last;
    return std::pair{link, TextRange{first->start, last->end() - first->start}};
}

} // namespace

// Links in a drawn table are found in the cells' styled strings, not in the document. The search
// goes from row to column to laid-out character, then from that character to its link. Tables that
// are not rendered are skipped here, and linkHit() treats them as ordinary text.
std::optional<MarkdownTextView::LinkHit> MarkdownTextView::tableLinkHit(const QPointF &point) const
{
    const TextGeometry g = geometry();
    for (const MarkdownTable &table : tables) {
        if (!table.rendered) continue;
        const QList<QRectF> rows = rowRects(table);
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const QRectF &r) { return r.contains(point); });
        if (row == rows.cend()) continue;
        const qsizetype r = row - rows.cbegin();
        const QList<StyledText> &cells = table.rows[r].attributed;
        qreal x = g.columnLeft();
        qsizetype column = -1;
        // The loop leaves x at the left edge of the column it finds, which the cell rectangle
        // below relies on. With the column's left at 20 and widths of 80 and 120, a point at 130
        // fails 20 to 100, then matches 100 to 220, so column is 1 and x is 100.
        for (qsizetype j = 0; j < cells.size() && j < table.columnWidths.size(); ++j) {
            if (point.x() >= x && point.x() < x + table.columnWidths[j]) {
                column = j;
                break;
            }
            x += table.columnWidths[j];
        }
        if (column < 0) continue;
        const qreal width = table.columnWidths[column];
        const QRectF cell(x + MarkdownTable::cellPaddingX, row->top() + MarkdownTable::cellPaddingY,
                          width - 2 * MarkdownTable::cellPaddingX, row->height() - 2 * MarkdownTable::cellPaddingY);
        const StyledText &styled = cells[column];
        // The cell laid out as it was drawn.
        const auto laidOut = DecorationPainter::cellLayout(styled, cell.width());
        if (!laidOut) return std::nullopt;
        const QTextLayout &layout = *laidOut;
        const QPointF local = point - cell.topLeft();
        std::optional<qsizetype> character;
        for (int i = 0; i < layout.lineCount() && !character; ++i) {
            const QTextLine line = layout.lineAt(i);
            if (local.y() < line.y() - 2 || local.y() > line.y() + line.height() + 2) continue;
            const int nearest = line.xToCursor(local.x());
            // xToCursor() gives the nearest gap between characters, so a point in the right half
            // of a glyph yields the next index. If character 4 spans 30 to 40, a point at 37 gives
            // 5; that glyph does not hold the point, and the second try, 4, does.
            for (const int c : {nearest, nearest - 1}) {
                if (c < line.textStart() || c >= line.textStart() + line.textLength()) continue;
                const qreal x1 = line.cursorToX(c);
                const qreal x2 = line.cursorToX(c + 1);
                // In right-to-left text x2 is smaller than x1, hence the minimum and the absolute
                // width.
                const QRectF glyph(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
                if (glyph.adjusted(-1, -2, 1, 2).contains(local)) {
                    character = c;
                    break;
                }
            }
        }
        if (!character) return std::nullopt;
        const auto link = styledLink(styled, *character);
        if (!link) return std::nullopt;
        // A character in a cell's styled string has no document index of its own, so the hit
        // reports the start of the row instead.
        LinkHit hit{link->first, table.rows[r].range.location, {}};
        const TextRange range = link->second;
        // A link that wraps inside its cell gets one rectangle per laid-out line. The range is
        // clipped to each line, lines it does not touch are skipped, and the result is moved from
        // cell to document coordinates.
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const qsizetype from = std::max<qsizetype>(range.location, line.textStart());
            const qsizetype to = std::min<qsizetype>(range.end(), line.textStart() + line.textLength());
            if (to <= from) continue;
            const qreal x1 = line.cursorToX(int(from));
            const qreal x2 = line.cursorToX(int(to));
            hit.rects.append(QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height())
                                 .translated(cell.topLeft()));
        }
        return hit;
    }
    return std::nullopt;
}

std::optional<MarkdownTextView::LinkHit> MarkdownTextView::linkHit(const QPointF &point) const
{
    if (auto hit = tableLinkHit(point)) return hit;
    const Highlight *highlight = m_styler.highlight();
    // A highlight whose length differs from the text's was made for another state of it, and its
    // run ranges could not be trusted to index the present characters.
    if (m_text.size() == 0 || !highlight || highlight->length != m_text.size()) return std::nullopt;
    // The hidden Markdown under a drawn table has no links of its own.
    for (const MarkdownTable &table : tables) {
        if (!table.rendered) continue;
        for (const QRectF &row : rowRects(table))
            if (row.contains(point)) return std::nullopt;
    }
    const TextGeometry g = geometry();
    const qsizetype nearest = g.indexAt(point);
    std::optional<qsizetype> character;
    // As in the table search, the index may be that of the gap after the character, so the one
    // before is tried too. The glyph test then rejects points in blank space, for which the
    // nearest index may still belong to a link.
    for (const qsizetype c : {nearest, nearest - 1}) {
        if (c < 0 || c >= m_text.size()) continue;
        const QList<Fragment> glyph = g.fragments({c, 1});
        if (!glyph.isEmpty() && glyph.first().rect.adjusted(-1, -2, 1, 2).contains(point)) {
            character = c;
            break;
        }
    }
    if (!character) return std::nullopt;
    const QList<Highlight::Run> &runs = highlight->runs;
    // A binary search for the first run that ends past the character, so runs must be in order.
    // With ends at 5, 9 and 14, character 9 falls in the third run. The run's start is not tested,
    // which relies on runs leaving no gaps.
    const auto run = std::partition_point(runs.cbegin(), runs.cend(),
                                          [&](const Highlight::Run &r) { return r.range.end() <= *character; });
    if (run == runs.cend()) return std::nullopt;
    const QUrl link = highlight->format(*run).link;
    if (link.isEmpty()) return std::nullopt;
    // Runs on both sides with the same link are joined, so the whole link lights up and not just
    // the styled piece under the pointer.
    auto first = run;
    while (first != runs.cbegin() && highlight->format(*std::prev(first)).link == link) --first;
    auto last = run;
    while (std::next(last) != runs.cend() && highlight->format(*std::next(last)).link == link) ++last;
    const TextRange range{first->range.location, last->range.end() - first->range.location};
    LinkHit hit{link, *character, {}};
    for (const Fragment &fragment : g.fragments(range)) hit.rects.append(fragment.rect);
    return hit;
}

// Returns true when the press was used up: the caret is then at the end of the clicked cell's
// source text. False lets mousePressEvent() go on to its next case.
bool MarkdownTextView::clickTableCell(const QPointF &point)
{
    const TextGeometry g = geometry();
    const qreal columnRight = g.columnLeft() + g.columnWidth();
    for (const MarkdownTable &table : tables) {
        if (!table.rendered) continue;
        const QList<QRectF> rows = rowRects(table);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            // Right of the last column still counts: the hidden text there is no place for a caret.
            QRectF row = rows[r];
            row.setRight(std::max(row.right(), columnRight));
            if (!row.contains(point)) continue;
            // Starts at the last column, so a point to the right of the drawn table falls to it.
            // With widths of 80 and 120 from x = 20, a point at 90 stops at column 0 (20 + 80 =
            // 100), and one at 400 keeps column 1.
            qsizetype column = table.columnWidths.size() - 1;
            qreal x = row.left();
            for (qsizetype j = 0; j < table.columnWidths.size(); ++j) {
                x += table.columnWidths[j];
                if (x > point.x()) {
                    column = j;
                    break;
                }
            }
            const QList<TextRange> cells = cellRanges(table.rows[r].range);
            if (cells.isEmpty()) return false;
            // A source row may hold fewer cells than the table has columns, so the column is
            // clamped to the cells there are.
            const TextRange cell = cells[std::clamp<qsizetype>(column, 0, cells.size() - 1)];
            setFocus(Qt::MouseFocusReason);
            breakTyping();
            setSelectedRange({cell.end(), 0});
            return true;
        }
    }
    return false;
}

// The result is the start of the checkbox's range, which toggleCheckbox() and trackTodoPress()
// take as their index. The box may be missed by up to 4 on each side.
std::optional<qsizetype> MarkdownTextView::checkboxAt(const QPointF &point) const
{
    const TextGeometry g = geometry();
    // Only boxes near the point can hold it: the others are not laid out for nothing.
    const TextRange near = g.characterRange(point.y() - 60, point.y() + 60);
    for (const Decoration &decoration : decorations) {
        if (decoration.kind != Decoration::Kind::checkbox) continue;
        if (decoration.range.end() < near.location || decoration.range.location > near.end()) continue;
        const QList<Fragment> fragments = g.fragments(decoration.range);
        if (!fragments.isEmpty() && fragments.first().rect.adjusted(-4, -4, 4, 4).contains(point))
            return decoration.range.location;
    }
    return std::nullopt;
}

// ---- Hover ----

void MarkdownTextView::updateHover(Qt::KeyboardModifiers modifiers)
{
    // Without a pointer position from a mouse move, the global cursor is used, and a place outside
    // the viewport counts as no hit. The rectangles are set before the hand cursor because
    // clearing them puts the I-beam back.
    std::optional<LinkHit> hit;
    if (isVisible()) {
        const QPointF pointer = m_pointer ? *m_pointer : viewport()->mapFromGlobal(QCursor::pos());
        if (viewport()->rect().contains(pointer.toPoint())) hit = linkHit(toDocument(pointer));
    }
    // Only Ctrl marks the link as the one a click follows ...
    setHoverRects(hit && (modifiers & chordModifiers) == Qt::ControlModifier ? hit->rects : QList<QRectF>{});
    // ... but a link shows the pointing hand whatever keys are held.
    if (hit) viewport()->setCursor(Qt::PointingHandCursor);
}

void MarkdownTextView::setHoverRects(const QList<QRectF> &rects)
{
    if (rects == m_hoverRects) return;
    const QPointF offset = scrollOffset();
    // Both the old and the new rectangles are repainted, so the old marks vanish as the new ones
    // appear. The rectangles are in document coordinates and are shifted by the scroll offset for
    // the viewport.
    for (const QList<QRectF> *list : {static_cast<const QList<QRectF> *>(&m_hoverRects), &rects})
        for (const QRectF &rect : *list) viewport()->update(rect.adjusted(-4, -4, 4, 4).translated(-offset).toAlignedRect());
    // The I-beam comes back just when marks are actually removed. A caller that wants another
    // cursor must set it after this call.
    if (rects.isEmpty() && !m_hoverRects.isEmpty()) viewport()->setCursor(Qt::IBeamCursor);
    m_hoverRects = rects;
}

// ---- Mouse and modifier keys ----

void MarkdownTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        if (event->button() == Qt::RightButton) captureRightClick();
        QTextEdit::mousePressEvent(event);
        return;
    }
    const QPointF point = toDocument(event->position());
    const Qt::KeyboardModifiers modifiers = event->modifiers() & chordModifiers;
    // An exact match: Ctrl with Shift or Alt does not follow a link. Ctrl off a link goes on to
    // QTextEdit, as the table and checkbox cases below both exclude it.
    if (modifiers == Qt::ControlModifier) {
        if (const auto hit = linkHit(point)) {
            // The caret stays: the link goes to the window's handler, never to the desktop from here.
            setHoverRects({});
            if (onLinkClick) onLinkClick(hit->link, hit->index);
            event->accept();
            return;
        }
    }
    // With Shift held the press goes to QTextEdit, which extends the selection, instead of placing
    // the caret in a cell. Alt and Meta do not prevent the table click.
    if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && clickTableCell(point)) {
        event->accept();
        return;
    }
    if (modifiers == Qt::NoModifier) {
        if (const auto box = checkboxAt(point)) {
            // Nothing is toggled yet if the view is visible: the release decides between a click
            // and the end of a drag.
            trackTodoPress(*box, event->position());
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent *event)
{
    // While a to-do is held, moves bypass QTextEdit, which would otherwise treat them as part of
    // its own mouse handling.
    if (m_todoPress) {
        todoDragMoved(event->position());
        event->accept();
        return;
    }
    m_pointer = event->position();
    QTextEdit::mouseMoveEvent(event);
    // With a button down the user is selecting text, so neither cursor nor link marks change.
    if (event->buttons() != Qt::NoButton) return;
    // The checkbox and I-beam choice comes first because updateHover() may then override it with
    // the hand for a link.
    if (checkboxAt(toDocument(event->position()))) viewport()->setCursor(Qt::PointingHandCursor);
    else if (m_hoverRects.isEmpty()) viewport()->setCursor(Qt::IBeamCursor);
    updateHover(event->modifiers());
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_todoPress && event->button() == Qt::LeftButton) {
        todoDragEnded();
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void MarkdownTextView::keyReleaseEvent(QKeyEvent *event)
{
    QTextEdit::keyReleaseEvent(event);
    // The released key's flag is cleared by hand in case the event still reports it as held.
    // Letting go of Ctrl over a link thus removes the mark at once, without waiting for a mouse
    // move. Other keys do not touch the hover.
    Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Control: modifiers &= ~Qt::ControlModifier; break;
    case Qt::Key_Shift: modifiers &= ~Qt::ShiftModifier; break;
    case Qt::Key_Alt: modifiers &= ~Qt::AltModifier; break;
    case Qt::Key_Meta: modifiers &= ~Qt::MetaModifier; break;
    default: return;
    }
    updateHover(modifiers);
}

bool MarkdownTextView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        // Once forgotten, the old position cannot bring a link's mark back when a modifier key is
        // next released; updateHover() asks for the global cursor instead.
        m_pointer.reset();
        setHoverRects({});
    }
    return QTextEdit::viewportEvent(event);
}

// ---- Checkboxes ----

namespace {

// The line at `start` without its ending, in a text's units.
TextRange lineWithoutEnding(const QString &text, qsizetype start)
{
    const TextRange paragraph = HighlightStorage::paragraphRange(text, {start, 0});
    // The break may be more than one unit long: for "- [ ] a" followed by CR and LF the paragraph
    // has 9 units, the break takes 2, and the line is 7. The minimum keeps the end from falling
    // before the start.
    const qsizetype end = paragraph.end() - std::min(paragraph.length, DocumentText::breakBefore(text, paragraph.end()));
    return {paragraph.location, end - paragraph.location};
}

} // namespace

// Any index in the line will do, as the whole line is matched. Returns false, with the text
// unchanged, for an index outside the text or a line that is no task.
bool MarkdownTextView::toggleCheckbox(qsizetype index)
{
    const QString &text = m_text.text();
    if (index < 0 || index >= text.size()) return false;
    const TextRange line = lineWithoutEnding(text, index);
    const auto match = MarkdownEditing::taskLineRegex().firstMatchIn(text, line.location, line.length);
    if (!match || !match->hasGroup(1)) return false;
    // The mark is the character after the start of group 1. For "- [ ] milk", a group starting at
    // the bracket, index 2, puts it at 3.
    const qsizetype state = match->start(1) + 1;
    const TextRange selection = selectedRange();
    // Anything but a space counts as ticked, so a capital X is cleared as well. One character
    // replaces one, so the old selection still fits the text.
    if (text[state] != u' ') {
        replaceRange({state, 1}, u" "_s, selection);
    } else {
        replaceRange({state, 1}, u"x"_s, selection);
        // Called after the replacement, so that the line it remembers already carries the tick.
        scheduleRepeatRoll(line.location);
    }
    return true;
}

void MarkdownTextView::scheduleRepeatRoll(qsizetype lineStart)
{
    if (lineStart < 0 || lineStart > m_text.size()) return;
    const TextRange range = lineWithoutEnding(m_text.text(), lineStart);
    const QString line = m_text.text().mid(range.location, range.length);
    // A trial run: the result is dropped, and a line that does not recur starts no timer. The roll
    // is worked out again when the timer fires, with the time as it is then.
    if (!TaskMarkers::advanceRecurring(line, now())) return;
    QPointer<MarkdownTextView> self(this);
    QTimer::singleShot(repeatRollDelayMs, this, [self, lineStart, line] {
        if (self) self->applyRepeatRoll(lineStart, line);
    });
}

void MarkdownTextView::applyRepeatRoll(qsizetype lineStart, const QString &remembered)
{
    const QString &text = m_text.text();
    if (lineStart >= text.size()) return;
    const TextRange range = lineWithoutEnding(text, lineStart);
    // The roll goes ahead only if the same text still starts at the same place. Unticking or
    // editing the line during the delay, or an edit above that shifts it, leaves the text as it
    // is.
    if (range.location != lineStart || text.mid(range.location, range.length) != remembered) return;
    const std::optional<QString> rolled = TaskMarkers::advanceRecurring(remembered, now());
    if (!rolled) return;
    const TextRange selection = selectedRange();
    // A selection that starts after the line's start becomes a caret shifted by the change in
    // length: if the line grows from 20 to 23, one starting at 50 becomes a caret at 53. One at or
    // before the line's start is kept whole.
    const TextRange after = lineStart < selection.location
                                ? TextRange{selection.location + (rolled->size() - range.length), 0}
                                : selection;
    replaceRange(range, *rolled, after);
}

// ---- Dragging a to-do ----

void MarkdownTextView::trackTodoPress(qsizetype checkbox, const QPointF &viewportPoint)
{
    // An invisible view has no drag to wait for, so the box is toggled straight away.
    if (!isVisible()) {
        toggleCheckbox(checkbox);
        return;
    }
    TodoPress press;
    press.checkbox = checkbox;
    press.start = toDocument(viewportPoint);
    press.viewportPoint = viewportPoint;
    press.line = TaskMove::lineNumber(m_text.text(), checkbox);
    // The lines and the moving block are taken once at the press, and each later dropTarget() call
    // in this drag is judged against them.
    press.lines = TextLines::texts(m_text.text());
    press.block = TaskMove::blockRange(press.lines, press.line);
    m_todoPress = press;
}

void MarkdownTextView::todoDragMoved(const QPointF &viewportPoint)
{
    // Callers must make sure a press is being tracked, as m_todoPress is dereferenced unchecked.
    TodoPress &press = *m_todoPress;
    press.viewportPoint = viewportPoint;
    const QPointF point = toDocument(viewportPoint);
    if (!press.started) {
        // Up to the threshold the press remains a click. Once started is set it stays set, so
        // returning to the start point does not turn the drag back into a click.
        if (std::hypot(point.x() - press.start.x(), point.y() - press.start.y()) <= dragThreshold) return;
        press.started = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    const int height = viewport()->height();
    if (viewportPoint.y() < 0 || viewportPoint.y() > height) {
        // Starting an active timer would restart its interval, and a steady stream of moves could
        // then keep it from ever firing.
        if (!m_autoscroll.isActive()) m_autoscroll.start();
    } else {
        m_autoscroll.stop();
    }
    press.target = dropTarget(press.lines, press.block, point);
    showDropIndicator(press.target);
}

void MarkdownTextView::autoscroll()
{
    if (!m_todoPress || !m_todoPress->started) {
        m_autoscroll.stop();
        return;
    }
    const qreal y = m_todoPress->viewportPoint.y();
    const qreal height = viewport()->height();
    // The signed distance outside the viewport sets the speed. At a height of 600, y = 625 scrolls
    // down by 25 a tick, and y = -70 scrolls up by 40, the limit.
    const qreal beyond = y < 0 ? y : (y > height ? y - height : 0);
    if (beyond == 0) {
        m_autoscroll.stop();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + int(std::clamp<qreal>(beyond, -40, 40)));
    // The pointer may be still, but the text has moved under it, so the target and its indicator
    // are worked out again from the same viewport point.
    todoDragMoved(m_todoPress->viewportPoint);
}

void MarkdownTextView::todoDragEnded()
{
    // The press is cleared before any edit is made, so code run by the toggle or the move finds no
    // drag in progress.
    const TodoPress press = *std::exchange(m_todoPress, std::nullopt);
    m_autoscroll.stop();
    if (!press.started) {
        showDropIndicator(std::nullopt);
        toggleCheckbox(press.checkbox);
        return;
    }
    viewport()->setCursor(Qt::IBeamCursor);
    // The target is the one from the last move. Without one, the drag ends with the text
    // unchanged.
    if (press.target) moveTodo(press.line, *press.target);
    showDropIndicator(std::nullopt);
}

std::optional<MarkdownTextView::DropTarget> MarkdownTextView::dropTarget(const QStringList &lines,
                                                                         TaskMove::Block block,
                                                                         const QPointF &point) const
{
    if (lines.isEmpty()) return std::nullopt;
    const qsizetype index = geometry().indexAt(point);
    // The clamp keeps the index valid for lines, which was copied at the press.
    const int line = std::clamp(TaskMove::lineNumber(m_text.text(), index), 0, int(lines.size()) - 1);
    const std::optional<QRectF> rect = lineRect(line);
    if (!rect) return std::nullopt;
    // How far down the line the point is: y = 105 on a line from 100 to 120 gives 0.25. A line
    // without height counts as hit in the middle, which avoids dividing by zero.
    const qreal fraction = rect->height() > 0 ? (point.y() - rect->top()) / rect->height() : 0.5;
    const bool listLine = TaskMove::isListLine(lines[line]);
    TaskMove::Position position = TaskMove::dropPosition(listLine, fraction);
    if (point.y() > rect->bottom()) position = TaskMove::Position::after;
    // A block cannot be dropped on itself. Below, a drop after the line just above the block is
    // refused too, as it would go back where it was, unless that line is a list line.
    if (block.contains(line)) return std::nullopt;
    if (position == TaskMove::Position::after && line == block.start - 1 && !listLine) return std::nullopt;
    return DropTarget{line, position};
}

std::optional<QRectF> MarkdownTextView::lineRect(int line) const
{
    const TaskMove::TextRange range = TaskMove::lineRange(m_text.text(), line);
    if (range.location < 0 || range.location > m_text.size()) return std::nullopt;
    const TextGeometry g = geometry();
    // An empty line has no characters to measure, so the caret's rectangle stands for it.
    if (range.length == 0) {
        const QRectF caret = g.caretRect(range.location);
        if (caret.isNull()) return std::nullopt;
        return caret;
    }
    const std::optional<LineBox> first = g.lineBox(range.location);
    const std::optional<LineBox> last = g.lineBox(range.location + range.length - 1);
    const QList<Fragment> fragments = g.fragments({range.location, range.length});
    if (!first || !last || fragments.isEmpty()) return std::nullopt;
    qreal left = fragments.first().rect.left();
    qreal right = fragments.first().rect.right();
    // A wrapped paragraph has several fragments, and the rectangle spans from the leftmost to the
    // rightmost, and from the first line's top to the last line's bottom.
    for (const Fragment &f : fragments) {
        left = std::min(left, f.rect.left());
        right = std::max(right, f.rect.right());
    }
    return QRectF(left, first->used.top(), right - left, last->used.bottom() - first->used.top());
}

qreal MarkdownTextView::lineTextStartX(int line) const
{
    const QString &text = m_text.text();
    const TextGeometry g = geometry();
    if (text.isEmpty()) return g.columnLeft();
    const TaskMove::TextRange range = TaskMove::lineRange(text, line);
    qsizetype index = range.location;
    while (index < range.location + range.length && (text[index] == u' ' || text[index] == u'\t')) ++index;
    // An empty last line starts at text.size(), one past the last character. In a text of 2
    // characters, index 2 is brought back to 1.
    index = std::clamp<qsizetype>(index, 0, text.size() - 1);
    const QRectF caret = g.caretRect(index);
    return caret.isNull() ? g.columnLeft() : caret.left();
}

// Null until a drag has first shown a target, and again if the widget was destroyed with its
// viewport.
QWidget *MarkdownTextView::dropIndicator()
{
    return indicator();
}

void MarkdownTextView::showDropIndicator(const std::optional<DropTarget> &target)
{
    QPointer<DropIndicator> &one = indicator();
    const std::optional<QRectF> rect = target ? lineRect(target->line) : std::nullopt;
    if (!target || !rect) {
        if (one && one->parentWidget()) {
            one->hide();
            // Taken off the viewport so that closing this view does not destroy it, and so that
            // another view can take it over.
            one->setParent(nullptr);
        }
        return;
    }
    if (!one) one = new DropIndicator;
    if (one->parentWidget() != viewport()) one->setParent(viewport());
    one->colour = style ? style->theme.accent : palette().color(QPalette::Highlight);
    const TextGeometry g = geometry();
    // The bar starts 4 to the left of the line's first character after its indentation, so it
    // shows the depth of the line it refers to.
    const qreal x = lineTextStartX(target->line) - 4;
    const qreal right = g.columnLeft() + g.columnWidth();
    QRectF frame;
    if (target->position == TaskMove::Position::inside) {
        // The box reaches 4 further left while its right edge stays at the column's. With x = 100
        // and right = 700 it starts at 96 and is 604 wide, ending at 700.
        frame = QRectF(x - 4, rect->top() - 1, right - x + 4, rect->height() + 2);
        one->boxed = true;
    } else {
        frame = QRectF(x, (target->position == TaskMove::Position::before ? rect->top() : rect->bottom()) - 1,
                       right - x, 2.5);
        one->boxed = false;
    }
    frame.translate(-scrollOffset());
    // A widget sits on whole pixels, so the frame is rounded outward and the fraction is kept in
    // shape. A bar with its top at 50.5 gives a widget at 50 and a shape starting at 0.5.
    const QRect placed = frame.toAlignedRect();
    one->shape = frame.translated(-QPointF(placed.topLeft()));
    one->setGeometry(placed);
    // Changing a widget's parent hides it, so it must be shown again here, and raised above its
    // siblings.
    one->show();
    one->raise();
    // If the geometry is the same as before, setGeometry() causes no repaint, though the colour or
    // the shape may have changed.
    one->update();
}

void MarkdownTextView::moveTodo(int line, const DropTarget &target)
{
    const auto edit = TaskMove::editForMove(m_text.text(), line, target.line, target.position);
    // No edit means the move cannot be made; the text and the undo history stay as they are.
    if (!edit) {
        Platform::beep();
        return;
    }
    // The whole move is one replacement, and its name is given afterwards because nameLast()
    // applies to the step just recorded.
    replaceRange({edit->range.location, edit->range.length}, edit->replacement, TextRange{edit->caret, 0});
    m_undo.nameLast(u"Move To-Do"_s);
}

} // namespace wenk
