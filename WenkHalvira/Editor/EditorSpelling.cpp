/*
 * Finds misspelled words in the visible part of a note and hands the view wavy underlines for
 * them. Edits, scrolls and leaving a typed word restart one single-shot timer; its timeout runs
 * checkNow, which takes words from misspelledWords and asks the checker through a cache of earlier
 * answers. With no checker set, a process-wide one is loaded on a pool thread, and an editor that
 * checks too early joins a waiting list and is scheduled again from the application's event loop.
 */
#include "Editor/EditorSpelling.h"

#include "Editor/MarkdownTextView.h"
#include "Platform/SpellChecker.h"

#include <QCoreApplication>
#include <QList>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Whether the styling of [start, end) shows something other than prose:
// link text, markup or markers (muted), hidden markup.
bool styledAsNonProse(const Highlight &highlight, const QColor &muted, qsizetype start, qsizetype end)
{
    // upper_bound gives the first run beginning after `start`, so the run before it is the one
    // that can cover `start`: with runs at 0, 10 and 20 and a word at 12, the step back goes from
    // 20 to 10. The runs must be sorted by location.
    auto run = std::upper_bound(highlight.runs.cbegin(), highlight.runs.cend(), start,
                                [](qsizetype at, const Highlight::Run &r) { return at < r.range.location; });
    if (run != highlight.runs.cbegin()) --run;
    for (; run != highlight.runs.cend() && run->range.location < end; ++run) {
        const TextFormat &format = highlight.format(*run);
        if (!format.link.isEmpty() || format.foreground == muted || format.foreground.alpha() == 0
            || format.font.pointSizeF() < 1)
            return true;
    }
    return false;
}

// Words that are names rather than prose: acronyms, identifiers, numbers,
// addresses and paths, tags and markers.
bool isCheckable(QStringView text, qsizetype start, qsizetype end)
{
    const QStringView word = text.sliced(start, end - start);
    if (word.size() < 2) return false;
    bool lower = false;
    for (QChar c : word) {
        if (c.isDigit() || c == u'_' || c == u'.') return false;
        if (c.isLower()) lower = true;
    }
    // A word without a lowercase letter counts as an acronym: "NASA" is skipped, "Nasa" goes on to
    // the checker.
    if (!lower) return false;
    static const QString before = u"#@/\\"_s;
    static const QString after = u"@/\\"_s;
    // The word finder leaves these signs outside the word, so they are looked up in the
    // surrounding text: for "#tag" the word is "tag" and the sign stands at start - 1.
    if (start > 0 && before.contains(text[start - 1])) return false;
    if (end < text.size() && after.contains(text[end])) return false;
    return true;
}

// Loading a dictionary takes tens of milliseconds: a worker loads the
// process's checker, and every editor that asked meanwhile checks again
// once it is there, instead of the first check holding up the window.
// Main thread, except the worker's load.
enum class Load { none, running, done };
std::atomic<Load> g_sharedLoad{Load::none};

QList<QPointer<EditorSpelling>> &waitingForChecker()
{
    static QList<QPointer<EditorSpelling>> waiting;
    return waiting;
}

// Starts the worker's load, once.
void loadSharedChecker()
{
    Load none = Load::none;
    if (!g_sharedLoad.compare_exchange_strong(none, Load::running)) return;
    QThreadPool::globalInstance()->start([] {
        SpellChecker::shared();
        // Release pairs with the acquire load in sharedCheckerOrLater: whoever reads done also
        // sees the finished checker.
        g_sharedLoad.store(Load::done, std::memory_order_release);
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [] {
                    for (const QPointer<EditorSpelling> &waiting : std::exchange(waitingForChecker(), {}))
                        if (waiting) waiting->schedule();
                },
                Qt::QueuedConnection);
        }
    });
}

// The shared checker when it is loaded (none when no dictionary is
// installed); otherwise null, with `spelling` scheduled once it lands.
SpellChecker *sharedCheckerOrLater(EditorSpelling *spelling, bool &loaded)
{
    // `loaded` tells the two null results apart: false means wait, true with null means there is
    // no dictionary.
    loaded = g_sharedLoad.load(std::memory_order_acquire) == Load::done;
    if (loaded) return SpellChecker::shared();
    waitingForChecker().removeAll(nullptr);
    // An editor added here can't miss its wake-up: done is stored before the wake-up is queued,
    // and the queued call can't run until this main-thread code has returned to the event loop.
    if (!waitingForChecker().contains(spelling)) waitingForChecker().append(spelling);
    loadSharedChecker();
    return nullptr;
}

} // namespace

// The highlighter is held by reference and must outlive this object, while the view may go first,
// since m_view is a QPointer. Nothing is scheduled until setEnabled(true).
EditorSpelling::EditorSpelling(MarkdownTextView *view, const MarkdownHighlighter &highlighter, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_highlighter(highlighter)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &EditorSpelling::checkNow);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &EditorSpelling::schedule);
    connect(view, &MarkdownTextView::caretMoved, this, &EditorSpelling::caretMoved);
}

void EditorSpelling::setChecker(SpellChecker *checker)
{
    m_checker = checker;
    // The cached answers came from the previous checker.
    m_known.clear();
    schedule();
}

void EditorSpelling::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (enabled) schedule();
    else clear();
}

