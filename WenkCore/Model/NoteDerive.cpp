// The fields a note derives from its text, and the choice of its display fields.
#include "Model/Note.h"

#include "Model/LockedText.h"
#include "Model/NoteHead.h"
#include "Model/NoteLink.h"
#include "Model/NoteTaskReading.h"
#include "Platform/Blanks.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/TextScan.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

constexpr qsizetype maxLeadingLines = 40;
constexpr qsizetype maxPieces = 6;
constexpr qsizetype maxSnippetCharacters = 220;

// The first line's heading facts.
const Regex &headingTest()
{
    static const Regex re(u"^\\s*#{1,6}(\\s|$)"_s);
    return re;
}

const Regex &headingStrip()
{
    static const Regex re(u"^\\s*#{1,6}\\s*"_s);
    return re;
}

// What a snippet piece is cleaned of, in the order applied.
struct PiecePatterns {
    Regex heading{u"^#{1,6}\\s+"_s};
    Regex rule{u"^(-{3,}|\\*{3,})$"_s};
    Regex tickedBox{u"^[-*+] \\[[xX]\\]\\s*"_s};
    Regex openBox{u"^[-*+] \\[ \\]\\s*"_s};
    Regex listMarker{u"^([-*+]|\\d+\\.)\\s+"_s};
    Regex quoteMarker{u"^>\\s?"_s};
    Regex emphasis{u"\\*\\*|__|~~|==|`|(?<!\\w)[*_](?=\\S)|(?<=\\S)[*_](?!\\w)"_s};
};

} // namespace

// Read by hand: the engine looks for the ")" to the end once per "[", so a
// line of "[a](" took minutes.
QString Note::withLinkTexts(const QString &piece)
{
    const QStringView t = piece;
    QString out;
    qsizetype copied = 0;
    // The first "]" and ")" at or after where they were last looked for;
    // -1 when there is none to the end, so neither is looked for twice.
    qsizetype bracket = -2, paren = -2;
    for (qsizetype open = t.indexOf(u'['); open >= 0;) {
        if (bracket != -1 && bracket < open + 1) bracket = t.indexOf(u']', open + 1);
        if (bracket < 0) break; // no later "[" has a "]" either
        // The text is everything up to the first "]", at least one unit.
        if (bracket >= open + 2 && bracket + 1 < t.size() && t[bracket + 1] == u'(') {
            if (paren != -1 && paren < bracket + 2) paren = t.indexOf(u')', bracket + 2);
            if (paren < 0) break;
            out += t.sliced(copied, open - copied);
            out += t.sliced(open + 1, bracket - open - 1);
            copied = paren + 1;
            open = t.indexOf(u'[', copied);
            continue;
        }
        open = t.indexOf(u'[', open + 1);
    }
    if (copied == 0) return piece;
    out += t.sliced(copied);
    return out;
}

namespace {

const PiecePatterns &piecePatterns()
{
    static const PiecePatterns patterns;
    return patterns;
}

bool startsWithAny(QStringView text, QStringView firsts)
{
    return !text.isEmpty() && firsts.contains(text.front());
}

// Compared unit by unit: a search of `chars` for each unit of the text
// cost a library call each, a twentieth of deriving the corpus.
bool containsAny(QStringView text, QStringView chars)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) {
        return std::find(chars.begin(), chars.end(), c) != chars.end();
    });
}

