/*
 * Finds the highlighter's Markdown constructs by scanning UTF-16 positions and reports each as a
 * Match whose groups mark the parts inside it. Block constructs come from one walk that cuts the
 * text into lines and hands each line to small readers, which append to the lists of a
 * BlockMatches. Inline constructs go one by one to the caller's visitor; the scans written out
 * here resume at the end of a match, so their matches do not overlap. Whole-line images alone are
 * matched by the regular expression engine, and only on lines that can hold one.
 */
#include "Markdown/HighlightPatterns.h"

#include "Markdown/ForwardSearch.h"

#include "Platform/Blanks.h"
#include "Model/WikiLinks.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/TextScan.h"

#include <unicode/uchar.h>

namespace wenk::HighlightPatterns {

namespace {

using Text::codePointAt;
using Text::codePointBefore;


// Line terminators all lie in the BMP, so one UTF-16 unit is enough here. The two tests below take
// a whole code point, because a letter may be a surrogate pair.
bool isTerminator(QChar c) { return Regex::isLineTerminator(c.unicode()); }
bool isSpace(char32_t c) { return Regex::isSpaceCharacter(c); }
bool isWord(char32_t c) { return Regex::isWordCharacter(c); }
using Blanks::isSpaceOrTab;

// Positions are half-open: `end` is the first unit after the match.
Match makeMatch(qsizetype start, qsizetype end) { return Match::spanning(start, end); }
void setGroup(Match &m, int n, qsizetype start, qsizetype end) { m.setGroup(n, start, end); }

using ForwardSearch::NextChar;
using ForwardSearch::NextWhere;

// ---- block patterns, one line at a time

// "(.*)$": the rest of the line, which is all of it.
void headingLine(QStringView t, qsizetype start, qsizetype end, QList<Match> &out)
{
    qsizetype i = start;
    while (i < end && t[i] == u'#') ++i;
    // "## Title" gives 2 hashes, then groups 0-2, 2-3 and 3-8. Seven hashes are no heading, and
    // neither is "#" with nothing after it, since a blank must follow.
    const qsizetype hashes = i - start;
    if (hashes < 1 || hashes > 6 || i == end || !isSpaceOrTab(t[i])) return;
    const qsizetype blanks = i;
    while (i < end && isSpaceOrTab(t[i])) ++i;
    Match m = makeMatch(start, end);
    setGroup(m, 1, start, blanks);
    setGroup(m, 2, blanks, i);
    // For "# " this group is empty but still took part: its location is set, which hasGroup tells
    // apart from -1.
    setGroup(m, 3, i, end);
    out.append(m);
}

// Reads t[start] unchecked, so the line must not be empty; blockMatches sees to that.
void quoteLine(QStringView t, qsizetype start, qsizetype end, QList<Match> &out)
{
    if (t[start] != u'>') return;
    // One blank at most belongs to the marker; further blanks stay in the quoted text. A lone ">"
    // leaves group 2 empty.
    const qsizetype marker = start + 1 < end && isSpaceOrTab(t[start + 1]) ? start + 2 : start + 1;
    Match m = makeMatch(start, end);
    setGroup(m, 1, start, marker);
    setGroup(m, 2, marker, end);
    out.append(m);
}

// Whether "[ ]", "[x]" or "[X]" stands at `i`, wholly before the end of the line.
bool isBox(QStringView t, qsizetype i, qsizetype end)
{
    return i + 2 < end && t[i] == u'[' && (t[i + 1] == u' ' || t[i + 1] == u'x' || t[i + 1] == u'X')
        && t[i + 2] == u']';
}

// Bullets and to-dos share their start: indent, marker, blanks.
void listLine(QStringView t, qsizetype start, qsizetype end, qsizetype indentEnd, BlockMatches &out)
{
    const qsizetype marker = indentEnd;
    const qsizetype blanksStart = marker + 1;
    qsizetype i = blanksStart;
    while (i < end && isSpaceOrTab(t[i])) ++i;
    // Without a blank after it the marker opens no item, so "**bold**" and "---" leave here.
    if (i == blanksStart) return;
    const qsizetype blanksEnd = i;

    // The bullet's look-ahead refuses a box; with two blanks or more the
    // engine gives one back and the look-ahead then sees a blank.
    qsizetype bulletBlanksEnd = blanksEnd;
    // "- [ ]" has one blank and yields no bullet (-1). "-  [ ]" has two, so the bullet ends at 2
    // instead of 3, and the line is reported as a task as well.
    if (isBox(t, blanksEnd, end)) bulletBlanksEnd = blanksEnd - blanksStart >= 2 ? blanksEnd - 1 : -1;
    if (bulletBlanksEnd >= 0) {
        Match m = makeMatch(start, bulletBlanksEnd);
        setGroup(m, 1, start, marker);
        setGroup(m, 2, marker, marker + 1);
        setGroup(m, 3, blanksStart, bulletBlanksEnd);
        out.bullets.append(m);
    }

    if (!isBox(t, blanksEnd, end)) return;
    // A box is three units wide. In "- [x] a" it runs from 2 to 5, group 4 is the "x" at 3, and
    // group 5 runs from 5 to 7.
    const qsizetype boxEnd = blanksEnd + 3;
    qsizetype restEnd = -1;
    // After the box comes either a blank or the end of the line: "- [x]a" is no task. Group 5
    // takes no part when the line ends at the box.
    if (boxEnd < end && isSpaceOrTab(t[boxEnd])) restEnd = end;
    else if (boxEnd != end) return;
    Match m = makeMatch(start, restEnd >= 0 ? restEnd : boxEnd);
    setGroup(m, 1, start, marker);
    setGroup(m, 2, marker, blanksEnd);
    setGroup(m, 3, blanksEnd, boxEnd);
    setGroup(m, 4, blanksEnd + 1, blanksEnd + 2);
    if (restEnd >= 0) setGroup(m, 5, boxEnd, restEnd);
    out.tasks.append(m);
}

// "\d": any decimal digit, not only ASCII ones.
qsizetype digitUnits(QStringView t, qsizetype i, qsizetype end)
{
    if (i >= end) return 0;
    qsizetype units = 0;
    // The view is cut at `end` so that a surrogate pair is not read across the end of the line.
    const char32_t c = codePointAt(t.first(end), i, units);
    if (c >= u'0' && c <= u'9') return 1;
    return c >= 0x80 && u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER ? units : 0;
}

void numberedLine(QStringView t, qsizetype start, qsizetype end, qsizetype indentEnd, QList<Match> &out)
{
    qsizetype i = indentEnd;
    // Steps by the width of each digit, since digits outside the BMP take two units.
    for (qsizetype units = digitUnits(t, i, end); units > 0; units = digitUnits(t, i, end)) i += units;
    if (i == indentEnd || i == end || t[i] != u'.') return;
    const qsizetype point = i + 1;
    i = point;
    while (i < end && isSpaceOrTab(t[i])) ++i;
    if (i == point) return;
    // The match stops after the blanks, leaving out the item's text: "12. a" matches 0-4, with
    // "12." as group 2.
    Match m = makeMatch(start, i);
    setGroup(m, 1, start, indentEnd);
    setGroup(m, 2, indentEnd, point);
    setGroup(m, 3, point, i);
    out.append(m);
}

void ruleLine(QStringView t, qsizetype start, qsizetype end, QList<Match> &out)
{
    // The mark must be the line's first unit and repeat without gaps, so an indented "---" and "-
    // - -" are no rules.
    const QChar c = t[start];
    if (c != u'-' && c != u'*' && c != u'_') return;
    qsizetype i = start;
    while (i < end && t[i] == c) ++i;
    if (i - start < 3) return;
    while (i < end && isSpaceOrTab(t[i])) ++i;
    if (i == end) out.append(makeMatch(start, end));
}

} // namespace

BlockMatches blockMatches(QStringView t)
{
    BlockMatches out;
    const qsizetype n = t.size();
    for (qsizetype start = 0; start < n;) {
        // The search returns a negative value when no terminator follows; the last line then ends
        // with the text.
        qsizetype end = Text::indexOfRare(t, start, [](char16_t u) { return isTerminator(QChar(u)); });
        if (end < 0) end = n;
        // Empty lines are skipped, and the readers rely on it when they look at the first unit.
        if (end > start) {
            qsizetype indentEnd = start;
            while (indentEnd < end && isSpaceOrTab(t[indentEnd])) ++indentEnd;
            const QChar first = t[start];
            // Headings and quotes are tested at the line's start, so any indent rules them out.
            // Lists are tested after the indent.
            if (first == u'#') headingLine(t, start, end, out.headings);
            else if (first == u'>') quoteLine(t, start, end, out.quotes);
            if (indentEnd < end) {
                const QChar marker = t[indentEnd];
                if (marker == u'-' || marker == u'*' || marker == u'+') listLine(t, start, end, indentEnd, out);
                else numberedLine(t, start, end, indentEnd, out.numbered);
            }
            // Tried on every line that is not empty, whatever the other readers found.
            ruleLine(t, start, end, out.rules);
        }
        // The engine's "^" also stands between a CR and its LF, where no block pattern matches.
        start = end + 1;
    }
    return out;
}

namespace {

// Whether `c` belongs to at least one of the classes set in the bit mask; an empty mask refuses
// nothing.
bool inClasses(char32_t c, unsigned classes)
{
    return ((classes & Delimiter::space) && isSpace(c)) || ((classes & Delimiter::word) && isWord(c))
        || ((classes & Delimiter::star) && c == u'*') || ((classes & Delimiter::underscore) && c == u'_')
        || ((classes & Delimiter::backslash) && c == u'\\');
}

} // namespace

void delimitedSpans(QStringView t, std::initializer_list<Delimiter> delimiters, const Visit &visit)
{
    struct Kind {
        Delimiter d;
        // Each kind keeps its own finders for the whole call, because the places they look for
        // depend on its mark and classes.
        NextWhere mark;   // the next place where the whole mark stands
        NextWhere closer; // the next mark that may close a span of this kind
    };
    QList<Kind> kinds;
    for (const Delimiter &d : delimiters) kinds.append(Kind{d, {}, {}});
    NextWhere lineEnd;
    const qsizetype n = t.size();
    // The first unit alone rules out nearly every place, without a call.
    const auto markAt = [&](const Kind &k, qsizetype i) {
        return t[i] == k.d.mark[0] && (k.d.mark.size() == 1 || t.sliced(i).startsWith(k.d.mark));
    };
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype s = n;
        for (Kind &k : kinds)
            s = std::min(s, k.mark.findAt(t, pos, k.d.mark[0], [&](qsizetype i) { return markAt(k, i); }));
        if (s >= n) return;
        // If no kind opens a span here, the search goes on one unit further, so a longer run of
        // marks is tried at each of its units.
        pos = s + 1;
        // Kinds whose marks stand at the same place are tried in their order, as alternatives are.
        for (Kind &k : kinds) {
            const qsizetype m = k.d.mark.size();
            if (!markAt(k, s)) continue;
            // At the start of the text no character stands before the mark, so nothing can refuse
            // it.
            if (s > 0 && inClasses(codePointBefore(t, s), k.d.notBefore)) continue;
            const qsizetype inner = s + m;
            qsizetype units = 0;
            if (inner >= n || inClasses(codePointAt(t, inner, units), k.d.notInside)) continue;
            // The search starts after the first inner character, so a span holds at least one.
            // Whether a place may close depends on that place alone, not on the opening mark. For
            // "**a**" inner is 2, the search starts at 3 and finds 3, and the match is 0-5.
            const qsizetype close = k.closer.findAt(t, inner + units, k.d.mark[0], [&](qsizetype e) {
                if (!markAt(k, e) || inClasses(codePointBefore(t, e), k.d.notInside)) return false;
                qsizetype after = 0;
                return e + m == n || !inClasses(codePointAt(t, e + m, after), k.d.notAfter);
            });
            // The span's text stays on one line.
            const qsizetype end = lineEnd.findRare(t, inner, [](char16_t u) { return isTerminator(QChar(u)); });
            // Covers both a closing mark on a later line and none at all. The next kind may still
            // match at this place.
            if (close >= end) continue;
            Match found = makeMatch(s, close + m);
            setGroup(found, 1, s, inner);
            setGroup(found, 2, inner, close);
            visit(found);
            // Continues past the closing mark, so it cannot open the next span.
            pos = close + m;
            break;
        }
    }
}

