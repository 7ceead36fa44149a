// The highlight pass: block stages, the inline stages, code blocks,
// diagrams, images and tables, in that order, and the restyle after an edit.
#include "Markdown/InlineStyling.h"
#include "Model/CodeBlocks.h"
#include "Markdown/MarkdownHighlighter.h"

#include "Platform/Blanks.h"
#include "Platform/Regex.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using HighlightPatterns::Match;
using Kind = Decoration::Kind;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Looks at one UTF-16 unit, so CR LF counts as two breaks here; lineRange joins the pair.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The line around `index` with its ending, as the text system counts lines
// (LF, CR, CR LF, NEL, LINE and PARAGRAPH SEPARATOR end one).
TextRange lineRange(QStringView text, qsizetype index)
{
    qsizetype start = std::clamp<qsizetype>(index, 0, text.size());
    // An index on the LF of a CR LF pair would take the CR behind it for the end of another line.
    // Stepping back to the CR keeps the pair together: in "ab", CR, LF, "cd", index 3 moves to 2
    // and then to 0, which gives the range {0, 4}.
    if (start > 0 && start < text.size() && text[start] == u'\n' && text[start - 1] == u'\r') --start;
    while (start > 0 && !isLineBreak(text[start - 1])) --start;
    qsizetype end = std::clamp<qsizetype>(index, start, text.size());
    while (end < text.size() && !isLineBreak(text[end])) ++end;
    // Adds two units for CR LF and one for any other ending. The last line may have no ending, and
    // the range is empty when the index is at the end of a text that ends in a break.
    if (end < text.size()) end += text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
    return {start, end - start};
}

// The range must lie within the text: sliced does not clamp it. The view points into the text's
// own storage and must not outlive it.
QStringView slice(QStringView text, TextRange range)
{
    return text.sliced(range.location, range.length);
}

qreal roundedAway(qreal value)
{
    return std::round(value); // halves away from zero
}

// What every stage of one pass shares beyond the inline stages' values.
class Pass {
public:
    Pass(const MarkdownHighlighter &highlighter, HighlightPass &shared)
        : h(highlighter)
        , p(shared)
        , text(shared.storage.text())
        , size(highlighter.style.size)
        , baseFont(highlighter.baseFont())
    {
    }

