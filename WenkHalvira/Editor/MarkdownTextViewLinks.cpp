// The link picker at the caret and the links it writes.
#include "Editor/MarkdownTextView.h"

#include "Editor/LinkPickerController.h"
#include "Model/LinkPath.h"
#include "Platform/CorePerf.h"
#include "Store/NoteStore.h"
#include "Todos/SchedulePickerController.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

// Finds the unfinished link the caret stands in, on the caret's own line. In "see [[ab" with the
// caret at 8, the second bracket is at 5, so the query is the range from 6 of length 2. The
// nearest marker decides: if it cannot open a query, nothing further back is tried.
std::optional<MarkdownTextView::LinkTrigger> MarkdownTextView::LinkTrigger::find(QStringView text, qsizetype caret)
{
    if (caret < 0 || caret > text.size()) return std::nullopt;
    // Back from the caret to the first marker: the later of the two. The
    // walk ends early where no marker further back could still open a query,
    // so a keystroke in a line of megabytes reads a few characters.
    bool wikiMayOpen = true;   // no "[", "]" or "|" passed
    bool targetMayOpen = true; // no ")" passed
    // At least 1, because each step also reads the character before. The other bound makes the
    // longest accepted query exactly longestQuery characters.
    const qsizetype limit = std::max<qsizetype>(1, caret - longestQuery - 1);
    for (qsizetype at = caret - 1; at >= limit; --at) {
        const QChar c = text[at];
        if (c == u'\n') return std::nullopt;
        const QChar before = text[at - 1];
        const TextRange query{at + 1, caret - at - 1};
        if (c == u'[' && before == u'[') {
            if (!wikiMayOpen) return std::nullopt;
            return LinkTrigger{Kind::wiki, query};
        }
        if (c == u'(' && before == u']') {
            const QStringView typed = text.sliced(query.location, query.length);
            // A web address, a heading anchor or a mail address is no note's file, so the picker
            // stays away while one is being typed.
            if (!targetMayOpen || typed.contains(u"://") || typed.startsWith(u'#') || typed.startsWith(u"mailto:"))
                return std::nullopt;
            return LinkTrigger{Kind::target, query};
        }
        if (c == u'[' || c == u']' || c == u'|') wikiMayOpen = false;
        if (c == u')') targetMayOpen = false;
        if (!wikiMayOpen && !targetMayOpen) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MarkdownTextView::LinkTrigger> MarkdownTextView::linkTrigger() const
{
    const TextRange selection = selectedRange();
    if (selection.length != 0) return std::nullopt;
    const QTextLayout *layout = textCursor().block().layout();
    // Text an input method is still composing is shown in the layout but is not yet in the
    // document, so there is no settled query to look up.
    if (layout && !layout->preeditAreaText().isEmpty()) return std::nullopt;
    return LinkTrigger::find(noteText(), selection.location);
}

// Made on first use. The caret signal is connected here too, so it is connected once and only for
// a view that has had a picker.
LinkPickerController *MarkdownTextView::linkPicker()
{
    if (!m_linkPicker) {
        m_linkPicker = new LinkPickerController(this);
        connect(this, &MarkdownTextView::caretMoved, this, &MarkdownTextView::caretMovedForLinks);
    }
    return m_linkPicker;
}

void MarkdownTextView::closePickers()
{
    // insertPickedLink does nothing without a trigger, so a pick that arrives after this writes
    // nothing.
    activeLinkTrigger.reset();
    if (m_linkPicker) m_linkPicker->close();
    if (m_schedulePicker) m_schedulePicker->close();
}

// For a typed trigger the query is read afresh at the new caret, which either updates the list or
// closes it.
void MarkdownTextView::caretMovedForLinks()
{
    if (m_typing || !m_linkPicker || !m_linkPicker->isVisible()) return;
    // A picker the command opened lists for the selection it was opened on.
    if (activeLinkTrigger && activeLinkTrigger->kind == LinkTrigger::Kind::command) {
        if (activeLinkTrigger->range != selectedRange()) {
            activeLinkTrigger.reset();
            m_linkPicker->close();
        }
        return;
    }
    updateLinkPicker();
}

void MarkdownTextView::updateLinkPicker()
{
    // A picker opened by the command has no marker before the caret, so the search below would
    // find nothing and close it.
    if (activeLinkTrigger && activeLinkTrigger->kind == LinkTrigger::Kind::command && m_linkPicker &&
        m_linkPicker->isVisible())
        return;
    const auto trigger = linkTrigger();
    // A bare "](" is a note's file only where notes have files.
    const bool bareTarget = trigger && trigger->kind == LinkTrigger::Kind::target && trigger->range.length == 0;
    // After "[x](" the query is empty and the picker needs a store with folders; after "[x](a" it
    // opens either way.
    if (!trigger || (bareTarget && !(store && store->library().hasFolders()))) {
        activeLinkTrigger.reset();
        if (m_linkPicker) m_linkPicker->close();
        return;
    }
    // Set before the picker shows, since a pick reads its range and kind from here.
    activeLinkTrigger = trigger;
    CorePerf::measure(u"link picker"_s,
                      [&] { showLinkPicker(noteText().mid(trigger->range.location, trigger->range.length)); });
}

void MarkdownTextView::showLinkPicker(const QString &query)
{
    if (!isVisible() || !store) return;
    LinkPickerController &picker = *linkPicker();
    LinkPickerModel &model = picker.model();
    QList<Note> results = picker.index().results(store->notes(), noteID, query);
    // Has to come before the results are moved into the model.
    std::optional<QString> create = LinkPicker::createTitle(results, query);
    model.setQuery(query);
    model.setResults(std::move(results));
    model.setCreateTitle(create);
    // Keeps the highlighted row while typing, but within the list: row 5 of a list now 3 rows long
    // becomes 2, and an empty list gives 0.
    model.setIndex(std::min(model.index(), std::max(model.rowCount() - 1, 0)));
    if (style) model.theme = style->theme;
    // The callbacks are kept by the model. QPointer turns null when the view is destroyed, so a
    // late call does nothing.
    QPointer<MarkdownTextView> self(this);
    model.onPick = [self](const Note &note) {
        if (self) self->insertPickedLink(note);
    };
    model.onCreate = [self](const QString &title) {
        if (self) self->createLinkedNote(title);
    };
    // An open picker stays where it is and only adapts its height; a newly opened one starts at
    // the first row.
    if (picker.isVisible()) {
        picker.fitHeight();
        return;
    }
    model.setIndex(0);
    picker.show(window(), caretInWindow());
}

QRect MarkdownTextView::caretInWindow() const
{
    // The caret as the layout draws it: the whole line's box high.
    const QRectF caret = geometry().caretRect(selectedRange().location).translated(-scrollOffset());
    // The rectangle is relative to the viewport once the scroll offset is taken off, while the
    // picker is placed in the window. The height is rounded up, so 17.2 becomes 18 and the line is
    // covered in full.
    const QPoint topLeft = viewport()->mapTo(window(), caret.topLeft().toPoint());
    return QRect(topLeft, QSize(1, int(std::ceil(caret.height()))));
}

void MarkdownTextView::linkToNote()
{
    // The selection is remembered as the range to replace. The query is empty because nothing has
    // been typed to search for.
    activeLinkTrigger = LinkTrigger{LinkTrigger::Kind::command, selectedRange()};
    showLinkPicker(QString());
}

// True means the picker used the key; false lets the view handle it as usual.
bool MarkdownTextView::handleLinkPickerKey(QKeyEvent *event)
{
    if (!m_linkPicker || !m_linkPicker->isVisible() || !LinkPickerController::isPickerKey(event)) return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        activeLinkTrigger.reset();
        m_linkPicker->close();
        return true;
    case Qt::Key_Up: m_linkPicker->move(-1); return true;
    case Qt::Key_Down: m_linkPicker->move(1); return true;
    default: break;
    }
    // Return, Tab, keypad Enter: the highlighted row, or the key goes on.
    const LinkPickerModel &model = m_linkPicker->model();
    const int index = model.index();
    if (index >= 0 && index < model.results().size()) {
        // Copied, because insertPickedLink takes a reference and closes the picker whose model
        // holds the list.
        const Note note = model.results()[index];
        insertPickedLink(note);
        return true;
    }
    // The row for creating a note comes after the results: with 3 results, index 3 is that row.
    if (model.createTitle() && index == model.results().size()) {
        const QString title = *model.createTitle();
        createLinkedNote(title);
        return true;
    }
    activeLinkTrigger.reset();
    m_linkPicker->close();
    return false;
}

// Writes a Markdown link where markdownLinkPath gives a path, otherwise a wiki link by title. What
// is replaced depends on how the picker was opened.
void MarkdownTextView::insertPickedLink(const Note &note)
{
    if (!activeLinkTrigger) return;
    // A copy, since the edit moves the caret and caretMovedForLinks can reset the member.
    const LinkTrigger trigger = *activeLinkTrigger;
    const QString &text = noteText();
    const std::optional<QString> path = markdownLinkPath(note);
    const QString title = note.title();
    const auto linkTo = [&](const QString &shown) -> QString {
        if (path) return u'[' + shown + u"]("_s + *path + u')';
        return u"[["_s + title + u"]]"_s;
    };
    TextRange range = trigger.range;
    QString replacement;
    qsizetype caretAfter = -1; // past the replacement unless set
    switch (trigger.kind) {
    case LinkTrigger::Kind::wiki:
        // The brackets already typed are replaced too, because the result may be a Markdown link.
        // In "see [[ab" the range 6, 2 becomes 4, 4, and a closing "]]" after the caret makes it
        // 4, 6.
        range = {range.location - 2, range.length + 2};
        if (QStringView(text).mid(range.end(), 2) == u"]]") range.length += 2;
        replacement = linkTo(title);
        break;
    case LinkTrigger::Kind::target: {
        const QString target = path ? *path : LinkPath::escape(note.fileName().value_or(title));
        if (range.end() < text.size() && text[range.end()] == u')') {
            replacement = target;
            // The parenthesis already there is kept and the caret steps over it: a target of 7
            // characters at 10 puts it at 17 and the caret at 18.
            caretAfter = range.location + target.size() + 1;
        } else {
            replacement = target + u')';
        }
        break;
    }
    case LinkTrigger::Kind::command:
        if (range.length == 0) {
            replacement = linkTo(title);
        } else {
            const QString selected = text.mid(range.location, range.length);
            // The selected text stays visible in both forms, as the label or after the bar.
            replacement = path ? linkTo(selected) : QString(u"[["_s + title + u'|' + selected + u"]]"_s);
        }
        break;
    }
    if (caretAfter < 0) caretAfter = range.location + replacement.size();
    replaceRange(range, replacement, TextRange{caretAfter, 0});
    activeLinkTrigger.reset();
    if (m_linkPicker) m_linkPicker->close();
}

// The new note goes in the current note's folder, or under an empty folder path if there is no
// current note. The link is written from the note the store returns, not from the title asked for.
void MarkdownTextView::createLinkedNote(const QString &title)
{
    if (!store) return;
    const auto current = noteID ? store->note(*noteID) : std::nullopt;
    const Note made = store->createNamed(title, current ? current->folderPath : QString());
    insertPickedLink(made);
}

} // namespace wenk