// The two marks are separate kinds, so "**a__" is no span: each is closed only by its own mark.
void bold(QStringView text, const Visit &visit) { delimitedSpans(text, {{u"**"}, {u"__"}}, visit); }
void strike(QStringView text, const Visit &visit) { delimitedSpans(text, {{u"~~"}}, visit); }
void highlight(QStringView text, const Visit &visit) { delimitedSpans(text, {{u"=="}}, visit); }

void italic(QStringView text, const Visit &visit)
{
    // Refusing words around the marks keeps "snake_case_name" plain. Refusing stars around and
    // inside keeps the marks of "**bold**" from opening an italic span.
    constexpr unsigned around = Delimiter::star | Delimiter::word;
    constexpr unsigned inside = Delimiter::space | Delimiter::star | Delimiter::underscore;
    delimitedSpans(text, {{u"*", around, inside, around}, {u"_", around, inside, around}}, visit);
}

namespace {

// "\b" as the engine reads it before a word character at `i`: the character
// before it, passing over combining marks and format characters, is no word
// character.
bool wordStartsAt(QStringView t, qsizetype i)
{
    while (i > 0) {
        const char32_t c = codePointBefore(t, i);
        if (!(u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR))
            return !isWord(c);
        // A code point above 0xFFFF takes two units, so the step back must cover both.
        i -= c > 0xFFFF ? 2 : 1;
    }
    return true;
}

// "\b" after a word character, before the character at `i`.
bool wordEndsAt(QStringView t, qsizetype i)
{
    if (i >= t.size()) return true;
    qsizetype units = 0;
    const char32_t c = codePointAt(t, i, units);
    // A combining mark or format character continues the word before it, so no word ends here.
    if (u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR)
        return false;
    return !isWord(c);
}

bool isURLStop(char32_t c)
{
    return c == u'<' || c == u'>' || c == u'(' || c == u')' || c == u'[' || c == u']' || isSpace(c);
}

bool isURLTrailer(QChar c)
{
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u'\'' || c == u'"';
}

} // namespace

