// Restyling after one edit: the pass over the few lines the edit can reach,
// spliced into the previous result. Equal to a whole pass, because the lines
// are cut where no construct of the old or the new text crosses.
//
// Every construct of a pass stays within its line (its text up to and
// including a line feed) except fenced code blocks, tables, and links whose
// quoted title stands on a later line. A run of whole lines that none of
// these crosses at either end, in the old text or the new, styles alone as
// the whole text styles it there: the patterns then find the same matches on
// both sides of each cut.
#include "Markdown/MarkdownHighlighter.h"
#include "Model/CodeBlocks.h"

#include "Markdown/TableCells.h"
#include "Platform/Regex.h"

#include <algorithm>

namespace wenk {

namespace {

bool isSpace(QChar c) { return Regex::isSpaceCharacter(c.unicode()); }

// Whether the last line before `at` (a line start) may belong to a table:
// it has a pipe, or it is a delimiter line. Any other line ends every table
// and starts none, so the table finder starts afresh after it.
bool mayJoinTable(QStringView text, qsizetype at)
{
    qsizetype end = at - 1; // the line feed
    if (end > 0 && text[end - 1] == u'\r') --end;
    qsizetype start = end;
    while (start > 0) {
        const char16_t c = text[start - 1].unicode();
        if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) break;
        --start;
    }
    const QStringView line = text.sliced(start, end - start);
    return line.contains(u'|') || TableCells::isDelimiterRow(line);
}

// Whether a link whose title stands on a later line may run across the line
// break before `at`: "](" and a target end the text before it, white space
// runs from there to a double quote.
bool mayLinkCross(QStringView text, qsizetype at)
{
    qsizetype forward = at;
    while (forward < text.size() && isSpace(text[forward])) ++forward;
    if (forward >= text.size() || text[forward] != u'"') return false;
    qsizetype last = at - 1;
    while (last >= 0 && isSpace(text[last])) --last;
    if (last < 0 || text[last] == u')') return false;
    qsizetype first = last;
    while (first > 0 && text[first - 1] != u')' && !isSpace(text[first - 1])) --first;
    // The target may itself hold "](": any of them may be where it starts.
    const qsizetype open = text.sliced(first, last + 1 - first).indexOf(u"](");
    return open >= 0 && first + open + 2 <= last;
}

// A position of the old text in the new one.
qsizetype mapped(qsizetype at, const TextEdit &edit, bool end)
{
    if (at < edit.location || (at == edit.location && !end)) return at;
    if (at >= edit.location + edit.removed) return at + edit.added - edit.removed;
    return edit.location + (end ? edit.added : 0);
}

TextRange mappedRange(TextRange range, const TextEdit &edit)
{
    const qsizetype start = mapped(range.location, edit, false);
    return {start, std::max(start, mapped(range.end(), edit, true)) - start};
}

// Replaces `count` items at `from` by `with`, moving the rest once.
template <typename T>
void splice(QList<T> &list, qsizetype from, qsizetype count, const QList<T> &with)
{
    const qsizetype common = std::min(count, with.size());
    std::copy(with.cbegin(), with.cbegin() + common, list.begin() + from);
    if (with.size() > count) {
        // One move of the tail, then the new items over the gap.
        list.insert(from + common, with.size() - count, T{});
        std::copy(with.cbegin() + common, with.cend(), list.begin() + from + common);
    }
    else if (count > with.size())
        list.remove(from + common, count - common);
}

template <typename T, typename Shift>
void spliceByLocation(QList<T> &list, qsizetype a, qsizetype oldB, bool toEnd, qsizetype delta,
                      const QList<T> &window, Shift shift)
{
    const auto locationOf = [](const T &item) { return item.range.location; };
    qsizetype from = 0;
    while (from < list.size() && locationOf(list.at(from)) < a) ++from;
    qsizetype to = from;
    while (to < list.size() && (toEnd || locationOf(list.at(to)) < oldB)) ++to;
    QList<T> moved;
    moved.reserve(window.size());
    for (T item : window) {
        shift(item, a);
        moved.append(std::move(item));
    }
    splice(list, from, to - from, moved);
    for (qsizetype i = from + moved.size(); i < list.size(); ++i) shift(list[i], delta);
}

void shiftRange(TextRange &range, qsizetype by) { range.location += by; }

void shiftTable(MarkdownTable &table, qsizetype by)
{
    table.range.location += by;
    table.delimiter.location += by;
    for (MarkdownTable::Row &row : table.rows) row.range.location += by;
}


// Characters that open, close or take part in a construct, and line ends.
// An edit that brings and takes none of them, inside words that hold none
// either, moves every construct of its paragraph but those of the words it
// touches and the several-word tag around it, and changes none.
bool isMarkup(QChar c)
{
    switch (c.unicode()) {
    case u'*': case u'_': case u'~': case u'=': case u'`': case u'[': case u']': case u'(': case u')': case u'<':
    case u'>': case u'@': case u'#': case u'!': case u'\\': case u'|': case u'"': case u'&': case u'/':
        return true;
    default:
        return Regex::isLineTerminator(c.unicode());
    }
}

bool isBlank(QChar c) { return isSpace(c) && !Regex::isLineTerminator(c.unicode()); }

// Whether a word starts at `at`: blanks before it, none at it.
bool wordStartsAt(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && isBlank(text[at - 1]) && !isSpace(text[at]);
}

} // namespace

