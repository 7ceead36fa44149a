#include "Editor/HighlightStyler.h"

#include <QTextBlock>

#include <algorithm>

namespace wenk {

void HighlightStyler::setBase(const TextFormat &base)
{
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
    if (!m_pillsValid) {
        m_pills.clear();
        for (const Decoration &decoration : m_highlight->decorations)
            if (decoration.kind == Decoration::Kind::pill) m_pills.append(decoration.range);
        std::sort(m_pills.begin(), m_pills.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        m_pillsValid = true;
    }
    const qsizetype noteStart = std::min(text.toNote(block.position()), m_highlight->length);
    const qsizetype noteEnd = std::min<qsizetype>(noteStart + block.length() - 1, m_highlight->length);
    auto pill = std::partition_point(m_pills.cbegin(), m_pills.cend(),
                                     [&](const TextRange &r) { return r.end() <= noteStart; });
    for (; pill != m_pills.cend() && pill->location < noteEnd; ++pill) {
        const qsizetype from = std::max(pill->location, noteStart);
        runs.append({int(from - noteStart), int(std::min(pill->end(), noteEnd) - from)});
    }
}

} // namespace wenk
