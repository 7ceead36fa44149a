/*
 * Searches the view's note text for the typed string, keeps the matches as a sorted list with a
 * current index, and from that list draws marks, steps and replaces. search is the one place that
 * builds the list; it also clears m_stale and stops the pause timer. Edits only set m_stale, so
 * step and the replace methods call refresh first, before they trust an index or a range. Match
 * positions count in the note's text and are converted to document positions only for drawing. The
 * view is held by a guarded pointer and checked before use, as it may go away before the bar.
 */
#include "Editor/FindBar.h"

#include "Appearance/ThemePalette.h"
#include "Editor/MarkdownTextView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Without a focus policy a click leaves the keyboard in the search or replace field, where the
// event filter handles the keys.
QToolButton *toolButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Counts Qt's own paragraph and line separators as well as plain newlines, so a selection over
// several lines is recognised in either form.
bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

} // namespace

FindBar::FindBar(MarkdownTextView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setAutoFillBackground(true);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 7, 8, 7);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(u"Find"_s);
    m_search->setClearButtonEnabled(true);
    m_count = new QLabel(this);
    // Room for three digits on both sides keeps the buttons beside the count from shifting while
    // the numbers change.
    m_count->setMinimumWidth(m_count->fontMetrics().horizontalAdvance(u"888 of 888"_s));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_previous = toolButton(u"\u2191"_s, u"Previous Match (Shift+Ctrl+G)"_s, this);
    m_next = toolButton(u"\u2193"_s, u"Next Match (Ctrl+G)"_s, this);
    m_case = toolButton(u"Aa"_s, u"Match Case"_s, this);
    m_case->setCheckable(true);
    m_close = toolButton(u"\u2715"_s, u"Close (Escape)"_s, this);
    m_replace = new QLineEdit(this);
    m_replace->setPlaceholderText(u"Replace with"_s);
    m_replaceOne = new QPushButton(u"Replace"_s, this);
    m_replaceAll = new QPushButton(u"Replace All"_s, this);
    for (QPushButton *button : {m_replaceOne, m_replaceAll}) {
        button->setFocusPolicy(Qt::NoFocus);
        // In a dialog, an auto-default button would be pressed by Enter in a field, on top of what
        // the event filter does with that key.
        button->setAutoDefault(false);
    }

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(2);
    findRow->addWidget(m_count);
    findRow->addSpacing(4);
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    findRow->addWidget(m_case);
    auto *replaceRow = new QHBoxLayout;
    replaceRow->setSpacing(6);
    replaceRow->addWidget(m_replaceOne);
    replaceRow->addWidget(m_replaceAll);
    grid->addWidget(m_search, 0, 0);
    grid->addLayout(findRow, 0, 1);
    grid->addWidget(m_close, 0, 2);
    grid->addWidget(m_replace, 1, 0);
    grid->addLayout(replaceRow, 1, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);

    m_search->installEventFilter(this);
    m_replace->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText, so open and setSearchString have
    // to call search themselves. Selecting a match moves the selection to its start, so typing on,
    // from "ca" to "cat", stays on the same word as long as it still matches.
    connect(m_search, &QLineEdit::textEdited, this, [this] {
        // Incremental: each change finds again from where the current match starts.
        if (!m_view) return;
        search(m_view->selectedRange().location);
        if (m_current >= 0) select(m_current);
    });
    connect(m_case, &QToolButton::toggled, this, [this] {
        if (!m_view) return;
        search(m_view->selectedRange().location);
        if (m_current >= 0) select(m_current);
    });
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    connect(m_replaceOne, &QPushButton::clicked, this, &FindBar::replace);
    connect(m_replaceAll, &QPushButton::clicked, this, &FindBar::replaceAll);

    m_research.setSingleShot(true);
    m_research.setInterval(researchDelayMs);
    // Calls search without select: the count and marks are renewed, but the selection is not moved
    // under someone who is typing in the note.
    connect(&m_research, &QTimer::timeout, this, [this] {
        // Found again where the current match was; the caret stays with the typist.
        if (!m_stale || !m_view) return;
        search(m_current >= 0 ? m_matches.at(m_current).location : m_view->selectedRange().location);
    });
    // Marks are made just for the part in sight, so scrolling has to make them anew.
    if (view) connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &FindBar::updateMarks);
    hide();
}

// ---- Showing ----

