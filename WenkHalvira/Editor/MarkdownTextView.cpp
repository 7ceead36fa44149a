/*
 * Edits a note in a QTextEdit while m_text holds the note's real characters; the document is a
 * display form in which long paragraphs may be cut into several blocks. Note positions and
 * document positions therefore differ, and m_text converts between them. The view's own edits go
 * through applyNoteChange(), which changes the document with m_loading set and then m_text. Edits
 * made by Qt come back through documentChanged(), which works out the difference and brings m_text
 * up to date. Both paths record into m_undo and normally end in finishChange(), which repairs the
 * cuts and emits edited.
 */
#include "Editor/MarkdownTextView.h"

#include "Clipper/ImageCache.h"
#include "Platform/Blanks.h"
#include "Editor/LinkPickerController.h"
#include "Editor/NoteLayout.h"
#include "Todos/SchedulePickerController.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmapCache>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

MarkdownTextView::MarkdownTextView(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
    // Our history, not the document's: styling changes the document too.
    document()->setUndoRedoEnabled(false);
    // The space around the text comes from the layout's insets, set in updateInsets().
    document()->setDocumentMargin(0);
    m_layout = new NoteLayout(document());
    m_layout->setStyler([this](const QTextBlock &block, QList<QTextLayout::FormatRange> &formats,
                               ParagraphStyle &paragraph) {
        m_styler.style(block, m_text, formats, paragraph);
        // The pieces of a cut paragraph draw as one paragraph: its spacing
        // above the first, below the last, its first line's indent once.
        if (block.position() > 0 && m_text.isCut(block.position() - 1)) {
            paragraph.paragraphSpacingBefore = 0;
            paragraph.firstLineHeadIndent = paragraph.headIndent;
        }
        // A block's length counts its closing separator: a block at 10 with length 6 ends on
        // position 15, and a cut there means the next block goes on with the same paragraph.
        if (m_text.isCut(block.position() + block.length() - 1)) paragraph.paragraphSpacing = 0;
    });
    m_layout->setKeepTogether([this](const QTextBlock &block, QList<std::pair<int, int>> &runs) {
        m_styler.keepTogether(block, m_text, runs);
    });
    document()->setDocumentLayout(m_layout);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_layout, &NoteLayout::setViewportTop);
    // Paragraphs above the view that change height while laid out in the
    // background would push the text the user reads: scroll along.
    connect(m_layout, &NoteLayout::shiftedAbove, this, [this](qreal, qreal delta) {
        QScrollBar *bar = verticalScrollBar();
        // Without the blocker the new value would call setViewportTop() while the layout is still
        // reporting the shift.
        const QSignalBlocker quiet(bar);
        bar->setValue(bar->value() + int(std::lround(delta)));
    });
    // contentsChange comes first and collects the difference in m_pending; contentsChanged follows
    // when the edit is complete, and the change is announced there.
    connect(document(), &QTextDocument::contentsChange, this, &MarkdownTextView::documentChanged);
    connect(document(), &QTextDocument::contentsChanged, this, &MarkdownTextView::documentChangeFinished);
    connect(this, &QTextEdit::cursorPositionChanged, this, &MarkdownTextView::cursorMoved);
    connect(this, &QTextEdit::selectionChanged, this, &MarkdownTextView::cursorMoved);
    m_autoscroll.setInterval(30);
    connect(&m_autoscroll, &QTimer::timeout, this, &MarkdownTextView::autoscroll);
    // Hover and the pointing hand over checkboxes follow the pointer without a button.
    viewport()->setMouseTracking(true);
    imageSource = [](const QUrl &url) { return ImageCache::shared().image(url); };
    // Scaled pictures are kept between paints: room for a few screens of them.
    if (QPixmapCache::cacheLimit() < 64 * 1024) QPixmapCache::setCacheLimit(64 * 1024);
    // Each start sets the timer back to 50 ms, so onWidthChange runs once the width has settled
    // and not at every step of a drag.
    m_widthWork.setSingleShot(true);
    m_widthWork.setInterval(50);
    connect(&m_widthWork, &QTimer::timeout, this, [this] {
        if (onWidthChange) onWidthChange();
    });
}

// ---- Text in and out ----

void MarkdownTextView::loadText(const QString &text)
{
    {
        // documentChanged() would otherwise take the whole new text for an edit and write it into
        // m_text a second time.
        const QScopedValueRollback loading(m_loading, true);
        m_text = DocumentText(text);
        document()->setPlainText(m_text.documentLoadForm());
    }
    // Marks of the last text point nowhere in this one.
    for (QList<ExtraSelection> &marks : m_marks) marks.clear();
    setExtraSelections({});
    // Pending changes and undo steps hold positions and text of the note that was just replaced.
    m_pending.reset();
    m_reloadNeeded = false;
    m_undo.clear();
    // No caret is ever at -1, so the next caret move ends any typing step.
    m_expectedCaret = -1;
    closePickers();
}

