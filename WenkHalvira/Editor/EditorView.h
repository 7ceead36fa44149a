#pragma once

#include "Appearance/EditorStyle.h"
#include "Clipper/ImageCache.h"
#include "Editor/MarkdownTextView.h"
#include "Markdown/MarkdownHighlighter.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

namespace wenk {

class EditorSpelling;
class EncodingBanner;
class FindBar;
class NoteStore;

// Asks the editor to take the keyboard; a new token asks again.
struct FocusRequest {
    int token = 0;
    bool caretAtTitle = false; // also put the caret at the end of the first line
    bool operator==(const FocusRequest &) const = default;
};

// Asks the editor to show, select and flash one line; a new token asks again.
struct RevealRequest {
    int token = 0;
    int line = 0; // zero-based
    bool operator==(const RevealRequest &) const = default;
};

// What a window hands its editor on every update of its own state.
struct EditorInput {
    QUuid noteID;
    QString text; // the note's text as the store has it
    EditorStyle style;
    FocusRequest focus;
    std::function<void(const QUuid &id, const QString &text)> onEdit; // the whole new text after each user edit
    std::function<void()> onEscape;
    RevealRequest reveal;
    bool readOnly = false; // shown, never edited (a locked note's sealed form)
};

// The editor of one note, as the main window and note windows place it: the
// text view, its highlighter, and the rules of when the text is restyled and
// what goes back to the store. update() brings it in step with a new input
// and does only what differs from the last one.
class EditorView : public QWidget {
    Q_OBJECT
public:
    // Where the user left a note: selection and vertical scroll position.
    struct SavedPosition {
        TextRange selection;
        int scrollY = 0;
    };

    explicit EditorView(NoteStore &store, const EditorInput &input, QWidget *parent = nullptr);
    ~EditorView() override;

    using QWidget::update;
    void update(const EditorInput &input);

    MarkdownTextView *textView() const { return m_textView; }
    // The web images this view has asked the image cache for, of the note shown.
    const RemoteImageBudget &imageBudget() const { return m_imageBudget; }
    const MarkdownHighlighter &highlighter() const { return m_highlighter; }
    FindBar *findBar() const { return m_findBar; }
    EncodingBanner *encodingBanner() const { return m_encodingBanner; }
    EditorSpelling &spelling() const { return *m_spelling; }
    // What the find commands ("find:", "findNext:", "findPrevious:") do.
    void find(MarkdownTextView::FindAction action);
    std::optional<QUuid> currentID() const { return m_currentID; }

    // A whole pass over the text (style, width, titles or sizes changed).
    void rehighlightAll();

    // Where a Ctrl-click on a link goes (the link and the character index
    // handed on with it): clickedOnLink unless the window puts another
    // handler in its place.
    std::function<void(const QUrl &link, qsizetype index)> linkHandler;
    // A click on a link: a note-title link asks the window to open that note
    // (AppEvents::openNoteTitled); anything else goes to followLink. True
    // when handled, which every link is.
    bool clickedOnLink(const QUrl &link);
    // A link to a note's file selects that note (AppEvents::selectNote);
    // another existing file or folder, and web and mail addresses, go to
    // the desktop through SafeOpener; anything else (a missing file, an
    // executable, another scheme, an anchor) beeps.
    bool followLink(const QUrl &link);

    // Shared by every editor of the process, for its life.
    static QHash<QUuid, SavedPosition> &savedPositions();
    static bool &refocusNextNote();

    // Requests behind FocusRequest and RevealRequest.
    static void focusTextView(MarkdownTextView *view, bool caretAtTitle);
    static void revealLine(MarkdownTextView *view, int line);
    // Styles and draws a sample note once, off screen, so the first note shown does not pay for it.
    static void warmUp(const EditorStyle &style);
    static QString warmUpSample();

    // A caret move into another paragraph while a key repeats restyles once, this long after the last move.
    static constexpr int repeatDelayMs = 120;
    // A text this long is first sketched (its first `sketchLength` units
    // styled, more when the caret is near) and drawn; its whole pass runs on
    // a worker and takes the sketch's place when done, if the text is still
    // the one passed.
    static constexpr qsizetype backgroundPassLength = 1024 * 1024;
    static constexpr qsizetype sketchLength = 64 * 1024;
    // Whether the styling shown is a sketch waiting for its whole pass.
    bool sketched() const { return m_sketched; }

private:
    void applyStyle(const EditorStyle &style);
    void switchNote(const EditorInput &input);
    void syncSameNote(const EditorInput &input);
    void honourRequests(const EditorInput &input);
    void edited(const TextEdit &edit);
    void selectionChanged();
    void editingEnded();
    void observeStoreChanges();
    void refreshTitles();
    // The caret's paragraph while the text view has the keyboard, else none.
    // The active paragraph after an edit, from the one before it, when the
    // edit stays inside it; none when its ends must be looked for.
    std::optional<TextRange> activeAfter(const TextEdit &edit) const;
    std::optional<TextRange> activeParagraph() const;
    qreal tableWidth() const;
    // Restyles what an edit or a move of the active paragraph reached.
    void restyle(const TextEdit &edit, std::optional<TextRange> active);
    void rememberTyped(const QString &text);
    // The whole pass of the current text on a worker; `passed` takes its result.
    void passInBackground();
    void passed(quint64 generation, const Highlight &result, bool measured);
    // The new styling shown: its formats, blocks and spelling.
    void showWholeResult();

    NoteStore &m_store;
    EditorInput m_parent;
    MarkdownTextView *m_textView = nullptr;
    RemoteImageBudget m_imageBudget;
    FindBar *m_findBar = nullptr;
    EncodingBanner *m_encodingBanner = nullptr;
    EditorSpelling *m_spelling = nullptr;
    MarkdownHighlighter m_highlighter;
    std::optional<EditorStyle> m_style;
    std::optional<QUuid> m_currentID;
    int m_lastFocus = 0;
    int m_lastReveal = 0;
    QTimer m_pendingHighlight;
    QString m_lastText;
    std::deque<size_t> m_typed; // hashes of texts handed to the store, not yet seen back
    std::optional<TextRange> m_lastActive;
    quint64 m_passGeneration = 0; // of the last whole pass asked for
    bool m_sketched = false;
    bool m_passRunning = false;
    bool m_newLooks = false; // the style changed since the last whole pass or sketch
    bool m_loading = false;
    qreal m_lastTableWidth = -1;
};

// The one edit path from any editor to the store.
void forwardEditToStore(NoteStore &store, const QUuid &id, const QString &text);

} // namespace wenk
