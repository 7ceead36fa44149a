#include "Markdown/MarkdownTable.h"

#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using TextRange = MarkdownTable::TextRange;

QString textOf(const QString &text, const TextRange &range)
{
    return text.mid(range.location, range.length);
}

// A found table as text: its range, each row's line and cells, and the
// alignments ("L", "R", "C").
struct Found {
    QString range;
    QList<std::pair<QString, QStringList>> rows;
    QString alignments;

    bool operator==(const Found &) const = default;
};

QList<Found> find(const QString &text, const QList<TextRange> &excluded = {})
{
    QList<Found> found;
    for (const MarkdownTable &table : MarkdownTable::findAll(text, excluded)) {
        Found f{textOf(text, table.range), {}, {}};
        for (const MarkdownTable::Row &row : table.rows) f.rows.append({textOf(text, row.range), row.cells});
        for (const Qt::Alignment a : table.alignments)
            f.alignments += a == Qt::AlignLeft        ? u'L'
                            : a == Qt::AlignRight     ? u'R'
                            : a == Qt::AlignHCenter   ? u'C'
                                                      : u'?';
        // As found: nothing measured or drawn yet.
        EXPECT_TRUE(table.columnWidths.isEmpty());
        EXPECT_FALSE(table.rendered);
        EXPECT_EQ(table.totalWidth(), 0);
        for (const MarkdownTable::Row &row : table.rows) {
            EXPECT_TRUE(row.attributed.isEmpty());
            EXPECT_EQ(row.height, 0);
        }
        found.append(f);
    }
    return found;
}

void PrintTo(const Found &f, std::ostream *os)
{
    *os << "{range \"" << f.range.toStdString() << "\" align " << f.alignments.toStdString() << " rows";
    for (const auto &[line, cells] : f.rows)
        *os << " \"" << line.toStdString() << "\"/" << cells.join(u'/').toStdString();
    *os << '}';
}