// A decimal digit of any script, as the patterns' \d reads it.
bool startsWithDigit(QStringView text)
{
    if (text.isEmpty()) return false;
    char32_t c = text.front().unicode();
    if (QChar::isHighSurrogate(c) && text.size() > 1 && text[1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[0], text[1]);
    return QChar::isDigit(c);
}

// The cleaned snippet piece of one line; nothing for a line that gives none.
// Each pattern runs only when the piece holds what it needs to match: most
// lines are plain words, and these few lines are cleaned for every note.
std::optional<QString> pieceOf(QStringView line)
{
    const PiecePatterns &p = piecePatterns();
    QString piece = Blanks::trimmed(line).toString();
    if (piece.startsWith(u"```")) return std::nullopt;
    if (startsWithAny(piece, u"-*") && p.rule.matches(piece)) return std::nullopt;
    if (piece.startsWith(u'#')) piece = p.heading.replaced(piece, QString());
    if (startsWithAny(piece, u"-*+") && piece.size() >= 5 && piece[1] == u' ' && piece[2] == u'[') {
        piece = p.tickedBox.replaced(piece, u"☑ "_s);
        piece = p.openBox.replaced(piece, u"☐ "_s);
    }
    if (startsWithAny(piece, u"-*+") || startsWithDigit(piece))
        piece = p.listMarker.replaced(piece, QString());
    if (piece.startsWith(u'>')) piece = p.quoteMarker.replaced(piece, QString());
    if (containsAny(piece, u"*_~=`")) piece = p.emphasis.replaced(piece, QString());
    if (piece.contains(u"](")) piece = Note::withLinkTexts(piece);
    if (piece.isEmpty()) return std::nullopt;
    return piece;
}

// Whether a character of the Basic Multilingual Plane is one user-perceived
// character whatever stands around it: no mark, joiner, prepended sign, jamo,
// surrogate or CR (which joins a following LF).
bool standsAlone(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x300) return u != u'\r';
    if (c.isSurrogate()) return false;
    const auto kind = UGraphemeClusterBreak(u_getIntPropertyValue(UChar32(u), UCHAR_GRAPHEME_CLUSTER_BREAK));
    return kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF;
}

// The first `count` user-perceived characters. A boundary never depends on
// what follows it, so only a window of a long text is analysed; the window
// grows when the cut does not fall inside it.
QString prefixCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count) return text; // never more characters than units
    // Characters of the plain kinds (letters, digits, ideographs, symbols,
    // controls other than CR) always stand apart: then units are characters.
    const QStringView head = QStringView(text).first(count + 1);
    if (std::all_of(head.begin(), head.end(), [](QChar c) { return standsAlone(c); })) return text.first(count);
    for (qsizetype window = count * 2;; window *= 4) {
        const bool whole = window >= text.size();
        const qsizetype length = whole ? text.size() : window;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData(), length);
        qsizetype end = 0, n = 0;
        while (n < count) {
            const qsizetype next = graphemes.toNextBoundary();
            if (next < 0 || (next == length && !whole)) break;
            end = next;
            ++n;
        }
        if (n == count) return text.first(end);
        if (whole) return text;
    }
}

