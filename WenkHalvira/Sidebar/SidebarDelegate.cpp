/*
 * Draws the sidebar's cells and answers tooltip requests, reading the row for an index straight
 * from the model each time. The static geometry functions are the single source of positions:
 * cellSize() gives the height, rowRect() the drawn part, and chevronRect() and headerButtonRect()
 * the small targets inside, so painting and hit testing agree. paint() splits into paintHeader()
 * and paintRow(), and both lay out from the two ends inwards, leaving the title whatever width
 * remains. Cursor state and the opacity of counts also come from the model, so the delegate itself
 * holds just the theme.
 */
#include "Sidebar/SidebarDelegate.h"

#include "Appearance/PlainText.h"
#include "Appearance/SymbolIcons.h"
#include "Sidebar/SidebarModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

QFont sized(int pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Scales the colour's own alpha instead of replacing it: a colour at 0.8 with a factor of 0.5 ends
// at 0.4.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

int headerTop(const SidebarRow &row) { return row.firstHeader ? 4 : 16; }

constexpr int headerBottom = 4;
constexpr int iconFrame = 16;
constexpr int iconSize = 14;
constexpr int spacing = 8;
constexpr int chevronWidth = 16;
constexpr int chevronHeight = 20;
constexpr int chevronSize = 10;

} // namespace

SidebarDelegate::SidebarDelegate(const SidebarModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_theme(Theme::paper())
{
}

QFont SidebarDelegate::titleFont(bool selected) { return sized(13, selected ? QFont::DemiBold : QFont::Normal); }
QFont SidebarDelegate::headerFont() { return sized(11, QFont::DemiBold); }
QFont SidebarDelegate::countFont() { return sized(11, QFont::Normal); }

int SidebarDelegate::trailingPadding(const SidebarRow &row) { return row.disclosure ? 4 : 10; }

QSize SidebarDelegate::cellSize(const SidebarRow &row)
{
    if (row.isHeader()) {
        // The font has a fixed pixel size, so its height is measured once and reused for every
        // header.
        static const int text = QFontMetrics(headerFont()).height();
        return {0, headerTop(row) + text + headerBottom};
    }
    return {0, rowHeight + rowGap};
}

QRect SidebarDelegate::rowRect(const QRect &cell)
{
    // A cell 200 wide at x 0 gives a row from x 10, 180 wide. The max() keeps the width from going
    // negative in a cell narrower than both paddings.
    return QRect(cell.left() + sidePadding, cell.top(), std::max(0, cell.width() - 2 * sidePadding), rowHeight);
}

QRect SidebarDelegate::chevronRect(const SidebarRow &row, const QRect &cell)
{
    if (row.isHeader() || !row.disclosure) return {};
    const QRect r = rowRect(cell);
    // QRect::right() is left + width - 1, so 1 is added to get the true edge. For a cell 200 wide
    // at x 0 that is 190; less the padding of 4 it is 186, and the chevron starts at 170.
    const int right = r.right() + 1 - trailingPadding(row);
    return QRect(right - chevronWidth, r.top() + (rowHeight - chevronHeight) / 2, chevronWidth, chevronHeight);
}

QRect SidebarDelegate::headerButtonRect(const SidebarRow &row, const QRect &cell)
{
    if (!row.isHeader() || row.buttonSymbol.isEmpty()) return {};
    const int right = cell.left() + sidePadding + std::max(0, cell.width() - 2 * sidePadding) - 10;
    // The height of the text is what remains of the cell without its paddings, so the button stays
    // centred on the title whether the header is the first or a later one.
    const int text = cellSize(row).height() - headerTop(row) - headerBottom;
    // A little larger than the symbol, so it is easy to hit.
    return QRect(right - 18, cell.top() + headerTop(row) + text / 2 - 9, 18, 18);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An index past the model's current rows must not reach rows()[...]; the base class answers
    // for it instead.
    if (!index.isValid() || index.row() >= m_model.rows().size()) return QStyledItemDelegate::sizeHint(option, index);
    return cellSize(m_model.rows()[index.row()]);
}

void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model.rows().size()) return;
    const SidebarRow &row = m_model.rows()[index.row()];
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.isHeader()) {
        paintHeader(painter, row, option.rect);
    } else {
        const bool hover = option.state & QStyle::State_MouseOver;
        // The symbols are pixmaps, so they are requested at the device's pixel ratio to stay sharp
        // on scaled screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        paintRow(painter, row, option.rect, hover, m_model.isCursorRow(row.id), ratio);
    }
    painter->restore();
}

void SidebarDelegate::paintHeader(QPainter *painter, const SidebarRow &row, const QRect &cell) const
{
    const QFont font = headerFont();
    const QFontMetrics metrics(font);
    const int left = cell.left() + sidePadding + 8;
    int right = cell.left() + sidePadding + std::max(0, cell.width() - 2 * sidePadding) - 10;
    const QRect button = headerButtonRect(row, cell);
    if (!button.isEmpty()) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int size = 12;
        const QPixmap symbol = SymbolIcons::pixmap(row.buttonSymbol, size, m_theme.sidebarMuted, ratio);
        // QRect::center() rounds down for even sizes, hence the + 1. A button from x 162, 18 wide,
        // has its centre at 170; 170 - 6 + 1 = 165 leaves 3 pixels on both sides of the 12 wide
        // symbol.
        const QPoint at(button.center().x() - size / 2 + 1, button.center().y() - size / 2 + 1);
        painter->drawPixmap(at, symbol);
        // The title has to end before the button, so a long one is elided instead of running under
        // it.
        right = button.left() - 4;
    }
    const QRect text(left, cell.top() + headerTop(row), std::max(0, right - left), metrics.height());
    painter->setFont(font);
    painter->setPen(m_theme.sidebarMuted);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(row.title, Qt::ElideRight, text.width()));
}

