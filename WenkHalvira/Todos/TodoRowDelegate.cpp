/*
 * Measures and paints the rows of the to-do list, from section headers to wrapped to-do text. Qt
 * asks sizeHint for a size, which goes through rowHeight to taskGeometry; paint goes through
 * paintRow to paintTask and the same taskGeometry. That one layout keeps the measured height, the
 * drawn text and the clickable box in step. Task heights are cached by row id, so setWidth has to
 * run before the view lays out its rows, and edits must arrive as dataChanged to drop old heights.
 * Selection, drag and focus are read from the model at paint time.
 */
#include "Todos/TodoRowDelegate.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/WrappedText.h"
#include "Model/ReminderPresets.h"
#include "Todos/TaskCheckbox.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

QColor faded(QColor colour, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: a colour at 0.5 faded by
    // 0.3 ends at 0.15.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

void drawSymbol(QPainter &painter, const QString &symbol, const QRectF &frame, double size, const QColor &colour)
{
    // Rounded to whole pixels, halves upwards, so a size of 9.5 is drawn at 10. The frame gives
    // just the centre; it neither scales nor clips the symbol.
    const int pixels = int(std::lround(size));
    const QPixmap pixmap = SymbolIcons::pixmap(symbol, pixels, colour, painter.device()->devicePixelRatioF());
    if (pixmap.isNull()) return;
    const QPointF at(frame.center().x() - pixels / 2.0, frame.center().y() - pixels / 2.0);
    // The target is in logical units and the source in the pixmap's own pixels, so a pixmap
    // rendered for a denser screen is fitted to the same logical size.
    painter.drawPixmap(QRectF(at, QSizeF(pixels, pixels)), pixmap, QRectF(pixmap.rect()));
}

// Figures that keep their width as they change.
QFont digits(QFont font)
{
    font.setFamily(u"monospace"_s);
    return font;
}

} // namespace

QFont TodoRowDelegate::font(double pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Pixel sizes are whole numbers here: 10.5 becomes 11 and 11.5 becomes 12. Measuring and
    // painting must both come through this function to get the same metrics.
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

TodoRowDelegate::TodoRowDelegate(TodoListModel &model, QObject *parent) : QStyledItemDelegate(parent), m_model(model)
{
    // A row drawn differently may be a different height.
    connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        // The second bound stops a range that reaches past the current rows from reading outside
        // the list. Dropping by id leaves the cached heights of other rows in place.
        for (int i = first.row(); i <= last.row() && i < m_model.rows().size(); ++i)
            m_heights.remove(m_model.rows()[i].id);
    });
}

void TodoRowDelegate::setTheme(const Theme &theme)
{
    // Cached heights stay, since taskGeometry reads nothing from the theme. No repaint is asked
    // for here.
    m_theme = theme;
}

void TodoRowDelegate::setWidth(int width)
{
    // An unchanged width keeps the cache. A new one can wrap the text differently, so the measured
    // heights go; asking the view for a new layout is left to the caller.
    if (width == m_width) return;
    m_width = width;
    m_heights.clear();
}

int TodoRowDelegate::leading(int level)
{
    // Level 0 starts at 10 and level 2 at 50. Past maxIndentLevel the indent stops growing, which
    // leaves deep to-dos some width for text.
    return 10 + 20 * std::min(level, maxIndentLevel);
}

double TodoRowDelegate::guideX(int level)
{
    // Counted from the row's padded left edge: 16 for level 1, 36 for level 2. Level 0 would give
    // a negative offset, and paintTask draws no guide for it.
    return (std::min(level, maxIndentLevel) - 1) * 20 + 16;
}

double TodoRowDelegate::markerX(int level, TaskMove::Position position)
{
    return std::min(level, maxIndentLevel) * 18 + 10 + (position == TaskMove::Position::inside ? 26 : 0);
}

QSize TodoRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // An index beyond the current rows gets no height instead of reading past the end. The width
    // comes from setWidth, not from the style option.
    if (!index.isValid() || index.row() >= m_model.rows().size()) return {m_width, 0};
    return {m_width, rowHeight(m_model.rows()[index.row()])};
}

