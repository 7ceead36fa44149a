#pragma once

#include <QWidget>

namespace wenk {

class LinkPickerModel;

// The link picker's list: a child overlay of the editor's window that draws
// the model's notes, the create row or the empty state, and the key hints,
// in the model theme's list colours. It never takes the keyboard: keys stay
// with the text view, which hands them to the picker. A click on a row
// chooses it.
class LinkPickerPanel : public QWidget {
    Q_OBJECT
public:
    explicit LinkPickerPanel(LinkPickerModel &model, QWidget *parent = nullptr);

    static constexpr int panelWidth = 420;
    static constexpr int padding = 5;
    static constexpr int rowHeight = 28;

    QSize sizeHint() const override;
    // The row under a point of the panel (notes, then the create row); -1 for none.
    int rowAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool showsEmptyState() const;
    QString emptyMessage() const;
    int emptyHeight() const;
    int hintHeight() const;
    int rowsTop() const;

    LinkPickerModel &m_model;
};

} // namespace wenk