    void blocks();
    void codeBlocks();
    void diagrams(Highlight &out);
    void images(Highlight &out);
    void tables(Highlight &out);

private:
    qreal listIndent(QStringView prefix);
    // Decorations under what is drawn instead go once every stage has run.
    void removeDecorations(TextRange range) { m_covered.append(range); }
public:
    void dropCoveredDecorations()
    {
        if (m_covered.isEmpty()) return;
        // The search below needs the ranges by position, and the stages add them kind by kind:
        // diagrams first, then images, then tables.
        std::sort(m_covered.begin(), m_covered.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        // Covered ranges never overlap: each is a block, an image line or a table.
        p.decorations.removeIf([&](const Decoration &d) {
            // Finds the first covered range that ends past the decoration's start. As sorted
            // ranges that do not overlap also have their ends in order, a binary search will do.
            // With {10, 5} and {30, 10} covered, a decoration at 12 is held against the first, and
            // one at 15 against the second.
            const auto after = std::upper_bound(m_covered.cbegin(), m_covered.cend(), d.range.location,
                                                [](qsizetype at, const TextRange &r) { return at < r.end(); });
            return after != m_covered.cend() && after->intersects(d.range);
        });
    }

private:
    int paragraphId(const ParagraphStyle &style) { return p.storage.paragraph(style); }
    // Changes the paragraph style alone, so fonts and colours from earlier steps stay.
    void addParagraph(TextRange range, const ParagraphStyle &style)
    {
        p.storage.apply(range, HighlightStorage::Change{.paragraph = paragraphId(style)});
    }
    // The characters stay in the text, so positions do not shift under what is drawn instead. This
    // is a whole format with a paragraph field of its own, so callers set it first and add their
    // paragraph style afterwards.
    TextFormat hiddenFormat() const
    {
        TextFormat hidden;
        hidden.font = p.hiddenFont;
        hidden.foreground = Qt::transparent;
        return hidden;
    }

    const MarkdownHighlighter &h;
    HighlightPass &p;
    // A reference to the storage's text, as h and p refer to objects of the caller, so a Pass must
    // not outlive the call to pass() that made it.
    const QString &text;
    const qreal size;
    const QFont baseFont;
    QHash<QString, qreal> m_indents;
    QList<TextRange> m_covered;
};

// Keeps measured widths by prefix without its tabs, because many lines of a list share a few
// prefixes. Tabs are added after the lookup, so the same marker at different depths is measured
// once. The static function gets size 0, which does no harm as no tab is left in what it measures.
qreal Pass::listIndent(QStringView prefix)
{
    const qsizetype tabs = prefix.count(u'\t');
    QString rest = prefix.toString();
    rest.remove(u'\t');
    auto found = m_indents.constFind(rest);
    if (found == m_indents.cend()) found = m_indents.insert(rest, MarkdownHighlighter::listIndent(rest, baseFont, 0));
    return *found + qreal(tabs) * 1.6 * size;
}

// Finds the block matches in one go, then styles them kind by kind, passing over those in excluded
// ranges. Where two kinds touch the same characters, the later one has the last word on the
// properties it changes. Fonts, colours and kerns are entered in the storage before a loop, so its
// matches share the ids.
void Pass::blocks()
{
    const HighlightPatterns::BlockMatches found = HighlightPatterns::blockMatches(text);
    const auto each = [&](const QList<Match> &matches, const auto &handle) {
        for (const Match &m : matches)
            if (!p.isExcluded(m.whole)) handle(m);
    };
    const EditorFont font = h.style.font;

    // Headings.
    struct Level {
        int font;
        int paragraph;
    };
    // Filled on the first heading of a level and reused for the rest of the pass, so levels that
    // do not occur cost nothing.
    std::array<std::optional<Level>, 6> levels;
    each(found.headings, [&](const Match &m) {
        // The length of group 1 is the level. It must be 1 to 6, as it indexes both the cache and
        // the scales. Level 2 at size 20 gives a bold font of 26 with 18 of space before it.
        const int level = int(m.group(1).length);
        std::optional<Level> &look = levels[std::size_t(level - 1)];
        if (!look) {
            static constexpr qreal scales[] = {1.55, 1.3, 1.15, 1.05, 1.0, 1.0};
            const double weight = level <= 2 ? EditorFonts::Weight::bold : EditorFonts::Weight::semibold;
            ParagraphStyle paragraph = h.paragraphStyle(0);
            paragraph.paragraphSpacingBefore = (level <= 2 ? 0.9 : 0.5) * size;
            paragraph.lineSpacing = 0.15 * size;
            look = Level{p.storage.font(EditorFonts::font(font, scales[level - 1] * size, weight)),
                         paragraphId(paragraph)};
        }
        p.storage.apply(m.whole, HighlightStorage::Change{.font = look->font, .paragraph = look->paragraph});
        // Reaches from the start of the match to the start of group 3, so the blanks after the
        // marks go with them. When group 3 starts 3 characters in, as for "## Title", the markup
        // is 3 long.
        const TextRange markup{m.whole.location, m.group(3).location - m.whole.location};
        if (p.hidesMarkupOf(m.whole)) {
            p.hide(markup);
            p.decorations.append(Decoration::heading(level, m.whole));
        } else {
            p.mute(markup);
        }
    });

    // Quotes, whatever the caret: the text view draws the bar over the marker.
    const int quoted = p.storage.color(withAlpha(h.style.theme.text, 0.72));
    each(found.quotes, [&](const Match &m) {
        p.clear(m.group(1));
        p.storage.apply(m.group(2), HighlightStorage::Change{.foreground = quoted});
        p.convertFontTrait(m.group(2), FontTrait::italic);
        p.decorations.append(Decoration::of(Kind::quote, m.whole));
        // Wrapped lines start where the first line's text does, clear of the bar.
        addParagraph(HighlightStorage::paragraphRange(text, m.whole), h.paragraphStyle(listIndent(slice(text, m.group(1)))));
    });

    // Bullets: the text view draws a dot over the clear marker.
    const int bulletKern = p.storage.kern(0.3 * size);
    each(found.bullets, [&](const Match &m) {
        // Only colour and kern change. The marker keeps its font and so its width, which the
        // indent below counts on.
        p.storage.apply(m.group(2), HighlightStorage::Change{.foreground = p.clearId, .kern = bulletKern});
        p.decorations.append(Decoration::of(Kind::bullet, m.group(2)));
        // Repeats the 0.3 of the kern, so that wrapped lines start under the first line's text and
        // not under the gap after the dot.
        ParagraphStyle paragraph = h.paragraphStyle(0.3 * size + listIndent(slice(text, m.whole)));
        paragraph.paragraphSpacing = 0.12 * size;
        addParagraph(HighlightStorage::paragraphRange(text, m.whole), paragraph);
    });

    // Numbered items.
    const int number = p.storage.font(EditorFonts::font(font, size, EditorFonts::Weight::medium));
    // The number itself stays in sight, so unlike a bullet it gets no decoration.
    each(found.numbered, [&](const Match &m) {
        p.storage.apply(m.group(2), HighlightStorage::Change{.font = number, .foreground = p.accentId});
        ParagraphStyle paragraph = h.paragraphStyle(listIndent(slice(text, m.whole)));
        paragraph.paragraphSpacing = 0.12 * size;
        addParagraph(HighlightStorage::paragraphRange(text, m.whole), paragraph);
    });

    // To-do lines: the box is invisible and kerned to the checkbox's width.
    if (!found.tasks.isEmpty()) {
        const QFontMetricsF metrics(baseFont);
        // Rounded to a whole number before the gap is added. With a cap height of 11 and size 16,
        // the box is 14.85 rounded to 15, and the kern 15 + 5.6 = 20.6.
        const qreal box = roundedAway(1.35 * metrics.capHeight());
        const qreal kern = box + 0.35 * size;
        const int kernId = p.storage.kern(kern);
        const qreal blank = MarkdownHighlighter::listIndent(u" ", baseFont, 0);
        const int faded = p.storage.color(withAlpha(h.style.theme.text, 0.45));
        each(found.tasks, [&](const Match &m) {
            // The setting alone decides here, not the caret. The box further down is hidden in
            // either case, since a checkbox is drawn in its place.
            if (h.style.hideMarkup)
                p.hide(m.group(2));
            else
                p.mute(m.group(2));
            const TextRange box = m.group(3);
            p.hide(box);
            // The kern goes on a single character, the one after the opening bracket, so the
            // checkbox's width is added once and not for each character of the box.
            p.storage.apply({box.location + 1, 1}, HighlightStorage::Change{.kern = kernId});
            // Any character but a space counts as checked, so "x" and "X" are alike.
            const bool checked = text.at(m.group(4).location) != u' ';
            // Wrapped lines start past group 1, the checkbox with its gap, and one blank.
            ParagraphStyle paragraph = h.paragraphStyle(kern + listIndent(slice(text, m.group(1))) + blank);
            paragraph.paragraphSpacing = 0.12 * size;
            addParagraph(HighlightStorage::paragraphRange(text, m.whole), paragraph);
            p.decorations.append(Decoration::checkbox(checked, box));
            if (checked && m.hasGroup(5)) {
                TextRange rest = m.group(5);
                // Skips leading blanks so that the strikethrough starts at the first word. A rest
                // of blanks alone shrinks to an empty range.
                while (rest.length > 0 && (text.at(rest.location) == u' ' || text.at(rest.location) == u'\t')) {
                    ++rest.location;
                    --rest.length;
                }
                p.storage.apply(rest, HighlightStorage::Change{.foreground = faded,
                                                             .strikethrough = 1,
                                                             .strikethroughColor = p.mutedId});
            }
        });
    }

    // Horizontal rules.
    each(found.rules, [&](const Match &m) {
        if (p.hidesMarkupOf(m.whole)) {
            p.clear(m.whole);
            p.decorations.append(Decoration::of(Kind::rule, m.whole));
        } else {
            p.mute(m.whole);
        }
    });
}

// Lays one complete format over a block and then mutes its fences. The order matters: setting the
// format last would give the fences the full text colour again. It runs after the inline stages,
// so what they left inside a block is replaced.
void Pass::codeBlocks()
{
    ParagraphStyle paragraph = h.paragraphStyle(0);
    paragraph.lineSpacing = 0.25 * size;
    paragraph.paragraphSpacing = 0;
    paragraph.firstLineHeadIndent = 14;
    paragraph.headIndent = 14;
    paragraph.tailIndent = -14;
    TextFormat code;
    code.font = p.codeFont;
    code.foreground = h.style.theme.text;
    code.paragraph = paragraph;
    for (const TextRange &block : std::as_const(p.code.first)) {
        p.storage.set(block, code);
        const TextRange first = lineRange(text, block.location);
        // The line's range includes its ending, which may lie past the block, so it is cut at the
        // block's end.
        p.mute({block.location, std::min(first.end(), block.end()) - block.location});
        // Asks for the line of the block's last character, because the block's end may already be
        // the start of the next line. A block of length 0 or 1 falls back to its start.
        const TextRange last = lineRange(text, block.length > 1 ? block.end() - 1 : block.location);
        // An unclosed block ends in code, which must not be muted, and in a block of one line that
        // line has been muted already.
        if (last.location != first.location && CodeBlocks::isFenceLine(slice(text, last)))
            p.mute({last.location, std::min(last.end(), block.end()) - last.location});
        p.decorations.append(Decoration::of(Kind::codeBlock, block));
    }
}

// Turns mermaid blocks into room for a picture, over the formats codeBlocks has just set. A block
// that is passed over for any reason therefore still looks like code.
void Pass::diagrams(Highlight &out)
{
    if (!h.style.hideMarkup) return;
    for (const TextRange &block : std::as_const(p.code.first)) {
        // With the caret at the block its source stays in sight, so it can be edited.
        if (MarkdownHighlighter::touches(block, p.activeRange)) continue;
        const TextRange first = lineRange(text, block.location);
        // Blanks around the fence, upper case and anything after the word make no difference.
        if (!Blanks::trimmedWithLineBreaks(slice(text, first)).toString().toLower().startsWith(u"```mermaid"_s))
            continue;
        const qsizetype end = block.end();
        // Without a closing fence the body runs to the block's end.
        qsizetype bodyEnd = end;
        const TextRange last = lineRange(text, block.length > 1 ? end - 1 : block.location);
        if (last.location > first.location && CodeBlocks::isFenceLine(slice(text, last)))
            bodyEnd = last.location;
        const qsizetype bodyStart = first.end();
        if (bodyStart >= bodyEnd) continue;
        const QString source = text.mid(bodyStart, bodyEnd - bodyStart);
        if (!h.diagramSize) continue;
        const std::optional<QSizeF> natural = h.diagramSize(source);
        // No usable size yet: the block is reported as waiting and keeps its code styling. This
        // also keeps a width of zero out of the division below.
        if (!natural || natural->width() <= 0 || natural->height() <= 0) {
            out.waitingDiagrams.append(block);
            continue;
        }
        // Shrinks to fit but never enlarges. If the width were 600 and the padding 10, 580 would
        // be left, so a drawing of 1160 by 400 gets scale 0.5 and is shown at 580 by 200.
        const qreal scale = std::min((h.tableWidth - 2 * HighlightDiagram::padding) / natural->width(), 1.0);
        const QSizeF shown(roundedAway(natural->width() * scale), roundedAway(natural->height() * scale));
        p.storage.set(block, hiddenFormat());
        ParagraphStyle box;
        // The opening fence's line alone takes the height of the whole picture with its padding;
        // the lines after it are collapsed to almost nothing, so the block is as tall as the
        // drawing.
        box.minimumLineHeight = box.maximumLineHeight = shown.height() + 2 * HighlightDiagram::padding;
        box.paragraphSpacing = 0.6 * size;
        addParagraph(first, box);
        if (bodyStart < end) {
            ParagraphStyle collapsed;
            collapsed.minimumLineHeight = collapsed.maximumLineHeight = 0.01;
            addParagraph({bodyStart, end - bodyStart}, collapsed);
        }
        // Takes away the code block decoration that codeBlocks added, along with any other inside
        // the block.
        removeDecorations(block);
        out.diagrams.append({block, source, shown});
    }
}

// Makes room for the picture of an image line in one of two ways: in place of the markup, or below
// it while the markup is in sight. A line whose address gives no URL stays as it is, and one
// without a usable size is reported as waiting.
void Pass::images(Highlight &out)
{
    if (!h.imageSize) return;
    const qreal after = 0.7 * size;
    p.forEachMatch(HighlightPatterns::imageLines, [&](const Match &m) {
        const TextRange source = m.group(2);
        const std::optional<QUrl> url = MarkdownHighlighter::imageURL(text.mid(source.location, source.length), h.noteFile);
        if (!url) return;
        const std::optional<QSizeF> natural = h.imageSize(*url);
        if (!natural || natural->width() <= 0 || natural->height() <= 0) {
            out.waitingImages.append(m.whole);
            return;
        }
        // The tightest of three limits wins: the width, the natural size and the greatest height.
        // For 1200 by 900 in a width of 600, with a height limit of 400, they are 0.5, 1 and
        // 0.444, so the picture is shown at 533 by 400.
        const qreal scale = std::min({h.tableWidth / natural->width(), 1.0,
                                      MarkdownHighlighter::maxImageHeight / natural->height()});
        const QSizeF shown(roundedAway(natural->width() * scale), roundedAway(natural->height() * scale));
        const TextRange paragraph = HighlightStorage::paragraphRange(text, m.whole);
        bool revealed = true;
        if (p.hidesMarkupOf(m.whole)) {
            p.storage.set(m.whole, hiddenFormat());
            ParagraphStyle picture;
            picture.minimumLineHeight = picture.maximumLineHeight = shown.height();
            picture.paragraphSpacingBefore = 0.3 * size;
            picture.paragraphSpacing = after;
            addParagraph(paragraph, picture);
            removeDecorations(m.whole);
            revealed = false;
        } else {
            p.mute(m.whole);
            ParagraphStyle below = h.paragraphStyle(0);
            // The line keeps its normal height and the picture's room is spacing after it: a gap,
            // the picture and the usual space. At size 20 and a height of 200 that is 8 + 200 + 14
            // = 222.
            below.paragraphSpacing = 0.4 * size + shown.height() + after;
            addParagraph(paragraph, below);
        }
        // The flag and the spacing go along because the picture's place depends on which of the
        // two layouts was chosen.
        out.images.append({m.whole, *url, shown, revealed, after});
    });
}

void Pass::tables(Highlight &out)
{
    QList<MarkdownTable> found = MarkdownTable::findAll(text, p.code.first);
    if (found.isEmpty()) return;
    const EditorFont font = h.style.font;
    const QFont cellFont = EditorFonts::font(font, 0.92 * size, EditorFonts::Weight::regular);
    const QFont headerFont = EditorFonts::font(font, 0.92 * size, EditorFonts::Weight::semibold);
    QFont cellCodeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    cellCodeFont.setPointSizeF(0.8 * size);
    cellCodeFont.setStyleHint(QFont::Monospace);
    for (MarkdownTable &table : found) {
        if (p.hidesMarkupOf(table.range)) {
            // Must come before the loop over the rows, which reads the heights measured here.
            table.measure(cellFont, headerFont, cellCodeFont, h.style.theme.text, h.style.theme.accent, h.tableWidth,
                          h.tableMetrics);
            table.rendered = true;
            p.storage.set(table.range, hiddenFormat());
            // Each row's paragraph is fixed at its measured height. Space around the table goes
            // before the first row and after the last; a table of one row gets both.
            for (qsizetype r = 0; r < table.rows.size(); ++r) {
                ParagraphStyle row;
                row.minimumLineHeight = row.maximumLineHeight = table.rows[r].height;
                row.paragraphSpacingBefore = r == 0 ? 0.5 * size : 0;
                row.paragraphSpacing = r == table.rows.size() - 1 ? 0.7 * size : 0;
                addParagraph(HighlightStorage::paragraphRange(text, table.rows[r].range), row);
            }
            // The delimiter line is no row of the drawn table, so its paragraph is squeezed to
            // almost nothing.
            ParagraphStyle collapsed;
            collapsed.minimumLineHeight = collapsed.maximumLineHeight = 0.01;
            addParagraph(HighlightStorage::paragraphRange(text, table.delimiter), collapsed);
            removeDecorations(table.range);
        } else {
            // "|" not after a backslash.
            for (qsizetype i = table.range.location; i < table.range.end(); ++i)
                if (text.at(i) == u'|' && (i == table.range.location || text.at(i - 1) != u'\\')) p.mute({i, 1});
            p.mute(table.delimiter);
            p.convertFontTrait(table.rows.first().range, FontTrait::bold);
        }
    }
    // Tables shown as source are handed over too; the rendered flag tells them apart.
    out.tables = std::move(found);
}

} // namespace