// Made on first use and owned by the view. The host's callbacks speak in note positions, and its
// replacements go through replaceRange(), so they are undoable and refused in a read-only view.
SchedulePickerController *MarkdownTextView::schedulePicker()
{
    if (!m_schedulePicker) {
        SchedulePickerController::Host host;
        host.text = [this] { return noteText(); };
        host.selection = [this] {
            const TextRange s = selectedRange();
            return std::pair<qsizetype, qsizetype>{s.location, s.length};
        };
        host.replace = [this](qsizetype start, qsizetype length, const QString &line, qsizetype caret) {
            return replaceRange({start, length}, line, TextRange{caret, 0});
        };
        host.theme = [this] { return style ? std::optional<Theme>(style->theme) : std::nullopt; };
        m_schedulePicker = new SchedulePickerController(this, std::move(host));
        connect(this, &MarkdownTextView::caretMoved, m_schedulePicker, &SchedulePickerController::refresh);
    }
    return m_schedulePicker;
}

// Finds the smallest differing middle and replaces just that, so the caret and the layout outside
// it are left alone. From "abcd" to "abXd" the prefix is 2 and the suffix 1, which gives the edit
// {2, 1, 1}. The edit is returned to the caller and not announced through edited.
TextEdit MarkdownTextView::replaceFromOutside(const QString &text)
{
    const QString &old = m_text.text();
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(old.size(), text.size());
    while (prefix < shorter && old[prefix] == text[prefix]) ++prefix;
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix is already 2, so the
    // suffix stays 0 and one character is added at 2.
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix]) ++suffix;
    // Never cut a CR LF pair or a surrogate pair: widen to whole ones.
    while (prefix > 0 && (old[prefix - 1].isHighSurrogate() || (old[prefix - 1] == u'\r'))) --prefix;
    while (suffix > 0 && (old[old.size() - suffix].isLowSurrogate() || old[old.size() - suffix] == u'\n')) --suffix;
    const TextEdit edit{prefix, old.size() - prefix - suffix, text.size() - prefix - suffix};
    // The change is not the user's, so it is not recorded, and the history is cleared because its
    // positions belong to the old text.
    m_recording = false;
    applyNoteChange(edit.location, edit.removed, text.mid(prefix, edit.added), false);
    m_recording = true;
    m_undo.clear();
    m_expectedCaret = -1;
    return edit;
}

// Takes over an edit that Qt made in the document. m_text still holds the old text at this point,
// so the old characters come from it and the new ones from the document.
void MarkdownTextView::documentChanged(int position, int removed, int added)
{
    if (m_loading) return;
    // QTextDocument counts its final block end in a change that reaches it.
    const qsizetype documentEnd = document()->characterCount() - 1;
    // In a document of three characters a change reported as 0, 4, 4 reaches one past the end at
    // 3, so both counts drop to 3.
    const qsizetype overflow = position + added - documentEnd;
    if (overflow > 0) {
        added -= int(overflow);
        removed -= int(overflow);
    }
    removed = int(std::clamp<qsizetype>(removed, 0, m_text.documentSize() - position));
    if (removed < 0 || added < 0) return;

    const QString before = m_text.documentSlice(position, position + removed);
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString after = cursor.selectedText();

    // The document may report more than changed (format changes, whole
    // blocks); only what differs is taken, so breaks it did not touch keep
    // their own kind.
    qsizetype prefix = 0;
    // When "cat" becomes "cart" and the whole word is reported, the prefix is 2 and the suffix 1:
    // nothing is removed and "r" is inserted at 2.
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    if (prefix == before.size() && prefix == after.size()) return; // formats only

    // Converted before removeCuts(): document positions count the cuts, so the same numbers would
    // mean other places afterwards.
    const qsizetype from = m_text.toNote(position + prefix);
    const qsizetype to = m_text.toNote(position + before.size() - suffix);
    // Cuts of long paragraphs among the removed characters are gone with them.
    m_text.removeCuts(position + prefix, position + before.size() - suffix);
    const QString replacement = m_text.noteForm(QStringView(after).mid(prefix, after.size() - prefix - suffix));
    // Read before m_text changes, because the undo step needs the old characters.
    const QString removedText = m_text.text().mid(from, to - from);
    if (!m_text.replace(from, to - from, replacement)) m_reloadNeeded = true;
    if (m_recording) m_undo.record({from, removedText, replacement}, m_kind);
    if (m_pending) {
        // Two changes in one document edit: announce the span that holds both.
        // Both are measured in the text between them, after the first change.
        const TextEdit &earlier = *m_pending;
        // Suppose the earlier edit is {10, 2, 3} and this one replaces 12 to 15 with one
        // character. The span in between is 10 to 15. It was 5 - 3 + 2 = 4 characters before both
        // edits and is 5 - 3 + 1 = 3 after them, so {10, 4, 3} is announced.
        const qsizetype start = std::min(earlier.location, from);
        const qsizetype end = std::max(earlier.location + earlier.added, to);
        m_pending = TextEdit{start, end - start - earlier.added + earlier.removed,
                             end - start - (to - from) + replacement.size()};
    } else {
        m_pending = TextEdit{from, to - from, replacement.size()};
    }
}

