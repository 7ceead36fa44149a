/*
 * Checks a three-way merge of texts by lines, where two sides changed the same base and either one
 * text or a conflict comes out. A table fixes the rules, and random texts then test properties
 * such as an unchanged side yielding the other. The last part holds a slow, plain version of the
 * alignment and the merge, which the real functions must match on random input. Lines keep their
 * endings throughout, so an ending is part of what is compared, while different Unicode spellings
 * of the same characters count as equal. Each random round is seeded with its own number, so a
 * failing round can be repeated.
 */
#include "Model/TextMerge.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>
#include <vector>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct MergeCase {
    const char *what;
    QString base;
    QString mine;
    QString theirs;
    // An empty optional stands for a conflict.
    TextMerge::Result expected;
};

// The same word with "é" as one character and as "e" with a combining accent. Both strings must be
// defined before the table, because objects at namespace scope in one source file are initialized
// in the order of their definition.
const QString composedE = u"caf\u00e9\n"_s;
const QString decomposedE = u"cafe\u0301\n"_s;

// Two edits merge only if a line common to all three texts lies between them. In "a final LF added
// next to an edit", mine changes "c" to "c\n" and theirs changes the line directly above, so both
// fall into one hunk and conflict.
const MergeCase mergeCases[] = {
    {"separate edits of the first and the last line", u"a\nb\nc\nd\ne\n"_s, u"A\nb\nc\nd\ne\n"_s,
     u"a\nb\nc\nd\nE\n"_s, u"A\nb\nc\nd\nE\n"_s},
    {"edits of neighbouring lines are one hunk", u"a\nb\nc\n"_s, u"A\nb\nc\n"_s, u"a\nB\nc\n"_s, std::nullopt},
    {"equal sides win over any base", u"x\n"_s, u"same\n"_s, u"same\n"_s, u"same\n"_s},
    {"no base, equal sides", u""_s, u"t\n"_s, u"t\n"_s, u"t\n"_s},
    {"no base, nothing mine", u""_s, u""_s, u"t\n"_s, u"t\n"_s},
    {"no base, nothing theirs", u""_s, u"m\n"_s, u""_s, u"m\n"_s},
    {"no base, two texts", u""_s, u"m\n"_s, u"t\n"_s, std::nullopt},
    {"a line removed on one side and untouched on the other", u"a\nb\nc\nd\n"_s, u"a\nc\nd\n"_s,
     u"a\nb\nc\nD\n"_s, u"a\nc\nD\n"_s},
    {"a line removed on one side and changed on the other", u"a\nb\nc\n"_s, u"a\nc\n"_s, u"a\nB\nc\n"_s,
     std::nullopt},
    {"the same insert among separate edits is taken once", u"a\nb\nc\nd\ne\n"_s, u"A\nb\nX\nc\nd\ne\n"_s,
     u"a\nb\nX\nc\nd\nE\n"_s, u"A\nb\nX\nc\nd\nE\n"_s},
    {"different inserts at one place", u"a\nb\n"_s, u"a\nX\nb\n"_s, u"a\nY\nb\n"_s, std::nullopt},
    {"a final LF added a common line away from an edit", u"a\nb\nc"_s, u"a\nb\nc\n"_s, u"A\nb\nc"_s,
     u"A\nb\nc\n"_s},
    {"a final LF removed a common line away from an edit", u"a\nb\nc\n"_s, u"A\nb\nc\n"_s, u"a\nb\nc"_s,
     u"A\nb\nc"_s},
    {"a final LF added next to an edit", u"a\nb\nc"_s, u"a\nb\nc\n"_s, u"a\nB\nc"_s, std::nullopt},
    {"a final LF added to a changed last line", u"a\nb\nc"_s, u"a\nb\nc\n"_s, u"a\nb\nC"_s, std::nullopt},
    {"LF to CR LF is a change that merges", u"x\nm\ny\n"_s, u"x\r\nm\ny\n"_s, u"x\nm\nY\n"_s,
     u"x\r\nm\nY\n"_s},
    {"LF to CR LF collides with another edit of the line", u"x\nm\n"_s, u"x\r\nm\n"_s, u"X\nm\n"_s,
     std::nullopt},
    {"a lone CR belongs to its line", u"a\rb\nc\nd\n"_s, u"a\rB\nc\nd\n"_s, u"a\rb\nc\nD\n"_s,
     u"a\rB\nc\nD\n"_s},
    {"a stable line keeps the base's composed form", composedE + u"b\nx\nc\n"_s, decomposedE + u"B\nx\nc\n"_s,
     composedE + u"b\nx\nC\n"_s, composedE + u"B\nx\nC\n"_s},
    {"a stable line keeps the base's decomposed form", decomposedE + u"b\nx\nc\n"_s, composedE + u"B\nx\nc\n"_s,
     composedE + u"b\nx\nC\n"_s, decomposedE + u"B\nx\nC\n"_s},
    {"sides spelled differently but equivalent are equal", u"x\n"_s, decomposedE, composedE, decomposedE},
    {"mine spelling the base differently is unchanged", composedE, decomposedE, u"t\n"_s, u"t\n"_s},
};

