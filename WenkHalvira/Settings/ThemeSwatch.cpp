/*
 * Paints a selectable preview of a theme with plain QPainter calls. The setters store state and
 * ask for a repaint, and paintEvent() draws from that state: the miniature, a second one clipped
 * to a triangle if there is a split theme, then the border and the label. sizeHint() and
 * paintEvent() must agree on the preview height, the gap and the 11-pixel font, or the label won't
 * fit.
 */
#include "Settings/ThemeSwatch.h"

#include <QPainter>
#include <QPainterPath>

namespace wenk {

namespace {

constexpr int labelGap = 6;
constexpr qreal radius = 8;

// Sets only the brush, so the caller must have turned the pen off, or each bar would get an
// outline.
void bar(QPainter &p, qreal x, qreal y, qreal w, qreal h, QColor colour)
{
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(x, y, w, h), 1, 1);
}

// The main window in miniature: sidebar 16 wide, list 26, the editor the rest.
void miniature(QPainter &p, const QRectF &r, const Theme &t)
{
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(r.left(), r.top(), 16, r.height()), t.sidebarBG);
    const QRectF list(r.left() + 16, r.top(), 26, r.height());
    p.fillRect(list, t.listBG);
    QColor muted = t.listMuted;
    muted.setAlphaF(0.5);
    // Three bars of 3 and two gaps of 4 make 17, so the stack starts 8.5 above the middle; the
    // step of 7 is one bar and one gap.
    const qreal column = 3 * 3 + 2 * 4;
    for (int i = 0; i < 3; ++i)
        bar(p, list.left() + 5, list.center().y() - column / 2 + i * 7, list.width() - 10, 3, muted);
    const QRectF editor(list.right(), r.top(), r.right() - list.right(), r.height());
    p.fillRect(editor, t.editorBG);
    const qreal x = editor.left() + 6, width = std::max<qreal>(0, editor.width() - 12);
    QColor line = t.text;
    line.setAlphaF(0.4);
    bar(p, x, editor.top() + 6, std::min<qreal>(28, width), 4, t.text);
    bar(p, x, editor.top() + 14, width, 3, line);
    bar(p, x, editor.top() + 21, std::min<qreal>(16, width), 3, t.accent);
    bar(p, x, editor.top() + 28, width, 3, line);
}

} // namespace

ThemeSwatch::ThemeSwatch(const Theme &theme, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThemeSwatch::setTheme(const Theme &theme)
{
    m_theme = theme;
    update();
}

// Passing std::nullopt goes back to a single theme.
void ThemeSwatch::setSplit(const std::optional<Theme> &split)
{
    m_split = split;
    update();
}

void ThemeSwatch::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

QSize ThemeSwatch::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(11);
    return {104, previewHeight + labelGap + QFontMetrics(f).height()};
}

// The width may shrink far below the hint, as the label is elided; the height may not.
QSize ThemeSwatch::minimumSizeHint() const
{
    return {10, sizeHint().height()};
}

void ThemeSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts a 1-pixel border on whole pixels, so it stays sharp.
    const QRectF preview(0.5, 0.5, width() - 1, previewHeight - 1);
    QPainterPath shape;
    shape.addRoundedRect(preview, radius, radius);
    p.save();
    p.setClipPath(shape);
    miniature(p, preview, m_theme);
    if (m_split) {
        QPainterPath lower;
        lower.moveTo(preview.topRight());
        lower.lineTo(preview.bottomRight());
        lower.lineTo(preview.bottomLeft());
        lower.closeSubpath();
        // setClipPath() replaces the earlier clip, so the triangle is intersected with the rounded
        // shape to keep the corners round.
        p.setClipPath(shape.intersected(lower));
        miniature(p, preview, *m_split);
    }
    // Drops the clip, which would otherwise cut off the outer half of the border.
    p.restore();
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.25);
    // Half the pen's width, so that the border's outer edge meets the widget's edge either way:
    // selected, the outline moves in by 0.75 to 1.25, and half of 2.5 reaches back to 0.
    const qreal inset = m_selected ? 1.25 : 0.5;
    p.setPen(QPen(m_selected ? m_theme.accent : border, m_selected ? 2.5 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(preview.adjusted(inset - 0.5, inset - 0.5, 0.5 - inset, 0.5 - inset), radius, radius);

    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(0, previewHeight + labelGap, width(), height() - previewHeight - labelGap),
               Qt::AlignHCenter | Qt::AlignTop, QFontMetrics(f).elidedText(text(), Qt::ElideRight, width()));
}

} // namespace wenk
