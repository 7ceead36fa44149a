#pragma once

#include "Appearance/Theme.h"
#include "Markdown/MarkdownHighlighter.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace wenk {

class MarkdownTextView;

// The editor's find bar: finds a string in the note's own text as it is
// typed, marks every match in sight (the current one stronger), steps
// through them with wrapping and replaces one or all of them. Replacing goes
// through the view's replaceRange, so it is one undo step like any command.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(MarkdownTextView *view, QWidget *parent = nullptr);

    // Shows the bar with the field focused and its text selected; a
    // selection within one line becomes the search string.
    void open();
    // Hides the bar, removes the marks and gives the text the keyboard.
    void close();
    void findNext();
    void findPrevious();
    // Replaces the current match and goes to the next; false when nothing was replaced.
    bool replace();
    // Replaces every match as one undo step; returns how many were replaced.
    int replaceAll();

    void setSearchString(const QString &text);
    QString searchString() const;
    void setReplacement(const QString &text);
    void setCaseSensitive(bool sensitive);

    // The matches in the note, in order, and the current one's index (-1: none).
    const QList<TextRange> &matches() const { return m_matches; }
    int current() const { return m_current; }
    // "3 of 12", "No matches", or nothing without a search string.
    QString countText() const;

    // The note's text changed: the matches are found again after a pause,
    // not per keystroke.
    void textEdited();
    // Another note is shown: its matches are found at once.
    void textReplaced();
    void applyTheme(const Theme &theme);
    // Replacing is off in a read-only view.
    void setReadOnly(bool readOnly);

    static constexpr int researchDelayMs = 250;

    QLineEdit *searchField() const { return m_search; }
    QLineEdit *replaceField() const { return m_replace; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Finds every match; the current one is the first at or after `from`.
    void search(qsizetype from);
    // Finds again if the text changed since the last search.
    void refresh();
    void step(bool forward);
    void select(int index);
    // Marks the matches in and near the viewport.
    void updateMarks();
    void updateCount();

    QPointer<MarkdownTextView> m_view;
    QLineEdit *m_search = nullptr;
    QLineEdit *m_replace = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_case = nullptr;
    QToolButton *m_close = nullptr;
    QPushButton *m_replaceOne = nullptr;
    QPushButton *m_replaceAll = nullptr;
    QList<TextRange> m_matches;
    int m_current = -1;
    bool m_stale = false; // the text changed since the last search
    bool m_readOnly = false;
    QTimer m_research;
    Theme m_theme = Theme::paper();
};

} // namespace wenk