int TodoRowDelegate::rowHeight(const TodoRow &row) const
{
    switch (row.kind) {
    case TodoRow::Kind::empty: return 260;
    case TodoRow::Kind::header: return headerHeight;
    case TodoRow::Kind::completedHeader: return completedHeight;
    case TodoRow::Kind::subHeader:
    case TodoRow::Kind::noteHeader: {
        // Measured once, at the first such row, then reused. The 12 above the text is the offset
        // paintSubHeader draws at, so the two must change together.
        static const int text = int(std::ceil(QFontMetricsF(font(11, QFont::DemiBold)).height()));
        return 12 + text + 3;
    }
    case TodoRow::Kind::task: break;
    }
    // A cached height counts only if it was measured at the present width; otherwise the row is
    // measured again and the entry replaced.
    const auto cached = m_heights.constFind(row.id);
    if (cached != m_heights.cend() && cached->first == m_width) return cached->second;
    // A rectangle of no height will do, because taskGeometry works downwards from the top edge and
    // never reads the rectangle's height.
    const int height = taskGeometry(QRect(0, 0, m_width, 0), row).height;
    m_heights.insert(row.id, {m_width, height});
    return height;
}

// Lays out a task row inside rect, in rect's own coordinates. It takes the marks at the trailing
// edge off the width first, wraps the text in what remains, then adds up the height. Nothing here
// is cached, so each call wraps the text anew.
TodoRowDelegate::TaskGeometry TodoRowDelegate::taskGeometry(const QRect &rect, const TodoRow &row) const
{
    TaskGeometry g;
    const TodoItem &item = row.item();
    const bool nested = row.level > 0;
    const double pad = nested ? 4 : 7;
    const double left = rect.left() + listPadding + leading(row.level);
    // QRect::right() is one less than left plus width, hence the 1: a row at 0 and 300 wide has
    // its edge at 300, not 299. paintTask uses QRectF, which needs no such step.
    const double right = rect.right() + 1 - listPadding - 10;
    const double side = checkboxSide(row.level);
    g.box = QRectF(left, rect.top() + pad + (nested ? 2.5 : 2), side, side);

    const QFont textFont = font(nested ? 12 : 13);
    const QFontMetricsF metrics(textFont);
    double textRight = right;
    // Evening wins when a to-do is both today's and this evening's. The symbol takes 10 and the
    // gap before it 8.
    if (!item.task.done && (item.task.isToday || item.task.isEvening)) {
        g.symbol = item.task.isEvening ? u"moon"_s : u"sun.max"_s;
        textRight -= 10 + 8;
    }
    if (item.progress && !row.ticked) {
        g.capsule = QString::number(item.progress->done) + u'/' + QString::number(item.progress->total);
        const double width = QFontMetricsF(digits(font(10.5, QFont::Medium))).horizontalAdvance(g.capsule) + 10;
        // The capsule keeps the old right edge and the text stops 6 before it. With textRight at
        // 200 and a width of 30, the text ends at 164 and the capsule spans 170 to 200.
        textRight -= width + 6;
        g.capsuleRect = QRectF(textRight + 6, 0, width, QFontMetricsF(font(10.5)).height() + 2);
    }
    const double textLeft = left + side + 8;
    // Never below 20, so a deep level in a narrow pane still gives the wrapping a positive width.
    const double width = std::max(20.0, textRight - textLeft);
    const QString text = item.task.text.isEmpty() ? u"Untitled to-do"_s : item.task.text;
    g.wrapped = wrappedLines(text, textFont, width, 3);
    g.lines = int(g.wrapped.size());
    const double textHeight = g.lines * metrics.lineSpacing();
    g.text = QRectF(textLeft, rect.top() + pad, width, textHeight);
    // Lowers the capsule by the difference in ascent so that its figures sit about on the first
    // text line's baseline; the 1 makes up for the padding above them. Without a capsule this
    // moves an empty rectangle that paintTask ignores.
    g.capsuleRect.moveTop(rect.top() + pad + (metrics.ascent() - QFontMetricsF(font(10.5)).ascent()) - 1);

    const NoteTask &task = item.task;
    // Done is not tested, so a finished to-do with a date keeps the space of this line although
    // paintTask leaves its date badges out.
    g.secondLine = (row.showNote && row.level == 0) || task.due || task.remind || task.recurrence;
    double bottom = g.text.bottom();
    if (g.secondLine) {
        g.secondTop = bottom + 2;
        bottom = g.secondTop + QFontMetricsF(font(10.5)).height();
    }
    // The box can reach lower than a single short line of text, so the deeper of the two sets the
    // height.
    bottom = std::max(bottom, g.box.bottom());
    // The same pad goes below as above. Two text lines of 16 and a second line of 13 at level 0
    // give 7 + 32 + 2 + 13 + 7 = 61.
    g.height = int(std::ceil(bottom + pad - rect.top()));
    return g;
}