void bareURLs(QStringView t, const Visit &visit)
{
    const qsizetype n = t.size();
    NextWhere runEnd;
    for (qsizetype s = Text::indexOfShort(t, u"http"); s >= 0;) {
        qsizetype body = -1;
        if (t.sliced(s + 4).startsWith(u"s://")) body = s + 8;
        else if (t.sliced(s + 4).startsWith(u"://")) body = s + 7;
        const bool opens = s == 0 || (t[s - 1] != u'(' && t[s - 1] != u'[' && t[s - 1] != u'<');
        if (body < 0 || !opens || !wordStartsAt(t, s)) {
            s = Text::indexOfShort(t, u"http", s + 1);
            continue;
        }
        // The run goes up to the first space, bracket or angle sign; the punctuation at its end is
        // taken off below.
        const qsizetype end = runEnd.find(t, body, [&](qsizetype i) {
            // A low surrogate never stops the run: white space and the stops are all BMP.
            return isURLStop(t[i].unicode());
        });
        // The last character may not be a trailer, and it may not be the run's first.
        qsizetype last = end;
        while (last > body && isURLTrailer(t[last - 1])) --last;
        qsizetype lastStart = last - 1;
        // Moves to the start of the last character when it is a surrogate pair, so that the next
        // test counts characters and not units.
        if (lastStart > body && t[lastStart].isLowSurrogate() && t[lastStart - 1].isHighSurrogate()) --lastStart;
        if (last == body || lastStart <= body) {
            s = Text::indexOfShort(t, u"http", s + 1);
            continue;
        }
        visit(makeMatch(s, last));
        s = Text::indexOfShort(t, u"http", last);
    }
    (void)n;
}

