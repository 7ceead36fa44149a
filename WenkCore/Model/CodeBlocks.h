#pragma once

#include <QChar>
#include <QList>
#include <QStringView>

namespace wenk::CodeBlocks {

// One fenced code block of a note: from the start of its opening line to the
// end of its closing line (its line break not included), or, left open, to
// the end of the quote it stands in or of the text.
struct Fence {
    qsizetype location = 0;
    qsizetype length = 0;
    QChar mark;             // '`' or '~'
    qsizetype run = 0;      // the opening run's length, 3 or more
    bool closed = false;    // a closing line ends it

    qsizetype end() const { return location + length; }
    bool operator==(const Fence &) const = default;
};

// The fenced code blocks of a text as the export reads them, the one reading
// of code for everything that looks at a note's lines: a run of three or
// more backticks or tildes after at most three spaces or tabs opens a block
// (a backtick run's line holds no further backtick, nor a tilde run's); a
// line of that character alone, at least as long, closes it, indented by any
// amount. Blocks stand at the margin or inside block quotes and callouts
// ("> ```", "> > ~~~"), where the quote's end also ends the block. Line
// breaks are LF, CR and CR LF. Linear in the text; no recursion.
QList<Fence> fences(QStringView text);

// Whether the line opens or closes a fence: after quote markers and at most
// three spaces or tabs, three or more backticks or tildes.
bool isFenceLine(QStringView line);

} // namespace wenk::CodeBlocks
