/*
 * Translates between positions in a note and rectangles on screen. Questions about an index or a
 * range go from note units to document positions, then to a block and its lines; lineAt() and
 * boxOf() do that work for single lines, while fragments() walks the lines itself.
 * characterRange() and indexAt() go the other way, from coordinates back to note units. Asking the
 * layout for a block's bounding rectangle is also what lays the block out, so that call has to
 * come before its lines are read.
 */
#include "Editor/TextGeometry.h"

#include "Appearance/EditorFont.h"
#include "Editor/NoteLayout.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace wenk {

// A QTextLine counts its text positions and coordinates from its own block, so the block travels
// with it.
struct TextGeometry::Line {
    QTextBlock block;
    QTextLine line;
};

// All four arguments are kept as references and must outlive this object; a style set or changed
// later is seen by the next call.
TextGeometry::TextGeometry(const QTextDocument &document, NoteLayout &layout, const DocumentText &text,
                           const std::optional<EditorStyle> &style)
    : m_document(document)
    , m_layout(layout)
    , m_text(text)
    , m_style(style)
{
}

qreal TextGeometry::columnLeft() const
{
    return m_layout.columnLeft();
}

qreal TextGeometry::columnWidth() const
{
    return m_layout.columnWidth();
}

QFont TextGeometry::drawnFont(const QTextBlock &block, int position) const
{
    QFont font = m_document.defaultFont();
    const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    // Searched from the back, so the last range covering the position decides. If that range sets
    // neither size nor family, the search still stops and the default font stays. A range with
    // start 3 and length 4 covers positions 3 to 6.
    for (auto it = formats.crbegin(); it != formats.crend(); ++it) {
        if (position >= it->start && position < it->start + it->length) {
            if (it->format.hasProperty(QTextFormat::FontPointSize) || it->format.hasProperty(QTextFormat::FontFamilies))
                font = it->format.font();
            break;
        }
    }
    // Hidden markup is shrunk to a tenth of a point: what stands for it is
    // measured in the editor's own font.
    if (font.pointSizeF() > 0 && font.pointSizeF() < 1) {
        if (m_style) font = EditorFonts::font(m_style->font, m_style->size);
        else font = m_document.defaultFont();
    }
    return font;
}

QFont TextGeometry::fontAt(qsizetype index) const
{
    // An index outside the text is clamped to its nearest end, where lineBox() and caretRect()
    // return nothing instead.
    const int position = int(m_text.toDocument(std::clamp<qsizetype>(index, 0, m_text.size())));
    const QTextBlock block = m_document.findBlock(position);
    if (!block.isValid()) return m_document.defaultFont();
    m_layout.blockBoundingRect(block);
    return drawnFont(block, position - block.position());
}

std::optional<TextGeometry::Line> TextGeometry::lineAt(const QTextBlock &block, int position) const
{
    if (!block.isValid()) return std::nullopt;
    m_layout.blockBoundingRect(block); // lays the block out
    const QTextLayout *layout = block.layout();
    if (layout->lineCount() == 0) return std::nullopt;
    QTextLine line = layout->lineForTextPosition(position);
    // A position that no line holds falls to the block's last line.
    if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
    return Line{block, line};
}

LineBox TextGeometry::boxOf(const QTextBlock &block, const QTextLine &line) const
{
    const QRectF rect = m_layout.blockBoundingRect(block);
    const ParagraphStyle &style = m_layout.paragraphStyle(block.blockNumber());
    const qreal natural = line.height();
    const qreal box = NoteLayout::lineBox(style, natural);
    // The text stands on the floor of its box, so extra height grows upwards. With a block top of
    // 100, a line y of 6, a natural height of 18 and a box of 24, the top is 106 - 6 = 100 and the
    // bottom stays at 124. A box smaller than the natural height does not move the top.
    const qreal top = rect.top() + line.y() - std::max<qreal>(0, box - natural);
    const bool first = line.lineNumber() == 0;
    const bool last = line.lineNumber() == block.layout()->lineCount() - 1;
    LineBox result;
    result.used = QRectF(rect.left() + line.x(), top, line.width(), box);
    const qreal above = first ? style.paragraphSpacingBefore : 0;
    // For a paragraph of one line with 8 before, a box of 24, line spacing 4 and 10 after, this
    // starts 8 above the box and is 46 high.
    result.fragment = QRectF(columnLeft(), top - above, columnWidth(),
                             above + box + style.lineSpacing + (last ? style.paragraphSpacing : 0));
    result.baseline = rect.top() + line.y() + line.height() - line.descent();
    return result;
}

QList<Fragment> TextGeometry::fragments(TextRange range) const
{
    QList<Fragment> found;
    if (range.length <= 0 || range.location < 0 || range.end() > m_text.size()) return found;
    const int start = int(m_text.toDocument(range.location));
    const int end = int(m_text.toDocument(range.end()));
    for (QTextBlock block = m_document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const QRectF rect = m_layout.blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        const int position = block.position();
        // Only the lines the range reaches: a paragraph of one long line
        // wraps into tens of thousands.
        for (int i = NoteLayout::firstLineEndingAfter(*layout, start - position); i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (position + line.textStart() >= end) break;
            const int from = std::max(start, position + line.textStart());
            const int to = std::min(end, position + line.textStart() + line.textLength());
            // An empty paragraph inside the range has no characters to cover and gives no
            // fragment.
            if (to <= from) continue;
            const qreal x1 = line.cursorToX(from - position);
            const qreal x2 = line.cursorToX(to - position);
            const QFont font = drawnFont(block, from - position);
            const QFontMetricsF metrics(font);
            const qreal baseline = rect.top() + line.y() + line.height() - line.descent();
            // In right-to-left text the end can lie left of the start, hence the minimum and the
            // absolute width.
            found.append(Fragment{QRectF(rect.left() + std::min(x1, x2), baseline - metrics.ascent(),
                                         std::abs(x2 - x1), metrics.ascent() + metrics.descent()),
                                  baseline, font});
        }
    }
    return found;
}