std::optional<MarkdownHighlighter::InParagraph>
MarkdownHighlighter::windowInParagraph(const QString &text, const TextEdit &edit,
                                       std::optional<TextRange> activeRange) const
{
    const Highlight &result = m_result;
    const qsizetype delta = edit.added - edit.removed;
    if (edit.added == 0 && edit.removed == 0) return std::nullopt;
    // The caret stays in its paragraph, so markup shows or hides as it did.
    std::optional<TextRange> before;
    if (result.activeRange) before = mappedRange(*result.activeRange, edit);
    if (before != activeRange) return std::nullopt;

    const QList<Highlight::Paragraph> &paragraphs = result.paragraphs;
    const auto after = std::upper_bound(paragraphs.cbegin(), paragraphs.cend(), edit.location,
                                        [](qsizetype at, const Highlight::Paragraph &p) { return at < p.range.location; });
    if (after == paragraphs.cbegin()) return std::nullopt;
    const TextRange paragraph = (after - 1)->range;
    if (paragraph.length < longParagraph || edit.location + edit.removed > paragraph.end()) return std::nullopt;
    // No multi-line construct reaches into it.
    for (const QList<TextRange> *list : {&result.fences, &result.bonds, &result.waitingDiagrams, &result.waitingImages})
        for (const TextRange &r : *list)
            if (r.location <= paragraph.end() && paragraph.location <= r.end()) return std::nullopt;
    for (const MarkdownTable &t : result.tables)
        if (t.range.location <= paragraph.end() && paragraph.location <= t.range.end()) return std::nullopt;
    for (const HighlightImage &i : result.images)
        if (i.range.location <= paragraph.end() && paragraph.location <= i.range.end()) return std::nullopt;
    for (const HighlightDiagram &d : result.diagrams)
        if (d.range.location <= paragraph.end() && paragraph.location <= d.range.end()) return std::nullopt;

    const QStringView t = text;
    const auto plain = [](QStringView part) { return std::none_of(part.begin(), part.end(), isMarkup); };
    if (!plain(QStringView(result.text).sliced(edit.location, edit.removed)) || !plain(t.sliced(edit.location, edit.added)))
        return std::nullopt;

    // Beyond this the whole paragraph costs little more than the search.
    constexpr qsizetype reach = 4096;
    const qsizetype start = paragraph.location, end = paragraph.end() + delta; // of the new paragraph
    const qsizetype lowest = std::max(start + 1, edit.location - reach);
    const qsizetype highest = std::min(end - 1, edit.location + edit.added + reach);

    // The words the edit touches, and the word after them, hold no markup
    // either: what a construct's ends look like stays as it was. (The blanks
    // before a marker or a link's title count with what follows them.)
    qsizetype a = edit.location;
    for (;;) {
        if (wordStartsAt(t, a)) break;
        if (a <= lowest) return std::nullopt;
        if (isMarkup(t[--a])) return std::nullopt;
    }
    qsizetype b = edit.location + edit.added;
    for (int starts = 0;;) {
        if (wordStartsAt(t, b) && ++starts == 2) break;
        if (b >= highest || isMarkup(t[b])) return std::nullopt;
        ++b;
    }

    // A cut where the old pass styled nothing on either side and no
    // construct, styled or passed over, runs across it.
    TextFormat base = typingAttributes();
    base.paragraph = {};
    const auto crossed = [](const QList<TextRange> &ranges, qsizetype at) {
        return std::any_of(ranges.cbegin(), ranges.cend(), [&](const TextRange &r) {
            return r.location < at && at < r.end();
        });
    };
    // The last "#" and "](" before a position. The first search may go far
    // back in a giant paragraph, so it is kept: later ones only read what it did not.
    qsizetype memo = -1, memoHash = -1, memoTarget = -1;
    const auto scan = [&](qsizetype from, qsizetype to, qsizetype &hash, qsizetype &target) {
        for (qsizetype i = from - 1; i >= to && (hash < 0 || target < 0); --i) {
            if (hash < 0 && t[i] == u'#') hash = i;
            if (target < 0 && t[i] == u'(' && i > to && t[i - 1] == u']') target = i - 1;
        }
    };
    const auto lastBefore = [&](qsizetype at, qsizetype &hash, qsizetype &target) {
        hash = target = -1;
        if (memo >= 0 && at >= memo) {
            scan(at, memo, hash, target);
            if (hash < 0) hash = memoHash;
            if (target < 0) target = memoTarget;
        } else if (memo >= 0 && memoHash < at && memoTarget < at) {
            hash = memoHash;
            target = memoTarget;
        } else {
            scan(at, start, hash, target);
            memo = at;
            memoHash = hash;
            memoTarget = target;
        }
    };
    const auto cutsAt = [&](qsizetype at, qsizetype old) {
        if (!t[at].isLetter() || result.formatAt(old - 1) != base || result.formatAt(old) != base) return false;
        if (std::any_of(result.decorations.cbegin(), result.decorations.cend(), [&](const Decoration &d) {
                return d.range.location < old && old < d.range.end();
            }))
            return false;
        if (crossed(result.unstyled, old)) return false;
        // A run between two "#" that the tag reader passes over as one.
        qsizetype open = -1, target = -1;
        lastBefore(at, open, target);
        if (open >= 0 && TagParser::severalWordClose(t, open) >= at) return false;
        // What "](" opens up to ")" holds no tag, link or not.
        if (target >= 0) {
            qsizetype close = target + 2;
            while (close < at && t[close] != u')' && t[close] != u'\n') ++close;
            if (close >= at) return false;
        }
        return true;
    };
    while (!cutsAt(a, a)) {
        do {
            if (--a < lowest) return std::nullopt;
        } while (!wordStartsAt(t, a));
    }
    while (!cutsAt(b, b - delta)) {
        do {
            if (++b > highest) return std::nullopt;
        } while (!wordStartsAt(t, b));
    }
    // No line ends inside: a window of one line.
    if (std::any_of(t.begin() + a, t.begin() + b, [](QChar c) { return Regex::isLineTerminator(c.unicode()); }))
        return std::nullopt;
    return InParagraph{{a, b - a}, paragraph};
}

