#pragma once

#include "Appearance/PickerPanel.h"

namespace wenk {

class SchedulePickerModel;

// The schedule picker's panel: a child overlay of the editor's window that
// draws the model's choices (or a hint when there are none) and a footer,
// in the model theme's list colours. It never takes the keyboard: keys stay
// with the text view, which hands them to the controller.
class SchedulePickerPanel : public PickerPanel {
    Q_OBJECT
public:
    explicit SchedulePickerPanel(SchedulePickerModel &model, QWidget *parent = nullptr);

    static constexpr int panelWidth = 320;
    static constexpr int rowHeight = 26;

    QSize sizeHint() const override;
    // The row under a point of the panel; -1 for none.
    int rowAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString emptyMessage() const;
    QRect emptyRect() const;

    SchedulePickerModel &m_model;
};

} // namespace wenk
