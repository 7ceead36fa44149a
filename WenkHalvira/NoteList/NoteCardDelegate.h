#pragma once

#include "Appearance/Theme.h"

#include <QFont>
#include <QStyledItemDelegate>

#include <functional>

class QPainter;

namespace wenk {

class NoteListModel;
class Note;

// Paints the note list's rows: a note as a card (title layout, or the file
// name layout when file names are shown and the note has a file) and a
// folder as a one-line row with its disclosure mark. Row heights come from
// the fields and the font sizes alone, never from laying text out, so a
// long list lays itself out quickly.
class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int listPadding = 8; // left and right of every row
    static constexpr int depthIndent = 16;
    static constexpr int folderRowHeight = 30;
    static constexpr int disclosureSize = 22;

    NoteCardDelegate(const NoteListModel &model, QObject *parent = nullptr);

    void setTheme(const Theme &theme) { m_theme = theme; }
    void setFocused(bool focused) { m_focused = focused; }
    void setShowFileNames(bool shown) { m_showFileNames = shown; }
    bool usesFileLayout(const Note &note) const;
    // How far a row has come in its brief arrival, 0 to 1; 1 when it is not arriving.
    void setArrival(std::function<double(int row)> arrival) { m_arrival = std::move(arrival); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The card's height for a row of this width.
    int rowHeight(int row, int width) const;
    // Draws `text` in the snippet font in `count` lines of `area`.
    void drawLines(QPainter *painter, const QRect &area, const QString &text, int count) const;

    // The disclosure mark of a folder row, in the view's coordinates.
    QRect disclosureRect(const QRect &rowRect) const;
    // The tooltip of what lies at `pos` in a row: "Expand" or "Collapse"
    // over a folder's disclosure mark, the conflict badge's words over it;
    // empty elsewhere (the row's own tooltip then applies).
    QString toolTipAt(const QRect &rowRect, int row, const QPoint &pos) const;
    static QString conflictToolTip();

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The fill behind a highlighted row; none when not highlighted.
    static QColor highlightFill(const Theme &theme, bool highlighted, bool focused);
    // The progress text "2/5", and the tag label "#work  +2".
    static QString progressText(const Note &note);
    static QString tagLabel(const QStringList &tags);

private:
    void paintNote(QPainter *painter, const QRect &card, const Note &note, bool highlighted) const;
    void paintFolder(QPainter *painter, const QRect &card, int row, bool highlighted) const;
    int badgesWidth(const Note &note, bool starred) const;
    // The right end of a card's badges and their middle line.
    QPoint badgeAnchor(const QRect &card, const Note &note) const;
    QRect noteCard(const QRect &rowRect, int row) const;
    void paintBadges(QPainter *painter, int right, int centreY, const Note &note, bool starred) const;
    static int lines(const QString &text, const QFont &font, int width);

    const NoteListModel &m_model;
    std::function<double(int row)> m_arrival;
    Theme m_theme = Theme::paper();
    bool m_focused = false;
    bool m_showFileNames = true;
    QFont m_titleFont;
    QFont m_snippetFont;
    QFont m_metaFont;
    QFont m_fileFont;
    QFont m_dateFont;
    QFont m_folderFont;
};

} // namespace wenk
