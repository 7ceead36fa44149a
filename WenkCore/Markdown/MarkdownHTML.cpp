// A note's Markdown as an HTML fragment. The block grammar is line by line:
// each line meets a fixed series of tests and the first that matches decides;
// a block that spans lines takes its lines before the next test.
#include "Markdown/MarkdownHTML.h"
#include "Markdown/MarkdownEditing.h"
#include "Markdown/MarkdownPasses.h"
#include "Markdown/TableCells.h"

#include "Platform/Blanks.h"

#include <unicode/uchar.h>

#include <deque>
#include <vector>

using namespace Qt::StringLiterals;

namespace wenk::MarkdownHTML {

using namespace detail;

const Regex &fenceRegex()
{
    static const Regex re(u"^([ \\t]{0,3})(`{3,}|~{3,})[ \\t]*([^\\s`]*)[^`]*$"_s);
    return re;
}

const Regex &headingRegex()
{
    static const Regex re(u"^[ \\t]{0,3}(#{1,6})[ \\t]+(.*?)(?:[ \\t]+#+)?[ \\t]*$"_s);
    return re;
}

const Regex &emptyHeadingRegex()
{
    static const Regex re(u"^[ \\t]{0,3}(#{1,6})[ \\t]*$"_s);
    return re;
}

const Regex &ruleRegex()
{
    static const Regex re(u"^[ \\t]{0,3}([-*_])(?:[ \\t]*\\1){2,}[ \\t]*$"_s);
    return re;
}

const Regex &quoteRegex()
{
    static const Regex re(u"^[ \\t]{0,3}>"_s);
    return re;
}

const Regex &quoteMarkerRegex()
{
    static const Regex re(u"^[ \\t]{0,3}> ?"_s);
    return re;
}

const Regex &listItemRegex()
{
    static const Regex re(u"^([ \\t]*)([-*+]|\\d{1,9}[.)])(?:[ \\t]+(.*))?$"_s);
    return re;
}

const Regex &taskRegex()
{
    static const Regex re(u"^\\[([ xX])\\](?:[ \\t]+|$)"_s);
    return re;
}

namespace detail {

bool mayBeListItem(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i == line.size()) return false;
    const QChar c = line[i];
    // \d also takes digits beyond the BMP, written as surrogate pairs.
    return c == u'-' || c == u'*' || c == u'+' || u_charType(c.unicode()) == U_DECIMAL_DIGIT_NUMBER
        || c.isHighSurrogate();
}

namespace {

bool isBlankChar(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The line terminators of ICU's "." and "$".
bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Where "$" first matches without the multi-line option: before one final
// line terminator (CR LF counting as one), else at the end.
qsizetype dollarPosition(QStringView s)
{
    const qsizetype n = s.size();
    if (n >= 2 && s[n - 2] == u'\r' && s[n - 1] == u'\n') return n - 2;
    if (n >= 1 && isLineTerminator(s[n - 1])) return n - 1;
    return n;
}

bool holdsLineTerminator(QStringView s)
{
    for (const QChar c : s)
        if (isLineTerminator(c)) return true;
    return false;
}

} // namespace

std::optional<ListItemParts> listItemParts(QStringView line)
{
    // ^([ \t]*)([-*+]|\d{1,9}[.)])(?:[ \t]+(.*))?$
    const qsizetype n = line.size();
    const qsizetype end = dollarPosition(line);
    qsizetype i = 0;
    while (i < n && isBlankChar(line[i])) ++i;
    if (i == n) return std::nullopt;
    qsizetype m = i;
    if (line[i] == u'-' || line[i] == u'*' || line[i] == u'+') {
        m = i + 1;
    } else {
        int digits = 0;
        while (m < n) {
            char32_t cp = line[m].unicode();
            qsizetype width = 1;
            if (line[m].isHighSurrogate() && m + 1 < n && line[m + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(line[m], line[m + 1]);
                width = 2;
            }
            if (u_charType(UChar32(cp)) != U_DECIMAL_DIGIT_NUMBER) break;
            m += width;
            ++digits;
        }
        if (digits < 1 || digits > 9 || m >= n || (line[m] != u'.' && line[m] != u')')) return std::nullopt;
        ++m;
    }
    ListItemParts parts{line.first(i), line.sliced(i, m - i), std::nullopt};
    if (m == end) return parts;
    if (m >= n || !isBlankChar(line[m])) return std::nullopt;
    qsizetype k = m;
    while (k < n && isBlankChar(line[k])) ++k;
    if (k > end || holdsLineTerminator(line.sliced(k, end - k))) return std::nullopt;
    parts.text = line.sliced(k, end - k);
    return parts;
}

std::optional<HeadingParts> headingParts(QStringView line)
{
    // ^[ \t]{0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$
    const qsizetype n = line.size();
    const qsizetype end = dollarPosition(line);
    qsizetype b = 0;
    while (b < n && isBlankChar(line[b])) ++b;
    if (b > 3) return std::nullopt;
    qsizetype h = b;
    while (h < n && line[h] == u'#') ++h;
    if (h == b || h - b > 6) return std::nullopt;
    qsizetype c = h;
    while (c < n && isBlankChar(line[c])) ++c;
    if (c == h || c > end || holdsLineTerminator(line.sliced(c, end - c))) return std::nullopt;
    // The text ends where only blanks, or blanks, a run of "#" and blanks, are left.
    qsizetype p = end;
    while (p > c && isBlankChar(line[p - 1])) --p;
    qsizetype hashes = p;
    while (hashes > c && line[hashes - 1] == u'#') --hashes;
    if (hashes < p) {
        qsizetype blanks = hashes;
        while (blanks > c && isBlankChar(line[blanks - 1])) --blanks;
        if (blanks < hashes) p = blanks;
    }
    return HeadingParts{h - b, line.sliced(c, p - c)};
}

std::optional<TaskBox> taskBox(QStringView text)
{
    if (text.size() < 3 || text[0] != u'[' || text[2] != u']') return std::nullopt;
    const QChar mark = text[1];
    if (mark != u' ' && mark != u'x' && mark != u'X') return std::nullopt;
    qsizetype end = 3;
    while (end < text.size() && (text[end] == u' ' || text[end] == u'\t')) ++end;
    if (end == 3 && text.size() > 3) return std::nullopt;
    return TaskBox{mark, end};
}

bool closesFence(QStringView line, QStringView run)
{
    const QStringView t = Blanks::trimmed(line);
    if (t.size() < run.size()) return false;
    for (const QChar c : t)
        if (c != run.front()) return false;
    return true;
}

} // namespace detail

namespace {

// A line of the block pass: the text after `from` of one line of the note.
// Inside a block quote a line is what follows its quote markers, always the
// tail of a line of the note, so quotes nest without copying text.
struct LineRef {
    const QString *text = nullptr;
    qsizetype from = 0;

