/*
 * Moves and indents blocks of lines, where a block is a line with the deeper lines below it.
 * blockRange() finds the block, and move() and shiftBlock() give it a new indentation through
 * reindent() and return a new list of lines, or nothing when the change makes no sense.
 * editForMove() runs move() on a whole text and reduces the result to the one stretch that
 * differs.
 */
#include "Model/TaskMove.h"

#include "Platform/Blanks.h"
#include "Model/TextLines.h"
#include "Platform/Regex.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace wenk::TaskMove {

namespace {

bool isBlankLine(QStringView line) { return Blanks::trimmed(line).isEmpty(); }

bool inRange(const QStringList &lines, int line) { return line >= 0 && line < lines.size(); }

} // namespace

QString leadingWhitespace(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t')) ++n;
    return line.first(n).toString();
}

Block blockRange(const QStringList &lines, int line)
{
    if (!inRange(lines, line)) return {line, line};
    const qsizetype width = indentWidth(lines[line]);
    int end = line + 1;
    for (int j = line + 1; j < lines.size(); ++j) {
        if (isBlankLine(lines[j])) continue;
        if (indentWidth(lines[j]) <= width) break;
        end = j + 1;
    }
    return {line, end};
}

// One line that starts with a tab settles it, even after lines indented with spaces. Otherwise the
// smallest indentation before a bullet wins: bullets at 4 and 2 spaces give two spaces. With no
// indented bullet it is a tab.
QString indentUnit(const QStringList &lines)
{
    qsizetype fewest = std::numeric_limits<qsizetype>::max();
    for (const QString &line : lines) {
        const QString ws = leadingWhitespace(line);
        if (ws.startsWith(u'\t')) return u"\t"_s;
        // A line of white space alone has no character after it, so the index below would run past
        // its end.
        if (ws.isEmpty() || ws.size() == line.size()) continue;
        const QChar next = line[ws.size()];
        if (next == u'-' || next == u'*' || next == u'+') fewest = std::min(fewest, ws.size());
    }
    return fewest == std::numeric_limits<qsizetype>::max() ? u"\t"_s : QString(fewest, u' ');
}

// Only the first line's indentation is exchanged, so deeper lines keep what they have beyond it:
// with a tab as the new indentation, lines at 2 and 4 spaces become a tab, and a tab with 2
// spaces.
QStringList reindent(const QStringList &block, QStringView indentation)
{
    if (block.isEmpty()) return {};
    const QString base = leadingWhitespace(block.first());
    QStringList out;
    out.reserve(block.size());
    for (const QString &line : block) {
        if (isBlankLine(line)) {
            out.append(line);
        } else if (line.startsWith(base)) {
            out.append(indentation + QStringView(line).sliced(base.size()));
        } else {
            // Indented with other characters than the base (tabs under spaces):
            // its own depth cannot be kept, so it sits at the new indentation.
            out.append(indentation + QStringView(line).sliced(leadingWhitespace(line).size()));
        }
    }
    return out;
}

std::optional<Moved> move(const QStringList &lines, int from, int target, Position position)
{
    if (!inRange(lines, from) || !inRange(lines, target)) return std::nullopt;
    const Block block = blockRange(lines, from);
    if (block.contains(target)) return std::nullopt;

    const int targetEnd = blockRange(lines, target).end;
    QString indentation = leadingWhitespace(lines[target]);
    int insertAt = target;
    switch (position) {
    case Position::before: insertAt = target; break;
    case Position::after: insertAt = targetEnd; break;
    case Position::inside:
        // Lands after the target's last nested line, one unit deeper than the target itself.
        insertAt = targetEnd;
        indentation += indentUnit(lines);
        break;
    }
    // Only a moved blank line can have a block that reaches past the end of
    // the target's block; landing inside the moved lines has no meaning.
    if (block.start < insertAt && insertAt < block.end) return std::nullopt;

    const QStringList moved = reindent(lines.sliced(block.start, block.count()), indentation);
    QStringList out = lines;
    out.remove(block.start, block.count());
    if (block.start < insertAt) insertAt -= block.count();
    for (qsizetype k = 0; k < moved.size(); ++k) out.insert(insertAt + k, moved[k]);
    return Moved{out, insertAt};
}