QString joinPieces(const QStringList &pieces, QStringView separator)
{
    return prefixCharacters(pieces.join(separator), maxSnippetCharacters);
}

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first non-empty pieces of the text cut at every line end, at most `limit`.
QList<QStringView> leadingLines(QStringView text, qsizetype limit)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n && lines.size() < limit) {
        qsizetype end = Text::indexOfRare(text, start, [](char16_t u) { return isLineEnd(u); });
        if (end < 0) end = n;
        if (end > start) lines.append(text.sliced(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The Unicode White_Space property (stable since Unicode 6.3), which is also
// every blank and line end that trimming white space and line ends removes.
bool isWhiteSpace(char16_t u)
{
    // Tab to carriage return, and space.
    if (u <= 0x20) return (0x100003E00ull >> u) & 1;
    if (u < 0x85) return false;
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029
        || u == 0x202F || u == 0x205F || u == 0x3000;
}

bool isWhiteSpaceOnly(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isWhiteSpace(c.unicode()); });
}

bool equalIgnoringCase(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first line's facts: the line trimmed, without heading marks, and the
// heading title when it is a heading.
void readFirstLine(QStringView firstLine, Note::Head &head)
{
    head.first = Blanks::trimmed(firstLine).toString();
    head.firstStripped = head.first;
    // Both heading patterns need a "#" after the leading white space.
    if (const qsizetype mark = firstLine.indexOf(u'#'); mark >= 0 && isWhiteSpaceOnly(firstLine.first(mark))) {
        const QString line = firstLine.toString();
        head.firstStripped = Blanks::trimmed(headingStrip().replaced(line, QString())).toString();
        if (headingTest().matches(line)) head.headingTitle = head.firstStripped;
    }
}

// The cleaned pieces of the leading lines: those of all of them ("all")
// and those without the first line's own ("rest"), at most maxPieces each.
// Each line's piece stands on its own, so the rest are the same pieces.
struct LeadingPieces {
    QStringList pieces;
    bool firstGavePiece = false;

    // Pieces enough for "all" only, or for "rest" too.
    LeadingPieces(const QList<QStringView> &lines, bool forRest)
    {
        for (qsizetype i = 0; i < lines.size() && pieces.size() < maxPieces + (forRest ? 1 : 0); ++i) {
            if (auto piece = pieceOf(lines[i])) {
                if (i == 0) firstGavePiece = true;
                pieces.append(std::move(*piece));
            }
        }
    }
    QStringList all() const { return pieces.mid(0, maxPieces); }
    QStringList rest() const { return pieces.mid(firstGavePiece ? 1 : 0, maxPieces); }
};

// The first line's facts and the snippets and previews of the leading
// lines of a text that is not locked.
void readHead(const QString &text, Note::Head &head)
{
    const QList<QStringView> lines = leadingLines(text, maxLeadingLines);
    readFirstLine(lines.isEmpty() ? QStringView() : lines.first(), head);
    const LeadingPieces pieces(lines, true);
    const QStringList all = pieces.all();
    const QStringList rest = pieces.rest();
    head.snippetAll = joinPieces(all, u" · ");
    head.snippetRest = joinPieces(rest, u" · ");
    head.previewAll = joinPieces(all, u" ");
    head.previewRest = joinPieces(rest, u" ");
}

} // namespace

QString Note::titleOfText(const QString &text)
{
    // Only the first line decides a title without a file, so a long text is
    // not read past it.
    const Note note;
    Head head;
    if (LockedText::isLockedText(text)) {
        head.lockedTitle = LockedText::lockedTitle(text);
    } else {
        const QList<QStringView> lines = leadingLines(text, 1);
        readFirstLine(lines.isEmpty() ? QStringView() : lines.first(), head);
    }
    return note.displayFields(head).title;
}

Note::Head noteHeadOf(const QString &text)
{
    Note::Head head;
    if (LockedText::isLockedText(text)) head.lockedTitle = LockedText::lockedTitle(text);
    else readHead(text, head);
    return head;
}

std::pair<QString, QString> Note::makeSynced(const QString &text, const QString &relPath)
{
    // Only the head decides the title and the preview: the tags, to-dos,
    // words and links a whole derivation also reads are not needed here,
    // nor the snippets, nor the one of the two previews displayFields does
    // not choose (a sync joins the heads of every note it brings).
    Note note;
    note.m_filePath = u'/' + relPath;
    Head head;
    if (LockedText::isLockedText(text)) {
        head.lockedTitle = LockedText::lockedTitle(text);
        return {note.displayFields(head).title, u"Locked"_s};
    }
    const QList<QStringView> lines = leadingLines(text, maxLeadingLines);
    readFirstLine(lines.isEmpty() ? QStringView() : lines.first(), head);
    const std::optional<QString> stem = note.fileStem();
    const bool restChosen = stem && !head.first.isEmpty() && equalIgnoringCase(head.firstStripped, *stem);
    const LeadingPieces pieces(lines, restChosen);
    (restChosen ? head.previewRest : head.previewAll) = joinPieces(restChosen ? pieces.rest() : pieces.all(), u" ");
    const DisplayFields display = note.displayFields(head);
    return {display.title, display.filePreview};
}

void Note::deriveHead(const QString &text)
{
    // Built whole, then shared: copies of this note keep the record they had.
    auto derivedFields = std::make_shared<Derived>();
    Derived &d = *derivedFields;
    Head &head = d.head;
    const auto share = [&] {
        d.display = displayFields(head);
        m_derived = std::move(derivedFields);
    };

    if (m_placeholder) return share();
    if (LockedText::isLockedText(text)) {
        // The sealed part is no content: no tags, to-dos or words from it.
        d.isLocked = true;
        head.lockedTitle = LockedText::lockedTitle(text);
        d.isEffectivelyEmpty = false;
        return share();
    }

    // The fenced blocks are read once, for the tags and the to-dos both.
    const bool mayHoldTags = text.contains(u'#');
    const bool mayHoldTasks = text.contains(u'[');
    const QList<TagParser::Range> fences =
        mayHoldTags || mayHoldTasks ? TagParser::fencedBlocks(text) : QList<TagParser::Range>();
    QList<TagParser::Match> matches;
    if (mayHoldTags) matches = TagParser::matches(text, fences + TagParser::codeSpans(text, fences));
    // Canonically equivalent names count once, as in TagParser::tags.
    QSet<QString> seen;
    for (const TagParser::Match &m : matches) {
        const QString key = m.name.normalized(QString::NormalizationForm_C);
        if (seen.contains(key)) continue;
        seen.insert(key);
        d.tags.append(m.name);
    }
    d.isEffectivelyEmpty = checkEffectivelyEmpty(text, matches);
    d.wordCount = countWords(text);
    d.linkTargets = findLinkTargets(text);

    readHead(text, head);

    // The user's calendar is looked up only for a text that can hold to-dos.
    if (mayHoldTasks) d.tasks = NoteTaskReading::tasksIn(text, fences);
    for (const NoteTask &task : std::as_const(d.tasks))
        if (task.done) ++d.todoDone;
    d.todoTotal = int(d.tasks.size());

    share();
}

void Note::applyDisplayFields()
{
    const Derived &current = derived();
    DisplayFields display = displayFields(current.head);
    // Most changes of file keep the name, or give the same display fields.
    if (display == current.display) return;
    auto changed = std::make_shared<Derived>(current);
    changed->display = std::move(display);
    m_derived = std::move(changed);
}

Note::DisplayFields Note::displayFields(const Head &h) const
{
    const std::optional<QString> stem = fileStem();
    if (m_placeholder) {
        const QString downloading = u"Downloading…"_s;
        return {stem.value_or(u"Untitled"_s), downloading, downloading};
    }
    if (h.lockedTitle) return {*h.lockedTitle, u"Locked"_s, u"Locked"_s};

    DisplayFields out;
    if (h.headingTitle && !h.headingTitle->isEmpty()) out.title = *h.headingTitle;
    else if (stem) out.title = *stem;
    else if (!h.headingTitle && !h.first.isEmpty()) out.title = h.first;
    else out.title = u"Untitled"_s;

    if (h.headingTitle || !stem || equalIgnoringCase(h.first, *stem)) out.snippet = h.snippetRest;
    else out.snippet = h.snippetAll;

    if (!stem || h.first.isEmpty()) out.filePreview = h.previewAll;
    else if (equalIgnoringCase(h.firstStripped, *stem)) out.filePreview = h.previewRest;
    else out.filePreview = h.previewAll;
    return out;
}

QString Note::makeSnippet(const QList<QStringView> &lines, QStringView separator)
{
    QStringList pieces;
    for (qsizetype i = 0; i < lines.size() && pieces.size() < maxPieces; ++i) {
        if (auto piece = pieceOf(lines[i])) pieces.append(std::move(*piece));
    }
    return joinPieces(pieces, separator);
}

bool Note::checkEffectivelyEmpty(QStringView text, const QList<TagParser::Match> &tagMatches)
{
    // Whatever is left outside the tags must be "#" or white space; the
    // matches come in text order, but overlapping ones are handled too.
    qsizetype pos = 0;
    auto nextTag = tagMatches.cbegin();
    while (pos < text.size()) {
        while (nextTag != tagMatches.cend() && nextTag->range.end() <= pos) ++nextTag;
        if (nextTag != tagMatches.cend() && nextTag->range.location <= pos) {
            pos = nextTag->range.end();
            continue;
        }
        const char16_t u = text[pos].unicode();
        if (u != u'#' && !isWhiteSpace(u)) return false;
        ++pos;
    }
    return true;
}

int Note::countWords(QStringView text)
{
    int words = 0;
    bool previousWhite = true;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    // A surrogate pair is one scalar, never white space: both halves stay in the word.
    const auto countUnits = [&](qsizetype end) {
        for (; i < end; ++i) {
            const bool white = isWhiteSpace(units[i]);
            words += previousWhite && !white;
            previousWhite = white;
        }
    };
#if defined(__SSE2__)
    // Eight units at a time while all are below 0x80 (most of any note), where
    // white space is tab to carriage return and space; a word starts at each
    // unit that is not white after one that is.
    const __m128i tabBefore = _mm_set1_epi16(0x08), returnAfter = _mm_set1_epi16(0x0E);
    const __m128i space = _mm_set1_epi16(0x20), asciiEnd = _mm_set1_epi16(0x7F);
    // Bits set in a byte; the baseline processor has no instruction for it.
    static constexpr auto bitsIn = [] {
        std::array<quint8, 256> table{};
        for (unsigned b = 0; b < 256; ++b) table[b] = quint8(std::popcount(b));
        return table;
    }();
    while (i + 8 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        // Signed compares: a unit of 0x8000 or more reads as negative.
        const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi16(v, asciiEnd), _mm_cmplt_epi16(v, _mm_setzero_si128()));
        if (_mm_movemask_epi8(beyond)) {
            countUnits(i + 8);
            continue;
        }
        const __m128i white = _mm_or_si128(
            _mm_cmpeq_epi16(v, space), _mm_and_si128(_mm_cmpgt_epi16(v, tabBefore), _mm_cmplt_epi16(v, returnAfter)));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(white, white))) & 0xFFu;
        const unsigned whiteBefore = ((mask << 1) | unsigned(previousWhite)) & 0xFFu;
        words += bitsIn[~mask & whiteBefore & 0xFFu];
        previousWhite = mask >> 7;
        i += 8;
    }
