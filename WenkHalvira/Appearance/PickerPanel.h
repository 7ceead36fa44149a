#pragma once

#include <QFont>
#include <QWidget>

class QPainter;

namespace wenk {

struct Theme;

// What the panels of the caret pickers share: a child overlay of the
// editor's window that never takes the keyboard (keys stay with the text
// view, which hands them to the picker), a rounded frame in the theme's list
// colours, rows of one height under a top edge, a highlighted row's fill, a
// footer line of key hints at the bottom, and a left click on a row choosing
// it. Subclasses draw what is inside the frame.
class PickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 5;

    // The row under a point of the panel; -1 for none.
    virtual int rowAt(QPoint point) const = 0;

protected:
    explicit PickerPanel(QWidget *parent);

    // The colours the panel is drawn in.
    virtual const Theme &theme() const = 0;
    // Draws inside the frame.
    virtual void paintContent(QPainter &p, const Theme &theme) = 0;
    // A click chose `row`.
    virtual void choose(int row) = 0;

    void paintEvent(QPaintEvent *event) final;
    void mousePressEvent(QMouseEvent *event) final;

    // `base` at `pixels` pixels and `weight`.
    static QFont sized(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal);

    // Takes the content's new size and draws it again.
    void contentChanged();
    // The row of `count` rows of `rowHeight`, starting at `top`, under a point; -1 for none.
    int rowIn(QPoint point, int top, int rowHeight, int count) const;
    // The height the footer takes above the bottom padding.
    int footerHeight() const;

    // The highlighted row's fill.
    static void paintHighlight(QPainter &p, const QRect &row, const Theme &theme);
    // Sets the footer's font and colour on `p` and gives the footer's line.
    QRect beginFooter(QPainter &p, const Theme &theme) const;

    // From the panel's side to the rows' and the footer's content.
    static constexpr int sideInset = 10;
};

} // namespace wenk