    QStringView view() const { return QStringView(*text).sliced(from); }
    QString string() const { return from == 0 ? *text : text->sliced(from); }
    std::optional<Regex::Match> match(const Regex &re) const
    {
        return from == 0 ? re.firstMatch(*text) : re.firstMatchIn(*text, from, text->size() - from);
    }
};

bool isBlank(const LineRef &line)
{
    return Blanks::trimmed(line.view()).isEmpty();
}

// The tests below first look for the one character a pattern needs, which
// leaves their results as they are and spares most lines every pattern.
std::optional<Regex::Match> fenceMatch(const LineRef &line)
{
    const QChar c = afterShortIndent(line.view());
    if (c != u'`' && c != u'~') return std::nullopt;
    return line.match(fenceRegex());
}

std::optional<HeadingParts> headingMatch(const LineRef &line)
{
    if (afterShortIndent(line.view()) != u'#') return std::nullopt;
    return headingParts(line.view());
}

bool isRule(const LineRef &line)
{
    const QChar c = afterShortIndent(line.view());
    if (c != u'-' && c != u'*' && c != u'_') return false;
    return line.match(ruleRegex()).has_value();
}

bool isQuote(const LineRef &line)
{
    return afterShortIndent(line.view()) == u'>'; // all quoteRegex asks
}

std::optional<ListItemParts> listItemMatch(const LineRef &line)
{
    if (!mayBeListItem(line.view())) return std::nullopt;
    return listItemParts(line.view());
}

ListItem makeItem(const ListItemParts &parts)
{
    ListItem item;
    item.indent = indentWidth(parts.indent);
    const QStringView marker = parts.marker;
    QString text = parts.text ? parts.text->toString() : QString();
    item.ordered = !(marker == u"-" || marker == u"*" || marker == u"+");
    bool ok = false;
    const qint64 number = marker.chopped(1).toLongLong(&ok, 10);
    item.number = ok ? number : 1;
    if (!item.ordered) {
        if (const auto box = taskBox(text)) {
            item.task = box->mark != u' ';
            text = text.sliced(box->end);
        }
    }
    item.lines = {text};
    return item;
}

QString codeBlock(const QString &info, const QStringList &code)
{
    QString html = u"<pre><code"_s;
    if (!info.isEmpty()) html += u" class=\"language-"_s + escape(info) + u'"';
    html += u'>' + escape(code.join(u'\n')) + u"</code></pre>"_s;
    return html;
}

void writeTable(QString &out, const QStringList &header, const QStringList &delimiter, const QList<LineRef> &rows)
{
    QStringList styles;
    for (const QString &cell : delimiter) {
        const Qt::Alignment alignment = TableCells::alignment(cell);
        if (alignment == Qt::AlignHCenter) styles.append(u" style=\"text-align:center\""_s);
        else if (alignment == Qt::AlignRight) styles.append(u" style=\"text-align:right\""_s);
        else styles.append(QString());
    }
    // Each cell is made whole, then appended: in Qt 6.4 appending a
    // concatenation straight to a long string is far slower.
    out += u"<table>\n<thead><tr>"_s;
    for (qsizetype k = 0; k < header.size(); ++k) {
        const QString cell = u"<th"_s + styles[k] + u'>' + renderInline(header[k]) + u"</th>"_s;
        out += cell;
    }
    out += u"</tr></thead>\n<tbody>\n"_s;
    for (const LineRef &row : rows) {
        const QStringList cells = TableCells::splitCells(row.view());
        out += u"<tr>"_s;
        for (qsizetype k = 0; k < header.size(); ++k) {
            const QString cell = u"<td"_s + styles[k] + u'>' + (k < cells.size() ? renderInline(cells[k]) : QString())
                                 + u"</td>"_s;
            out += cell;
        }
        out += u"</tr>\n"_s;
    }
    out += u"</tbody>\n</table>"_s;
}

// One level of the block pass: its lines, where it stands, and the paragraph
// it is collecting. A block quote is a level of its own.
struct Level {
    QList<LineRef> lines;
    qsizetype at = 0;
    bool wroteBlock = false;
    QList<LineRef> paragraph;
    int quotes = 1; // the block quotes this level stands for (see step)
};

class BlockWriter {
public:
    BlockWriter(QString &out, bool symbolCheckboxes) : m_out(out), m_symbols(symbolCheckboxes) {}

