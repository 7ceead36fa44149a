#pragma once

#include "Appearance/Theme.h"
#include "CommandBar/QuickOpenModel.h"

#include <QAbstractListModel>
#include <QListView>

namespace wenk {

// The bar's result list as rows of a list model: a title row before each
// non-empty group ("COMMANDS" or "TAGS", "FOLDERS", "NOTES" or "RECENT
// NOTES"), then one row per item, each knowing its position in the items.
class QuickOpenListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { itemRole = Qt::UserRole + 1, titleRole, positionRole, selectedRole, subtitleRole, shortcutRole, symbolRole };
    static constexpr int titleHeight = 24;
    static constexpr int rowHeight = 36;
    static constexpr int maxHeight = 400;

    void setResults(const QString &query, const QuickOpenModel::Results &results);
    void setSelected(int position);

    const QList<QuickOpenModel::Item> &items() const { return m_items; }
    // The list row of an item's position, or -1.
    int rowOf(int position) const;
    // min(24 × groups + 36 × rows + 12, 400).
    int listHeight() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Row {
        QString title; // a group title; empty for an item row
        int position = -1;
    };
    QList<Row> m_rows;
    QList<QuickOpenModel::Item> m_items;
    QHash<QUuid, QString> m_snippets;
    int m_groups = 0;
    int m_selected = 0;
};

// The list view: pointing selects, a click chooses, the selection stays in view.
class QuickOpenList : public QListView {
    Q_OBJECT
public:
    QuickOpenList(const Theme &theme, QWidget *parent);
    QuickOpenListModel &listModel() { return m_model; }
    void showSelected(int position);

Q_SIGNALS:
    void pointed(int position);
    void chosen(int position);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QuickOpenListModel m_model;
};

} // namespace wenk