void MarkdownTextView::documentChangeFinished()
{
    if (m_loading || !m_pending) return;
    // Emptied before finishChange(), since cursorMoved() ignores caret moves for as long as a
    // change is pending.
    const TextEdit edit = *std::exchange(m_pending, std::nullopt);
    finishChange(edit);
}

// The common end of both edit paths. The document is made to match m_text again before edited goes
// out, so whoever listens can use positions at once.
void MarkdownTextView::finishChange(const TextEdit &edit)
{
    if (std::exchange(m_reloadNeeded, false)) {
        // A CR and an LF met: the document has a break more than the note.
        const TextRange selection = selectedRange();
        {
            const QScopedValueRollback loading(m_loading, true);
            document()->setPlainText(m_text.documentLoadForm());
        }
        setSelectedRange(selection);
    } else {
        reshapePieces(edit.location, edit.location + edit.added);
    }
    // Taken after the repairs, which can shift the caret in the document. cursorMoved() compares
    // with it to tell typing from a caret that was moved elsewhere.
    m_expectedCaret = textCursor().position();
    Q_EMIT edited(edit);
}

void MarkdownTextView::applyNoteChange(qsizetype position, qsizetype length, const QString &replacement,
                                       bool announce)
{
    // Ranges outside the note are pulled in, not refused. Replacing text with the same text stops
    // below without an undo step or a signal.
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    length = std::clamp<qsizetype>(length, 0, m_text.size() - position);
    const QString removedText = m_text.text().mid(position, length);
    if (removedText == replacement) return;
    // Past a cut at the start and before one at the end, so only cuts inside go with the range.
    const qsizetype start = m_text.toDocument(position);
    QTextCursor cursor(document());
    cursor.setPosition(int(start));
    // An empty range on a cut would turn around: with the first cut at document position 100, note
    // position 100 starts at 101 but ends at 100. The maximum keeps the selection empty.
    cursor.setPosition(int(std::max(start, m_text.toDocumentEnd(position + length))), QTextCursor::KeepAnchor);
    {
        // documentChanged() has to skip this change, since m_text is updated by hand right after
        // it. The document goes first because the positions above were worked out from the old
        // m_text.
        const QScopedValueRollback loading(m_loading, true);
        if (replacement.isEmpty()) cursor.removeSelectedText();
        else cursor.insertText(replacement);
    }
    if (!m_text.replace(position, length, replacement)) m_reloadNeeded = true;
    if (m_recording) m_undo.record({position, removedText, replacement}, m_kind);
    const TextEdit edit{position, length, replacement.size()};
    if (announce) {
        // Without an announcement the document gets the same repairs, but edited is not emitted
        // and m_expectedCaret is left to the caller.
        finishChange(edit);
    } else if (std::exchange(m_reloadNeeded, false)) {
        const TextRange selection = selectedRange();
        {
            const QScopedValueRollback loading(m_loading, true);
            document()->setPlainText(m_text.documentLoadForm());
        }
        setSelectedRange(selection);
    } else {
        reshapePieces(position, position + replacement.size());
    }
}

