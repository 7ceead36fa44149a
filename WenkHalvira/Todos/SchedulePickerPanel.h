#pragma once

#include "Appearance/PickerPanel.h"

namespace wenk {

class SchedulePickerModel;

// The schedule picker's panel: the model's choices (or a hint when there are
// none) and a footer, in the model theme's colours.
class SchedulePickerPanel : public PickerPanel {
    Q_OBJECT
public:
    explicit SchedulePickerPanel(SchedulePickerModel &model, QWidget *parent = nullptr);

    static constexpr int panelWidth = 320;
    static constexpr int rowHeight = 26;

    QSize sizeHint() const override;
    int rowAt(QPoint point) const override;

protected:
    const Theme &theme() const override;
    void paintContent(QPainter &p, const Theme &theme) override;
    void choose(int row) override;

private:
    QString emptyMessage() const;
    QRect emptyRect() const;

    SchedulePickerModel &m_model;
};

} // namespace wenk
