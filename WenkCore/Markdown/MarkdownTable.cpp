#include "Markdown/MarkdownTable.h"

#include "Markdown/TableCells.h"
#include "Platform/Blanks.h"
#include "Platform/TextScan.h"

#include <QFontMetricsF>
#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>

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
    const auto endsLine = [](char16_t c) {
        return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    for (qsizetype i = Text::indexOfRare(text, 0, endsLine); i >= 0; i = Text::indexOfRare(text, i + 1, endsLine)) {
        lines.append(TextRange{start, i - start});
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.append(TextRange{start, text.size() - start});
    return lines;
}

// Whether the range overlaps one of `sorted`: ranges in text order that do not overlap.
bool touchesAny(const TextRange &range, const QList<TextRange> &sorted)
{
    const auto after = std::upper_bound(sorted.cbegin(), sorted.cend(), range.location,
                                        [](qsizetype at, const TextRange &r) { return at < r.end(); });
    return after != sorted.cend() && after->intersects(range);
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

QList<MarkdownTable> MarkdownTable::findAll(const QString &text, const QList<TextRange> &excludedRanges)
{
    QList<MarkdownTable> tables;
    if (!text.contains(u'|')) return tables;
    // The ranges left out, joined where they overlap and in text order, answer by a binary search.
    QList<TextRange> sorted = excludedRanges;
    std::sort(sorted.begin(), sorted.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    QList<TextRange> excluded;
    for (const TextRange &r : std::as_const(sorted)) {
        if (r.length <= 0) continue;
        if (!excluded.isEmpty() && r.location < excluded.last().end())
            excluded.last().length = std::max(excluded.last().end(), r.end()) - excluded.last().location;
        else
            excluded.append(r);
    }
    const QList<TextRange> lines = lineRanges(text);
    const auto view = [&](const TextRange &r) { return QStringView(text).sliced(r.location, r.length); };
    // Whether a line holds "|", from the next "|" at or after the last line asked
    // about: lines are asked about in text order, so the text is searched once.
    // -1: no "|" left; -2: not searched yet.
    qsizetype nextBar = -2;
    const auto hasBar = [&](const TextRange &line) {
        if (nextBar == -2 || (nextBar >= 0 && nextBar < line.location)) nextBar = text.indexOf(u'|', line.location);
        return nextBar >= 0 && nextBar < line.end();
    };

    qsizetype i = 0;
    while (i + 1 < lines.size()) {
        const TextRange header = lines[i];
        const TextRange delimiter = lines[i + 1];
        if (!hasBar(header) || touchesAny(header, excluded) || !isDelimiterRow(view(delimiter))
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
            if (!hasBar(line) || Blanks::trimmed(view(line)).isEmpty() || touchesAny(line, excluded))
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

// What measuring gave for a table, by everything measuring reads: a pass
// measures every table it draws, and most tables are as they were on the
// pass before.
struct MarkdownTable::MeasuredTables {
    struct Measures {
        QList<qreal> columnWidths;
        QList<QList<StyledText>> attributed;
        QList<qreal> heights;
    };
    QHash<QString, Measures> tables;
    // The start of the key, from the fonts, colors and width of the last table
    // measured: a font's key costs more than the rest of the key, and a pass
    // measures all its tables in one style.
    struct Style {
        QFont body, header, code;
        QColor text, link;
        qreal width = -1;
        QString key;
    };
    std::optional<Style> style;
};

void MarkdownTable::measure(const QFont &bodyFont, const QFont &headerFont, const QFont &codeFont,
                            const QColor &textColor, const QColor &linkColor, qreal availableWidth,
                            const Metrics &metrics)
{
    QString key;
    if (metrics.measured) {
        const QChar separator(0x1F);
        std::optional<MeasuredTables::Style> &style = metrics.measured->style;
        if (!style || style->width != availableWidth || style->text != textColor || style->link != linkColor
            || style->body != bodyFont || style->header != headerFont || style->code != codeFont) {
            style = MeasuredTables::Style{bodyFont, headerFont, codeFont, textColor, linkColor, availableWidth,
                                          bodyFont.key() + separator + headerFont.key() + separator + codeFont.key()
                                              + separator + textColor.name(QColor::HexArgb)
                                              + linkColor.name(QColor::HexArgb) + separator
                                              + QString::number(availableWidth, 'g', 17)};
        }
        key = style->key;
        for (const Qt::Alignment a : std::as_const(alignments)) key += separator + QString::number(int(a));
        for (const Row &row : std::as_const(rows)) {
            key += QChar(0x1E);
            for (const QString &cell : row.cells) key += cell + separator;
        }
        const auto found = metrics.measured->tables.constFind(key);
        if (found != metrics.measured->tables.cend()) {
            columnWidths = found->columnWidths;
            for (qsizetype r = 0; r < rows.size(); ++r) {
                rows[r].attributed = found->attributed.at(r);
                rows[r].height = found->heights.at(r);
            }
            return;
        }
    }
    measureAfresh(bodyFont, headerFont, codeFont, textColor, linkColor, availableWidth, metrics);
    if (metrics.measured) {
        // The tables of a few large notes; older ones are measured again when needed.
        if (metrics.measured->tables.size() > 2000) metrics.measured->tables.clear();
        MeasuredTables::Measures measures{columnWidths, {}, {}};
        for (const Row &row : std::as_const(rows)) {
            measures.attributed.append(row.attributed);
            measures.heights.append(row.height);
        }
        metrics.measured->tables.insert(key, measures);
    }
}

void MarkdownTable::measureAfresh(const QFont &bodyFont, const QFont &headerFont, const QFont &codeFont,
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

namespace {

size_t hashStyled(const StyledText &text)
{
    size_t seed = qHashMulti(0, text.text(), int(text.alignment()));
    for (const StyledText::Run &run : text.runs()) {
        seed = qHashMulti(seed, run.start, run.length, run.style.font, run.style.foreground.rgba64().toArgb32(),
                          run.style.strikethrough, run.style.link);
    }
    return seed;
}

// Laid-out sizes of the cells measured before. A table is measured on every
// pass that draws it, so each keystroke would lay out every cell again; the
// sizes of a styled text in given fonts never change.
struct LayoutCache {
    struct Key {
        StyledText text;
        qreal width; // -1 for the single-line width
        size_t hash;
        bool operator==(const Key &other) const
        {
            return hash == other.hash && width == other.width && text == other.text;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const { return key.hash ^ std::hash<qreal>()(key.width); }
    };
    std::unordered_map<Key, qreal, KeyHash> sizes;

    template <typename Measure>
    qreal get(const StyledText &text, qreal width, Measure measure)
    {
        Key key{text, width, hashStyled(text)};
        if (const auto found = sizes.find(key); found != sizes.end()) return found->second;
        // The cells of a few large notes; older ones are laid out again when needed.
        if (sizes.size() > 100000) sizes.clear();
        const qreal size = measure();
        sizes.emplace(std::move(key), size);
        return size;
    }
};

} // namespace

MarkdownTable::Metrics MarkdownTable::Metrics::refusing(const std::function<void()> &asked)
{
    return {
        [asked](const StyledText &) {
            asked();
            return qreal(0);
        },
        [asked](const StyledText &, qreal) {
            asked();
            return qreal(0);
        },
        [asked](const QFont &) {
            asked();
            return qreal(0);
        },
        std::make_shared<MeasuredTables>(),
    };
}

MarkdownTable::Metrics MarkdownTable::Metrics::textLayout()
{
    const auto cache = std::make_shared<LayoutCache>();
    Metrics metrics{
        [cache](const StyledText &text) { return cache->get(text, -1, [&] { return text.lineWidth(); }); },
        [cache](const StyledText &text, qreal width) {
            return cache->get(text, width, [&] { return text.height(width); });
        },
        [](const QFont &font) {
            const QFontMetricsF metrics(font);
            return metrics.ascent() + metrics.descent() + metrics.leading();
        },
        std::make_shared<MeasuredTables>(),
    };
    return metrics;
}

} // namespace wenk