void links(QStringView t, const Visit &visit)
{
    const qsizetype n = t.size();
    NextWhere labelEnd, targetEnd, spaceEnd, titleEnd;
    // The part after "](" depends only on where the label ends: read once per label end.
    qsizetype seenClose = -1, seenEnd = -1, seenTargetEnd = -1;
    for (qsizetype s = t.indexOf(u'['); s >= 0 && s < n;) {
        // The label ends at the first "]" and may hold "[". A line feed before that, or an empty
        // label, means no link starts here.
        const qsizetype close = labelEnd.find(t, s + 1, [&](qsizetype i) { return t[i] == u']' || t[i] == u'\n'; });
        if (close == s + 1 || close + 1 >= n || t[close] != u']' || t[close + 1] != u'(') {
            s = t.indexOf(u'[', s + 1);
            continue;
        }
        // Many "[" may share one "]", as in "[[[a](b)". What follows it is the same for them all,
        // so a failure is remembered too, as seenEnd -1.
        if (close != seenClose) {
            seenClose = close;
            seenEnd = -1;
            const qsizetype target = close + 2;
            const qsizetype tEnd = targetEnd.find(t, target, [&](qsizetype i) {
                return t[i] == u')' || isSpace(t[i].unicode());
            });
            seenTargetEnd = tEnd;
            // An empty target is refused, and so is one that runs to the end of the text.
            if (tEnd > target && tEnd < n) {
                if (t[tEnd] == u')') {
                    seenEnd = tEnd + 1;
                } else {
                    // This white space may include line breaks, so a title can stand on a later
                    // line than its target.
                    const qsizetype quote = spaceEnd.find(t, tEnd, [&](qsizetype i) { return !isSpace(t[i].unicode()); });
                    if (quote < n && t[quote] == u'"') {
                        const qsizetype q = titleEnd.find(t, quote + 1, [&](qsizetype i) {
                            return t[i] == u'"' || t[i] == u'\n';
                        });
                        // The ")" must follow the closing quote at once. In "[a](b \"t\")" the
                        // target ends at 5, the quotes stand at 6 and 8, and the link ends at 10.
                        if (q + 1 < n && t[q] == u'"' && t[q + 1] == u')') seenEnd = q + 2;
                    }
                }
            }
        }
        if (seenEnd < 0) {
            s = t.indexOf(u'[', s + 1);
            continue;
        }
        Match m = makeMatch(s, seenEnd);
        setGroup(m, 1, s, s + 1);
        setGroup(m, 2, s + 1, close);
        setGroup(m, 3, close, seenEnd);
        // The target alone, without the title that group 3 also spans.
        setGroup(m, 4, close + 2, seenTargetEnd);
        visit(m);
        s = t.indexOf(u'[', seenEnd);
    }
}

