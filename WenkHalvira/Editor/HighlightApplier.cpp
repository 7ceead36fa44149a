/*
 * Turns a Highlight, given as runs and paragraphs over the note's text, into Qt formats on the
 * document's blocks. apply picks the blocks, and applyBlocks walks them together with the sorted
 * runs and paragraphs in a single pass. Character formats are put into each block's layout, while
 * paragraph styles become real block formats set through a cursor. Converted formats are cached
 * between calls, by index for characters and by style for blocks.
 */
#include "Editor/HighlightApplier.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace wenk {

// The paragraph part is cleared on both sides of the comparison with the base, so paragraph style
// alone never makes a run differ. The cached results depend on the base and are dropped with it.
void HighlightApplier::setBase(const TextFormat &base)
{
    m_base = base;
    m_base.paragraph = {};
    resetFormats();
}

// Character formats are cached by their index in highlight.formats, so this must run whenever an
// index comes to mean another format. Block formats are keyed by the style itself and stay valid.
void HighlightApplier::resetFormats()
{
    m_charFormats.clear();
    m_converted.clear();
}

QTextCharFormat HighlightApplier::charFormat(const TextFormat &format)
{
    QTextCharFormat converted;
    // Sets all font properties, including underline, strikeout and letter spacing, so it has to
    // come before the settings below.
    converted.setFont(format.font, QTextCharFormat::FontPropertiesAll);
    converted.setForeground(format.foreground);
    switch (format.underline) {
    case Underline::none:
        break;
    case Underline::single:
        converted.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        break;
    case Underline::dotted:
        converted.setUnderlineStyle(QTextCharFormat::DotLine);
        break;
    }
    if (format.underlineColor.isValid()) converted.setUnderlineColor(format.underlineColor);
    if (format.strikethrough) converted.setFontStrikeOut(true);
    if (format.kern != 0) {
        converted.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        converted.setFontLetterSpacing(format.kern);
    }
    if (!format.link.isEmpty()) {
        converted.setAnchor(true);
        converted.setAnchorHref(format.link.toString());
    }
    return converted;
}