    // Writes the blocks of `lines`. Nested quotes are levels on a stack, not
    // calls, so no depth of "> > > ..." can exhaust the call stack; the
    // output is written straight into one string.
    void run(QList<LineRef> lines)
    {
        m_levels.push_back(Level{std::move(lines)});
        while (!m_levels.empty()) {
            Level &level = m_levels.back();
            if (level.at >= level.lines.size()) {
                flushParagraph(level);
                const int quotes = level.quotes;
                m_levels.pop_back();
                if (!m_levels.empty())
                    for (int k = 0; k < quotes; ++k) m_out += u"\n</blockquote>"_s;
                continue;
            }
            step(level);
        }
    }

private:
    void startBlock(Level &level)
    {
        if (level.wroteBlock) m_out += u'\n';
        level.wroteBlock = true;
    }

    void addBlock(Level &level, const QString &block)
    {
        startBlock(level);
        m_out += block;
    }

    void flushParagraph(Level &level)
    {
        if (level.paragraph.isEmpty()) return;
        startBlock(level);
        m_out += u"<p>"_s;
        for (qsizetype k = 0; k < level.paragraph.size(); ++k) {
            if (k) m_out += u"<br>\n"_s;
            m_out += renderInline(Blanks::trimmed(level.paragraph[k].view()).toString());
        }
        m_out += u"</p>"_s;
        level.paragraph.clear();
    }

