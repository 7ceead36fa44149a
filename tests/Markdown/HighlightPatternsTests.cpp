/*
 * Compares hand-written pattern readers with a regular expression engine that runs the pattern
 * each reader stands for. Both sides are reduced to lists of start and end pairs, so one equality
 * covers the number, order and position of the matches and the groups that took no part. Seeded
 * random texts search for disagreements, while fixed texts keep hard cases in place. The export
 * readers go through a check taken from the fuzz target instead of the scanner table. The last
 * test states its expected range directly, because there the reader has to differ from the pattern
 * run over a whole text.
 */
#include "Markdown/HighlightPatterns.h"


#include "Platform/Regex.h"

#include "FuzzTargets.h"
#include "MarkdownTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;
namespace HP = wenk::HighlightPatterns;

namespace {

// Groups as the engine reports them: start and end, -1 for a group that took no part.
using Groups = QList<std::pair<qsizetype, qsizetype>>;

QList<Groups> engineMatches(QStringView pattern, const QString &text, int groups)
{
    // With this option ^ and $ match at line breaks inside the text too. Without it, line patterns
    // such as the heading could match only at the ends of a multi-line text.
    const Regex re(pattern, Regex::AnchorsMatchLines);
    QList<Groups> out;
    re.forEachMatch(text, [&](const Regex::Match &m) {
        Groups g;
        // Group 0 is the whole match, so the loop includes the upper bound: 3 groups give four
        // pairs, 0 groups give one. Asking hasGroup first keeps an absent group, {-1, -1}, apart
        // from one that matched nothing at offset 4, {4, 4}.
        for (int i = 0; i <= groups; ++i) g.append(m.hasGroup(i) ? std::pair{m.start(i), m.end(i)} : std::pair{-1LL, -1LL});
        out.append(g);
        return true;
    });
    return out;
}

// Brings the reader's matches into the form engineMatches returns. The readers store a location
// and a length, so end() is taken to get the engine's start and end: location 5 with length 8
// becomes {5, 13}.
QList<Groups> scannerMatches(const QList<HP::Match> &matches, int groups)
{
    QList<Groups> out;
    for (const HP::Match &m : matches) {
        Groups g;
        for (int i = 0; i <= groups; ++i)
            g.append(m.hasGroup(i) ? std::pair{m.group(i).location, m.group(i).end()} : std::pair{-1LL, -1LL});
        out.append(g);
    }
    return out;
}

QList<HP::Match> collect(void (*scan)(QStringView, const HP::Visit &), const QString &text)
{
    QList<HP::Match> out;
    scan(text, [&](const HP::Match &m) { out.append(m); });
    return out;
}

std::string shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out.toStdString();
}

// Texts made of the pieces the patterns care about: delimiters, brackets,
// blanks, every kind of line break, letters and digits beyond ASCII,
// combining marks and emoji (two UTF-16 units).
QString randomText(std::mt19937 &random, int pieces, const QStringList &more = {})
{
    static const QStringList common = {
        u"*"_s, u"**"_s, u"_"_s, u"__"_s, u"~~"_s, u"=="_s, u"["_s, u"]"_s, u"[["_s, u"]]"_s, u"("_s, u")"_s,
        u"]("_s, u"|"_s, u"!"_s, u"<"_s, u">"_s, u"\""_s, u"#"_s, u"@"_s, u"@today"_s, u"@due("_s, u"@every"_s,
        u"http://"_s, u"https://x.y"_s, u"-"_s, u"+"_s, u"1."_s, u"\u0663."_s, u"---"_s, u"`"_s, u" "_s, u"  "_s,
        u"\t"_s, u"\n"_s, u"\r\n"_s, u"\r"_s, u"\u2028"_s, u"\u2029"_s, u"\u0085"_s, u"\u000B"_s, u"a"_s, u"x"_s,
        u"X"_s, u"word"_s, u"\u00e9"_s, u"\u0301"_s, u"\u200D"_s, u"9"_s, u"\U0001F600"_s, u"\U0001D7CE"_s, u"."_s,
        u","_s, u"?"_s, u"'"_s, u"\\"_s, u"[ ]"_s, u"[x]"_s, u"- [ ] "_s, u"> "_s, u"# "_s, u"###### "_s, u"![a](b)"_s,
        u"\u00a0"_s, u"\u3000"_s, QString(QChar(0xD800)),
    };
    // Extra pieces join the common ones rather than replace them, so special delimiters still meet
    // line breaks, blanks and the lone surrogate.
    const QStringList alphabet = common + more;
    // The distribution includes both bounds, hence the size less one; the size itself would index
    // past the end.
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    QString text;
    for (int i = 0; i < pieces; ++i) text += alphabet.at(pick(random));
    return text;
}

