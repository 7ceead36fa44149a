#include "Model/TextMerge.h"

#include "Platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <span>
#include <system_error>
#include <vector>

namespace wenk::TextMerge {

namespace {

// The length of the common start of two texts, found a block at a time.
qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    constexpr qsizetype block = 256;
    qsizetype at = 0;
    while (at + block <= n && std::memcmp(a.data() + at, b.data() + at, block * sizeof(QChar)) == 0) at += block;
    while (at < n && a[at] == b[at]) ++at;
    return at;
}

// The end of the line that starts at `start`: just past its LF, or the end.
qsizetype lineEnd(QStringView text, qsizetype start)
{
    const qsizetype lf = text.indexOf(u'\n', start);
    return lf < 0 ? text.size() : lf + 1;
}

// Whether `line` (a line of another text) is the line of `text` at `start`:
// a line holds an LF only at its end, so equal units are that whole line.
bool standsAt(QStringView text, qsizetype start, QStringView line)
{
    const qsizetype n = line.size();
    if (n == 0 || n > text.size() - start) return false;
    if (std::memcmp(text.data() + start, line.data(), size_t(n) * sizeof(QChar)) != 0) return false;
    return line.back() == u'\n' || start + n == text.size();
}

// Appends a piece to the pieces of a text, joined with the last one when it
// goes on where that ends (runs of lines of one text).
void appendPiece(QList<QStringView> &pieces, QStringView piece)
{
    if (!pieces.isEmpty() && pieces.constLast().data() + pieces.constLast().size() == piece.data())
        pieces.last() = QStringView(pieces.constLast().data(), pieces.constLast().size() + piece.size());
    else pieces.append(piece);
}

bool equivalentLines(QStringView a, QStringView b)
{
    if (a == b) return true;
    const bool aComposed = Text::isComposed(a), bComposed = Text::isComposed(b);
    if (aComposed && bComposed) return false;
    return (aComposed ? a.toString() : Text::composed(a)) == (bComposed ? b.toString() : Text::composed(b));
}

// Numbers lines by their composed form, so that equivalent lines get one
// number and the difference search compares integers. An open-addressing
// table over a cheap hash of the line's units: a 1 MB note has some 25,000
// lines, and the three texts of a merge are numbered on every merge.
class LineNumbers {
public:
    int number(QStringView line)
    {
        quint64 hash;
        if (const char16_t units = hashAndUnits(line, hash); units >= 0x300 && !Text::isComposed(line)) {
            // The table keeps views: the composed text lives as long as the numbers.
            m_composed.append(Text::composed(line));
            line = m_composed.constLast();
            hashAndUnits(line, hash);
        }
        if (2 * (m_used + 1) > qsizetype(m_slots.size())) grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.id < 0) {
                slot = {hash, int(m_used++), line};
                return slot.id;
            }
            if (slot.hash == hash && slot.line == line) return slot.id;
        }
    }

    // The lines of a text and their numbers.
    void number(QStringView text, QList<QStringView> &lines, std::vector<int> &ids)
    {
        lines.reserve(text.size() / 32);
        ids.reserve(size_t(text.size() / 32));
        for (qsizetype start = 0; start < text.size();) {
            const qsizetype end = lineEnd(text, start);
            const QStringView line = text.sliced(start, end - start);
            lines.append(line);
            ids.push_back(number(line));
            start = end;
        }
    }

    // The same for an edit of a numbered text: most of its lines stand as
    // they do there, one after another, and take the number of the line
    // they equal without being looked for or hashed. Only where the two
    // part is a line looked up, and the walk through the other text goes on
    // after it. Gives how many lines were looked up.
    qsizetype number(QStringView text, const QList<QStringView> &like, const std::vector<int> &likeIds,
                     QList<QStringView> &lines, std::vector<int> &ids)
    {
        lines.reserve(like.size() + 16);
        ids.reserve(likeIds.size() + 16);
        qsizetype next = 0; // the line of `like` this text probably goes on with
        qsizetype lookedUp = 0;
        for (qsizetype start = 0; start < text.size();) {
            qsizetype at = -1;
            if (next < like.size() && standsAt(text, start, like[next])) at = next;
            else if (next + 1 < like.size() && standsAt(text, start, like[next + 1])) at = next + 1; // one removed
            if (at >= 0) {
                lines.append(text.sliced(start, like[at].size()));
                ids.push_back(likeIds[size_t(at)]);
                start += like[at].size();
                next = at + 1;
                continue;
            }
            const qsizetype end = lineEnd(text, start);
            const QStringView line = text.sliced(start, end - start);
            start = end;
            lines.append(line);
            const int id = number(line);
            ids.push_back(id);
            ++lookedUp;
            // A line that stands once in the other text takes the walk to
            // its place there, and a repeated one (a blank line) to its first
            // place when that lies ahead. Any other line leaves the walk where
            // it is: the next line goes on there when this one was added, or
            // one further when it took the place of a line (both are tried).
            // Moving on after an added line lost the walk for the rest of the
            // text, every later line standing one place back, looked up.
            const qsizetype first = size_t(id) < m_firstAt.size() ? m_firstAt[size_t(id)] : -1;
            if (first >= next || (first >= 0 && !m_repeated[size_t(id)])) next = first + 1;
        }
        return lookedUp;
    }

    // Remembers where each number first stood in `ids`.
    void noteFirstPlaces(const std::vector<int> &ids)
    {
        m_firstAt.assign(size_t(m_used), -1);
        m_repeated.assign(size_t(m_used), false);
        for (size_t i = ids.size(); i-- > 0;) {
            const size_t id = size_t(ids[i]);
            if (m_firstAt[id] >= 0) m_repeated[id] = true;
            m_firstAt[id] = qsizetype(i);
        }
    }

    std::vector<int> numbers(const QList<QStringView> &lines)
    {
        std::vector<int> ids;
        ids.reserve(size_t(lines.size()));
        for (const QStringView line : lines) ids.push_back(number(line));
        return ids;
    }

