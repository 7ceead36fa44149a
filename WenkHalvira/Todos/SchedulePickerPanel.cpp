/*
 * Draws the list of schedule choices, or a hint when nothing matches, and turns a chosen row into
 * a pick. The panel keeps no choices of its own: options, highlighted index, phrase and colours
 * are read from the model at each call, so the model has to outlive the panel. The size, the hit
 * test and the painting are worked out separately from the same padding and row height, and a
 * change to one of them must be carried to the others. A chosen row leaves through the model's
 * onPick callback.
 */
#include "Todos/SchedulePickerPanel.h"

#include "Todos/SchedulePickerModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The choices' symbols, drawn as small line pictures in the given colour so
// they need no icon theme.
void drawSymbol(QPainter &p, const QString &symbol, const QRectF &box, const QColor &color)
{
    // The matching restore at the end keeps the pen, the brush and the antialiasing set here from
    // reaching whatever the row paints next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const qreal r = box.width() / 2;
    if (symbol == u"sun.max" || symbol == u"sunrise") {
        const bool rising = symbol == u"sunrise";
        const QPointF centre = rising ? QPointF(c.x(), c.y() + r * 0.35) : c;
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            if (rising && std::sin(a) > 0.01) continue;
            p.drawLine(centre + QPointF(std::cos(a), -std::sin(a)) * r * 0.62,
                       centre + QPointF(std::cos(a), -std::sin(a)) * r);
        }
        if (rising) {
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock,
            // so 0 to 180 * 16 is the upper half of the disc.
            p.drawArc(QRectF(centre - QPointF(r * 0.4, r * 0.4), QSizeF(r * 0.8, r * 0.8)), 0, 180 * 16);
            p.drawLine(QPointF(box.left(), centre.y()), QPointF(box.right(), centre.y()));
        } else {
            p.drawEllipse(c, r * 0.38, r * 0.38);
        }
    } else if (symbol == u"moon") {
        // Taking a smaller disc, shifted right and up, out of the larger one leaves a single
        // crescent outline; stroking the two circles would show both in full.
        QPainterPath disc;
        disc.addEllipse(c, r * 0.8, r * 0.8);
        QPainterPath bite;
        bite.addEllipse(c + QPointF(r * 0.45, -r * 0.3), r * 0.7, r * 0.7);
        p.drawPath(disc.subtracted(bite));
    } else if (symbol == u"calendar") {
        const QRectF page = box.adjusted(r * 0.15, r * 0.3, -r * 0.15, -r * 0.1);
        p.drawRoundedRect(page, 1.5, 1.5);
        p.drawLine(QPointF(page.left(), page.top() + r * 0.5), QPointF(page.right(), page.top() + r * 0.5));
        p.drawLine(QPointF(page.left() + r * 0.45, box.top()), QPointF(page.left() + r * 0.45, page.top() + r * 0.2));
        p.drawLine(QPointF(page.right() - r * 0.45, box.top()), QPointF(page.right() - r * 0.45, page.top() + r * 0.2));
    } else if (symbol == u"bell") {
        QPainterPath bell;
        bell.moveTo(c.x() - r * 0.8, c.y() + r * 0.55);
        bell.quadTo(c.x() - r * 0.55, c.y() + r * 0.2, c.x() - r * 0.55, c.y() - r * 0.2);
        // The sweep is negative, so the dome runs clockwise from its left side over the top to its
        // right side. It starts a little above the end of the curve before it, and arcTo joins the
        // two with a line.
        bell.arcTo(QRectF(c.x() - r * 0.55, c.y() - r * 0.85, r * 1.1, r * 1.1), 180, -180);
        bell.quadTo(c.x() + r * 0.55, c.y() + r * 0.2, c.x() + r * 0.8, c.y() + r * 0.55);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(c.x() - r * 0.2, c.y() + r * 0.85), QPointF(c.x() + r * 0.2, c.y() + r * 0.85));
    } else if (symbol == u"flag") {
        p.drawLine(QPointF(c.x() - r * 0.6, box.top()), QPointF(c.x() - r * 0.6, box.bottom()));
        // The cloth is filled, unlike the shapes of the other branches, which keep the empty brush
        // set at the top.
        p.setBrush(color);
        p.drawRect(QRectF(c.x() - r * 0.6, box.top() + r * 0.1, r * 1.3, r * 0.8));
    } else if (symbol == u"archivebox") {
        p.drawRect(QRectF(box.left() + r * 0.1, box.top() + r * 0.2, r * 1.8, r * 0.5));
        p.drawRect(QRectF(box.left() + r * 0.25, box.top() + r * 0.7, r * 1.5, r * 1.1));
        p.drawLine(QPointF(c.x() - r * 0.3, c.y() + r * 0.15), QPointF(c.x() + r * 0.3, c.y() + r * 0.15));
    } else if (symbol == u"repeat") {
        const QRectF ring(c - QPointF(r * 0.7, r * 0.7), QSizeF(r * 1.4, r * 1.4));
        // The ring runs from 30 degrees counterclockwise to 330, which leaves a gap of 60 degrees
        // on the right. The arrow tip below is the point at 30 degrees, with the sine subtracted
        // because y grows downwards.
        p.drawArc(ring, 30 * 16, 300 * 16);
        const QPointF tip(c.x() + r * 0.7 * std::cos(M_PI / 6), c.y() - r * 0.7 * std::sin(M_PI / 6));
        p.drawLine(tip, tip + QPointF(-r * 0.45, -r * 0.1));
        p.drawLine(tip, tip + QPointF(0.05 * r, -r * 0.45));
    } else {
        // Any name not matched above ends here as a cross, so a new symbol needs its own branch.
        p.drawLine(c + QPointF(-r * 0.6, -r * 0.6), c + QPointF(r * 0.6, r * 0.6));
        p.drawLine(c + QPointF(-r * 0.6, r * 0.6), c + QPointF(r * 0.6, -r * 0.6));
    }
    p.restore();
}

} // namespace

