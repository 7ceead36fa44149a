#pragma once

#include "Appearance/EditorStyle.h"
#include "Markdown/MarkdownTable.h"
#include "Model/TagParser.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace wenk {

using TextRange = TagParser::Range; // UTF-16 units of the note's text

// How a paragraph is laid out; a paragraph takes the style of its first
// character. A default value is a fresh, empty style: nothing set.
struct ParagraphStyle {
    qreal lineSpacing = 0;
    qreal paragraphSpacing = 0; // after the paragraph
    qreal paragraphSpacingBefore = 0;
    qreal defaultTabInterval = 0; // there are never tab stops of their own
    qreal headIndent = 0;         // of the paragraph's wrapped lines
    qreal firstLineHeadIndent = 0;
    qreal tailIndent = 0;        // negative: from the trailing edge
    qreal minimumLineHeight = 0; // 0: none
    qreal maximumLineHeight = 0; // 0: none

    bool operator==(const ParagraphStyle &) const = default;
};
size_t qHash(const ParagraphStyle &style, size_t seed = 0);

enum class Underline : quint8 { none, single, dotted };

// The attributes of one character of the editor's text.
struct TextFormat {
    QFont font;
    QColor foreground;
    Underline underline = Underline::none;
    QColor underlineColor; // invalid: the foreground's
    bool strikethrough = false;
    QColor strikethroughColor; // invalid: the foreground's
    qreal kern = 0;            // points added after the character
    QUrl link;                 // empty when the text links nowhere
    ParagraphStyle paragraph;  // typing attributes only: a pass reports paragraph styles per paragraph

    bool operator==(const TextFormat &) const = default;
};
size_t qHash(const TextFormat &format, size_t seed = 0);

// Attributes added over a range: each one given replaces the value there, the
// others stay as they were.
struct TextFormatChange {
    std::optional<QFont> font;
    std::optional<QColor> foreground;
    std::optional<Underline> underline;
    std::optional<QColor> underlineColor;
    std::optional<bool> strikethrough;
    std::optional<QColor> strikethroughColor;
    std::optional<qreal> kern;
    std::optional<QUrl> link;
    std::optional<ParagraphStyle> paragraph;

    bool operator==(const TextFormatChange &) const = default;
};

// One styled range that the text view draws over or behind the text.
struct Decoration {
    enum class Kind { checkbox, heading, pill, inlineCode, mark, codeBlock, quote, rule, bullet };
    static constexpr int kindCount = 9;
    // Where the kind's stage runs in a pass: a pass lists its decorations in that order.
    static int stageRank(Kind kind);

    Kind kind = Kind::pill;
    TextRange range;
    bool checked = false; // checkbox only
    int level = 0;        // heading only, 1 to 6

    static Decoration checkbox(bool checked, TextRange range) { return {Kind::checkbox, range, checked, 0}; }
    static Decoration heading(int level, TextRange range) { return {Kind::heading, range, false, level}; }
    static Decoration of(Kind kind, TextRange range) { return {kind, range, false, 0}; }

    bool operator==(const Decoration &) const = default;
};

// A Mermaid block shown as a picture.
struct HighlightDiagram {
    TextRange range; // the fenced block, fence lines included
    QString source;  // between the opening and the closing fence line
    QSizeF size;     // whole points, scaled to fit
    static constexpr qreal padding = 14; // on each side of a diagram

    bool operator==(const HighlightDiagram &) const = default;
};

// A line that holds only an image.
struct HighlightImage {
    TextRange range; // the image line from its leading to its trailing blanks
    QUrl url;
    QSizeF size;           // whole points, scaled to fit
    bool revealed = false; // the markup shows and the image is drawn below it
    qreal after = 0;       // space kept below the image

    bool operator==(const HighlightImage &) const = default;
};

// What one pass gives the editor to apply: character formats that cover the
// whole text, one paragraph style per paragraph, and what is drawn over it.
// Runs name their format by index, so a long note's result stays small and
// an edit splices it cheaply.
struct Highlight {
    struct Run {
        TextRange range;
        int format = 0; // index into formats
        bool operator==(const Run &) const = default;
    };
    struct Paragraph {
        TextRange range; // without its ending
        ParagraphStyle style;
        bool operator==(const Paragraph &) const = default;
    };

    qsizetype length = 0;              // of the text styled
    QList<TextFormat> formats;         // each once
    QList<Run> runs;                   // in order, without gaps; neighbours differ
    QList<Paragraph> paragraphs;       // in order; an empty text has one
    QList<Decoration> decorations;     // grouped by kind in kind order, each group in text order
    QList<MarkdownTable> tables;
    QList<HighlightDiagram> diagrams;
    QList<HighlightImage> images;
    QList<TextRange> waitingDiagrams;  // blocks whose picture has no size yet
    QList<TextRange> waitingImages;    // image lines whose image has no size yet

