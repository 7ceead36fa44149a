#pragma once

#include "Appearance/Theme.h"
#include "Model/TaskMove.h"
#include "Todos/TodoListModel.h"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace wenk {

// Paints the rows of the to-do list with the painter: section headers, the
// Completed header, sub-headers, the empty state and to-do rows (box, text,
// progress, badges, nesting guide, selection). Heights follow from the
// fonts and the row's text at the list's width, kept per row until it changes.
class TodoRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int listPadding = 8; // the list's own inset on both sides
    static constexpr int headerHeight = 26 + 32 + 4;
    static constexpr int completedHeight = 26 + 32 + 6;
    static constexpr int maxIndentLevel = 5;

    TodoRowDelegate(TodoListModel &model, QObject *parent = nullptr);

    void setTheme(const Theme &theme);
    const Theme &theme() const { return m_theme; }
    void setWidth(int width);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Geometry, in the row's rectangle (the list's width).
    static int leading(int level);                       // the row's leading padding
    static double guideX(int level);                     // the nesting guide's bar
    static double markerX(int level, TaskMove::Position position); // the drop marker's start
    static double checkboxSide(int level) { return level > 0 ? 11 : 13; }
    QRectF checkboxRect(const QRect &rowRect, const TodoRow &row) const;
    int rowHeight(const TodoRow &row) const;

    void paintRow(QPainter &painter, const QRect &rect, const TodoRow &row) const;
    void paintHeaderBox(QPainter &painter, const QRectF &box, const TodoRow &row) const;
    void paintDropIndicator(QPainter &painter, const QRect &rect, const TodoRow &row,
                            TaskMove::Position position) const;

    static QFont font(double pixels, QFont::Weight weight = QFont::Normal);

private:
    struct TaskGeometry {
        QRectF box;
        QRectF text;
        QStringList wrapped; // the text's lines, at most three
        int lines = 1;
        QString capsule;
        QRectF capsuleRect;
        QString symbol; // sun or moon at the trailing edge
        bool secondLine = false;
        double secondTop = 0;
        int height = 0;
    };
    TaskGeometry taskGeometry(const QRect &rect, const TodoRow &row) const;
    void paintTask(QPainter &painter, const QRect &rect, const TodoRow &row) const;
    void paintSubHeader(QPainter &painter, const QRect &rect, const TodoRow &row) const;
    void paintEmpty(QPainter &painter, const QRect &rect) const;
    double paintBadge(QPainter &painter, double x, double centreY, const QString &symbol, const QString &text,
                      const QColor &colour, double maxRight) const;

    TodoListModel &m_model;
    Theme m_theme;
    int m_width = 300;
    mutable QHash<QString, std::pair<int, int>> m_heights; // row id: width, height
};

} // namespace wenk