    // Whether a level of these lines would be one block quote of all of
    // them: each starts with a quote marker, and the first two are no table
    // (the only block tried before a quote that such a line can start).
    static bool onlyQuotes(const QList<LineRef> &lines)
    {
        for (const LineRef &ref : lines)
            if (!quoteMarkerEnd(ref.view())) return false;
        return !(lines.size() > 1 && lines[0].view().contains(u'|') && TableCells::isDelimiterRow(lines[1].view()));
    }

    // Handles the line at `level.at` and what it starts; may push a level.
    void step(Level &level)
    {
        const QList<LineRef> &lines = level.lines;
        const qsizetype i = level.at;
        const LineRef &line = lines[i];

        if (auto fence = fenceMatch(line)) {
            flushParagraph(level);
            const QString run = fence->captured(2);
            QStringList code;
            qsizetype j = i + 1;
            while (j < lines.size() && !closesFence(lines[j].view(), run)) code.append(lines[j++].string());
            addBlock(level, codeBlock(fence->captured(3), code));
            level.at = j < lines.size() ? j + 1 : j;
            return;
        }

        if (isBlank(line)) {
            flushParagraph(level);
            level.at = i + 1;
            return;
        }

        if (auto heading = headingMatch(line)) {
            writeHeading(level, heading->level, heading->text.toString());
            return;
        }
        if (afterShortIndent(line.view()) == u'#') {
            if (auto empty = line.match(emptyHeadingRegex())) {
                writeHeading(level, empty->capturedView(1).size(), QString());
                return;
            }
        }

        if (i + 1 < lines.size() && line.view().contains(u'|') && TableCells::isDelimiterRow(lines[i + 1].view())) {
            const QStringList header = TableCells::splitCells(line.view());
            const QStringList delimiter = TableCells::splitCells(lines[i + 1].view());
            if (header.size() == delimiter.size()) {
                flushParagraph(level);
                qsizetype j = i + 2;
                while (j < lines.size() && lines[j].view().contains(u'|')) ++j;
                startBlock(level);
                writeTable(m_out, header, delimiter, lines.mid(i + 2, j - i - 2));
                level.at = j;
                return;
            }
        }

        if (isRule(line)) {
            flushParagraph(level);
            addBlock(level, u"<hr>"_s);
            level.at = i + 1;
            return;
        }

        if (isQuote(line)) {
            flushParagraph(level);
            QList<LineRef> inner;
            qsizetype j = i;
            for (; j < lines.size(); ++j) {
                const auto marker = quoteMarkerEnd(lines[j].view());
                if (!marker) break;
                inner.append({lines[j].text, lines[j].from + *marker});
            }
            level.at = j;
            startBlock(level);
            m_out += u"<blockquote>\n"_s;
            // A quote whose lines all start another quote opens that one at
            // once, as its own first step would: a line of "> > > …"
            // thousands deep is one level, not thousands.
            int quotes = 1;
            while (onlyQuotes(inner)) {
                for (LineRef &ref : inner) ref.from += *quoteMarkerEnd(ref.view());
                m_out += u"<blockquote>\n"_s;
                ++quotes;
            }
            m_levels.push_back(Level{std::move(inner)}); // `level` is not used after this
            m_levels.back().quotes = quotes;
            return;
        }

        if (auto first = listItemMatch(line)) {
            flushParagraph(level);
            QList<ListItem> items{makeItem(*first)};
            level.at = collectItems(lines, i + 1, items);
            addBlock(level, renderList(items, m_symbols));
            return;
        }

        level.paragraph.append(line);
        level.at = i + 1;
    }

    void writeHeading(Level &level, qsizetype n, const QString &text)
    {
        flushParagraph(level);
        const QString tag = QString::number(n);
        addBlock(level, u"<h"_s + tag + u'>' + renderInline(text) + u"</h"_s + tag + u'>');
        level.at += 1;
    }

