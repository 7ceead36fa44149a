#include "Editor/NoteLayout.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace wenk {

namespace {

// How long one step of background layout may keep the event loop.
constexpr qint64 idleStepNs = 6'000'000;

// Whether the colour emoji font has a picture for a character: emoji sit
// outside the basic plane or among the symbols and arrows, and U+FE0F asks
// for one. Hidden markup's font is so small that only that font matches it,
// and it has pictures for the keycaps' digits, '#' and '*' and for many
// characters beyond ASCII. A wrong guess costs only memory, or time.
bool hasColourPicture(char16_t u, bool hidden)
{
    if (QChar::isHighSurrogate(u) || (u >= 0x2190 && u <= 0x2BFF) || u == 0xFE0F) return true;
    return hidden && (u > 0x7F || u == u'#' || u == u'*' || (u >= u'0' && u <= u'9'));
}

// Qt keeps no glyph cache for a colour bitmap font: each shaping decodes the
// picture of every such glyph again, hundreds of thousands of instructions
// apiece.
bool shapesColourPictures(QStringView text, const QList<QTextLayout::FormatRange> &formats)
{
    const auto any = [](QStringView part, bool hidden) {
        return std::any_of(part.cbegin(), part.cend(), [hidden](QChar c) { return hasColourPicture(c.unicode(), hidden); });
    };
    if (any(text, false)) return true;
    return std::any_of(formats.cbegin(), formats.cend(), [&](const QTextLayout::FormatRange &range) {
        const double points = range.format.fontPointSize();
        if (points <= 0 || points >= 1 || range.start < 0 || range.start >= text.size()) return false;
        return any(text.mid(range.start, std::min<qsizetype>(range.length, text.size() - range.start)), true);
    });
}

} // namespace

NoteLayout::NoteLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, &NoteLayout::layOutSome);
    m_length = document->characterCount();
    m_blocks.assign(std::size_t(document->blockCount()), Block{});
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        m_blocks[std::size_t(block.blockNumber())].height = estimate(block);
}

void NoteLayout::setInsets(qreal left, qreal right, qreal top, qreal bottom)
{
    if (left == m_left && right == m_right && top == m_top && bottom == m_bottom) return;
    m_left = left;
    m_right = right;
    m_top = top;
    m_bottom = bottom;
    for (Block &block : m_blocks) block.laidOut = false;
    m_topsValid = false;
    scheduleIdleLayout();
    Q_EMIT update();
    sizeMayHaveChanged();
}

void NoteLayout::setViewportTop(qreal y)
{
    m_viewportTop = y;
}

void NoteLayout::setEstimates(qreal lineHeight, qreal characterWidth, qreal paragraphSpacing)
{
    m_lineHeight = std::max<qreal>(1, lineHeight);
    m_characterWidth = std::max<qreal>(1, characterWidth);
    m_paragraphSpacing = paragraphSpacing;
}

qreal NoteLayout::availableWidth() const
{
    const qreal page = document()->pageSize().width();
    return std::max<qreal>(50, (page > 0 ? page : 800) - m_left - m_right);
}

qreal NoteLayout::estimate(const QTextBlock &block) const
{
    const qreal perLine = std::max<qreal>(1, std::floor(availableWidth() / m_characterWidth));
    const qreal lines = std::max<qreal>(1, std::ceil(qreal(block.length() - 1) / perLine));
    return lines * m_lineHeight + m_paragraphSpacing;
}

// ---- Keeping in step with the document ----

void NoteLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (m_settingFormats) return;
    QTextDocument *doc = document();
    const int length = doc->characterCount();
    const int count = doc->blockCount();
    const bool textChanged = length == m_length + charsAdded - charsRemoved && !m_blocks.empty();
    m_length = length;
    if (!textChanged && int(m_blocks.size()) != count) {
        // A whole new text (a load reports no removal): every block anew.
        m_blocks.assign(std::size_t(count), Block{});
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            m_blocks[std::size_t(block.blockNumber())].height = estimate(block);
        m_nextIdle = 0;
    } else if (!textChanged) {
        // The page width, the default font or the like: every block again,
        // styles kept. Paragraphs never laid out are estimated for the new
        // width; the others keep the height they had until they are laid out
        // again, which is far nearer than an estimate: the note keeps its
        // height, so a scroll bar that the height brought does not go again
        // and take the width back with it.
        QTextBlock block = doc->begin();
        for (Block &info : m_blocks) {
            if (!info.measured) info.height = estimate(block) + info.paragraph.paragraphSpacingBefore;
            info.laidOut = false;
            block = block.next();
        }
        m_nextIdle = 0;
    } else {
        const QTextBlock firstBlock = doc->findBlock(from);
        const int first = firstBlock.isValid() ? firstBlock.blockNumber() : count - 1;
        const QTextBlock lastBlock = doc->findBlock(from + charsAdded);
        const int lastNew = lastBlock.isValid() ? lastBlock.blockNumber() : count - 1;
        const int delta = count - int(m_blocks.size());
        const int oldLast = std::clamp(lastNew - delta, first - 1, int(m_blocks.size()) - 1);
        m_blocks.erase(m_blocks.begin() + first, m_blocks.begin() + oldLast + 1);
        std::vector<Block> fresh;
        fresh.reserve(std::size_t(lastNew - first + 1));
        QTextBlock block = doc->findBlockByNumber(first);
        for (int n = first; n <= lastNew && block.isValid(); ++n, block = block.next())
            fresh.push_back(Block{estimate(block), false, false, false, {}});
        m_blocks.insert(m_blocks.begin() + first, fresh.begin(), fresh.end());
        m_nextIdle = std::min(m_nextIdle, first);
    }
    m_topsValid = false;
    scheduleIdleLayout();
    Q_EMIT update();
    sizeMayHaveChanged();
}

void NoteLayout::restyleBlocks(int first, int last)
{
    first = std::max(0, first);
    last = std::min(last, int(m_blocks.size()) - 1);
    for (int n = first; n <= last; ++n) {
        m_blocks[std::size_t(n)].styled = false;
        m_blocks[std::size_t(n)].laidOut = false;
    }
    m_nextIdle = std::min(m_nextIdle, first);
    scheduleIdleLayout();
    Q_EMIT update();
}

void NoteLayout::restyleAll()
{
    restyleBlocks(0, int(m_blocks.size()) - 1);
}

// ---- Laying out ----

bool NoteLayout::layOut(int number, const QTextBlock &block) const
{
    Block &info = m_blocks[std::size_t(number)];
    if (info.laidOut) return false;
    QTextLayout *layout = block.layout();
    if (!info.styled) {
        QList<QTextLayout::FormatRange> formats;
        ParagraphStyle paragraph;
        if (m_styler) m_styler(block, formats, paragraph);
        {
            // Qt records new formats of a block as a pending change of the
            // document over the block, and reports it with the next edit: one
            // keystroke would then seem to change every block styled since the
            // last one, and all of them would be laid out anew. The record is
            // handed in at once, while this layout knows to ignore it.
            const QScopedValueRollback quiet(m_settingFormats, true);
            layout->setFormats(formats);
            document()->markContentsDirty(block.position(), block.length());
        }
        info.paragraph = paragraph;
        info.styled = true;
    }
    const ParagraphStyle &p = info.paragraph;
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (p.defaultTabInterval > 0) option.setTabStopDistance(p.defaultTabInterval);
    layout->setTextOption(option);
    // Without its cache a layout forgets its shaping once laid out, and each
    // caret position or drawn line asked of it later reads the whole
    // paragraph again: a long paragraph keeps what it found, and so does one
    // shaped partly from the colour emoji font, however short.
    layout->setCacheEnabled(block.length() > longParagraph
                            || shapesColourPictures(block.text(), layout->formats()));

    const qreal width = availableWidth();
    const qreal tail = p.tailIndent < 0 ? -p.tailIndent : 0;
    QList<std::pair<int, int>> keep;
    if (m_keepTogether) m_keepTogether(block, keep);
    std::sort(keep.begin(), keep.end());
    qsizetype nextKept = 0;
    qreal y = 0;
    bool first = true;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        const qreal indent = first ? p.firstLineHeadIndent : p.headIndent;
        first = false;
        const qreal lineWidth = std::max<qreal>(1, width - indent - tail);
        line.setLineWidth(lineWidth);
        // A line that would end inside a run kept together ends before the
        // run. The runs stand in text order and the lines follow them, so
        // each run is looked at about once however many lines the block has.
        const int start = line.textStart();
        const int end = start + line.textLength();
        while (nextKept < keep.size() && keep[nextKept].first <= start) ++nextKept;
        for (qsizetype k = nextKept; k < keep.size() && keep[k].first < end; ++k) {
            if (keep[k].first + keep[k].second > end) {
                line.setNumColumns(keep[k].first - start, lineWidth);
                break;
            }
        }
        const qreal natural = line.height();
        const qreal box = lineBox(p, natural);
        // Extra height goes above the text, as the lines of a taller box sit on its floor.
        line.setPosition(QPointF(indent, y + std::max<qreal>(0, box - natural)));
        y += box + p.lineSpacing;
    }
    layout->endLayout();
    const qreal height = p.paragraphSpacingBefore + y + p.paragraphSpacing;
    info.laidOut = true;
    info.measured = true;
    if (height == info.height) return false;
    info.height = height;
    m_topsValid = false;
    return true;
}

