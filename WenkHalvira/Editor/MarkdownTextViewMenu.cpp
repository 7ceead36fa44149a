// The text view's context menu and the two commands only it offers besides
// the copy formats: New Note from Selection and Paste as Code Block.

#include "Editor/MarkdownTextView.h"

#include "Appearance/Prefs.h"
#include "Appearance/ThemePalette.h"
#include "Keys/KeyChord.h"
#include "Model/LinkPath.h"
#include "Store/NoteStore.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The view and its selection from a right-button press until the menu that
// press opens has read them: whatever the press does to the selection, the
// menu works on what was selected.
struct RightClick {
    QPointer<const MarkdownTextView> view;
    TextRange range;
};
RightClick &rightClick()
{
    static RightClick capture;
    return capture;
}

// The note a New Note from Selection made, followed through undo and redo:
// redo makes a new note, whose identifier the next undo must find.
struct MadeNote {
    QPointer<NoteStore> store;
    QUuid id;
    QString title;
    QString folder;
    QString text;
};

} // namespace

const QList<MarkdownTextView::FormatItem> &MarkdownTextView::formatMenuItems()
{
    static const QList<FormatItem> items{
        {u"Bold"_s, u"qBold:"_s},
        {u"Italic"_s, u"qItalic:"_s},
        {u"Strikethrough"_s, u"qStrike:"_s},
        {u"Highlight"_s, u"qHighlight:"_s},
        {u"Inline Code"_s, u"qCode:"_s},
        {u"Link"_s, u"qLink:"_s},
        {u"Link to Note…"_s, u"qLinkToNote:"_s},
        {u"Insert Table"_s, u"qInsertTable:"_s},
        {},
        {u"Heading 1"_s, u"qHeading1:"_s},
        {u"Heading 2"_s, u"qHeading2:"_s},
        {u"Heading 3"_s, u"qHeading3:"_s},
        {u"Body Text"_s, u"qBody:"_s},
        {},
        {u"Bulleted List"_s, u"qBullets:"_s},
        {u"Numbered List"_s, u"qNumbered:"_s},
        {u"To-do"_s, u"qTodo:"_s},
        {u"Quote"_s, u"qQuote:"_s},
        {u"Code Block"_s, u"qCodeBlock:"_s},
    };
    return items;
}

QMenu *MarkdownTextView::contextMenu(const QPoint &position)
{
    // The menu's range: the one captured at the right-button press while it
    // still fits the text, else the selection now.
    TextRange range = selectedRange();
    if (rightClick().view == this && rightClick().range.end() <= noteText().size()) range = rightClick().range;

    QMenu *menu = createStandardContextMenu(position);
    if (!menu) menu = new QMenu;
    // The standard Undo and Redo would ask the document, whose history is
    // off: they take back and make again steps of the view's own history.
    for (QAction *action : menu->actions()) {
        const bool undo = action->objectName() == u"edit-undo"_s;
        if (!undo && action->objectName() != u"edit-redo"_s) continue;
        action->disconnect();
        action->setEnabled(!isReadOnly() && (undo ? canUndo() : canRedo()));
        connect(action, &QAction::triggered, this, [this, undo] { undo ? undoEdit() : redoEdit(); });
    }
    QList<QAction *> top;
    const bool editable = !isReadOnly();

    auto *format = new QMenu(u"Format"_s, menu);
    for (const FormatItem &item : formatMenuItems()) {
        if (item.selector.isEmpty()) {
            format->addSeparator();
            continue;
        }
        // The chord is printed after a tab; the key table alone makes it act.
        const KeyChord chord = KeyTable::chordFor({KeyAction::Kind::editor, item.selector});
        QAction *action = format->addAction(chord.isValid() ? item.title + u'\t' + chord.text() : item.title);
        action->setEnabled(editable && commandNames().contains(item.selector));
        const QString selector = item.selector;
        connect(action, &QAction::triggered, this, [this, selector] { perform(selector); });
    }
    top.append(format->menuAction());

    auto *copyAs = new QMenu(u"Copy As"_s, menu);
    const QList<std::pair<QString, void (MarkdownTextView::*)(std::optional<TextRange>) const>> copies{
        {u"Markdown"_s, &MarkdownTextView::copyAsMarkdown},
        {u"Plain Text"_s, &MarkdownTextView::copyAsPlainText},
        {u"HTML"_s, &MarkdownTextView::copyAsHTML},
        {u"Rich Text"_s, &MarkdownTextView::copyAsRichText},
    };
    for (const auto &[title, copy] : copies)
        connect(copyAs->addAction(title), &QAction::triggered, this, [this, copy, range] { (this->*copy)(range); });
    top.append(copyAs->menuAction());

    auto *separator = new QAction(menu);
    separator->setSeparator(true);
    top.append(separator);

    // A read-only view makes no note: the note would be made and its link refused.
    auto *newNote = new QAction(u"New Note from Selection"_s, menu);
    newNote->setEnabled(range.length > 0 && editable && store);
    connect(newNote, &QAction::triggered, this, [this, range] { newNoteFromSelection(range); });
    top.append(newNote);

    auto *paste = new QAction(u"Paste as Code Block"_s, menu);
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    paste->setEnabled(editable && clipboard && clipboard->hasText());
    connect(paste, &QAction::triggered, this, [this, range] { pasteAsCodeBlock(range); });
    top.append(paste);

    auto *after = new QAction(menu);
    after->setSeparator(true);
    top.append(after);

    // In the editor's theme, like the menu bar's menus.
    if (style) {
        const QPalette palette = themePalette(style->theme, QApplication::palette());
        for (QMenu *each : {menu, format, copyAs}) each->setPalette(palette);
    }

    QAction *first = menu->actions().value(0);
    menu->insertActions(first, top);
    if (!menu->actions().isEmpty() && menu->actions().last()->isSeparator())
        menu->removeAction(menu->actions().last());
    return menu;
}

