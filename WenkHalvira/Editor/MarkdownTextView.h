#pragma once

#include "Appearance/EditorStyle.h"
#include "Editor/DocumentText.h"
#include "Editor/EditorUndo.h"
#include "Editor/HighlightStyler.h"
#include "Editor/NoteLayout.h"
#include "Editor/TextGeometry.h"
#include "Markdown/MarkdownEditing.h"
#include "Markdown/MarkdownHighlighter.h"
#include "Model/TaskMove.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class LinkPickerController;
class Note;
class NoteStore;
class SchedulePickerController;

// The editor's text view: one note's Markdown as plain text in a QTextEdit.
//
// The note's text lives in `noteText()`, changed by the same edits as the
// document (see DocumentText); positions and ranges of this class's own
// interface are UTF-16 units of that text. Every change the view makes goes
// through replaceRange, so each command is one step of the view's own undo
// history and reaches the owner through `edited` exactly like typing.
class MarkdownTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit MarkdownTextView(QWidget *parent = nullptr);

    // ---- What the owner sets ----
    std::optional<EditorStyle> style;
    qreal maxContentWidth = 720;
    QList<Decoration> decorations;
    QList<MarkdownTable> tables;
    QList<HighlightDiagram> diagrams;
    QList<HighlightImage> images;
    std::function<void()> onEscape;
    // The find commands go to the owner's find bar.
    enum class FindAction { show, next, previous };
    std::function<void(FindAction)> onFind;
    std::function<void()> onWidthChange;
    std::function<QSet<QString>()> noteTitleProvider;
    std::optional<QUuid> noteID;
    // The library the edited note lives in; New Note from Selection and the
    // link picker need it (without one the picker never opens).
    NoteStore *store = nullptr;

    // ---- Text in and out ----
    const QString &noteText() const { return m_text.text(); }
    const DocumentText &documentText() const { return m_text; }
    // Shows `text` as a new note's text: no edit is reported, the history is emptied.
    void loadText(const QString &text);
    // Brings in a change made elsewhere: only the part that differs is
    // replaced, nothing is reported, and the history is emptied (its steps
    // were made on a text that is gone). Returns what changed.
    TextEdit replaceFromOutside(const QString &text);
    // Whether a document change is being made by the view itself.
    bool isLoading() const { return m_loading; }

    // ---- Selection, in note units ----
    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);
    // The paragraph (or paragraphs) the selection touches, ending included.
    TextRange paragraphRange(TextRange range) const;

    // ---- The one change path ----
    // Replaces `range` with `replacement` as one undo step, then selects
    // `select` (clamped to the new text). False when the view is read-only.
    bool replaceRange(TextRange range, const QString &replacement, std::optional<TextRange> select = std::nullopt);
    // The caret's line without its ending.
    TextRange currentLineRange() const;
    void transformLines(const MarkdownEditing::LineTransform &transform);
    void outdentLines();
    // Inserts text as typing does (wrapping a selection in a typed pair included).
    void insertTyped(const QString &text);

    // ---- Keys ----
    void insertNewline(bool continueList = true);
    void deleteBackward();
    void insertTabKey();
    void insertBacktab();

    // ---- Commands, sent by name ("qBold:", "qHeading2:", ...) ----
    // Runs the command; false when this view has no such command.
    bool perform(const QString &selector);
    static QStringList commandNames();
    void toggleWrap(const QString &marker);
    void setHeadingLevel(int level);
    void moveLines(bool up);
    void wrapInFence();

    // ---- Tables ----
    // A table skeleton below the lines the selection touches, "Column 1" selected.
    void insertTable();
    // Rewrites the table at the caret with its columns padded to one width
    // and its delimiter cells made from the alignments; beeps outside a table.
    void tidyTable();
    // The positions of the "|" in `range` that separate cells: a backslash
    // makes the character after it not count.
    QList<qsizetype> pipePositions(TextRange range) const;
    // The cells of a row line, each without the spaces around its text; an
    // empty cell is an empty range at its closing pipe.
    QList<TextRange> cellRanges(TextRange line) const;
    // The first of `tables` that holds the caret, both ends included, while
    // it still matches the text.
    std::optional<MarkdownTable> tableAtCaret() const;
    // Puts the caret at the end of the next or previous cell; past the last
    // cell, a new row is appended.
    void moveTableCell(const MarkdownTable &table, bool forward);

    // ---- Drawing ----
    // Positions on screen in document coordinates: the viewport's plus the scroll offset.
    TextGeometry geometry() const;
    QPointF scrollOffset() const;
    QPointF toDocument(const QPointF &viewportPoint) const { return viewportPoint + scrollOffset(); }
    // The part of a note range on each line it reaches.
    QList<Fragment> fragments(TextRange range) const { return geometry().fragments(range); }
    // The decorations near `rect` (60 points above and below), in list order.
    QList<Decoration> visibleDecorations(const QRectF &rect) const;
    // One rectangle per row of the table, header first; empty when the
    // table no longer lies in the text or there is no style.
    QList<QRectF> rowRects(const MarkdownTable &table) const;
    // Where an inline image is drawn: under its visible Markdown when
    // revealed, in the room its line keeps otherwise; none once its range
    // left the text.
    std::optional<QRectF> imageRect(const HighlightImage &image) const;
    // Where pictures come from: the shared image cache unless set, and the
    // diagram renderer the editor view sets (unset, diagrams draw nothing).
    std::function<std::optional<QImage>(const QUrl &url)> imageSource;
    std::function<std::optional<QImage>(const QString &source, const Theme &theme)> diagramImage;

    // ---- Pointer, hover and clicks ----
    struct LinkHit {
        QUrl link;
        qsizetype index = 0;     // handed on with the click
        QList<QRectF> rects;     // over the link's text, one per line
    };
    // A Ctrl-click on a link (link, character index); the window's link handler.
    std::function<void(const QUrl &link, qsizetype index)> onLinkClick;
    std::optional<LinkHit> linkHit(const QPointF &point) const;
    std::optional<LinkHit> tableLinkHit(const QPointF &point) const;
    // A click on a drawn table puts the caret at the end of the clicked cell's text.
    bool clickTableCell(const QPointF &point);
    // The start of the checkbox whose box (its first fragment grown by 4) holds the point.
    std::optional<qsizetype> checkboxAt(const QPointF &point) const;
    // Shows the link under the pointer while only Ctrl is held.
    void updateHover(Qt::KeyboardModifiers modifiers);
    void setHoverRects(const QList<QRectF> &rects);
    const QList<QRectF> &hoverRects() const { return m_hoverRects; }
    // Ticks an open box and opens a ticked one on the to-do line at `index`.
    bool toggleCheckbox(qsizetype index);
    // A ticked repeating to-do rolls to its next occurrence this long after.
    int repeatRollDelayMs = 600;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    void scheduleRepeatRoll(qsizetype lineStart);

    // ---- Moving to-do lines by dragging ----
    struct DropTarget {
        int line = 0;
        TaskMove::Position position = TaskMove::Position::before;
        bool operator==(const DropTarget &) const = default;
    };
    static constexpr qreal dragThreshold = 4;
    std::optional<DropTarget> dropTarget(const QStringList &lines, TaskMove::Block block, const QPointF &point) const;
    void showDropIndicator(const std::optional<DropTarget> &target);
    void moveTodo(int line, const DropTarget &target);
    // The line's glyphs' rectangle; an empty line gives the caret's rectangle at its start.
    std::optional<QRectF> lineRect(int line) const;
    qreal lineTextStartX(int line) const;
    bool isDraggingTodo() const { return m_todoPress && m_todoPress->started; }
    // The one drop indicator of the process, while it exists.
    static QWidget *dropIndicator();
    // The name of the step Undo would take back ("Move To-Do"), empty when it has none.
    QString undoActionName() const { return m_undo.undoName(); }
    QString redoActionName() const { return m_undo.redoName(); }

    // ---- Copy formats ----
    // The range a command works on: `carried` (the range a menu was opened
    // on) while it still lies in the text, otherwise the selection.
    TextRange actionRange(std::optional<TextRange> carried = std::nullopt) const;
    // Each copies the action range's text, or the whole note when the range
    // is empty, replacing everything on the clipboard.
    void copyAsMarkdown(std::optional<TextRange> carried = std::nullopt) const;
    void copyAsPlainText(std::optional<TextRange> carried = std::nullopt) const;
    void copyAsHTML(std::optional<TextRange> carried = std::nullopt) const;
    void copyAsRichText(std::optional<TextRange> carried = std::nullopt) const;
    // The rich form of Markdown: a whole HTML document with the print
    // stylesheet and to-do boxes as the symbols ☐ and ☑.
    static QString richText(const QString &markdown, const QString &title);
    // The same read into a document: what rich-text copies are written from.
    static std::unique_ptr<QTextDocument> richDocument(const QString &markdown, const QString &title);

    // ---- The context menu ----
    // Our items above the standard ones: Format, Copy As, New Note from
    // Selection, Paste as Code Block. They work on the selection the menu
    // was opened on (see actionRange). The caller owns the menu.
    QMenu *contextMenu(const QPoint &position = {});
    // One row of the Format submenu: a title and the selector it performs.
    struct FormatItem {
        QString title;
        QString selector; // empty for a separator
    };
    static const QList<FormatItem> &formatMenuItems();
    // A new note of the action range's text, in the edited note's folder,
    // with a link to it in place of the text: one undo step, whose undo
    // deletes the untouched note (trashes an edited one) and whose redo
    // makes it again. The view stays on its note.
    void newNoteFromSelection(std::optional<TextRange> carried = std::nullopt);
    // The clipboard's text as a fenced code block in place of the action
    // range, the fence longer than any run of backticks in the text.
    void pasteAsCodeBlock(std::optional<TextRange> carried = std::nullopt);
    // The relative path from the edited note's file to `target`'s, escaped
    // for a Markdown link; none when links are to be wiki links ("linkStyle"
    // is "wiki") or either note has no file.
    std::optional<QString> markdownLinkPath(const Note &target) const;

    // ---- Images pasted or dropped ----
    // An image's bytes and the name of the file it came from, without its
    // extension (none for image data).
    struct ImageItem {
        QByteArray bytes;
        std::optional<QString> name;
        bool operator==(const ImageItem &) const = default;
    };
    // Dropped image files are read only up to this size.
    static constexpr qint64 maxImageFileBytes = 64LL * 1024 * 1024;
    // The images the data carries: its local image files when it names local
    // files (other files left out), else the first image data of PNG, JPEG,
    // HEIC, GIF, WebP, TIFF, unless it also carries text other than a web
    // address (that is pasted as text).
    static QList<ImageItem> imageItems(const QMimeData *data);
    // Saves each image beside the note (addImage) and inserts their links,
    // one per line, at `position` as one undo step. Stops at the first
    // failure with one alert, keeping the links made before it. False
    // without a note.
    bool insertImages(const QList<ImageItem> &items, qsizetype position);
    // Saves one image for a note and returns its Markdown link; throws Error.
    std::function<QString(const QByteArray &bytes, const std::optional<QString> &name, const QUuid &note)> addImage;

    // ---- History ----
    bool canUndo() const { return m_undo.canUndo(); }
    bool canRedo() const { return m_undo.canRedo(); }
    void undoEdit();
    void redoEdit();
    void clearHistory() { m_undo.clear(); }
    // A command or a caret move ends the typing step.
    void breakTyping() { m_undo.breakTyping(); }

    // ---- Styling ----
    // Shows `highlight` (which the highlighter keeps): the blocks of `ranges`
    // are styled again, every block when there are none.
    void applyHighlight(const Highlight &highlight, const QList<TextRange> &ranges);
    // A whole pass made a new table of formats.
    void resetFormats() { m_styler.resetFormats(); }
    NoteLayout *noteLayout() const { return m_layout; }
    // Colours, fonts, insets and the text column from `style`.
    void applyAppearance(const EditorStyle &style, const TextFormat &typing);
    // The horizontal inset that centres a column of maxContentWidth.
    qreal horizontalInset() const;

    // ---- What is drawn over the text ----
    // Each source keeps its own extra selections; the view shows them all,
    // spelling over find matches so both stay visible, the flash on top.
    enum class Marks { find, spelling, flash };
    void setMarks(Marks source, const QList<ExtraSelection> &marks);
    const QList<ExtraSelection> &marks(Marks source) const { return m_marks[int(source)]; }
    // The whole paragraphs shown in the viewport, with `margin` pixels above and below.
    TextRange visibleRange(int margin = 0) const;
    // Sends a find command to the owner; false when there is none.
    bool requestFind(FindAction action);

    // The first responder of its window, as the caret rules mean it.
    bool isFocusedEditor() const;
    // Whether the key being handled is an auto-repeat of a held key.
    bool inAutoRepeat() const { return m_autoRepeat; }

    // The schedule picker at the caret, made on first use.
    SchedulePickerController *schedulePicker();

    // ---- Links to notes ----
    // The link being typed: the query after "[[" (`wiki`) or after "]("
    // (`target`), up to the caret, or the selection when the link command
    // ran (`command`).
    struct LinkTrigger {
        enum class Kind { wiki, target, command };
        Kind kind = Kind::wiki;
        TextRange range;
        bool operator==(const LinkTrigger &) const = default;

        // The open link left of `caret` on its line in `text`: of the last
        // "[[" and the last "](", the later one. A wiki query holding "[",
        // "]" or "|" has ended; a target query holding ")" or "://", or
        // starting with "#" or "mailto:", is no note. A query longer than
        // `longestQuery` names no note either: the look back ends there.
        static constexpr qsizetype longestQuery = 1024;
        static std::optional<LinkTrigger> find(QStringView text, qsizetype caret);
    };
    std::optional<LinkTrigger> activeLinkTrigger;
    // The open link at the caret: none with a selection or while an input
    // method composes.
    std::optional<LinkTrigger> linkTrigger() const;
    // Opens, refreshes or closes the picker for the text left of the caret;
    // after every insertion and on caret moves while the picker shows.
    void updateLinkPicker();
    // Lists the notes for `query` and shows the panel at the caret, or only
    // fits its height while it shows.
    void showLinkPicker(const QString &query);
    // "qLinkToNote:": the picker for the selection, with the recent notes.
    void linkToNote();
    // The picker's keys while its panel shows; false lets the key through.
    bool handleLinkPickerKey(QKeyEvent *event);
    // Made on first use.
    LinkPickerController *linkPicker();
    // Writes the link to `note` in place of what the active trigger covers,
    // as one undo step, and closes the picker. Nothing without a trigger.
    void insertPickedLink(const Note &note);
    // Makes the note `title` in this note's folder and links it.
    void createLinkedNote(const QString &title);
    // Both pickers close and the trigger is dropped (note switch, focus loss).
    void closePickers();
    // The caret's line box at the selection's start, in the window's coordinates.
    QRect caretInWindow() const;

    // Table of the wrap pairs: typed with a selection, the key wraps it.
    static const QHash<QChar, QChar> &wrapPairs();

