#pragma once

#include "Appearance/Theme.h"
#include "Window/EditorPaneModel.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wenk {

// The note info panel: the title, words, characters and minutes of
// reading, the facts (to-dos, dates, file, tags), a place for the section
// of notes linking here, and the buttons that copy, export and reveal the
// note. Shown as a popup below the pane's Info button; it draws in the
// standard label colours.
class NoteInfoView : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> copyMarkdown;
        std::function<void()> exportNote;
        std::function<void()> reveal; // only offered when the note has a file
        // Makes the section of notes linking here; none leaves it out.
        std::function<QWidget *(QWidget *parent)> backlinks;
    };

    static constexpr int panelWidth = 300;

    NoteInfoView(const NoteInfo &info, const Actions &actions, QWidget *parent = nullptr);

    // Shows another state of the note: the panel follows edits while open.
    void setInfo(const NoteInfo &info);

    // Shows the panel as a popup below `anchor` (its button), centred on it.
    // A press on the anchor only closes the panel: the button does not see
    // it, so it does not open the panel again.
    void popUp(QWidget *anchor);

    QPushButton *copyButton() const { return m_copy; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *revealButton() const { return m_reveal; } // null without a file
    // The figures' values and labels, and the facts, as shown.
    QStringList figureTexts() const;
    QStringList factTexts() const;

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QGridLayout *m_factsGrid = nullptr;
    QList<QLabel *> m_figures;
    QList<QLabel *> m_facts;
    QPushButton *m_copy = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_reveal = nullptr;
    QPointer<QWidget> m_anchor;
};

} // namespace wenk
