#include "Markdown/HighlightPatterns.h"

#include "Model/Blanks.h"
#include "Model/WikiLinks.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <unicode/uchar.h>

namespace wenk::HighlightPatterns {

namespace {

using Text::codePointAt;
using Text::codePointBefore;

constexpr TextRange none{-1, 0};

bool isTerminator(QChar c) { return Regex::isLineTerminator(c.unicode()); }
bool isSpace(char32_t c) { return Regex::isSpaceCharacter(c); }
bool isWord(char32_t c) { return Regex::isWordCharacter(c); }
using Blanks::isSpaceOrTab;

Match makeMatch(qsizetype start, qsizetype end)
{
    Match m;
    m.whole = {start, end - start};
    m.groups.fill(none);
    return m;
}

void setGroup(Match &m, int n, qsizetype start, qsizetype end) { m.groups[std::size_t(n - 1)] = {start, end - start}; }

// The first position at or after a query where a fixed test holds, for
// queries that never go back: an answer serves every later query up to it,
// so a walk of the text reads each unit once however often it asks.
class NextWhere {
public:
    template <typename Test>
    qsizetype find(QStringView t, qsizetype from, Test test)
    {
        if (m_from >= 0 && from >= m_from && from <= m_at) return m_at;
        qsizetype at = from;
        while (at < t.size() && !test(at)) ++at;
        m_from = from;
        m_at = at;
        return at;
    }

private:
    qsizetype m_from = -1;
    qsizetype m_at = -1;
};

// The next position at or after `from` that holds `c`, for queries that never go back.
class NextChar {
public:
    explicit NextChar(QChar c) : m_c(c) {}
    qsizetype find(QStringView t, qsizetype from)
    {
        if (m_at < from && m_at != t.size()) {
            m_at = t.indexOf(m_c, from);
            if (m_at < 0) m_at = t.size();
        }
        return m_at;
    }

private:
    QChar m_c;
    qsizetype m_at = -1;
};

// ---- block patterns, one line at a time

// "(.*)$": the rest of the line, which is all of it.
void headingLine(QStringView t, qsizetype start, qsizetype end, QList<Match> &out)
{
    qsizetype i = start;
    while (i < end && t[i] == u'#') ++i;
    const qsizetype hashes = i - start;
    if (hashes < 1 || hashes > 6 || i == end || !isSpaceOrTab(t[i])) return;
    const qsizetype blanks = i;
    while (i < end && isSpaceOrTab(t[i])) ++i;
    Match m = makeMatch(start, end);
    setGroup(m, 1, start, blanks);
    setGroup(m, 2, blanks, i);
    setGroup(m, 3, i, end);
    out.append(m);
}

void quoteLine(QStringView t, qsizetype start, qsizetype end, QList<Match> &out)
{
    if (t[start] != u'>') return;
    const qsizetype marker = start + 1 < end && isSpaceOrTab(t[start + 1]) ? start + 2 : start + 1;
    Match m = makeMatch(start, end);
    setGroup(m, 1, start, marker);
    setGroup(m, 2, marker, end);
    out.append(m);
}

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
    if (i == blanksStart) return;
    const qsizetype blanksEnd = i;

    // The bullet's look-ahead refuses a box; with two blanks or more the
    // engine gives one back and the look-ahead then sees a blank.
    qsizetype bulletBlanksEnd = blanksEnd;
    if (isBox(t, blanksEnd, end)) bulletBlanksEnd = blanksEnd - blanksStart >= 2 ? blanksEnd - 1 : -1;
    if (bulletBlanksEnd >= 0) {
        Match m = makeMatch(start, bulletBlanksEnd);
        setGroup(m, 1, start, marker);
        setGroup(m, 2, marker, marker + 1);
        setGroup(m, 3, blanksStart, bulletBlanksEnd);
        out.bullets.append(m);
    }

