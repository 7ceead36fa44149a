/*
 * Rewrites the lines a selection touches for list, to-do, quote, heading and indent commands, and
 * works out what Return inserts after an item. editLines cuts the touched lines out of the text,
 * passes them without their endings to a transform and joins the result with the old endings. The
 * toggles look at all lines first to choose between removing and adding markup, then rewrite them
 * one by one through a shared mapping helper, so the number of lines stays the same. Nothing is
 * kept between calls but the patterns, which are built on first use.
 */
#include "Markdown/MarkdownEditing.h"

#include "Platform/Blanks.h"
#include "Model/TaskMarkers.h"
#include "Model/TextLines.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace MarkdownEditing {

namespace {

const Regex &anyTodoPattern()
{
    static const Regex re(u"^[ \\t]*[-*+] \\[[ xX]\\]"_s);
    return re;
}

const Regex &openTodoPattern()
{
    static const Regex re(u"^[ \\t]*[-*+] \\[ \\]"_s);
    return re;
}

const Regex &listItemPattern()
{
    static const Regex re(u"^[ \\t]*([-*+]|\\d+\\.) "_s);
    return re;
}

const Regex &numberedPattern()
{
    static const Regex re(u"^[ \\t]*\\d+\\. "_s);
    return re;
}

qsizetype indentationLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return i;
}

QString insertAfterIndentation(const QString &line, const QString &prefix)
{
    QString out = line;
    out.insert(indentationLength(line), prefix);
    return out;
}

// An empty line counts as a mismatch here, unlike in allNonEmptyMatch, so one empty line among
// to-dos makes toggleTodo add boxes instead of removing them.
bool allMatch(const QStringList &lines, const Regex &re)
{
    return std::all_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return re.matches(l); });
}

bool allEmpty(const QStringList &lines)
{
    return std::all_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.isEmpty(); });
}

bool allNonEmptyMatch(const QStringList &lines, const Regex &re)
{
    return std::all_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.isEmpty() || re.matches(l); });
}

template <typename F>
QStringList mapped(const QStringList &lines, F f)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines) out.append(f(line));
    return out;
}

} // namespace

const Regex &taskLineRegex()
{
    static const Regex re(u"^[ \\t]*[-*+][ \\t]+(\\[[ xX]\\])"_s);
    return re;
}

const Regex &continuationRegex()
{
    // Groups 2, 4 and 5 exclude each other, and continuation picks the marker by which one is set.
    // Group 3 needs a blank after the box: "- [x] a" sets it to "[x] ", while "- [x]" matches as a
    // plain bullet whose text is "[x]".
    static const Regex re(u"^([ \\t]*)(?:([-*+])[ \\t]+(\\[[ xX]\\][ \\t]+)?|(\\d+)\\.[ \\t]+|(>)[ \\t]?)"_s);
    return re;
}

const Regex &bulletPattern()
{
    static const Regex re(u"^([ \\t]*)[-*+] (?!\\[)"_s);
    return re;
}

const Regex &quotePattern()
{
    // The empty group 1 lets togglePrefix replace with "$1" as it does for bullets, where that
    // group holds the indentation.
    static const Regex re(u"^()> ?"_s);
    return re;
}

QStringList setHeading(const QStringList &lines, int level)
{
    static const Regex markup(u"^#{1,6}[ \\t]*"_s);
    return mapped(lines, [&](const QString &line) -> QString {
        qsizetype n = 0;
        while (n < line.size() && line[n] == u'#') ++n;
        const QString body = n > 0 ? markup.replacedFirst(line, QString()) : line;
        // With level 2, "# a" becomes "## a" and "## a" becomes "a". Level 0 leaves just the body.
        if (level != 0 && n != level) return QString(level, u'#') + u' ' + body;
        return body;
    });
}

QStringList toggleTodo(const QStringList &lines)
{
    if (allMatch(lines, anyTodoPattern())) {
        static const Regex marker(u"^([ \\t]*)[-*+] \\[[ xX]\\] ?"_s);
        return mapped(lines, [](const QString &line) -> QString { return marker.replacedFirst(line, u"$1"_s); });
    }
    static const Regex listMarker(u"^([ \\t]*)(?:[-*+]|\\d+\\.) "_s);
    return mapped(lines, [](const QString &line) -> QString {
        if (anyTodoPattern().matches(line)) return line;
        // The old list marker is replaced, not kept in front: "  3. a" becomes "  - [ ] a". Lines
        // that are to-dos already were returned above, so a ticked box stays ticked.
        if (listItemPattern().matches(line)) return listMarker.replacedFirst(line, u"$1- [ ] "_s);
        return insertAfterIndentation(line, u"- [ ] "_s);
    });
}

QStringList toggleDone(const QStringList &lines, const QDateTime &now, const Calendar &calendar)
{
    // One decision holds for all the lines: an open and a ticked to-do together both end up
    // ticked, and only a selection with no open one is reopened.
    const bool done = std::any_of(lines.cbegin(), lines.cend(),
                                  [](const QString &l) { return openTodoPattern().matches(l); });
    return mapped(lines, [&](const QString &line) -> QString { return setDone(line, done, now, calendar); });
}

QString setDone(const QString &line, bool done, const QDateTime &now, const Calendar &calendar)
{
    if (!anyTodoPattern().matches(line)) return line;
    if (done && openTodoPattern().matches(line)) {
        // Only an open to-do being ticked may roll forward. Without a rolled line, control falls
        // through to the plain tick below.
        if (auto rolled = TaskMarkers::advanceRecurring(line, now, calendar)) return *rolled;
    }
    static const Regex box(u"^([ \\t]*[-*+] \\[)[ xX]\\]"_s);
    return box.replacedFirst(line, done ? u"$1x]"_s : u"$1 ]"_s);
}