// One row of the comparison: a pattern for the engine and the reader that has to agree with it.
// The pattern is a view and owns nothing, so it must point at text that outlives the row, as the
// pattern constants do.
struct Scanner {
    const char *name;
    QStringView pattern;
    // Counts the capture groups without group 0. Too low a number would leave the later groups
    // uncompared on both sides.
    int groups;
    std::function<QList<HP::Match>(const QString &)> scan;
};

QList<Scanner> scanners()
{
    // The block readers share one call that fills several lists, so a pointer to member chooses
    // the list for a row. The inner lambda returns by value, which keeps the list alive after the
    // temporary BlockMatches is gone.
    const auto block = [](QList<HP::Match> HP::BlockMatches::*list) {
        return [list](const QString &text) { return HP::blockMatches(text).*list; };
    };
    // Inline readers report through a visitor, so collect turns each of them into a function that
    // returns a list, the same shape as the block readers.
    const auto inlineScan = [](void (*scan)(QStringView, const HP::Visit &)) {
        return [scan](const QString &text) { return collect(scan, text); };
    };
    return {
        {"heading", HP::headingPattern, 3, block(&HP::BlockMatches::headings)},
        {"quote", HP::quotePattern, 2, block(&HP::BlockMatches::quotes)},
        {"bullet", HP::bulletPattern, 3, block(&HP::BlockMatches::bullets)},
        {"numbered", HP::numberedPattern, 3, block(&HP::BlockMatches::numbered)},
        {"task", HP::taskPattern, 5, block(&HP::BlockMatches::tasks)},
        {"rule", HP::rulePattern, 0, block(&HP::BlockMatches::rules)},
        {"bold", HP::boldPattern, 2, inlineScan(HP::bold)},
        {"italic", HP::italicPattern, 2, inlineScan(HP::italic)},
        {"strike", HP::strikePattern, 2, inlineScan(HP::strike)},
        {"highlight", HP::highlightPattern, 2, inlineScan(HP::highlight)},
        {"bare URL", HP::bareURLPattern, 0, inlineScan(HP::bareURLs)},
        {"link", HP::linkPattern, 4, inlineScan(HP::links)},
        {"wiki link", HP::wikiLinkPattern, 2, inlineScan(HP::wikiLinks)},
        {"task marker", HP::lineTaskMarkerPattern, 3, inlineScan(HP::taskMarkers)},
        {"image line", HP::imageLinePattern, 3, inlineScan(HP::imageLines)},
    };
}

TEST(HighlightPatterns, ReadByHandAsTheEngineReadsThePatterns)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced with
    // the same standard library.
    std::mt19937 random(20261216);
    const QList<Scanner> all = scanners();
    for (int round = 0; round < test::rounds(3000); ++round) {
        // The length cycles from 1 to 40 pieces: round 0 takes 1, round 39 takes 40 and round 40
        // takes 1 again. Short texts give failures that are easy to read, long ones let constructs
        // overlap.
        const QString text = randomText(random, 1 + round % 40);
        for (const Scanner &s : all) {
            // ASSERT ends the test at the first disagreement, so the log shows one text and one
            // pattern instead of thousands.
            ASSERT_EQ(scannerMatches(s.scan(text), s.groups), engineMatches(s.pattern, text, s.groups))
                << s.name << " on \"" << shown(text) << "\"";
        }
    }
}

