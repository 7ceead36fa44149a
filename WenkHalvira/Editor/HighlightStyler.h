#pragma once

#include "Editor/DocumentText.h"
#include "Markdown/MarkdownHighlighter.h"

#include <QList>
#include <QTextCharFormat>
#include <QTextLayout>

class QTextBlock;

namespace wenk {

// Reads one block's styling out of the highlighter's last result: its
// character formats, in the block's own positions, and its paragraph style.
// The layout asks when it lays a block out, so only blocks that are seen are
// ever styled.
class HighlightStyler {
public:
    // Characters whose format is the document's own (body text) get no
    // format of their own, which keeps most blocks' format lists short.
    void setBase(const TextFormat &base);
    // The result to read; it belongs to the highlighter and is read where it stands.
    void setHighlight(const Highlight *highlight) { m_highlight = highlight; }
    const Highlight *highlight() const { return m_highlight; }
    // Forgets the formats converted for an earlier result: a whole pass makes a new table.
    void resetFormats();

    void style(const QTextBlock &block, const DocumentText &text, QList<QTextLayout::FormatRange> &formats,
               ParagraphStyle &paragraph);
    // The tags of a block, which a wrap keeps whole, in the block's positions.
    void keepTogether(const QTextBlock &block, const DocumentText &text, QList<std::pair<int, int>> &runs);

    static QTextCharFormat charFormat(const TextFormat &format);

private:
    const QTextCharFormat *charFormat(int index);

    const Highlight *m_highlight = nullptr;
    TextFormat m_base;
    ParagraphStyle m_baseParagraph;
    QList<QTextCharFormat> m_charFormats; // by format index; an empty format: the base
    QList<bool> m_converted;
};

} // namespace wenk