void FindBar::open()
{
    if (!m_view) return;
    const TextRange selection = m_view->selectedRange();
    const QStringView selected = QStringView(m_view->noteText()).mid(selection.location, selection.length);
    // With no selection, or one that crosses a line break, the previous search string stays.
    if (!selected.isEmpty() && std::none_of(selected.begin(), selected.end(), isBreak))
        m_search->setText(selected.toString());
    // The bar must be shown before the search, because updateMarks draws nothing while it is
    // hidden.
    show();
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
    search(selection.location);
}

// Clears the marks but keeps the search string and the matches, so findNext and findPrevious still
// work with the bar closed.
void FindBar::close()
{
    m_research.stop();
    hide();
    if (!m_view) return;
    m_view->setMarks(MarkdownTextView::Marks::find, {});
    m_view->setFocus(Qt::OtherFocusReason);
}

void FindBar::setSearchString(const QString &text)
{
    m_search->setText(text);
    if (m_view) search(m_view->selectedRange().location);
}

QString FindBar::searchString() const
{
    return m_search->text();
}

void FindBar::setReplacement(const QString &text)
{
    m_replace->setText(text);
}

void FindBar::setCaseSensitive(bool sensitive)
{
    // A real change makes the button emit toggled, which searches again and selects a match;
    // setting the value it already has does nothing.
    m_case->setChecked(sensitive);
}

void FindBar::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_replace->setEnabled(!readOnly);
    // updateCount also decides whether the replace buttons are enabled, so they follow the new
    // state at once.
    updateCount();
}

// ---- Finding ----

void FindBar::search(qsizetype from)
{
    m_research.stop();
    m_stale = false;
    m_matches.clear();
    m_current = -1;
    const QString needle = m_search->text();
    if (m_view && !needle.isEmpty()) {
        const Qt::CaseSensitivity cs = m_case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const QString &text = m_view->noteText();
        // Going on after the end of each match keeps them from overlapping: "aa" in "aaaa" is
        // found at 0 and 2, not at 1. replaceAll relies on this. An empty needle would never
        // advance, which the check above rules out.
        for (qsizetype at = text.indexOf(needle, 0, cs); at >= 0; at = text.indexOf(needle, at + needle.size(), cs))
            m_matches.append({at, needle.size()});
        if (!m_matches.isEmpty()) {
            // The matches are in text order, so a binary search finds the first one at or after
            // from. With matches at 5, 20 and 40, from 21 gives index 2, and from 41 wraps round
            // to index 0.
            const auto next = std::lower_bound(m_matches.cbegin(), m_matches.cend(), from,
                                               [](const TextRange &m, qsizetype at) { return m.location < at; });
            m_current = next == m_matches.cend() ? 0 : int(next - m_matches.cbegin());
        }
    }
    updateMarks();
    updateCount();
}

// Searches again from the start of the old current match, so the current one stays the same or
// becomes the next after it. The old list is used only for that position, which may lie beyond the
// edited text without harm to the binary search.
void FindBar::refresh()
{
    if (m_stale && m_view)
        search(m_current >= 0 ? m_matches.at(m_current).location : m_view->selectedRange().location);
}

// Restarts the timer on each edit, so the search runs once the edits pause for researchDelayMs. A
// hidden bar only notes the change and leaves the search to the next open or step.
void FindBar::textEdited()
{
    m_stale = true;
    if (!isHidden()) m_research.start();
}

// The old match positions belong to another text, so the search starts from the new selection and
// not from the current match.
void FindBar::textReplaced()
{
    m_stale = true;
    if (!isHidden() && m_view) search(m_view->selectedRange().location);
}

void FindBar::findNext()
{
    step(true);
}

void FindBar::findPrevious()
{
    step(false);
}

// Works from the selection and not from m_current, and wraps at both ends. With matches of length
// 3 at 5, 20 and 40 and the middle one selected, forward looks from 23 and gets 40, while backward
// takes the one before 20, which is 5.
void FindBar::step(bool forward)
{
    if (!m_view) return;
    refresh();
    if (m_matches.isEmpty()) return;
    // From the selection, which the user may have moved since the last step.
    const TextRange selection = m_view->selectedRange();
    int index = -1;
    if (forward) {
        // A selection is skipped as a whole, or the step would find the selected match again. A
        // bare caret is not moved on, so a match that starts right at it is taken.
        const qsizetype from = selection.length > 0 ? selection.end() : selection.location;
        const auto next = std::lower_bound(m_matches.cbegin(), m_matches.cend(), from,
                                           [](const TextRange &m, qsizetype at) { return m.location < at; });
        index = next == m_matches.cend() ? 0 : int(next - m_matches.cbegin());
    } else {
        const auto next = std::lower_bound(m_matches.cbegin(), m_matches.cend(), selection.location,
                                           [](const TextRange &m, qsizetype at) { return m.location < at; });
        // The match before the first one at or after the selection is the previous one; when there
        // is none before it, the last match is taken.
        index = next == m_matches.cbegin() ? int(m_matches.size()) - 1 : int(next - m_matches.cbegin()) - 1;
    }
    select(index);
}