TEST(MarkdownTable, Finding)
{
    const QString abRows = u"| a | b |\n|---|:--:|\n| 1 | 2 |"_s;
    const Found ab{abRows, {{u"| a | b |"_s, {u"a"_s, u"b"_s}}, {u"| 1 | 2 |"_s, {u"1"_s, u"2"_s}}}, u"LC"_s};
    const QList<std::pair<QString, QList<Found>>> cases = {
        {u""_s, {}},
        {u"no pipes\n---\ntext"_s, {}},
        {u"| a |"_s, {}},
        {u"| a |\n"_s, {}},
        {abRows, {ab}},
        // The range ends with the last row's content, before its line ending.
        {abRows + u"\n\nafter"_s, {ab}},
        {u"before\n"_s + abRows + u"\n"_s, {ab}},
        {u"a | b\n--- | ---:"_s, {{u"a | b\n--- | ---:"_s, {{u"a | b"_s, {u"a"_s, u"b"_s}}}, u"LR"_s}}},
        {u"| a |\n---"_s, {{u"| a |\n---"_s, {{u"| a |"_s, {u"a"_s}}}, u"L"_s}}},
        {u"| a | b | c |\n| :-- | --: | :--: |"_s,
         {{u"| a | b | c |\n| :-- | --: | :--: |"_s, {{u"| a | b | c |"_s, {u"a"_s, u"b"_s, u"c"_s}}}, u"LRC"_s}}},
        // Single dashes, or dashes of another kind, are no delimiter.
        {u"| a | b |\n| - | - |\n| 1 | 2 |"_s, {}},
        {u"| a |\n| \u2014\u2014 |"_s, {}},
        {u"| a |\n| --\u0663 |"_s, {}},
        {u"| a |\n| --😀 |"_s, {}},
        // Cell counts differ: the delimiter line is tried as the header.
        {u"| a | b |\n|---|---|---|\n|---|---|---|\n| 1 | 2 | 3 |"_s,
         {{u"|---|---|---|\n|---|---|---|\n| 1 | 2 | 3 |"_s,
           {{u"|---|---|---|"_s, {u"---"_s, u"---"_s, u"---"_s}}, {u"| 1 | 2 | 3 |"_s, {u"1"_s, u"2"_s, u"3"_s}}},
           u"LLL"_s}}},
        // Body rows keep their own cell counts.
        {u"| a | b | c |\n|---|---|---|\n| x |\n| 1 | 2 | 3 | 4 |"_s,
         {{u"| a | b | c |\n|---|---|---|\n| x |\n| 1 | 2 | 3 | 4 |"_s,
           {{u"| a | b | c |"_s, {u"a"_s, u"b"_s, u"c"_s}},
            {u"| x |"_s, {u"x"_s}},
            {u"| 1 | 2 | 3 | 4 |"_s, {u"1"_s, u"2"_s, u"3"_s, u"4"_s}}},
           u"LLL"_s}}},
        // A blank line, a line of blanks or a line without a pipe ends a table.
        {abRows + u"\n\n| 3 | 4 |"_s, {ab}},
        {abRows + u"\n \t\u00a0\n| 3 | 4 |"_s, {ab}},
        {abRows + u"\nplain\n| 3 | 4 |"_s, {ab}},
        // A second table right below is more body rows of the first.
        {abRows + u"\n| c |\n|---|"_s,
         {{abRows + u"\n| c |\n|---|"_s,
           {{u"| a | b |"_s, {u"a"_s, u"b"_s}},
            {u"| 1 | 2 |"_s, {u"1"_s, u"2"_s}},
            {u"| c |"_s, {u"c"_s}},
            {u"|---|"_s, {u"---"_s}}},
           u"LC"_s}}},
        {abRows + u"\n\n"_s + abRows, {ab, ab}},
        // Lines of prose around tables, with and without pipes of their own.
        {u"prose | with a pipe\nlong prose without any pipe at all\n"_s + abRows + u"\nmore prose\n\n"_s + abRows
             + u"\nlast | line",
         {ab, {abRows + u"\nlast | line"_s,
               {{u"| a | b |"_s, {u"a"_s, u"b"_s}}, {u"| 1 | 2 |"_s, {u"1"_s, u"2"_s}}, {u"last | line"_s, {u"last"_s, u"line"_s}}},
               u"LC"_s}}},
        // Cells with escaped pipes and code spans.
        {u"| a \\| b | `c|d` |\n|---|---|"_s,
         {{u"| a \\| b | `c|d` |\n|---|---|"_s, {{u"| a \\| b | `c|d` |"_s, {u"a | b"_s, u"`c|d`"_s}}}, u"LL"_s}}},
    };
    for (const auto &[text, tables] : cases) EXPECT_EQ(find(text), tables) << text.toStdString();
}

// Lines end at LF, CR, CR LF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR, and
// no ending is part of a row.
TEST(MarkdownTable, FindingWithEveryLineEnding)
{
    const Found ab{{}, {{u"| a | b |"_s, {u"a"_s, u"b"_s}}, {u"| 1 | 2 |"_s, {u"1"_s, u"2"_s}}}, u"LR"_s};
    for (const QString &end : {u"\n"_s, u"\r\n"_s, u"\r"_s, u"\u0085"_s, u"\u2028"_s, u"\u2029"_s}) {
        const QString table = u"| a | b |"_s + end + u"|---|--:|"_s + end + u"| 1 | 2 |"_s;
        Found expected = ab;
        expected.range = table;
        EXPECT_EQ(find(u"x"_s + end + table + end + end + u"y"_s), QList<Found>{expected})
            << QString::number(end[0].unicode(), 16).toStdString();
    }
    // Mixed endings in one table.
    const QString mixed = u"| a | b |\r\n|---|--:|\u2028| 1 | 2 |\r\n"_s;
    Found expected = ab;
    expected.range = mixed.chopped(2);
    EXPECT_EQ(find(mixed), QList<Found>{expected});
}

