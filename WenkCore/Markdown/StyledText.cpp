/*
 * Keeps a text together with a sorted list of style runs, and edits, cuts and measures the two as
 * one. Edits rebuild or restyle the runs and end in normalize(), so the member-wise comparison in
 * the header treats equal texts as equal. For measuring, formats() turns the runs into QTextLayout
 * ranges, and lineWidth() and height() lay the text out with them.
 */
#include "Markdown/StyledText.h"

#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>

namespace wenk {

void StyleChange::applyTo(CharStyle &style) const
{
    if (font) style.font = *font;
    if (foreground) style.foreground = *foreground;
    if (strikethrough) style.strikethrough = *strikethrough;
    // A given but empty link clears the one in the style; only nullopt leaves it alone.
    if (link) style.link = *link;
}

StyledText::StyledText(const QString &text, const CharStyle &style, Qt::Alignment alignment)
    : m_text(text), m_alignment(alignment)
{
    // An empty text gets no run, so its style is not kept.
    if (!text.isEmpty()) m_runs.append(Run{0, text.size(), style});
}

const CharStyle &StyledText::styleAt(qsizetype index) const
{
    // As the runs are in order without gaps, the first one ending past `index` holds it: with runs
    // [0, 3) and [3, 5), index 3 fails 3 < 3 and lands in the second.
    const auto run = std::find_if(m_runs.cbegin(), m_runs.cend(), [index](const Run &r) { return index < r.end(); });
    Q_ASSERT(run != m_runs.cend() && index >= 0);
    return run->style;
}

StyledText StyledText::mid(qsizetype start, qsizetype length) const
{
    StyledText piece;
    piece.m_alignment = m_alignment;
    piece.m_text = m_text.mid(start, length);
    // Taken from the cut text, since QString::mid() shortens a length that runs past the end.
    const qsizetype end = start + piece.m_text.size();
    for (const Run &run : m_runs) {
        const qsizetype from = std::max(run.start, start);
        const qsizetype to = std::min(run.end(), end);
        // Positions become relative to the piece: mid(2, 3) over runs [0, 3) and [3, 8) gives [0,
        // 1) and [1, 3). Neighbours still differ in style, so no normalize() is needed.
        if (to > from) piece.m_runs.append(Run{from - start, to - from, run.style});
    }
    return piece;
}

void StyledText::change(const StyleChange &change)
{
    for (Run &run : m_runs) change.applyTo(run.style);
    // One font or colour set everywhere can make neighbours equal.
    normalize();
}

void StyledText::replace(qsizetype start, qsizetype length, const StyledText &with)
{
    const qsizetype end = start + length;
    // How far the text behind the range moves: putting 5 characters over [2, 5) of a single run
    // [0, 8) gives shift 2, a head [0, 2), the new runs from 2 to 7, and a tail [7, 10).
    const qsizetype shift = with.m_text.size() - length;
    QList<Run> runs;
    // One extra, because a run reaching over both ends of the range is split into a head and a
    // tail.
    runs.reserve(m_runs.size() + with.m_runs.size() + 1);
    for (const Run &run : m_runs)
        if (run.start < start) runs.append(Run{run.start, std::min(run.end(), start) - run.start, run.style});
    for (const Run &run : with.m_runs) runs.append(Run{run.start + start, run.length, run.style});
    for (const Run &run : m_runs)
        if (run.end() > end) {
            const qsizetype from = std::max(run.start, end);
            runs.append(Run{from + shift, run.end() - from, run.style});
        }
    m_text.replace(start, length, with.m_text);
    m_runs = std::move(runs);
    normalize();
}

// Joins neighbours of the same style, so equal texts have equal runs.
void StyledText::normalize()
{
    QList<Run> runs;
    for (const Run &run : std::as_const(m_runs)) {
        if (run.length <= 0) continue;
        if (!runs.isEmpty() && runs.last().style == run.style) runs.last().length += run.length;
        else runs.append(run);
    }
    m_runs = std::move(runs);
}

QList<QTextLayout::FormatRange> StyledText::formats() const
{
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(m_runs.size());
    for (const Run &run : m_runs) {
        QTextCharFormat format;
        // FontPropertiesAll also writes properties the font leaves unset, so a run takes none of
        // them from the layout's base font.
        format.setFont(run.style.font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(run.style.foreground);
        // After the font, which carries a strike-out of its own.
        format.setFontStrikeOut(run.style.strikethrough);
        if (!run.style.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.style.link.toString(QUrl::FullyEncoded));
        }
        formats.append(QTextLayout::FormatRange{int(run.start), int(run.length), format});
    }
    return formats;
}

namespace {

// A layout of the text in its fonts; `wrap` decides whether lines break.
void layOut(QTextLayout &layout, const StyledText &text, QTextOption::WrapMode wrap)
{
    layout.setText(text.text());
    // first() needs a run, so callers return early for an empty text.
    layout.setFont(text.runs().first().style.font);
    layout.setFormats(text.formats());
    QTextOption option(text.alignment());
    option.setWrapMode(wrap);
    layout.setTextOption(option);
}

} // namespace

qreal StyledText::lineWidth() const
{
    if (m_text.isEmpty()) return 0;
    QTextLayout layout;
    layOut(layout, *this, QTextOption::NoWrap);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0); // without wrapping the line takes the whole text anyway
    layout.endLayout();
    // The line's set width is 0, so the natural width has to be asked for.
    return line.naturalTextWidth();
}

qreal StyledText::height(qreal width) const
{
    if (m_text.isEmpty()) return 0;
    QTextLayout layout;
    layOut(layout, *this, QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // Setting the width is what breaks the line, so it comes before height() is read and the
        // next line is created. A negative width counts as 0.
        line.setLineWidth(std::max<qreal>(width, 0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace wenk