void EditorSpelling::textEdited(const TextEdit &edit)
{
    // Typing one character at 10 gives 11, where the caret then stands. An edit in an unfocused
    // editor leaves no word exempt.
    m_typingAt = m_view && m_view->isFocusedEditor() ? std::optional(edit.location + edit.added) : std::nullopt;
    schedule();
}

void EditorSpelling::schedule()
{
    if (!m_enabled) return;
    // Starting a running timer begins its interval again, so steady typing keeps pushing the check
    // back.
    m_timer.start();
    // The dictionary loads during the pause.
    if (!m_checker) loadSharedChecker();
}

void EditorSpelling::caretMoved()
{
    // The caret left the word it typed: that word is finished, check it.
    if (!m_typingAt || !m_view || m_view->selectedRange().location == *m_typingAt) return;
    m_typingAt.reset();
    schedule();
}

void EditorSpelling::clear()
{
    m_timer.stop();
    if (m_view && !m_view->marks(MarkdownTextView::Marks::spelling).isEmpty())
        m_view->setMarks(MarkdownTextView::Marks::spelling, {});
}

bool EditorSpelling::isCorrect(SpellChecker &checker, QStringView word)
{
    QString key = word.toString();
    // Hunspell's dictionaries spell the apostrophe straight.
    key.replace(QChar(0x2019), u'\'');
    const auto known = m_known.constFind(key);
    if (known != m_known.cend()) return *known;
    // The cache is dropped whole once it holds more than 50000 words, which bounds its memory.
    if (m_known.size() > 50000) m_known.clear();
    const bool correct = checker.isCorrect(key);
    m_known.insert(key, correct);
    return correct;
}

void EditorSpelling::checkNow()
{
    m_timer.stop();
    if (!m_enabled || !m_view) return clear();
    bool loaded = true;
    SpellChecker *checker = m_checker ? m_checker : sharedCheckerOrLater(this, loaded);
    // Still loading: the marks shown stay until the dictionary can replace them.
    if (!loaded) return;
    if (!checker) return clear();
    const QString &text = m_view->noteText();
    const Highlight &highlight = m_highlighter.result();
    // A result of another text would mark the wrong words; the next restyle schedules again.
    if (highlight.length != text.size()) return;

    const TextRange shown = m_view->visibleRange();
    QList<TextRange> words = misspelledWords(text, shown, highlight, m_highlighter.style.theme.muted,
                                             [&](QStringView word) { return isCorrect(*checker, word); });
    const qsizetype caret = m_view->selectedRange().location;
    // Both ends count as inside, because a caret after the word's last letter equals word.end(): a
    // word at 5 of length 4 is spared with the caret at 9.
    if (m_typingAt && *m_typingAt == caret)
        words.removeIf([caret](const TextRange &word) { return word.location <= caret && caret <= word.end(); });

    const DocumentText &document = m_view->documentText();
    QList<QTextEdit::ExtraSelection> marks;
    marks.reserve(words.size());
    for (const TextRange &word : std::as_const(words)) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_view->document());
        // A CR LF pair is two units in the note but one in the document: in "a", CR LF, "teh" the
        // word covers 3 to 6 in the note and 2 to 5 in the document.
        mark.cursor.setPosition(int(document.toDocument(word.location)));
        mark.cursor.setPosition(int(document.toDocument(word.end())), QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        mark.format.setUnderlineColor(m_color);
        marks.append(mark);
    }
    m_view->setMarks(MarkdownTextView::Marks::spelling, marks);
}

QList<TextRange> EditorSpelling::misspelledWords(const QString &text, TextRange range, const Highlight &highlight,
                                                 const QColor &muted,
                                                 const std::function<bool(QStringView)> &isCorrect)
{
    // The location is clamped first because the length's limit depends on it: 90 and 30 in a text
    // of 100 become 90 and 10.
    range.location = std::clamp<qsizetype>(range.location, 0, text.size());
    range.length = std::clamp<qsizetype>(range.length, 0, text.size() - range.location);
    QList<TextRange> skipped;
    for (const Decoration &decoration : highlight.decorations) {
        using Kind = Decoration::Kind;
        if ((decoration.kind == Kind::inlineCode || decoration.kind == Kind::codeBlock || decoration.kind == Kind::pill)
            && decoration.range.intersects(range))
            skipped.append(decoration.range);
    }

    QList<TextRange> misspelled;
    // The finder sees only the range, so its positions count from range.location, and a word cut
    // by the range's edge is judged by the part inside.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.constData() + range.location, range.length);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; start = end, end = finder.toNextBoundary()) {
        const qsizetype from = range.location + start;
        const qsizetype to = range.location + end;
        // Boundaries also fall where a word starts, and only a word's end passes here. In "teh
        // cat" they come at 3, 4 and 7, and 4 merely closes the space. The loop header still moves
        // `start` on after a continue.
        if (!(finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)) continue;
        const QStringView word = QStringView(text).sliced(from, to - from);
        if (std::none_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); })) continue;
        if (!isCheckable(text, from, to)) continue;
        const TextRange wordRange{from, to - from};
        if (std::any_of(skipped.cbegin(), skipped.cend(), [&](const TextRange &r) { return r.intersects(wordRange); }))
            continue;
        if (styledAsNonProse(highlight, muted, from, to)) continue;
        if (!isCorrect(word)) misspelled.append(wordRange);
    }
    return misspelled;
}

} // namespace wenk
