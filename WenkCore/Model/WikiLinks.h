#pragma once

#include "Platform/Text.h"

#include <QStringView>

// Wiki links as the editor shows them: "[[", a title of at least one
// character without "[", "]", "|" or a line feed, optionally "|" and an
// alias of the same kind, then "]]". The text between the brackets names a
// note, so other readers of a note's text (tags, for one) leave it alone.
namespace wenk::WikiLinks {

// One link, in UTF-16 units of the text.
struct Link {
    qsizetype start = 0;       // the first "["
    qsizetype end = 0;         // just past the closing "]]"
    qsizetype titleEnd = 0;    // the title runs from start + 2 to here
    qsizetype aliasStart = -1; // -1: no alias
    qsizetype aliasEnd = -1;
};

// Calls `visit` with each link, in text order; links do not overlap.
template <typename Visit>
void forEach(QStringView t, Visit visit)
{
    const qsizetype n = t.size();
    const auto plain = [&](qsizetype i) { return t[i] != u'[' && t[i] != u']' && t[i] != u'\n'; };
    for (qsizetype s = Text::indexOfShort(t, u"[["); s >= 0;) {
        Link link{s, -1, s + 2};
        qsizetype i = link.titleEnd;
        while (i < n && plain(i) && t[i] != u'|') ++i;
        link.titleEnd = i;
        if (i > s + 2 && i < n) {
            if (t[i] == u'|') {
                qsizetype j = i + 1;
                while (j < n && plain(j)) ++j;
                if (j > i + 1 && j + 1 < n && t[j] == u']' && t[j + 1] == u']') {
                    link.end = j + 2;
                    link.aliasStart = i + 1;
                    link.aliasEnd = j;
                }
            } else if (t[i] == u']' && i + 1 < n && t[i + 1] == u']') {
                link.end = i + 2;
            }
        }
        if (link.end < 0) {
            s = Text::indexOfShort(t, u"[[", s + 1);
            continue;
        }
        visit(link);
        s = Text::indexOfShort(t, u"[[", link.end);
    }
}

} // namespace wenk::WikiLinks