    // The further items of the list whose first item is in `items`, from
    // line `i` on; returns the line after the list.
    static qsizetype collectItems(const QList<LineRef> &lines, qsizetype i, QList<ListItem> &items)
    {
        qsizetype j = i;
        while (j < lines.size()) {
            const LineRef &line = lines[j];
            if (auto item = listItemMatch(line)) {
                items.append(makeItem(*item));
                ++j;
                continue;
            }
            if (!isBlank(line)) {
                const bool indented = indentWidth(line.view()) >= 2;
                if (!(indented && !fenceMatch(line))
                    && (headingMatch(line) || isQuote(line) || isRule(line) || fenceMatch(line)))
                    break;
                items.last().lines.append(Blanks::trimmed(line.view()).toString());
                ++j;
                continue;
            }
            qsizetype k = j;
            while (k < lines.size() && isBlank(lines[k])) ++k;
            if (k < lines.size() && listItemMatch(lines[k])) {
                j = k;
                continue;
            }
            break;
        }
        return j;
    }

    QString &m_out;
    bool m_symbols;
    std::deque<Level> m_levels; // grows by blocks: a deep quote moves no level
};

struct OpenList {
    qsizetype indent = 0;
    bool ordered = false;
};

} // namespace

QString html(const QString &markdown, bool symbolCheckboxes)
{
    // Lines end at "\r\n", "\r" or "\n".
    const QString text = withoutPlaceholderMarks(markdown);
    QStringList lines;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (c != u'\n' && c != u'\r') continue;
        lines.append(all.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    lines.append(all.sliced(start).toString());
    return renderBlocks(lines, symbolCheckboxes);
}

QString renderBlocks(const QStringList &lines, bool symbolCheckboxes)
{
    QList<LineRef> refs;
    refs.reserve(lines.size());
    qsizetype size = 0;
    for (const QString &line : lines) {
        refs.append({&line, 0});
        size += line.size() + 1;
    }
    // HTML is longer than its Markdown; growing a long string costs more.
    QString out;
    out.reserve(size * 4);
    BlockWriter(out, symbolCheckboxes).run(std::move(refs));
    return out;
}

QString renderList(const QList<ListItem> &items, bool symbolCheckboxes)
{
    QString out;
    QList<OpenList> open;
    const auto openList = [&](const ListItem &item) {
        if (item.ordered)
            out += item.number == 1 ? u"<ol>\n"_s : u"<ol start=\""_s + QString::number(item.number) + u"\">\n"_s;
        else
            out += item.task ? u"<ul class=\"tasks\">\n"_s : u"<ul>\n"_s;
        open.append({item.indent, item.ordered});
    };
    const auto closeList = [&] {
        const OpenList list = open.takeLast();
        out += list.ordered ? u"</li>\n</ol>\n"_s : u"</li>\n</ul>\n"_s;
    };

    for (const ListItem &item : items) {
        if (open.isEmpty()) {
            openList(item);
        } else if (item.indent >= open.last().indent + 2) {
            out += u'\n'; // the enclosing item stays open around the new list
            openList(item);
        } else {
            while (open.size() > 1 && open.last().indent > item.indent + 1) closeList();
            if (open.last().ordered == item.ordered) {
                out += u"</li>\n"_s;
            } else {
                closeList();
                openList(item);
            }
        }

        QString text;
        for (qsizetype k = 0; k < item.lines.size(); ++k) {
            if (k) text += u"<br>\n"_s;
            text += renderInline(item.lines[k]);
        }
        if (!item.task) {
            out += u"<li>"_s;
            out += text;
        } else {
            const bool done = *item.task;
            out += done ? u"<li class=\"task done\">"_s : u"<li class=\"task\">"_s;
            if (symbolCheckboxes)
                out += done ? u"\u2611 "_s : u"\u2610 "_s;
            else
                out += done ? u"<input type=\"checkbox\" disabled checked> "_s : u"<input type=\"checkbox\" disabled> "_s;
            out += text;
        }
    }
    while (!open.isEmpty()) closeList();

    const auto isNewline = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    qsizetype from = 0, to = out.size();
    while (from < to && isNewline(out[from])) ++from;
    while (to > from && isNewline(out[to - 1])) --to;
    return out.sliced(from, to - from);
}

} // namespace wenk::MarkdownHTML
