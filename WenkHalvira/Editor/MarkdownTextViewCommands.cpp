// The Format commands of the text view: each rewrites the Markdown around the
// selection through replaceRange, so it is one undo step and reaches the
// store like typing.

#include "Editor/MarkdownTextView.h"

#include "Platform/Blanks.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>


using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using Command = void (*)(MarkdownTextView &);

// One row of the command table. The handler is a plain function pointer, so a lambda placed in a
// row must not capture anything.
struct Entry {
    QString selector;
    Command run;
};

// With a selection the whole lines go through transformLines. With a bare caret one tab goes in at
// the start of the line, wherever the caret stands, and the caret moves on by one to stay beside
// the same character: in a line starting at 10, a caret at 12 ends at 13.
void indentCommand(MarkdownTextView &view)
{
    if (view.selectedRange().length > 0) {
        view.transformLines(MarkdownEditing::indent);
        return;
    }
    const TextRange line = view.currentLineRange();
    view.replaceRange({line.location, 0}, u"\t"_s, TextRange{view.selectedRange().location + 1, 0});
}

void linkCommand(MarkdownTextView &view)
{
    // The clipboard serves as the address only if it is a URL once trimmed; any other content
    // leaves the parentheses empty.
    const QString pasted = Blanks::trimmedWithLineBreaks(QApplication::clipboard()->text()).toString();
    const QString url = MarkdownEditing::isURL(pasted) ? pasted : QString();
    const TextRange selection = view.selectedRange();
    // The selection becomes the label. "abc" selected at 10 without an address gives "[abc]()", 7
    // characters, so the caret goes to 10 + 7 - 1 = 16, just before the closing parenthesis.
    if (selection.length > 0) {
        const QString selected = view.noteText().mid(selection.location, selection.length);
        const QString link = u'[' + selected + u"]("_s + url + u')';
        // Without an address the caret waits between the parentheses.
        const qsizetype caret = url.isEmpty() ? selection.location + link.size() - 1 : selection.location + link.size();
        view.replaceRange(selection, link, TextRange{caret, 0});
        return;
    }
    // No label yet, so the caret goes between the square brackets, one past the start, whether or
    // not an address was filled in.
    view.replaceRange(selection, u"[]("_s + url + u')', TextRange{selection.location + 1, 0});
}

// A selection is fenced as whole lines. A bare caret gets an empty block and is left on the blank
// line inside it.
void codeBlockCommand(MarkdownTextView &view)
{
    const TextRange selection = view.selectedRange();
    if (selection.length > 0) {
        view.wrapInFence();
        return;
    }
    const TextRange line = view.currentLineRange();
    const QString &ending = view.documentText().ending();
    QString block = u"```"_s + ending + ending + u"```"_s;
    // Away from the start of the line the block brings its own break, since an opening fence has
    // to begin a line.
    if (selection.location != line.location) block.prepend(ending);
    // The caret steps back over the closing fence and the ending before it. At position 0 with
    // "\n" the block is 8 characters, so the caret lands at 8 - 3 - 1 = 4, right after the first
    // break. Using ending.size() keeps this right for a two-character ending: 10 - 3 - 2 = 5.
    view.replaceRange(selection, block, TextRange{selection.location + block.size() - 3 - ending.size(), 0});
}

// The rule goes in after the caret's line, so the text of that line is never split. A line of 5
// characters at 20 gets "\n---\n" at 25 and the caret at 30; an empty line needs no leading break
// and becomes the rule itself.
void ruleCommand(MarkdownTextView &view)
{
    const TextRange line = view.currentLineRange();
    const QString &ending = view.documentText().ending();
    QString rule = u"---"_s + ending;
    if (line.length > 0) rule.prepend(ending);
    view.replaceRange({line.end(), 0}, rule, TextRange{line.end() + rule.size(), 0});
}

void dateCommand(MarkdownTextView &view)
{
    // The user's own day: at ten past midnight in Berlin it is already the new date.
    view.insertTyped(QDate::currentDate().toString(Qt::ISODate));
}