qreal NoteLayout::lineBox(const ParagraphStyle &p, qreal natural)
{
    if (p.maximumLineHeight > 0 && p.minimumLineHeight >= p.maximumLineHeight) return p.maximumLineHeight;
    qreal box = natural;
    if (p.minimumLineHeight > 0) box = std::max(box, p.minimumLineHeight);
    if (p.maximumLineHeight > 0) box = std::min(box, p.maximumLineHeight);
    return box;
}

void NoteLayout::ensureTops() const
{
    if (m_topsValid && m_tops.size() == m_blocks.size() + 1) return;
    m_tops.resize(m_blocks.size() + 1);
    qreal top = 0;
    for (std::size_t n = 0; n < m_blocks.size(); ++n) {
        m_tops[n] = top;
        top += m_blocks[n].height;
    }
    m_tops[m_blocks.size()] = top;
    m_topsValid = true;
}

int NoteLayout::blockAt(qreal y) const
{
    ensureTops();
    if (m_blocks.empty()) return 0;
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y - m_top);
    return std::clamp(int(after - m_tops.begin()) - 1, 0, int(m_blocks.size()) - 1);
}

bool NoteLayout::isComplete() const
{
    return std::all_of(m_blocks.begin(), m_blocks.end(), [](const Block &b) { return b.laidOut; });
}

int NoteLayout::laidOutCount() const
{
    return int(std::count_if(m_blocks.begin(), m_blocks.end(), [](const Block &b) { return b.laidOut; }));
}

const ParagraphStyle &NoteLayout::paragraphStyle(int blockNumber) const
{
    return m_blocks[std::size_t(std::clamp(blockNumber, 0, int(m_blocks.size()) - 1))].paragraph;
}

void NoteLayout::scheduleIdleLayout()
{
    if (!m_idle.isActive()) m_idle.start();
}