private:
    struct Slot {
        quint64 hash = 0;
        int id = -1;
        QStringView line;
    };

    // A hash of the units, four at a time, and the bits of every unit
    // or-ed together: below 0x300 the line is surely in composed form.
    static char16_t hashAndUnits(QStringView line, quint64 &hash)
    {
        constexpr quint64 multiplier = 0x9E3779B97F4A7C15ull;
        const char16_t *units = line.utf16();
        qsizetype left = line.size();
        quint64 h = quint64(left) * multiplier, seen = 0;
        for (; left >= 4; units += 4, left -= 4) {
            quint64 word;
            std::memcpy(&word, units, sizeof word);
            seen |= word;
            h = (h ^ word) * multiplier;
            h ^= h >> 29;
        }
        for (; left > 0; ++units, --left) {
            seen |= *units;
            h = (h ^ *units) * multiplier;
            h ^= h >> 29;
        }
        h ^= h >> 32;
        hash = h;
        return char16_t(seen | seen >> 16 | seen >> 32 | seen >> 48);
    }

    void grow()
    {
        const size_t capacity = std::max<size_t>(1024, m_slots.size() * 2);
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        const size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.id < 0) continue;
            size_t i = size_t(slot.hash) & mask;
            while (m_slots[i].id >= 0) i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    qsizetype m_used = 0;
    QList<QString> m_composed;
    std::vector<qsizetype> m_firstAt;
    std::vector<bool> m_repeated;
};

// The greedy forward search over numbered lines. Instead of every step's
// furthest points, only the direction each (d, k) came from is kept, one bit
// each: read back from the end they give the path's diagonals, and following
// equal lines as far as they go between the steps walks the very same path
// again (each furthest point is the previous one, one step, and a longest run
// of equal lines).
QList<qsizetype> align(std::span<const int> base, std::span<const int> other)
{
    const qsizetype n = qsizetype(base.size());
    const qsizetype m = qsizetype(other.size());
    const qsizetype most = n + m;
    const qsizetype offset = most + 1;
    std::vector<qsizetype> furthest(size_t(2 * most + 3), 0);
    std::vector<std::uint64_t> cameDown; // bit set: the step inserted a line (came from k + 1)
    const auto bitAt = [](qsizetype d, qsizetype k) { return size_t(d * (d + 1) / 2 + (k + d) / 2); };

    qsizetype steps = -1;
    qsizetype endDiagonal = 0;
    for (qsizetype d = 0; d <= most && steps < 0; ++d) {
        cameDown.resize((bitAt(d, d) + 64) / 64, 0);
        for (qsizetype k = -d; k <= d; k += 2) {
            const bool down = k == -d || (k != d && furthest[size_t(offset + k - 1)] < furthest[size_t(offset + k + 1)]);
            qsizetype x = down ? furthest[size_t(offset + k + 1)] : furthest[size_t(offset + k - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && base[size_t(x)] == other[size_t(y)]) ++x, ++y;
            furthest[size_t(offset + k)] = x;
            if (down) {
                const size_t bit = bitAt(d, k);
                cameDown[bit / 64] |= std::uint64_t(1) << (bit % 64);
            }
            if (x >= n && y >= m) {
                steps = d;
                endDiagonal = k;
                break;
            }
        }
    }

    std::vector<bool> inserted(size_t(std::max<qsizetype>(steps, 0)));
    for (qsizetype d = steps, k = endDiagonal; d > 0; --d) {
        const size_t bit = bitAt(d, k);
        const bool down = (cameDown[bit / 64] >> (bit % 64)) & 1;
        inserted[size_t(d - 1)] = down;
        k += down ? 1 : -1;
    }

    QList<qsizetype> kept(n, -1);
    qsizetype x = 0, y = 0;
    const auto followEqual = [&] {
        while (x < n && y < m && base[size_t(x)] == other[size_t(y)]) kept[x++] = y++;
    };
    followEqual();
    for (qsizetype d = 0; d < steps; ++d) {
        if (inserted[size_t(d)]) ++y;
        else ++x;
        followEqual();
    }
    return kept;
}

bool sameLines(std::span<const int> a, std::span<const int> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Lines that differ from the base, on both sides together, from which the
// two alignments run side by side.
constexpr qsizetype sideBySideLines = 1000;

} // namespace

bool equivalent(QStringView a, QStringView b)
{
    const qsizetype common = commonPrefix(a, b);
    if (common == a.size() && common == b.size()) return true;
    // Composition never reaches across a line feed: compare from the start
    // of the line where the texts part, line by line.
    qsizetype inA = a.first(common).lastIndexOf(u'\n') + 1;
    qsizetype inB = inA;
    while (inA < a.size() && inB < b.size()) {
        const qsizetype endA = lineEnd(a, inA), endB = lineEnd(b, inB);
        if (!equivalentLines(a.sliced(inA, endA - inA), b.sliced(inB, endB - inB))) return false;
        inA = endA, inB = endB;
    }
    return inA == a.size() && inB == b.size();
}

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = lineEnd(text, start);
        lines.append(text.sliced(start, end - start));
        start = end;
    }
    return lines;
}