// The one list behind both perform and commandNames, so a command added here is at once runnable
// and listed. It is built on the first call and lives on, which keeps the returned reference
// valid.
const QList<Entry> &commands()
{
    static const QList<Entry> table{
        {u"qBold:"_s, [](MarkdownTextView &v) { v.toggleWrap(u"**"_s); }},
        {u"qItalic:"_s, [](MarkdownTextView &v) { v.toggleWrap(u"*"_s); }},
        {u"qStrike:"_s, [](MarkdownTextView &v) { v.toggleWrap(u"~~"_s); }},
        {u"qHighlight:"_s, [](MarkdownTextView &v) { v.toggleWrap(u"=="_s); }},
        {u"qCode:"_s, [](MarkdownTextView &v) { v.toggleWrap(u"`"_s); }},
        {u"qHeading1:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(1); }},
        {u"qHeading2:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(2); }},
        {u"qHeading3:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(3); }},
        {u"qHeading4:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(4); }},
        {u"qHeading5:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(5); }},
        {u"qHeading6:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(6); }},
        {u"qBody:"_s, [](MarkdownTextView &v) { v.setHeadingLevel(0); }},
        {u"qTodo:"_s, [](MarkdownTextView &v) { v.transformLines(MarkdownEditing::toggleTodo); }},
        {u"qToggleDone:"_s,
         [](MarkdownTextView &v) {
             v.transformLines([](const QStringList &lines) { return MarkdownEditing::toggleDone(lines); });
         }},
        {u"qBullets:"_s, [](MarkdownTextView &v) { v.transformLines(MarkdownEditing::toggleBullets); }},
        {u"qQuote:"_s, [](MarkdownTextView &v) { v.transformLines(MarkdownEditing::toggleQuote); }},
        {u"qNumbered:"_s, [](MarkdownTextView &v) { v.transformLines(MarkdownEditing::toggleNumbered); }},
        {u"qIndent:"_s, indentCommand},
        {u"qOutdent:"_s, [](MarkdownTextView &v) { v.outdentLines(); }},
        {u"qLink:"_s, linkCommand},
        {u"qLinkToNote:"_s, [](MarkdownTextView &v) { v.linkToNote(); }},
        {u"qCodeBlock:"_s, codeBlockCommand},
        {u"qRule:"_s, ruleCommand},
        {u"qDate:"_s, dateCommand},
        {u"qInsertTable:"_s, [](MarkdownTextView &v) { v.insertTable(); }},
        {u"qTidyTable:"_s, [](MarkdownTextView &v) { v.tidyTable(); }},
        {u"qCopyAsMarkdown:"_s, [](MarkdownTextView &v) { v.copyAsMarkdown(); }},
        {u"qCopyAsPlainText:"_s, [](MarkdownTextView &v) { v.copyAsPlainText(); }},
        {u"qCopyAsHTML:"_s, [](MarkdownTextView &v) { v.copyAsHTML(); }},
        {u"qCopyAsRichText:"_s, [](MarkdownTextView &v) { v.copyAsRichText(); }},
        {u"qNewNoteFromSelection:"_s, [](MarkdownTextView &v) { v.newNoteFromSelection(); }},
        {u"qPasteAsCodeBlock:"_s, [](MarkdownTextView &v) { v.pasteAsCodeBlock(); }},
        {u"qMoveUp:"_s, [](MarkdownTextView &v) { v.moveLines(true); }},
        {u"qMoveDown:"_s, [](MarkdownTextView &v) { v.moveLines(false); }},
        {u"undo:"_s, [](MarkdownTextView &v) { v.undoEdit(); }},
        {u"redo:"_s, [](MarkdownTextView &v) { v.redoEdit(); }},
        {u"find:"_s, [](MarkdownTextView &v) { v.requestFind(MarkdownTextView::FindAction::show); }},
        {u"findNext:"_s, [](MarkdownTextView &v) { v.requestFind(MarkdownTextView::FindAction::next); }},
        {u"findPrevious:"_s, [](MarkdownTextView &v) { v.requestFind(MarkdownTextView::FindAction::previous); }},
    };
    return table;
}

} // namespace

// Names come in table order. The context menu checks its Format items against this list and
// disables an item whose selector is not in it.
QStringList MarkdownTextView::commandNames()
{
    QStringList names;
    for (const Entry &entry : commands()) names.append(entry.selector);
    return names;
}

// Returns whether the selector is known, not whether the text changed: moving the first paragraph
// up still gives true. An unknown selector gives false and touches nothing.
bool MarkdownTextView::perform(const QString &selector)
{
    for (const Entry &entry : commands()) {
        if (entry.selector != selector) continue;
        // Called on both sides of the command, so that neither the typing before it nor the typing
        // after it runs together with its edit.
        breakTyping();
        entry.run(*this);
        breakTyping();
        ensureCursorVisible();
        return true;
    }
    return false;
}

// Looks for the marker just outside the selection, not within it. In "a **b** c" with "b" selected
// at 4, both neighbours are "**", so the range from 2 of length 5 becomes "b", selected at 2.
// Otherwise the marker is added on both sides and the same characters stay selected, which lets a
// second call undo the first. An empty selection leaves the caret between the two markers.
void MarkdownTextView::toggleWrap(const QString &marker)
{
    const TextRange selection = selectedRange();
    const QString &text = noteText();
    const qsizetype e = marker.size();
    const bool unwrap = selection.location >= e && text.size() >= selection.end() + e
                        && QStringView(text).mid(selection.location - e, e) == marker
                        && QStringView(text).mid(selection.end(), e) == marker;
    const QString selected = text.mid(selection.location, selection.length);
    if (unwrap)
        replaceRange({selection.location - e, selection.length + 2 * e}, selected,
                     TextRange{selection.location - e, selection.length});
    else
        replaceRange(selection, marker + selected + marker, TextRange{selection.location + e, selection.length});
}

// Levels 1 to 6 are headings and 0 is the Body Text command. The lambda carries the level, because
// transformLines hands over the lines alone.
void MarkdownTextView::setHeadingLevel(int level)
{
    transformLines([level](const QStringList &lines) { return MarkdownEditing::setHeading(lines, level); });
}

// Works on whole lines even if the selection starts or ends within one: three lines come back as
// five, with a fence line first and last.
void MarkdownTextView::wrapInFence()
{
    transformLines([](const QStringList &lines) {
        QStringList fenced{u"```"_s};
        fenced.append(lines);
        fenced.append(u"```"_s);
        return fenced;
    });
}

// Trades the paragraphs the selection touches with the one paragraph above or below. At the top or
// bottom of the text there is no neighbour and nothing changes.
void MarkdownTextView::moveLines(bool up)
{
    const QString &text = noteText();
    const TextRange selection = selectedRange();
    const TextRange block = paragraphRange(selection);
    // A line's own ending stays with the text it ends, so a CR LF note keeps
    // its pairs whole; only the last line, which has none, borrows one.
    const auto endingOf = [&text](TextRange range) {
        QStringView piece = QStringView(text).mid(range.location, range.length);
        // The pair is tested first, because it also ends in a line feed and would otherwise count
        // as one character.
        if (piece.endsWith(u"\r\n")) return qsizetype(2);
        if (piece.endsWith(u'\n') || piece.endsWith(u'\r') || piece.endsWith(QChar::ParagraphSeparator))
            return qsizetype(1);
        return qsizetype(0);
    };
    // Two neighbouring paragraphs trade places as one step.
    const auto swap = [&](TextRange upper, TextRange lower, bool movingUpper) {
        QString top = text.mid(upper.location, upper.length);
        QString bottom = text.mid(lower.location, lower.length);
        // Moving "b" up in "a\nb": the lower piece has no ending, so it takes the one from "a\n",
        // and the result is "b\na". Without this the two would run together as "ba". The total
        // length stays the same.
        if (endingOf(lower) == 0) {
            const qsizetype n = endingOf(upper);
            bottom += top.right(n);
            top.chop(n);
        }
        // Moving down, the selection shifts by the length of the text now above it, borrowed
        // ending included, so this must come after the borrowing. Moving up, it keeps its offset
        // within its own paragraph.
        const qsizetype location = movingUpper ? selection.location + bottom.size()
                                               : upper.location + (selection.location - lower.location);
        replaceRange({upper.location, upper.length + lower.length}, bottom + top, TextRange{location, selection.length});
    };
    if (up) {
        // The character before the block belongs to the previous paragraph, so an empty range
        // there is enough to find that paragraph whole.
        if (block.location > 0) swap(paragraphRange({block.location - 1, 0}), block, false);
    } else if (block.end() < text.size()) {
        swap(block, paragraphRange({block.end(), 0}), true);
    }
}

} // namespace wenk
