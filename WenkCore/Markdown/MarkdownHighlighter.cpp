/*
 * Keeps the attributes of a text under styling and packs them into the result that an editor
 * applies. HighlightStorage starts with a base format on the whole text; its change methods turn
 * values into numbers and overwrite ranges, so the order of calls decides which value stays. Its
 * appendTo then joins equal neighbours into runs, turns numbers back into formats and adds one
 * style per paragraph to a Highlight. Several texts can be appended to the same Highlight, which
 * shares equal formats between them. MarkdownHighlighter supplies the base values, the test for
 * constructs at the caret and the resolving of image targets.
 */
#include "Markdown/MarkdownHighlighter.h"

#include "Model/LinkPath.h"
#include "Platform/TextScan.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The spec is hashed because QColor's equality compares it too: an invalid colour has the
// components of opaque black and differs from it by spec alone.
size_t hashColor(const QColor &color, size_t seed)
{
    return qHashMulti(seed, int(color.spec()), color.rgba64().toArgb32(), color.rgba64().alpha());
}

} // namespace

// The paragraph style is left out although equality compares it. Equal formats still hash equally,
// which is all a hash needs; formats that differ in nothing else merely collide.
size_t qHash(const TextFormat &format, size_t seed)
{
    seed = qHash(format.font, seed);
    seed = hashColor(format.foreground, seed);
    seed = hashColor(format.underlineColor, seed);
    seed = hashColor(format.strikethroughColor, seed);
    seed = qHashMulti(seed, int(format.underline), format.strikethrough, format.kern);
    return qHash(format.link, seed);
}

size_t qHash(const ParagraphStyle &style, size_t seed)
{
    return qHashMulti(seed, style.lineSpacing, style.paragraphSpacing, style.paragraphSpacingBefore,
                      style.defaultTabInterval, style.headIndent, style.firstLineHeadIndent, style.tailIndent,
                      style.minimumLineHeight, style.maximumLineHeight);
}

// The ranks differ from the order of the enumerators: pill is declared third but ranks sixth. Code
// that sorts or merges decorations has to compare ranks, not the enum's values. A new kind needs a
// case here and must keep the ranks in step with the stages.
int Decoration::stageRank(Kind kind)
{
    switch (kind) {
    case Kind::heading: return 0;
    case Kind::quote: return 1;
    case Kind::bullet: return 2;
    case Kind::checkbox: return 3;
    case Kind::rule: return 4;
    case Kind::mark: return 5;
    case Kind::pill: return 6;
    case Kind::inlineCode: return 7;
    case Kind::codeBlock: return 8;
    }
    // Reached only by a value that is no enumerator; the switch has no default, so compilers can
    // warn about a kind without a case.
    return 0;
}

// ---- Highlight

const TextFormat &Highlight::formatAt(qsizetype index) const
{
    // Finds the first run that starts after the index and steps back one. With runs starting at 0,
    // 5 and 9, index 5 finds the run at 9 and returns the one at 5. The step back needs a run
    // starting at or before the index, which holds as long as runs are sorted and begin at 0.
    const auto after = std::upper_bound(runs.cbegin(), runs.cend(), index,
                                        [](qsizetype i, const Run &run) { return i < run.range.location; });
    return format(*(after - 1));
}

// Continues from the first format not yet indexed, so repeated calls cost nothing. This relies on
// formats only ever being appended: removing or reordering them would leave stale numbers in the
// hash.
void Highlight::indexFormats()
{
    for (; m_indexed < formats.size(); ++m_indexed) m_formatIndex.insert(formats.at(m_indexed), int(m_indexed));
}

// Catches up first, because appendTo may have added formats directly; without that, an equal
// format could be missed and stored twice.
int Highlight::formatIndex(const TextFormat &format)
{
    indexFormats();
    const auto found = m_formatIndex.constFind(format);
    if (found != m_formatIndex.cend()) return *found;
    formats.append(format);
    m_formatIndex.insert(format, int(formats.size() - 1));
    // Counts the format just inserted as indexed, so the next catch-up doesn't insert it again.
    m_indexed = formats.size();
    return int(formats.size() - 1);
}

bool Highlight::sameStyling(const Highlight &other) const
{
    if (length != other.length || runs.size() != other.runs.size()) return false;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // Two passes may number the same format differently, say 0 here and 3 there, so the
        // formats behind the numbers are compared.
        if (runs.at(i).range != other.runs.at(i).range || format(runs.at(i)) != other.format(other.runs.at(i)))
            return false;
    }
    return paragraphs == other.paragraphs && decorations == other.decorations && tables == other.tables
        && diagrams == other.diagrams && images == other.images && waitingDiagrams == other.waitingDiagrams
        && waitingImages == other.waitingImages && text == other.text && activeRange == other.activeRange
        && fences == other.fences && bonds == other.bonds && unstyled == other.unstyled;
}

