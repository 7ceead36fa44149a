/*
 * Keeps a text view showing one note in step with the input a window hands it, and decides when
 * the text is styled again and what goes back to the store. update() applies a changed style, then
 * either syncs or switches the note, then serves focus and reveal requests. User edits go the
 * other way: edited() restyles around the change, remembers a hash of the new text and calls
 * onEdit, so a late copy arriving through update() is recognised instead of being loaded over
 * newer typing. Short texts are styled at once; long ones are sketched and finished on a pool
 * thread, and m_passGeneration tells a stale answer from a current one. While m_loading is set,
 * text and caret changes are the program's own and are not treated as the user's.
 */
#include "Editor/EditorView.h"

#include "Editor/EncodingBanner.h"

#include "Clipper/Attachments.h"

#include "Editor/EditorSpelling.h"
#include "Editor/FindBar.h"
#include "Editor/LinkTitles.h"

#include "Clipper/ImageCache.h"
#include "Diagrams/MermaidRenderer.h"
#include "Events/AppEvents.h"
#include "Model/LinkPath.h"
#include "Model/NoteLink.h"
#include "Platform/Platform.h"
#include "Platform/SafeOpener.h"
#include "Platform/CorePerf.h"
#include "Events/TimingTrace.h"
#include "Store/NoteStore.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QThreadPool>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The seed is constant, so equal texts hash alike each time; syncSameNote() relies on this to
// match a returning text against m_typed without keeping whole copies.
size_t textHash(const QString &text)
{
    return qHash(text, 0x57e4);
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

void forwardEditToStore(NoteStore &store, const QUuid &id, const QString &text)
{
    store.edit(id, text);
}

// Created on the first call and shared by reference, so a position stored when one editor closes
// is there for the next. An insert may move the entries: hold no iterator across one.
QHash<QUuid, EditorView::SavedPosition> &EditorView::savedPositions()
{
    static QHash<QUuid, SavedPosition> positions;
    return positions;
}

// Set by the destructor when the closing editor had the keyboard, and taken and cleared by the
// next switchNote(), in whichever editor that runs.
bool &EditorView::refocusNextNote()
{
    static bool refocus = false;
    return refocus;
}

// The store is kept by reference and must outlive the editor. The children and callbacks are made
// first, because the final applyStyle() and update() calls already use them.
EditorView::EditorView(NoteStore &store, const EditorInput &input, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_parent(input)
    , m_highlighter(input.style)
{
    QElapsedTimer started;
    started.start();
    // Sizes of inline images come from the shared image cache, which says
    // when the ones it did not have arrived.
    // A note's web images past its budget count as failed, never fetched.
    m_highlighter.imageSize = [this](const QUrl &url) -> std::optional<QSizeF> {
        // A zero size is an answer, so the note does not wait for this image; nullopt would mean
        // the size is still to come.
        if (!m_imageBudget.admits(url)) return QSizeF(0, 0);
        return ImageCache::shared().imageSize(url);
    };
    // A static initialiser runs once per process, so these connections are made once however many
    // editors open. Made per editor, each arrival would be announced as many times as there had
    // been editors.
    static const bool cacheAnnounces = [] {
        QObject::connect(&ImageCache::shared(), &ImageCache::imagesLoaded, &AppEvents::shared(),
                         [] { Q_EMIT AppEvents::shared().imagesLoaded(false); });
        QObject::connect(&ImageCache::shared(), &ImageCache::localFilesChanged, &AppEvents::shared(),
                         [] { Q_EMIT AppEvents::shared().imagesLoaded(true); });
        return true;
    }();
    Q_UNUSED(cacheAnnounces);
    // Diagrams come from the shared renderer, under the style last applied
    // (the one handed in until then); it announces each finished picture.
    m_highlighter.diagramSize = [this](const QString &source) -> std::optional<QSizeF> {
        const std::optional<QImage> picture =
            MermaidRenderer::shared().image(source, m_style ? *m_style : m_parent.style);
        if (!picture) return std::nullopt;
        // Size in layout units, not pixels: a picture 800 pixels wide with a device pixel ratio of
        // 2 counts as 400 wide.
        return picture->deviceIndependentSize();
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_encodingBanner = new EncodingBanner(store, this);
    layout->addWidget(m_encodingBanner);
    m_textView = new MarkdownTextView(this);
    m_textView->addImage = [&store](const QByteArray &bytes, const std::optional<QString> &name, const QUuid &note) {
        return Attachments::add(bytes, name, note, store);
    };
    layout->addWidget(m_textView);
    m_findBar = new FindBar(m_textView, this);
    layout->addWidget(m_findBar);
    m_spelling = new EditorSpelling(m_textView, m_highlighter, this);
    setFocusProxy(m_textView);

    // Starting a running single-shot timer begins its wait anew, so repeated start() calls end in
    // one rehighlightAll() after the last of them.
    m_pendingHighlight.setSingleShot(true);
    m_pendingHighlight.setInterval(repeatDelayMs);
    connect(&m_pendingHighlight, &QTimer::timeout, this, &EditorView::rehighlightAll);

    connect(m_textView, &MarkdownTextView::edited, this, &EditorView::edited);
    connect(m_textView, &MarkdownTextView::caretMoved, this, &EditorView::selectionChanged);
    connect(m_textView, &MarkdownTextView::focusLost, this, &EditorView::editingEnded);
    // The closures below are held by other objects or run later, so they go through a guarded
    // pointer, which reads null once this editor is gone.
    QPointer<EditorView> self(this);
    m_textView->imageSource = [self](const QUrl &url) -> std::optional<QImage> {
        if (!self || !self->m_imageBudget.admits(url)) return std::nullopt;
        return ImageCache::shared().image(url);
    };
    m_textView->diagramImage = [](const QString &source, const Theme &theme) {
        return MermaidRenderer::shared().image(source, theme);
    };
    m_textView->onWidthChange = [self] {
        if (self) self->rehighlightAll();
    };
    linkHandler = [self](const QUrl &link, qsizetype) {
        if (self) self->clickedOnLink(link);
    };
    // linkHandler is looked up at the time of the click, so a handler the window assigns after
    // construction is the one that runs.
    m_textView->onLinkClick = [self](const QUrl &link, qsizetype index) {
        if (self && self->linkHandler) self->linkHandler(link, index);
    };
    m_textView->onFind = [self](MarkdownTextView::FindAction action) {
        if (self) self->find(action);
    };
    m_textView->noteTitleProvider = [self]() -> QSet<QString> {
        return self ? self->m_store.linkTargetNames() : QSet<QString>();
    };
    m_textView->store = &m_store;
    observeStoreChanges();
    // Sizes that were waited for arrived: restyle when this note waits for one.
    connect(&AppEvents::shared(), &AppEvents::imagesLoaded, this, [this](bool fromCleanUp) {
        if (fromCleanUp || !m_highlighter.noImagesWaiting()) rehighlightAll();
    });
    connect(&AppEvents::shared(), &AppEvents::diagramsRendered, this, [this] {
        if (!m_highlighter.noDiagramsWaiting()) rehighlightAll();
    });
    // Applied before update(), which then finds m_style equal to the input's style and does not
    // apply it a second time.
    applyStyle(input.style);
    CorePerf::line(u"  editor makeNSView: %1 ms"_s.arg(elapsedMs(started), 0, 'f', 1));
    update(input);
}

EditorView::~EditorView()
{
    // Where the user was, and whether the keyboard should follow to the next editor.
    if (m_currentID) {
        // The text view is a child widget, deleted only after this body has run, so it can still
        // be asked for its state.
        savedPositions().insert(*m_currentID,
                                {m_textView->selectedRange(), m_textView->verticalScrollBar()->value()});
        refocusNextNote() = m_textView->isFocusedEditor();
    }
}

void EditorView::update(const EditorInput &input)
{
    QElapsedTimer started;
    started.start();
    // Replaced before anything else, so an edit reported from here on reaches the newest onEdit.
    m_parent = input;
    m_textView->onEscape = input.onEscape;
    m_textView->setReadOnly(input.readOnly);
    m_findBar->setReadOnly(input.readOnly);
    if (!m_style || *m_style != input.style) applyStyle(input.style);
    // A sealed note is not prose.
    m_spelling->setEnabled(input.style.spellcheck && !input.readOnly);
    if (m_currentID && *m_currentID == input.noteID) syncSameNote(input);
    else switchNote(input);
    // Last, because the line to reveal and the title to focus belong to the text just put in
    // place.
    honourRequests(input);
    CorePerf::line(u"  editor updateNSView: %1 ms"_s.arg(elapsedMs(started), 0, 'f', 1));
}

void EditorView::applyStyle(const EditorStyle &style)
{
    m_style = style;
    // Must come before typingAttributes() below, which is asked of the highlighter under its new
    // style.
    m_highlighter.style = style;
    // Set before rehighlightAll(), which uses it up. Without it a long text would keep its old
    // looks on screen until the background pass was done.
    m_newLooks = true;
    m_textView->applyAppearance(style, m_highlighter.typingAttributes());
    m_findBar->applyTheme(style.theme);
    m_encodingBanner->applyTheme(style.theme);
    m_spelling->setUnderlineColor(style.theme.isDark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xE0, 0x2A, 0x2A));
    rehighlightAll();
}

// Tells this editor's own text coming back from a real outside change. Only the latter replaces
// what is shown; in the other cases it returns early and leaves the caret and any newer typing
// alone.
void EditorView::syncSameNote(const EditorInput &input)
{
    if (input.text == m_lastText) {
        // The store has everything this editor handed it.
        m_typed.clear();
        return;
    }
    if (input.text == m_textView->noteText()) return;
    // Example: after typing "a", "ab" and "abc", m_typed holds three hashes. If "ab" arrives now,
    // the first two are erased, "abc" stays expected, and the view keeps "abc".
    const auto typed = std::find(m_typed.begin(), m_typed.end(), textHash(input.text));
    if (typed != m_typed.end()) {
        // A late copy of this editor's own state: the store has caught up to
        // it, so it and every older state are no longer expected back.
        m_typed.erase(m_typed.begin(), typed + 1);
        return;
    }
    // Changed elsewhere (the file on disk, another window).
    const qsizetype caret = m_textView->selectedRange().location;
    m_lastText = input.text;
    // States typed before the outside change are no longer awaited; from here the outside text is
    // the one both sides share.
    m_typed.clear();
    TextEdit edit;
    {
        // Keeps edited() from handing the outside text back to the store as if the user had typed
        // it.
        const QScopedValueRollback loading(m_loading, true);
        edit = m_textView->replaceFromOutside(input.text);
    }
    // The caret keeps its offset where the new text reaches that far: 120 stays 120 in a longer
    // text and becomes 80 in a text of 80 units. A selection collapses to its start.
    m_textView->setSelectedRange({std::min(caret, input.text.size()), 0});
    restyle(edit, activeParagraph());
    m_spelling->schedule();
    m_findBar->textEdited();
}

void EditorView::switchNote(const EditorInput &input)
{
    // Saved under the old id before m_currentID changes and before the new text replaces the
    // selection and scroll position. The first call has no earlier note to save.
    if (m_currentID)
        savedPositions().insert(*m_currentID,
                                {m_textView->selectedRange(), m_textView->verticalScrollBar()->value()});
    m_currentID = input.noteID;
    m_imageBudget.reset();
    m_typed.clear();
    m_textView->noteID = input.noteID;
    const auto note = m_store.note(input.noteID);
    m_highlighter.noteFile = note && note->filePath() ? std::optional(QUrl::fromLocalFile(*note->filePath()))
                                                      : std::nullopt;
    m_encodingBanner->showFor(input.noteID);
    // A pass still waiting was for the previous note; the whole pass below covers the new one.
    m_pendingHighlight.stop();

    // Held in an optional so that reset() can end it midway: loading the text and placing the
    // caret are covered, the styling after them is not.
    std::optional<QScopedValueRollback<bool>> loading(std::in_place, m_loading, true);
    traceUntilDrawn(u"editor shows note"_s);
    CorePerf::measure(u"set text"_s, [&] { m_textView->loadText(input.text); });
    const auto saved = savedPositions().constFind(input.noteID);
    if (saved != savedPositions().cend()) {
        const qsizetype length = input.text.size();
        const qsizetype location = std::min(saved->selection.location, length);
        // The text may have become shorter since. A saved selection at 90 of length 30 becomes
        // length 10 in a text of 100 units, and an empty one at 50 in a text of 50.
        m_textView->setSelectedRange({location, std::min(saved->selection.length, length - location)});
        QPointer<MarkdownTextView> view(m_textView);
        const int scrollY = saved->scrollY;
        // Queued, so it runs after the highlighting further down, which can change line heights
        // and with them the scroll range. The offset is copied out because `saved` points into the
        // shared hash.
        QMetaObject::invokeMethod(
            this,
            [view, scrollY] {
                if (view) view->verticalScrollBar()->setValue(scrollY);
            },
            Qt::QueuedConnection);
    } else {
        m_textView->setSelectedRange({0, 0});
        m_textView->verticalScrollBar()->setValue(0);
    }
    loading.reset();
    m_lastText = input.text;
    CorePerf::measure(u"highlight"_s, [&] { rehighlightAll(); });
    m_findBar->textReplaced();

    // exchange() clears the flag as it reads it, so one switch takes the focus. Setting it is
    // queued because this may be running inside the constructor, before the caller has placed the
    // editor.
    if (std::exchange(refocusNextNote(), false)) {
        QPointer<MarkdownTextView> view(m_textView);
        QMetaObject::invokeMethod(
            this,
            [view] {
                if (view && view->window()) view->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

// A request counts when its token differs from the last one served. The stored tokens start at 0,
// so a default request does nothing; token 1 acts once, and later updates still carrying 1 are
// ignored.
void EditorView::honourRequests(const EditorInput &input)
{
    if (input.reveal.token != m_lastReveal) {
        m_lastReveal = input.reveal.token;
        QPointer<MarkdownTextView> view(m_textView);
        const int line = input.reveal.line;
        // The delay lets the queued scroll restore and focus calls go first, so the revealed line
        // has the last word on caret and scrolling. The timer is dropped if the editor is
        // destroyed.
        QTimer::singleShot(60, this, [view, line] {
            if (view) revealLine(view, line);
        });
    }
    if (input.focus.token != m_lastFocus) {
        m_lastFocus = input.focus.token;
        QPointer<MarkdownTextView> view(m_textView);
        const bool caretAtTitle = input.focus.caretAtTitle;
        QMetaObject::invokeMethod(
            this,
            [view, caretAtTitle] {
                if (view) focusTextView(view, caretAtTitle);
            },
            Qt::QueuedConnection);
    }
}

std::optional<TextRange> EditorView::activeParagraph() const
{
    if (!m_textView->isFocusedEditor()) return std::nullopt;
    const TextRange selection = m_textView->selectedRange();
    const QString &text = m_textView->noteText();
    if (selection.location > text.size()) return std::nullopt;
    // A caret well inside the paragraph last styled as active, in the text
    // styled, is still in it: looking for its ends costs a long paragraph's length.
    if (m_lastActive && m_highlighter.result().text.isSharedWith(text) && selection.location > m_lastActive->location
        && selection.end() + 2 < m_lastActive->end())
        return m_lastActive;
    // Also the way for a caret near an edge. With the last active paragraph at 100 to 150, a caret
    // at 120 took the shortcut above, but one at 148 does not, since 148 + 2 is not below 150. The
    // two units leave room for a line ending of \r\n.
    return m_textView->paragraphRange(selection);
}

// The room between the insets, never under 200: a viewport of 500 with insets of 40 gives 420, one
// of 250 gives 200 rather than 170.
qreal EditorView::tableWidth() const
{
    const qreal width = m_textView->viewport()->width() - 2 * m_textView->horizontalInset();
    return std::max<qreal>(200, width);
}

void EditorView::rehighlightAll()
{
    QElapsedTimer started;
    started.start();
    m_pendingHighlight.stop();
    const std::optional<TextRange> active = activeParagraph();
    m_lastActive = active;
    m_highlighter.tableWidth = m_lastTableWidth = tableWidth();
    const QString &text = m_textView->noteText();
    const bool newLooks = std::exchange(m_newLooks, false);
    // Makes the answer of a pass still running stale, even when this text is short and is styled
    // right here.
    ++m_passGeneration;
    m_sketched = text.size() >= backgroundPassLength;
    if (m_sketched) {
        // The styling shown stays until the pass is done when it is of this
        // text and style (a new width, titles or picture sizes); else the
        // caret's part is drawn at once when it lies near the start.
        const bool keep = !newLooks && m_highlighter.result().text.isSharedWith(text);
        const qsizetype caret = m_textView->selectedRange().location;
        // With sketchLength at 65536, a caret at 100000 gets 165536 units styled, enough to cover
        // its surroundings. From 196608 on, only the first 65536 are styled, so the sketch stays
        // quick however deep the caret is.
        const qsizetype styled = caret < 3 * sketchLength ? caret + sketchLength : sketchLength;
        if (!keep) m_highlighter.sketch(text, styled, active);
        // Reads m_passGeneration and m_lastActive, so both must be set by now.
        passInBackground();
        if (keep) return;
    } else {
        m_highlighter.highlight(text, active);
    }
    showWholeResult();
    CorePerf::line(u"  rehighlight %1 chars: %2 ms"_s.arg(m_textView->noteText().size())
                       .arg(elapsedMs(started), 0, 'f', 1));
}

void EditorView::showWholeResult()
{
    // Old formats go first, then the whole result is applied; restyle() instead passes the ranges
    // it touched and resets nothing.
    m_textView->resetFormats();
    m_textView->applyHighlight(m_highlighter.result(), {});
    m_spelling->schedule();
}

void EditorView::passInBackground()
{
    if (m_passRunning) return; // its answer asks again
    m_passRunning = true;
    // The worker's own highlighter: the sizes of pictures and the measures of
    // tables are the main thread's, so a pass that wants one is thrown away
    // and made here instead.
    MarkdownHighlighter worker = m_highlighter;
    // Set on the worker thread and read on the main thread, hence atomic; shared, because the
    // callbacks and the final answer each hold it for a time of their own.
    auto measured = std::make_shared<std::atomic<bool>>(false);
    const auto ask = [measured] { measured->store(true); };
    worker.imageSize = [ask](const QUrl &) -> std::optional<QSizeF> {
        ask();
        return std::nullopt;
    };
    worker.diagramSize = [ask](const QString &) -> std::optional<QSizeF> {
        ask();
        return std::nullopt;
    };
    worker.tableMetrics = MarkdownTable::Metrics::refusing(ask);
    // What the worker needs is copied here on the main thread, so it reads no member. The QString
    // copy shares its buffer until someone types, which detaches the view's text and leaves the
    // worker's unchanged.
    const quint64 generation = m_passGeneration;
    const QString text = m_textView->noteText();
    const std::optional<TextRange> active = m_lastActive;
    QPointer<EditorView> self(this);
    QThreadPool::globalInstance()->start([self, worker = std::move(worker), text, active, generation, measured] {
        Highlight result = worker.wholePass(text, active);
        QCoreApplication *application = QCoreApplication::instance();
        if (!application) return;
        // Posted to the application rather than the editor, which may be deleted while the worker
        // runs. The guarded pointer is thus looked at on the main thread only, where the editor
        // lives.
        QMetaObject::invokeMethod(
            application,
            [self, result = std::move(result), generation, measured] {
                if (self) self->passed(generation, result, measured->load());
            },
            Qt::QueuedConnection);
    });
}

void EditorView::passed(quint64 generation, const Highlight &result, bool measured)
{
    // Cleared first, or the passInBackground() call below would return at once and the newer pass
    // would never start.
    m_passRunning = false;
    // Either a newer whole pass was asked for while this one ran, or the text has since become
    // short enough to be styled directly, and then nothing is left to do.
    if (generation != m_passGeneration || !m_sketched) {
        // A later whole pass was asked for: it is this one's turn now.
        if (m_sketched) passInBackground();
        return;
    }
    const QString &text = m_textView->noteText();
    // The shared-buffer test is instant and settles the usual case; the texts are compared only
    // when the buffers differ. m_sketched stays set on this way out, so edited() goes on
    // postponing the pass while typing lasts.
    if (!result.text.isSharedWith(text) && result.text != text) {
        // Typed into meanwhile: the text as it is then, once typing pauses.
        m_pendingHighlight.start();
        return;
    }
    m_sketched = false;
    if (measured) {
        // The worker lacked a picture size or table measure, so its styling is dropped and made
        // again here with the real callbacks.
        m_highlighter.highlight(text, result.activeRange);
    } else {
        m_highlighter.adopt(result);
    }
    m_lastActive = m_highlighter.result().activeRange;
    showWholeResult();
    // The caret may have left the paragraph the pass took as active.
    const std::optional<TextRange> active = activeParagraph();
    // An edit that removes and adds nothing: only the change of active paragraph is restyled.
    if (active != m_lastActive) restyle({m_textView->selectedRange().location, 0, 0}, active);
}

void EditorView::restyle(const TextEdit &edit, std::optional<TextRange> active)
{
    m_lastActive = active;
    // Table layout depends on the width, so a changed width reaches tables far from the edit and
    // needs the whole pass, which works out the active paragraph itself.
    if (tableWidth() != m_lastTableWidth) {
        rehighlightAll();
        return;
    }
    const QList<TextRange> ranges = CorePerf::measure(u"highlight edit"_s, [&] {
        return m_highlighter.restyle(m_textView->noteText(), edit, active);
    });
    m_textView->applyHighlight(m_highlighter.result(), ranges);
}

void EditorView::edited(const TextEdit &edit)
{
    if (m_loading) return;
    // The edited paragraph becomes the active one, so typing within it needs no further pass.
    std::optional<TextRange> active;
    if (m_textView->isFocusedEditor()) {
        const qsizetype location = edit.location;
        active = activeAfter(edit);
        // The slower lookup, for an edit that activeAfter() cannot follow, such as one that adds a
        // line break.
        if (!active && location <= m_textView->noteText().size()) active = m_textView->paragraphRange({location, 0});
    }
    restyle(edit, active);
    // A whole pass waiting for a pause in typing waits for this one too.
    if (m_sketched && m_pendingHighlight.isActive()) m_pendingHighlight.start();
    m_spelling->textEdited(edit);
    m_findBar->textEdited();

    if (!m_currentID) return;
    const QString &text = m_textView->noteText();
    // Both records are made before onEdit is called: if that call leads straight back into
    // update(), the text is already known as this editor's own.
    m_lastText = text;
    rememberTyped(text);
    if (m_parent.onEdit) {
        // A copy, so the id handed over stays the same even if the callback leads to a switch of
        // note.
        const QUuid id = *m_currentID;
        CorePerf::measure(u"store update"_s, [&] { m_parent.onEdit(id, text); });
    }
    traceUntilDrawn(u"typed"_s);
}

std::optional<TextRange> EditorView::activeAfter(const TextEdit &edit) const
{
    // An edit inside the active paragraph that makes or takes no paragraph
    // end keeps it active, longer or shorter: no need to look for its ends,
    // which in a long paragraph costs its length.
    const std::optional<TextRange> before = m_lastActive;
    // Still the text from before the edit, as restyle() has not run yet. The checks below make
    // sure of it: 1000 old units with 2 removed and 5 added must give 1003 now, or the old range
    // cannot be carried over.
    const QString &old = m_highlighter.result().text;
    const QString &text = m_textView->noteText();
    if (!before || old.size() != m_highlighter.result().length || before->end() > old.size()
        || old.size() - edit.removed + edit.added != text.size() || edit.location + edit.removed > old.size())
        return std::nullopt;
    const auto endsParagraph = [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2029); };
    qsizetype ending = 0; // the paragraph's own line end, which belongs to it
    while (ending < 2 && before->length > ending && endsParagraph(old.at(before->end() - 1 - ending))) ++ending;
    // Two end characters form one ending only when the first is \r, as in \r\n; otherwise the last
    // one alone is taken.
    if (ending == 2 && old.at(before->end() - 2) != u'\r') ending = 1;
    // Example: "hello" and its \n at 10 to 16 leave 15 as the last place allowed. Typing at 15
    // lengthens this paragraph; typing at 16 belongs to the next one and is refused.
    if (edit.location < before->location || edit.location + edit.removed > before->end() - ending) return std::nullopt;
    // After a \r the edit can change the line ending itself: removing X from \r X \n leaves \r\n,
    // which is one ending instead of two.
    if (edit.location > 0 && old.at(edit.location - 1) == u'\r') return std::nullopt;
    const auto plain = [&](QStringView part) { return std::none_of(part.begin(), part.end(), endsParagraph); };
    if (!plain(QStringView(old).sliced(edit.location, edit.removed))
        || !plain(QStringView(text).sliced(edit.location, edit.added)))
        return std::nullopt;
    // The start stays and the length takes up the difference: 40 units with 2 removed and 5 added
    // become 43.
    return TextRange{before->location, before->length + edit.added - edit.removed};
}

// Bounds the list when the store is slow to answer: at 400 hashes the oldest 100 go, leaving 301
// after the push. A text whose hash was dropped no longer counts as this editor's own.
void EditorView::rememberTyped(const QString &text)
{
    if (m_typed.size() >= 400) m_typed.erase(m_typed.begin(), m_typed.begin() + 100);
    m_typed.push_back(textHash(text));
}

void EditorView::selectionChanged()
{
    if (m_loading || m_textView->isLoading()) return;
    if (!m_style || !m_style->hideMarkup) return;
    const std::optional<TextRange> active = activeParagraph();
    if (active == m_lastActive) return;
    m_pendingHighlight.stop();
    // While a key repeats, each move to another paragraph restarts the timer, so holding an arrow
    // key does not restyle at every step. m_lastActive stays as it was, since the styling shown is
    // still for that paragraph.
    if (m_textView->inAutoRepeat()) {
        m_pendingHighlight.start();
        return;
    }
    // Only the paragraphs the caret left and entered change: restyle those.
    restyle({m_textView->selectedRange().location, 0, 0}, active);
}

// Queued so that the focus has settled when it is looked at. If the keyboard is elsewhere by then,
// activeParagraph() gives none and the last active paragraph is restyled as inactive; if it came
// back to the same paragraph, nothing happens.
void EditorView::editingEnded()
{
    if (!m_style || !m_style->hideMarkup) return;
    QPointer<EditorView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            const std::optional<TextRange> active = self->activeParagraph();
            if (active != self->m_lastActive) self->restyle({0, 0, 0}, active);
        },
        Qt::QueuedConnection);
}

void EditorView::observeStoreChanges()
{
    // The names come from a worker; the note is styled with what is known
    // now and again when they land, if it has a wiki link they could change.
    LinkTitles &titles = LinkTitles::of(m_store);
    m_highlighter.noteTitles = titles.titles();
    connect(&titles, &LinkTitles::changed, this, &EditorView::refreshTitles);
}

void EditorView::refreshTitles()
{
    const QSet<QString> &titles = LinkTitles::of(m_store).titles();
    if (titles == m_highlighter.noteTitles) return;
    m_highlighter.noteTitles = titles;
    // The new titles are stored in any case, for later styling, but a text without "[[" has no
    // wiki link they could change and is spared the whole pass.
    if (m_textView->noteText().contains(u"[["_s)) rehighlightAll();
}

bool EditorView::clickedOnLink(const QUrl &link)
{
    if (const auto title = NoteLink::title(link)) {
        Q_EMIT AppEvents::shared().openNoteTitled(*title);
        return true;
    }
    return followLink(link);
}

bool EditorView::followLink(const QUrl &link)
{
    const auto current = m_currentID ? m_store.note(*m_currentID) : std::nullopt;
    const auto target = LinkPath::resolve(link, current ? current->filePath() : std::nullopt);
    if (!target) {
        // Web and mail addresses; every other scheme, anchor or string beeps.
        if (!SafeOpener::open(link)) Platform::beep();
        return true;
    }
    for (const Note &note : m_store.notes()) {
        // Note paths are cleaned before comparing, so a spelling such as a/../b.md still matches
        // b.md.
        if (note.filePath() && QDir::cleanPath(*note.filePath()) == *target) {
            Q_EMIT AppEvents::shared().selectNote(note.id);
            return true;
        }
    }
    // The existence test comes first, so a missing file beeps without being handed to the opener.
    if (!QFileInfo::exists(*target) || !SafeOpener::open(QUrl::fromLocalFile(*target))) Platform::beep();
    return true;
}

void EditorView::find(MarkdownTextView::FindAction action)
{
    using Action = MarkdownTextView::FindAction;
    // Stepping with nothing to find asks for something to find.
    if (action == Action::show || m_findBar->searchString().isEmpty()) {
        m_findBar->open();
        return;
    }
    m_findBar->show();
    if (action == Action::next) m_findBar->findNext();
    else m_findBar->findPrevious();
}

// ---- Requests ----

void EditorView::focusTextView(MarkdownTextView *view, bool caretAtTitle)
{
    if (view->window()) view->setFocus(Qt::OtherFocusReason);
    if (caretAtTitle) {
        const QString &text = view->noteText();
        // Stops at the first line end or at the end of the text: 4 for "Plan" followed by more
        // lines, 0 for an empty note.
        qsizetype end = 0;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r' && text[end] != QChar::ParagraphSeparator)
            ++end;
        view->setSelectedRange({end, 0});
    }
    view->ensureCursorVisible();
}

void EditorView::revealLine(MarkdownTextView *view, int line)
{
    // A negative line is ignored; one past the end stops at the last block, because the loop below
    // needs a valid next block to go on.
    if (line < 0) return;
    QTextDocument *document = view->document();
    const DocumentText &text = view->documentText();
    // The pieces of a cut paragraph are blocks of one line of the note.
    const auto endsInCut = [&](const QTextBlock &b) { return text.isCut(b.position() + b.length() - 1); };
    QTextBlock block = document->begin();
    for (int i = 0; i < line && block.next().isValid();) {
        if (!endsInCut(block)) ++i;
        block = block.next();
    }
    QTextBlock lastPiece = block;
    while (endsInCut(lastPiece) && lastPiece.next().isValid()) lastPiece = lastPiece.next();
    // Block positions count the document's cuts, which the note's text does not have, so they are
    // converted before being used as a selection in the note.
    const qsizetype start = text.toNote(block.position());
    const qsizetype contentsEnd = text.toNote(lastPiece.position() + lastPiece.length() - 1);
    view->setSelectedRange({contentsEnd, 0});

    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const QRectF lineRect = layout->blockBoundingRect(block);
    const int h = view->viewport()->height();
    QScrollBar *bar = view->verticalScrollBar();
    const qreal topY = bar->minimum();
    // In a viewport 600 high, a line whose bottom is at 400 is within the first 480, so the view
    // goes to the top. A line starting at 1000 scrolls to 800, which puts it a third of the way
    // down.
    const qreal target = 0.8 * h > lineRect.bottom() - topY ? topY : std::max(topY, lineRect.top() - h / 3.0);
    bar->setValue(int(target));

    if (contentsEnd > start) {
        // The line flashes once: its text selected for a moment.
        QPointer<MarkdownTextView> guarded(view);
        QTextEdit::ExtraSelection flash;
        flash.cursor = QTextCursor(block);
        // Document positions here, unlike the caret above: the cursor works on the blocks
        // themselves, from the first piece to the end of the last.
        flash.cursor.setPosition(lastPiece.position() + lastPiece.length() - 1, QTextCursor::KeepAnchor);
        QColor colour = view->style ? view->style->theme.highlight : QColor(255, 230, 0);
        colour.setAlphaF(0.6f);
        flash.format.setBackground(colour);
        view->setMarks(MarkdownTextView::Marks::flash, {flash});
        // An empty list takes the flash marks away again. An empty line never gets here, as it has
        // no text to mark.
        QTimer::singleShot(600, view, [guarded] {
            if (guarded) guarded->setMarks(MarkdownTextView::Marks::flash, {});
        });
    }
}

// The lines differ in their markup, so a single pass over them goes through headings, emphasis,
// code, links, tags, lists, to-dos and quotes.
QString EditorView::warmUpSample()
{
    return QStringList{
        u"# Título de la nota"_s,
        u"Some **bold**, *italic*, `code`, a [link](https://example.com) and #tag."_s,
        u"- a list item"_s,
        u"- [ ] a to-do @today"_s,
        u"> a quote"_s,
        u"## Heading"_s,
        u"1. numbered"_s,
    }.join(u'\n');
}

void EditorView::warmUp(const EditorStyle &style)
{
    static bool done = false;
    // Reads and sets the flag in one step, so later calls return at once, whatever style they
    // bring.
    if (std::exchange(done, true)) return;
    QElapsedTimer started;
    started.start();
    MarkdownTextView view;
    view.resize(640, 480);
    MarkdownHighlighter highlighter(style);
    view.applyAppearance(style, highlighter.typingAttributes());
    view.loadText(warmUpSample());
    view.applyHighlight(highlighter.highlight(view.noteText(), std::nullopt), {});
    QImage picture(640, 480, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    // Drawing into an image lays out the text and loads its fonts without a window being shown. As
    // this uses a widget, it must run on the main thread.
    view.document()->drawContents(&painter);
    painter.end();
    CorePerf::line(u"  editor warm-up: %1 ms"_s.arg(elapsedMs(started), 0, 'f', 1));
}

} // namespace wenk
