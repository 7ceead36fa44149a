/*
 * Checks the line edits behind an editor's to-do, bullet, quote, number, heading and indent
 * commands, along with the patterns and small helpers they share. Most rules sit in one table: a
 * transform takes a list of lines without their endings and returns a list, and one parameterized
 * test compares that with the expected lines. Later tests hand the same transforms to editLines,
 * which finds the touched lines in a whole note, runs the transform on them and returns a start, a
 * length and a replacement text to splice in. Repeating to-dos are given a fixed time and
 * calendar, so the result does not depend on the day of the run.
 */
#include "Markdown/MarkdownEditing.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using Lines = QStringList;

// One row of the table. The name becomes part of the test's name, so it must be unique in the
// suite and keep to ASCII letters, digits and underscores.
struct TransformCase {
    const char *name;
    // std::function lets one field hold both plain functions such as toggleTodo and closures that
    // carry a setting, such as heading(2).
    std::function<Lines(const Lines &)> transform;
    Lines input;
    Lines expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const TransformCase &c, std::ostream *os) { *os << c.name; }

class LineTransforms : public testing::TestWithParam<TransformCase> {};

TEST_P(LineTransforms, GiveTheExpectedLines)
{
    const TransformCase &c = GetParam();
    // Compares count, order and text, so a transform that drops or adds a line fails just like one
    // that writes the wrong marker.
    EXPECT_EQ(c.transform(c.input), c.expected);
}

const auto heading = [](int level) {
    // The level is captured by value because the outer call has already returned when the test
    // runs the closure.
    return [level](const Lines &l) { return MarkdownEditing::setHeading(l, level); };
};
// outdent works on a single line, so this adapter maps it over the list and gives one output line
// per input line.
const auto outdentEach = [](const Lines &l) {
    Lines out;
    for (const QString &line : l) out.append(MarkdownEditing::outdent(line));
    return out;
};
// toggleDone can also be called with a time and a calendar, so its bare name does not fit the
// one-argument field; the lambda fixes the short call.
const auto done = [](const Lines &l) { return MarkdownEditing::toggleDone(l); };