QList<TextRange> MarkdownHighlighter::restyle(const QString &text, const TextEdit &edit,
                                              std::optional<TextRange> activeRange)
{
    Highlight &result = m_result;
    const qsizetype delta = edit.added - edit.removed;
    const qsizetype n = text.size();
    if (result.length + delta != n || result.text.size() != result.length || edit.location < 0 || edit.removed < 0
        || edit.added < 0 || edit.location + edit.removed > result.length) {
        highlight(text, activeRange);
        return {{0, n}};
    }

    if (const std::optional<InParagraph> inside = windowInParagraph(text, edit, activeRange)) {
        QList<TextRange> fences = result.fences;
        for (TextRange &f : fences) f = mappedRange(f, edit);
        spliceWindow(result, text, edit, fences, inside->window, activeRange, inside->paragraph);
        result.text = text;
        return {inside->window};
    }

    // The fences only move unless the edit touches a fence character, a
    // quote marker or a line break, or stands in a line that opens or closes
    // a fence (its indentation decides whether it does).
    const auto mayMoveFences = [&] {
        const auto isFenceChar = [](QChar c) { return c == u'`' || c == u'~' || c == u'>'; };
        const auto touchy = [&](QStringView part) {
            for (const QChar c : part)
                if (isFenceChar(c) || Regex::isLineTerminator(c.unicode())) return true;
            return false;
        };
        const QStringView added = QStringView(text).sliced(edit.location, edit.added);
        if (touchy(QStringView(result.text).sliced(edit.location, edit.removed)) || touchy(added)) return true;
        if ((edit.location > 0 && isFenceChar(text.at(edit.location - 1)))
            || (edit.location + edit.added < n && isFenceChar(text.at(edit.location + edit.added))))
            return true;
        qsizetype lineStart = edit.location;
        while (lineStart > 0 && !Regex::isLineTerminator(text.at(lineStart - 1).unicode())) --lineStart;
        // The line before and after the edit: either may open or close one.
        const auto lineFrom = [&](const QString &in, qsizetype from) {
            qsizetype end = from;
            while (end < in.size() && !Regex::isLineTerminator(in.at(end).unicode())) ++end;
            return QStringView(in).sliced(lineStart, end - lineStart);
        };
        return CodeBlocks::isFenceLine(lineFrom(text, edit.location + edit.added))
               || CodeBlocks::isFenceLine(lineFrom(result.text, edit.location + edit.removed));
    };
    QList<TextRange> fences;
    if (mayMoveFences()) {
        fences = TagParser::fencedBlocks(text);
    } else {
        fences = result.fences;
        for (TextRange &f : fences) f = mappedRange(f, edit);
    }

    // The edit with every fence that is not where it was; the new active
    // range; the old one. Each is restyled where no other already was.
    TextRange edited{edit.location, edit.added};
    const auto cover = [](TextRange &range, TextRange with) {
        const qsizetype start = std::min(range.location, with.location);
        range = {start, std::max(range.end(), with.end()) - start};
    };
    {
        // Both lists are in text order.
        qsizetype i = 0, j = 0;
        const QList<TextRange> &old = result.fences;
        while (i < old.size() || j < fences.size()) {
            const std::optional<TextRange> before = i < old.size() ? std::optional(mappedRange(old.at(i), edit)) : std::nullopt;
            const std::optional<TextRange> now = j < fences.size() ? std::optional(fences.at(j)) : std::nullopt;
            if (before && now && *before == *now) {
                ++i;
                ++j;
            } else if (before && (!now || before->location <= now->location)) {
                cover(edited, *before);
                ++i;
            } else {
                cover(edited, *now);
                ++j;
            }
        }
    }
    QList<TextRange> regions{edited};
    if (activeRange) regions.append(*activeRange);
    if (result.activeRange) regions.append(mappedRange(*result.activeRange, edit));

    QList<TextRange> done;
    TextEdit change = edit;
    for (const TextRange &region : std::as_const(regions)) {
        const bool covered = std::any_of(done.cbegin(), done.cend(), [&](const TextRange &d) {
            return d.location <= region.location && region.end() <= d.end()
                && (region.length > 0 || region.location < d.end() || d.end() == n);
        });
        if (covered) continue;
        done.append(restyleWindow(result, text, change, fences, region, activeRange));
        change = {};
    }
    result.text = text;
    return done;
}

