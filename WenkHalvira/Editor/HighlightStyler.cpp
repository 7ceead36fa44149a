/*
 * Turns the highlighter's note-wide result into what one text block needs, by clipping runs and
 * tags to the block and counting their positions from its start. Both lookups work alike: map the
 * block's start to a note position, find the first overlapping item by binary search, then walk on
 * until the block ends. Without a result set they leave their output arguments untouched.
 * Converted formats are cached by index into the result's table, so the cache has to be reset when
 * that table is replaced.
 */
#include "Editor/HighlightStyler.h"

#include <QTextBlock>

#include <algorithm>

namespace wenk {

void HighlightStyler::setBase(const TextFormat &base)
{
    // The paragraph part is kept aside and cleared, so that charFormat(int) compares character
    // properties alone. Cached formats were judged against the old base and have to go too.
    m_base = base;
    m_baseParagraph = base.paragraph;
    m_base.paragraph = {};
    resetFormats();
}

void HighlightStyler::resetFormats()
{
    m_charFormats.clear();
    m_converted.clear();
}

QTextCharFormat HighlightStyler::charFormat(const TextFormat &format)
{
    QTextCharFormat converted;
    // The font goes in first because it sets every font property, letter spacing and strike-out
    // among them; the lines below then override it.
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

const QTextCharFormat *HighlightStyler::charFormat(int index)
{
    // Grows to the table's full size at once: entries already converted stay, new ones start as
    // false. The pointer returned points into this list, so it holds only until the next resize or
    // reset.
    if (index >= m_charFormats.size()) {
        m_charFormats.resize(m_highlight->formats.size());
        m_converted.resize(m_highlight->formats.size());
    }
    if (!m_converted[index]) {
        TextFormat plain = m_highlight->formats.at(index);
        plain.paragraph = {};
        m_charFormats[index] = plain == m_base ? QTextCharFormat() : charFormat(plain);
        m_converted[index] = true;
    }
    const QTextCharFormat &converted = m_charFormats.at(index);
    return converted.properties().isEmpty() ? nullptr : &converted;
}

void HighlightStyler::style(const QTextBlock &block, const DocumentText &text,
                            QList<QTextLayout::FormatRange> &formats, ParagraphStyle &paragraph)
{
    if (!m_highlight) return;
    // The result may be a step behind the document while an edit is under
    // way; every position is held to both.
    const qsizetype noteStart = std::min(text.toNote(block.position()), m_highlight->length);
    // A block's length counts its separator, hence the 1 taken off: a start of 10 and a length of
    // 6 give an end of 15. A run from 8 to 12 then yields offset 0, length 2.
    const qsizetype noteEnd = std::min<qsizetype>(noteStart + block.length() - 1, m_highlight->length);

    const QList<Highlight::Run> &runs = m_highlight->runs;
    auto run = std::partition_point(runs.cbegin(), runs.cend(),
                                    [&](const Highlight::Run &r) { return r.range.end() <= noteStart; });
    for (; run != runs.cend() && run->range.location < noteEnd; ++run) {
        const QTextCharFormat *format = charFormat(run->format);
        if (!format) continue;
        const qsizetype from = std::max(run->range.location, noteStart);
        const qsizetype to = std::min(run->range.end(), noteEnd);
        formats.append({int(from - noteStart), int(to - from), *format});
    }

    const QList<Highlight::Paragraph> &paragraphs = m_highlight->paragraphs;
    // The comparison is strict so that an empty paragraph at noteStart, say 6 to 6, is not
    // skipped.
    const auto found = std::partition_point(paragraphs.cbegin(), paragraphs.cend(), [&](const Highlight::Paragraph &p) {
        return p.range.end() < noteStart;
    });
    if (found != paragraphs.cend() && found->range.location <= noteStart) paragraph = found->style;
    else paragraph = m_baseParagraph;
}

void HighlightStyler::keepTogether(const QTextBlock &block, const DocumentText &text,
                                   QList<std::pair<int, int>> &runs)
{
    if (!m_highlight) return;
    // The tags are one group of the decorations, in text order: found by
    // binary search, so a block costs its own tags, not the note's.
    const QList<Decoration> &decorations = m_highlight->decorations;
    const int pillRank = Decoration::stageRank(Decoration::Kind::pill);
    // Relies on decorations being sorted by stage rank, and the tags by position within their
    // rank.
    const auto groupStart = std::partition_point(decorations.cbegin(), decorations.cend(), [&](const Decoration &d) {
        return Decoration::stageRank(d.kind) < pillRank;
    });
    const auto groupEnd = std::partition_point(groupStart, decorations.cend(), [&](const Decoration &d) {
        return Decoration::stageRank(d.kind) == pillRank;
    });
    const qsizetype noteStart = std::min(text.toNote(block.position()), m_highlight->length);
    const qsizetype noteEnd = std::min<qsizetype>(noteStart + block.length() - 1, m_highlight->length);
    auto pill = std::partition_point(groupStart, groupEnd,
                                     [&](const Decoration &d) { return d.range.end() <= noteStart; });
    for (; pill != groupEnd && pill->range.location < noteEnd; ++pill) {
        const qsizetype from = std::max(pill->range.location, noteStart);
        runs.append({int(from - noteStart), int(std::min(pill->range.end(), noteEnd) - from)});
    }
}

} // namespace wenk