TEST(TextMergeTest, MergesByTheTable)
{
    for (const MergeCase &c : mergeCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextMerge::merge(c.base, c.mine, c.theirs), c.expected);
    }
}

TEST(TextMergeTest, SplitsIntoLinesThatKeepTheirEnding)
{
    // An empty text has no lines and a final LF starts no further one, unlike TextLines::split,
    // which gives an empty last line in both cases.
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {u""_s, {}},
        {u"a\nb"_s, {u"a\n"_s, u"b"_s}},
        {u"a\nb\n"_s, {u"a\n"_s, u"b\n"_s}},
        {u"a\r\nb"_s, {u"a\r\n"_s, u"b"_s}},
        {u"a\rb\r"_s, {u"a\rb\r"_s}},
        {u"\n\n"_s, {u"\n"_s, u"\n"_s}},
    };
    for (const auto &c : cases) {
        QStringList lines;
        for (const QStringView line : TextMerge::splitLines(c.text)) lines.append(line.toString());
        EXPECT_EQ(lines, c.lines) << c.text.toStdString();
    }
}

TEST(TextMergeTest, EquivalenceIsCanonical)
{
    EXPECT_TRUE(TextMerge::equivalent(QString(u"x\n"_s + composedE + u"y"_s), QString(u"x\n"_s + decomposedE + u"y"_s)));
    // Equivalence covers Unicode spelling only; a different line ending remains a difference.
    EXPECT_FALSE(TextMerge::equivalent(u"x\n"_s, u"x\r\n"_s));
    EXPECT_FALSE(TextMerge::equivalent(u"x"_s, u"x\n"_s));
    EXPECT_FALSE(TextMerge::equivalent(composedE, u"cafe\n"_s));
    // Ångström: the angstrom sign is a singleton of the letter.
    EXPECT_TRUE(TextMerge::equivalent(u"\u212b"_s, u"\u00c5"_s));
}

// ---- Random texts ----

// Line contents drawn from a small pool, so that equal lines recur and the
// alignment has choices to make; some with combining marks, lone CRs and
// characters outside the BMP.
const QString pieces[] = {
    u"a"_s, u"b"_s, u"c"_s, u""_s, u"- [ ] x"_s, u"caf\u00e9"_s, u"cafe\u0301"_s, u"r\u00e9sum\u00e9"_s,
    u"x\ry"_s, u"\u212b"_s, u"\U0001F512 z"_s, u"# h"_s,
};

QString ending(std::mt19937 &random)
{
    // One line in five gets CR LF, so most random texts mix both endings.
    switch (random() % 5) {
    case 0: return u"\r\n"_s;
    default: return u"\n"_s;
    }
}

QStringList randomLines(std::mt19937 &random, int count)
{
    QStringList lines;
    // Each line carries an ending, the last one too; textOf relies on that when it shortens the
    // text.
    for (int i = 0; i < count; ++i) lines.append(pieces[random() % std::size(pieces)] + ending(random));
    return lines;
}

// Random edits: lines replaced, removed or inserted.
QStringList edited(std::mt19937 &random, QStringList lines)
{
    // Between 0 and 3 edits, so a side can also stay unchanged.
    const int edits = int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        // May be one past the last line: an insert then appends, while a replacement or removal
        // does nothing.
        const qsizetype at = lines.isEmpty() ? 0 : qsizetype(random() % (lines.size() + 1));
        switch (random() % 3) {
        case 0:
            if (at < lines.size()) lines[at] = randomLines(random, 1).constFirst();
            break;
        case 1:
            if (at < lines.size()) lines.removeAt(at);
            break;
        default: lines.insert(at, randomLines(random, 1).constFirst());
        }
    }
    return lines;
}