// The width of a line's prefix: its tabs count 1.6 times the size each, wherever they stand, and
// the rest is measured in the font. At size 10, two tabs and "- " give 32 plus the width of "- ".
qreal MarkdownHighlighter::listIndent(QStringView prefix, const QFont &font, qreal size)
{
    const qsizetype tabs = prefix.count(u'\t');
    QString rest = prefix.toString();
    rest.remove(u'\t');
    return QFontMetricsF(font).horizontalAdvance(rest) + qreal(tabs) * 1.6 * size;
}

// Builds a complete result from the text without touching the highlighter's stored one. The stages
// write to one storage, and formats and decorations are taken from it and from the shared values
// once the last stage is done.
Highlight MarkdownHighlighter::pass(const QString &text, const QList<TextRange> &fences,
                                    std::optional<TextRange> activeRange) const
{
    HighlightStorage storage(text, typingAttributes());
    Highlight out;
    out.length = text.size();
    out.text = text;
    out.activeRange = activeRange;
    out.fences = fences;
    if (text.isEmpty()) {
        storage.appendTo(out, 0, true);
        return out;
    }
    HighlightPass shared(storage, style, activeRange, noteTitles, fences);
    // The order is a rule: code blocks replace inline styling, diagrams replace code blocks, and
    // decorations can be dropped only when all the covered ranges are known.
    Pass stages(*this, shared);
    stages.blocks();
    InlineStyling::styleInline(shared);
    stages.codeBlocks();
    stages.diagrams(out);
    stages.images(out);
    stages.tables(out);
    stages.dropCoveredDecorations();

    storage.appendTo(out, 0, true);
    out.decorations = std::move(shared.decorations);
    for (const MarkdownTable &table : std::as_const(out.tables)) out.bonds.append(table.range);
    out.bonds.append(shared.longLinks);
    const auto byLocation = [](const TextRange &a, const TextRange &b) { return a.location < b.location; };
    // Tables were added first and long links after them, so the joined list is put in text order
    // here.
    std::sort(out.bonds.begin(), out.bonds.end(), byLocation);
    out.unstyled = std::move(shared.unstyled);
    std::sort(out.unstyled.begin(), out.unstyled.end(), byLocation);
    return out;
}