QStringList toggleBullets(const QStringList &lines)
{
    return togglePrefix(lines, bulletPattern(), u"- "_s);
}

QStringList toggleQuote(const QStringList &lines)
{
    return togglePrefix(lines, quotePattern(), u"> "_s);
}

QStringList togglePrefix(const QStringList &lines, const Regex &pattern, const QString &prefix)
{
    // This must come first: allNonEmptyMatch is also true when there are no non-empty lines, and
    // the removal would then leave them empty instead of adding the prefix.
    if (allEmpty(lines)) return mapped(lines, [&](const QString &) -> QString { return prefix; });
    if (allNonEmptyMatch(lines, pattern))
        return mapped(lines, [&](const QString &line) -> QString { return pattern.replacedFirst(line, u"$1"_s); });
    return mapped(lines, [&](const QString &line) -> QString {
        if (line.isEmpty() || pattern.matches(line)) return line;
        return insertAfterIndentation(line, prefix);
    });
}

QStringList toggleNumbered(const QStringList &lines)
{
    if (allEmpty(lines)) {
        QStringList out;
        for (qsizetype i = 1; i <= lines.size(); ++i) out.append(QString::number(i) + u". "_s);
        return out;
    }
    if (allNonEmptyMatch(lines, numberedPattern())) {
        static const Regex number(u"^([ \\t]*)\\d+\\. "_s);
        return mapped(lines, [](const QString &line) -> QString { return number.replacedFirst(line, u"$1"_s); });
    }
    static const Regex marker(u"^([ \\t]*)(?:[-*+] (?:\\[[ xX]\\] )?|\\d+\\. )"_s);
    // The mapping runs in line order and empty lines take no number, so "7. a", "", "- [ ] b"
    // becomes "1. a", "", "2. b".
    qsizetype counter = 0;
    return mapped(lines, [&](const QString &line) -> QString {
        if (line.isEmpty()) return line;
        const QString bare = marker.replacedFirst(line, u"$1"_s);
        return insertAfterIndentation(bare, QString::number(++counter) + u". "_s);
    });
}

QStringList indent(const QStringList &lines)
{
    return mapped(lines, [](const QString &line) -> QString { return line.isEmpty() ? line : u'\t' + line; });
}

QString outdent(const QString &line)
{
    // A leading tab wins and no spaces are taken with it. Otherwise six leading spaces become two.
    if (line.startsWith(u'\t')) return line.sliced(1);
    qsizetype spaces = 0;
    while (spaces < 4 && spaces < line.size() && line[spaces] == u' ') ++spaces;
    return line.sliced(spaces);
}

std::optional<QString> continuation(const QString &text, const Regex::Match &match, QStringView itemText)
{
    Q_UNUSED(text); // the match carries the text it was found in
    if (Blanks::trimmed(itemText).isEmpty()) return std::nullopt;
    QString marker;
    if (match.hasGroup(2)) {
        // The bullet character is kept but the new box is open whatever the old one held: "* [x]
        // a" continues with "* [ ] ".
        marker = match.captured(2) + (match.hasGroup(3) ? u" [ ] "_s : u" "_s);
    } else if (match.hasGroup(4)) {
        bool ok = false;
        const qint64 number = match.capturedView(4).toLongLong(&ok, 10);
        // A number too large to read counts as 0, so the next one is 1.
        marker = QString::number((ok ? number : 0) + 1) + u". "_s;
    } else {
        marker = u"> "_s;
    }
    return u'\n' + match.captured(1) + marker;
}

bool isURL(QStringView text)
{
    if (text.contains(u' ') || text.contains(u'\n')) return false;
    return text.startsWith(u"http://") || text.startsWith(u"https://") || text.startsWith(u"mailto:")
        || text.startsWith(u"file://");
}

LineEdit editLines(const QString &text, qsizetype selectionStart, qsizetype selectionLength,
                   const LineTransform &transform)
{
    const qsizetype size = text.size();
    const qsizetype from = std::clamp<qsizetype>(selectionStart, 0, size);
    const qsizetype to = std::clamp<qsizetype>(from + std::max<qsizetype>(selectionLength, 0), from, size);

    // The touched lines: from the start of the selection's first line to the
    // end of the line that holds its last character.
    const qsizetype start = from == 0 ? 0 : text.lastIndexOf(u'\n', from - 1) + 1;
    // A selection that ends just after a line feed does not touch the next line: in "a\nb", start
    // 0 and length 2 give last = 1, so only "a" is edited. An empty selection uses the caret's own
    // position.
    const qsizetype last = to > from ? to - 1 : from;
    qsizetype end = last < size ? text.indexOf(u'\n', last) : -1;
    if (end < 0) end = size;
    else if (end > start && text[end - 1] == u'\r') --end; // its own ending stays

    const QList<TextLines::Line> lines = TextLines::split(QStringView(text).sliced(start, end - start));
    QStringList texts;
    texts.reserve(lines.size());
    for (const TextLines::Line &line : lines) texts.append(line.text);
    // The old lines go to join beside the new texts so that each inner ending returns to its
    // place, which is why a transform must return one line for each it was given.
    return {start, end - start, TextLines::join(transform(texts), lines)};
}

} // namespace MarkdownEditing
} // namespace wenk
