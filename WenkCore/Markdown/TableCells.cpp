#include "Markdown/TableCells.h"

#include "Platform/Blanks.h"

#include <unicode/uchar.h>

namespace wenk::TableCells {

namespace {

// A cell's text with its escapes read: "\\|" is "|", a backslash before
// anything else stays, and one at the very end is dropped.
QString unescaped(QStringView cell)
{
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        if (cell[i] != u'\\') {
            out += cell[i];
        } else if (i + 1 < cell.size()) {
            if (cell[i + 1] != u'|') out += u'\\';
            out += cell[++i];
        }
    }
    return out;
}

} // namespace

QStringList splitCells(QStringView line)
{
    QStringView text = Blanks::trimmed(line);
    if (text.startsWith(u'|')) text = text.sliced(1);
    if (text.endsWith(u'|') && !text.endsWith(u"\\|")) text.chop(1);

    // Find the cells' bounds first; only a cell with a backslash needs its
    // characters copied one by one.
    QStringList cells;
    cells.reserve(text.count(u'|') + 1);
    qsizetype start = 0;
    bool escaped = false;
    bool code = false;
    bool backslash = false;
    const auto endCell = [&](qsizetype end) {
        const QStringView cell = text.sliced(start, end - start);
        cells.append(backslash ? Blanks::trimmed(unescaped(cell)).toString() : Blanks::trimmed(cell).toString());
        start = end + 1;
        code = false;
        backslash = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (escaped) escaped = false;
        else if (c == u'\\') escaped = backslash = true;
        else if (c == u'`') code = !code;
        else if (c == u'|' && !code) endCell(i);
    }
    endCell(text.size());
    return cells;
}

namespace {

// The white space of the delimiter pattern's \s: ICU's White_Space property.
bool isSpace(QChar c)
{
    return u_isUWhiteSpace(c.unicode());
}

// One cell of a delimiter line: ":?-{2,}:?" between optional white space.
bool isDelimiterCell(QStringView cell)
{
    cell = Blanks::trimmed(cell, isSpace);
    if (cell.startsWith(u':')) cell = cell.sliced(1);
    if (cell.endsWith(u':')) cell.chop(1);
    if (cell.size() < 2) return false;
    for (const QChar c : cell)
        if (c != u'-') return false;
    return true;
}

} // namespace

bool isDelimiterRow(QStringView line)
{
    // The pattern ^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$ read by hand.
    QStringView text = Blanks::trimmed(line, isSpace);
    if (text.startsWith(u'|')) text = text.sliced(1);
    if (text.endsWith(u'|')) text.chop(1);
    if (text.isEmpty()) return false;
    qsizetype start = 0;
    for (;;) {
        const qsizetype bar = text.indexOf(u'|', start);
        const QStringView cell = text.sliced(start, (bar < 0 ? text.size() : bar) - start);
        if (!isDelimiterCell(cell)) return false;
        if (bar < 0) return true;
        start = bar + 1;
    }
}

Qt::Alignment alignment(QStringView delimiterCell)
{
    if (!delimiterCell.endsWith(u':')) return Qt::AlignLeft;
    return delimiterCell.startsWith(u':') ? Qt::AlignHCenter : Qt::AlignRight;
}

} // namespace wenk::TableCells