    // What a restyle after an edit needs of the pass it continues.
    QString text; // the text styled
    std::optional<TextRange> activeRange;
    QList<TextRange> fences;
    QList<TextRange> bonds; // constructs that cross a line feed: no restyle cuts through one
    QList<TextRange> unstyled; // matches left unstyled for the code they overlap, in text order

    const TextFormat &format(const Run &run) const { return formats.at(run.format); }
    // The format of the character at `index`, which lies inside the text.
    const TextFormat &formatAt(qsizetype index) const;
    // Index of a format equal to `format`, added when new.
    int formatIndex(const TextFormat &format);
    // Makes formatIndex ready for formats that were added without it.
    void indexFormats();

    // Same styling: the formats are compared, not their indexes.
    bool sameStyling(const Highlight &other) const;

private:
    QHash<TextFormat, int> m_formatIndex;
    qsizetype m_indexed = 0; // formats in m_formatIndex
};

// The text under styling with its attributes over ranges, as one pass builds
// them stage by stage (later stages overwrite earlier ones). Attributes are
// kept per UTF-16 unit as small numbers into tables of the values a pass
// uses, so a stage's change costs the length of its range and nothing more.
class HighlightStorage {
public:
    // Attribute numbers; a negative one leaves the attribute as it is.
    struct Change {
        int font = -1;
        int foreground = -1;
        int underline = -1; // an Underline
        int underlineColor = -1;
        int strikethrough = -1; // 0 or 1
        int strikethroughColor = -1;
        int kern = -1;
        int link = -1;
        int paragraph = -1;
    };

    HighlightStorage(const QString &text, const TextFormat &base);

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // Numbers of values, each value kept once. Number 0 is the empty value
    // (an invalid colour, no link, a fresh paragraph style).
    int font(const QFont &font);
    int color(const QColor &color);
    int kern(qreal kern);
    int link(const QUrl &url);
    int paragraph(const ParagraphStyle &style);
    const QFont &fontValue(int font) const { return m_fonts.at(font); }

    // Replaces every attribute over the range.
    void set(TextRange range, const TextFormat &format);
    // Adds the given attributes over the range.
    void apply(TextRange range, const Change &change);
    void add(TextRange range, const TextFormatChange &change); // the values looked up first
    // Replaces each font of the range by what `convert` makes of its number.
    void convertFonts(TextRange range, const std::function<int(int font)> &convert);
    // The attributes of the character at `index`, which lies inside the text.
    TextFormat formatAt(qsizetype index) const;

    // Paragraphs end at LF, CR, CR LF and U+2029; U+2028 breaks a line inside one.
    static QList<TextRange> paragraphRanges(QStringView text);
    // The paragraphs that the range touches, from the first's start to the last's end with its ending.
    static TextRange paragraphRange(QStringView text, TextRange range);

    // The runs and paragraph styles, the given decorations, and nothing else.
    Highlight result(const QList<Decoration> &decorations) const;
    // Appends the runs and paragraphs of the text, moved by `offset`, to a
    // result; the paragraph that ends the text is left out when `lastParagraph` is false.
    void appendTo(Highlight &highlight, qsizetype offset, bool lastParagraph) const;

private:
    // The attributes of one unit but its paragraph style; 16 bytes, compared whole.
    struct Cell {
        quint16 font = 0;
        quint16 foreground = 0;
        quint16 underlineColor = 0;
        quint16 strikethroughColor = 0;
        quint16 kern = 0;
        quint8 underline = 0;
        quint8 strikethrough = 0;
        quint32 link = 0;
        bool operator==(const Cell &) const = default;
    };
    static_assert(sizeof(Cell) == 16);
    friend size_t qHash(const Cell &cell, size_t seed) noexcept;

    Cell cellOf(const TextFormat &format);
    TextFormat formatOf(const Cell &cell) const;
    template <typename T>
    static int intern(QList<T> &values, const T &value);

    QString m_text;
    std::vector<Cell> m_cells;
    std::vector<quint16> m_paragraphs;
    QList<QFont> m_fonts;
    QList<QColor> m_colors;
    QList<qreal> m_kerns;
    QList<QUrl> m_links;
    QHash<QUrl, int> m_linkNumbers;
    QList<ParagraphStyle> m_paragraphStyles;
    QHash<ParagraphStyle, int> m_paragraphNumbers;
};

// One change of the text: `removed` units at `location` replaced by `added` units.
struct TextEdit {
    qsizetype location = 0;
    qsizetype removed = 0;
    qsizetype added = 0;
};

// The styling engine of one editor: its inputs, what its last pass found, and
// the values that every pass and the editor share.
class MarkdownHighlighter {
public:
    using Diagram = HighlightDiagram;
    using InlineImage = HighlightImage;