// Keeps two edges, left and right, that close in on the title as the symbol, chevron and count
// take their space. The order matters: the count is placed against whatever edge the chevron left.
void SidebarDelegate::paintRow(QPainter *painter, const SidebarRow &row, const QRect &cell, bool hover, bool cursor,
                               qreal ratio) const
{
    const QRect r = rowRect(cell);
    const QRectF shape = QRectF(r);

    // Background and the keyboard cursor's outline (inside the edge).
    QPainterPath rounded;
    rounded.addRoundedRect(shape, 7, 7);
    // Selection wins over hover and cursor, so a selected row under the cursor keeps its full
    // colour and gains just the outline.
    if (row.selected) painter->fillPath(rounded, m_theme.sidebarSelection);
    else if (hover || cursor) painter->fillPath(rounded, withAlpha(m_theme.sidebarSelection, 0.5));
    if (cursor) {
        QPen outline(withAlpha(m_theme.accent, 0.8), 1.5);
        painter->setPen(outline);
        painter->setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.5, which keeps the whole stroke inside the row;
        // the radius shrinks by the same amount, 7 - 0.75 = 6.25.
        painter->drawRoundedRect(shape.adjusted(0.75, 0.75, -0.75, -0.75), 6.25, 6.25);
    }

    int left = r.left() + leadingPadding(row);
    int right = r.right() + 1 - trailingPadding(row);

    // The symbol, in a frame 16 wide.
    const QColor symbolColor = row.selected ? m_theme.accent : m_theme.sidebarMuted;
    const QPixmap symbol = SymbolIcons::pixmap(row.symbol, iconSize, symbolColor, ratio);
    if (!symbol.isNull())
        painter->drawPixmap(QPoint(left + (iconFrame - iconSize) / 2, r.top() + (rowHeight - iconSize) / 2), symbol);
    // For a row of depth 1 the title starts 14 + 8 + 16 + 8 = 46 pixels from the row's left edge.
    left += iconFrame + spacing;

    // The chevron at the trailing end.
    if (row.disclosure) {
        const QRect chevron = chevronRect(row, cell);
        const QPixmap mark = SymbolIcons::pixmap(*row.disclosure ? u"chevron.down"_s : u"chevron.right"_s, chevronSize,
                                                 m_theme.sidebarMuted, ratio);
        painter->drawPixmap(QPoint(chevron.center().x() - chevronSize / 2 + 1, chevron.center().y() - chevronSize / 2 + 1),
                            mark);
        right = chevron.left() - spacing;
    }

    // The count keeps its space while hidden.
    if (row.count && *row.count >= 1) {
        const QFont font = countFont();
        const QString text = QLocale().toString(*row.count);
        const QFontMetrics metrics(font);
        // The width is measured from the localised text, so group separators are counted too. A
        // count of zero takes no space at all.
        const int width = metrics.horizontalAdvance(text);
        const QRect place(right - width, r.top(), width, rowHeight);
        if (m_model.countsShown()) {
            painter->save();
            // Multiplied into the present opacity, and undone by the inner restore() so that the
            // title isn't faded along with the count.
            painter->setOpacity(painter->opacity() * m_model.countsOpacity());
            painter->setFont(font);
            painter->setPen(m_theme.sidebarMuted);
            painter->drawText(place, Qt::AlignRight | Qt::AlignVCenter, text);
            painter->restore();
        }
        // The spacer of at least 4 and the stack's spacing on both its sides.
        right = place.left() - spacing - 4;
    } else {
        right -= 4;
    }
    // With a count, the title ends 8 + 4 + 8 = 20 pixels before it; without one, 4 + 8 = 12 before
    // the chevron's gap or the trailing padding.
    right -= spacing;

    // The title, shortened in the middle.
    const QFont font = titleFont(row.selected);
    const QFontMetrics metrics(font);
    const QRect title(left, r.top(), std::max(0, right - left), rowHeight);
    painter->setFont(font);
    painter->setPen(withAlpha(m_theme.sidebarText, row.selected ? 1.0 : 0.9));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(row.title, Qt::ElideMiddle, title.width()));
}

// Returns true whenever the request was dealt with here, including when there is nothing to show.
// Other events and indexes without a row go to the base class.
bool SidebarDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= m_model.rows().size())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const SidebarRow &row = m_model.rows()[index.row()];
    QString text = row.tooltip;
    // A header's tooltip is its button's.
    if (row.isHeader() && !headerButtonRect(row, option.rect).contains(event->pos())) text.clear();
    if (text.isEmpty()) {
        // Takes down a tooltip still showing from the row the pointer was on before.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Tooltips name folders, notes and tags: shown as written, never as markup.
    QToolTip::showText(event->globalPos(), PlainText::asMarkup(text), view->viewport(), option.rect);
    return true;
}

} // namespace wenk