// ---- HighlightStorage

size_t qHash(const HighlightStorage::Cell &cell, size_t seed) noexcept
{
    // Reads the cell as two 8-byte words. That works because its fields fill all 16 bytes: padding
    // would bring undefined bytes into the hash and make equal cells differ. The copy avoids
    // reading the struct through a pointer of another type.
    quint64 words[2];
    std::memcpy(words, &cell, sizeof words);
    return qHashMulti(seed, words[0], words[1]);
}

// Values are only appended, so a number stays valid for the life of the storage. The assertion,
// present in debug builds, allows 65535 values: the highest number is then 65534, which fits a
// cell's 16 bits and leaves 0xFFFF free as appendTo's marker for no cell.
template <typename T>
int HighlightStorage::intern(QList<T> &values, const T &value)
{
    // A pass uses a few dozen values of each kind; the newest are asked for most.
    for (qsizetype i = values.size() - 1; i >= 0; --i)
        if (values.at(i) == value) return int(i);
    values.append(value);
    Q_ASSERT(values.size() <= 0xFFFF);
    return int(values.size() - 1);
}

// Puts the empty value at number 0 of every table. The paragraph hash needs its entry as well,
// since paragraph() searches nothing else; the link hash needs none, since link() answers 0 for an
// empty address before it looks.
HighlightStorage::HighlightStorage(const QString &text, const TextFormat &base)
    : m_text(text)
    , m_fonts{QFont()}
    , m_colors{QColor()}
    , m_kerns{0}
    , m_links{QUrl()}
    , m_paragraphStyles{ParagraphStyle{}}
    , m_paragraphNumbers{{ParagraphStyle{}, 0}}
{
    // Done in the body and not in the initialiser list: cellOf writes to the value tables, which
    // are declared after m_cells and so are constructed later.
    m_cells.assign(std::size_t(text.size()), cellOf(base));
    m_paragraphs.assign(std::size_t(text.size()), quint16(paragraph(base.paragraph)));
}

// These numbers have a meaning only within this storage; another one may give the same number to a
// different value.
int HighlightStorage::font(const QFont &font) { return intern(m_fonts, font); }
int HighlightStorage::color(const QColor &color) { return intern(m_colors, color); }
int HighlightStorage::kern(qreal kern) { return intern(m_kerns, kern); }
int HighlightStorage::paragraph(const ParagraphStyle &style)
{
    // Rows and pictures of different heights make many styles: they are looked up by hash.
    const auto found = m_paragraphNumbers.constFind(style);
    if (found != m_paragraphNumbers.cend()) return *found;
    m_paragraphStyles.append(style);
    Q_ASSERT(m_paragraphStyles.size() <= 0xFFFF);
    // The list and the hash must grow together: the list turns a number into its style, the hash a
    // style into its number.
    m_paragraphNumbers.insert(style, int(m_paragraphStyles.size() - 1));
    return int(m_paragraphStyles.size() - 1);
}

// Links are looked up by hash and take 32 bits in a cell, so the 16-bit limit of the other tables
// doesn't apply to them.
int HighlightStorage::link(const QUrl &url)
{
    if (url.isEmpty()) return 0;
    const auto found = m_linkNumbers.constFind(url);
    if (found != m_linkNumbers.cend()) return *found;
    m_links.append(url);
    m_linkNumbers.insert(url, int(m_links.size() - 1));
    return int(m_links.size() - 1);
}

// Adds unknown values to the tables as it goes. The paragraph style is not part of a cell, so a
// caller has to store it in m_paragraphs itself.
HighlightStorage::Cell HighlightStorage::cellOf(const TextFormat &format)
{
    Cell cell;
    cell.font = quint16(font(format.font));
    cell.foreground = quint16(color(format.foreground));
    cell.underline = quint8(format.underline);
    cell.underlineColor = quint16(color(format.underlineColor));
    cell.strikethrough = format.strikethrough;
    cell.strikethroughColor = quint16(color(format.strikethroughColor));
    cell.kern = quint16(kern(format.kern));
    cell.link = quint32(link(format.link));
    return cell;
}

