// The text view's pipe-table commands: Insert Table, Tidy Table and the
// caret's moves between cells with Tab and Shift+Tab. Every change goes
// through replaceRange, so each is one undo step.

#include "Editor/MarkdownTextView.h"

#include "Platform/Platform.h"
#include "Platform/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// One cell of a row line: `span` runs from after its opening pipe (or the
// line start) to its closing pipe (or the line end), `text` is the span
// without the spaces around it.
struct CellSpan {
    TextRange span;
    TextRange text;
};

QList<CellSpan> cellSpans(QStringView text, TextRange line, const QList<qsizetype> &pipes)
{
    const auto blank = [text](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (!text[i].isSpace()) return false;
        return true;
    };
    QList<qsizetype> bounds;
    if (pipes.isEmpty() || !blank(line.location, pipes.first())) bounds.append(line.location - 1);
    bounds.append(pipes);
    if (pipes.isEmpty() || !blank(pipes.last() + 1, line.end())) bounds.append(line.end());
    QList<CellSpan> cells;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const qsizetype from = bounds[i] + 1;
        const qsizetype to = bounds[i + 1];
        qsizetype start = from;
        qsizetype end = to;
        while (start < end && text[start] == u' ') ++start;
        while (end > start && text[end - 1] == u' ') --end;
        if (start == end) start = end = to;
        cells.append(CellSpan{{from, to - from}, {start, end - start}});
    }
    return cells;
}

// The line break the table's own lines end with: the one after its header.
QString tableBreak(QStringView text, const MarkdownTable &table)
{
    const qsizetype end = table.rows.first().range.end();
    if (end >= text.size()) return u"\n"_s;
    if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') return u"\r\n"_s;
    return text.sliced(end, 1).toString();
}

QString padded(const QString &cell, qsizetype width, Qt::Alignment alignment)
{
    const qsizetype spaces = std::max<qsizetype>(0, width - Text::characterCount(cell));
    if (alignment == Qt::AlignRight) return QString(spaces, u' ') + cell;
    if (alignment == Qt::AlignHCenter) return QString(spaces / 2, u' ') + cell + QString(spaces - spaces / 2, u' ');
    return cell + QString(spaces, u' ');
}

QString delimiterCell(qsizetype width, Qt::Alignment alignment)
{
    if (alignment == Qt::AlignRight) return QString(width - 1, u'-') + u':';
    if (alignment == Qt::AlignHCenter) return u':' + QString(width - 2, u'-') + u':';
    return QString(width, u'-');
}

} // namespace

void MarkdownTextView::insertTable()
{
    const QString &text = noteText();
    const TextRange lines = paragraphRange(selectedRange());
    const qsizetype lineEnd = lines.end();
    const qsizetype contentsEnd = lineEnd - std::min(lines.length, DocumentText::breakBefore(text, lineEnd));
    const QString &ending = m_text.ending();
    qsizetype at = lineEnd;
    QString separator = ending;
    if (contentsEnd == lines.location) {
        at = lines.location;
        separator.clear();
    } else if (contentsEnd == lineEnd) {
        separator = ending + ending;
    }
    const QString skeleton = u"| Column 1 | Column 2 | Column 3 |"_s + ending + u"| --- | --- | --- |"_s + ending
                             + u"|  |  |  |"_s + ending;
    replaceRange({at, 0}, separator + skeleton, TextRange{at + separator.size() + 2, 8});
}

