#pragma once

#include "Appearance/Theme.h"
#include "Kitchen/ShoppingListModel.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;

namespace wenk {

// Paints the shopping list's rows: the empty state, section headers, items
// (tick circle, name, source, quantity badge, hairline) and the cart header
// with its chevron and "Clear" button, all within a centred column.
class ShoppingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int columnWidth = 620; // the content's widest
    static constexpr int sideSpace = 24;

    explicit ShoppingRowDelegate(QObject *parent = nullptr);
    void setTheme(const Theme &theme) { m_theme = theme; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The content's column within a row of the list's width.
    static QRect column(const QRect &row);
    static int rowHeight(const ShoppingRow &row);
    // The cart header's "Clear <n>" button, and its chevron button.
    static QRect clearRect(const QRect &row, const ShoppingRow &header);
    static QRect cartToggleRect(const QRect &row);
    static QFont font(double pixels, QFont::Weight weight = QFont::Normal);

private:
    void paintItem(QPainter &painter, const QRect &rect, const ShoppingRow &row) const;
    void paintSection(QPainter &painter, const QRect &rect, const ShoppingRow &row) const;
    void paintCartHeader(QPainter &painter, const QRect &rect, const ShoppingRow &row) const;
    void paintEmpty(QPainter &painter, const QRect &rect) const;

    Theme m_theme;
};

// The list itself: a tap on a row ticks it, the cart header's buttons fold
// and clear the cart, the context menu moves and deletes.
class ShoppingItemList : public QListView {
    Q_OBJECT
public:
    explicit ShoppingItemList(ShoppingListModel &model, QWidget *parent = nullptr);
    // The row menu as a menu, for the row at `row`.
    QMenu *menuFor(int row, QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    ShoppingListModel &m_model;
};

// The face of a shopping-list note in the editor pane: title and counts, the
// add field, and the list. The note changes only through the store.
class ShoppingListView : public QWidget {
    Q_OBJECT
public:
    ShoppingListView(ShoppingListModel::Services services, QWidget *parent = nullptr);

    void setNote(const QUuid &id);
    void setTheme(const Theme &theme);
    ShoppingListModel &model() const { return *m_model; }
    QLineEdit *addField() const { return m_add; }
    QListView *list() const { return m_list; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *sortedMark() const { return m_sorted; }
    // The rectangle of a row in the list's coordinates.
    QRect rowRect(int row) const;

private:
    void submit();
    void applyHeader();
    void applyTheme();

    ShoppingListModel *m_model;
    Theme m_theme;
    QWidget *m_head;
    QLabel *m_title;
    QLabel *m_counts;
    QLabel *m_sorted;
    QWidget *m_field;
    QLabel *m_plus;
    QLineEdit *m_add;
    ShoppingItemList *m_list;
    ShoppingRowDelegate *m_delegate;
};

} // namespace wenk
