#include "Model/TagParser.h"

#include "Model/CodeBlocks.h"

#include "Platform/Blanks.h"
#include "Model/WikiLinks.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <QSet>

#include <unicode/uchar.h>

using namespace Qt::StringLiterals;

namespace wenk::TagParser {

namespace {

// The patterns below are read by hand, as ICU reads these (tests compare
// them on random texts); a pattern engine visits every position of the text
// and this is the larger part of deriving a long note:
//   one word      (?<![\w#/&])#([\p{L}\p{N}_\-]+(?:/[\p{L}\p{N}_\-]+)*)
//   several words (?<![\w#/&])#([^\s#](?:[^#\n]*[^\s#\\])?)#(?=\s|$|[.,;:!?)])
//   inline code   `[^`\n]+`
//   link target   \]\([^)\n]*\)

using Text::codePointAt;
using Text::codePointBefore;

bool isSpace(char32_t c) { return Regex::isSpaceCharacter(c); }

// [\p{L}\p{N}_\-]
bool isNameChar(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}


// (?<![\w#/&]) before the "#" at `i`.
bool tagMayStartAt(QStringView t, qsizetype i)
{
    if (i == 0) return true;
    const char32_t c = codePointBefore(t, i);
    return c != u'#' && c != u'/' && c != u'&' && !Regex::isWordCharacter(c);
}

// Past the run of name characters from `i`.
qsizetype skipNameChars(QStringView t, qsizetype i)
{
    qsizetype units = 0;
    while (i < t.size() && isNameChar(codePointAt(t, i, units))) i += units;
    return i;
}

// The one-word tag whose "#" is at `i`: the end of its name, or -1.
qsizetype oneWordEnd(QStringView t, qsizetype i)
{
    if (!tagMayStartAt(t, i)) return -1;
    qsizetype end = skipNameChars(t, i + 1);
    if (end == i + 1) return -1;
    // Each "/" must lead to another segment; a trailing one stays out.
    while (end < t.size() && t[end] == u'/') {
        const qsizetype segmentEnd = skipNameChars(t, end + 1);
        if (segmentEnd == end + 1) break;
        end = segmentEnd;
    }
    return end;
}

// The several-word tag whose first "#" is at `i`: where its closing "#" is, or -1.
// The name cannot hold "#", so the closing one is the first after its first character.
qsizetype severalWordCloseAt(QStringView t, qsizetype i)
{
    if (i + 1 >= t.size() || !tagMayStartAt(t, i)) return -1;
    qsizetype units = 0;
    const char32_t first = codePointAt(t, i + 1, units);
    if (first == u'#' || isSpace(first)) return -1;
    const qsizetype rest = i + 1 + units;
    const qsizetype close = t.indexOf(u'#', rest);
    if (close < 0 || t.sliced(rest, close - rest).contains(u'\n')) return -1;
    if (close > rest) {
        const char32_t last = codePointBefore(t, close);
        if (last == u'\\' || isSpace(last)) return -1;
    }
    if (close + 1 == t.size()) return close;
    const char32_t next = codePointAt(t, close + 1, units);
    const bool closes = isSpace(next) || (next < 0x80 && QStringView(u".,;:!?)").contains(QChar(char16_t(next))));
    return closes ? close : -1;
}

// Each `open` (a one-unit opener at its start) through the first `close`
// after it, with no LF between; `minInside` units at least between them.
template <typename Visit>
void forEachDelimited(QStringView t, QStringView open, QChar close, qsizetype minInside, Visit visit)
{
    qsizetype from = Text::indexOfShort(t, open);
    while (from >= 0) {
        qsizetype stop = from + open.size();
        while (stop < t.size() && t[stop] != close && t[stop] != u'\n') ++stop;
        if (stop == t.size()) return; // no closer for this opener nor any later one
        if (t[stop] == close && stop - from - open.size() >= minInside) {
            visit(Range{from, stop + 1 - from});
            from = Text::indexOfShort(t, open, stop + 1);
        } else if (t[stop] == close) {
            from = Text::indexOfShort(t, open, from + 1);
        } else {
            // Every opener before the LF fails the same way.
            from = Text::indexOfShort(t, open, stop + 1);
        }
    }
}

// Answers "does this range intersect any of these?" in O(log n), so long
// notes with many code spans and tags stay linear overall. Empty ranges are
// left out: they intersect nothing.
class RangeIndex {
public:
    explicit RangeIndex(QList<Range> ranges)
    {
        ranges.removeIf([](const Range &r) { return r.length <= 0; });
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range &a, const Range &b) { return a.location < b.location; });
        m_ranges = std::move(ranges);
        m_maxEnd.reserve(m_ranges.size());
        qsizetype maxEnd = 0;
        for (const Range &r : m_ranges) m_maxEnd.append(maxEnd = std::max(maxEnd, r.end()));
    }

    bool intersects(const Range &r) const
    {
        if (r.length <= 0 || m_ranges.isEmpty()) return false;
        // Candidates start before r ends; one of them must end after r starts.
        auto past = std::lower_bound(m_ranges.cbegin(), m_ranges.cend(), r.end(),
                                     [](const Range &e, qsizetype end) { return e.location < end; });
        const qsizetype n = past - m_ranges.cbegin();
        return n > 0 && m_maxEnd.at(n - 1) > r.location;
    }

private:
    QList<Range> m_ranges;
    QList<qsizetype> m_maxEnd;
};