void MarkdownTextView::captureRightClick() { rightClick() = {this, selectedRange()}; }

void MarkdownTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu(event->pos());
    rightClick() = {};
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void MarkdownTextView::newNoteFromSelection(std::optional<TextRange> carried)
{
    TextRange range = actionRange(carried);
    const QString &text = noteText();
    if (range.length == 0 || range.end() > text.size() || !store || isReadOnly()) return;
    while (range.length > 0 && text[range.location] == u'\n') {
        ++range.location;
        --range.length;
    }
    QString selection = text.mid(range.location, range.length);
    const bool endedWithLineFeed = selection.endsWith(u'\n');
    while (selection.endsWith(u'\n')) selection.chop(1);
    if (selection.trimmed().isEmpty()) return;

    const NoteStore::TitledText titled = NoteStore::titleFromSelection(selection);
    std::optional<Note> current = noteID ? store->note(*noteID) : std::nullopt;
    const QString folder = current ? current->folderPath : QString();
    const Note made = store->createNamed(titled.title, folder, titled.text);

    const auto path = markdownLinkPath(made);
    QString link = path ? QString(u'[' + made.title() + u"]("_s + *path + u')') : QString(u"[["_s + made.title() + u"]]"_s);
    if (endedWithLineFeed) link += u'\n';
    if (!replaceRange(range, link, TextRange{range.location + link.size(), 0})) return;

    auto note = std::make_shared<MadeNote>(MadeNote{store, made.id, titled.title, folder, titled.text});
    auto effects = std::make_shared<EditorUndo::Effects>();
    effects->undone = [note] {
        if (!note->store) return;
        const std::optional<Note> found = note->store->note(note->id);
        if (!found) return;
        // An untouched note goes for good; one the user wrote in goes to the Trash.
        if (found->loadText() == note->text) note->store->deletePermanently(note->id);
        else note->store->trash(note->id);
    };
    effects->redone = [note] {
        if (note->store) note->id = note->store->createNamed(note->title, note->folder, note->text).id;
    };
    m_undo.attachLast(effects);
    m_undo.nameLast(u"New Note from Selection"_s);
}

void MarkdownTextView::pasteAsCodeBlock(std::optional<TextRange> carried)
{
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    if (!clipboard || !clipboard->hasText() || isReadOnly()) return;
    QString code = clipboard->text();
    while (code.endsWith(u'\n') || code.endsWith(u'\r')) code.chop(1);
    QString fence = u"```"_s;
    while (code.contains(fence)) fence += u'`';
    const TextRange range = actionRange(carried);
    const QString &text = noteText();
    const QString before = range.location == 0 || DocumentText::breakBefore(text, range.location) > 0 ? QString()
                                                                                                        : u"\n"_s;
    const qsizetype end = range.end();
    const QString after = end >= text.size() || text[end] == u'\n' || text[end] == u'\r' ? QString() : u"\n"_s;
    const QString block = before + fence + u'\n' + code + u'\n' + fence + after;
    replaceRange(range, block, TextRange{range.location + block.size(), 0});
}

std::optional<QString> MarkdownTextView::markdownLinkPath(const Note &target) const
{
    if (!store || Prefs::writesWikiLinks(store->defaults()) || !noteID) return std::nullopt;
    const std::optional<Note> current = store->note(*noteID);
    if (!current || !current->filePath() || !target.filePath()) return std::nullopt;
    return LinkPath::escape(LinkPath::relativePath(QFileInfo(*current->filePath()).absolutePath(), *target.filePath()));
}

} // namespace wenk