// Leaves the paragraph style at its default. Characters that differ only in paragraph style
// therefore share one format, and a run can go on across paragraphs.
TextFormat HighlightStorage::formatOf(const Cell &cell) const
{
    TextFormat format;
    format.font = m_fonts.at(cell.font);
    format.foreground = m_colors.at(cell.foreground);
    format.underline = Underline(cell.underline);
    format.underlineColor = m_colors.at(cell.underlineColor);
    format.strikethrough = cell.strikethrough != 0;
    format.strikethroughColor = m_colors.at(cell.strikethroughColor);
    format.kern = m_kerns.at(cell.kern);
    format.link = m_links.at(cell.link);
    return format;
}

namespace {

// The range clipped to [0, length): its first and last unit.
std::pair<std::size_t, std::size_t> clipped(TextRange range, qsizetype length)
{
    // The second value is one past the last unit. With ten units, a range at 8 of length 5 gives 8
    // and 10, and one at 12 gives 10 and 10, which is empty. Clamping the end to no less than the
    // start keeps a reversed pair from reaching the loops.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length);
    return {std::size_t(start), std::size_t(end)};
}

} // namespace

void HighlightStorage::set(TextRange range, const TextFormat &format)
{
    const auto [start, end] = clipped(range, m_text.size());
    // Returns before the look-ups, so an empty range adds no values to the tables.
    if (start == end) return;
    const Cell cell = cellOf(format);
    const auto style = quint16(paragraph(format.paragraph));
    std::fill(m_cells.begin() + start, m_cells.begin() + end, cell);
    std::fill(m_paragraphs.begin() + start, m_paragraphs.begin() + end, style);
}

// Numbers must come from this storage's own look-ups; they are stored unchecked, and a wrong one
// shows up only when a format is read back.
void HighlightStorage::apply(TextRange range, const Change &change)
{
    const auto [start, end] = clipped(range, m_text.size());
    if (start == end) return;
    Cell *cells = m_cells.data();
    // Writes one field over the whole range, narrowed to that field's width, and leaves the other
    // fields of each cell alone. The paragraph style has its own array and is filled separately
    // below.
    const auto each = [&](auto field, int value) {
        if (value < 0) return;
        for (std::size_t i = start; i < end; ++i) cells[i].*field = decltype(Cell{}.*field)(value);
    };
    each(&Cell::font, change.font);
    each(&Cell::foreground, change.foreground);
    each(&Cell::underline, change.underline);
    each(&Cell::underlineColor, change.underlineColor);
    each(&Cell::strikethrough, change.strikethrough);
    each(&Cell::strikethroughColor, change.strikethroughColor);
    each(&Cell::kern, change.kern);
    each(&Cell::link, change.link);
    if (change.paragraph >= 0)
        std::fill(m_paragraphs.begin() + start, m_paragraphs.begin() + end, quint16(change.paragraph));
}

// An absent value stays -1 and changes nothing, while a present but empty one becomes number 0 and
// clears the attribute: an empty link removes the link. Underline and strikethrough have no table,
// so their values are used directly.
void HighlightStorage::add(TextRange range, const TextFormatChange &change)
{
    Change ids;
    if (change.font) ids.font = font(*change.font);
    if (change.foreground) ids.foreground = color(*change.foreground);
    if (change.underline) ids.underline = int(*change.underline);
    if (change.underlineColor) ids.underlineColor = color(*change.underlineColor);
    if (change.strikethrough) ids.strikethrough = *change.strikethrough ? 1 : 0;
    if (change.strikethroughColor) ids.strikethroughColor = color(*change.strikethroughColor);
    if (change.kern) ids.kern = kern(*change.kern);
    if (change.link) ids.link = link(*change.link);
    if (change.paragraph) ids.paragraph = paragraph(*change.paragraph);
    apply(range, ids);
}

void HighlightStorage::convertFonts(TextRange range, const std::function<int(int font)> &convert)
{
    const auto [start, end] = clipped(range, m_text.size());
    // No font has number -1, so the first unit always calls convert. After that it is called once
    // per stretch of equal fonts: for fonts 1, 1, 2, 1 it gets 1, 2 and 1 again, so it should
    // answer the same each time. It may call font() on this storage, which grows the font table
    // but doesn't move the cells.
    int from = -1, to = -1;
    for (std::size_t i = start; i < end; ++i) {
        Cell &cell = m_cells[i];
        if (cell.font != from) {
            from = cell.font;
            to = convert(from);
        }
        cell.font = quint16(to);
    }
}

TextFormat HighlightStorage::formatAt(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_text.size());
    TextFormat format = formatOf(m_cells[std::size_t(index)]);
    format.paragraph = m_paragraphStyles.at(m_paragraphs[std::size_t(index)]);
    return format;
}

namespace {

bool endsParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

// The length of the paragraph ending at `index`, which holds one.
qsizetype endingLength(QStringView text, qsizetype index)
{
    // CR LF counts as one ending of two units; LF followed by CR is two endings.
    return text.at(index) == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n' ? 2 : 1;
}

} // namespace