TEST(HighlightPatterns, CasesThatTookReadingByHandWrongOnce)
{
    // Each text is given to all the scanners, not just the one it was written for, so a line may
    // hold several constructs side by side.
    const QString texts[] = {
        u"-  [ ] two blanks: the bullet gives one back"_s,
        u"**a**b** __c__"_s,
        u"a *b* c_d_ *e*f"_s,
        u"see http://x.org/a. and (http://y.org) and xhttp://z.org \u0301http://w.org"_s,
        u"[a](b \"t\") [c](d\n\n  \"e\") [f](g h)"_s,
        u"[[a|b]] [[a|]] [[|b]] [[a]b]]"_s,
        u"\U0001F600**\U0001F600**"_s,
        u"x\r\n# h\u2028> q\r- [x] done\u2029---"_s,
        u"\u0663\u0664. n"_s,
        u"@due(2026\n) @today\u0301 @todayx @every(week)"_s,
        u"  ![alt](a.png \"t\")  \n[![a](b)](c)"_s,
    };
    for (const QString &text : texts)
        for (const Scanner &s : scanners())
            EXPECT_EQ(scannerMatches(s.scan(text), s.groups), engineMatches(s.pattern, text, s.groups))
                << s.name << " on \"" << shown(text) << "\"";
}

// ---- The export's inline patterns

// The fuzz target's check: each export reader against the engine.
void expectExportReadersAsEngine(const QString &text)
{
    // The reader's name is the result when one disagrees, so the failure message shows it. ASSERT
    // leaves only this helper, not the test that called it: the callers' loops go on with the next
    // text.
    ASSERT_EQ(fuzz::disagreeingExportReader(text), QString()) << "on \"" << shown(text) << "\"";
}

TEST(ExportPatterns, ReadByHandAsTheEngineReadsThePatterns)
{
    static const QStringList exportPieces = {
        u"***"_s, u"___"_s, u"``"_s, u"```"_s, u"!["_s, u"<http:"_s, u"<https:"_s, u"mailto:"_s, u"<file:"_s,
        u"<>"_s, u"[]"_s, u"[a]"_s, u"](<"_s, u" \"t\")"_s, u"*a _b "_s, u"==a "_s, u"\\*"_s, u"a_b"_s,
    };
    std::mt19937 random(20261217);
    for (int round = 0; round < test::rounds(3000); ++round)
        expectExportReadersAsEngine(randomText(random, 1 + round % 40, exportPieces));
}

TEST(ExportPatterns, CasesThatNeedEveryWayOfTheEngine)
{
    const QString texts[] = {
        u"```a` ``b`` `c``"_s,                           // a failed run retries one backtick shorter
        u"![a](<>) ![b](<) ![c](<d>) ![e](f \"t\")x"_s,  // "<" given back to the address
        u"[a [b] c](d) [[e](f) [g]h](i) [](j) [k](l \"m\")"_s,
        u"<http:a <https:b> <mailto:c d> <file:e>"_s,
        u"***a*** ___b___ **c__ __d__e \\*f* _g_h *i**"_s,
        u"\U0001F600**\U0001F600** ==\u2028a== ~~b~~"_s,
    };
    for (const QString &text : texts) expectExportReadersAsEngine(text);
}

TEST(HighlightPatterns, TaskMarkersStayOnTheirLine)
{
    // The model's pattern, run over the whole text, would take the line
    // breaks above a marker, and an unclosed "@due(" up to the next ")".
    const QString text = u"one\n\n  @today\n@due(x\ny) z"_s;
    const QList<HP::Match> found = collect(HP::taskMarkers, text);
    // This has to be an ASSERT, since first() must not be called on an empty list. The count of
    // one also shows that "@due(x" is not closed by the ")" on the next line.
    ASSERT_EQ(found.size(), 1);
    // The two line breaks are at 3 and 4, the blanks at 5 and 6, and "@today" takes 7 to 12, which
    // gives location 5 and length 8.
    EXPECT_EQ(found.first().whole, (HP::TextRange{5, 8})); // the blanks before it on its own line
}

} // namespace