SchedulePickerPanel::SchedulePickerPanel(SchedulePickerModel &model, QWidget *parent)
    : PickerPanel(parent)
    , m_model(model)
{
    // The model's fields are plain members that announce nothing when set; the panel learns of new
    // values only when someone emits changed afterwards.
    connect(&m_model, &SchedulePickerModel::changed, this, [this] { contentChanged(); });
}

QString SchedulePickerPanel::emptyMessage() const
{
    return u"Nothing for \u201c"_s + m_model.query + u"\u201d \u2014 try \u201cfri 9\u201d, \u201cdec 3\u201d, \u201cdaily at 8:30\u201d"_s;
}

QRect SchedulePickerPanel::emptyRect() const
{
    // Measured with the font size and the wrap flag that paintContent draws with, or the text
    // would not fit its rectangle. The height of 1000 is just room for wrapping; the measured
    // height is what is returned.
    const QFontMetrics metrics(sized(font(), 12));
    const int width = panelWidth - 2 * padding - 2 * sideInset;
    const QRect text = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, emptyMessage());
    return QRect(padding + sideInset, padding + 10, width, text.height());
}

QSize SchedulePickerPanel::sizeHint() const
{
    // Each choice gets a row, so four of them take 4 * 26 = 104. The 20 around the hint is the 10
    // above it from emptyRect and another 10 below.
    const int body = m_model.options.isEmpty() ? emptyRect().height() + 20 : int(m_model.options.size()) * rowHeight;
    return {panelWidth, padding + body + footerHeight() + padding};
}

int SchedulePickerPanel::rowAt(QPoint point) const
{
    return rowIn(point, padding, rowHeight, int(m_model.options.size()));
}

const Theme &SchedulePickerPanel::theme() const
{
    return m_model.theme;
}

void SchedulePickerPanel::paintContent(QPainter &p, const Theme &theme)
{
    const QColor muted = theme.listMuted;
    const int inner = width() - 2 * padding;
    if (m_model.options.isEmpty()) {
        p.setFont(sized(font(), 12));
        p.setPen(muted);
        p.drawText(emptyRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, emptyMessage());
    }
    for (int i = 0; i < m_model.options.size(); ++i) {
        const ScheduleOption &option = m_model.options[i];
        const QRect row(padding, padding + i * rowHeight, inner, rowHeight);
        const bool highlighted = i == m_model.index;
        if (highlighted) paintHighlight(p, row, theme);
        int x = row.left() + sideInset;
        // The symbol is 11 wide with 1.5 on either side, which makes the column of 14 that x then
        // steps over, plus a gap of 8.
        drawSymbol(p, option.symbol, QRectF(x + 1.5, row.center().y() - 5.0, 11, 11),
                   highlighted ? theme.accent : muted);
        x += 14 + 8;
        const QFont detailFont = sized(font(), 11);
        // The detail is measured first and drawn whole; the title gets what is left, less a gap of
        // 8, and is cut with an ellipsis.
        const int detailWidth = QFontMetrics(detailFont).horizontalAdvance(option.detail);
        const int right = row.right() - sideInset;
        p.setFont(detailFont);
        p.setPen(muted);
        // The extra 1 makes the last pixel column of the rectangle fall on right, because a QRect
        // of width w ends at left + w - 1.
        p.drawText(QRect(right - detailWidth, row.top(), detailWidth + 1, row.height()),
                   Qt::AlignRight | Qt::AlignVCenter, option.detail);
        const QFont titleFont = sized(font(), 13, highlighted ? QFont::DemiBold : QFont::Normal);
        const int titleWidth = right - detailWidth - 8 - x;
        p.setFont(titleFont);
        p.setPen(theme.listText);
        p.drawText(QRect(x, row.top(), titleWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(option.title, Qt::ElideRight, titleWidth));
    }

    const QRect footer = beginFooter(p, theme);
    p.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, u"\u201cfri 9\u201d, \u201cdue dec 3\u201d, \u201cdaily at 8:30\u201d"_s);
    p.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, u"\u21a9 set    esc close"_s);
}

void SchedulePickerPanel::choose(int row)
{
    // Copied because the callback may change the model's options, which would leave a reference
    // into the list dangling. The row is not checked here and must lie within the options.
    const ScheduleOption option = m_model.options[row];
    m_model.onPick(option);
}

} // namespace wenk