// Ranges exclude their endings, and the text after the last ending is a paragraph even when empty.
// "a\r\nb" gives {0, 1} and {3, 1}, "a\n" gives {0, 1} and {2, 0}, and an empty text gives {0, 0}.
QList<TextRange> HighlightStorage::paragraphRanges(QStringView text)
{
    QList<TextRange> paragraphs;
    qsizetype start = 0;
    const auto ends = [](char16_t u) { return endsParagraph(QChar(u)); };
    for (qsizetype i = Text::indexOfRare(text, 0, ends); i >= 0; i = Text::indexOfRare(text, i, ends)) {
        paragraphs.append({start, i - start});
        i += endingLength(text, i);
        start = i;
    }
    paragraphs.append({start, text.size() - start});
    return paragraphs;
}

TextRange HighlightStorage::paragraphRange(QStringView text, TextRange range)
{
    qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    // The LF of a CR LF belongs to the paragraph before.
    if (start > 0 && start < text.size() && text.at(start) == u'\n' && text.at(start - 1) == u'\r') --start;
    while (start > 0 && !endsParagraph(text.at(start - 1))) --start;
    // Looks at the last unit inside the range, not the one after it, so a range that ends with a
    // line's ending doesn't pull in the next paragraph. In "ab\ncd", {0, 3} stays {0, 3}, while
    // the empty range at 3 gives {3, 2}.
    qsizetype end = std::clamp<qsizetype>(range.length > 0 ? range.end() - 1 : range.location, start, text.size());
    if (end > start && end < text.size() && text.at(end) == u'\n' && text.at(end - 1) == u'\r') --end;
    end = Text::indexOfRare(text, end, [](char16_t u) { return endsParagraph(QChar(u)); });
    // Without a further ending this is the last paragraph, which runs to the end of the text.
    end = end < 0 ? text.size() : end + endingLength(text, end);
    return {start, end - start};
}

void HighlightStorage::appendTo(Highlight &highlight, qsizetype offset, bool lastParagraph) const
{
    // Formats are looked up once per distinct cell of this text.
    QHash<Cell, int> indexOfCell;
    // The markers use a font number that no stored cell has, so neither entry matches before it
    // has been filled.
    std::pair<Cell, int> recent[2] = {{Cell{.font = 0xFFFF}, -1}, {Cell{.font = 0xFFFF}, -1}};
    bool fresh = false; // the result had no formats: no look-up needed
    const qsizetype n = m_text.size();
    for (qsizetype i = 0; i < n;) {
        const Cell cell = m_cells[std::size_t(i)];
        qsizetype j = i + 1;
        // Compared as two words: the field by field comparison was a third of the pass's end.
        const auto same = [&cell](const Cell &other) {
            quint64 a[2], b[2];
            std::memcpy(a, &cell, sizeof a);
            std::memcpy(b, &other, sizeof b);
            return a[0] == b[0] && a[1] == b[1];
        };
        while (j < n && same(m_cells[std::size_t(j)])) ++j;
        // Runs mostly alternate between a few formats: the last two are tried first.
        int format;
        if (cell == recent[0].first) {
            format = recent[0].second;
        } else if (cell == recent[1].first) {
            format = recent[1].second;
            std::swap(recent[0], recent[1]);
        } else {
            auto found = indexOfCell.constFind(cell);
            if (found == indexOfCell.cend()) {
                // Distinct cells of one text are distinct formats: values are kept once each.
                int index;
                // Once the result was found without formats, each new cell of this text is
                // appended directly, without hashing its fonts and colours. A result that already
                // had formats goes through formatIndex, which reuses equal ones from earlier
                // texts.
                if (highlight.formats.isEmpty() || fresh) {
                    fresh = true;
                    highlight.formats.append(formatOf(cell));
                    index = int(highlight.formats.size() - 1);
                } else {
                    index = highlight.formatIndex(formatOf(cell));
                }
                found = indexOfCell.insert(cell, index);
            }
            format = *found;
            recent[1] = recent[0];
            recent[0] = {cell, format};
        }
        Highlight::Run run{{offset + i, j - i}, format};
        // Neighbouring runs within one text already differ, so this joins runs where two texts
        // meet: after a run {0, 5}, a run of the same format at offset 5 with length 3 extends it
        // to {0, 8}. That keeps the rule that neighbours differ.
        if (!highlight.runs.isEmpty() && highlight.runs.last().format == run.format
            && highlight.runs.last().range.end() == run.range.location)
            highlight.runs.last().range.length += run.range.length;
        else
            highlight.runs.append(run);
        i = j;
    }
    const QList<TextRange> paragraphs = paragraphRanges(m_text);
    highlight.paragraphs.reserve(highlight.paragraphs.size() + paragraphs.size());
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const TextRange &paragraph = paragraphs.at(p);
        // Meant for a text followed by more. "a\n" at offset 10 splits into {0, 1} and an empty
        // {2, 0}; only {10, 1} is added, and the text appended next at 12 brings the paragraph
        // that starts there.
        if (!lastParagraph && p == paragraphs.size() - 1) break;
        // An empty last paragraph has no character of its own: it continues the one before.
        const qsizetype at = paragraph.location < n ? paragraph.location : n - 1;
        // In an empty text the position is -1 and the paragraph gets a fresh style, so even then
        // one paragraph is reported.
        const ParagraphStyle style = at >= 0 ? m_paragraphStyles.at(m_paragraphs[std::size_t(at)]) : ParagraphStyle{};
        highlight.paragraphs.append({{offset + paragraph.location, paragraph.length}, style});
    }
}

