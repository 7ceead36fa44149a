#pragma once

#include <QFont>
#include <QWidget>

class QPainter;

namespace wenk {

struct Theme;

// What the panels of the caret pickers share: a child overlay that never
// takes the keyboard, a rounded frame in the theme's list colours, rows of
// one height under a top edge, a highlighted row's fill and a footer line of
// key hints at the bottom.
class PickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 5;

protected:
    explicit PickerPanel(QWidget *parent);

    // `base` at `pixels` pixels and `weight`.
    static QFont sized(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal);

    // Takes the content's new size and draws it again.
    void contentChanged();
    // The row of `count` rows of `rowHeight`, starting at `top`, under a point; -1 for none.
    int rowIn(QPoint point, int top, int rowHeight, int count) const;
    // The height the footer takes above the bottom padding.
    int footerHeight() const;

    // The frame, its outline inside the edge.
    void paintFrame(QPainter &p, const Theme &theme) const;
    // The highlighted row's fill.
    static void paintHighlight(QPainter &p, const QRect &row, const Theme &theme);
    // Sets the footer's font and colour on `p` and gives the footer's line.
    QRect beginFooter(QPainter &p, const Theme &theme) const;

    // From the panel's side to the rows' and the footer's content.
    static constexpr int sideInset = 10;
};

} // namespace wenk