// Needs the rectangle the row is drawn in, since the result is in the same coordinates, and a task
// row, since the layout reads its item.
QRectF TodoRowDelegate::checkboxRect(const QRect &rowRect, const TodoRow &row) const
{
    // A little larger than the box, so the click need not be exact.
    return taskGeometry(rowRect, row).box.adjusted(-4, -4, 4, 4);
}

void TodoRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model.rows().size()) return;
    // The option's own selected and focus states are not used; paintTask takes both from the
    // model.
    paintRow(*painter, option.rect, m_model.rows()[index.row()]);
}

void TodoRowDelegate::paintRow(QPainter &painter, const QRect &rect, const TodoRow &row) const
{
    // The pen, font and opacity set for one row must not reach the next. paintTask relies on this
    // restore to end the dimming of a dragged row.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    switch (row.kind) {
    case TodoRow::Kind::empty: paintEmpty(painter, rect); break;
    case TodoRow::Kind::header:
        paintHeaderBox(painter, QRectF(rect.left() + listPadding, rect.top() + 26, rect.width() - 2 * listPadding, 32), row);
        break;
    case TodoRow::Kind::completedHeader:
        paintHeaderBox(painter, QRectF(rect.left() + listPadding, rect.top() + 26, rect.width() - 2 * listPadding, 32), row);
        break;
    case TodoRow::Kind::subHeader:
    case TodoRow::Kind::noteHeader: paintSubHeader(painter, rect, row); break;
    case TodoRow::Kind::task: paintTask(painter, rect, row); break;
    }
    painter.restore();
}

// Draws from left to right, with x as the running edge: icon, title and, for the completed
// section, a second symbol after the title. The count is set apart from the right edge.
void TodoRowDelegate::paintHeaderBox(QPainter &painter, const QRectF &box, const TodoRow &row) const
{
    const bool completed = row.kind == TodoRow::Kind::completedHeader;
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(m_theme.listSelection, completed ? 0.3 : 0.55));
    painter.drawRoundedRect(box, 8, 8);

    double x = box.left() + 10;
    const QRectF frame(x, box.top(), 16, box.height());
    if (completed) {
        drawSymbol(painter, u"checkmark.circle"_s, frame, 13, m_theme.listMuted);
    } else if (row.symbol.isEmpty()) {
        // A section without a symbol gets an accent dot 9 across. The pen is still off from the
        // box, so the dot has no outline.
        painter.setBrush(m_theme.accent);
        painter.drawEllipse(QRectF(frame.center().x() - 4.5, frame.center().y() - 4.5, 9, 9));
    } else {
        drawSymbol(painter, row.symbol, frame, 13, m_theme.listMuted);
    }
    x += 16 + (completed ? 7 : 8);

    const QFont title = font(15, QFont::Bold);
    painter.setFont(title);
    painter.setPen(completed ? faded(m_theme.listText, 0.75) : m_theme.listText);
    const double titleWidth = QFontMetricsF(title).horizontalAdvance(row.title);
    // One extra unit of width keeps rounding from cutting the last letter.
    painter.drawText(QRectF(x, box.top(), titleWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, row.title);
    x += titleWidth + 7;
    if (completed)
        drawSymbol(painter, row.symbol, QRectF(x, box.top(), 9, box.height()), 9, m_theme.listMuted);

    if (m_model.countsShown()) {
        painter.save();
        // Multiplied into the present opacity, so the counts can fade without undoing a fade
        // already on the painter.
        painter.setOpacity(painter.opacity() * m_model.countsOpacity());
        painter.setFont(digits(font(11, QFont::Medium)));
        painter.setPen(m_theme.listMuted);
        painter.drawText(box.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight, QString::number(row.count));
        painter.restore();
    }
}

void TodoRowDelegate::paintSubHeader(QPainter &painter, const QRect &rect, const TodoRow &row) const
{
    const QFont title = font(11, QFont::DemiBold);
    const QFontMetricsF metrics(title);
    const QRectF line(rect.left() + listPadding + 10, rect.top() + 12, rect.width() - 2 * listPadding - 20, metrics.height());
    double x = line.left();
    // A note header leaves room for its symbol in any case; a sub-header without one starts its
    // title at the left edge.
    if (row.kind == TodoRow::Kind::noteHeader) {
        drawSymbol(painter, row.symbol, QRectF(x, line.top(), 10, line.height()), 10, m_theme.listMuted);
        x += 10 + 6;
    } else if (!row.symbol.isEmpty()) {
        drawSymbol(painter, row.symbol, QRectF(x, line.top(), 10, line.height()), 9.5, m_theme.listMuted);
        x += 10 + 6;
    }
    painter.setFont(title);
    painter.setPen(faded(m_theme.listText, 0.6));
    // Holds back 20 for the rule. After the gap of 6, a title that fills its space still leaves a
    // rule 14 long.
    const QString text = metrics.elidedText(row.title, Qt::ElideRight, line.right() - x - 20);
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QRectF(x, line.top(), width + 1, line.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += width + 6;
    // The rule takes the rest of the width.
    if (x < line.right()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(m_theme.listMuted, 0.22));
        painter.drawRect(QRectF(x, line.center().y(), line.right() - x, 1));
    }
}

