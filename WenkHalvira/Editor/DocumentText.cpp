/*
 * Holds a note's text unchanged and converts positions between three countings: the note as
 * stored, "plain", where a CR LF pair counts as one, and the document, which is plain plus one
 * extra break per cut in a very long paragraph. The pairs and the cuts are sorted lists of plain
 * positions, so conversions are binary searches. An edit goes through replace(), which updates the
 * text and both lists. reshape() then mends the cuts around it and returns the matching document
 * edits.
 */
#include "Editor/DocumentText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <ranges>

namespace wenk {

namespace {

// Whether a CR LF pair straddles `boundary` (CR before it, LF after it).
bool straddles(QStringView text, qsizetype boundary)
{
    return boundary > 0 && boundary < text.size() && text[boundary - 1] == u'\r' && text[boundary] == u'\n';
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

DocumentText::DocumentText(const QString &text)
    : m_text(text)
{
    // The first break decides the ending that noteForm() writes; an LF, or no break at all, leaves
    // the initial one. "a\r\nb\nc" gives CR LF, although its second break is a lone LF.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') break;
        if (c == u'\r') {
            m_ending = i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
    }
    // Pairs come first, because findAllCuts() converts its cuts with plainOf(), which reads them.
    findPairs(0, text.size(), 0, m_pairs);
    findAllCuts();
}

// Appends the pairs lying wholly in `from` to `to`, in plain positions. In "a\r\nb\r\n" the CRs
// are at 1 and 4, which gives 1 and 3.
void DocumentText::findPairs(qsizetype from, qsizetype to, qsizetype before, std::vector<qsizetype> &into) const
{
    // `before` pairs lie before `from`; each shortens the document by one.
    for (qsizetype cr = m_text.indexOf(u'\r', from); cr >= 0 && cr + 1 < to; cr = m_text.indexOf(u'\r', cr + 1)) {
        if (m_text[cr + 1] != u'\n') continue;
        into.push_back(cr - before);
        ++before;
    }
}

std::size_t DocumentText::pairsBefore(qsizetype notePosition) const
{
    // Pair i has its CR at note index m_pairs[i] + i, which grows with i.
    const auto indices = std::views::iota(std::size_t(0), m_pairs.size());
    // The value found is itself the count: the first index that fails the test, or the size when
    // none does.
    return *std::ranges::partition_point(indices, [&](std::size_t i) {
        return m_pairs[i] + qsizetype(i) < notePosition;
    });
}

qsizetype DocumentText::plainOf(qsizetype notePosition) const
{
    // A pair shortens every position past its LF, one after its CR.
    return notePosition - qsizetype(pairsBefore(notePosition - 1));
}

// Undoes plainOf(), except that a position inside a pair comes back as the one after its LF: plain
// 2 in "a\r\nb" gives note 3.
qsizetype DocumentText::noteOfPlain(qsizetype plainPosition) const
{
    const auto before = std::lower_bound(m_pairs.begin(), m_pairs.end(), plainPosition);
    return plainPosition + qsizetype(before - m_pairs.begin());
}

std::size_t DocumentText::cutsBefore(qsizetype plainPosition) const
{
    return std::size_t(std::lower_bound(m_cuts.begin(), m_cuts.end(), plainPosition) - m_cuts.begin());
}

qsizetype DocumentText::plainOfDocument(qsizetype documentPosition) const
{
    // Cut i stands at document position m_cuts[i] + i, which grows with i.
    const auto indices = std::views::iota(std::size_t(0), m_cuts.size());
    const std::size_t before = *std::ranges::partition_point(indices, [&](std::size_t i) {
        return m_cuts[i] + qsizetype(i) < documentPosition;
    });
    // Both sides of a cut's extra break give the same plain position: with a cut at plain 10,
    // document positions 10 and 11 both give 10.
    return documentPosition - qsizetype(before);
}

qsizetype DocumentText::toDocument(qsizetype notePosition) const
{
    // Past every cut there: a deletion of a whole piece leaves two side by
    // side until the next reshape takes one out.
    const qsizetype plain = plainOf(notePosition);
    return plain + qsizetype(std::upper_bound(m_cuts.begin(), m_cuts.end(), plain) - m_cuts.begin());
}

qsizetype DocumentText::toDocumentEnd(qsizetype notePosition) const
{
    const qsizetype plain = plainOf(notePosition);
    return plain + qsizetype(cutsBefore(plain));
}

qsizetype DocumentText::toNote(qsizetype documentPosition) const
{
    return noteOfPlain(plainOfDocument(documentPosition));
}

bool DocumentText::isCut(qsizetype documentPosition) const
{
    const auto indices = std::views::iota(std::size_t(0), m_cuts.size());
    const std::size_t at = *std::ranges::partition_point(indices, [&](std::size_t i) {
        return m_cuts[i] + qsizetype(i) < documentPosition;
    });
    // The search stops at the first cut not before the position, so one comparison settles whether
    // it stands exactly there.
    return at < m_cuts.size() && m_cuts[at] + qsizetype(at) == documentPosition;
}

QList<qsizetype> DocumentText::cuts() const
{
    QList<qsizetype> found;
    found.reserve(qsizetype(m_cuts.size()));
    for (const qsizetype plain : m_cuts) found.append(noteOfPlain(plain));
    return found;
}

QString DocumentText::documentLoadForm() const
{
    if (m_cuts.empty()) return m_text;
    QString form;
    form.reserve(m_text.size() + qsizetype(m_cuts.size()));
    qsizetype at = 0;
    for (const qsizetype plain : m_cuts) {
        const qsizetype note = noteOfPlain(plain);
        form.append(QStringView(m_text).mid(at, note - at));
        // Only the cuts are added here; the note's own line endings go in as they are.
        form.append(blockBreak);
        at = note;
    }
    form.append(QStringView(m_text).mid(at));
    return form;
}

QString DocumentText::documentSlice(qsizetype from, qsizetype to) const
{
    QString slice;
    // Turns a document range without cuts into text by way of note positions, so a CR LF comes out
    // as one break.
    const auto piece = [&](qsizetype a, qsizetype b) {
        const qsizetype start = toNote(a);
        slice.append(documentForm(QStringView(m_text).mid(start, toNote(b) - start)));
    };
    qsizetype at = from;
    for (std::size_t i = cutsBefore(plainOfDocument(from)); i < m_cuts.size(); ++i) {
        const qsizetype cut = m_cuts[i] + qsizetype(i);
        // The search starts from a plain position, which can find a cut whose extra break lies
        // just before `from`: with a cut at document position 10 and `from` at 11, both are plain
        // 10.
        if (cut < from) continue;
        if (cut >= to) break;
        piece(at, cut);
        slice.append(blockBreak);
        at = cut + 1;
    }
    if (at < to) piece(at, to);
    return slice;
}

// Takes out the cuts whose extra break lies from `from` up to but not including `to`, in document
// positions. The later cuts need no shift, as plain positions don't count the breaks.
void DocumentText::removeCuts(qsizetype from, qsizetype to)
{
    const auto indices = std::views::iota(std::size_t(0), m_cuts.size());
    const std::size_t first = *std::ranges::partition_point(indices, [&](std::size_t i) {
        return m_cuts[i] + qsizetype(i) < from;
    });
    const std::size_t last = *std::ranges::partition_point(indices, [&](std::size_t i) {
        return m_cuts[i] + qsizetype(i) < to;
    });
    if (last > first) m_cuts.erase(m_cuts.begin() + qsizetype(first), m_cuts.begin() + qsizetype(last));
}

// ---- Cutting long paragraphs ----

qsizetype DocumentText::cutNear(qsizetype target, qsizetype from) const
{
    // After the last blank in the quarter piece before the target, as a wrap would end a line.
    for (qsizetype i = target; i > std::max(from + 1, target - piece / 4); --i)
        if (isBlank(m_text[i - 1]) && cutFits(i)) return i;
    // No blank: between two user-perceived characters, never inside a
    // surrogate pair or before a combining mark.
    const qsizetype low = std::max(from + 1, target - 64);
    // Looking at no more than 64 characters each way keeps the cost the same however long the
    // paragraph is.
    const qsizetype high = std::min(m_text.size(), target + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.constData() + low, high - low);
    finder.setPosition(target - low);
    if (!finder.isAtBoundary()) finder.toPreviousBoundary();
    qsizetype cut = finder.position() > 0 ? low + finder.position() : target;
    // Needed when the window held no usable boundary and `target` itself was taken, which may
    // split a surrogate pair.
    if (m_text[cut].isLowSurrogate() && m_text[cut - 1].isHighSurrogate()) --cut;
    return cut;
}

// The run must hold no line break. A rest of `longestPiece` or less stays whole, so the last piece
// may be longer than `piece`.
void DocumentText::cutRun(qsizetype from, qsizetype to, std::vector<qsizetype> &into) const
{
    qsizetype start = from;
    while (to - start > longestPiece) {
        const qsizetype cut = cutNear(start + piece, start);
        into.push_back(cut);
        start = cut;
    }
}

void DocumentText::findAllCuts()
{
    m_cuts.clear();
    // A text this short can't hold a paragraph above the limit, so it needs no scan.
    if (m_text.size() <= giantParagraph) return;
    std::vector<qsizetype> notes;
    qsizetype start = 0;
    // Goes one past the last character, so that a final paragraph without a break is measured too.
    for (qsizetype i = 0; i <= m_text.size(); ++i) {
        if (i < m_text.size() && !isBreak(m_text[i])) continue;
        if (i - start > giantParagraph) cutRun(start, i, notes);
        start = i + 1;
    }
    m_cuts.reserve(notes.size());
    for (const qsizetype note : notes) m_cuts.push_back(plainOf(note));
}

bool DocumentText::cutFits(qsizetype note) const
{
    // At an end of the text or beside a real break, a cut would only make an empty piece.
    if (note <= 0 || note >= m_text.size() || isBreak(m_text[note - 1]) || isBreak(m_text[note])) return false;
    const qsizetype low = std::max<qsizetype>(0, note - 64);
    const qsizetype high = std::min(m_text.size(), note + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.constData() + low, high - low);
    finder.setPosition(note - low);
    return finder.isAtBoundary();
}

// Call it after replace() with the changed range in note positions. It widens the range to the
// whole pieces it touches, drops cuts that no longer fit, divides pieces that grew too long, and
// updates `m_cuts`. The edits returned must be applied to the document in the order given; `true`
// puts a break in, `false` takes one out.
std::vector<DocumentText::CutEdit> DocumentText::reshape(qsizetype from, qsizetype to)
{
    std::vector<CutEdit> edits;
    const qsizetype size = m_text.size();
    if (m_cuts.empty() && size <= giantParagraph) return edits;
    from = std::clamp<qsizetype>(from, 0, size);
    to = std::clamp<qsizetype>(to, from, size);

    // The cuts nearest the edit on either side; none lies between them.
    std::size_t below = std::size_t(std::upper_bound(m_cuts.begin(), m_cuts.end(), plainOf(from)) - m_cuts.begin());
    // When `from` equals `to` and a cut stands there, it is counted on both sides: `above` is then
    // an index below `below`. The second loop allows for that.
    std::size_t above = cutsBefore(plainOf(to));
    const auto noteOfCut = [&](std::size_t i) { return noteOfPlain(m_cuts[i]); };

    // The stretch that the edit may have changed: out to a line break, an
    // end of the text or the nearest cut that still fits where it stands
    // (a cut that now splits a character goes, and the pieces either side
    // of it are one).
    std::vector<std::size_t> removed;
    qsizetype start = from;
    bool startsAtCut = false;
    for (;;) {
        // Without a cut on this side the limit is -1, which `start` can't reach, so the walk ends
        // at a break or at the start of the text.
        const qsizetype limit = below > 0 ? noteOfCut(below - 1) : -1;
        while (start > 0 && start > limit && !isBreak(m_text[start - 1])) --start;
        if (start != limit) break;
        // Of two cuts at one place the later goes and the earlier is tried next, so one of them
        // stays.
        if (cutFits(start) && !(below >= 2 && m_cuts[below - 2] == m_cuts[below - 1])) {
            startsAtCut = true;
            break;
        }
        removed.push_back(--below);
        if (start > 0 && isBreak(m_text[start - 1])) break;
    }
    qsizetype end = to;
    bool endsAtCut = false;
    for (;;) {
        const qsizetype limit = above < m_cuts.size() ? noteOfCut(above) : size + 1;
        while (end < size && end < limit && !isBreak(m_text[end])) ++end;
        if (end != limit) break;
        // The first loop may already have dropped this very cut; listing it twice would erase a
        // second, unrelated one.
        const bool removedAlready = std::find(removed.begin(), removed.end(), above) != removed.end();
        const bool twin = above > 0 && m_cuts[above - 1] == m_cuts[above]
                          && std::find(removed.begin(), removed.end(), above - 1) == removed.end();
        if (!removedAlready && !twin && cutFits(end)) {
            endsAtCut = true;
            break;
        }
        if (!removedAlready) removed.push_back(above);
        ++above;
        if (end < size && isBreak(m_text[end])) break;
    }

    std::vector<qsizetype> added; // note positions, ascending
    qsizetype a = start;
    for (qsizetype i = start; i <= end; ++i) {
        if (i < end && !isBreak(m_text[i])) continue;
        const bool cutBefore = a == start && startsAtCut;
        const bool cutAfter = i == end && endsAtCut;
        // Two limits: a piece beside a kept cut belongs to a paragraph already divided, and is cut
        // again beyond `longestPiece`, while a whole paragraph is left alone up to
        // `giantParagraph`.
        if (i - a > longestPiece && (cutBefore || cutAfter || i - a > giantParagraph)) cutRun(a, i, added);
        a = i + 1;
    }
    if (removed.empty() && added.empty()) return edits;

    // The document edits, last first, so each position holds as the document then stands.
    std::vector<qsizetype> addedPlain;
    for (const qsizetype note : added) addedPlain.push_back(plainOf(note));
    // The first loop lists indices downwards and the second upwards, so they are sorted for the
    // merge and for erasing from the back.
    std::sort(removed.begin(), removed.end());
    auto r = removed.rbegin();
    auto n = addedPlain.rbegin();
    while (r != removed.rend() || n != addedPlain.rend()) {
        if (n == addedPlain.rend() || (r != removed.rend() && m_cuts[*r] > *n)) {
            edits.push_back({m_cuts[*r] + qsizetype(*r), false});
            ++r;
        } else {
            // `m_cuts` is still the old list here, which is right because edits go from the back
            // and earlier cuts still stand in the document. With cuts at plain 100 and 200,
            // dropping the second and adding one at 150 gives a removal at 201, then an insertion
            // at 151.
            edits.push_back({*n + qsizetype(cutsBefore(*n)), true});
            ++n;
        }
    }
    // Highest index first, so the indices still to come stay valid.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) m_cuts.erase(m_cuts.begin() + qsizetype(*it));
    // No kept cut lies between the added ones, so they go in as one block and the list stays
    // sorted.
    const auto at = std::lower_bound(m_cuts.begin(), m_cuts.end(), addedPlain.empty() ? 0 : addedPlain.front());
    m_cuts.insert(at, addedPlain.begin(), addedPlain.end());
    return edits;
}

// The length in characters of the line break ending at `end`: 2 for CR LF, 1 for another break, 0
// for none or at the start.
qsizetype DocumentText::breakBefore(QStringView text, qsizetype end)
{
    if (end <= 0) return 0;
    const QChar last = text[end - 1];
    if (last == u'\n') return end >= 2 && text[end - 2] == u'\r' ? 2 : 1;
    return last == u'\r' || last == QChar::ParagraphSeparator ? 1 : 0;
}

QString DocumentText::documentForm(QStringView noteText)
{
    QString form;
    form.reserve(noteText.size());
    for (qsizetype i = 0; i < noteText.size(); ++i) {
        const QChar c = noteText[i];
        if (c == u'\r') {
            // Steps over the LF of a pair, so "a\r\nb\rc", 6 characters, becomes 5 with two
            // breaks.
            if (i + 1 < noteText.size() && noteText[i + 1] == u'\n') ++i;
            form.append(blockBreak);
        } else if (c == u'\n') {
            form.append(blockBreak);
        } else {
            form.append(c);
        }
    }
    return form;
}

// Turns each break into the note's own ending. It can't tell the extra break of a cut from a real
// one, so a caller must leave those out of `documentText`.
QString DocumentText::noteForm(QStringView documentText) const
{
    if (!documentText.contains(blockBreak)) return documentText.toString();
    QString form;
    form.reserve(documentText.size() + 16);
    for (const QChar c : documentText) {
        if (c == blockBreak) form.append(m_ending);
        else form.append(c);
    }
    return form;
}

// Out-of-range arguments are clamped. Returns true when the cuts were only shifted. Returns false
// when the edit split or joined a CR LF at one of its ends, as typing between CR and LF does:
// pairs and cuts are then found anew for the whole text, and may differ from those the document
// holds.
bool DocumentText::replace(qsizetype position, qsizetype length, const QString &replacement)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    length = std::clamp<qsizetype>(length, 0, m_text.size() - position);
    // Measured before the text and the pairs change, as plainOf() answers only for their current
    // state.
    const qsizetype plainStart = plainOf(position);
    const qsizetype plainEnd = plainOf(position + length);
    const bool startStraddled = straddles(m_text, position);
    const bool endStraddled = straddles(m_text, position + length);

    // The pairs with a character inside [position - 1, position + length]
    // are found again in the new text; those after move by the edit.
    const std::size_t first = pairsBefore(position - 1);
    const std::size_t last = pairsBefore(position + length + 1);

    m_text.replace(position, length, replacement);

    std::vector<qsizetype> found;
    found.reserve(4);
    const qsizetype windowStart = std::max<qsizetype>(0, position - 1);
    const qsizetype windowEnd = std::min<qsizetype>(m_text.size(), position + replacement.size() + 2);
    findPairs(windowStart, windowEnd, qsizetype(first), found);

    const qsizetype removedPairs = qsizetype(last - first);
    // Pairs are stored in plain positions, so they move by the change in length less the change in
    // pairs: inserting "a\r\n" moves later ones by 3 - 1 = 2.
    const qsizetype shift = (replacement.size() - length) - (qsizetype(found.size()) - removedPairs);
    for (std::size_t i = last; i < m_pairs.size(); ++i) m_pairs[i] += shift;
    m_pairs.erase(m_pairs.begin() + qsizetype(first), m_pairs.begin() + qsizetype(last));
    m_pairs.insert(m_pairs.begin() + qsizetype(first), found.begin(), found.end());

    if (straddles(m_text, position) != startStraddled
        || straddles(m_text, position + replacement.size()) != endStraddled) {
        m_pairs.clear();
        findPairs(0, m_text.size(), 0, m_pairs);
        findAllCuts();
        return false;
    }

    // Cuts up to the start stay, those inside went with the range, the rest move.
    const qsizetype cutShift = plainOf(position + replacement.size()) - plainEnd;
    const auto kept = std::upper_bound(m_cuts.begin(), m_cuts.end(), plainStart);
    // For a pure insertion at a cut the lower bound falls before `kept`; the maximum keeps that
    // cut in place and the erased range valid. Deleting all between cuts at 100 and 200 leaves the
    // first and moves the second to 100 as well, the pair that reshape() reduces to one.
    const auto moved = std::max(kept, std::lower_bound(m_cuts.begin(), m_cuts.end(), plainEnd));
    for (auto it = moved; it != m_cuts.end(); ++it) *it += cutShift;
    m_cuts.erase(kept, moved);
    return true;
}

} // namespace wenk
