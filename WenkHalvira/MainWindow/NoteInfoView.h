#pragma once

#include "Appearance/Theme.h"
#include "Window/EditorPaneModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QPainterPath;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wenk {

// The note info panel: the title, words, characters and minutes of
// reading, the facts (to-dos, dates, file, tags), a place for the section
// of notes linking here, and the buttons that copy, export and reveal the
// note. Shown as a popover below the pane's Info button, its arrow on the
// button, kept inside the button's window; it draws in the application's
// label colours.
class NoteInfoView : public QWidget {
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
    static constexpr int arrowHeight = 9;
    static constexpr int radius = 10;

    NoteInfoView(const NoteInfo &info, const Actions &actions, QWidget *parent = nullptr);

    // Shows another state of the note: the panel follows edits while open.
    void setInfo(const NoteInfo &info);

    // Shows the panel as a popup below `anchor` (its button), its arrow on
    // the button's centre, moved left or right to stay inside the button's
    // window. A press on the anchor only closes the panel: the button does
    // not see it, so it does not open the panel again.
    void popUp(QWidget *anchor);
    // Where the arrow's tip sits, across the panel.
    int arrowX() const { return m_arrowX; }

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
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPainterPath outline() const;
    // The popover's own surface, set on its palette.
    void applySurface();

    QLabel *m_title = nullptr;
    QGridLayout *m_factsGrid = nullptr;
    QList<QLabel *> m_figures;
    QList<QWidget *> m_facts;
    QStringList m_factTexts;
    QPushButton *m_copy = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_reveal = nullptr;
    QPointer<QWidget> m_anchor;
    int m_arrowX = panelWidth / 2;
};

} // namespace wenk