void wikiLinks(QStringView t, const Visit &visit)
{
    WikiLinks::forEach(t, [&](const WikiLinks::Link &link) {
        Match m = makeMatch(link.start, link.end);
        // Skips the two opening brackets. A negative aliasStart means the link has no alias, and
        // group 2 then takes no part.
        setGroup(m, 1, link.start + 2, link.titleEnd);
        if (link.aliasStart >= 0) setGroup(m, 2, link.aliasStart, link.aliasEnd);
        visit(m);
    });
}

void taskMarkers(QStringView t, const Visit &visit)
{
    static constexpr QStringView words[] = {u"today", u"evening", u"someday"};
    static constexpr QStringView names[] = {u"when", u"remind", u"due", u"every"};
    const qsizetype n = t.size();
    NextWhere closeOrEnd;
    qsizetype last = 0; // where the previous match ended: the engine searches on from there
    for (qsizetype at = t.indexOf(u'@'); at >= 0 && at < n; at = t.indexOf(u'@', at + 1)) {
        const QStringView after = t.sliced(at + 1);
        // The whole range is filled in at the end, once the marker's end and the blanks before it
        // are known.
        Match m = makeMatch(0, 0);
        qsizetype end = -1;
        for (QStringView word : words) {
            // The word must end here, so "@todays" is no marker.
            if (after.startsWith(word) && wordEndsAt(t, at + 1 + word.size())) {
                end = at + 1 + word.size();
                setGroup(m, 1, at + 1, end);
                break;
            }
        }
        if (end < 0) {
            for (QStringView name : names) {
                const qsizetype open = at + 1 + name.size();
                // The parenthesis must follow the name directly: "@due (x)" is passed over.
                if (!after.startsWith(name) || open >= n || t[open] != u'(') continue;
                const qsizetype close = closeOrEnd.find(t, open + 1, [&](qsizetype i) {
                    return t[i] == u')' || isTerminator(t[i]);
                });
                // An argument left open on its line gives no match. An empty one, as in "@due()",
                // does, with group 3 empty.
                if (close < n && t[close] == u')') {
                    end = close + 1;
                    setGroup(m, 2, at + 1, open);
                    setGroup(m, 3, open + 1, close);
                }
                break;
            }
        }
        if (end < 0) continue;
        // Takes in the blanks before the "@", but not past the previous match, so that the two
        // cannot overlap. In "@today @evening" the matches are 0-6 and 6-15.
        qsizetype start = at;
        while (start > last && isSpace(t[start - 1].unicode()) && !isTerminator(t[start - 1])) --start;
        m.whole = {start, end - start};
        visit(m);
        last = end;
        // The loop searches from at + 1, which is now `end`, so an "@" inside an argument starts
        // no marker of its own.
        at = end - 1;
    }
}

