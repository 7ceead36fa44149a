// Entries for the Markdown conversions, line editing and the highlighter.
#include "FuzzTargets.h"

#include "Markdown/ExportPatterns.h"
#include "Markdown/MarkdownEditing.h"
#include "Markdown/MarkdownHTML.h"
#include "Markdown/MarkdownHighlighter.h"
#include "Markdown/MarkdownTable.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

namespace {

// Matches as comparable ranges: whole, then each group (-1 when it took no part).
using Ranges = QList<std::pair<qsizetype, qsizetype>>;

// Gives groups + 1 ranges for each match, the whole match first, so the lists compare directly
// with those of engineMatches.
QList<Ranges> readerMatches(void (*read)(QStringView, const HighlightPatterns::Visit &), const QString &text, int groups)
{
    QList<Ranges> out;
    read(text, [&](const HighlightPatterns::Match &m) {
        Ranges r;
        for (int i = 0; i <= groups; ++i)
            r.append(m.hasGroup(i) ? std::pair{m.group(i).location, m.group(i).end()} : std::pair{-1LL, -1LL});
        out.append(r);
    });
    return out;
}

// The engine's matches in the readers' layout: the emphasis patterns give
// their text as group 1 or 2 (by alternative) where the readers give the
// opening mark and then the text; the others have the same groups.
QList<Ranges> engineMatches(const Regex &re, const QString &text, int groups, bool emphasis)
{
    QList<Ranges> out;
    re.forEachMatch(text, [&](const Regex::Match &m) {
        Ranges r{{m.start(), m.end()}};
        if (emphasis) {
            // Walks down from the last group to the one whose alternative matched. For "**ab**" at
            // 0 the row is 0-6 whole, 0-2 opening mark, 2-4 text; the closing mark is covered only
            // by the end of the whole.
            int content = re.groupCount();
            while (!m.hasGroup(content)) --content;
            r.append({m.start(), m.start(content)});
            r.append({m.start(content), m.end(content)});
        } else {
            for (int i = 1; i <= groups; ++i)
                r.append(m.hasGroup(i) ? std::pair{m.start(i), m.end(i)} : std::pair{-1LL, -1LL});
        }
        out.append(r);
        return true;
    });
    return out;
}

// Both highlighters in a comparison need this same setup, or a difference in sizes would look like
// a styling fault. A diagram's width follows its source, 20 characters giving 120, so an edit
// inside one changes its size and a stale size shows.
void prepare(MarkdownHighlighter &h)
{
    h.tableMetrics = lengthMetrics();
    h.noteFile = QUrl::fromLocalFile(u"/notes/a.md"_s);
    h.noteTitles = {u"note"_s};
    h.diagramSize = [](const QString &source) -> std::optional<QSizeF> { return QSizeF(100 + source.size(), 50); };
    h.imageSize = [](const QUrl &) -> std::optional<QSizeF> { return QSizeF(300, 200); };
}

// Reads the bytes in order, each as a number; zeros once they run out.
class Bytes {
public:
    explicit Bytes(QByteArrayView data) : m_data(data) {}
    bool atEnd() const { return m_at >= m_data.size(); }
    quint8 next() { return atEnd() ? 0 : quint8(m_data[m_at++]); }
    // The bytes up to the next zero byte (or the end), as text.
    QString textToZero()
    {
        // Only the slice is decoded, and the zero is consumed with it: from the bytes a, b, 0, c
        // this gives "ab" and the next read starts at c. At the end of the data it gives an empty
        // text.
        const qsizetype start = m_at;
        while (!atEnd() && m_data[m_at] != 0) ++m_at;
        const QString t = QString::fromUtf8(m_data.sliced(start, m_at - start));
        if (!atEnd()) ++m_at; // the zero
        return t;
    }

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
};

// Turns two bytes into a range that lies in a text of the given size, its end included. With size
// 10, location 25 and length 9, the start is 25 % 11 = 3 and the length 9 % 8 = 1. An empty text
// always gives 0, 0, and the divisors are never zero.
std::optional<TextRange> activeRange(quint8 location, quint8 length, qsizetype size)
{
    // This one value is set apart for "no active range", so that case comes up too.
    if (location == 0xFF) return std::nullopt;
    const qsizetype start = location % (size + 1);
    return TextRange{start, length % (size - start + 1)};
}

} // namespace

MarkdownTable::Metrics lengthMetrics()
{
    return MarkdownTable::Metrics{
        [](const StyledText &text) { return 7.0 * qreal(text.text().size()); },
        [](const StyledText &text, qreal width) {
            if (text.text().isEmpty()) return 0.0;
            // 30 characters are 210 wide, which in a width of 100 makes 3 rows, 54 high. The lower
            // bound of 1 keeps a zero or negative width from reaching the division.
            return 18.0 * std::ceil(7.0 * qreal(text.text().size()) / std::max(width, 1.0));
        },
        [](const QFont &) { return 18.0; },
    };
}