    static constexpr qreal maxImageHeight = 560;

    explicit MarkdownHighlighter(const EditorStyle &style);

    // Inputs, set by the editor.
    EditorStyle style;
    qreal tableWidth = 640;
    QSet<QString> noteTitles; // lower-cased, trimmed
    std::function<std::optional<QSizeF>(const QString &source)> diagramSize;
    std::optional<QUrl> noteFile;
    std::function<std::optional<QSizeF>(const QUrl &image)> imageSize;
    MarkdownTable::Metrics tableMetrics = MarkdownTable::Metrics::textLayout();
    // A paragraph at least this long is restyled only around an edit that
    // brings and takes no markup character, not as a whole.
    qsizetype longParagraph = 4096;

    // One pass over the whole text. `activeRange` is the caret's paragraph,
    // none while the view is not focused: markup is revealed only on
    // constructs that touch it.
    const Highlight &highlight(const QString &text, std::optional<TextRange> activeRange);
    // The result of a whole pass over `text`, the text of the last result
    // after one edit, made by restyling only the lines that the edit and the
    // move of the active range can reach. Every other input must be as it
    // was for the last result; a change of them needs a whole pass. Returns
    // the ranges of the new text whose styling was made afresh.
    QList<TextRange> restyle(const QString &text, const TextEdit &edit, std::optional<TextRange> activeRange);

    // A whole pass that leaves this highlighter as it is: what `highlight`
    // would make. Safe on another thread when the callbacks and metrics are.
    Highlight wholePass(const QString &text, std::optional<TextRange> activeRange) const;
    // Takes a whole pass over the text the editor holds, made by `wholePass`, as the last result.
    void adopt(Highlight result);
    // A stand-in for a whole pass over a long text, made at the cost of its
    // first `styled` units: those are styled as a text of their own (cut after
    // a blank or a line end), the rest takes the base format and fresh
    // paragraph styles. A restyle continues it like a whole pass.
    const Highlight &sketch(const QString &text, qsizetype styled, std::optional<TextRange> activeRange);

    // What the last pass or restyle made.
    const Highlight &result() const { return m_result; }
    const QList<MarkdownTable> &tables() const { return m_result.tables; }
    const QList<Diagram> &diagrams() const { return m_result.diagrams; }
    const QList<InlineImage> &images() const { return m_result.images; }
    bool noDiagramsWaiting() const { return m_result.waitingDiagrams.isEmpty(); }
    bool noImagesWaiting() const { return m_result.waitingImages.isEmpty(); }

    // A fresh paragraph style of this style, every pass's starting point.
    ParagraphStyle paragraphStyle(qreal headIndent) const;
    QFont baseFont() const;
    // What the text view types with: the base font and text colour, paragraph style without indent.
    TextFormat typingAttributes() const;

    // Whether a construct at `range` touches the active range: they share a
    // unit, the range starts inside the active one, or the active range is
    // empty at the range's start. No active range (the view is not focused)
    // touches nothing.
    static bool touches(TextRange range, std::optional<TextRange> active);

    // The width a list line's prefix takes in `font`, a tab counting one
    // default tab interval (1.6 × size).
    static qreal listIndent(QStringView prefix, const QFont &font, qreal size);

    // Where an image link's target points: web and data addresses as they
    // are, anything else as a file relative to the note's.
    static std::optional<QUrl> imageURL(const QString &target, const std::optional<QUrl> &noteFile);

private:
    // The pass over a text whose fenced code blocks are given: the whole
    // text, or a run of its lines that no construct crosses.
    Highlight pass(const QString &text, const QList<TextRange> &fences, std::optional<TextRange> activeRange) const;

    // Restyles the lines around `region` of the new text, widened until no
    // construct crosses their ends, and splices them into `result`.
    TextRange restyleWindow(Highlight &result, const QString &text, const TextEdit &edit,
                            const QList<TextRange> &fences, TextRange region, std::optional<TextRange> activeRange);
    // The part of a long paragraph around a plain edit whose styling alone
    // gives the whole pass's there, and the old paragraph; none when the
    // edit may reach further.
    struct InParagraph {
        TextRange window;    // of the new text
        TextRange paragraph; // of the old text
    };
    std::optional<InParagraph> windowInParagraph(const QString &text, const TextEdit &edit,
                                                 std::optional<TextRange> activeRange) const;
    // Styles [window) of the new text alone and puts it in place of the old
    // text there. `paragraph` is the old paragraph the window lies inside, if
    // it does: that paragraph and its style are kept.
    void spliceWindow(Highlight &result, const QString &text, const TextEdit &edit, const QList<TextRange> &fences,
                      TextRange window, std::optional<TextRange> activeRange, std::optional<TextRange> paragraph);

    Highlight m_result;
};

} // namespace wenk