void NoteLayout::layOutSome()
{
    QElapsedTimer clock;
    clock.start();
    ensureTops();
    int n = std::min(m_nextIdle, int(m_blocks.size()));
    QTextBlock block = document()->findBlockByNumber(n);
    // Blocks that end above what the view shows move it when they change height.
    qreal top = m_top + m_tops[std::size_t(n)];
    qreal shift = 0;
    for (; block.isValid() && n < int(m_blocks.size()); ++n, block = block.next()) {
        const qreal before = m_blocks[std::size_t(n)].height;
        const bool above = top + before <= m_viewportTop;
        layOut(n, block);
        const qreal after = m_blocks[std::size_t(n)].height;
        if (above) shift += after - before;
        top += after;
        if (clock.nsecsElapsed() > idleStepNs) {
            ++n;
            break;
        }
    }
    m_nextIdle = n;
    // The view scrolls along within its scroll range: a range that grows
    // grows first, one that shrinks shrinks after the view moved up.
    if (shift > 0) sizeMayHaveChanged();
    if (shift != 0) {
        const qreal anchor = m_viewportTop;
        m_viewportTop += shift;
        Q_EMIT shiftedAbove(anchor, shift);
    }
    sizeMayHaveChanged();
    if (n < int(m_blocks.size())) {
        m_idle.start();
    } else if (!isComplete()) {
        m_nextIdle = 0;
        m_idle.start();
    }
}

void NoteLayout::sizeMayHaveChanged() const
{
    const QSizeF size = documentSize();
    if (size == m_reportedSize) return;
    m_reportedSize = size;
    // Layout on demand happens in const answers too; the view's scroll range must follow at once.
    Q_EMIT const_cast<NoteLayout *>(this)->documentSizeChanged(size);
}

// ---- Answers ----

QSizeF NoteLayout::documentSize() const
{
    ensureTops();
    const qreal page = document()->pageSize().width();
    return {page > 0 ? page : m_left + availableWidth() + m_right, m_top + m_tops.back() + m_bottom};
}

QRectF NoteLayout::frameBoundingRect(QTextFrame *) const
{
    return {QPointF(0, 0), documentSize()};
}

QRectF NoteLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || block.blockNumber() >= int(m_blocks.size())) return {};
    const int n = block.blockNumber();
    if (layOut(n, block)) sizeMayHaveChanged();
    ensureTops();
    const Block &info = m_blocks[std::size_t(n)];
    const qreal top = m_top + m_tops[std::size_t(n)] + info.paragraph.paragraphSpacingBefore;
    return {m_left, top, availableWidth(),
            std::max<qreal>(0, info.height - info.paragraph.paragraphSpacingBefore - info.paragraph.paragraphSpacing)};
}

int NoteLayout::firstLineEndingAfter(const QTextLayout &layout, int position)
{
    // Lines stand in text order: the first whose text runs past `position`.
    int low = 0, high = layout.lineCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        const QTextLine line = layout.lineAt(mid);
        if (line.textStart() + line.textLength() <= position) low = mid + 1;
        else high = mid;
    }
    return low;
}

int NoteLayout::firstLineBelow(const QTextLayout &layout, qreal y)
{
    // The first line whose bottom is below `y` (the last one when none is).
    int low = 0, high = layout.lineCount() - 1;
    while (low < high) {
        const int mid = (low + high) / 2;
        const QTextLine line = layout.lineAt(mid);
        if (line.y() + line.height() < y) low = mid + 1;
        else high = mid;
    }
    return low;
}

int NoteLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    QTextDocument *doc = document();
    int n = blockAt(point.y());
    QTextBlock block = doc->findBlockByNumber(n);
    if (layOut(n, block)) {
        n = blockAt(point.y());
        block = doc->findBlockByNumber(n);
        layOut(n, block);
        sizeMayHaveChanged();
    }
    if (!block.isValid()) return -1;
    const QRectF rect = blockBoundingRect(block);
    const QPointF local = point - rect.topLeft();
    const QTextLayout *layout = block.layout();
    if (layout->lineCount() == 0) return block.position();
    const QTextLine line = layout->lineAt(firstLineBelow(*layout, local.y()));
    if (accuracy == Qt::ExactHit
        && (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth() || local.y() < line.y()
            || local.y() > line.y() + line.height()))
        return -1;
    return block.position() + line.xToCursor(local.x());
}

