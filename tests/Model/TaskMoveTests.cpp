/*
 * Checks how list lines of a note are found, moved, indented and dropped, mostly through tables
 * whose rows pair an input text with the expected outcome. The texts are split into lines without
 * their endings first, because the block functions work on line lists and line numbers counted
 * from 0. The early tests fix the building blocks: leading whitespace, the extent of a block, the
 * indent unit and reindenting. The tests for moving and shifting build on those rules. The later
 * ones go back to whole texts, where offsets, carets and CR LF endings matter.
 */
#include "support/TestSupport.h"
#include "Model/TaskMove.h"

#include "Model/TextLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>


namespace wenk::TaskMove {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of TextRange; in the anonymous namespace below it would not be found.
inline void PrintTo(const TextRange &r, std::ostream *os) { *os << '{' << r.location << ", " << r.length << '}'; }
} // namespace wenk::TaskMove

using namespace wenk;
using namespace Qt::StringLiterals;
using TaskMove::Position;

namespace {

// A note's lines written as one text, split the way the note store splits.
QStringList lines(const QString &text) { return TextLines::texts(text); }

// Gives a failure message the position that was tried, since RefusedMoves runs each row with all
// three.
const char *name(Position p)
{
    switch (p) {
    case Position::before: return "before";
    case Position::after: return "after";
    case Position::inside: return "inside";
    }
    // Reached only by a value that is none of the enumerators; without a default label the
    // compiler can still warn when a new enumerator lacks a case.
    return "?";
}

} // namespace

TEST(TaskMove, LeadingWhitespaceIsOnlySpacesAndTabs)
{
    EXPECT_EQ(TaskMove::leadingWhitespace(u" \t - a "_s), u" \t "_s);
    EXPECT_EQ(TaskMove::leadingWhitespace(u"- a"_s), u""_s);
    // A no-break space is not indentation, although Unicode counts it as a space, so this line has
    // an empty indentation.
    EXPECT_EQ(TaskMove::leadingWhitespace(u"\u00a0- a"_s), u""_s);
    // A line of nothing but spaces is returned whole; there need not be any text after the
    // whitespace.
    EXPECT_EQ(TaskMove::leadingWhitespace(u"  "_s), u"  "_s);
}

TEST(TaskMove, BlockRange)
{
    struct Case {
        QString text;
        int line;
        TaskMove::Block block;
    } cases[] = {
        {u"- A\n  - B\n  - C\n- D"_s, 0, {0, 3}},
        {u"- A\n  - B\n  - C\n- D"_s, 1, {1, 2}},
        // blank lines between nested lines belong to the block, those after do not
        {u"- A\n  - B\n\n \t\n  - C\n- D"_s, 0, {0, 5}},
        {u"- A\n  - B\n\n\n- D"_s, 0, {0, 2}},
        {u"- A\n  - B\n\u00a0\n"_s, 0, {0, 2}},
        // a tab counts 4: four spaces under a tab are not deeper
        {u"- A\n\t- B\n    - C\n      - D"_s, 1, {1, 2}},
        {u"- A\n  - B\n\t- C\n- D"_s, 1, {1, 3}},
        // the last line, and line numbers outside the text
        {u"- A\n  - B"_s, 1, {1, 2}},
        {u"- A\n  - B"_s, 2, {2, 2}},
        {u"- A\n  - B"_s, -1, {-1, -1}},
    };
    for (const Case &c : cases) {
        const TaskMove::Block b = TaskMove::blockRange(lines(c.text), c.line);
        EXPECT_EQ(b.start, c.block.start) << c.text.toStdString() << " line " << c.line;
        EXPECT_EQ(b.end, c.block.end) << c.text.toStdString() << " line " << c.line;
    }
}