// Blank lines are treated differently by each toggle. toggleNumbered skips a blank between items
// (a, blank, b gives 1., blank, 2.) but numbers blanks when there is nothing else. toggleTodo
// counts a blank as a line without a marker, so a blank among to-dos means markers are added, not
// removed. toggleBullets ignores it when deciding to remove. Outdenting takes up to four leading
// spaces or one tab: six spaces leave two, and two spaces before a tab go while the tab stays.
INSTANTIATE_TEST_SUITE_P(
    Golden, LineTransforms,
    testing::Values(
        // to-dos
        TransformCase{"todo_allTodosLoseTheirMarkers", MarkdownEditing::toggleTodo,
                      {u"- [ ] a"_s, u"- [x] b"_s}, {u"a"_s, u"b"_s}},
        TransformCase{"todo_keepsIndentation", MarkdownEditing::toggleTodo, {u"  - [x] Milk"_s}, {u"  Milk"_s}},
        TransformCase{"todo_mixedBecomeTodos", MarkdownEditing::toggleTodo,
                      {u"a"_s, u"- [ ] b"_s}, {u"- [ ] a"_s, u"- [ ] b"_s}},
        TransformCase{"todo_listMarkersReplaced", MarkdownEditing::toggleTodo,
                      {u"1. a"_s, u""_s, u"* b"_s, u"\t3. c"_s},
                      {u"- [ ] a"_s, u"- [ ] "_s, u"- [ ] b"_s, u"\t- [ ] c"_s}},
        TransformCase{"todo_emptyLineKeepsSelectionFromCountingAsTodos", MarkdownEditing::toggleTodo,
                      {u"- [ ] a"_s, u""_s, u"- [ ] b"_s}, {u"- [ ] a"_s, u"- [ ] "_s, u"- [ ] b"_s}},
        TransformCase{"todo_emptySelection", MarkdownEditing::toggleTodo, {}, {}},
        // done
        TransformCase{"done_ticksAllWhenAnyOpen", done, {u"- [x] a"_s, u"- [ ] b"_s, u"c"_s},
                      {u"- [x] a"_s, u"- [x] b"_s, u"c"_s}},
        TransformCase{"done_reopensWhenAllDone", done, {u"- [x] a"_s, u"* [X] b"_s, u"c"_s},
                      {u"- [ ] a"_s, u"* [ ] b"_s, u"c"_s}},
        TransformCase{"done_capitalXBecomesLowerWhenTicked", done, {u"- [X] a"_s, u"- [ ] b"_s},
                      {u"- [x] a"_s, u"- [x] b"_s}},
        TransformCase{"done_needsOneSpaceAfterBullet", done, {u"-  [ ] a"_s}, {u"-  [ ] a"_s}},
        // bullets and quotes
        TransformCase{"bullets_emptyLinesGetBullets", MarkdownEditing::toggleBullets, {u""_s, u""_s},
                      {u"- "_s, u"- "_s}},
        TransformCase{"bullets_removedWhenAllBulleted", MarkdownEditing::toggleBullets,
                      {u"- a"_s, u""_s, u"  * b"_s}, {u"a"_s, u""_s, u"  b"_s}},
        TransformCase{"bullets_addedWhereMissing", MarkdownEditing::toggleBullets, {u"- a"_s, u"b"_s},
                      {u"- a"_s, u"- b"_s}},
        TransformCase{"bullets_todoIsNotABullet", MarkdownEditing::toggleBullets, {u"- [ ] x"_s, u"y"_s},
                      {u"- - [ ] x"_s, u"- y"_s}},
        TransformCase{"quote_removed", MarkdownEditing::toggleQuote, {u"> a"_s, u">b"_s}, {u"a"_s, u"b"_s}},
        TransformCase{"quote_indentedQuoteGetsSecondMarker", MarkdownEditing::toggleQuote, {u"  > x"_s},
                      {u"  > > x"_s}},
        // numbered lists
        TransformCase{"numbered_skipsEmptyLines", MarkdownEditing::toggleNumbered, {u"a"_s, u""_s, u"  b"_s},
                      {u"1. a"_s, u""_s, u"  2. b"_s}},
        TransformCase{"numbered_removed", MarkdownEditing::toggleNumbered, {u"1. a"_s, u""_s, u"  2. b"_s},
                      {u"a"_s, u""_s, u"  b"_s}},
        TransformCase{"numbered_emptyLines", MarkdownEditing::toggleNumbered, {u""_s, u""_s},
                      {u"1. "_s, u"2. "_s}},
        TransformCase{"numbered_replacesTodoMarker", MarkdownEditing::toggleNumbered, {u"- [ ] x"_s}, {u"1. x"_s}},
        TransformCase{"numbered_renumbers", MarkdownEditing::toggleNumbered, {u"7. a"_s, u"- b"_s},
                      {u"1. a"_s, u"2. b"_s}},
        // headings
        TransformCase{"heading_sameLevelSwitchesOff", heading(2), {u"## Title"_s}, {u"Title"_s}},
        TransformCase{"heading_otherLevelReplaces", heading(3), {u"## Title"_s}, {u"### Title"_s}},
        TransformCase{"heading_bodyText", heading(0), {u"Title"_s, u"#\tTag"_s}, {u"Title"_s, u"Tag"_s}},
        TransformCase{"heading_emptyLine", heading(1), {u""_s}, {u"# "_s}},
        TransformCase{"heading_tagCountsAsLevelOne", heading(1), {u"#tag"_s}, {u"tag"_s}},
        TransformCase{"heading_indentedHashIsBody", heading(2), {u" # x"_s}, {u"##  # x"_s}},
        // indent and outdent
        TransformCase{"indent_nonEmptyLines", MarkdownEditing::indent, {u"a"_s, u""_s, u"  "_s},
                      {u"\ta"_s, u""_s, u"\t  "_s}},
        TransformCase{"outdent", outdentEach, {u"      x"_s, u"\t\tx"_s, u"  x"_s, u"  \tx"_s},
                      {u"  x"_s, u"\tx"_s, u"x"_s, u"\tx"_s}}),
    [](const testing::TestParamInfo<TransformCase> &info) { return std::string(info.param.name); });

// The expected text is what gets inserted after the line, starting with a line feed; nullopt means
// the item is empty and the list ends there.
struct ContinuationCase {
    QString line;
    std::optional<QString> expected;
};