// Stacks symbol, title and hint downwards from 120 below the top. The row's height is the fixed
// 260 in rowHeight, so taller content here needs a change there too.
void TodoRowDelegate::paintEmpty(QPainter &painter, const QRect &rect) const
{
    double y = rect.top() + 120;
    const QRectF symbol(rect.left(), y, rect.width(), 26);
    drawSymbol(painter, u"checklist"_s, symbol, 26, m_theme.listMuted);
    y += 26 + 8;
    painter.setPen(m_theme.listMuted);
    const QFont title = font(13, QFont::Medium);
    painter.setFont(title);
    const double titleHeight = QFontMetricsF(title).height();
    painter.drawText(QRectF(rect.left(), y, rect.width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     u"No to-dos here"_s);
    y += titleHeight + 8;
    const QFont hint = font(11.5);
    painter.setFont(hint);
    painter.drawText(QRectF(rect.left() + 16, y, rect.width() - 32, 3 * QFontMetricsF(hint).height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     u"Write “- [ ]” in any note, or add one above."_s);
}

// Draws one badge and returns where the next begins. Starting at 100 with text 40 wide, the text
// sits at 114 and the next badge at 161.
double TodoRowDelegate::paintBadge(QPainter &painter, double x, double centreY, const QString &symbol,
                                   const QString &text, const QColor &colour, double maxRight) const
{
    // With no room left, x comes back unchanged, so the badges after this one are skipped as well.
    if (x >= maxRight) return x;
    const QFont badge = font(10.5);
    const QFontMetricsF metrics(badge);
    drawSymbol(painter, symbol, QRectF(x, centreY - 5.5, 11, 11), 10, colour);
    x += 11 + 3;
    // The icon may have used up the last of the space: from 295 with a limit of 300, x is now 309,
    // and the negative remainder is raised to 0.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, maxRight - x));
    painter.setFont(badge);
    painter.setPen(colour);
    const double width = metrics.horizontalAdvance(shown);
    painter.drawText(QRectF(x, centreY - metrics.height() / 2, width + 1, metrics.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, shown);
    return x + width + 7;
}

void TodoRowDelegate::paintTask(QPainter &painter, const QRect &rect, const TodoRow &row) const
{
    const TodoItem &item = row.item();
    const NoteTask &task = item.task;
    const TaskGeometry g = taskGeometry(rect, row);
    const QString &itemID = row.itemID;

    // The dragged row dims while there is a drop target; with none under the pointer it is drawn
    // at full strength.
    const bool dragged = m_model.dragging() && m_model.dropTarget() && m_model.dragging()->id() == itemID;
    if (dragged) painter.setOpacity(0.4);

    // Selection behind the row.
    const QRectF rowRect(rect.left() + listPadding, rect.top(), rect.width() - 2 * listPadding, rect.height());
    // The tint is accent while the list has the focus and the plain selection colour otherwise,
    // which shows where key presses go.
    if (m_model.selected() == itemID) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_model.listHasFocus() ? faded(m_theme.accent, m_theme.isDark ? 0.22 : 0.12)
                                                : m_theme.listSelection);
        painter.drawRoundedRect(rowRect, 8, 8);
    }
    // The nesting guide: a thin bar, no further right than the fifth level's.
    if (row.level > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(m_theme.listMuted, 0.28));
        painter.drawRect(QRectF(rowRect.left() + guideX(row.level), rect.top() + 1, 1.5, rect.height() - 2));
    }

    TaskCheckbox::paint(painter, g.box, g.box.width(), row.ticked, m_theme);

    // The text: dimmed and struck through while ticked, at most three lines.
    const bool nested = row.level > 0;
    // Size and nesting rule must match taskGeometry, or the lines wrapped there would not fit the
    // width here.
    QFont textFont = font(nested ? 12 : 13);
    textFont.setStrikeOut(row.ticked);
    painter.setFont(textFont);
    // Ticked is tested first, so a nested row that is ticked gets 0.45, not 0.82.
    painter.setPen(faded(m_theme.listText, row.ticked ? 0.45 : nested ? 0.82 : 1.0));
    // The lines the height was measured from, each whole: no clip cuts a descender.
    const QFontMetricsF textMetrics(textFont);
    // This drawText takes a baseline, hence the ascent. With the text at 7, an ascent of 12 and a
    // spacing of 16, the baselines are 19, 35 and 51.
    for (qsizetype i = 0; i < g.wrapped.size(); ++i)
        painter.drawText(QPointF(g.text.left(), g.text.top() + textMetrics.ascent() + i * textMetrics.lineSpacing()),
                         g.wrapped[i]);

    if (!g.capsule.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.listSelection);
        const double radius = g.capsuleRect.height() / 2;
        painter.drawRoundedRect(g.capsuleRect, radius, radius);
        // The same font as in the measuring, since the capsule's width was taken from it.
        painter.setFont(digits(font(10.5, QFont::Medium)));
        painter.setPen(m_theme.listMuted);
        painter.drawText(g.capsuleRect, Qt::AlignCenter, g.capsule);
    }
    // Fills the 10 wide strip that taskGeometry took off the text, ending 10 before the row's
    // padded right edge.
    if (!g.symbol.isEmpty())
        drawSymbol(painter, g.symbol, QRectF(rowRect.right() - 10 - 10, rect.top() + (nested ? 4 : 7) + 3, 10, 10), 10,
                   m_theme.listMuted);

    if (g.secondLine) {
        // One reading of the clock serves the reminder and the due date, so both are judged
        // against the same moment.
        const QDateTime now = m_model.now();
        const Calendar calendar = m_model.calendar();
        const double centre = g.secondTop + QFontMetricsF(font(10.5)).height() / 2;
        const double maxRight = rowRect.right() - 10;
        double x = g.text.left();
        // Badges run left to right: reminder, repeat, note, due date. In a tight row the later
        // ones are shortened or dropped first. A finished to-do can show just its note.
        if (task.remind && !task.done)
            x = paintBadge(painter, x, centre, u"bell"_s, ReminderPresets::relativeDayText(*task.remind, now, calendar),
                           *task.remind < now ? m_theme.accent : m_theme.listMuted, maxRight);
        if (task.recurrence && !task.done)
            x = paintBadge(painter, x, centre, u"repeat"_s, task.recurrence->label(), m_theme.listMuted, maxRight);
        if (row.showNote && row.level == 0)
            x = paintBadge(painter, x, centre, row.noteSymbol, row.noteLabel, m_theme.listMuted, maxRight);
        // Compared with the start of today, so a to-do due today stays muted and one due yesterday
        // turns to the accent colour.
        if (task.due && !task.done)
            paintBadge(painter, x, centre, u"flag"_s, m_model.dayWords(*task.due),
                       *task.due < calendar.startOfDay(now) ? m_theme.accent : m_theme.listMuted, maxRight);
    }
}

