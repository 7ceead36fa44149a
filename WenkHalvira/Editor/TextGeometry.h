#pragma once

#include "Appearance/EditorStyle.h"
#include "Editor/DocumentText.h"
#include "Markdown/MarkdownHighlighter.h"

#include <QFont>
#include <QList>
#include <QRectF>

#include <optional>

class QTextDocument;
class QTextBlock;
class QTextLine;

namespace wenk {

class NoteLayout;

// The part of a note range that lies on one line: its glyphs' extent across,
// the font's height from ascender to descender (never the line's extra
// spacing), the baseline, and the font of its first character.
struct Fragment {
    QRectF rect;
    qreal baseline = 0;
    QFont font;
};

// One line as the drawing of decorations sees it. `used` is the
// line's box: its own height, or the height its paragraph style gives it,
// with the text on its floor. `fragment` adds what the platform's line
// fragments hold besides: the paragraph's spacing before its first line, the
// line spacing below every line and the paragraph's spacing after its last.
// (Qt's line rectangles hold neither.)
struct LineBox {
    QRectF fragment;
    QRectF used;
    qreal baseline = 0;
};

// Where a note's text stands on screen, in document coordinates (the text
// view's "view coordinates": the viewport's plus the scroll offset). Every
// answer comes from the editor's NoteLayout and lays out only the blocks it
// asks about; positions are note units (DocumentText maps them).
class TextGeometry {
public:
    TextGeometry(const QTextDocument &document, NoteLayout &layout, const DocumentText &text,
                 const std::optional<EditorStyle> &style);

    // The left edge and the width of the text column.
    qreal columnLeft() const;
    qreal columnWidth() const;

    // One Fragment per line that the range's characters reach; none for an
    // empty range or one that ends past the text.
    QList<Fragment> fragments(TextRange range) const;
    // The box of the line that holds the character at `index` (the last line
    // for the text's end); none past the end.
    std::optional<LineBox> lineBox(qsizetype index) const;
    // From the top of the range's first line to the bottom of its last one
    // (line spacing included), across the lines' glyphs; only the first and
    // the last block are asked. Empty for an empty range or one past the end.
    QRectF boundingRect(TextRange range) const;
    // The caret's rectangle at `index`: one unit wide, the line's box high.
    QRectF caretRect(qsizetype index) const;
    // The note range of the whole paragraphs that meet the band from `top`
    // to `bottom`, as the blocks now stand (nothing is laid out); of a
    // paragraph longer than NoteLayout::longParagraph that is laid out,
    // only its lines in the band.
    TextRange characterRange(qreal top, qreal bottom) const;
    // The note position for an insertion at `point` (nearest caret position).
    qsizetype indexAt(const QPointF &point) const;
    // The font drawn at `index`; the editor font for hidden markup.
    QFont fontAt(qsizetype index) const;

private:
    struct Line;
    // The line of the block that holds the block position, with its box.
    std::optional<Line> lineAt(const QTextBlock &block, int position) const;
    LineBox boxOf(const QTextBlock &block, const QTextLine &line) const;
    QFont drawnFont(const QTextBlock &block, int position) const;

    const QTextDocument &m_document;
    NoteLayout &m_layout;
    const DocumentText &m_text;
    const std::optional<EditorStyle> &m_style;
};

} // namespace wenk