void MarkdownTextView::reshapePieces(qsizetype from, qsizetype to)
{
    // Brings the cuts between the two note positions up to date in m_text and returns the block
    // breaks to add to or take from the document. The note's own characters do not change, so this
    // is neither recorded nor announced.
    const std::vector<DocumentText::CutEdit> edits = m_text.reshape(from, to);
    if (edits.empty()) return;
    const QScopedValueRollback loading(m_loading, true);
    QTextCursor cursor(document());
    // Kept in the order given: each insertion or removal moves the document positions after it by
    // one.
    for (const DocumentText::CutEdit &edit : edits) {
        cursor.setPosition(int(edit.document));
        if (edit.insert) {
            cursor.insertBlock();
        } else {
            // A cut takes up one document position, its block separator, and removing that joins
            // the two pieces.
            cursor.setPosition(int(edit.document) + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
}

// ---- Selection ----

TextRange MarkdownTextView::selectedRange() const
{
    // In note positions, with the start first whichever way the user selected; which end holds the
    // caret is not kept.
    const QTextCursor cursor = textCursor();
    const qsizetype start = m_text.toNote(cursor.selectionStart());
    const qsizetype end = m_text.toNote(cursor.selectionEnd());
    return {start, end - start};
}

// Leaves the anchor at the start and the caret at the end. A range beyond the note is clamped to
// it.
void MarkdownTextView::setSelectedRange(TextRange range)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype length = std::clamp<qsizetype>(range.length, 0, m_text.size() - location);
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(m_text.toDocument(location)));
    cursor.setPosition(int(m_text.toDocument(location + length)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

TextRange MarkdownTextView::paragraphRange(TextRange range) const
{
    return HighlightStorage::paragraphRange(m_text.text(), range);
}

// The line at the start of the selection, without its break. In "ab\ncd" with the caret at 1 that
// is {0, 2}.
TextRange MarkdownTextView::currentLineRange() const
{
    const TextRange paragraph = paragraphRange({selectedRange().location, 0});
    // An empty last line has no break of its own: the one before it is the line above's.
    const qsizetype end =
        paragraph.end() - std::min(paragraph.length, DocumentText::breakBefore(m_text.text(), paragraph.end()));
    return {paragraph.location, end - paragraph.location};
}

// ---- The change path ----

bool MarkdownTextView::replaceRange(TextRange range, const QString &replacement, std::optional<TextRange> select)
{
    // The path for commands. Returns false when nothing may be changed, so callers can tell a
    // refusal.
    if (isReadOnly()) return false;
    // Broken off before and after, so the command is an undo step of its own and joins neither the
    // typing before it nor the typing that follows.
    m_undo.breakTyping();
    m_kind = EditorUndo::Kind::command;
    applyNoteChange(range.location, range.length, replacement);
    m_kind = EditorUndo::Kind::typing;
    m_undo.breakTyping();
    if (select) setSelectedRange(*select);
    // Set after the selection, so that typing on from the new caret does not count as a jump.
    m_expectedCaret = textCursor().position();
    return true;
}

void MarkdownTextView::insertTyped(const QString &text)
{
    if (isReadOnly()) return;
    const TextRange selection = selectedRange();
    if (text.size() == 1 && selection.length > 0) {
        // Typing * over "word" at 5 to 9 gives "*word*" and selects 6 to 10, the same word, so a
        // second * wraps it once more.
        const auto pair = wrapPairs().constFind(text[0]);
        if (pair != wrapPairs().cend()) {
            const QString selected = m_text.text().mid(selection.location, selection.length);
            replaceRange(selection, text + selected + *pair, TextRange{selection.location + 1, selection.length});
            return;
        }
    }
    m_kind = EditorUndo::Kind::typing;
    {
        // Still set while applyNoteChange() emits edited, so m_typing marks that change as typed.
        const QScopedValueRollback typing(m_typing, true);
        applyNoteChange(selection.location, selection.length, text);
        setSelectedRange({selection.location + text.size(), 0});
    }
    m_expectedCaret = textCursor().position();
    // Updated last: the pickers go by the text and the caret, and both are in place by now.
    schedulePicker()->update();
    updateLinkPicker();
}

// Hands the lines the selection touches to the transform and replaces them in one step. With a
// bare caret on a single line the caret goes to the end of the new text; otherwise the whole
// result is selected, ready for the command to be repeated.
void MarkdownTextView::transformLines(const MarkdownEditing::LineTransform &transform)
{
    const TextRange selection = selectedRange();
    const MarkdownEditing::LineEdit edit =
        MarkdownEditing::editLines(m_text.text(), selection.location, selection.length, transform);
    const bool oneLine = !QStringView(m_text.text()).mid(edit.start, edit.length).contains(u'\n');
    const TextRange select = selection.length == 0 && oneLine
                                 ? TextRange{edit.start + edit.text.size(), 0}
                                 : TextRange{edit.start, edit.text.size()};
    replaceRange({edit.start, edit.length}, edit.text, select);
}

// A selection is outdented line by line. With a bare caret one tab or up to four spaces go from
// the current line; if there are none, no edit and no undo step is made.
void MarkdownTextView::outdentLines()
{
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        transformLines([](const QStringList &lines) {
            QStringList out;
            out.reserve(lines.size());
            for (const QString &line : lines) out.append(MarkdownEditing::outdent(line));
            return out;
        });
        return;
    }
    const TextRange line = currentLineRange();
    const QStringView text = QStringView(m_text.text()).mid(line.location, line.length);
    qsizetype count = 0;
    if (text.startsWith(u'\t')) count = 1;
    else
        while (count < 4 && count < text.size() && text[count] == u' ') ++count;
    if (count == 0) return;
    // The caret moves back with the text but not past the line's start: at 22 in a line that
    // starts at 20, removing four spaces puts it at 20, not 18.
    replaceRange({line.location, count}, QString(),
                 TextRange{std::max(line.location, selection.location - count), 0});
}

// ---- Keys ----

const QHash<QChar, QChar> &MarkdownTextView::wrapPairs()
{
    static const QHash<QChar, QChar> pairs{{u'*', u'*'}, {u'_', u'_'}, {u'`', u'`'}, {u'~', u'~'}, {u'=', u'='},
                                           {u'(', u')'}, {u'[', u']'}, {u'"', u'"'}, {u'\'', u'\''}};
    return pairs;
}

void MarkdownTextView::insertNewline(bool continueList)
{
    const TextRange selection = selectedRange();
    if (continueList && selection.length == 0) {
        const TextRange line = currentLineRange();
        // Matched only up to the caret, so what stands after it cannot make the line count as a
        // list item.
        const auto match =
            MarkdownEditing::continuationRegex().firstMatchIn(m_text.text(), line.location,
                                                              selection.location - line.location);
        if (match) {
            // The rest of the line behind the marker; continuation() decides by it whether the
            // list goes on.
            const QStringView item = QStringView(m_text.text()).mid(match->end(), line.end() - match->end());
            if (auto next = MarkdownEditing::continuation(m_text.text(), *match, item)) {
                // The item's break is this note's kind of break.
                insertTyped(m_text.ending() + next->mid(1));
                return;
            }
            // No continuation ends the list: the marker is cleared from the line and no new line
            // is added.
            replaceRange(line, QString(), TextRange{line.location, 0});
            return;
        }
    }
    // Ends the typing step, so that undo can stop at the line break.
    m_undo.breakTyping();
    insertTyped(m_text.ending());
}

void MarkdownTextView::deleteBackward()
{
    // Runs on each way out, after the text and the caret have changed. It does not create the
    // picker if there is none yet.
    const auto refreshPicker = qScopeGuard([this] {
        if (m_schedulePicker) m_schedulePicker->refresh();
    });
    const TextRange selection = selectedRange();
    const TextRange line = currentLineRange();
    if (selection.length == 0 && selection.location > line.location) {
        const auto match = MarkdownEditing::continuationRegex().firstMatchIn(m_text.text(), line.location,
                                                                             selection.location - line.location);
        // The caret stands right behind the list marker. With nothing in group 1 the marker itself
        // is removed; otherwise the line is outdented and keeps its marker.
        if (match && match->end() == selection.location) {
            if (match->length(1) == 0)
                replaceRange({match->start(), match->length()}, QString(), TextRange{match->start(), 0});
            else
                outdentLines();
            return;
        }
    }
    // Checked this late because the marker branch goes through replaceRange(), which refuses on
    // its own.
    if (isReadOnly()) return;
    if (selection.length > 0) {
        applyNoteChange(selection.location, selection.length, QString());
        setSelectedRange({selection.location, 0});
    } else if (selection.location > 0) {
        // One user-perceived character back, a CR LF pair as one.
        QTextCursor cursor = caretOffCut(false);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        // The step is taken in the document and measured in the note. A CR LF at 10 and 11 is one
        // step back from the caret at 12, so from is 10 and two characters go.
        const qsizetype from = m_text.toNote(cursor.selectionStart());
        applyNoteChange(from, selection.location - from, QString());
        setSelectedRange({from, 0});
    }
    m_expectedCaret = textCursor().position();
}

// The order decides: inside a table Tab changes the cell, with a selection it indents the lines,
// in a list item it indents the item, and anywhere else it types a tab.
void MarkdownTextView::insertTabKey()
{
    if (const auto table = tableAtCaret()) {
        moveTableCell(*table, true);
        return;
    }
    const TextRange line = currentLineRange();
    const auto match = MarkdownEditing::continuationRegex().firstMatchIn(m_text.text(), line.location, line.length);
    // An empty match is not a list item, and a match with group 5 gets a plain tab.
    const bool listItem = match && match->length() >= 1 && !match->hasGroup(5);
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        transformLines(MarkdownEditing::indent);
    } else if (!listItem) {
        insertTyped(u"\t"_s);
    } else {
        // The tab goes in at the line's start, so the caret moves on by one to stay beside the
        // same character.
        replaceRange({line.location, 0}, u"\t"_s, TextRange{selection.location + 1, 0});
    }
}

void MarkdownTextView::insertBacktab()
{
    if (const auto table = tableAtCaret()) {
        moveTableCell(*table, false);
        return;
    }
    outdentLines();
}

bool MarkdownTextView::isFocusedEditor() const
{
    // The window's focus widget, whether or not the window is the active one:
    // switching to another application does not end editing.
    return isVisible() && window()->focusWidget() == this;
}

// The pickers see a key first, so that an open one can use Return, Escape or the arrows before the
// editor acts on them. A key that nothing here takes ends in passKeyToQt().
void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    if (m_schedulePicker && m_schedulePicker->handleKey(event)) return;
    if (handleLinkPickerKey(event)) return;
    const QScopedValueRollback autoRepeat(m_autoRepeat, event->isAutoRepeat());
    // The keypad flag is dropped so that Enter on the keypad counts as a key without modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta) {
        // A modifier alone: only the hover over links changes.
        Qt::KeyboardModifiers held = event->modifiers();
        // The pressed modifier is added by hand, in case the event's own flags do not hold it yet.
        if (key == Qt::Key_Control) held |= Qt::ControlModifier;
        if (key == Qt::Key_Shift) held |= Qt::ShiftModifier;
        if (key == Qt::Key_Alt) held |= Qt::AltModifier;
        if (key == Qt::Key_Meta) held |= Qt::MetaModifier;
        updateHover(held);
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Caught before Qt sees it, as the document's own history is switched off. The second Redo
    // chord works even where the platform's standard one is another.
    if (event == QKeySequence::Undo) {
        undoEdit();
        return;
    }
    if (event == QKeySequence::Redo || (key == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redoEdit();
        return;
    }
    if (isReadOnly()) {
        // Chords reach the commands before the view (finding, copying still
        // run there); every change refuses itself.
        passKeyToQt(event);
        return;
    }
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Shift+Return would be Qt's Unicode line separator, a break to
            // the eye only: it is the note's own break, without continuing a list.
            insertNewline(modifiers == Qt::NoModifier);
            ensureCursorVisible();
            return;
        case Qt::Key_Backspace:
            if (modifiers == Qt::NoModifier) {
                deleteBackward();
                ensureCursorVisible();
                return;
            }
            break;
        case Qt::Key_Tab:
            if (modifiers == Qt::NoModifier) {
                insertTabKey();
                return;
            }
            break;
        case Qt::Key_Backtab:
            insertBacktab();
            return;
        case Qt::Key_Escape:
            if (onEscape) {
                onEscape();
                return;
            }
            break;
        default:
            break;
        }
        // One printable character is typed here, so that wrapping and the pickers work. Longer
        // text and keys with other modifiers go to Qt and come back through documentChanged().
        const QString typed = event->text();
        if (typed.size() == 1 && typed[0].isPrint()) {
            insertTyped(typed);
            ensureCursorVisible();
            return;
        }
    }
    // Command chords never get here: the application's key table sends
    // them to perform(). Caret moves, deletions forward and by words: Qt's own handling, which
    // the document change path records like any edit.
    passKeyToQt(event);
}

