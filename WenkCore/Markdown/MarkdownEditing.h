#pragma once

#include "Platform/Blanks.h" // indentWidth
#include "Platform/Calendar.h"
#include "Platform/Regex.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace wenk {

// The line transforms behind the editor's list, to-do, quote, heading and
// indent commands. Each takes lines without terminators and returns as many
// lines, in the same order; nothing here touches a view or a note.
namespace MarkdownEditing {

using LineTransform = std::function<QStringList(const QStringList &lines)>;

// Heading level 1 to 6, or 0 for body text. Choosing the level a line already
// has turns it back into body text.
QStringList setHeading(const QStringList &lines, int level);

// Every line a to-do, or, when all already are, none.
QStringList toggleTodo(const QStringList &lines);

// Ticks every to-do when any is open, else reopens them all. An open to-do
// that repeats is not ticked: it stays open and its schedule moves to the
// next occurrence after `now`.
QStringList toggleDone(const QStringList &lines, const QDateTime &now = QDateTime::currentDateTime(),
                       const Calendar &calendar = Calendar::current());
QString setDone(const QString &line, bool done, const QDateTime &now = QDateTime::currentDateTime(),
                const Calendar &calendar = Calendar::current());

QStringList toggleBullets(const QStringList &lines);
QStringList toggleQuote(const QStringList &lines);
// Removes the pattern's match (keeping its group 1) from every line when all
// non-empty lines match, else puts `prefix` after the indentation of every
// non-empty line that does not.
QStringList togglePrefix(const QStringList &lines, const Regex &pattern, const QString &prefix);
QStringList toggleNumbered(const QStringList &lines);

// A tab before every non-empty line.
QStringList indent(const QStringList &lines);
// One leading tab, or else up to four leading spaces, removed.
QString outdent(const QString &line);

// What Return inserts after a list, to-do or quote item: a line feed, the
// item's indentation and the next marker ("\n- [ ] ", "\n13. ", "\n> ").
// `match` is continuationRegex's match in `text`; `itemText` is what follows
// it. Nothing when the item is empty, so the caller ends the list.
std::optional<QString> continuation(const QString &text, const Regex::Match &match, QStringView itemText);

// Whether a pasted string is a web, mail or file address (no spaces or line
// feeds; scheme written in lower case).
bool isURL(QStringView text);

// "- [ ]" lines; group 1 is the box with its brackets.
const Regex &taskLineRegex();
// The list, to-do or quote prefix of an item; groups: 1 indentation,
// 2 bullet, 3 box with the blanks after it, 4 number, 5 ">".
const Regex &continuationRegex();
// A bullet line that is not a to-do; group 1 is the indentation.
const Regex &bulletPattern();
// A ">" in the first column with one optional space.
const Regex &quotePattern();

// A transform applied to the lines that a selection touches in `text`: the
// range to replace and what to put there. Each line reaches the transform
// without its ending and keeps its own ending ("\n" or "\r\n") afterwards, so
// every character outside the changed lines' text stays as it was.
struct LineEdit {
    qsizetype start = 0;  // where the first touched line starts
    qsizetype length = 0; // up to the last touched line's end, its own ending excluded
    QString text;         // the transformed lines

    bool operator==(const LineEdit &) const = default;
};
LineEdit editLines(const QString &text, qsizetype selectionStart, qsizetype selectionLength,
                   const LineTransform &transform);

} // namespace MarkdownEditing
} // namespace wenk