QTextBlockFormat HighlightApplier::blockFormat(const ParagraphStyle &style)
{
    QTextBlockFormat format;
    format.setTopMargin(style.paragraphSpacingBefore);
    format.setBottomMargin(style.paragraphSpacing);
    format.setLeftMargin(style.headIndent);
    // The text indent is relative to the left margin: a headIndent of 24 and a firstLineHeadIndent
    // of 8 give -16, so the first line starts at 8.
    format.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    format.setRightMargin(style.tailIndent < 0 ? -style.tailIndent : 0);
    // The height is fixed only when the minimum reaches the maximum. With 18 and 24 it becomes a
    // minimum of 18, and lineSpacing counts only if neither case applies.
    if (style.maximumLineHeight > 0 && style.minimumLineHeight >= style.maximumLineHeight)
        format.setLineHeight(style.maximumLineHeight, QTextBlockFormat::FixedHeight);
    else if (style.minimumLineHeight > 0)
        format.setLineHeight(style.minimumLineHeight, QTextBlockFormat::MinimumHeight);
    else if (style.lineSpacing > 0)
        format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

// Returns null for a format equal to the base, which needs no range of its own. The pointer leads
// into the cache and a later resize may move it, so the caller copies the format at once.
const QTextCharFormat *HighlightApplier::charFormat(const Highlight &highlight, int index)
{
    if (index >= m_charFormats.size()) {
        m_charFormats.resize(highlight.formats.size());
        m_converted.resize(highlight.formats.size());
    }
    if (!m_converted[index]) {
        const TextFormat &format = highlight.formats.at(index);
        TextFormat plain = format;
        plain.paragraph = {};
        m_charFormats[index] = plain == m_base ? QTextCharFormat() : charFormat(format);
        m_converted[index] = true;
    }
    const QTextCharFormat &converted = m_charFormats.at(index);
    return converted.isValid() && !converted.properties().isEmpty() ? &converted : nullptr;
}

const QTextBlockFormat &HighlightApplier::blockFormatOf(const ParagraphStyle &style)
{
    auto found = m_blockFormats.constFind(style);
    if (found == m_blockFormats.cend()) found = m_blockFormats.insert(style, blockFormat(style));
    return *found;
}

void HighlightApplier::apply(QTextDocument &document, const DocumentText &text, const Highlight &highlight,
                             const QList<TextRange> &ranges)
{
    if (ranges.isEmpty()) {
        applyBlocks(document, text, highlight, 0, document.blockCount() - 1);
        return;
    }
    // Ranges arrive in text order; neighbours may share a block.
    int done = -1;
    for (const TextRange &range : ranges) {
        // Starting after the last finished block avoids doing a shared one twice: after blocks 3
        // to 5, a range over 5 and 6 does just 6, and one within 5 is skipped.
        const int first = std::max(done + 1, document.findBlock(int(text.toDocument(range.location))).blockNumber());
        const QTextBlock lastBlock = document.findBlock(int(text.toDocument(range.end())));
        const int last = lastBlock.isValid() ? lastBlock.blockNumber() : document.blockCount() - 1;
        if (first > last) continue;
        applyBlocks(document, text, highlight, first, last);
        done = last;
    }
}

void HighlightApplier::applyBlocks(QTextDocument &document, const DocumentText &text, const Highlight &highlight,
                                   int firstBlock, int lastBlock)
{
    QTextBlock block = document.findBlockByNumber(firstBlock);
    if (!block.isValid()) return;
    const int spanStart = block.position();
    int spanEnd = spanStart;

    // Runs and paragraphs are in text order: find the first of each once,
    // then walk along with the blocks.
    const QList<Highlight::Run> &runs = highlight.runs;
    const qsizetype startNote = text.toNote(spanStart);
    auto run = std::partition_point(runs.cbegin(), runs.cend(),
                                    [&](const Highlight::Run &r) { return r.range.end() <= startNote; });
    const QList<Highlight::Paragraph> &paragraphs = highlight.paragraphs;
    auto paragraph = std::partition_point(paragraphs.cbegin(), paragraphs.cend(), [&](const Highlight::Paragraph &p) {
        return p.range.end() < startNote;
    });

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QList<QTextLayout::FormatRange> formats;
    for (int number = firstBlock; block.isValid() && number <= lastBlock; block = block.next(), ++number) {
        const qsizetype noteStart = text.toNote(block.position());
        // A block's length includes its separator, which is left out here.
        const qsizetype noteEnd = noteStart + block.length() - 1;

        formats.clear();
        while (run != runs.cend() && run->range.end() <= noteStart) ++run;
        // A second iterator looks ahead while run stays put, since a run that goes past this block
        // is needed again in the next. For a block from 10 to 15, a run from 12 to 30 gives offset
        // 2 and length 3.
        for (auto at = run; at != runs.cend() && at->range.location < noteEnd; ++at) {
            const QTextCharFormat *format = charFormat(highlight, at->format);
            if (!format) continue;
            const qsizetype from = std::max(at->range.location, noteStart);
            const qsizetype to = std::min(at->range.end(), noteEnd);
            formats.append({int(from - noteStart), int(to - from), *format});
        }
        QTextLayout *layout = block.layout();
        if (layout->formats() != formats) layout->setFormats(formats);

        while (paragraph != paragraphs.cend() && paragraph->range.end() < noteStart) ++paragraph;
        // The strict comparison above keeps an empty paragraph: one at 5 with length 0 still
        // applies to the block that starts at 5. A block without a paragraph keeps the format it
        // has.
        if (paragraph != paragraphs.cend() && paragraph->range.location <= noteStart) {
            const QTextBlockFormat &wanted = blockFormatOf(paragraph->style);
            // Setting a block format is a change to the document, so an equal one is not set
            // again.
            if (block.blockFormat() != wanted) {
                cursor.setPosition(block.position());
                cursor.setBlockFormat(wanted);
            }
        }
        spanEnd = block.position() + block.length();
    }
    cursor.endEditBlock();
    // Formats set on a layout bypass the document, so it has to be told which span to lay out and
    // paint again.
    document.markContentsDirty(spanStart, spanEnd - spanStart);
}

} // namespace wenk
