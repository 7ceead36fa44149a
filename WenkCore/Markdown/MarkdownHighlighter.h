#pragma once

#include "Appearance/EditorStyle.h"
#include "Markdown/MarkdownTable.h"
#include "Model/TagParser.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace wenk {

using TextRange = TagParser::Range; // UTF-16 units of the note's text

// How a paragraph is laid out; a paragraph takes the style of its first character.
struct ParagraphStyle {
    qreal lineSpacing = 0;
    qreal paragraphSpacing = 0; // after the paragraph
    qreal paragraphSpacingBefore = 0;
    qreal defaultTabInterval = 0; // there are never tab stops of their own
    qreal headIndent = 0;         // of the paragraph's wrapped lines

    bool operator==(const ParagraphStyle &) const = default;
};

enum class Underline { none, single, dotted };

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
    ParagraphStyle paragraph;

    bool operator==(const TextFormat &) const = default;
};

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

    void applyTo(TextFormat &format) const;
    bool operator==(const TextFormatChange &) const = default;
};

// One styled range that the text view draws over or behind the text.
struct Decoration {
    enum class Kind { checkbox, heading, pill, inlineCode, mark, codeBlock, quote, rule, bullet };

    Kind kind = Kind::pill;
    TextRange range;
    bool checked = false; // checkbox only
    int level = 0;        // heading only, 1 to 6

    static Decoration checkbox(bool checked, TextRange range) { return {Kind::checkbox, range, checked, 0}; }
    static Decoration heading(int level, TextRange range) { return {Kind::heading, range, false, level}; }
    static Decoration of(Kind kind, TextRange range) { return {kind, range, false, 0}; }

    bool operator==(const Decoration &) const = default;
};

// What one pass gives the editor to apply: character formats that cover the
// whole text, one paragraph style per paragraph, and what is drawn over it.
struct Highlight {
    struct Run {
        TextRange range;
        TextFormat format; // its paragraph style is left default: see paragraphs
        bool operator==(const Run &) const = default;
    };
    struct Paragraph {
        TextRange range; // without its ending
        ParagraphStyle style;
        bool operator==(const Paragraph &) const = default;
    };

    QList<Run> runs;             // in order, without gaps; neighbours differ
    QList<Paragraph> paragraphs; // in order; an empty text has one
    QList<Decoration> decorations;

    bool operator==(const Highlight &) const = default;
};

// The text under styling with its attributes over ranges, as one pass builds
// them stage by stage (later stages overwrite earlier ones).
class HighlightStorage {
public:
    HighlightStorage(const QString &text, const TextFormat &base);

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // Replaces every attribute over the range.
    void set(TextRange range, const TextFormat &format);
    // Adds the given attributes over the range.
    void add(TextRange range, const TextFormatChange &change);
    // Calls `edit` for each piece of the range with one format, in order.
    void edit(TextRange range, const std::function<void(TextFormat &)> &edit);
    // The attributes of the character at `index`, which lies inside the text.
    const TextFormat &formatAt(qsizetype index) const;

    // Paragraphs end at LF, CR, CR LF and U+2029; U+2028 breaks a line inside one.
    static QList<TextRange> paragraphRanges(const QString &text);
    // The paragraphs that the range touches, from the first's start to the last's end with its ending.
    static TextRange paragraphRange(const QString &text, TextRange range);

    Highlight result(const QList<Decoration> &decorations) const;

private:
    struct Run {
        qsizetype start;
        TextFormat format;
    };
    qsizetype splitAt(qsizetype index); // the index of the run that starts there
    qsizetype runEnd(qsizetype run) const;

    QString m_text;
    QList<Run> m_runs; // by start; the first starts at 0; empty for an empty text
};

// The styling engine of one editor: its inputs, what its last pass found, and
// the values that every pass and the editor share.
class MarkdownHighlighter {
public:
    struct Diagram {
        TextRange range;   // the fenced block, fence lines included
        QString source;    // between the opening and the closing fence line
        QSizeF size;       // whole points, scaled to fit
        static constexpr qreal padding = 14; // on each side of a diagram

        bool operator==(const Diagram &) const = default;
    };

    struct InlineImage {
        TextRange range; // the image line from its leading to its trailing blanks
        QUrl url;
        QSizeF size;           // whole points, scaled to fit
        bool revealed = false; // the markup shows and the image is drawn below it
        qreal after = 0;       // space kept below the image

        bool operator==(const InlineImage &) const = default;
    };

    static constexpr qreal maxImageHeight = 560;

    explicit MarkdownHighlighter(const EditorStyle &style);

    // Inputs, set by the editor.
    EditorStyle style;
    qreal tableWidth = 640;
    QSet<QString> noteTitles; // lower-cased, trimmed
    std::function<std::optional<QSizeF>(const QString &source)> diagramSize;
    std::optional<QUrl> noteFile;
    std::function<std::optional<QSizeF>(const QUrl &image)> imageSize;

    // Outputs of the last pass.
    const QList<MarkdownTable> &tables() const { return m_tables; }
    const QList<Diagram> &diagrams() const { return m_diagrams; }
    const QList<InlineImage> &images() const { return m_images; }
    bool noDiagramsWaiting() const { return m_waitingDiagrams == 0; }
    bool noImagesWaiting() const { return m_waitingImages == 0; }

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

private:
    QList<MarkdownTable> m_tables;
    QList<Diagram> m_diagrams;
    int m_waitingDiagrams = 0;
    QList<InlineImage> m_images;
    int m_waitingImages = 0;
};

} // namespace wenk