// "#2024" and "#½" are numbers, not tags.
bool allNumeric(QStringView s)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < s.size(); i += units) {
        const char32_t c = codePointAt(s, i, units);
        if (c >= u'0' && c <= u'9') continue;
        if (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

} // namespace

qsizetype severalWordClose(QStringView text, qsizetype at)
{
    return severalWordCloseAt(text, at);
}

QString normalize(QStringView name)
{
    QString lower = Text::lowercased(name);
    // Most names have no empty segment to drop.
    if (lower.startsWith(u'/') || lower.endsWith(u'/') || lower.contains(u"//"))
        return lower.split(u'/', Qt::SkipEmptyParts).join(u'/');
    return lower;
}

bool withinBounds(QStringView name)
{
    return name.size() <= maxNameLength && name.count(u'/') < maxLevels;
}

QString literal(QStringView name)
{
    QString out = u'#' + name.toString();
    if (name.contains(u' ')) out += u'#';
    return out;
}

QList<Range> codeSpans(QStringView text, const QList<Range> &fences)
{
    QList<Range> spans;
    const RangeIndex blocks(fences);
    forEachDelimited(text, u"`", u'`', 1, [&](const Range &r) {
        if (!blocks.intersects(r)) spans.append(r);
    });
    return spans;
}

QList<Range> fencedBlocks(QStringView text)
{
    QList<Range> blocks;
    for (const CodeBlocks::Fence &fence : CodeBlocks::fences(text)) blocks.append({fence.location, fence.length});
    return blocks;
}

CodeRanges codeRanges(const QString &text)
{
    CodeRanges result;
    result.first = fencedBlocks(text);
    result.second = codeSpans(text, result.first);
    return result;
}

QList<Match> matches(const QString &text, const std::optional<QList<Range>> &excluded)
{
    const QStringView t = text;
    const qsizetype firstMark = t.indexOf(u'#');
    if (firstMark < 0) return {};
    QList<Range> exclusions;
    if (excluded) {
        exclusions = *excluded;
    } else {
        auto [blocks, spans] = codeRanges(text);
        exclusions = std::move(blocks);
        exclusions.append(spans);
    }
    // An anchor such as "[see](#top)" is a link target, not a tag; what a
    // wiki link holds ("[[#Heading]]", "[[Note#Part]]") names a note.
    forEachDelimited(t, u"](", u')', 0, [&](const Range &r) { exclusions.append(r); });
    WikiLinks::forEach(t, [&](const WikiLinks::Link &link) { exclusions.append({link.start, link.end - link.start}); });
    const RangeIndex excludedIndex(std::move(exclusions));

    QList<Match> found;
    for (qsizetype at = firstMark; at >= 0;) {
        const qsizetype close = severalWordCloseAt(t, at);
        if (close < 0) {
            at = t.indexOf(u'#', at + 1);
            continue;
        }
        // "#/#" or "#/ /#" holds no name once its empty segments go: no tag.
        QString name = normalize(Blanks::trimmed(t.sliced(at + 1, close - at - 1)));
        if (Blanks::trimmed(name).isEmpty()) {
            at = t.indexOf(u'#', at + 1);
            continue;
        }
        const Range r{at, close + 1 - at};
        if (!excludedIndex.intersects(r) && withinBounds(name)) found.append({r, std::move(name)});
        at = t.indexOf(u'#', close + 1);
    }

    // "#to read#" must not also yield "to".
    const RangeIndex severalWord([&] {
        QList<Range> ranges;
        ranges.reserve(found.size());
        for (const Match &m : std::as_const(found)) ranges.append(m.range);
        return ranges;
    }());
    const qsizetype severalWordCount = found.size();
    for (qsizetype at = firstMark; at >= 0;) {
        const qsizetype end = oneWordEnd(t, at);
        if (end < 0) {
            at = t.indexOf(u'#', at + 1);
            continue;
        }
        const Range r{at, end - at};
        const QStringView name = t.sliced(at + 1, end - at - 1);
        if (!excludedIndex.intersects(r) && !severalWord.intersects(r) && !allNumeric(name)) {
            // Lower-casing may lengthen a name a little; the bound is on what
            // the tag is called. An overlong name is not even lower-cased.
            if (name.size() <= 4 * maxNameLength) {
                QString normalized = normalize(name);
                if (withinBounds(normalized)) found.append({r, std::move(normalized)});
            }
        }
        at = t.indexOf(u'#', end);
    }

    // Both runs are already in text order; merge them.
    std::inplace_merge(found.begin(), found.begin() + severalWordCount, found.end(),
                       [](const Match &a, const Match &b) { return a.range.location < b.range.location; });
    return found;
}

QStringList tags(const QString &text)
{
    if (!text.contains(u'#')) return {};
    QStringList names;
    QSet<QString> seen;
    for (const Match &m : matches(text)) {
        // A precomposed "é" and "e" + combining accent are the same tag.
        const QString key = m.name.normalized(QString::NormalizationForm_C);
        if (seen.contains(key)) continue;
        seen.insert(key);
        names.append(m.name);
    }
    return names;
}

} // namespace wenk::TagParser
