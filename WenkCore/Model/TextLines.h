#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The one rule that cuts a note's text into numbered lines. Everything that
// names a line by its number (the to-dos read from a note, ticking, setting
// markers, moving and indenting to-dos) splits and joins with these functions,
// so that they agree on which line is which in any file.
//
// The rule: a line ends at each line feed (LF). When a carriage return (CR)
// stands right before that LF, the CR LF pair is the line's ending and the CR
// is not part of the line's text. A CR anywhere else is an ordinary character.
// The last line is what follows the last LF (empty when the text ends with
// one) and has no ending. So a text has one line more than it has LFs, empty
// lines count, and line numbers are the same as when splitting at LF alone.
//
// Joining puts each line's own ending back, so rewriting one line leaves every
// other byte of the text as it was, in LF, CR LF and mixed files alike.
namespace wenk::TextLines {

// One line: its text without its ending, and where it lies in the text it was
// cut from (UTF-16 indexes).
struct Line {
    QString text;
    qsizetype start = 0;        // the first character of the line
    qsizetype end = 0;          // just past its text, where its ending begins
    qsizetype endingLength = 0; // 0 (the last line), 1 (LF) or 2 (CR LF)

    qsizetype next() const { return end + endingLength; } // where the following line starts
    QStringView ending() const;                           // u"", u"\n" or u"\r\n"

    friend bool operator==(const Line &, const Line &) = default;
};

// Where one line lies, without its text: the cheap form for scans.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype endingLength = 0;
};

// Calls `visit` with each line's span, in order, without building a list.
template <typename Visit>
void forEachSpan(QStringView text, Visit visit)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(u'\n', start);
        if (lf < 0) {
            visit(Span{start, text.size(), 0});
            return;
        }
        const bool crlf = lf > start && text[lf - 1] == u'\r';
        visit(Span{start, crlf ? lf - 1 : lf, crlf ? 2 : 1});
        start = lf + 1;
    }
}

// The lines of a text, in order; always at least one (the empty text is one empty line).
QList<Span> spans(QStringView text);
QList<Line> split(QStringView text);
// Only the lines' texts.
QStringList texts(QStringView text);

// The text again, each line followed by its own ending.
QString join(const QList<Line> &lines);
// New line texts joined with the endings of `original`, by position: line i
// takes the ending of original line i; a line beyond the original's last
// ending takes the original's first ending (LF when it has none); the last
// line takes none. With as many texts as original lines, every ending stays
// byte for byte.
QString join(const QStringList &texts, const QList<Line> &original);

// The text of line `index`; nothing when the text has no such line.
std::optional<QString> line(QStringView text, qsizetype index);
// The text with line `index` replaced by `newText` (which should hold no line
// break) and every other character unchanged; nothing when there is no such line.
std::optional<QString> replacingLine(QStringView text, qsizetype index, QStringView newText);

} // namespace wenk::TextLines
