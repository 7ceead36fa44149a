/*
 * Measures and paints a button whose symbol and text sit centred on a rounded fill. The setters
 * store their values and ask for a new layout, a repaint or both. sizeHint() and paintEvent() each
 * work out the label's width from the same parts, text, symbol and the gap between them, so a
 * change to one must be made in the other or the label no longer fits its padding.
 */
#include "Kitchen/CapsuleButton.h"

#include "Appearance/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace wenk {

namespace {
constexpr int symbolGap = 6;
}

CapsuleButton::CapsuleButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void CapsuleButton::setColours(const QColor &fill, const QColor &ink)
{
    m_fill = fill;
    m_ink = ink;
    // Colours do not affect the size, so a repaint is enough.
    update();
}

void CapsuleButton::setSymbol(const QString &symbol, SymbolSide side)
{
    m_symbol = symbol;
    m_side = side;
    updateGeometry();
    update();
}

void CapsuleButton::setPadding(int horizontal, int vertical)
{
    m_padH = horizontal;
    m_padV = vertical;
    updateGeometry();
}

void CapsuleButton::setMinimum(const QSize &size)
{
    m_minimum = size;
    updateGeometry();
}

void CapsuleButton::setCircle(int diameter)
{
    m_circle = diameter;
    updateGeometry();
}

QSize CapsuleButton::sizeHint() const
{
    // A circle takes its diameter as it is; padding, label and minimum size play no part.
    if (m_circle > 0) return {m_circle, m_circle};
    const QFontMetrics metrics(font());
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) width += m_symbolSize + (text().isEmpty() ? 0 : symbolGap);
    const int height = std::max(metrics.height(), m_symbolSize);
    // A text 50 wide and 16 high with a 14 pixel symbol and the default padding gives 50 + 14 + 6
    // + 24 = 94 by 16 + 14 = 30.
    QSize size(width + 2 * m_padH, height + 2 * m_padV);
    return size.expandedTo(m_minimum);
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    const QRectF box = rect();
    if (m_fill.alpha() > 0) {
        QColor fill = m_fill;
        if (isDown()) fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Half the shorter side makes the ends half circles, and a square box a full circle.
        const qreal radius = std::min(box.width(), box.height()) / 2.0;
        painter.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(m_ink, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The ring lies one pixel inside the box, so its radius shrinks by one to keep the curves
        // parallel.
        const qreal radius = std::min(box.width(), box.height()) / 2.0 - 1;
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
    const QPixmap symbol = m_symbol.isEmpty()
                               ? QPixmap()
                               : SymbolIcons::pixmap(m_symbol, m_symbolSize, m_ink, devicePixelRatioF());
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : m_symbolSize;
    const int gap = textWidth > 0 && symbolWidth > 0 ? symbolGap : 0;
    const int content = textWidth + symbolWidth + gap;
    // The running left edge: each part is drawn here and then moves it on. For the 94 pixel button
    // above it starts at (94 - 70) / 2 = 12.
    int x = (width() - content) / 2;
    const int symbolY = (height() - m_symbolSize) / 2;
    auto drawSymbol = [&] {
        if (!symbol.isNull()) painter.drawPixmap(QRect(x, symbolY, m_symbolSize, m_symbolSize), symbol);
        // Moves on even when the pixmap is null, so the text keeps its place.
        x += symbolWidth + gap;
    };
    if (m_side == SymbolSide::leading) drawSymbol();
    if (textWidth > 0) {
        painter.setPen(m_ink);
        painter.setFont(font());
        painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + gap;
    }
    if (m_side == SymbolSide::trailing) drawSymbol();
}

} // namespace wenk