TEST(MarkdownTable, RangesAreUtf16)
{
    const QString text = u"😀 é\n| 😀 | ٣ |\r\n|---|---|\r\n| ß | 🇩🇪 |\r\n"_s;
    const QList<MarkdownTable> tables = MarkdownTable::findAll(text);
    ASSERT_EQ(tables.size(), 1);
    const MarkdownTable &t = tables[0];
    EXPECT_EQ(t.range, (TextRange{5, 35}));
    EXPECT_EQ(t.rows[0].range, (TextRange{5, 10}));
    EXPECT_EQ(t.delimiter, (TextRange{17, 9}));
    EXPECT_EQ(t.rows[1].range, (TextRange{28, 12}));
    EXPECT_EQ(t.rows[0].cells, (QStringList{u"😀"_s, u"٣"_s}));
    EXPECT_EQ(t.rows[1].cells, (QStringList{u"ß"_s, u"🇩🇪"_s}));
    EXPECT_EQ(t.columnCount(), 2);
}

// The highlighter leaves fenced code out: a line that shares a character with
// such a range is neither header, delimiter nor row.
TEST(MarkdownTable, LeavesOutExcludedRanges)
{
    const QString fence = u"```\n| a |\n|---|\n```"_s;
    const QString table = u"| b |\n|---|\n| 1 |"_s;
    const TextRange fenceRange{0, fence.size()};
    EXPECT_TRUE(find(fence).size() == 1);
    EXPECT_TRUE(find(fence, {fenceRange}).isEmpty());

    // A range that ends where the table starts does not touch it.
    const QString text = fence + u"\n"_s + table;
    const QList<Found> found = find(text, {TextRange{0, fence.size() + 1}});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].range, table);

    // A row inside an excluded range ends the table before it.
    const QString rows = u"| b |\n|---|\n| 1 |\n| 2 |\n| 3 |"_s;
    const qsizetype two = rows.indexOf(u"| 2 |"_s);
    const QList<Found> cut = find(rows, {TextRange{two + 2, 1}});
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].range, u"| b |\n|---|\n| 1 |"_s);

    // An excluded delimiter line: the header is not a table either.
    EXPECT_TRUE(find(rows, {TextRange{rows.indexOf(u"---"_s), 1}}).isEmpty());
}

TEST(MarkdownTable, Alignment)
{
    const QList<std::pair<QString, Qt::Alignment>> cases = {
        {u"---"_s, Qt::AlignLeft},  {u":---"_s, Qt::AlignLeft},    {u"---:"_s, Qt::AlignRight},
        {u":--:"_s, Qt::AlignHCenter}, {u"::--::"_s, Qt::AlignHCenter},
    };
    for (const auto &[cell, alignment] : cases)
        EXPECT_EQ(MarkdownTable::alignment(cell), alignment) << cell.toStdString();
}

TEST(MarkdownTable, FittingWidths)
{
    const QList<std::tuple<QList<qreal>, qreal, QList<qreal>>> cases = {
        {{60, 100, 400, 500}, 300, {60, 80, 80, 80}},
        {{60, 100, 400, 500}, 1000, {60, 100, 400, 440}},
        {{500, 60, 400, 100}, 300, {80, 60, 80, 80}},
        {{300, 300, 300}, 600, {200, 200, 200}},
        // The floor of 60 points lets many columns stay wider than the room.
        {{100, 100, 100, 100, 100, 100}, 200, {60, 60, 60, 60, 60, 60}},
        {{60, 2000}, 100, {60, 60}},
    };
    for (const auto &[natural, available, widths] : cases)
        EXPECT_EQ(MarkdownTable::fitWidths(natural, available), widths) << available;
}

// Measuring with sizes the test controls: 10 points per UTF-16 unit less 0.5
// on one line, 20 points per wrapped line, a body line of 17.2 points.
class MeasureTable : public testing::Test {
protected:
    MeasureTable()
    {
        bodyFont.setPointSizeF(14.72);
        headerFont = bodyFont;
        headerFont.setWeight(QFont::DemiBold);
        metrics.lineWidth = [](const StyledText &s) { return 10.0 * qreal(s.text().size()) - 0.5; };
        metrics.height = [](const StyledText &s, qreal width) {
            return s.text().isEmpty() ? 0.0 : 20.0 * std::ceil(10.0 * qreal(s.text().size()) / width) + 0.5;
        };
        metrics.lineHeight = [](const QFont &) { return 17.2; };
    }