// With a cut at 100 one piece ends at 100 and the next begins at 101. Delete at 100 starts from
// 101 and Backspace at 101 starts from 100, so both hit a real character and not the cut. A
// selection is left as it is.
QTextCursor MarkdownTextView::caretOffCut(bool forward) const
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) return cursor;
    const int position = cursor.position();
    if (forward && m_text.isCut(position)) cursor.setPosition(position + 1);
    if (!forward && position > 0 && m_text.isCut(position - 1)) cursor.setPosition(position - 1);
    return cursor;
}

void MarkdownTextView::passKeyToQt(QKeyEvent *event)
{
    // A cut of a long paragraph is a block break to Qt and nothing in the
    // note: a deletion reaches across it, and a caret move that only crossed
    // it goes on by one more step.
    const int key = event->key();
    const bool deletion = key == Qt::Key_Delete || key == Qt::Key_Backspace;
    if (deletion) {
        const QTextCursor off = caretOffCut(key == Qt::Key_Delete);
        if (off.position() != textCursor().position()) setTextCursor(off);
    }
    const int before = textCursor().position();
    QTextEdit::keyPressEvent(event);
    const int after = textCursor().position();
    // From 100 to 101 over a cut at 100 the caret has not moved in the note, so the same key is
    // sent once more.
    if (!deletion && std::abs(after - before) == 1 && m_text.isCut(std::min(before, after)))
        QTextEdit::keyPressEvent(event);
}

void MarkdownTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text arrives through documentChanged() like other edits by Qt; breaking here keeps
    // it from joining the typing before it.
    m_undo.breakTyping();
    QTextEdit::inputMethodEvent(event);
}

// ---- Paste ----

bool MarkdownTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Wider than QTextEdit's own answer, since insertFromMimeData() also takes images and files.
    return source->hasText() || source->hasUrls() || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

// Tries three things in order: images, then a URL pasted over a selection, which turns the
// selection into a link, then plain text.
void MarkdownTextView::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly()) return;
    // Images go in beside the selection, which stays; without a note (or
    // images) the text is pasted.
    if (const QList<ImageItem> items = imageItems(source);
        !items.isEmpty() && insertImages(items, selectedRange().location))
        return;
    if (!source->hasText()) return;
    const TextRange selection = selectedRange();
    const QString pasted = source->text();
    // Trimmed for the URL test and the link; text pasted as text keeps its blanks.
    const QString trimmed = Blanks::trimmedWithLineBreaks(pasted).toString();
    if (selection.length > 0 && MarkdownEditing::isURL(trimmed)) {
        const QString link = u'[' + m_text.text().mid(selection.location, selection.length) + u"]("_s + trimmed + u')';
        replaceRange(selection, link, TextRange{selection.location + link.size(), 0});
        return;
    }
    // Plain text only, with this note's kind of line break.
    QString text = DocumentText::documentForm(pasted);
    text = m_text.noteForm(text);
    // Recorded as a command, so a paste does not run together with the typing before it.
    m_undo.breakTyping();
    m_kind = EditorUndo::Kind::command;
    applyNoteChange(selection.location, selection.length, text);
    m_kind = EditorUndo::Kind::typing;
    setSelectedRange({selection.location + text.size(), 0});
    m_expectedCaret = textCursor().position();
    ensureCursorVisible();
}

// QTextEdit asks for this when it copies, cuts or drags, and the caller owns the object returned.
QMimeData *MarkdownTextView::createMimeDataFromSelection() const
{
    // The note's own characters, not the document's: no-break spaces and
    // line breaks as the note has them.
    auto *data = new QMimeData;
    const TextRange selection = selectedRange();
    data->setText(m_text.text().mid(selection.location, selection.length));
    return data;
}

