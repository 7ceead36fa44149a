#include "Markdown/MarkdownHighlighter.h"

#include <algorithm>

namespace wenk {

void TextFormatChange::applyTo(TextFormat &format) const
{
    if (font) format.font = *font;
    if (foreground) format.foreground = *foreground;
    if (underline) format.underline = *underline;
    if (underlineColor) format.underlineColor = *underlineColor;
    if (strikethrough) format.strikethrough = *strikethrough;
    if (strikethroughColor) format.strikethroughColor = *strikethroughColor;
    if (kern) format.kern = *kern;
    if (link) format.link = *link;
    if (paragraph) format.paragraph = *paragraph;
}

// ---- HighlightStorage

HighlightStorage::HighlightStorage(const QString &text, const TextFormat &base)
    : m_text(text)
{
    if (!m_text.isEmpty()) m_runs.append(Run{0, base});
}

qsizetype HighlightStorage::runEnd(qsizetype run) const
{
    return run + 1 < m_runs.size() ? m_runs.at(run + 1).start : m_text.size();
}

qsizetype HighlightStorage::splitAt(qsizetype index)
{
    if (index >= m_text.size()) return m_runs.size();
    const auto after = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                                        [](qsizetype i, const Run &run) { return i < run.start; });
    const qsizetype run = (after - m_runs.cbegin()) - 1;
    if (m_runs.at(run).start == index) return run;
    m_runs.insert(run + 1, Run{index, m_runs.at(run).format});
    return run + 1;
}

void HighlightStorage::edit(TextRange range, const std::function<void(TextFormat &)> &edit)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, m_text.size());
    if (start == end) return;
    const qsizetype first = splitAt(start);
    const qsizetype last = splitAt(end);
    for (qsizetype i = first; i < last; ++i) edit(m_runs[i].format);
}

void HighlightStorage::add(TextRange range, const TextFormatChange &change)
{
    edit(range, [&](TextFormat &format) { change.applyTo(format); });
}

void HighlightStorage::set(TextRange range, const TextFormat &format)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, m_text.size());
    if (start == end) return;
    const qsizetype first = splitAt(start);
    const qsizetype last = splitAt(end);
    m_runs.remove(first + 1, last - first - 1);
    m_runs[first].format = format;
}

const TextFormat &HighlightStorage::formatAt(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_text.size());
    const auto after = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                                        [](qsizetype i, const Run &run) { return i < run.start; });
    return (after - 1)->format;
}

namespace {

bool endsParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

// The length of the paragraph ending at `index`, which holds one.
qsizetype endingLength(const QString &text, qsizetype index)
{
    return text.at(index) == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n' ? 2 : 1;
}

} // namespace

QList<TextRange> HighlightStorage::paragraphRanges(const QString &text)
{
    QList<TextRange> paragraphs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (!endsParagraph(text.at(i))) {
            ++i;
            continue;
        }
        paragraphs.append({start, i - start});
        i += endingLength(text, i);
        start = i;
    }
    paragraphs.append({start, text.size() - start});
    return paragraphs;
}

TextRange HighlightStorage::paragraphRange(const QString &text, TextRange range)
{
    qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    // The LF of a CR LF belongs to the paragraph before.
    if (start > 0 && start < text.size() && text.at(start) == u'\n' && text.at(start - 1) == u'\r') --start;
    while (start > 0 && !endsParagraph(text.at(start - 1))) --start;
    qsizetype end = std::clamp<qsizetype>(range.length > 0 ? range.end() - 1 : range.location, start, text.size());
    if (end > start && end < text.size() && text.at(end) == u'\n' && text.at(end - 1) == u'\r') --end;
    while (end < text.size() && !endsParagraph(text.at(end))) ++end;
    if (end < text.size()) end += endingLength(text, end);
    return {start, end - start};
}

Highlight HighlightStorage::result(const QList<Decoration> &decorations) const
{
    Highlight highlight;
    highlight.decorations = decorations;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        TextFormat format = m_runs.at(i).format;
        format.paragraph = {};
        const TextRange range{m_runs.at(i).start, runEnd(i) - m_runs.at(i).start};
        if (!highlight.runs.isEmpty() && highlight.runs.last().format == format)
            highlight.runs.last().range.length += range.length;
        else
            highlight.runs.append({range, format});
    }
    for (const TextRange &paragraph : paragraphRanges(m_text)) {
        // An empty last paragraph has no character of its own: it continues the one before.
        const qsizetype at = paragraph.location < m_text.size() ? paragraph.location : m_text.size() - 1;
        const ParagraphStyle style = at >= 0 ? formatAt(at).paragraph : ParagraphStyle{};
        highlight.paragraphs.append({paragraph, style});
    }
    return highlight;
}

// ---- MarkdownHighlighter

MarkdownHighlighter::MarkdownHighlighter(const EditorStyle &style)
    : style(style)
{
}

ParagraphStyle MarkdownHighlighter::paragraphStyle(qreal headIndent) const
{
    return ParagraphStyle{
        .lineSpacing = (style.lineHeight - 1) * style.size,
        .paragraphSpacing = 0.3 * style.size,
        .paragraphSpacingBefore = 0,
        .defaultTabInterval = 1.6 * style.size,
        .headIndent = headIndent,
    };
}

QFont MarkdownHighlighter::baseFont() const
{
    return EditorFonts::font(style.font, style.size, EditorFonts::Weight::regular);
}

TextFormat MarkdownHighlighter::typingAttributes() const
{
    TextFormat format;
    format.font = baseFont();
    format.foreground = style.theme.text;
    format.paragraph = paragraphStyle(0);
    return format;
}

bool MarkdownHighlighter::touches(TextRange range, std::optional<TextRange> active)
{
    if (!active) return false;
    return range.intersects(*active) || (active->location <= range.location && range.location < active->end())
        || (active->length == 0 && active->location == range.location);
}

} // namespace wenk
