#pragma once

#include "Editor/TextGeometry.h"
#include "Markdown/StyledText.h"

#include <QRectF>

#include <memory>

class QPainter;
class QTextLayout;

namespace wenk {

class MarkdownTextView;

// Draws what the highlighter reported over and under the editor's text:
// backgrounds before the text is drawn, then
// tables, diagrams, images, the Ctrl-hover highlight and the checkbox,
// heading and bullet marks after it. The painter is in document coordinates;
// only what meets the dirty rectangle is asked about and drawn, and nothing is
// kept from one paint to the next but scaled pictures.
class DecorationPainter {
public:
    // A table cell's styled text wrapped to `width`, lines stacked from its
    // top: the one layout both drawing and pointer hits read. None for an
    // empty cell.
    static std::unique_ptr<QTextLayout> cellLayout(const StyledText &text, qreal width);

    DecorationPainter(const MarkdownTextView &view, QPainter &painter, const QRectF &dirty);

    // Under the text: pills, inline code, marks, code blocks, quote bars, rules.
    void drawBackgrounds();
    // Over the text, in this order.
    void drawOverText();
    void drawTables();
    void drawDiagrams();
    void drawImages();
    void drawHover();
    void drawMarks();

    // The range of the note that the dirty rectangle, with 60 points above
    // and below, reaches.
    TextRange visibleRange() const { return m_visible; }

private:
    bool visible(TextRange range) const;
    void drawCheckbox(const Decoration &decoration);
    void drawHeadingLabel(const Decoration &decoration);
    void drawBullet(const Decoration &decoration);
    void drawPicture(const QImage &image, const QRectF &target, qreal radius);

    const MarkdownTextView &m_view;
    QPainter &m_painter;
    QRectF m_dirty;
    TextGeometry m_geometry;
    TextRange m_visible;
};

} // namespace wenk
