#pragma once

#include "Appearance/Theme.h"
#include "Sidebar/SidebarRow.h"

#include <QStyledItemDelegate>

namespace wenk {

class SidebarModel;

// Paints the sidebar's rows and section headers
// from the model's rows: symbol, title, the count while counts are revealed,
// the chevron, and the selection, hover and keyboard-cursor backgrounds.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The list's padding left and right, the height of a row and the gap under it.
    static constexpr int sidePadding = 10;
    static constexpr int rowHeight = 28;
    static constexpr int rowGap = 1;

    SidebarDelegate(const SidebarModel &model, QObject *parent = nullptr);

    void setTheme(const Theme &theme) { m_theme = theme; }
    const Theme &theme() const { return m_theme; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Geometry within a row's cell (the item's visual rectangle).
    static QSize cellSize(const SidebarRow &row);
    // The rounded rectangle a row draws in.
    static QRect rowRect(const QRect &cell);
    // Where a row's chevron is, and a header's button; empty when it has none.
    static QRect chevronRect(const SidebarRow &row, const QRect &cell);
    static QRect headerButtonRect(const SidebarRow &row, const QRect &cell);
    // The leading padding of a row's content: depth × 14 + 8.
    static int leadingPadding(const SidebarRow &row) { return row.depth * 14 + 8; }
    // The trailing padding: 4 with a chevron, 10 without.
    static int trailingPadding(const SidebarRow &row);

    static QFont titleFont(bool selected);
    static QFont headerFont();
    static QFont countFont();

private:
    void paintHeader(QPainter *painter, const SidebarRow &row, const QRect &cell) const;
    void paintRow(QPainter *painter, const SidebarRow &row, const QRect &cell, bool hover, bool cursor,
                  qreal ratio) const;

    const SidebarModel &m_model;
    Theme m_theme;
};

} // namespace wenk