void MarkdownTextView::tidyTable()
{
    const std::optional<MarkdownTable> table = tableAtCaret();
    if (!table) {
        Platform::beep();
        return;
    }
    // A row with more cells than the header widens the table: the header
    // and delimiter get empty cells (left-aligned), so tidying never drops
    // what was typed.
    qsizetype columns = table->columnCount();
    for (const MarkdownTable::Row &row : table->rows) columns = std::max(columns, row.cells.size());
    QList<Qt::Alignment> alignments = table->alignments;
    while (alignments.size() < columns) alignments.append(Qt::AlignLeft);
    QList<QStringList> rows;
    QList<qsizetype> widths(columns, 3);
    for (qsizetype c = 0; c < columns; ++c)
        if (alignments[c] == Qt::AlignHCenter) widths[c] = 4; // ":--:", the narrowest centred delimiter
    for (const MarkdownTable::Row &row : table->rows) {
        QStringList cells;
        for (qsizetype c = 0; c < columns; ++c) {
            QString cell = c < row.cells.size() ? row.cells[c] : QString();
            cell.replace(u"|"_s, u"\\|"_s);
            widths[c] = std::max(widths[c], Text::characterCount(cell));
            cells.append(cell);
        }
        rows.append(cells);
    }
    const auto line = [](const QStringList &cells) -> QString {
        return u"| "_s + cells.join(u" | "_s) + u" |"_s;
    };
    QStringList lines;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells = rows[r];
        for (qsizetype c = 0; c < columns; ++c) cells[c] = padded(cells[c], widths[c], alignments[c]);
        lines.append(line(cells));
        if (r == 0) {
            QStringList delimiter;
            for (qsizetype c = 0; c < columns; ++c) delimiter.append(delimiterCell(widths[c], alignments[c]));
            lines.append(line(delimiter));
        }
    }
    const QString tidy = lines.join(tableBreak(noteText(), *table));
    if (QStringView(noteText()).sliced(table->range.location, table->range.length) == tidy) return;
    replaceRange(table->range, tidy, TextRange{table->range.location + tidy.size(), 0});
}

QList<qsizetype> MarkdownTextView::pipePositions(TextRange range) const
{
    const QString &text = noteText();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    QList<qsizetype> pipes;
    for (qsizetype i = start; i < end; ++i) {
        if (text[i] == u'\\') ++i;
        else if (text[i] == u'|') pipes.append(i);
    }
    return pipes;
}

QList<TextRange> MarkdownTextView::cellRanges(TextRange line) const
{
    QList<TextRange> ranges;
    for (const CellSpan &cell : cellSpans(noteText(), line, pipePositions(line))) ranges.append(cell.text);
    return ranges;
}

std::optional<MarkdownTable> MarkdownTextView::tableAtCaret() const
{
    const QString &text = noteText();
    const qsizetype caret = selectedRange().location;
    for (const MarkdownTable &table : tables) {
        if (caret < table.range.location || caret > table.range.end()) continue;
        // The list is the last highlight pass's; a table the text has moved
        // away from since is not used, so no command writes over other text.
        if (table.range.end() > text.size() || table.rows.isEmpty()) continue;
        const QList<MarkdownTable> found =
            MarkdownTable::findAll(text.sliced(table.range.location, table.range.length));
        const bool lineStart = table.range.location == 0 || DocumentText::breakBefore(text, table.range.location) > 0;
        if (!lineStart || found.size() != 1 || found.first().range.length != table.range.length
            || found.first().rows.size() != table.rows.size() || found.first().alignments != table.alignments)
            continue;
        bool same = true;
        for (qsizetype r = 0; r < table.rows.size() && same; ++r) {
            const MarkdownTable::Row &row = found.first().rows[r];
            same = row.cells == table.rows[r].cells
                   && row.range.location + table.range.location == table.rows[r].range.location;
        }
        if (same) return table;
    }
    return std::nullopt;
}

void MarkdownTextView::moveTableCell(const MarkdownTable &table, bool forward)
{
    QList<CellSpan> cells;
    for (const MarkdownTable::Row &row : table.rows)
        cells.append(cellSpans(noteText(), row.range, pipePositions(row.range)));
    // The caret is in the cell whose span holds it, spaces before its text
    // included (a new row's caret stands between them).
    const qsizetype caret = selectedRange().location;
    qsizetype current = 0;
    for (qsizetype i = 0; i < cells.size(); ++i)
        if (cells[i].span.location <= caret) current = i;
    const qsizetype target = current + (forward ? 1 : -1);
    if (target < 0) return;
    breakTyping();
    if (target < cells.size()) {
        setSelectedRange({cells[target].text.end(), 0});
        ensureCursorVisible();
        return;
    }
    const QString ending = tableBreak(noteText(), table);
    QString row = ending + u'|';
    for (qsizetype c = 0; c < table.columnCount(); ++c) row += u"  |"_s;
    const qsizetype end = table.range.end();
    replaceRange({end, 0}, row, TextRange{end + ending.size() + 2, 0});
    ensureCursorVisible();
}

} // namespace wenk
