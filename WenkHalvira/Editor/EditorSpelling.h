#pragma once

#include "Markdown/MarkdownHighlighter.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace wenk {

class MarkdownTextView;
class SpellChecker;

// The editor's continuous spell checking: a pause after edits and scrolls,
// the words of the paragraphs in sight are checked and the misspelled ones
// get a wavy underline. Prose only: code, links, addresses, tags, wiki links,
// to-do markers and hidden markup are left alone, as the highlighter's last
// result shows them.
class EditorSpelling : public QObject {
    Q_OBJECT
public:
    EditorSpelling(MarkdownTextView *view, const MarkdownHighlighter &highlighter, QObject *parent = nullptr);

    static constexpr int delayMs = 300;

    // The checker to ask; without one the process's shared checker is used.
    void setChecker(SpellChecker *checker);
    // Off removes the underlines at once.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setUnderlineColor(const QColor &color) { m_color = color; }

    // After an edit: checks after the pause, leaving the word being typed alone.
    void textEdited(const TextEdit &edit);
    // Checks after the pause.
    void schedule();
    bool isScheduled() const { return m_timer.isActive(); }
    // What the pause ends with.
    void checkNow();

    // The words of `range` that `isCorrect` rejects, leaving out every range
    // that is not prose in `highlight` (the styling of `text`; `muted` is
    // its colour of markup and markers).
    static QList<TextRange> misspelledWords(const QString &text, TextRange range, const Highlight &highlight,
                                            const QColor &muted, const std::function<bool(QStringView)> &isCorrect);

private:
    void caretMoved();
    void clear();
    bool isCorrect(SpellChecker &checker, QStringView word);

    QPointer<MarkdownTextView> m_view;
    const MarkdownHighlighter &m_highlighter;
    SpellChecker *m_checker = nullptr;
    bool m_enabled = false;
    QColor m_color = QColor(0xE0, 0x2A, 0x2A);
    QTimer m_timer;
    std::optional<qsizetype> m_typingAt; // where the last typed text ends
    QHash<QString, bool> m_known;        // answers of the checker
};

} // namespace wenk
