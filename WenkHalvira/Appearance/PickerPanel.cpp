/*
 * Draws the frame of a picker's list and turns clicks into row choices. Painting fills the rounded
 * frame, then hands the same painter to the subclass; a press goes through the subclass's rowAt(),
 * for which rowIn() does the arithmetic, and on to choose().
 */
#include "Appearance/PickerPanel.h"

#include "Appearance/Theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace wenk {

namespace {

constexpr int footerTop = 5;
constexpr int footerBottom = 2;

} // namespace

PickerPanel::PickerPanel(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

QFont PickerPanel::sized(const QFont &base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void PickerPanel::contentChanged()
{
    // This only notifies a layout; a panel placed by CaretPicker takes its new height through
    // fitHeight().
    updateGeometry();
    QWidget::update();
}

int PickerPanel::rowIn(QPoint point, int top, int rowHeight, int count) const
{
    // Without the test against `top`, integer division would round a point just above the list to
    // row 0. With top 5 and rows of 30, y 70 gives row 2.
    if (point.x() < padding || point.x() >= width() - padding || point.y() < top) return -1;
    const int row = (point.y() - top) / rowHeight;
    return row < count ? row : -1;
}

int PickerPanel::footerHeight() const
{
    return footerTop + QFontMetrics(sized(font(), 10)).height() + footerBottom;
}

void PickerPanel::paintEvent(QPaintEvent *)
{
    const Theme &colours = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline lies inside the edge.
    p.setPen(QPen(colours.separator, 1));
    p.setBrush(colours.listBG);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    paintContent(p, colours);
}

void PickerPanel::mousePressEvent(QMouseEvent *event)
{
    // Accepted for every button and place, so no press falls through to the widget beneath.
    event->accept();
    const int row = rowAt(event->position().toPoint());
    if (row >= 0 && event->button() == Qt::LeftButton) choose(row);
}

void PickerPanel::paintHighlight(QPainter &p, const QRect &row, const Theme &theme)
{
    QColor fill = theme.accent;
    fill.setAlphaF(theme.isDark ? 0.25 : 0.14);
    // The pen stays off afterwards; set one before drawing the row's text.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(row), 6, 6);
}

QRect PickerPanel::beginFooter(QPainter &p, const Theme &theme) const
{
    QColor muted = theme.listMuted;
    muted.setAlphaF(muted.alphaF() * 0.8);
    p.setFont(sized(font(), 10));
    p.setPen(muted);
    return QRect(padding + sideInset, height() - padding - footerHeight() + footerTop,
                 width() - 2 * padding - 2 * sideInset, footerHeight() - footerTop - footerBottom);
}

} // namespace wenk