// The reference is to the stored result, which the next call of highlight, adopt or sketch
// replaces.
const Highlight &MarkdownHighlighter::highlight(const QString &text, std::optional<TextRange> activeRange)
{
    m_result = wholePass(text, activeRange);
    return m_result;
}

// Stores nothing, so a result can be made first and handed to adopt later.
Highlight MarkdownHighlighter::wholePass(const QString &text, std::optional<TextRange> activeRange) const
{
    Highlight result = pass(text, TagParser::fencedBlocks(text), activeRange);
    // Now rather than on the first keystroke: a restyle looks formats up.
    result.indexFormats();
    return result;
}

void MarkdownHighlighter::adopt(Highlight result)
{
    m_result = std::move(result);
}

// Styles only the start of a text and gives the rest the base format, so a long text has a
// complete result at less cost. The head is parsed alone: a block that goes on past the cut is
// styled as if it ended there.
const Highlight &MarkdownHighlighter::sketch(const QString &text, qsizetype styled,
                                             std::optional<TextRange> activeRange)
{
    // The cut: after the first blank or line end past `styled`, so no word is split.
    qsizetype cut = std::clamp<qsizetype>(styled, 1, std::max<qsizetype>(1, text.size()));
    while (cut < text.size() && !text.at(cut - 1).isSpace()) ++cut;
    // Keeps CR LF on one side of the cut, or the LF would start the rest as an empty paragraph of
    // its own.
    if (cut < text.size() && text.at(cut - 1) == u'\r' && text.at(cut) == u'\n') ++cut;
    if (cut >= text.size()) return highlight(text, activeRange);
    const QString head = text.left(cut);
    // A caret range that starts in the rest means nothing to the head's pass. The full range is
    // put back in the result below.
    const std::optional<TextRange> headActive =
        activeRange && activeRange->location < cut ? activeRange : std::nullopt;
    Highlight out = pass(head, TagParser::fencedBlocks(head), headActive);
    // The pass filled these in for the head; they must describe the whole text.
    out.length = text.size();
    out.text = text;
    out.activeRange = activeRange;
    out.indexFormats();

    // The rest in the base format, one run.
    const int base = out.formatIndex(typingAttributes());
    // Extends the head's last run when it has the base format already, so that no two neighbouring
    // runs share a format. A run starting at 40 in a text of 200 becomes 160 long.
    if (!out.runs.isEmpty() && out.runs.last().format == base) out.runs.last().range.length = text.size() - out.runs.last().range.location;
    else out.runs.append({{cut, text.size() - cut}, base});
    // The paragraph the cut falls in runs on to its end; those after it are fresh.
    const QList<TextRange> rest = HighlightStorage::paragraphRanges(QStringView(text).sliced(cut));
    // A cut after a blank or a LINE SEPARATOR is still inside a paragraph; only these three
    // characters end one here.
    const bool cutAtParagraphStart = text.at(cut - 1) == u'\n' || text.at(cut - 1) == u'\r'
                                     || text.at(cut - 1) == QChar::ParagraphSeparator;
    qsizetype first = 0;
    if (!cutAtParagraphStart && !out.paragraphs.isEmpty() && !rest.isEmpty()) {
        Highlight::Paragraph &last = out.paragraphs.last();
        // Positions in the rest count from the cut. With the cut at 100, a first piece ending at
        // 30 and a paragraph that starts at 80, the length becomes 50. That piece is then skipped
        // in the loop below, or it would be listed twice.
        last.range.length = cut + rest.first().end() - last.range.location;
        first = 1;
    } else if (cutAtParagraphStart && !out.paragraphs.isEmpty() && out.paragraphs.last().range.location == cut) {
        // The head's empty last paragraph is the rest's first.
        out.paragraphs.removeLast();
    }
    const ParagraphStyle fresh = paragraphStyle(0);
    for (qsizetype i = first; i < rest.size(); ++i)
        out.paragraphs.append({{cut + rest.at(i).location, rest.at(i).length}, fresh});
    m_result = std::move(out);
    return m_result;
}

} // namespace wenk