std::optional<LineBox> TextGeometry::lineBox(qsizetype index) const
{
    if (index < 0 || index > m_text.size()) return std::nullopt;
    const int position = int(m_text.toDocument(index));
    QTextBlock block = m_document.findBlock(position);
    // At the very end of the text findBlock() may find nothing; the last block then answers.
    if (!block.isValid()) block = m_document.lastBlock();
    const std::optional<Line> line = lineAt(block, position - block.position());
    if (!line) return std::nullopt;
    return boxOf(line->block, line->line);
}

QRectF TextGeometry::boundingRect(TextRange range) const
{
    if (range.length <= 0 || range.location < 0 || range.end() > m_text.size()) return {};
    const int start = int(m_text.toDocument(range.location));
    const int end = int(m_text.toDocument(range.end()));
    const QTextBlock firstBlock = m_document.findBlock(start);
    // The last character is looked up, not the end: a range ending at 21, where the next paragraph
    // starts, must not reach into that paragraph. The maximum keeps the position from falling
    // before the start when both ends map to the same place.
    const QTextBlock lastBlock = m_document.findBlock(std::max(start, end - 1));
    const std::optional<Line> first = lineAt(firstBlock, start - firstBlock.position());
    const std::optional<Line> last = lineAt(lastBlock, std::max(start, end - 1) - lastBlock.position());
    if (!first || !last) return {};
    const QRectF top = boxOf(first->block, first->line).used;
    const QRectF bottom = boxOf(last->block, last->line).used;
    const qreal spacing = m_layout.paragraphStyle(last->block.blockNumber()).lineSpacing;
    const qreal left = std::min(top.left(), bottom.left());
    const qreal right = std::max(top.right(), bottom.right());
    // The sides come from the first and last lines alone. With a top of 100, a last box ending at
    // 148 and line spacing 4, the height is 52.
    return QRectF(left, top.top(), right - left, bottom.bottom() + spacing - top.top());
}

QRectF TextGeometry::caretRect(qsizetype index) const
{
    if (index < 0 || index > m_text.size()) return {};
    const int position = int(m_text.toDocument(index));
    QTextBlock block = m_document.findBlock(position);
    if (!block.isValid()) block = m_document.lastBlock();
    const std::optional<Line> line = lineAt(block, position - block.position());
    if (!line) return {};
    const QRectF used = boxOf(line->block, line->line).used;
    const qreal x = m_layout.blockBoundingRect(block).left()
                    + line->line.cursorToX(std::min(position - block.position(), block.length() - 1));
    return QRectF(x, used.top(), 1, used.height());
}

TextRange TextGeometry::characterRange(qreal top, qreal bottom) const
{
    const QTextBlock first = m_document.findBlockByNumber(m_layout.blockNumberAt(top));
    const QTextBlock last = m_document.findBlockByNumber(m_layout.blockNumberAt(bottom));
    // Without a block at either edge the whole note is the answer, so a caller gets too much
    // rather than too little.
    if (!first.isValid() || !last.isValid()) return {0, m_text.size()};
    qsizetype startPosition = first.position();
    // The closing separator is left out: a block at 40 with length 11 ends at 50.
    qsizetype endPosition = last.position() + last.length() - 1;
    // Of a long paragraph already laid out, only its lines in the band.
    if (const QTextLayout *layout = first.layout(); first.length() > NoteLayout::longParagraph && layout->lineCount() > 0) {
        const qreal y = top - m_layout.blockBoundingRect(first).top();
        startPosition += layout->lineAt(NoteLayout::firstLineBelow(*layout, y)).textStart();
    }
    if (const QTextLayout *layout = last.layout(); last.length() > NoteLayout::longParagraph && layout->lineCount() > 0) {
        const qreal y = bottom - m_layout.blockBoundingRect(last).top();
        const int below = NoteLayout::firstLineBelow(*layout, y);
        // When the line found is the paragraph's last, the end set above already fits.
        if (below + 1 < layout->lineCount()) {
            const QTextLine line = layout->lineAt(below);
            endPosition = std::min<qsizetype>(endPosition, last.position() + line.textStart() + line.textLength());
        }
    }
    const qsizetype start = m_text.toNote(std::clamp<qsizetype>(startPosition, 0, m_text.documentSize()));
    const qsizetype end = m_text.toNote(std::clamp<qsizetype>(endPosition, 0, m_text.documentSize()));
    // A band given upside down can put the end before the start; the length is then 0.
    return {start, std::max<qsizetype>(0, end - start)};
}

qsizetype TextGeometry::indexAt(const QPointF &point) const
{
    const int position = m_layout.hitTest(point, Qt::FuzzyHit);
    // A negative hit means no position was found, and becomes the note's start.
    if (position < 0) return 0;
    return m_text.toNote(std::clamp<qsizetype>(position, 0, m_text.documentSize()));
}

} // namespace wenk