    if (!isBox(t, blanksEnd, end)) return;
    const qsizetype boxEnd = blanksEnd + 3;
    qsizetype restEnd = -1;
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
    const char32_t c = codePointAt(t.first(end), i, units);
    if (c >= u'0' && c <= u'9') return 1;
    return c >= 0x80 && u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER ? units : 0;
}

void numberedLine(QStringView t, qsizetype start, qsizetype end, qsizetype indentEnd, QList<Match> &out)
{
    qsizetype i = indentEnd;
    for (qsizetype units = digitUnits(t, i, end); units > 0; units = digitUnits(t, i, end)) i += units;
    if (i == indentEnd || i == end || t[i] != u'.') return;
    const qsizetype point = i + 1;
    i = point;
    while (i < end && isSpaceOrTab(t[i])) ++i;
    if (i == point) return;
    Match m = makeMatch(start, i);
    setGroup(m, 1, start, indentEnd);
    setGroup(m, 2, indentEnd, point);
    setGroup(m, 3, point, i);
    out.append(m);
}

void ruleLine(QStringView t, qsizetype start, qsizetype end, QList<Match> &out)
{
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
        qsizetype end = start;
        while (end < n && !isTerminator(t[end])) ++end;
        if (end > start) {
            qsizetype indentEnd = start;
            while (indentEnd < end && isSpaceOrTab(t[indentEnd])) ++indentEnd;
            const QChar first = t[start];
            if (first == u'#') headingLine(t, start, end, out.headings);
            else if (first == u'>') quoteLine(t, start, end, out.quotes);
            if (indentEnd < end) {
                const QChar marker = t[indentEnd];
                if (marker == u'-' || marker == u'*' || marker == u'+') listLine(t, start, end, indentEnd, out);
                else numberedLine(t, start, end, indentEnd, out.numbered);
            }
            ruleLine(t, start, end, out.rules);
        }
        // The engine's "^" also stands between a CR and its LF, where no block pattern matches.
        start = end + 1;
    }
    return out;
}

namespace {

// An emphasis opened at `open`, its text from `inner` to the closing
// delimiter found at `close`: a match when the text stays on one line. Where
// the search goes on.
qsizetype enclosed(QStringView t, qsizetype open, qsizetype inner, qsizetype close, qsizetype closeLength,
                   NextWhere &lineEnd, const Visit &visit)
{
    const qsizetype end = lineEnd.find(t, inner, [&](qsizetype i) { return isTerminator(t[i]); });
    if (close >= end) return open + 1;
    Match m = makeMatch(open, close + closeLength);
    setGroup(m, 1, open, inner);
    setGroup(m, 2, inner, close);
    visit(m);
    return close + closeLength;
}

// (D)(?=\S)(.+?)(?<=\S)D for each two-unit delimiter D given.
void delimited(QStringView t, std::initializer_list<QStringView> delimiters, const Visit &visit)
{
    struct Kind {
        QStringView delimiter;
        NextChar first;
        NextWhere closer; // the next D with no white space just before it
    };
    QList<Kind> kinds;
    for (QStringView d : delimiters) kinds.append(Kind{d, NextChar(d[0]), {}});
    NextWhere lineEnd;
    const qsizetype n = t.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype s = n;
        Kind *kind = nullptr;
        for (Kind &k : kinds) {
            // The next place where the whole delimiter stands.
            qsizetype at = k.first.find(t, pos);
            while (at < n && !(at + 1 < n && t[at + 1] == k.delimiter[1])) at = k.first.find(t, at + 1);
            if (at < s) {
                s = at;
                kind = &k;
            }
        }
        if (!kind) return;
        const qsizetype inner = s + 2;
        qsizetype units = 0;
        if (inner >= n || isSpace(codePointAt(t, inner, units))) {
            pos = s + 1;
            continue;
        }
        const QStringView d = kind->delimiter;
        const qsizetype close = kind->closer.find(t, inner + units, [&](qsizetype e) {
            return e + 1 < n && t[e] == d[0] && t[e + 1] == d[1] && !isSpace(t[e - 1].unicode());
        });
        pos = enclosed(t, s, inner, close, 2, lineEnd, visit);
    }
}

bool isStarOrWord(char32_t c) { return c == u'*' || isWord(c); }
bool isSpaceStarOrUnderscore(char32_t c) { return c == u'*' || c == u'_' || isSpace(c); }

} // namespace

void bold(QStringView text, const Visit &visit) { delimited(text, {u"**", u"__"}, visit); }
void strike(QStringView text, const Visit &visit) { delimited(text, {u"~~"}, visit); }
void highlight(QStringView text, const Visit &visit) { delimited(text, {u"=="}, visit); }