    MarkdownTable measured(const QString &text, qreal width)
    {
        QList<MarkdownTable> tables = MarkdownTable::findAll(text);
        EXPECT_EQ(tables.size(), 1);
        MarkdownTable table = tables.value(0);
        table.measure(bodyFont, headerFont, codeFont, Qt::black, Qt::blue, width, metrics);
        return table;
    }

    QFont bodyFont{u"DejaVu Sans"_s};
    QFont headerFont;
    QFont codeFont{u"DejaVu Sans Mono"_s};
    MarkdownTable::Metrics metrics;
};

TEST_F(MeasureTable, NaturalWidthsAndHeights)
{
    // Natural widths: ceil(10 × units − 0.5) + 20, at least 60, a cell at most 2000.
    const QString longCell(300, u'x');
    const MarkdownTable table =
        measured(u"| a | header |   |\n|---|---|---|\n| 1234567 | | |\n|   | "_s + longCell + u" | |"_s, 5000);
    EXPECT_EQ(table.columnWidths, (QList<qreal>{90, 2000, 60}));
    EXPECT_EQ(table.totalWidth(), 2150);
    // One wrapped line each (ceil(20.5) = 21) beats the body line (ceil(17.2) = 18), plus 12.
    EXPECT_EQ(table.rows[0].height, 33);
    // The long cell wraps into ceil(3000 / 1980) = 2 lines.
    EXPECT_EQ(table.rows[2].height, 53);
    EXPECT_FALSE(table.rendered);
}

TEST_F(MeasureTable, EmptyRowIsOneBodyLineHigh)
{
    const MarkdownTable table = measured(u"| | |\n|---|---|\n| | |"_s, 640);
    EXPECT_EQ(table.columnWidths, (QList<qreal>{60, 60}));
    EXPECT_EQ(table.rows[0].height, 30);
    EXPECT_EQ(table.rows[1].height, 30);
}

TEST_F(MeasureTable, FitsIntoTheWidthAndWrapsWithIt)
{
    // Natural widths 60, 100, 400 and 500 (cells of 0, 8, 38 and 48 units).
    const QString text = u"| | "_s + QString(8, u'b') + u" | "_s + QString(38, u'c') + u" | "_s + QString(48, u'd')
                         + u" |\n|---|---|---|---|"_s;
    EXPECT_EQ(measured(text, 2000).columnWidths, (QList<qreal>{60, 100, 400, 500}));
    EXPECT_EQ(measured(text, 1000).columnWidths, (QList<qreal>{60, 100, 400, 440}));
    const MarkdownTable narrow = measured(text, 300);
    EXPECT_EQ(narrow.columnWidths, (QList<qreal>{60, 80, 80, 80}));
    // 480 points of text in 60-point lines: 8 lines of 20, plus 0.5 rounded up, plus 12.
    EXPECT_EQ(narrow.rows[0].height, 173);
}

TEST_F(MeasureTable, RendersOneCellPerColumn)
{
    const MarkdownTable table =
        measured(u"| **H** | b | c |\n|---|--:|:--:|\n| x |\n| 1 | 2 | 3 | `4` |"_s, 640);
    for (const MarkdownTable::Row &row : table.rows) ASSERT_EQ(row.attributed.size(), 3);
    // The header row in the header font (bold made from it), the others in the body font.
    EXPECT_EQ(table.rows[0].attributed[0].text(), u"H"_s);
    EXPECT_EQ(table.rows[0].attributed[0].styleAt(0).font, Platform::addTrait(FontTrait::bold, headerFont));
    EXPECT_EQ(table.rows[0].attributed[1].styleAt(0).font, headerFont);
    EXPECT_EQ(table.rows[2].attributed[0].styleAt(0).font, bodyFont);
    // Missing cells are empty; cells beyond the columns are left out.
    EXPECT_EQ(table.rows[1].attributed[1].text(), QString());
    EXPECT_EQ(table.rows[2].attributed[2].text(), u"3"_s);
    // Each column's alignment.
    EXPECT_EQ(table.rows[1].attributed[0].alignment(), Qt::AlignLeft);
    EXPECT_EQ(table.rows[1].attributed[1].alignment(), Qt::AlignRight);
    EXPECT_EQ(table.rows[2].attributed[2].alignment(), Qt::AlignHCenter);
}

