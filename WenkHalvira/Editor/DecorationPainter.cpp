/*
 * Paints a note's decorations in two passes around its text: drawBackgrounds() before the text,
 * drawOverText() after it. The constructor fixes the geometry and the character range near the
 * dirty rectangle. Tables, diagrams and images are tested against that range first, which is
 * cheap, and then by their box. The helpers change the painter's pen and brush without restoring
 * them, so each step sets its own. Without a style, images are the one thing still drawn.
 */
#include "Editor/DecorationPainter.h"

#include "Appearance/ThemePalette.h"
#include "Appearance/EditorFont.h"
#include "Editor/MarkdownTextView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace wenk {

namespace {

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Leaves the painter with no pen and this brush, so a caller that strokes afterwards must set both
// again.
void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, radius, radius);
}

// A cell's styled text wrapped into `rect`, lines stacked from its top.
void drawStyledText(QPainter &painter, const StyledText &text, const QRectF &rect)
{
    const auto layout = DecorationPainter::cellLayout(text, rect.width());
    if (!layout) return;
    // The colour for text whose format names none. The first run exists here, because cellLayout()
    // returns null for a text without runs.
    painter.setPen(text.runs().first().style.foreground);
    layout->draw(&painter, rect.topLeft());
}

} // namespace

// The first run's font is the base font, and the formats then override it run by run. The caller
// owns the layout, whose lines are already placed, so it can be drawn or hit-tested straight away.
std::unique_ptr<QTextLayout> DecorationPainter::cellLayout(const StyledText &text, qreal width)
{
    if (text.text().isEmpty() || text.runs().isEmpty()) return nullptr;
    auto layout = std::make_unique<QTextLayout>(text.text(), text.runs().first().style.font);
    layout->setFormats(text.formats());
    QTextOption option(text.alignment());
    // A word wider than the cell is broken inside, so it can't run into the next column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        // The width is negative when a column is narrower than its padding; it counts as zero
        // then.
        line.setLineWidth(std::max<qreal>(width, 0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

DecorationPainter::DecorationPainter(const MarkdownTextView &view, QPainter &painter, const QRectF &dirty)
    : m_view(view)
    , m_painter(painter)
    , m_dirty(dirty)
    , m_geometry(view.geometry())
{
    // Reaches 60 beyond the dirty rectangle on both sides, so marks that stick out past their own
    // text are still considered when only their edge needs painting.
    m_visible = m_geometry.characterRange(dirty.top() - 60, dirty.bottom() + 60);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

// True for a real overlap, and also when the range merely starts inside the visible one, its end
// included, so that empty ranges count. With 100 to 200 visible, an empty range at 200 passes,
// while 90 to 100, which only touches the start, does not.
bool DecorationPainter::visible(TextRange range) const
{
    const qsizetype from = std::max(range.location, m_visible.location);
    const qsizetype to = std::min(range.end(), m_visible.end());
    return to > from || (range.location >= m_visible.location && range.location <= m_visible.end());
}

// ---- Under the text ----

void DecorationPainter::drawBackgrounds()
{
    if (!m_view.style) return;
    const Theme &theme = m_view.style->theme;
    const qreal x0 = m_geometry.columnLeft();
    const qreal width = m_geometry.columnWidth();
    using Kind = Decoration::Kind;
    for (const Decoration &decoration : m_view.visibleDecorations(m_dirty)) {
        switch (decoration.kind) {
        // Pills, inline code and marks get one box per fragment, each padded a little beyond its
        // text.
        case Kind::pill:
            for (const Fragment &f : m_geometry.fragments(decoration.range))
                fillRounded(m_painter, f.rect.adjusted(-3, -1, 3, 1), 5, theme.selectionFill());
            break;
        case Kind::inlineCode:
            for (const Fragment &f : m_geometry.fragments(decoration.range))
                fillRounded(m_painter, f.rect.adjusted(-3, 0, 3, 0), 4, theme.codeBG);
            break;
        case Kind::mark:
            for (const Fragment &f : m_geometry.fragments(decoration.range))
                fillRounded(m_painter, f.rect.adjusted(-2, 0, 2, 0), 3,
                            withAlpha(theme.highlight, theme.isDark ? 0.75 : 0.85));
            break;
        case Kind::codeBlock: {
            const QRectF bounds = m_geometry.boundingRect(decoration.range);
            if (bounds.isNull()) break;
            // One box behind the whole block, not one per fragment: 4 wider than the column on
            // each side, from 6 above the text to 2 below it (top moved by 6, height grown by 8).
            fillRounded(m_painter, QRectF(x0 - 4, bounds.top() - 6, width + 8, bounds.height() + 8), 8, theme.codeBG);
            break;
        }
        case Kind::quote: {
            const QList<Fragment> fragments = m_geometry.fragments(decoration.range);
            if (fragments.isEmpty()) break;
            const QRectF first = fragments.first().rect;
            const QRectF last = fragments.last().rect;
            // A single bar from the top of the first fragment to the bottom of the last, so it has
            // no gaps between lines. The radius is half the width of 3, which rounds the ends
            // fully.
            fillRounded(m_painter, QRectF(first.left() + 1, first.top(), 3, last.bottom() - first.top()), 1.5,
                        withAlpha(theme.accent, 0.55));
            break;
        }
        case Kind::rule: {
            const QList<Fragment> fragments = m_geometry.fragments(decoration.range);
            if (fragments.isEmpty()) break;
            // Rounded so that the line, 1 high, starts on a whole unit and isn't smeared over two
            // rows of pixels at normal scale.
            const qreal y = std::round(fragments.first().rect.center().y());
            m_painter.fillRect(QRectF(x0, y, width, 1), theme.separator);
            break;
        }
        // These are drawn by drawMarks(), after the text.
        case Kind::checkbox:
        case Kind::heading:
        case Kind::bullet:
            break;
        }
    }
}

// ---- Over the text ----

void DecorationPainter::drawOverText()
{
    // Tables and diagrams check for a style themselves, and images need none, so the check here
    // comes after these three.
    drawTables();
    drawDiagrams();
    drawImages();
    if (!m_view.style) return;
    drawHover();
    drawMarks();
}

void DecorationPainter::drawMarks()
{
    // Checked again because drawMarks() can be called on its own, and the functions below it read
    // the style unchecked.
    if (!m_view.style) return;
    using Kind = Decoration::Kind;
    for (const Decoration &decoration : m_view.visibleDecorations(m_dirty)) {
        switch (decoration.kind) {
        case Kind::checkbox:
            drawCheckbox(decoration);
            break;
        case Kind::heading:
            drawHeadingLabel(decoration);
            break;
        case Kind::bullet:
            drawBullet(decoration);
            break;
        default:
            break;
        }
    }
}

void DecorationPainter::drawCheckbox(const Decoration &decoration)
{
    const QList<Fragment> fragments = m_geometry.fragments(decoration.range);
    if (fragments.isEmpty()) return;
    const Fragment &f = fragments.first();
    const EditorStyle &style = *m_view.style;
    const Theme &theme = style.theme;
    // Sized from the editor's base font, not the fragment's, so the boxes are alike wherever they
    // stand.
    const QFontMetricsF metrics(EditorFonts::font(style.font, style.size));
    const qreal cap = metrics.capHeight();
    // With a cap height of 12 the side is round(16.2) = 16. The box is centred half a cap height
    // above the baseline, so it runs from 14 above the baseline to 2 below it.
    const qreal s = std::round(cap * 1.35);
    const QRectF box(f.rect.left() + 1, f.baseline - cap * 0.5 - s * 0.5, s, s);
    if (decoration.checked) {
        fillRounded(m_painter, box, s * 0.28, theme.accent);
        QPainterPath check;
        // The tick's three points are fractions of the side, so it scales with the box; its stroke
        // never gets thinner than 1.6.
        check.moveTo(box.x() + 0.26 * s, box.center().y() + 0.02 * s);
        check.lineTo(box.x() + 0.43 * s, box.y() + 0.72 * s);
        check.lineTo(box.x() + 0.76 * s, box.y() + 0.30 * s);
        QPen pen(theme.isDark ? theme.editorBG : QColor(Qt::white), std::max(0.13 * s, 1.6), Qt::SolidLine,
                 Qt::RoundCap, Qt::RoundJoin);
        m_painter.setPen(pen);
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPath(check);
    } else {
        m_painter.setPen(QPen(theme.muted, 1));
        m_painter.setBrush(Qt::NoBrush);
        // Inset so the outline, drawn centred on its path, stays within the area a checked box
        // fills.
        m_painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), s * 0.26, s * 0.26);
    }
}

void DecorationPainter::drawHeadingLabel(const Decoration &decoration)
{
    const int n = decoration.level;
    const TextRange range = decoration.range;
    // Skips the first `n` characters to take the baseline from what follows the markers: for "##
    // Title", level 2, the 6 characters after "##". The length is held at zero for a heading
    // shorter than its level, and the whole range is the fallback when nothing is found there.
    QList<Fragment> fragments =
        m_geometry.fragments({range.location + n, std::max<qsizetype>(0, range.length - n)});
    if (fragments.isEmpty()) fragments = m_geometry.fragments(range);
    if (fragments.isEmpty()) return;
    const qreal baseline = fragments.first().baseline;
    QFont font;
    font.setPointSizeF(9.5);
    font.setWeight(QFont::DemiBold);
    const QString label = QStringLiteral("H") + QString::number(n);
    const QFontMetricsF metrics(font);
    // Right-aligned in the margin: the label ends 12 left of the column, however wide it is.
    const qreal x = m_geometry.columnLeft() - metrics.horizontalAdvance(label) - 12;
    m_painter.setFont(font);
    m_painter.setPen(secondaryText(m_view.style->theme));
    m_painter.drawText(QPointF(x, baseline), label);
}

void DecorationPainter::drawBullet(const Decoration &decoration)
{
    const QList<Fragment> fragments = m_geometry.fragments(decoration.range);
    if (fragments.isEmpty()) return;
    const Fragment &f = fragments.first();
    // At 20 points the radius is 3.2, and at 12 points 1.92 is raised to 2.4. A font set in pixels
    // reports a point size of -1 and also gets 2.4.
    const qreal radius = std::max<qreal>(f.font.pointSizeF() * 0.16, 2.4);
    // Half the x-height above the baseline, level with the middle of the lower-case letters.
    const QPointF centre(f.rect.center().x(), f.baseline - QFontMetricsF(f.font).xHeight() * 0.5);
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(m_view.style->theme.accent);
    m_painter.drawEllipse(centre, radius, radius);
}

// ---- Tables, diagrams and images ----

void DecorationPainter::drawTables()
{
    if (!m_view.style) return;
    const Theme &theme = m_view.style->theme;
    const qreal x0 = m_geometry.columnLeft();
    const qsizetype length = m_view.noteText().size();
    for (const MarkdownTable &table : m_view.tables) {
        // A range running past the end of the current text doesn't match it, so the table is
        // skipped before its rows are looked up.
        if (!table.rendered || table.range.end() > length || !visible(table.range)) continue;
        const QList<QRectF> rows = m_view.rowRects(table);
        if (rows.isEmpty()) continue;
        const qreal total = table.totalWidth();
        const QRectF box(x0, rows.first().top(), total, rows.last().bottom() - rows.first().top());
        if (!box.intersects(m_dirty)) continue;
        // The clip rounds the corners of the header fill and the lines. It is intersected with the
        // clip already set, and restore() drops it before the frame is stroked, which would
        // otherwise lose its outer edge.
        m_painter.save();
        QPainterPath clip;
        clip.addRoundedRect(box, 7, 7);
        m_painter.setClipPath(clip, Qt::IntersectClip);
        m_painter.fillRect(rows.first(), theme.codeBG);
        // Starts at row 1, because each line lies along the top of its row and the header's top
        // belongs to the frame.
        for (qsizetype r = 1; r < rows.size(); ++r)
            m_painter.fillRect(QRectF(rows[r].left(), rows[r].top(), rows[r].width(), 1), theme.separator);
        qreal boundary = x0;
        // Stops one short of the last column, whose right side is the frame. With x0 at 40 and
        // widths 100, 80 and 60, the lines fall at 140 and 220.
        for (qsizetype c = 0; c + 1 < table.columnWidths.size(); ++c) {
            boundary += table.columnWidths[c];
            m_painter.fillRect(QRectF(boundary, box.top(), 1, box.height()), theme.separator);
        }
        // Bounded by both lists, as the row rectangles come from the view and the cells from the
        // table; the columns below are bounded the same way.
        for (qsizetype r = 0; r < rows.size() && r < table.rows.size(); ++r) {
            const QRectF &row = rows[r];
            if (!row.intersects(m_dirty)) continue;
            const QList<StyledText> &cells = table.rows[r].attributed;
            qreal x = x0;
            for (qsizetype j = 0; j < cells.size() && j < table.columnWidths.size(); ++j) {
                const qreal width = table.columnWidths[j];
                drawStyledText(m_painter, cells[j],
                               QRectF(x + MarkdownTable::cellPaddingX, row.top() + MarkdownTable::cellPaddingY,
                                      width - 2 * MarkdownTable::cellPaddingX,
                                      row.height() - 2 * MarkdownTable::cellPaddingY));
                x += width;
            }
        }
        m_painter.restore();
        m_painter.setPen(QPen(theme.separator, 1));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
}

void DecorationPainter::drawDiagrams()
{
    if (!m_view.style) return;
    const qsizetype length = m_view.noteText().size();
    for (const HighlightDiagram &diagram : m_view.diagrams) {
        if (diagram.range.end() > length || !visible(diagram.range)) continue;
        const std::optional<LineBox> line = m_geometry.lineBox(diagram.range.location);
        if (!line) continue;
        // Starts at the top of the line holding the diagram's first character, and is at least 200
        // wide even when the column is narrower.
        const QRectF box(m_geometry.columnLeft(), line->fragment.top(), std::max<qreal>(m_geometry.columnWidth(), 200),
                         diagram.size.height() + 2 * HighlightDiagram::padding);
        if (!box.intersects(m_dirty)) continue;
        // Until the renderer has a picture, the reserved space stays empty.
        const std::optional<QImage> picture =
            m_view.diagramImage ? m_view.diagramImage(diagram.source, m_view.style->theme) : std::nullopt;
        if (!picture || picture->isNull()) continue;
        fillRounded(m_painter, box, 8, m_view.style->theme.codeBG);
        // At the size the highlighter laid out, never larger than the room it left.
        const QRectF target(box.center().x() - diagram.size.width() / 2, box.top() + HighlightDiagram::padding,
                            diagram.size.width(), diagram.size.height());
        drawPicture(*picture, target, 0);
    }
}

void DecorationPainter::drawImages()
{
    const qsizetype length = m_view.noteText().size();
    for (const HighlightImage &image : m_view.images) {
        if (image.range.end() > length || !visible(image.range)) continue;
        const std::optional<QRectF> placed = m_view.imageRect(image);
        if (!placed) continue;
        const QRectF rect = *placed;
        if (!rect.intersects(m_dirty)) continue;
        // Asked only after the range and box tests, so no picture is requested for an image
        // outside the dirty rectangle.
        const std::optional<QImage> picture = m_view.imageSource ? m_view.imageSource(image.url) : std::nullopt;
        if (!picture || picture->isNull()) continue;
        drawPicture(*picture, rect, 6);
    }
}

// Fills `target` with the image, stretched to it without regard to aspect ratio. A radius of 0
// gives square corners.
void DecorationPainter::drawPicture(const QImage &image, const QRectF &target, qreal radius)
{
    // Scaled once per size with a smooth filter, then only copied.
    const qreal ratio = m_painter.device() ? m_painter.device()->devicePixelRatioF() : 1.0;
    // The size in device pixels: a 300 by 200 target at a ratio of 1.5 needs 450 by 300. At least
    // 1 each way, so a tiny target still gives a valid pixmap.
    const QSize pixels(std::max(1, int(std::lround(target.width() * ratio))),
                       std::max(1, int(std::lround(target.height() * ratio))));
    // cacheKey() changes when the image's contents do, so an altered picture gets a new entry and
    // isn't drawn from the old one.
    const QString key = QStringLiteral("wenk-picture:%1:%2x%3").arg(image.cacheKey()).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(image.size() == pixels
                                        ? image
                                        : image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The brush transform below does the scaling from device pixels; a ratio on the pixmap as
        // well would apply it twice.
        pixmap.setDevicePixelRatio(1);
        QPixmapCache::insert(key, pixmap);
    }
    // A textured brush gives the rounded corners smooth edges, which a clip would not.
    QBrush brush(pixmap);
    // A texture starts at the painter's origin, so it is moved to the target's corner, and device
    // pixels are shrunk back to units: at a ratio of 2, 600 pixels cover 300 units.
    brush.setTransform(QTransform::fromTranslate(target.left(), target.top()).scale(1 / ratio, 1 / ratio));
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(brush);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (radius > 0) m_painter.drawRoundedRect(target, radius, radius);
    else m_painter.drawRect(target);
}

// ---- The Ctrl-hover highlight ----

void DecorationPainter::drawHover()
{
    if (!m_view.style || m_view.hoverRects().isEmpty()) return;
    const QColor accent = m_view.style->theme.accent;
    // Two passes, so the fill of one rectangle can't tint the underline of another next to it.
    for (const QRectF &rect : m_view.hoverRects())
        fillRounded(m_painter, rect.adjusted(-3, -1, 3, 1), 4, withAlpha(accent, 0.14));
    for (const QRectF &rect : m_view.hoverRects())
        m_painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1.5), accent);
}

} // namespace wenk