int NoteLayout::layOutRect(const QRectF &rect)
{
    QTextDocument *doc = document();
    // Laying a block out may move the ones below: look again until nothing moves.
    int first = 0;
    for (int pass = 0; pass < 4; ++pass) {
        first = blockAt(rect.top());
        bool moved = false;
        qreal top = m_top + m_tops[std::size_t(first)];
        QTextBlock block = doc->findBlockByNumber(first);
        for (int n = first; block.isValid() && n < int(m_blocks.size()) && top <= rect.bottom();
             ++n, block = block.next()) {
            moved = layOut(n, block) || moved;
            top += m_blocks[std::size_t(n)].height;
        }
        if (!moved) break;
        sizeMayHaveChanged();
    }
    ensureTops();
    return first;
}

void NoteLayout::drawBlock(QPainter *painter, const QTextLayout &layout, QPointF origin,
                           const QList<QTextLayout::FormatRange> &selections, const QRectF &clip)
{
    // The layout unites the regions of all its selections one by one, which grows with the square of their
    // number: a long paragraph with many marks on screen (spelling, find) would take that for every frame. So
    // such a paragraph is drawn in bands of a few lines, each with the marks on its lines, each clipped to its
    // band so that a line the layout draws beside the band is not drawn twice.
    constexpr qsizetype marksPerBand = 4;
    const int lines = layout.lineCount();
    if (selections.size() <= marksPerBand || lines < 2) return layout.draw(painter, origin, selections, clip);

    int line = firstLineBelow(layout, clip.top() - origin.y());
    qreal bandTop = clip.top();
    while (line < lines && bandTop < clip.bottom()) {
        QList<QTextLayout::FormatRange> band;
        int next = line;
        // A band takes whole lines until it holds enough marks; the last line of the layout counts its end.
        for (; next < lines && band.size() <= marksPerBand; ++next) {
            const QTextLine current = layout.lineAt(next);
            if (origin.y() + current.y() > clip.bottom()) break;
            const int from = current.textStart();
            const int to = from + current.textLength() + (next == lines - 1 ? 1 : 0);
            for (const QTextLayout::FormatRange &selection : selections) {
                const int start = std::max(selection.start, from);
                const int end = std::min(selection.start + selection.length, to);
                if (start < end) band.append({start, end - start, selection.format});
            }
        }
        if (next == line) break;
        const qreal bandBottom =
            next < lines ? std::min(origin.y() + layout.lineAt(next).y(), clip.bottom()) : clip.bottom();
        const QRectF rect(clip.left(), bandTop, clip.width(), bandBottom - bandTop);
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        layout.draw(painter, origin, band, rect);
        painter->restore();
        bandTop = bandBottom;
        line = next;
    }
}

void NoteLayout::draw(QPainter *painter, const PaintContext &context)
{
    QTextDocument *doc = document();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    const int first = layOutRect(clip);

    const QColor text = context.palette.color(QPalette::Text);
    const QBrush selectionFill = context.palette.brush(QPalette::Highlight);
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    const QColor caret = m_caretColor;
    painter->save();
    QTextBlock block = doc->findBlockByNumber(first);
    for (int n = first; block.isValid() && n < int(m_blocks.size()); ++n, block = block.next()) {
        if (m_top + m_tops[std::size_t(n)] > clip.bottom()) break;
        const QPointF origin = blockBoundingRect(block).topLeft();
        const int start = block.position();
        const int end = start + block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &selection : context.selections) {
            const int from = std::max(selection.cursor.selectionStart(), start);
            const int to = std::min(selection.cursor.selectionEnd(), end);
            if (to <= from) continue;
            QTextCharFormat format = selection.format;
            // The user's selection is a background only: styled text keeps its colours.
            if (format.background() == selectionFill) format.clearForeground();
            selections.append({from - start, to - from, format});
        }
        painter->setPen(text);
        drawBlock(painter, *block.layout(), origin, selections, clip);
        if (context.cursorPosition >= start && context.cursorPosition < end) {
            painter->setPen(caret.isValid() ? caret : text);
            block.layout()->drawCursor(painter, origin, context.cursorPosition - start, cursorWidth);
        }
    }
    painter->restore();
}

} // namespace wenk