// The text of lines, its last line sometimes without its ending.
QString textOf(std::mt19937 &random, const QStringList &lines)
{
    QString text = lines.join(QString());
    // Takes off the whole ending, 2 characters for CR LF, so that no lone CR is left behind as
    // part of the line.
    if (!text.isEmpty() && random() % 3 == 0) text.chop(text.endsWith(u"\r\n"_s) ? 2 : 1);
    return text;
}

// The same text with some of its "é" written as "e" and a combining acute.
QString respelled(std::mt19937 &random, const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // Changes the spelling and never the meaning, so the result stays equivalent to the input.
        if (c == u'\u00e9' && random() % 2) out += u"e\u0301"_s;
        else out += c;
    }
    return out;
}

TEST(TextMergeTest, AnUnchangedSideGivesTheOther)
{
    for (int round = 0; round < test::rounds(2000); ++round) {
        std::mt19937 random{unsigned(round)};
        SCOPED_TRACE(round);
        const QStringList baseLines = randomLines(random, int(random() % 8));
        const QString base = textOf(random, baseLines);
        const QString other = textOf(random, edited(random, baseLines));
        const QString spelled = respelled(random, base);
        EXPECT_EQ(TextMerge::merge(base, other, base), other);
        EXPECT_EQ(TextMerge::merge(base, base, other), other);
        // A side that only spells the base differently counts as unchanged.
        EXPECT_EQ(TextMerge::merge(base, other, spelled), other);
        // If other is equivalent to the base, it is equivalent to spelled as well. Equal sides
        // then give mine, which is spelled and may differ from other character by character.
        if (!TextMerge::equivalent(other, base)) {
            EXPECT_EQ(TextMerge::merge(base, spelled, other), other);
        }
    }
}

TEST(TextMergeTest, MergedLinesAllComeFromTheInputs)
{
    int merged = 0;
    for (int round = 0; round < test::rounds(3000); ++round) {
        std::mt19937 random{unsigned(round)};
        SCOPED_TRACE(round);
        const QStringList baseLines = randomLines(random, int(random() % 10));
        const QString base = textOf(random, baseLines);
        const QString mine = textOf(random, edited(random, baseLines));
        const QString theirs = textOf(random, edited(random, baseLines));
        const TextMerge::Result result = TextMerge::merge(base, mine, theirs);
        // A conflict has no lines to check; the counter makes sure that enough rounds get past
        // this point.
        if (!result) continue;
        ++merged;
        // Holds exact strings, endings included, so a merged line that was respelled or given
        // another ending would be found.
        QSet<QString> inputs;
        for (const QString *text : {&base, &mine, &theirs})
            for (const QStringView line : TextMerge::splitLines(*text)) inputs.insert(line.toString());
        for (const QStringView line : TextMerge::splitLines(*result))
            EXPECT_TRUE(inputs.contains(line.toString())) << line.toString().toStdString();
    }
    EXPECT_GT(merged, test::rounds(3000) / 3); // the property was tested, not skipped
}

// Edits of two base ranges with at least one line between them that neither
// side touches always merge, into both edits applied.
TEST(TextMergeTest, EditsACommonLineApartMerge)
{
    // Counts on across all rounds, so a new line equals no base line and no other new line. That
    // leaves the alignment no choice that could pull the two edits together.
    int serial = 0;
    const auto fresh = [&](std::mt19937 &random, int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i) lines.append(u"new "_s + QString::number(++serial) + ending(random));
        return lines;
    };
    for (int round = 0; round < test::rounds(2000); ++round) {
        std::mt19937 random{unsigned(round)};
        SCOPED_TRACE(round);
        QStringList base;
        const int count = 1 + int(random() % 12);
        for (int i = 0; i < count; ++i) base.append(u"line "_s + QString::number(i) + ending(random));
        // Ranges [s1, e1) and [s2, e2) with a line between; either may be
        // empty (an insert) or get no new lines (a removal).
        const int s1 = int(random() % (count + 1));
        const int e1 = s1 + int(random() % (count - s1 + 1));
        // Line e1 is the one that must stay untouched between the ranges, so it has to exist.
        if (e1 >= count) continue;
        const int s2 = e1 + 1 + int(random() % (count - e1));
        const int e2 = s2 + int(random() % (count - s2 + 1));
        const QStringList first = fresh(random, int(random() % 3));
        const QStringList second = fresh(random, int(random() % 3));
        // Works on its own copy of the lines, so the base can be used again for the other side.
        const auto replace = [](QStringList lines, int s, int e, const QStringList &with) {
            lines.remove(s, e - s);
            for (int i = 0; i < with.size(); ++i) lines.insert(s + i, with[i]);
            return lines;
        };
        const bool mineFirst = random() % 2;
        const QStringList mine = replace(base, mineFirst ? s1 : s2, mineFirst ? e1 : e2, mineFirst ? first : second);
        const QStringList theirs = replace(base, mineFirst ? s2 : s1, mineFirst ? e2 : e1, mineFirst ? second : first);
        // The later range goes first; replacing the earlier one first could change the number of
        // lines and make s2 and e2 point elsewhere.
        const QStringList both = replace(replace(base, s2, e2, second), s1, e1, first);
        EXPECT_EQ(TextMerge::merge(base.join(QString()), mine.join(QString()), theirs.join(QString())),
                  both.join(QString()))
            << s1 << "-" << e1 << ", " << s2 << "-" << e2;
    }
}