// ---- Focus, caret, size ----

void MarkdownTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // Another application taking the keyboard does not end editing here.
    if (event->reason() != Qt::ActiveWindowFocusReason) {
        activeLinkTrigger.reset();
        if (m_linkPicker) m_linkPicker->close();
        if (m_schedulePicker) m_schedulePicker->close();
    }
    // Also sent when the whole window loses the keyboard; isFocusedEditor() still answers true
    // then.
    Q_EMIT focusLost();
}

void MarkdownTextView::cursorMoved()
{
    // During a load or in the middle of an edit the document and m_text may not match, so the
    // caret has no dependable note position.
    if (m_loading || m_pending) return;
    // A caret that is not where the last edit left it, or a selection, means the user went
    // elsewhere: what is typed next becomes a new undo step.
    if (textCursor().position() != m_expectedCaret || textCursor().hasSelection()) m_undo.breakTyping();
    Q_EMIT caretMoved();
}

void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    updateInsets();
    const qreal width = event->size().width();
    // The last width is kept when the change is this small, so slow changes still add up: 800 to
    // 801 is ignored, 802 is not.
    if (std::abs(width - m_lastWidth) <= 1) return;
    m_lastWidth = width;
    const bool renderedTable =
        std::any_of(tables.cbegin(), tables.cend(), [](const MarkdownTable &table) { return table.rendered; });
    // Only rendered tables, images and diagrams start the delayed width work.
    if (renderedTable || !images.isEmpty() || !diagrams.isEmpty()) m_widthWork.start();
}

qreal MarkdownTextView::horizontalInset() const
{
    // Centres a column of maxContentWidth. With a maximum of 700 a viewport of 1000 gives 150 on
    // each side; one of 760 would give 30, so the minimum of 64 applies.
    return std::max<qreal>(64, (viewport()->width() - maxContentWidth) * 0.5);
}

void MarkdownTextView::updateInsets()
{
    const qreal inset = horizontalInset();
    if (std::abs(inset - m_inset) <= 0.5) return;
    m_inset = inset;
    m_layout->setInsets(inset, inset, 40, 40);
}

// ---- Marks ----

void MarkdownTextView::setMarks(Marks source, const QList<ExtraSelection> &marks)
{
    // Each source replaces its own marks only. setExtraSelections() swaps the whole set, so the
    // lists are joined again each time, and a source missing from the loop below would be stored
    // but not shown.
    m_marks[int(source)] = marks;
    QList<ExtraSelection> all;
    for (Marks each : {Marks::find, Marks::spelling, Marks::flash}) all += m_marks[int(each)];
    setExtraSelections(all);
}

// The margin, in pixels, widens the view above and below. Ordinary paragraphs are taken whole,
// even where they run out of view.
TextRange MarkdownTextView::visibleRange(int margin) const
{
    // Points inside the text column: in the margins the hit test is not to be trusted.
    const QRect shown = viewport()->rect();
    const int x = int(horizontalInset()) + 1;
    const QTextCursor top = cursorForPosition(QPoint(x, shown.top() - margin));
    const QTextCursor bottom = cursorForPosition(QPoint(x, shown.bottom() + margin));
    const QTextBlock first = top.block();
    const QTextBlock last = bottom.block();
    qsizetype start = m_text.toNote(first.position());
    qsizetype end = m_text.toNote(last.position() + last.length() - 1);
    // A long paragraph counts from the line at the top to the one at the
    // bottom, and a cut one from the piece at the top to the one at the
    // bottom, so what looks at the visible text costs what is shown.
    const bool longFirst = first.length() > NoteLayout::longParagraph;
    const bool longLast = last.length() > NoteLayout::longParagraph;
    const auto isPiece = [this](const QTextBlock &block) {
        return (block.position() > 0 && m_text.isCut(block.position() - 1))
               || m_text.isCut(block.position() + block.length() - 1);
    };
    const bool pieceFirst = isPiece(first);
    const bool pieceLast = isPiece(last);
    // The plain case. Below, the start and the end are settled separately, since one may lie in a
    // long or cut paragraph and the other not.
    if (!longFirst && !longLast && !pieceFirst && !pieceLast)
        return paragraphRange({start, std::max<qsizetype>(0, end - start)});
    if (pieceFirst && !longFirst) {
        // From the piece's start.
    } else if (!longFirst) start = paragraphRange({start, 0}).location;
    else if (const QTextLayout *layout = first.layout(); layout->lineCount() > 0)
        start = m_text.toNote(
            first.position()
            + layout->lineAt(std::min(NoteLayout::firstLineEndingAfter(*layout, top.positionInBlock()),
                                      layout->lineCount() - 1))
                  .textStart());
    if (pieceLast && !longLast) {
        // To the piece's end.
    } else if (!longLast) end = paragraphRange({end, 0}).end();
    else if (const QTextLayout *layout = last.layout(); layout->lineCount() > 0) {
        // The index is limited to the last line for a position behind all of them. A paragraph
        // with no lines laid out yet keeps the block's own end.
        const QTextLine line = layout->lineAt(
            std::min(NoteLayout::firstLineEndingAfter(*layout, bottom.positionInBlock()), layout->lineCount() - 1));
        end = m_text.toNote(last.position() + line.textStart() + line.textLength());
    }
    return {start, std::max<qsizetype>(0, end - start)};
}