// With Qt's text layout: sizes grow with the text and wrapping adds lines.
TEST(MarkdownTableLayout, MeasuresWithTheTextLayout)
{
    QFont body(u"DejaVu Sans"_s);
    body.setPointSizeF(14.72);
    QFont header = body;
    header.setWeight(QFont::DemiBold);
    const QFont code(u"DejaVu Sans Mono"_s);
    const QString words = u"several words that need more than one line"_s;
    QList<MarkdownTable> tables =
        MarkdownTable::findAll(u"| a | b |\n|---|---|\n| short | "_s + words + u" |"_s);
    ASSERT_EQ(tables.size(), 1);

    MarkdownTable wide = tables[0];
    wide.measure(body, header, code, Qt::black, Qt::blue, 5000);
    MarkdownTable narrow = tables[0];
    narrow.measure(body, header, code, Qt::black, Qt::blue, 200);

    const qreal bodyLine = std::ceil(QFontMetricsF(body).ascent() + QFontMetricsF(body).descent()
                                     + QFontMetricsF(body).leading());
    EXPECT_EQ(wide.columnWidths[0], std::ceil(wide.rows[1].attributed[0].lineWidth()) + 20);
    EXPECT_GT(wide.columnWidths[1], wide.columnWidths[0]);
    EXPECT_GE(wide.rows[1].height, bodyLine + 12);
    EXPECT_EQ(wide.rows[1].height, wide.rows[0].height);
    EXPECT_EQ(narrow.totalWidth(), 200);
    EXPECT_GE(narrow.rows[1].height, wide.rows[1].height + bodyLine);
    // A word longer than its column still breaks.
    const StyledText longWord(QString(80, u'w'), CharStyle{body, Qt::black, false, QUrl()});
    EXPECT_GT(longWord.height(100), 2 * longWord.height(100000));
}

// Metrics keep what they measured: measuring the same table again gives the
// same sizes, and a table that differs in one cell, or is measured in another
// font, is measured afresh.
TEST(MarkdownTableLayout, KeptMeasuresAreThoseOfMeasuringAgain)
{
    QFont body(u"DejaVu Sans"_s);
    body.setPointSizeF(14.72);
    QFont larger = body;
    larger.setPointSizeF(22);
    QFont bold = body;
    bold.setBold(true);
    const QFont code(u"DejaVu Sans Mono"_s);
    const MarkdownTable::Metrics kept = MarkdownTable::Metrics::textLayout();
    const auto measured = [&](const QString &text, qreal width, const MarkdownTable::Metrics &metrics,
                              const QFont &font) {
        MarkdownTable table = MarkdownTable::findAll(text).first();
        table.measure(font, font, code, Qt::black, Qt::blue, width, metrics);
        return table;
    };
    const QString text = u"| a | b |\n|---|---|\n| **x** | some longer words here |"_s;
    const QString changed = u"| a | b |\n|---|---|\n| **x** | some much longer words here |"_s;
    for (int round = 0; round < 2; ++round) {
        for (const QFont &font : {body, larger, bold}) {
            SCOPED_TRACE(font.toString().toStdString());
            const auto fresh = [&](const QString &t, qreal width) {
                return measured(t, width, MarkdownTable::Metrics::textLayout(), font);
            };
            EXPECT_EQ(measured(text, 5000, kept, font), fresh(text, 5000));
            EXPECT_EQ(measured(text, 150, kept, font), fresh(text, 150));
            EXPECT_EQ(measured(changed, 5000, kept, font), fresh(changed, 5000));
        }
    }
}

} // namespace
