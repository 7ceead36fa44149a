#include "Model/TagParser.h"

#include "Model/Blanks.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <QSet>

#include <unicode/uchar.h>

using namespace Qt::StringLiterals;

namespace wenk::TagParser {

namespace {

const Regex &oneWordPattern()
{
    static const Regex re(u"(?<![\\w#/&])#([\\p{L}\\p{N}_\\-]+(?:/[\\p{L}\\p{N}_\\-]+)*)"_s,
                          Regex::AnchorsMatchLines);
    return re;
}

const Regex &severalWordPattern()
{
    static const Regex re(u"(?<![\\w#/&])#([^\\s#](?:[^#\\n]*[^\\s#\\\\])?)#(?=\\s|$|[.,;:!?)])"_s,
                          Regex::AnchorsMatchLines);
    return re;
}

const Regex &fencedBlockPattern()
{
    static const Regex re(u"^```[^\\n]*\\n?[\\s\\S]*?(?:^```[ \\t]*$|\\z)"_s, Regex::AnchorsMatchLines);
    return re;
}

const Regex &inlineCodePattern()
{
    static const Regex re(u"`[^`\\n]+`"_s, Regex::AnchorsMatchLines);
    return re;
}

const Regex &linkTargetPattern()
{
    static const Regex re(u"\\]\\([^)\\n]*\\)"_s, Regex::AnchorsMatchLines);
    return re;
}

Range rangeOf(const Regex::Match &m)
{
    return {m.start(), m.length()};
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
    for (char32_t c : s.toUcs4()) {
        if (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

} // namespace

QString normalize(QStringView name)
{
    const QString lower = Text::lowercased(name);
    return lower.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

QString literal(QStringView name)
{
    QString out = u'#' + name.toString();
    if (name.contains(u' ')) out += u'#';
    return out;
}

CodeRanges codeRanges(const QString &text)
{
    CodeRanges result;
    fencedBlockPattern().forEachMatch(text, [&](const Regex::Match &m) {
        result.first.append(rangeOf(m));
        return true;
    });
    const RangeIndex blocks(result.first);
    inlineCodePattern().forEachMatch(text, [&](const Regex::Match &m) {
        const Range r = rangeOf(m);
        if (!blocks.intersects(r)) result.second.append(r);
        return true;
    });
    return result;
}

QList<Match> matches(const QString &text, const std::optional<QList<Range>> &excluded)
{
    QList<Range> exclusions;
    if (excluded) {
        exclusions = *excluded;
    } else {
        auto [blocks, spans] = codeRanges(text);
        exclusions = blocks + spans;
    }
    // An anchor such as "[see](#top)" is a link target, not a tag.
    if (text.contains(u"]("_s)) {
        linkTargetPattern().forEachMatch(text, [&](const Regex::Match &m) {
            exclusions.append(rangeOf(m));
            return true;
        });
    }
    const RangeIndex excludedIndex(std::move(exclusions));

    QList<Match> found;
    severalWordPattern().forEachMatch(text, [&](const Regex::Match &m) {
        const Range r = rangeOf(m);
        if (!excludedIndex.intersects(r))
            found.append({r, normalize(Blanks::trimmed(m.capturedView(1)))});
        return true;
    });

    // "#to read#" must not also yield "to".
    const RangeIndex severalWord([&] {
        QList<Range> ranges;
        ranges.reserve(found.size());
        for (const Match &m : std::as_const(found)) ranges.append(m.range);
        return ranges;
    }());
    const qsizetype severalWordCount = found.size();
    oneWordPattern().forEachMatch(text, [&](const Regex::Match &m) {
        const Range r = rangeOf(m);
        const QStringView name = m.capturedView(1);
        if (!excludedIndex.intersects(r) && !severalWord.intersects(r) && !allNumeric(name))
            found.append({r, normalize(name)});
        return true;
    });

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