QList<qsizetype> alignToBase(const QList<QStringView> &base, const QList<QStringView> &other)
{
    LineNumbers numbers;
    const std::vector<int> b = numbers.numbers(base);
    const std::vector<int> o = numbers.numbers(other);
    return align(b, o);
}

Result merge(const QString &base, const QString &mine, const QString &theirs)
{
    if (equivalent(mine, theirs)) return mine;
    if (equivalent(mine, base)) return theirs;
    if (equivalent(theirs, base)) return mine;

    // The lines all three texts start with are kept by both sides as they
    // are (the difference search follows equal lines from the start before
    // anything else): written as they stand, they need no numbers.
    const qsizetype common = std::min(commonPrefix(base, mine), commonPrefix(base, theirs));
    const qsizetype head = QStringView(base).first(common).lastIndexOf(u'\n') + 1;

    QList<QStringView> baseLines, mineLines, theirLines;
    std::vector<int> b, mn, th;
    LineNumbers numbers;
    numbers.number(QStringView(base).sliced(head), baseLines, b);
    numbers.noteFirstPlaces(b);
    const qsizetype lookedUp = numbers.number(QStringView(mine).sliced(head), baseLines, b, mineLines, mn)
                               + numbers.number(QStringView(theirs).sliced(head), baseLines, b, theirLines, th);

    QList<qsizetype> mineKept, theirKept;
    // The search costs about the square of the lines that differ: only
    // then is a second thread worth starting.
    if (lookedUp >= sideBySideLines) {
        std::future<QList<qsizetype>> theirAlignment;
        try {
            theirAlignment = std::async(std::launch::async, [&] { return align(b, th); });
        } catch (const std::system_error &) {
            // No thread to be had: one after the other.
        }
        mineKept = align(b, mn);
        theirKept = theirAlignment.valid() ? theirAlignment.get() : align(b, th);
    } else {
        mineKept = align(b, mn);
        theirKept = align(b, th);
    }

    const qsizetype nb = baseLines.size(), nm = mineLines.size(), nt = theirLines.size();
    const std::span<const int> bs(b), ms(mn), ts(th);
    QList<QStringView> out;
    appendPiece(out, QStringView(base).first(head));
    qsizetype i = 0, m = 0, t = 0;
    while (i < nb || m < nm || t < nt) {
        // The next base line both sides kept, or the ends.
        qsizetype j = i;
        while (j < nb && (mineKept[j] < 0 || theirKept[j] < 0)) ++j;
        const qsizetype atMine = j < nb ? mineKept[j] : nm;
        const qsizetype atTheirs = j < nb ? theirKept[j] : nt;
        if (j == i && atMine == m && atTheirs == t) {
            appendPiece(out, baseLines[i]);
            ++i, ++m, ++t;
            continue;
        }
        const auto baseHunk = bs.subspan(size_t(i), size_t(j - i));
        const auto mineHunk = ms.subspan(size_t(m), size_t(atMine - m));
        const auto theirHunk = ts.subspan(size_t(t), size_t(atTheirs - t));
        if (sameLines(mineHunk, baseHunk)) {
            for (qsizetype q = t; q < atTheirs; ++q) appendPiece(out, theirLines[q]);
        } else if (sameLines(theirHunk, baseHunk) || sameLines(mineHunk, theirHunk)) {
            for (qsizetype q = m; q < atMine; ++q) appendPiece(out, mineLines[q]);
        } else {
            return std::nullopt;
        }
        i = j, m = atMine, t = atTheirs;
    }

    qsizetype length = 0;
    for (const QStringView line : out) length += line.size();
    QString merged;
    merged.reserve(length);
    for (const QStringView line : out) merged.append(line);
    return merged;
}

} // namespace wenk::TextMerge