// The index must be valid and the view alive; callers check both. Setting the selection here is
// what lets step and the incremental search start from the current match.
void FindBar::select(int index)
{
    m_current = index;
    const TextRange match = m_matches.at(index);
    m_view->setSelectedRange(match);
    m_view->ensureCursorVisible();
    updateMarks();
    updateCount();
}

// ---- Replacing ----

bool FindBar::replace()
{
    if (!m_view || m_readOnly || m_view->isReadOnly()) return false;
    refresh();
    if (m_current < 0) return false;
    const TextRange match = m_matches.at(m_current);
    const QString replacement = m_replace->text();
    // The search goes on behind the inserted text, so replacing "a" with "aa" does not hit its own
    // result. For a match at 10 replaced by "horse", the next search starts at 15.
    const qsizetype after = match.location + replacement.size();
    // A refused change returns before the search, so the matches and the current one stay as they
    // were.
    if (!m_view->replaceRange(match, replacement, TextRange{after, 0})) return false;
    search(after);
    if (m_current >= 0) select(m_current);
    return true;
}

int FindBar::replaceAll()
{
    if (!m_view || m_readOnly || m_view->isReadOnly()) return 0;
    refresh();
    if (m_matches.isEmpty()) return 0;
    // One change over the span from the first match to the last: the text
    // between matches is copied as it is, line breaks and all.
    const QString &text = m_view->noteText();
    const QString replacement = m_replace->text();
    const qsizetype first = m_matches.constFirst().location;
    const qsizetype last = m_matches.constLast().end();
    QString rebuilt;
    // The exact final length. With "cat" at 4 and 12 and "ox" as the replacement, the span 4 to 15
    // has 11 characters, and 11 + 2 * (2 - 3) = 9: two, the five in between, and two. The caret
    // then goes to 4 + 9 = 13.
    rebuilt.reserve(last - first + m_matches.size() * (replacement.size() - m_matches.constFirst().length));
    qsizetype at = first;
    for (const TextRange &match : std::as_const(m_matches)) {
        rebuilt += QStringView(text).mid(at, match.location - at);
        rebuilt += replacement;
        at = match.end();
    }
    // Taken before the search below, which rebuilds m_matches for the changed text.
    const int count = int(m_matches.size());
    const qsizetype end = first + rebuilt.size();
    if (!m_view->replaceRange({first, last - first}, rebuilt, TextRange{end, 0})) return 0;
    search(end);
    return count;
}

// ---- Drawing ----

QString FindBar::countText() const
{
    if (m_search->text().isEmpty()) return {};
    if (m_matches.isEmpty()) return u"No matches"_s;
    // m_current counts from 0 and the text from 1, so index 2 of 12 matches reads "3 of 12".
    return u"%1 of %2"_s.arg(m_current + 1).arg(m_matches.size());
}

void FindBar::updateCount()
{
    m_count->setText(countText());
    const bool any = !m_matches.isEmpty();
    m_previous->setEnabled(any);
    m_next->setEnabled(any);
    m_replaceOne->setEnabled(any && !m_readOnly);
    m_replaceAll->setEnabled(any && !m_readOnly);
}