bool MarkdownTextView::requestFind(FindAction action)
{
    // False tells the caller that nothing handles finding here.
    if (!onFind) return false;
    onFind(action);
    return true;
}

// ---- Styling ----

void MarkdownTextView::applyHighlight(const Highlight &highlight, const QList<TextRange> &ranges)
{
    // Set before restyling, because the layout's styler callback asks m_styler for the formats. No
    // ranges means the whole note is restyled.
    m_styler.setHighlight(&highlight);
    if (ranges.isEmpty()) {
        m_layout->restyleAll();
    } else {
        for (const TextRange &range : ranges) {
            const QTextBlock first = document()->findBlock(int(m_text.toDocument(range.location)));
            const QTextBlock last = document()->findBlock(int(m_text.toDocument(range.end())));
            // A position with no block, past the document's end, counts as the last block.
            m_layout->restyleBlocks(first.isValid() ? first.blockNumber() : document()->blockCount() - 1,
                                    last.isValid() ? last.blockNumber() : document()->blockCount() - 1);
        }
    }
    decorations = highlight.decorations;
    tables = highlight.tables;
    diagrams = highlight.diagrams;
    images = highlight.images;
    viewport()->update();
}

void MarkdownTextView::applyAppearance(const EditorStyle &newStyle, const TextFormat &typing)
{
    style = newStyle;
    maxContentWidth = newStyle.maxWidth;
    const Theme &theme = newStyle.theme;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, theme.editorBG);
    palette.setColor(QPalette::Window, theme.editorBG);
    palette.setColor(QPalette::Text, theme.text);
    QColor selection = theme.accent;
    selection.setAlphaF(theme.isDark ? 0.32f : 0.2f);
    // Selected text keeps its own colours: only a background is drawn.
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText, theme.text);
    // An inactive window would otherwise draw the selection in the palette's other colours.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, selection);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, theme.text);
    setPalette(palette);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);

    {
        // A new font or tab width can make the document report a change; it must not be taken for
        // an edit.
        const QScopedValueRollback loading(m_loading, true);
        document()->setDefaultFont(typing.font);
        QTextOption option = document()->defaultTextOption();
        // Without an interval of its own the tab is 1.6 times the text size: 24 at size 15.
        option.setTabStopDistance(typing.paragraph.defaultTabInterval > 0 ? typing.paragraph.defaultTabInterval
                                                                          : 1.6 * newStyle.size);
        document()->setDefaultTextOption(option);
    }
    m_styler.setBase(typing);
    // A line's box includes the font's leading (the layout asks for it), so
    // the estimate does too: fonts with a line gap would otherwise grow the
    // note as it is laid out.
    const QFontMetricsF metrics(typing.font);
    m_layout->setEstimates(metrics.lineSpacing() + typing.paragraph.lineSpacing, metrics.averageCharWidth(),
                           typing.paragraph.paragraphSpacing);
    m_layout->setCaretColor(theme.accent);
    setCursorWidth(2);
    // The inset is at least 64, so -1 always differs from it and updateInsets() passes the values
    // on even if the width is the same.
    m_inset = -1;
    updateInsets();
}

// ---- History ----

void MarkdownTextView::replay(qsizetype position, qsizetype length, const QString &replacement, qsizetype caret)
{
    // Recording is off so that undoing does not become a step of its own. The change is still
    // announced through edited.
    m_recording = false;
    applyNoteChange(position, length, replacement);
    m_recording = true;
    setSelectedRange({caret, 0});
    m_expectedCaret = textCursor().position();
    ensureCursorVisible();
}

// Swaps the step's inserted text for what it removed. A step at 5 that turned "ab" into "xyz"
// replaces three characters with "ab" and puts the caret at 7.
void MarkdownTextView::undoEdit()
{
    if (isReadOnly()) return;
    const auto step = m_undo.undo();
    if (!step) return;
    replay(step->position, step->inserted.size(), step->removed, step->position + step->removed.size());
    // Runs after the text is back, so the effect finds the note as it was before the step.
    if (step->effects && step->effects->undone) step->effects->undone();
}

void MarkdownTextView::redoEdit()
{
    if (isReadOnly()) return;
    const auto step = m_undo.redo();
    if (!step) return;
    // The same step the other way round: two characters at 5 become "xyz" again, with the caret at
    // 8.
    replay(step->position, step->removed.size(), step->inserted, step->position + step->inserted.size());
    if (step->effects && step->effects->redone) step->effects->redone();
}

} // namespace wenk