TEST(TaskMove, IndentUnit)
{
    // Without a tab-indented line the expected unit is the smallest indentation of an indented
    // bullet line. In the second row the bullets have 4 and 3 spaces and the plain "x" has 2,
    // which gives 3. With no indented bullet at all the unit falls back to a tab.
    struct Case {
        QString text;
        QString unit;
    } cases[] = {
        {u"- A\n  - B\n    - C"_s, u"  "_s},
        {u"- A\n    * B\n   + C\n  x"_s, u"   "_s},
        // one tab-indented line anywhere makes the unit a tab
        {u"- A\n  - B\nplain\n\tplain"_s, u"\t"_s},
        // numbered items, plain text and whitespace-only lines do not count
        {u"1. A\n   1. B\n    text\n   "_s, u"\t"_s},
        {u""_s, u"\t"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskMove::indentUnit(lines(c.text)), c.unit) << c.text.toStdString();
}

TEST(TaskMove, Reindent)
{
    // The first line's indentation is the base that the new indentation replaces, and whatever
    // follows the base on later lines is kept. With the base of two spaces, "    - B" becomes a
    // tab, the two remaining spaces and "- B". The whitespace-only line begins with the base too
    // and is still left alone.
    struct Case {
        QStringList block;
        QString indentation;
        QStringList result;
    } cases[] = {
        {{}, u"\t"_s, {}},
        // nested lines keep their extra depth; blank lines keep their own whitespace
        {{u"  - A"_s, u"    - B"_s, u""_s, u"      "_s, u"  \t- C"_s}, u"\t"_s,
         {u"\t- A"_s, u"\t  - B"_s, u""_s, u"      "_s, u"\t\t- C"_s}},
        {{u"\t- A"_s, u"\t\t- B"_s}, u""_s, {u"- A"_s, u"\t- B"_s}},
        // a line not indented with the base loses all its indentation
        {{u"    - A"_s, u"\t- B"_s}, u"  "_s, {u"  - A"_s, u"  - B"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskMove::reindent(c.block, c.indentation), c.result);
}

TEST(TaskMove, Move)
{
    struct Case {
        const char *what;
        QString text;
        // Both numbers refer to the text before the move, so a target below the moved block shifts
        // up once the block is taken out.
        int from, target;
        Position position;
        QString result;
        int line;
    } cases[] = {
        {"before the next line: stays, takes that line's indentation",
         u"- A\n\t- B\n\t\t- C\n- D"_s, 1, 3, Position::before, u"- A\n- B\n\t- C\n- D"_s, 1},
        {"after the sibling that ends right above: stays, takes its indentation",
         u"  - S\n    - s\n - X"_s, 2, 0, Position::after, u"  - S\n    - s\n  - X"_s, 2},
        {"a child after its own parent goes behind the parent's block",
         u"- A\n\t- B\n\t- C"_s, 1, 0, Position::after, u"- A\n\t- C\n- B"_s, 2},
        {"upwards before a line, with its nested lines",
         u"- A\n- B\n\t- b"_s, 1, 0, Position::before, u"- B\n\t- b\n- A"_s, 0},
        {"downwards after a line's whole block",
         u"- A\n\t- a\n- B\n\t- b\n- C"_s, 0, 2, Position::after, u"- B\n\t- b\n- A\n\t- a\n- C"_s, 2},
        {"inside: the last child, one unit deeper",
         u"- A\n- B\n\t- b1\n- C"_s, 3, 1, Position::inside, u"- A\n- B\n\t- b1\n\t- C"_s, 3},
        {"inside with the note's space unit, nested lines keep their depth",
         u"- A\n- B\n  - b1\n    - b2"_s, 1, 0, Position::inside, u"- A\n  - B\n    - b1\n      - b2"_s, 1},
        {"blank lines after the block stay where they were",
         u"- A\n\t- a\n\n\n- B"_s, 0, 4, Position::after, u"\n\n- B\n- A\n\t- a"_s, 3},
        {"a blank line inside the block keeps its whitespace",
         u"- A\n- B\n\t- b1\n  \n\t- b2"_s, 1, 0, Position::inside, u"- A\n\t- B\n\t\t- b1\n  \n\t\t- b2"_s, 1},
        {"onto a blank target", u"- A\n\n- B"_s, 0, 1, Position::after, u"\n- A\n- B"_s, 1},
    };
    for (const Case &c : cases) {
        const auto moved = TaskMove::move(lines(c.text), c.from, c.target, c.position);
        // An assertion that ends the test, because the checks below dereference the optional.
        ASSERT_TRUE(moved) << c.what;
        // Compared line by line, so a wrong indentation fails a row even where the block stays in
        // its place, as in the first two rows.
        EXPECT_EQ(moved->lines, lines(c.result)) << c.what;
        EXPECT_EQ(moved->line, c.line) << c.what;
    }
}

TEST(TaskMove, RefusedMoves)
{
    // The rows have no position because a refusal must not depend on it: the target lies in the
    // moved block itself, or one of the two line numbers is outside the text.
    struct Case {
        const char *what;
        QString text;
        int from, target;
    } cases[] = {
        {"onto itself", u"- A\n\t- B"_s, 0, 0},
        {"onto its nested line", u"- A\n\t- B\n\n\t- C\n- D"_s, 0, 3},
        {"from out of range", u"- A\n- B"_s, 2, 0},
        {"from below 0", u"- A\n- B"_s, -1, 0},
        {"target out of range", u"- A\n- B"_s, 0, 2},
        {"target below 0", u"- A\n- B"_s, 0, -1},
    };
    for (const Case &c : cases)
        for (Position p : {Position::before, Position::after, Position::inside})
            EXPECT_FALSE(TaskMove::move(lines(c.text), c.from, c.target, p)) << c.what << ' ' << name(p);
}

// A blank line's block can reach past the end of the block of the line above
// it; the move would land among its own lines, so it is refused instead of
// being put at a position before the start of the note.
TEST(TaskMove, RefusesALandingInsideTheMovedLines)
{
    const QStringList note = lines(u"  - A\n\n    - B\n - C\n - D\n - E"_s);
    // The blank line has width 0 and every line after it is indented, so its block runs from 1 to
    // the end of the note.
    EXPECT_EQ(TaskMove::blockRange(note, 1).end, 6);
    EXPECT_EQ(TaskMove::blockRange(note, 0).end, 3);
    EXPECT_FALSE(TaskMove::move(note, 1, 0, Position::after));
    // The last child's place is also the end of the target's block, so it meets the same index 3.
    EXPECT_FALSE(TaskMove::move(note, 1, 0, Position::inside));
}

TEST(TaskMove, Shift)
{
    struct Case {
        const char *what;
        QString text;
        // Only the sign of delta counts, with 0 on the outdent side; the size never moves a block
        // by more than one unit.
        int line, delta;
        // Empty for a refused shift. Indenting needs a line above that is not blank and that the
        // line is not already deeper than. A tab above four spaces counts as equally deep, so that
        // row is allowed and the unit, a tab, goes behind the existing spaces.
        std::optional<QString> result;
    } cases[] = {
        {"outdent without indentation", u"- A"_s, 0, -1, std::nullopt},
        {"outdent removes only a leading tab", u"- A\n\t    - B"_s, 1, -1, u"- A\n    - B"_s},
        {"outdent six spaces by a four-space unit", u"- A\n    - B\n      - C"_s, 2, -1,
         u"- A\n    - B\n  - C"_s},
        {"outdent moves the nested lines too", u"- A\n  - B\n    - c\n\n  - D"_s, 1, -1,
         u"- A\n- B\n  - c\n\n  - D"_s},
        {"any delta of 0 or less outdents", u"- A\n\t- B"_s, 1, 0, u"- A\n- B"_s},
        {"a large negative delta outdents by one unit", u"- A\n\t- B"_s, 1, -7, u"- A\n- B"_s},
        {"indent the first line", u"- A\n- B"_s, 0, 1, std::nullopt},
        {"indent under a blank line", u"- A\n\n- B"_s, 2, 1, std::nullopt},
        {"indent under a whitespace-only line", u"\t- A\n\t\n\t- B"_s, 2, 1, std::nullopt},
        {"indent deeper than the line above", u"- A\n\t- B\n\t\t- C"_s, 1, 1, std::nullopt},
        {"indent with nested lines", u"- A\n- B\n\t- b"_s, 1, 1, u"- A\n\t- B\n\t\t- b"_s},
        {"any delta of 1 or more indents, by the note's unit", u"- A\n  - B\n  - C"_s, 2, 5,
         u"- A\n  - B\n    - C"_s},
        {"a tab above counts 4", u"\t- A\n    - B"_s, 1, 1, u"\t- A\n    \t- B"_s},
        {"out of range", u"- A\n- B"_s, 2, 1, std::nullopt},
        {"below 0", u"- A\n- B"_s, -1, -1, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto shifted = TaskMove::shiftBlock(lines(c.text), c.line, c.delta);
        EXPECT_EQ(shifted.has_value(), c.result.has_value()) << c.what;
        // When only one of the two has a value, the check above has already failed, and
        // dereferencing the empty one would be undefined.
        if (shifted && c.result) {
            EXPECT_EQ(*shifted, lines(*c.result)) << c.what;
        }
        // Both entry points have to agree on every row, refusals included.
        EXPECT_EQ(TaskMove::shift(lines(c.text), c.line, c.delta), shifted) << c.what;
    }
}

TEST(TaskMove, LineNumberAndRange)
{
    const QString text = u"ab\r\ncd\n"_s;
    const struct {
        qsizetype offset;
        int line;
    } numbers[] = {{-3, 0}, {0, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {100, 2}};
    for (const auto &n : numbers) EXPECT_EQ(TaskMove::lineNumber(text, n.offset), n.line) << n.offset;

    // A range covers a line's text without its ending, hence length 2 for "ab" before CR LF. A
    // number past the last line gives an empty range at the end of the text.
    const struct {
        int line;
        TaskMove::TextRange range;
    } ranges[] = {{0, {0, 2}}, {1, {4, 2}}, {2, {7, 0}}, {3, {7, 0}}, {50, {7, 0}}};
    for (const auto &r : ranges) EXPECT_EQ(TaskMove::lineRange(text, r.line), r.range) << r.line;
    EXPECT_EQ(TaskMove::lineRange(u"one line"_s, 0), (TaskMove::TextRange{0, 8}));
    EXPECT_EQ(TaskMove::lineRange(u""_s, 0), (TaskMove::TextRange{0, 0}));
}

TEST(TaskMove, EditForMove)
{
    struct Case {
        const char *what;
        QString text;
        int from, target;
        Position position;
        QString result;
        // The stretch of the old text to be replaced, without the common start and end. In the
        // first row "x\n- " is 4 characters and "\ny" is 2 of the 11, which leaves {4, 5}.
        TaskMove::TextRange range;
        // An offset into the text after the edit: the third row's moved line begins behind "-
        // B\n", at 4.
        qsizetype caret;
    } cases[] = {
        {"only the differing middle is replaced", u"x\n- A\n- B\ny"_s, 2, 1, Position::before,
         u"x\n- B\n- A\ny"_s, {4, 5}, 2},
        {"a move that changes nothing: an empty edit at the end", u"- A\n- B"_s, 0, 1, Position::before,
         u"- A\n- B"_s, {7, 0}, 0},
        {"the caret at the moved line's new start", u"- A\n\t- a\n- B\n"_s, 0, 2, Position::after,
         u"- B\n- A\n\t- a\n"_s, {2, 10}, 4},
        {"CR LF endings stay outside the moved lines", u"- A\r\n\t- a\r\n- B\r\n"_s, 0, 2, Position::after,
         u"- B\r\n- A\r\n\t- a\r\n"_s, {2, 12}, 5},
        {"mixed endings: each line's text moves whole", u"- A\n- B\r\n- C"_s, 2, 0, Position::before,
         u"- C\n- A\r\n- B"_s, {2, 10}, 0},
    };
    for (const Case &c : cases) {
        const auto edit = TaskMove::editForMove(c.text, c.from, c.target, c.position);
        ASSERT_TRUE(edit) << c.what;
        QString applied = c.text;
        // Applying the edit shows that range and replacement fit together, which checking the two
        // numbers alone would not.
        applied.replace(edit->range.location, edit->range.length, edit->replacement);
        EXPECT_EQ(applied, c.result) << c.what;
        EXPECT_EQ(edit->range, c.range) << c.what;
        EXPECT_EQ(edit->caret, c.caret) << c.what;
    }
    EXPECT_FALSE(TaskMove::editForMove(u"- A\n\t- a"_s, 0, 1, Position::after));
}

// The note store splits with the line rule, moves and shifts the texts, and
// joins against the original lines: a CR LF note keeps every line's text and
// every ending, and a CR never counts as part of a line.
TEST(TaskMove, CrLfNoteThroughTheLineRule)
{
    const QString note = u"- A\r\n\t- a\r\n\r\n- B\r\n- C"_s;
    const QList<TextLines::Line> original = TextLines::split(note);
    QStringList texts;
    // Only the texts are handed on; the endings stay in the original lines until the join.
    for (const TextLines::Line &l : original) texts.append(l.text);

    // the blank CR LF line after A's child is blank and stays behind
    const auto moved = TaskMove::move(texts, 0, 3, Position::inside);
    ASSERT_TRUE(moved);
    // A's block has 2 lines and B's block ends at 4, so A lands at 4 - 2 = 2.
    EXPECT_EQ(moved->line, 2);
    const QString movedText = TextLines::join(moved->lines, original);
    EXPECT_EQ(movedText, u"\r\n- B\r\n\t- A\r\n\t\t- a\r\n- C"_s);
    // Splitting the joined text must give back the same lines; a stray CR in a text would show
    // here.
    EXPECT_EQ(TextLines::texts(movedText), moved->lines);

    // A shift keeps the number of lines, so the join gives each line the ending it had.
    const auto shifted = TaskMove::shift(texts, 4, 1);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(TextLines::join(*shifted, original), u"- A\r\n\t- a\r\n\r\n- B\r\n\t- C"_s);
}

TEST(TaskMove, DropPosition)
{
    // With a middle zone, both 0.3 and 0.7 still count as inside. Without one the row is cut in
    // half, and exactly 0.5 counts as after.
    const struct {
        bool acceptsInside;
        double fraction;
        Position position;
    } cases[] = {
        {true, 0.0, Position::before}, {true, 0.29, Position::before}, {true, 0.3, Position::inside},
        {true, 0.7, Position::inside}, {true, 0.71, Position::after},  {true, 1.0, Position::after},
        {false, 0.0, Position::before}, {false, 0.49, Position::before}, {false, 0.5, Position::after},
        {false, 1.0, Position::after},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TaskMove::dropPosition(c.acceptsInside, c.fraction), c.position)
            << c.acceptsInside << ' ' << c.fraction;
}

TEST(TaskMove, IsListLine)
{
    // A marker needs whitespace behind it, so "- " is a list line and "-" is not. A number takes
    // "." or ")" but not "-". A no-break space in front is no indentation and so hides the marker.
    const struct {
        QString line;
        bool list;
    } cases[] = {
        {u"- a"_s, true},     {u"* a"_s, true},  {u"+ a"_s, true},   {u"12. a"_s, true},
        {u"3) a"_s, true},    {u"\t  - a"_s, true}, {u"- [ ] a"_s, true}, {u"- "_s, true},
        {u"-a"_s, false},     {u"1.a"_s, false}, {u"1- a"_s, false}, {u"a - b"_s, false},
        {u"-"_s, false},      {u""_s, false},    {u"\u00a0- a"_s, false},
    };
    for (const auto &c : cases) EXPECT_EQ(TaskMove::isListLine(c.line), c.list) << c.line.toStdString();
}
