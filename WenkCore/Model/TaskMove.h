#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Moving a to-do line together with the lines nested under it (its block)
// before, after or inside another line, and indenting or outdenting such a
// block, as pure functions over the lines of one note. Line numbers follow
// the one line rule of TextLines: callers split with TextLines::texts and join
// with TextLines::join against the original lines, so a CR LF ending never
// travels inside a line's text.
namespace wenk::TaskMove {

// Where a moved block goes relative to the target line.
enum class Position { before, after, inside };

// A half-open range of line numbers, start ..< end.
struct Block {
    int start = 0;
    int end = 0;

    int count() const { return end - start; }
    bool contains(int line) const { return start <= line && line < end; }
    friend bool operator==(const Block &, const Block &) = default;
};

// The lines after a move, and the number of the moved line among them.
struct Moved {
    QStringList lines;
    int line = 0;
    friend bool operator==(const Moved &, const Moved &) = default;
};

// A range of a text in UTF-16 units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// The smallest replacement that turns the old text into the moved one, and
// where the caret goes in the new text (the start of the moved line).
struct MoveEdit {
    TextRange range;
    QString replacement;
    qsizetype caret = 0;
    friend bool operator==(const MoveEdit &, const MoveEdit &) = default;
};

// The run of spaces and tabs at the start of the line.
QString leadingWhitespace(QStringView line);

// Line `line` with the following lines indented deeper than it; blank lines
// between them belong to the block, blank lines after its last nested line do
// not. An empty range at `line` when there is no such line.
Block blockRange(const QStringList &lines, int line);

// One tab, or the fewest spaces that indent a bullet line ("-", "*", "+")
// when no line of the note is indented with a tab.
QString indentUnit(const QStringList &lines);

// The block's lines with the first line's indentation replaced by
// `indentation`; nested lines keep their extra depth, blank lines stay as they are.
QStringList reindent(const QStringList &block, QStringView indentation);

// Moves the block of line `from` before line `target`, or behind the target's
// block as its sibling (after) or as its last child (inside). Nothing when a
// line number is out of range or the target lies in the moved block.
std::optional<Moved> move(const QStringList &lines, int from, int target, Position position);

// Indents (delta >= 1) or outdents (delta <= 0) the block of `line` by one
// indent unit. Nothing when it cannot: out of range, no indentation to take
// away, or, to indent, the first line, a blank line above, or a line above
// that is less deep than this one.
std::optional<QStringList> shiftBlock(const QStringList &lines, int line, int delta);
// The note store's name for shiftBlock.
inline std::optional<QStringList> shift(const QStringList &lines, int line, int step)
{
    return shiftBlock(lines, line, step);
}

// The 0-based number of the line that holds `offset` (clamped to the text).
int lineNumber(QStringView text, qsizetype offset);

// Line `line`'s text without its ending; the empty range at the end of the
// text when there is no such line.
TextRange lineRange(QStringView text, int line);

// The editor's form of move() over its whole text; nothing when refused.
std::optional<MoveEdit> editForMove(const QString &text, int from, int target, Position position);

// Where a drop lands for the pointer at `fraction` of the target row's height
// (0 at the top, 1 at the bottom).
Position dropPosition(bool acceptsInside, double fraction);

// Whether the line is a bullet or numbered list item.
bool isListLine(const QString &line);

} // namespace wenk::TaskMove
