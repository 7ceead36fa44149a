#include "Markdown/MarkdownTable.h"

#include "Markdown/TableCells.h"
#include "Model/Blanks.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace wenk {

namespace {

using TextRange = MarkdownTable::TextRange;

// The lines of the text as the text view breaks paragraphs: a line ends at LF,
// CR, CR LF, NEL, LINE SEPARATOR or PARAGRAPH SEPARATOR; a final ending
// starts no further line.
QList<TextRange> lineRanges(QStringView text)
{
    QList<TextRange> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != 0x85 && c != 0x2028 && c != 0x2029) continue;
        lines.append(TextRange{start, i - start});
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.append(TextRange{start, text.size() - start});
    return lines;
}

bool touchesAny(const TextRange &range, const QList<TextRange> &excluded)
{
    return std::any_of(excluded.cbegin(), excluded.cend(), [&](const TextRange &r) { return r.intersects(range); });
}

} // namespace

qreal MarkdownTable::totalWidth() const
{
    return std::accumulate(columnWidths.cbegin(), columnWidths.cend(), qreal(0));
}

QStringList MarkdownTable::splitCells(QStringView line)
{
    return TableCells::splitCells(line);
}

bool MarkdownTable::isDelimiterRow(QStringView line)
{
    return TableCells::isDelimiterRow(line);
}

Qt::Alignment MarkdownTable::alignment(QStringView delimiterCell)
{
    return TableCells::alignment(delimiterCell);
}

QList<MarkdownTable> MarkdownTable::findAll(const QString &text, const QList<TextRange> &excluded)
{
    QList<MarkdownTable> tables;
    if (!text.contains(u'|')) return tables;
    const QList<TextRange> lines = lineRanges(text);
    const auto view = [&](const TextRange &r) { return QStringView(text).sliced(r.location, r.length); };

    qsizetype i = 0;
    while (i + 1 < lines.size()) {
        const TextRange header = lines[i];
        const TextRange delimiter = lines[i + 1];
        if (!view(header).contains(u'|') || touchesAny(header, excluded) || !isDelimiterRow(view(delimiter))
            || touchesAny(delimiter, excluded)) {
            ++i;
            continue;
        }
        const QStringList headerCells = splitCells(view(header));
        const QStringList delimiterCells = splitCells(view(delimiter));
        if (headerCells.size() != delimiterCells.size()) {
            ++i;
            continue;
        }

        MarkdownTable table;
        table.delimiter = delimiter;
        for (const QString &cell : delimiterCells) table.alignments.append(alignment(cell));
        table.rows.append(Row{header, headerCells, {}, 0});
        qsizetype next = i + 2;
        for (; next < lines.size(); ++next) {
            const TextRange line = lines[next];
            if (!view(line).contains(u'|') || Blanks::trimmed(view(line)).isEmpty() || touchesAny(line, excluded))
                break;
            table.rows.append(Row{line, splitCells(view(line)), {}, 0});
        }
        // A table of a header alone still ends with its delimiter line, so the
        // line belongs to what is hidden and to where the caret reveals it.
        const TextRange last = table.rows.size() > 1 ? table.rows.last().range : delimiter;
        table.range = TextRange{header.location, last.end() - header.location};
        tables.append(std::move(table));
        i = next;
    }
    return tables;
}

void MarkdownTable::measure(const QFont &bodyFont, const QFont &headerFont, const QFont &codeFont,
                            const QColor &textColor, const QColor &linkColor, qreal availableWidth,
                            const Metrics &metrics)
{
    const qsizetype n = columnCount();
    QList<qreal> natural(n, minColumnWidth);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        Row &row = rows[r];
        row.attributed.clear();
        for (qsizetype c = 0; c < n; ++c) {
            const QString cell = c < row.cells.size() ? row.cells[c] : QString();
            row.attributed.append(
                renderCell(cell, r == 0 ? headerFont : bodyFont, codeFont, textColor, linkColor, alignments[c]));
            const qreal width = std::ceil(metrics.lineWidth(row.attributed.last())) + 2 * cellPaddingX;
            natural[c] = std::max(natural[c], std::min(width, maxCellWidth));
        }
    }

    const qreal sum = std::accumulate(natural.cbegin(), natural.cend(), qreal(0));
    columnWidths = availableWidth >= sum ? natural : fitWidths(natural, availableWidth);

    const qreal bodyLine = std::ceil(metrics.lineHeight(bodyFont));
    for (Row &row : rows) {
        qreal tallest = 0;
        for (qsizetype c = 0; c < n; ++c) {
            const qreal height = metrics.height(row.attributed[c], columnWidths[c] - 2 * cellPaddingX);
            tallest = std::max(tallest, std::ceil(height));
        }
        row.height = std::max(tallest, bodyLine) + 2 * cellPaddingY;
    }
}

QList<qreal> MarkdownTable::fitWidths(const QList<qreal> &naturalWidths, qreal availableWidth)
{
    const qsizetype n = naturalWidths.size();
    if (n == 0) return {};
    QList<qreal> sorted = naturalWidths;
    std::sort(sorted.begin(), sorted.end());
    qreal remaining = availableWidth;
    qreal cap = availableWidth / qreal(n);
    for (qsizetype k = 0; k < n; ++k) {
        const qreal share = remaining / qreal(n - k);
        if (sorted[k] > share) {
            cap = share;
            break;
        }
        remaining -= sorted[k];
    }
    QList<qreal> widths;
    widths.reserve(n);
    for (const qreal width : naturalWidths) widths.append(std::max(std::min(width, cap), minColumnWidth));
    return widths;
}

MarkdownTable::Metrics MarkdownTable::Metrics::textLayout()
{
    return Metrics{
        [](const StyledText &text) { return text.lineWidth(); },
        [](const StyledText &text, qreal width) { return text.height(width); },
        [](const QFont &font) {
            const QFontMetricsF metrics(font);
            return metrics.ascent() + metrics.descent() + metrics.leading();
        },
    };
}

} // namespace wenk