TextRange MarkdownHighlighter::restyleWindow(Highlight &result, const QString &text, const TextEdit &edit,
                                             const QList<TextRange> &fences, TextRange region,
                                             std::optional<TextRange> activeRange)
{
    const qsizetype n = text.size();
    // The old text's multi-line constructs, where the new text has them.
    QList<TextRange> oldBonds;
    for (const TextRange &r : std::as_const(result.fences)) oldBonds.append(mappedRange(r, edit));
    for (const TextRange &r : std::as_const(result.bonds)) oldBonds.append(mappedRange(r, edit));

    qsizetype lo = region.location;
    qsizetype hi = region.end();
    lo = std::clamp<qsizetype>(lo, 0, n);
    hi = std::clamp<qsizetype>(hi, lo, n);

    // Widen to whole lines until neither end cuts through a construct: past
    // a whole fence or old construct at once, a line at a time otherwise.
    const auto around = [&](qsizetype at) -> std::optional<TextRange> {
        for (const QList<TextRange> *ranges : {&std::as_const(oldBonds), &fences})
            for (const TextRange &r : *ranges)
                if (r.location < at && at < r.end()) return r;
        return std::nullopt;
    };
    const auto mayCross = [&](qsizetype at) {
        return at > 0 && at < n && (mayJoinTable(text, at) || mayLinkCross(text, at));
    };
    qsizetype a = 0, b = n;
    for (;;) {
        a = lo > 0 ? text.lastIndexOf(u'\n', lo - 1) + 1 : 0;
        // An empty last line takes its paragraph style from the line before.
        // (A negative start would search from the end: a text of one line
        // break has no line before its first.)
        if (a == n && n > 0) a = n >= 2 ? text.lastIndexOf(u'\n', n - 2) + 1 : 0;
        const qsizetype lineFeed = text.indexOf(u'\n', hi);
        b = lineFeed < 0 ? n : lineFeed + 1;
        if (const auto construct = around(a)) {
            lo = construct->location;
        } else if (mayCross(a)) {
            lo = a - 1;
        } else if (const auto construct = around(b)) {
            hi = construct->end();
        } else if (mayCross(b)) {
            hi = b; // the line after b joins
        } else {
            break;
        }
    }
    spliceWindow(result, text, edit, fences, {a, b - a}, activeRange, std::nullopt);
    return {a, b - a};
}