Q_SIGNALS:
    // After every change of the text that the view made or took from the
    // user; `edit` is in note units of the text before and after.
    void edited(const TextEdit &edit);
    // The caret or selection moved without an edit.
    void caretMoved();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Remembers this view and its selection for the menu a right-button press opens.
    void captureRightClick();
    void documentChanged(int position, int removed, int added);
    void documentChangeFinished();
    void cursorMoved();
    // Applies a change given in note units to the document and the text.
    void applyNoteChange(qsizetype position, qsizetype length, const QString &replacement, bool announce = true);
    void finishChange(const TextEdit &edit);
    // Keeps the pieces of long paragraphs around the note range [from, to) in shape after a change.
    void reshapePieces(qsizetype from, qsizetype to);
    // The caret, moved over a cut of a long paragraph that lies next to it
    // in the direction given; the cursor as it is with a selection.
    QTextCursor caretOffCut(bool forward) const;
    // Qt's own handling of a key, which knows nothing of cuts.
    void passKeyToQt(QKeyEvent *event);
    void updateInsets();
    // Runs one undo or redo step.
    void replay(qsizetype position, qsizetype length, const QString &replacement, qsizetype caret);

    DocumentText m_text;
    EditorUndo m_undo;
    HighlightStyler m_styler;
    NoteLayout *m_layout = nullptr;
    bool m_loading = false;     // the view changes the document itself
    bool m_recording = true;    // changes go into the history
    EditorUndo::Kind m_kind = EditorUndo::Kind::typing;
    std::optional<TextEdit> m_pending; // a change the document finished but not yet announced
    qsizetype m_expectedCaret = -1;    // where the caret stands after the last change
    bool m_reloadNeeded = false;
    qreal m_inset = -1;
    bool m_autoRepeat = false;
    // Widths of tables, images and diagrams follow the column: after a
    // width change of more than a point, onWidthChange runs once the width
    // has been still for a moment, so a live resize ends in one layout.
    qreal m_lastWidth = 0;
    QTimer m_widthWork;
    std::array<QList<ExtraSelection>, 3> m_marks;
    SchedulePickerController *m_schedulePicker = nullptr;
    LinkPickerController *m_linkPicker = nullptr;
    bool m_typing = false; // an insertion refreshes the link picker itself
    void caretMovedForLinks();

    // A press on a checkbox, followed until its release: a click toggles,
    // a drag moves the to-do.
    struct TodoPress {
        qsizetype checkbox = 0;
        QPointF start;      // document coordinates
        QPointF viewportPoint;
        int line = 0;
        QStringList lines;
        TaskMove::Block block;
        bool started = false;
        std::optional<DropTarget> target;
    };
    void trackTodoPress(qsizetype checkbox, const QPointF &point);
    void todoDragMoved(const QPointF &viewportPoint);
    void todoDragEnded();
    void autoscroll();
    void applyRepeatRoll(qsizetype lineStart, const QString &line);
    std::optional<TodoPress> m_todoPress;
    QTimer m_autoscroll;
    QList<QRectF> m_hoverRects;
    std::optional<QPointF> m_pointer; // the last pointer position over the viewport
};

} // namespace wenk
