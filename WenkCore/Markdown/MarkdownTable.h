#pragma once

#include "Markdown/StyledText.h"
#include "Model/TagParser.h"
#include "Platform/Platform.h"
#include "Platform/Regex.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

namespace wenk {

// A pipe table found in a note's text: a header line, a delimiter line of
// dashes ("|---|:--:|") and body lines. Found afresh on every highlight pass,
// measured there when it is drawn as a grid, and drawn by the text view.
struct MarkdownTable {
    using TextRange = TagParser::Range; // UTF-16 units of the note's text

    // One line of the table (the delimiter line is not a row).
    struct Row {
        TextRange range;          // the line's content, without its ending
        QStringList cells;        // as splitCells gives them
        QList<StyledText> attributed; // one per column once measured
        qreal height = 0;         // points, once measured

        bool operator==(const Row &) const = default;
    };

    // How styled texts are sized. textLayout() measures with Qt's text layout
    // and keeps what it measured for the life of the value (copies share it);
    // tests give sizes of their own.
    struct MeasuredTables;
    struct Metrics {
        std::function<qreal(const StyledText &)> lineWidth;              // on a single line
        std::function<qreal(const StyledText &, qreal width)> height;    // wrapped into width
        std::function<qreal(const QFont &)> lineHeight;                  // ascent + descent + leading
        // Tables measured with these metrics before, when they are kept.
        std::shared_ptr<MeasuredTables> measured;

        static Metrics textLayout();
        // For a pass that must not measure (off the main thread): every
        // measure calls `asked` and answers 0; the measured tables are its own.
        static Metrics refusing(const std::function<void()> &asked);
    };

    TextRange range;    // from the header line's start to the end of the table's last line
    QList<Row> rows;    // header first, then the body rows in text order
    TextRange delimiter;
    QList<Qt::Alignment> alignments; // one per column: AlignLeft, AlignRight or AlignHCenter
    QList<qreal> columnWidths;       // empty until measured
    bool rendered = false;           // set by the highlighter once drawn as a grid

    bool operator==(const MarkdownTable &) const = default;

    static constexpr qreal cellPaddingX = 10;
    static constexpr qreal cellPaddingY = 6;
    static constexpr qreal minColumnWidth = 60;
    static constexpr qreal maxCellWidth = 2000;

    qsizetype columnCount() const { return alignments.size(); }
    qreal totalWidth() const;

    // The tables of `text` in order, none of them touching a range of
    // `excluded` (the fenced code blocks, which never overlap).
    static QList<MarkdownTable> findAll(const QString &text, const QList<TextRange> &excluded = {});
    // The trimmed cells of one line; always at least one.
    static QStringList splitCells(QStringView line);
    static bool isDelimiterRow(QStringView line);
    // A column's alignment from its (trimmed) delimiter cell: ":-:" centred,
    // "-:" right, anything else left.
    static Qt::Alignment alignment(QStringView delimiterCell);

    // Styles every row's cells and sets the column widths and row heights for
    // drawing in `availableWidth` points. Leaves `rendered` alone.
    void measure(const QFont &bodyFont, const QFont &headerFont, const QFont &codeFont, const QColor &textColor,
                 const QColor &linkColor, qreal availableWidth, const Metrics &metrics = Metrics::textLayout());
    // measure without what the metrics kept.
    void measureAfresh(const QFont &bodyFont, const QFont &headerFont, const QFont &codeFont, const QColor &textColor,
                       const QColor &linkColor, qreal availableWidth, const Metrics &metrics);
    // The column widths for natural widths that do not fit: the narrow columns
    // keep theirs, the wide ones share the rest equally, none below 60 points.
    static QList<qreal> fitWidths(const QList<qreal> &naturalWidths, qreal availableWidth);

    // One cell's text as the grid shows it: markup of code, bold, italic,
    // strikethrough and links removed and turned into styles.
    static StyledText renderCell(const QString &text, const QFont &font, const QFont &codeFont, const QColor &textColor,
                                 const QColor &linkColor, Qt::Alignment alignment);

    // The passes of renderCell. Each finds all matches of `pattern` at once,
    // then from the last to the first puts the text of `group`, with its styles
    // and the pass's attributes added, in place of the whole match.
    using Attributes = std::function<StyleChange(const Regex::Match &)>;
    static void applyPass(const Regex &pattern, int group, StyledText &string, const Attributes &attributes);
    static void applyFont(const Regex &pattern, int group, StyledText &string, const QFont &font);
    static void applyTrait(const Regex &pattern, int group, StyledText &string, const QFont &cellFont,
                           FontTrait trait);
    static void applyStrike(const Regex &pattern, int group, StyledText &string);
    static void applyLinks(const Regex &pattern, int group, StyledText &string, const QColor &linkColor);
    // The link colour, and the link when the target (group 2) makes a URL.
    static StyleChange linkAttributes(const Regex::Match &match, const QColor &linkColor, const StyledText &string);
    // The cell font with the trait; bold and italic never build on each other.
    static StyleChange traitAttributes(const QFont &font, FontTrait trait);
};

} // namespace wenk