// The difference search as written out plainly: lines compared as texts,
// every step's furthest points kept and read back from the end.
bool plainlyEquivalent(QStringView a, QStringView b)
{
    // Bringing both to the composed form makes canonically equal spellings identical, so a plain
    // comparison is enough.
    return a.toString().normalized(QString::NormalizationForm_C) == b.toString().normalized(QString::NormalizationForm_C);
}

// Splits behind each LF and keeps it. The views point into the caller's text, which has to outlive
// the list.
QList<QStringView> plainLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n') continue;
        lines.append(text.sliced(start, i + 1 - start));
        start = i + 1;
    }
    // Adds a last line without an LF; after a final LF nothing remains and no empty line is added.
    if (start < text.size()) lines.append(text.sliced(start));
    return lines;
}

// Myers' greedy difference search. It returns, for each base line, the index of its partner in
// other, or -1 if it has none: base a, b, c against a, c gives 0, -1, 1.
QList<qsizetype> plainAlignment(const QList<QStringView> &base, const QList<QStringView> &other)
{
    // The diagonals k = x - y run from -(n + m) to n + m, and the search also reads k - 1 and k +
    // 1. The offset n + m + 1 maps those to 0 and 2 * offset, the first and last slots of v.
    const qsizetype n = base.size(), m = other.size(), offset = n + m + 1;
    const auto equal = [&](qsizetype x, qsizetype y) { return plainlyEquivalent(base[x], other[y]); };
    std::vector<std::vector<qsizetype>> trace;
    std::vector<qsizetype> v(size_t(2 * offset + 1), 0);
    qsizetype endK = 0;
    bool done = false;
    // d is the number of inserted and removed lines so far. Removing all of base and inserting all
    // of other takes n + m steps, so the end is always reached.
    for (qsizetype d = 0; d <= n + m && !done; ++d) {
        // Saved before the step, so trace[d] is the state after d - 1 steps, which the way back
        // needs.
        trace.push_back(v);
        for (qsizetype k = -d; k <= d; k += 2) {
            // A step comes from k + 1 by inserting a line of other, or from k - 1 by removing a
            // base line. On a tie it removes, and this choice decides which of several equally
            // short alignments comes out.
            qsizetype x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                       : v[offset + k - 1] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && equal(x, y)) ++x, ++y;
            v[offset + k] = x;
            if (x >= n && y >= m) {
                endK = k;
                done = true;
                break;
            }
        }
    }
    QSet<qsizetype> removed, inserted;
    qsizetype x = n, y = m, k = endK;
    // Step 0 consists only of equal lines, so the way back ends at 1.
    for (qsizetype d = qsizetype(trace.size()) - 1; d > 0; --d) {
        const std::vector<qsizetype> &before = trace[size_t(d)]; // the furthest points after step d - 1
        // The same condition on the same saved values as on the way forward, so it finds the step
        // that was really taken.
        const bool down = k == -d || (k != d && before[offset + k - 1] < before[offset + k + 1]);
        const qsizetype previousK = down ? k + 1 : k - 1;
        const qsizetype previousX = before[offset + previousK];
        const qsizetype startX = down ? previousX : previousX + 1;
        // Back along the equal lines, then over the step itself.
        x = startX;
        // The point right behind the step, before the equal lines that followed it; the line
        // inserted or removed is therefore the one before y or x.
        y = x - k;
        if (down) inserted.insert(y - 1);
        else removed.insert(x - 1);
        k = previousK;
    }
    QList<qsizetype> kept(n, -1);
    // Lines neither removed nor inserted are equally many on both sides and pair up in order.
    for (qsizetype b = 0, o = 0; b < n; ++b) {
        if (removed.contains(b)) continue;
        while (inserted.contains(o)) ++o;
        kept[b] = o++;
    }
    return kept;
}