QString disagreeingExportReader(const QString &text)
{
    namespace EP = ExportPatterns;
    namespace H = MarkdownHTML;
    struct Reader {
        const char *name;
        const Regex &pattern;
        int groups;
        bool emphasis;
        void (*read)(QStringView, const HighlightPatterns::Visit &);
    };
    // The number is how many groups are compared. For the emphasis rows it is 2, the mark and the
    // text; engineMatches adds those two itself without looking at the number, so it has to stay 2
    // there.
    const Reader readers[] = {
        {"code span", H::codeSpanRegex(), 2, false, EP::codeSpans},
        {"image", H::imageRegex(), 2, false, EP::images},
        {"link", H::linkRegex(), 3, false, EP::links},
        {"angle link", H::angleLinkRegex(), 1, false, EP::angleLinks},
        {"bold italic", H::boldItalicRegex(), 2, true, EP::boldItalic},
        {"bold", H::boldRegex(), 2, true, EP::bold},
        {"italic", H::italicRegex(), 2, true, EP::italic},
        {"strike", H::strikeRegex(), 2, true, EP::strike},
        {"highlight", H::highlightRegex(), 2, true, EP::highlight},
    };
    // The order of the table decides which name is reported when several readers disagree.
    for (const Reader &r : readers)
        if (readerMatches(r.read, text, r.groups) != engineMatches(r.pattern, text, r.groups, r.emphasis))
            return QString::fromLatin1(r.name);
    return {};
}

void exportMarkdown(QByteArrayView data)
{
    const QString t = text(data);
    const QString body = MarkdownHTML::html(t);
    MarkdownHTML::html(t, true);
    MarkdownHTML::document(u"Note"_s, body);
    MarkdownHTML::printDocument(u"Note"_s, body);
    MarkdownHTML::plainText(t);
    // The engine is quadratic on some lines, so only short ones are compared.
    for (const QString &line : t.split(u'\n'))
        if (line.size() <= 512) check(disagreeingExportReader(line).isEmpty(), "the export's readers find what the engine finds");
}

void editing(QByteArrayView data)
{
    Bytes in(data);
    const int level = in.next() % 7;
    // The order in which bytes are taken is the input's format: changing it gives kept inputs
    // another meaning.
    const quint8 start = in.next(), length = in.next();
    const QString t = in.textToZero();
    const QStringList lines = t.split(u'\n');
    using namespace MarkdownEditing;
    setHeading(lines, level);
    toggleTodo(lines);
    toggleDone(lines, now());
    toggleBullets(lines);
    toggleQuote(lines);
    toggleNumbered(lines);
    indent(lines);
    for (const QString &line : lines) outdent(line);
    const qsizetype selection = start % (t.size() + 1);
    // The length is reduced by what is left after the start, so the selection never runs past the
    // end: in a text of 4, a start of 9 becomes 4 and any length 0.
    const LineEdit edit = editLines(t, selection, length % (t.size() - selection + 1), toggleBullets);
    check(edit.start >= 0 && edit.length >= 0 && edit.start + edit.length <= t.size(), "an edit lies in the text");

    for (const MarkdownTable &table : MarkdownTable::findAll(t)) {
        check(table.range.location >= 0 && table.range.end() <= t.size(), "a table lies in the text");
        check(table.columnCount() > 0 && !table.rows.isEmpty(), "a table has columns and a header");
    }
    for (const QString &line : lines) {
        MarkdownTable::splitCells(line);
        MarkdownTable::isDelimiterRow(line);
    }
}

void highlight(QByteArrayView data)
{
    // The first text with its active range, then edits: each a zero byte,
    // where (location, removed), the active range after it, and the text added.
    Bytes in(data);
    const quint8 activeAt = in.next(), activeLength = in.next();
    QString t = in.textToZero();
    // One highlighter is only restyled after its first pass, the other does a full pass after each
    // edit. Anything stale left by an early edit stays in the first and can still show up several
    // edits later.
    MarkdownHighlighter incremental{EditorStyle{}}, whole{EditorStyle{}};
    prepare(incremental);
    prepare(whole);
    incremental.highlight(t, activeRange(activeAt, activeLength, t.size()));
    // Each round takes at least one byte, so the loop ends; a last edit that is cut short is
    // filled up with zeros.
    while (!in.atEnd()) {
        const quint8 at = in.next(), removed = in.next(), newAt = in.next(), newLength = in.next();
        const QString added = in.textToZero();
        // Location and count are measured in the text before the edit, the active range below in
        // the text after it. Swapping the order would put one of them out of bounds.
        const qsizetype location = at % (t.size() + 1);
        const qsizetype count = removed % (t.size() - location + 1);
        t.replace(location, count, added);
        const auto active = activeRange(newAt, newLength, t.size());
        incremental.restyle(t, {location, count, added.size()}, active);
        check(incremental.result().sameStyling(whole.highlight(t, active)), "a restyle equals a whole pass");
    }
}

} // namespace wenk::fuzz