#endif
    countUnits(size);
    return words;
}

QSet<QString> Note::findLinkTargets(QStringView text)
{
    QSet<QString> targets;
    qsizetype from = Text::indexOfShort(text, u"[[");
    if (from < 0) return targets;
    // The next "]]" and "|" are remembered, so that many links with a far
    // (or no) "|" cost one pass, not one pass each.
    qsizetype nextClose = -2, nextBar = -2;
    while (from >= 0) {
        const qsizetype tail = from + 2;
        if (nextClose != -1 && nextClose < tail) nextClose = Text::indexOfShort(text, u"]]", tail);
        if (nextBar != -1 && nextBar < tail) nextBar = text.indexOf(u'|', tail);
        qsizetype end = -1;
        if (nextClose >= 0 && nextBar >= 0) end = std::min(nextClose, nextBar);
        else end = std::max(nextClose, nextBar);
        if (end < 0) break;
        QStringView target = text.sliced(tail, end - tail);
        // A link inside an unclosed one names the inner target.
        if (const qsizetype inner = target.lastIndexOf(u"[["); inner >= 0) target = target.sliced(inner + 2);
        // "Note#Heading" may name a note of that title, else Note.
        for (const QString &name : NoteLink::linkNames(target))
            if (!name.isEmpty()) targets.insert(Text::lowercased(name));
        from = Text::indexOfShort(text, u"[[", end);
    }
    return targets;
}

} // namespace wenk