// The merge written out plainly over the plain alignment.
TextMerge::Result plainMerge(const QString &base, const QString &mine, const QString &theirs)
{
    // The order matters: equivalent sides give mine before either is compared with the base, so
    // mine's spelling wins.
    if (plainlyEquivalent(mine, theirs)) return mine;
    if (plainlyEquivalent(mine, base)) return theirs;
    if (plainlyEquivalent(theirs, base)) return mine;
    const QList<QStringView> b = plainLines(base), m = plainLines(mine), t = plainLines(theirs);
    const QList<qsizetype> inMine = plainAlignment(b, m), inTheirs = plainAlignment(b, t);
    const auto same = [](const QList<QStringView> &x, const QList<QStringView> &y) {
        // The sizes are compared first because std::equal takes no end for y and would read past a
        // shorter list.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), plainlyEquivalent);
    };
    QString out;
    qsizetype i = 0, im = 0, it = 0;
    for (;;) {
        // All three must be used up; lines added after the last base line still form a hunk.
        if (i == b.size() && im == m.size() && it == t.size()) return out;
        // Looks for the next base line that both sides kept. For base a b c d, mine a c d and
        // theirs a b c D, the search from b stops at c: mine removed b and theirs kept it, so b is
        // dropped. The hunk of d then takes D, and the result is a c D.
        qsizetype j = i;
        while (j < b.size() && (inMine[j] < 0 || inTheirs[j] < 0)) ++j;
        const qsizetype pm = j < b.size() ? inMine[j] : m.size(), pt = j < b.size() ? inTheirs[j] : t.size();
        // No side has added anything before this line, so it is stable and is taken in the base's
        // spelling. i is in range here: at the end of the base this condition would mean that all
        // three are used up, and the loop has already returned then.
        if (j == i && pm == im && pt == it) {
            out += b[i];
            ++i, ++im, ++it;
            continue;
        }
        const QList<QStringView> hb = b.mid(i, j - i), hm = m.mid(im, pm - im), ht = t.mid(it, pt - it);
        // A side equal to the base leaves the other's lines, and equal changes are taken once,
        // from mine. Anything else is a conflict for the whole text.
        if (same(hm, hb)) for (const QStringView line : ht) out += line;
        else if (same(ht, hb) || same(hm, ht)) for (const QStringView line : hm) out += line;
        else return std::nullopt;
        // Stops in front of line j, so the next turn copies it as a stable line.
        i = j, im = pm, it = pt;
    }
}

TEST(TextMergeTest, MergeEqualsThePlainOne)
{
    for (int round = 0; round < test::rounds(3000); ++round) {
        std::mt19937 random{unsigned(round)};
        SCOPED_TRACE(round);
        const QStringList baseLines = randomLines(random, int(random() % 16));
        const QString base = textOf(random, baseLines);
        // Each fourth round mine is only a respelling of the base, which must count as unchanged.
        const QString mine = round % 4 ? textOf(random, edited(random, baseLines)) : respelled(random, base);
        const QString theirs = textOf(random, edited(random, baseLines));
        EXPECT_EQ(TextMerge::merge(base, mine, theirs), plainMerge(base, mine, theirs));
    }
}

TEST(TextMergeTest, FastAlignmentEqualsThePlainOne)
{
    for (int round = 0; round < test::rounds(3000); ++round) {
        std::mt19937 random{unsigned(round)};
        SCOPED_TRACE(round);
        // Unrelated texts, a text and its edit, a text and its respelling.
        const QString base = textOf(random, randomLines(random, int(random() % 14)));
        const QStringList aLines = randomLines(random, int(random() % 14));
        const QString a = textOf(random, aLines);
        const QString b = round % 3 ? textOf(random, edited(random, aLines)) : respelled(random, a);
        for (const auto &[one, two] : {std::pair{base, a}, std::pair{a, b}, std::pair{b, base}}) {
            // The views point into one and two, which live as long as this turn of the loop.
            const QList<QStringView> x = TextMerge::splitLines(one), y = TextMerge::splitLines(two);
            // The alignments must be identical, not just equally long. For a, a against a single
            // a, both 0, -1 and -1, 0 keep one line, but the plain search gives 0, -1.
            EXPECT_EQ(TextMerge::alignToBase(x, y), plainAlignment(x, y));
        }
    }
}

} // namespace
