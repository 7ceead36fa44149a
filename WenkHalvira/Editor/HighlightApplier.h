#pragma once

#include "Editor/DocumentText.h"
#include "Markdown/MarkdownHighlighter.h"

#include <QHash>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextDocument;

namespace wenk {

// Puts a highlighter's result onto the document that shows the note:
// character formats as each block layout's additional formats (they change
// no text, enter no undo history and send no edit), paragraph styles as block
// formats. Only the blocks of the ranges given are touched, so a keystroke
// costs the lines it restyled.
class HighlightApplier {
public:
    // Characters whose format is the document's own (body text) get no
    // format of their own, which keeps most blocks' format lists short.
    void setBase(const TextFormat &base);

    // Applies the styling of the note ranges `ranges` (every block when empty).
    void apply(QTextDocument &document, const DocumentText &text, const Highlight &highlight,
               const QList<TextRange> &ranges);
    // Forgets the formats converted for an earlier result: a whole pass makes a new table.
    void resetFormats();

    static QTextCharFormat charFormat(const TextFormat &format);
    static QTextBlockFormat blockFormat(const ParagraphStyle &style);

private:
    void applyBlocks(QTextDocument &document, const DocumentText &text, const Highlight &highlight,
                     int firstBlock, int lastBlock);
    const QTextCharFormat *charFormat(const Highlight &highlight, int index);
    const QTextBlockFormat &blockFormatOf(const ParagraphStyle &style);

    TextFormat m_base;
    QList<QTextCharFormat> m_charFormats; // by format index; a null format: the base
    QList<bool> m_converted;
    QHash<ParagraphStyle, QTextBlockFormat> m_blockFormats;
};

} // namespace wenk
