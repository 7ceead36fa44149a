#pragma once

#include "Markdown/MarkdownHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <vector>

namespace wenk {

// The layout of the editor's document: one block per paragraph, laid out
// only when it is drawn or asked about, styled on the way from the
// highlighter's result.
//
// Qt's own document layout moves every block after an edit, so one
// keystroke in a long note costs the whole note; it also lays the whole note
// out when it is loaded and takes paragraph styles only as block formats,
// which are document edits. Here an edit marks the blocks it touched, block
// positions are sums of the heights kept per block, blocks that were never
// laid out count with an estimated height, and the rest of the note is laid
// out in short steps while the program is idle.
class NoteLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // Gives a block its character formats (positions within the block) and
    // its paragraph style, from whatever styled the note last.
    using Styler = std::function<void(const QTextBlock &block, QList<QTextLayout::FormatRange> &formats,
                                      ParagraphStyle &paragraph)>;

    explicit NoteLayout(QTextDocument *document);

    void setStyler(Styler styler) { m_styler = std::move(styler); }
    // Runs of a block (start and length, in the block's positions) that a
    // wrap never splits, such as tags: a line that would end inside one ends
    // before it, unless the run starts the line.
    using KeepTogether = std::function<void(const QTextBlock &block, QList<std::pair<int, int>> &runs)>;
    void setKeepTogether(KeepTogether keep) { m_keepTogether = std::move(keep); }
    // The space around the text column.
    void setInsets(qreal left, qreal right, qreal top, qreal bottom);
    // What an unseen paragraph is taken to need: a line's height and an average character's width.
    void setEstimates(qreal lineHeight, qreal characterWidth, qreal paragraphSpacing);

    // The left edge and the width of the text column.
    qreal columnLeft() const { return m_left; }
    qreal columnWidth() const { return availableWidth(); }

    // Where the view's visible part begins, so background layout above it keeps it in place.
    void setViewportTop(qreal y);
    void setCaretColor(const QColor &color) { m_caretColor = color; }

    // The styling of these blocks changed: they are styled and laid out again when next needed.
    void restyleBlocks(int first, int last);
    void restyleAll();
    // Whether every block is laid out.
    bool isComplete() const;
    // How many blocks are laid out.
    int laidOutCount() const;
    // The block whose span (paragraph spacing included) holds `y`, as the blocks now stand.
    int blockNumberAt(qreal y) const { return blockAt(y); }
    // Lays out the blocks that meet `rect` until none of them moves, as drawing does first.
    // Returns the first of them.
    int layOutRect(const QRectF &rect);
    // The height a line of `natural` height takes in a paragraph of this
    // style; the line sits on the floor of that box.
    static qreal lineBox(const ParagraphStyle &style, qreal natural);
    // Of a laid-out paragraph, in O(log lines) (one long line wraps into tens
    // of thousands): the first line whose text runs past the block position,
    // and the first whose bottom is below `y` (block coordinates; the last
    // line when none is).
    static int firstLineEndingAfter(const QTextLayout &layout, int position);
    static int firstLineBelow(const QTextLayout &layout, qreal y);
    // Draws a paragraph with its selections as `QTextLayout::draw` would, at a cost that grows with the
    // marks on screen rather than with their square.
    static void drawBlock(QPainter *painter, const QTextLayout &layout, QPointF origin,
                          const QList<QTextLayout::FormatRange> &selections, const QRectF &clip);
    // A paragraph longer than this keeps its shaping once laid out, and what
    // looks at what is shown takes only its lines on screen.
    static constexpr int longParagraph = 4096;
    // The block's paragraph style as laid out.
    const ParagraphStyle &paragraphStyle(int blockNumber) const;

    // QAbstractTextDocumentLayout
    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

Q_SIGNALS:
    // Blocks above `y` changed height by `delta` while laid out in the background:
    // the view keeps what it shows in place by scrolling as much.
    void shiftedAbove(qreal y, qreal delta);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Block {
        qreal height = 0;  // laid out or estimated, paragraph spacing included
        bool laidOut = false;
        bool measured = false; // the height is one a layout gave, at some width
        bool styled = false;
        ParagraphStyle paragraph;
    };

    qreal availableWidth() const;
    qreal estimate(const QTextBlock &block) const;
    // Lays the block out when it is not; true when its height changed.
    bool layOut(int number, const QTextBlock &block) const;
    void ensureTops() const;
    // The block whose span holds `y` (document coordinates).
    int blockAt(qreal y) const;
    void layOutSome();
    void scheduleIdleLayout();
    void sizeMayHaveChanged() const;

    Styler m_styler;
    KeepTogether m_keepTogether;
    qreal m_left = 0, m_right = 0, m_top = 0, m_bottom = 0;
    qreal m_lineHeight = 20, m_characterWidth = 8, m_paragraphSpacing = 0;
    mutable std::vector<Block> m_blocks;
    mutable std::vector<qreal> m_tops; // m_tops[n]: top of block n below the top inset; one more than blocks
    mutable bool m_topsValid = false;
    int m_length = 0; // the document's characters when last synchronised
    int m_nextIdle = 0;
    qreal m_viewportTop = 0;
    QColor m_caretColor;
    QTimer m_idle;
    mutable bool m_settingFormats = false;
    mutable QSizeF m_reportedSize;
};

} // namespace wenk