void MarkdownHighlighter::spliceWindow(Highlight &result, const QString &text, const TextEdit &edit,
                                       const QList<TextRange> &fences, TextRange span,
                                       std::optional<TextRange> activeRange, std::optional<TextRange> paragraph)
{
    const qsizetype delta = edit.added - edit.removed;
    const qsizetype n = text.size();
    const qsizetype oldLength = result.length;
    const qsizetype a = span.location, b = span.end();
    const qsizetype oldB = b - delta;

    // The pass over the window alone.
    QList<TextRange> windowFences;
    for (const TextRange &f : fences)
        if (f.location >= a && f.end() <= b) windowFences.append({f.location - a, f.length});
    std::optional<TextRange> windowActive;
    if (activeRange) windowActive = TextRange{activeRange->location - a, activeRange->length};
    const Highlight window = pass(text.mid(a, b - a), windowFences, windowActive);

    // Runs: the run holding a - 1 through the run holding oldB give way to
    // their parts outside the window around the window's runs.
    {
        QList<Highlight::Run> &runs = result.runs;
        QHash<int, int> formatOf;
        const auto formatIndex = [&](int windowFormat) {
            auto found = formatOf.constFind(windowFormat);
            if (found == formatOf.cend())
                found = formatOf.insert(windowFormat, result.formatIndex(window.formats.at(windowFormat)));
            return *found;
        };
        const auto runAt = [&](qsizetype at) {
            const auto it = std::upper_bound(runs.cbegin(), runs.cend(), at, [](qsizetype i, const Highlight::Run &r) {
                return i < r.range.location;
            });
            return qsizetype(it - runs.cbegin()) - 1;
        };
        qsizetype first = runs.size(), last = runs.size() - 1;
        if (!runs.isEmpty()) {
            first = a > 0 ? runAt(a - 1) : 0;
            last = oldB < oldLength ? runAt(oldB) : runs.size() - 1;
        }
        QList<Highlight::Run> middle;
        const auto append = [&](Highlight::Run run) {
            if (run.range.length <= 0) return;
            if (!middle.isEmpty() && middle.last().format == run.format)
                middle.last().range.length += run.range.length;
            else
                middle.append(run);
        };
        if (first < runs.size()) {
            const Highlight::Run &r = runs.at(first);
            append({{r.range.location, std::min(a, r.range.end()) - r.range.location}, r.format});
        }
        for (const Highlight::Run &r : window.runs)
            append({{r.range.location + a, r.range.length}, formatIndex(r.format)});
        if (last >= 0 && last < runs.size() && oldB < oldLength) {
            const Highlight::Run &r = runs.at(last);
            append({{b, r.range.end() - oldB}, r.format});
        }
        const qsizetype count = runs.isEmpty() ? 0 : last - first + 1;
        splice(runs, std::min(first, runs.size()), count, middle);
        for (qsizetype i = std::min(first, runs.size()) + middle.size(); i < runs.size(); ++i)
            runs[i].range.location += delta;
    }

    // Paragraphs: those that start in the old window; the window's own last
    // one starts the kept text after it, unless the window ends the text.
    // A window inside a paragraph leaves it its style and only lengthens it.
    if (paragraph) {
        QList<Highlight::Paragraph> &list = result.paragraphs;
        const auto at = std::lower_bound(list.begin(), list.end(), paragraph->location,
                                         [](const Highlight::Paragraph &p, qsizetype i) { return p.range.location < i; });
        at->range.length += delta;
        for (auto it = at + 1; it != list.end(); ++it) it->range.location += delta;
    } else {
        QList<Highlight::Paragraph> paragraphs = window.paragraphs;
        if (b < n) paragraphs.removeLast();
        spliceByLocation(result.paragraphs, a, oldB, b == n, delta, paragraphs,
                         [](Highlight::Paragraph &p, qsizetype by) { shiftRange(p.range, by); });
    }

    // Decorations, kind by kind, each kind in text order: the window's take
    // the place of those in the old window, in place where their number is
    // the same, and the rest of each kind moves by the edit.
    {
        QList<Decoration> &list = result.decorations;
        qsizetype w = 0, groupStart = 0;
        for (int rank = 0; rank < Decoration::kindCount; ++rank) {
            const auto ofRank = [&](const Decoration &d) { return Decoration::stageRank(d.kind) == rank; };
            qsizetype from = groupStart;
            while (from < list.size() && ofRank(list.at(from)) && list.at(from).range.location < a) ++from;
            qsizetype to = from;
            while (to < list.size() && ofRank(list.at(to)) && list.at(to).range.location < oldB) ++to;
            const qsizetype windowStart = w;
            while (w < window.decorations.size() && ofRank(window.decorations.at(w))) ++w;
            QList<Decoration> moved = window.decorations.mid(windowStart, w - windowStart);
            for (Decoration &d : moved) d.range.location += a;
            splice(list, from, to - from, moved);
            qsizetype end = from + moved.size();
            for (; end < list.size() && ofRank(list.at(end)); ++end) list[end].range.location += delta;
            groupStart = end;
        }
    }

    const auto byRange = [](auto &item, qsizetype by) { shiftRange(item.range, by); };
    spliceByLocation(result.tables, a, oldB, false, delta, window.tables, shiftTable);
    spliceByLocation(result.diagrams, a, oldB, false, delta, window.diagrams, byRange);
    spliceByLocation(result.images, a, oldB, false, delta, window.images, byRange);
    const auto ranges = [&](QList<TextRange> &list, const QList<TextRange> &fromWindow) {
        struct Item {
            TextRange range;
        };
        QList<Item> items, windowItems;
        for (const TextRange &r : std::as_const(list)) items.append({r});
        for (const TextRange &r : fromWindow) windowItems.append({r});
        spliceByLocation(items, a, oldB, false, delta, windowItems, byRange);
        list.clear();
        for (const Item &item : std::as_const(items)) list.append(item.range);
    };
    ranges(result.waitingDiagrams, window.waitingDiagrams);
    ranges(result.waitingImages, window.waitingImages);
    ranges(result.bonds, window.bonds);
    ranges(result.unstyled, window.unstyled);
    result.fences = fences;
    result.activeRange = activeRange;
    result.length = n;
}

} // namespace wenk