// Draws over a row that is already painted, outside paintRow, so it saves the painter and sets
// antialiasing itself.
void TodoRowDelegate::paintDropIndicator(QPainter &painter, const QRect &rect, const TodoRow &row,
                                         TaskMove::Position position) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rowRect(rect.left() + listPadding, rect.top(), rect.width() - 2 * listPadding, rect.height());
    const double x = rowRect.left() + markerX(row.level, position);
    if (position == TaskMove::Position::inside) {
        painter.setPen(QPen(m_theme.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen, which keeps the whole stroke inside the row.
        painter.drawRoundedRect(rowRect.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    // Inside shares the lower edge with after; the outline above and the shifted marker tell them
    // apart.
    const double centre = position == TaskMove::Position::before ? rowRect.top() + 3.5 : rowRect.bottom() - 3.5;
    // A ring and a bar to the trailing edge.
    const double ringLeft = x - 3;
    painter.setPen(QPen(m_theme.accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    // A circle of 5.5 plus the 1.5 pen makes a ring 7 across, so with its centre 3.5 from the edge
    // it just touches the row's border.
    painter.drawEllipse(QRectF(ringLeft + 0.75, centre - 3.5 + 0.75, 5.5, 5.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.accent);
    // Starts where the ring ends and stops 8 before the row's padded right edge. In a very narrow
    // row the length becomes 0 instead of negative.
    painter.drawRect(QRectF(ringLeft + 7, centre - 1, std::max(0.0, rowRect.right() - 8 - ringLeft - 7), 2));
    painter.restore();
}

} // namespace wenk