TEST(MarkdownEditing, ContinuationContinuesItemsAndEndsEmptyOnes)
{
    // A ticked to-do continues with an open box, and a number goes up by one even when it gains a
    // digit, 9 to 10. The long run of nines does not fit a signed 64-bit integer, and the expected
    // number is then 1. The last two rows hold nothing but blanks after the marker, a no-break
    // space included.
    const QList<ContinuationCase> cases = {
        {u"- [x] done"_s, u"\n- [ ] "_s},
        {u"* item"_s, u"\n* "_s},
        {u"  12. x"_s, u"\n  13. "_s},
        {u"9. x"_s, u"\n10. "_s},
        {u"99999999999999999999. x"_s, u"\n1. "_s},
        {u"> quote"_s, u"\n> "_s},
        {u"- \t  "_s, std::nullopt},
        {u"- [ ] \u00a0"_s, std::nullopt},
    };
    for (const ContinuationCase &c : cases) {
        const auto m = MarkdownEditing::continuationRegex().firstMatch(c.line);
        // ASSERT and not EXPECT, because the next statement dereferences m; a failed match has to
        // leave the test here.
        ASSERT_TRUE(m) << c.line.toStdString();
        EXPECT_EQ(MarkdownEditing::continuation(c.line, *m, QStringView(c.line).sliced(m->end())), c.expected)
            << c.line.toStdString();
    }
}

TEST(MarkdownEditing, IsURL)
{
    EXPECT_TRUE(MarkdownEditing::isURL(u"https://example.com/a?b=c"));
    EXPECT_TRUE(MarkdownEditing::isURL(u"mailto:a@b.c"));
    EXPECT_TRUE(MarkdownEditing::isURL(u"file:///tmp/x"));
    // A space or a line feed inside the text disqualifies it, even after a valid start.
    EXPECT_FALSE(MarkdownEditing::isURL(u"https://example.com/a b"));
    EXPECT_FALSE(MarkdownEditing::isURL(u"https://a\nb"));
    // The scheme is matched by case here, unlike in MarkdownHTML::safeURL, which keeps an address
    // starting with HTTPS.
    EXPECT_FALSE(MarkdownEditing::isURL(u"HTTPS://example.com"));
    EXPECT_FALSE(MarkdownEditing::isURL(u"javascript:alert(1)"));
}

TEST(MarkdownEditing, TaskLineRegexFindsTheBox)
{
    const QString line = u"  *\t[X] a"_s;
    const auto m = MarkdownEditing::taskLineRegex().firstMatch(line);
    ASSERT_TRUE(m);
    // Group 1 spans the box with its brackets, so its position gives the three characters to
    // replace when ticking.
    EXPECT_EQ(m->captured(1), u"[X]"_s);
    // At least one blank has to stand between the bullet and the box.
    EXPECT_FALSE(MarkdownEditing::taskLineRegex().matches(u"-[ ] a"_s));
}

TEST(MarkdownEditing, IndentWidthCountsTabsAsFour)
{
    // The tab gives 4 and the two spaces 2; counting stops at the x.
    EXPECT_EQ(indentWidth(u"\t  x"), 6);
    EXPECT_EQ(indentWidth(u"x"), 0);
    EXPECT_EQ(indentWidth(u"   "), 3);
}

// Ticking a repeating to-do rolls it on instead; the date is pinned.
TEST(MarkdownEditing, DoneRollsRepeatingTodoAndReopensDoneOne)
{
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    const QDateTime now = berlin.moment(QDate(2026, 3, 5), QTime(10, 0));
    // The box stays open, and the next date, one day after 5 March, is written in front of the
    // @every mark.
    EXPECT_EQ(MarkdownEditing::setDone(u"- [ ] Stretch @every(day)"_s, true, now, berlin),
              u"- [ ] Stretch @when(2026-03-06) @every(day)"_s);
    // Reopening clears the box and adds no date, so rolling on happens when ticking and not when
    // unticking.
    EXPECT_EQ(MarkdownEditing::toggleDone({u"- [x] Stretch @every(day)"_s}, now, berlin),
              Lines{u"- [ ] Stretch @every(day)"_s});
    EXPECT_EQ(MarkdownEditing::setDone(u"- [ ] Plain"_s, true, now, berlin), u"- [x] Plain"_s);
    EXPECT_EQ(MarkdownEditing::setDone(u"Not a to-do"_s, true, now, berlin), u"Not a to-do"_s);
}

// What the editor does with a transform: only the touched lines change, each
// keeps its own ending, and every other byte of the note stays.
class EditLines : public testing::TestWithParam<QString> {};

