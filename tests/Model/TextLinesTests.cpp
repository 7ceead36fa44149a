/*
 * Checks the rule by which a text is split into lines and put together again without losing a
 * byte. A split gives each line its text, its ending and its position in the original. A join
 * takes new texts but fetches the endings from the original lines, so the tests follow texts and
 * endings through both directions. Replacing and reading a single line use the same numbering.
 */
#include "TaskTestSupport.h"

#include "Model/TextLines.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The two lists run in parallel, one ending for each line; the last ending is empty, since nothing
// closes the last line.
struct SplitCase {
    QString text;
    QStringList lines;
    QStringList endings;
};

// Even an empty text has one line, and a text that ends with a line break has an empty last line:
// "a\n" gives "a" and "".
const SplitCase splitCases[] = {
    {u""_s, {u""_s}, {u""_s}},
    {u"a"_s, {u"a"_s}, {u""_s}},
    {u"a\n"_s, {u"a"_s, u""_s}, {u"\n"_s, u""_s}},
    {u"a\nb"_s, {u"a"_s, u"b"_s}, {u"\n"_s, u""_s}},
    {u"a\r\nb\r\n"_s, {u"a"_s, u"b"_s, u""_s}, {u"\r\n"_s, u"\r\n"_s, u""_s}},
    {u"\r\n\r\n"_s, {u""_s, u""_s, u""_s}, {u"\r\n"_s, u"\r\n"_s, u""_s}},
    // a CR that is not right before an LF is an ordinary character
    {u"a\rb\nc"_s, {u"a\rb"_s, u"c"_s}, {u"\n"_s, u""_s}},
    {u"a\r"_s, {u"a\r"_s}, {u""_s}},
    {u"a\r\r\nb"_s, {u"a\r"_s, u"b"_s}, {u"\r\n"_s, u""_s}},
    {u"a\n\rb"_s, {u"a"_s, u"\rb"_s}, {u"\n"_s, u""_s}},
    // mixed endings
    {u"x\n- [ ] a\r\n\r\n- [ ] b\n"_s,
     {u"x"_s, u"- [ ] a"_s, u""_s, u"- [ ] b"_s, u""_s},
     {u"\n"_s, u"\r\n"_s, u"\r\n"_s, u"\n"_s, u""_s}},
};

} // namespace

TEST(TextLines, SplitsAtLineFeedsWithCrLfAsOneEnding)
{
    for (const SplitCase &c : splitCases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<TextLines::Line> lines = TextLines::split(c.text);
        // Must stop the test on a mismatch, because the loop below indexes the expected lists with
        // the same i.
        ASSERT_EQ(lines.size(), c.lines.size());
        EXPECT_EQ(TextLines::texts(c.text), c.lines);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const TextLines::Line &l = lines[i];
            EXPECT_EQ(l.text, c.lines[i]);
            EXPECT_EQ(l.ending().toString(), c.endings[i]);
            // Positions point into the original text.
            EXPECT_EQ(QStringView(c.text).sliced(l.start, l.end - l.start).toString(), l.text);
            // The ending lies directly behind the text, so end and endingLength together lead to
            // the next line's start.
            EXPECT_EQ(QStringView(c.text).sliced(l.end, l.endingLength).toString(), c.endings[i]);
            if (i + 1 < lines.size()) {
                EXPECT_EQ(l.next(), lines[i + 1].start);
            }
        }
        // Reading the last line needs no check for an empty list, as each split yields at least
        // one line.
        EXPECT_EQ(lines.last().next(), c.text.size());
        // Line numbers are those of a split at LF alone.
        EXPECT_EQ(lines.size(), c.text.count(u'\n') + 1);
        EXPECT_EQ(TextLines::join(lines), c.text);
    }
}

TEST(TextLines, JoinKeepsEveryOriginalEndingByPosition)
{
    // The endings by position are CR LF, LF, CR LF, LF and none.
    const QString text = u"one\r\ntwo\nthree\r\n\nfive"_s;
    const auto lines = TextLines::split(text);
    QStringList texts = TextLines::texts(text);
    EXPECT_EQ(TextLines::join(texts, lines), text);

    texts[2] = u"THREE"_s;
    EXPECT_EQ(TextLines::join(texts, lines), u"one\r\ntwo\nTHREE\r\n\nfive"_s);

    // More lines than before: the new ones take the text's first ending.
    texts.append(u"six"_s);
    // "five" was the last line and had no ending, so it needs one now too; both it and any further
    // line take the first ending, CR LF.
    EXPECT_EQ(TextLines::join(texts, lines), u"one\r\ntwo\nTHREE\r\n\nfive\r\nsix"_s);
    // Fewer: the last line has no ending.
    EXPECT_EQ(TextLines::join(QStringList{u"a"_s, u"b"_s}, lines), u"a\r\nb"_s);
    // A text without line breaks gives LF to added lines.
    EXPECT_EQ(TextLines::join(QStringList{u"a"_s, u"b"_s}, TextLines::split(u"x"_s)), u"a\nb"_s);
    // No lines give an empty text; Qt compares a null string and an empty one as equal.
    EXPECT_EQ(TextLines::join(QStringList{}, lines), QString());
}

TEST(TextLines, ReplacingOneLineLeavesEveryOtherByteAlone)
{
    const QString text = u"a\r\n- [ ] b\n\r\n- [ ] c\r\nd"_s;
    EXPECT_EQ(TextLines::replacingLine(text, 1, u"- [x] b"), u"a\r\n- [x] b\n\r\n- [ ] c\r\nd"_s);
    EXPECT_EQ(TextLines::replacingLine(text, 3, u"- [x] c"), u"a\r\n- [ ] b\n\r\n- [x] c\r\nd"_s);
    EXPECT_EQ(TextLines::replacingLine(text, 4, u"e"), u"a\r\n- [ ] b\n\r\n- [ ] c\r\ne"_s);
    EXPECT_EQ(TextLines::replacingLine(text, 2, u"new"), u"a\r\n- [ ] b\nnew\r\n- [ ] c\r\nd"_s);
    EXPECT_EQ(TextLines::replacingLine(text, 5, u"x"), std::nullopt);
    EXPECT_EQ(TextLines::replacingLine(text, -1, u"x"), std::nullopt);

    EXPECT_EQ(TextLines::line(text, 3), u"- [ ] c"_s);
    EXPECT_EQ(TextLines::line(text, 2), u""_s);
    EXPECT_EQ(TextLines::line(text, 5), std::nullopt);
    EXPECT_EQ(TextLines::line(u""_s, 0), u""_s);
}