void imageLines(QStringView t, const Visit &visit)
{
    // Built once, on the first call, and kept for later ones.
    static const Regex pattern(imageLinePattern, Regex::AnchorsMatchLines);
    qsizetype at = Text::indexOfShort(t, u"![");
    if (at < 0) return;
    // The text is copied only after a first "![" was found, so texts without images do not pay for
    // it.
    const QString text = t.toString();
    // A match never crosses a line feed: read only the lines that can hold one.
    while (at >= 0) {
        // lastIndexOf gives -1 when no line feed stands before, which makes the start 0.
        const qsizetype lineStart = t.lastIndexOf(u'\n', at) + 1;
        qsizetype lineEnd = t.indexOf(u'\n', at);
        if (lineEnd < 0) lineEnd = t.size();
        pattern.forEachMatchIn(text, lineStart, lineEnd - lineStart, [&](const Regex::Match &rm) {
            // The engine reads the whole text limited to a range, and its positions are used as
            // they are, without adding lineStart.
            Match m = makeMatch(rm.start(), rm.end());
            // Group 3 takes part only when the image is wrapped in a link: in "[![a](b)](c)" it is
            // "c".
            for (int g = 1; g <= 3; ++g)
                if (rm.hasGroup(g)) setGroup(m, g, rm.start(g), rm.end(g));
            visit(m);
            return true;
        });
        // Goes on from the end of this line, so a line that holds several "![" is read once.
        at = Text::indexOfShort(t, u"![", lineEnd);
    }
}

} // namespace wenk::HighlightPatterns