void FindBar::updateMarks()
{
    if (!m_view) return;
    if (isHidden() || m_matches.isEmpty()) {
        // Empty marks are not set again, so edits and scrolling with nothing to show don't touch
        // the view.
        if (!m_view->marks(MarkdownTextView::Marks::find).isEmpty()) m_view->setMarks(MarkdownTextView::Marks::find, {});
        return;
    }
    // Only the matches near the viewport: a short string can match
    // thousands of times in a long note, and each mark is a cursor the
    // document moves on every edit.
    const int screen = m_view->viewport()->height();
    const TextRange shown = m_view->visibleRange(screen);
    const DocumentText &text = m_view->documentText();
    QColor all = m_theme.highlight;
    all.setAlphaF(m_theme.isDark ? 0.3f : 0.4f);
    QColor current = m_theme.highlight;
    current.setAlphaF(m_theme.isDark ? 0.75f : 1.0f);
    QList<QTextEdit::ExtraSelection> marks;
    // Skips the matches that end before the visible range but keeps one that reaches into it from
    // above; the loop then stops at the first match that starts past its end.
    auto match = std::lower_bound(m_matches.cbegin(), m_matches.cend(), shown.location,
                                  [](const TextRange &m, qsizetype at) { return m.end() <= at; });
    for (; match != m_matches.cend() && match->location < shown.end(); ++match) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_view->document());
        mark.cursor.setPosition(int(text.toDocument(match->location)));
        mark.cursor.setPosition(int(text.toDocument(match->end())), QTextCursor::KeepAnchor);
        const bool isCurrent = match - m_matches.cbegin() == m_current;
        mark.format.setBackground(isCurrent ? current : all);
        marks.append(mark);
    }
    m_view->setMarks(MarkdownTextView::Marks::find, marks);
}

void FindBar::applyTheme(const Theme &theme)
{
    // Kept because updateMarks and paintEvent take their colours from it later, outside this call.
    m_theme = theme;
    QPalette bar = palette();
    bar.setColor(QPalette::Window, theme.codeBG);
    bar.setColor(QPalette::WindowText, theme.text);
    bar.setColor(QPalette::Base, theme.editorBG);
    bar.setColor(QPalette::Text, theme.text);
    const QColor secondary = secondaryText(theme, theme.codeBG);
    bar.setColor(QPalette::PlaceholderText, secondary);
    bar.setColor(QPalette::Button, theme.codeBG);
    bar.setColor(QPalette::ButtonText, theme.text);
    QColor selection = theme.accent;
    selection.setAlphaF(theme.isDark ? 0.45f : 0.3f);
    bar.setColor(QPalette::Highlight, selection);
    bar.setColor(QPalette::HighlightedText, theme.text);
    bar.setColor(QPalette::Mid, theme.separator);
    bar.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    bar.setColor(QPalette::Disabled, QPalette::Text, secondary);
    bar.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    setPalette(bar);
    QPalette count = bar;
    count.setColor(QPalette::WindowText, secondary);
    m_count->setPalette(count);
    // Fields and buttons drawn like the command bar's: rounded, on the
    // editor's colour, a hairline of the separator, the accent at the focus.
    const QString field = u"QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                          u" padding: 3px 6px; selection-background-color: %4; }"
                          u"QLineEdit:focus { border-color: %5; }"_s.arg(theme.editorBG.name(), theme.text.name(),
                                                                          theme.separator.name(),
                                                                          selection.name(QColor::HexArgb),
                                                                          theme.accent.name());
    for (QLineEdit *edit : {m_search, m_replace}) edit->setStyleSheet(field);
    const QString buttons = u"QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                            u" padding: 3px 10px; }"
                            u"QPushButton:hover { border-color: %4; }"
                            u"QPushButton:disabled { color: %5; }"_s.arg(theme.editorBG.name(), theme.text.name(),
                                                                        theme.separator.name(), theme.muted.name(),
                                                                        secondary.name());
    for (QPushButton *button : {m_replaceOne, m_replaceAll}) button->setStyleSheet(buttons);
    // Marks already in the view carry the old colours in their formats and have to be built again.
    updateMarks();
    QWidget::update();
}

void FindBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // A hairline between the text and the bar.
    QPainter painter(this);
    painter.setPen(m_theme.separator);
    painter.drawLine(0, 0, width(), 0);
}

// Installed on both fields, so the keys work in either; returning true keeps a key from the field.
bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries KeypadModifier, which would otherwise fail the comparisons
    // below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers != Qt::NoModifier && !shift) break;
        // Enter replaces only in the replace field. Shift+Enter there steps back, just as it does
        // in the search field.
        if (watched == m_replace && !shift) replace();
        else step(!shift);
        return true;
    case Qt::Key_G:
        if (modifiers == Qt::ControlModifier) {
            findNext();
            return true;
        }
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            findPrevious();
            return true;
        }
        break;
    case Qt::Key_F:
        if (modifiers == Qt::ControlModifier) {
            m_search->setFocus(Qt::ShortcutFocusReason);
            m_search->selectAll();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace wenk