// The text, the active range, fences, bonds and the lists of tables and pictures keep their
// defaults; a caller that wants to continue from this result has to fill them in.
Highlight HighlightStorage::result(const QList<Decoration> &decorations) const
{
    Highlight highlight;
    highlight.length = m_text.size();
    appendTo(highlight, 0, true);
    highlight.decorations = decorations;
    return highlight;
}

// ---- MarkdownHighlighter

MarkdownHighlighter::MarkdownHighlighter(const EditorStyle &style)
    : style(style)
{
}

// Line height is a multiple of the font size, and only the part above one becomes spacing. Size 16
// with line height 1.5 gives a line spacing of 8, a paragraph spacing of 4.8 and a tab interval of
// 25.6. The first line's indent stays 0, so headIndent moves wrapped lines alone.
ParagraphStyle MarkdownHighlighter::paragraphStyle(qreal headIndent) const
{
    ParagraphStyle paragraph;
    paragraph.lineSpacing = (style.lineHeight - 1) * style.size;
    paragraph.paragraphSpacing = 0.3 * style.size;
    paragraph.defaultTabInterval = 1.6 * style.size;
    paragraph.headIndent = headIndent;
    return paragraph;
}

QFont MarkdownHighlighter::baseFont() const
{
    return EditorFonts::font(style.font, style.size, EditorFonts::Weight::regular);
}

// The underline and strikethrough colours stay invalid, which means they follow the foreground.
TextFormat MarkdownHighlighter::typingAttributes() const
{
    TextFormat format;
    format.font = baseFont();
    format.foreground = style.theme.text;
    format.paragraph = paragraphStyle(0);
    return format;
}

bool MarkdownHighlighter::touches(TextRange range, std::optional<TextRange> active)
{
    if (!active) return false;
    // The extra tests cover ranges that share no unit. With an active range at 10 of length 5, an
    // empty construct at 14 counts as touched; with an empty active range at 10, a construct that
    // starts at 10 does.
    return range.intersects(*active) || (active->location <= range.location && range.location < active->end())
        || (active->length == 0 && active->location == range.location);
}

std::optional<QUrl> MarkdownHighlighter::imageURL(const QString &target, const std::optional<QUrl> &noteFile)
{
    // Lower-cased only to recognise the scheme in any case; the address itself is built from the
    // target as written, since paths can depend on case.
    const QString lower = target.toLower();
    if (lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s) || lower.startsWith(u"data:"_s)) {
        QUrl url(target, QUrl::StrictMode);
        if (url.isValid()) return url;
        // What a URL query may hold unescaped besides letters, digits and "-._~".
        static const QByteArray queryAllowed = "!$&'()*+,;=:@/?"_ba;
        // Second try for an address that strict parsing refuses, such as one with a space, which
        // becomes %20. The characters passed as allowed include the colon and slash, so scheme and
        // path keep their shape. The encoded bytes are plain ASCII, so the Latin-1 conversion
        // loses nothing.
        url = QUrl(QString::fromLatin1(QUrl::toPercentEncoding(target, queryAllowed)), QUrl::StrictMode);
        if (!url.isValid()) return std::nullopt;
        return url;
    }
    std::optional<QString> notePath;
    // A note without a local file gives no path, and the target is then resolved without one. If
    // no path comes back, the image has no address.
    if (noteFile && noteFile->isLocalFile()) notePath = noteFile->toLocalFile();
    const std::optional<QString> path = LinkPath::resolve(target, notePath);
    if (!path) return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

} // namespace wenk
