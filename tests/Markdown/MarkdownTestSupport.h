#pragma once

#include "Markdown/MarkdownHighlighter.h"

#include "support/TestSupport.h" // failures show texts as text

#include <QString>

// What a highlight did to each UTF-16 unit of its text, one letter each: h
// hidden, m muted, c clear (invisible but as wide as ever), a accent, and .
// for anything else.
inline QString markupMask(const wenk::Highlight &highlight, const wenk::Theme &theme)
{
    QString mask;
    for (const wenk::Highlight::Run &run : highlight.runs) {
        const wenk::TextFormat &f = highlight.format(run);
        QChar letter = u'.';
        if (f.foreground.alpha() == 0)
            letter = f.font.pointSizeF() < 1 ? u'h' : u'c';
        else if (f.foreground == theme.muted)
            letter = u'm';
        else if (f.foreground == theme.accent)
            letter = u'a';
        mask += QString(run.range.length, letter);
    }
    return mask;
}