void italic(QStringView t, const Visit &visit)
{
    const qsizetype n = t.size();
    NextChar stars(u'*'), underscores(u'_');
    // A closing c: no white space, "*" or "_" before it; no "*" or word character after it.
    const auto closes = [&](qsizetype e, QChar c) {
        if (t[e] != c || isSpaceStarOrUnderscore(codePointBefore(t, e))) return false;
        qsizetype units = 0;
        return e + 1 == n || !isStarOrWord(codePointAt(t, e + 1, units));
    };
    NextWhere starCloser, underscoreCloser, lineEnd;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype s = std::min(stars.find(t, pos), underscores.find(t, pos));
        if (s >= n) return;
        const QChar c = t[s];
        const qsizetype inner = s + 1;
        qsizetype units = 0;
        if ((s > 0 && isStarOrWord(codePointBefore(t, s))) || inner >= n
            || isSpaceStarOrUnderscore(codePointAt(t, inner, units))) {
            pos = s + 1;
            continue;
        }
        NextWhere &closer = c == u'*' ? starCloser : underscoreCloser;
        const qsizetype close = closer.find(t, inner + units, [&](qsizetype e) { return closes(e, c); });
        pos = enclosed(t, s, inner, close, 1, lineEnd, visit);
    }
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
        const qsizetype end = runEnd.find(t, body, [&](qsizetype i) {
            // A low surrogate never stops the run: white space and the stops are all BMP.
            return isURLStop(t[i].unicode());
        });
        // The last character may not be a trailer, and it may not be the run's first.
        qsizetype last = end;
        while (last > body && isURLTrailer(t[last - 1])) --last;
        qsizetype lastStart = last - 1;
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
        const qsizetype close = labelEnd.find(t, s + 1, [&](qsizetype i) { return t[i] == u']' || t[i] == u'\n'; });
        if (close == s + 1 || close + 1 >= n || t[close] != u']' || t[close + 1] != u'(') {
            s = t.indexOf(u'[', s + 1);
            continue;
        }
        if (close != seenClose) {
            seenClose = close;
            seenEnd = -1;
            const qsizetype target = close + 2;
            const qsizetype tEnd = targetEnd.find(t, target, [&](qsizetype i) {
                return t[i] == u')' || isSpace(t[i].unicode());
            });
            seenTargetEnd = tEnd;
            if (tEnd > target && tEnd < n) {
                if (t[tEnd] == u')') {
                    seenEnd = tEnd + 1;
                } else {
                    const qsizetype quote = spaceEnd.find(t, tEnd, [&](qsizetype i) { return !isSpace(t[i].unicode()); });
                    if (quote < n && t[quote] == u'"') {
                        const qsizetype q = titleEnd.find(t, quote + 1, [&](qsizetype i) {
                            return t[i] == u'"' || t[i] == u'\n';
                        });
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
        setGroup(m, 4, close + 2, seenTargetEnd);
        visit(m);
        s = t.indexOf(u'[', seenEnd);
    }
}

void wikiLinks(QStringView t, const Visit &visit)
{
    WikiLinks::forEach(t, [&](const WikiLinks::Link &link) {
        Match m = makeMatch(link.start, link.end);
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
        Match m = makeMatch(0, 0);
        qsizetype end = -1;
        for (QStringView word : words) {
            if (after.startsWith(word) && wordEndsAt(t, at + 1 + word.size())) {
                end = at + 1 + word.size();
                setGroup(m, 1, at + 1, end);
                break;
            }
        }
        if (end < 0) {
            for (QStringView name : names) {
                const qsizetype open = at + 1 + name.size();
                if (!after.startsWith(name) || open >= n || t[open] != u'(') continue;
                const qsizetype close = closeOrEnd.find(t, open + 1, [&](qsizetype i) {
                    return t[i] == u')' || isTerminator(t[i]);
                });
                if (close < n && t[close] == u')') {
                    end = close + 1;
                    setGroup(m, 2, at + 1, open);
                    setGroup(m, 3, open + 1, close);
                }
                break;
            }
        }
        if (end < 0) continue;
        qsizetype start = at;
        while (start > last && isSpace(t[start - 1].unicode()) && !isTerminator(t[start - 1])) --start;
        m.whole = {start, end - start};
        visit(m);
        last = end;
        at = end - 1;
    }
}

void imageLines(QStringView t, const Visit &visit)
{
    static const Regex pattern(imageLinePattern, Regex::AnchorsMatchLines);
    qsizetype at = Text::indexOfShort(t, u"![");
    if (at < 0) return;
    const QString text = t.toString();
    // A match never crosses a line feed: read only the lines that can hold one.
    while (at >= 0) {
        const qsizetype lineStart = t.lastIndexOf(u'\n', at) + 1;
        qsizetype lineEnd = t.indexOf(u'\n', at);
        if (lineEnd < 0) lineEnd = t.size();
        pattern.forEachMatchIn(text, lineStart, lineEnd - lineStart, [&](const Regex::Match &rm) {
            Match m = makeMatch(rm.start(), rm.end());
            for (int g = 1; g <= 3; ++g)
                if (rm.hasGroup(g)) setGroup(m, g, rm.start(g), rm.end(g));
            visit(m);
            return true;
        });
        at = Text::indexOfShort(t, u"![", lineEnd);
    }
}

} // namespace wenk::HighlightPatterns