TEST_P(EditLines, KeepEverythingOutsideTheChangedLines)
{
    const QString eol = GetParam();
    const QString text = u"# Title"_s + eol + u"a"_s + eol + eol + u"- [ ] b"_s + eol + u"3. c"_s + eol
                         + u"tail"_s + eol;
    const QList<MarkdownEditing::LineTransform> transforms = {
        MarkdownEditing::toggleTodo,
        [](const Lines &l) { return MarkdownEditing::toggleDone(l); },
        MarkdownEditing::toggleBullets,
        MarkdownEditing::toggleQuote,
        MarkdownEditing::toggleNumbered,
        MarkdownEditing::indent,
        [](const Lines &l) { return MarkdownEditing::setHeading(l, 2); },
        outdentEach,
    };
    // The title holds no lower-case a, so the first hit is the line that consists of that letter.
    const qsizetype selFrom = text.indexOf(u'a');    // inside line 2
    const qsizetype selTo = text.indexOf(u"3.") + 1; // inside line 5
    // The a is the first character of its line, so selection start and line start coincide; with
    // LF endings both are offset 8.
    const qsizetype lineStart = selFrom;
    // Just past the c and before its line ending, which is not part of the edit. With LF that is
    // offset 23, so the edit covers 15 characters although the selection stops after the 3.
    const qsizetype lineEnd = text.indexOf(u"3. c"_s) + 4;
    for (const auto &transform : transforms) {
        const auto edit = MarkdownEditing::editLines(text, selFrom, selTo - selFrom, transform);
        EXPECT_EQ(edit.start, lineStart);
        EXPECT_EQ(edit.length, lineEnd - lineStart);
        // Applies the edit as a splice: the text before start, then the replacement, then whatever
        // follows the replaced length.
        const QString result = text.left(edit.start) + edit.text + text.mid(edit.start + edit.length);
        EXPECT_EQ(result.left(lineStart), text.left(lineStart));
        EXPECT_EQ(result.right(text.size() - lineEnd), text.mid(lineEnd));
        // Four lines in, four out, each with the note's own ending between them.
        EXPECT_EQ(edit.text.count(eol), 3) << edit.text.toStdString();
        // With LF no CR may appear; with CRLF each line feed must belong to a pair, which equal
        // counts prove.
        if (eol == u"\n"_s) EXPECT_FALSE(edit.text.contains(u'\r'));
        else EXPECT_EQ(edit.text.count(u'\n'), edit.text.count(u"\r\n"_s));
        // The lines reach the transform without a CR, so blank lines count as empty.
        EXPECT_EQ(edit.text.split(eol), transform(Lines{u"a"_s, u""_s, u"- [ ] b"_s, u"3. c"_s}));
    }
}

INSTANTIATE_TEST_SUITE_P(LineEndings, EditLines, testing::Values(u"\n"_s, u"\r\n"_s),
                         [](const testing::TestParamInfo<QString> &info) {
                             // A test name cannot contain a line break, so the parameter is
                             // spelled out as a word.
                             return info.param == u"\n"_s ? std::string("LF") : std::string("CRLF");
                         });

TEST(MarkdownEditing, EditLinesTakesTheCaretLineAndMixedEndings)
{
    // Offsets used below: "one" is 0 to 2, its CRLF 3 and 4, "two" 5 to 7, its LF 8, and "three" 9
    // to 13.
    const QString text = u"one\r\ntwo\nthree"_s;
    // A caret in "two": that line alone, its LF kept.
    auto edit = MarkdownEditing::editLines(text, 6, 0, MarkdownEditing::toggleBullets);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(edit, (MarkdownEditing::LineEdit{5, 3, u"- two"_s}));
    // A selection ending right after a line feed does not take the next line.
    edit = MarkdownEditing::editLines(text, 0, 5, MarkdownEditing::toggleBullets);
    // Five characters are "one" and its CRLF, so the selection ends at offset 5, where "two"
    // begins; the edit still stops at 3, ahead of the CRLF.
    EXPECT_EQ(edit, (MarkdownEditing::LineEdit{0, 3, u"- one"_s}));
    // Everything: each line keeps its own ending.
    edit = MarkdownEditing::editLines(text, 0, text.size(), MarkdownEditing::toggleBullets);
    EXPECT_EQ(edit, (MarkdownEditing::LineEdit{0, text.size(), u"- one\r\n- two\n- three"_s}));
    // The empty last line after a final line feed.
    edit = MarkdownEditing::editLines(u"a\n"_s, 2, 0, MarkdownEditing::toggleTodo);
    // A length of 0 makes this a pure insertion at the end of the note.
    EXPECT_EQ(edit, (MarkdownEditing::LineEdit{2, 0, u"- [ ] "_s}));
    // Out-of-range selections are clamped, never read past the text.
    edit = MarkdownEditing::editLines(u"x"_s, 5, 10, MarkdownEditing::indent);
    // Start 5 is pulled back to 1, the end of the text; that is a caret at the end of the line
    // "x", so the line is indented.
    EXPECT_EQ(edit, (MarkdownEditing::LineEdit{0, 1, u"\tx"_s}));
}

} // namespace