// Only the sign of delta matters, and zero counts as outdenting.
std::optional<QStringList> shiftBlock(const QStringList &lines, int line, int delta)
{
    if (!inRange(lines, line)) return std::nullopt;
    const QString ws = leadingWhitespace(lines[line]);
    const Block block = blockRange(lines, line);

    QString indentation;
    if (delta <= 0) {
        if (ws.isEmpty()) return std::nullopt;
        // A leading tab goes on its own; spaces go by up to one unit's length.
        const qsizetype k = ws.startsWith(u'\t') ? 1 : std::min(indentUnit(lines).size(), ws.size());
        indentation = ws.sliced(k);
    } else {
        if (line == 0) return std::nullopt;
        const QString &above = lines[line - 1];
        // A line already deeper than the one above it would skip a level if it went further in.
        if (isBlankLine(above) || indentWidth(above) < indentWidth(lines[line])) return std::nullopt;
        indentation = ws + indentUnit(lines);
    }

    QStringList out = lines;
    const QStringList shifted = reindent(lines.sliced(block.start, block.count()), indentation);
    // reindent() gives back as many lines as it got, so the block is overwritten in place and line
    // numbers hold.
    for (qsizetype k = 0; k < shifted.size(); ++k) out[block.start + k] = shifted[k];
    return out;
}

int lineNumber(QStringView text, qsizetype offset)
{
    const qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
    return int(text.first(end).count(u'\n'));
}

// A negative line gives the first one, and a line past the end gives an empty range at the end of
// the text.
TextRange lineRange(QStringView text, int line)
{
    int index = 0;
    std::optional<TextRange> found;
    TextLines::forEachSpan(text, [&](const TextLines::Span &span) {
        if (!found && index == std::max(line, 0)) found = TextRange{span.start, span.end - span.start};
        ++index;
    });
    return found.value_or(TextRange{text.size(), 0});
}

std::optional<MoveEdit> editForMove(const QString &text, int from, int target, Position position)
{
    const QList<TextLines::Line> original = TextLines::split(text);
    QStringList texts;
    texts.reserve(original.size());
    for (const TextLines::Line &l : original) texts.append(l.text);

    const std::optional<Moved> moved = move(texts, from, target, position);
    if (!moved) return std::nullopt;
    // Endings stay by position, so CR LF endings never end up inside a line.
    const QString after = TextLines::join(moved->lines, original);

    const qsizetype shorter = std::min(text.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && text[prefix] == after[prefix]) ++prefix;
    const qsizetype room = std::min(text.size(), after.size()) - prefix;
    qsizetype suffix = 0;
    while (suffix < room && text[text.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;

    MoveEdit edit;
    edit.range = {prefix, text.size() - prefix - suffix};
    edit.replacement = after.sliced(prefix, after.size() - suffix - prefix);
    // Counted in the new text, so it holds only once the replacement is made.
    edit.caret = lineRange(after, moved->line).location;
    return edit;
}

// Exactly 0.3 and 0.7 still mean inside; where inside is not accepted, exactly 0.5 means after.
Position dropPosition(bool acceptsInside, double fraction)
{
    if (acceptsInside) {
        if (fraction < 0.3) return Position::before;
        if (fraction > 0.7) return Position::after;
        return Position::inside;
    }
    return fraction < 0.5 ? Position::before : Position::after;
}

// The space after the bullet or number is required: "- a" and "12) a" are list lines, "-a" is not.
bool isListLine(const QString &line)
{
    static const Regex re(u"^[ \\t]*([-*+]|\\d+[.)]) "_s);
    return re.matches(line);
}

} // namespace wenk::TaskMove
