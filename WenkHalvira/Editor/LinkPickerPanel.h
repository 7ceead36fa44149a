#pragma once

#include "Appearance/PickerPanel.h"

namespace wenk {

class LinkPickerModel;

// The link picker's list: the model's notes, the create row or the empty
// state, and the key hints, in the model theme's colours.
class LinkPickerPanel : public PickerPanel {
    Q_OBJECT
public:
    explicit LinkPickerPanel(LinkPickerModel &model, QWidget *parent = nullptr);

    static constexpr int panelWidth = 420;
    static constexpr int rowHeight = 28;

    QSize sizeHint() const override;
    // Notes, then the create row.
    int rowAt(QPoint point) const override;

protected:
    const Theme &theme() const override;
    void paintContent(QPainter &p, const Theme &theme) override;
    void choose(int row) override;

private:
    bool showsEmptyState() const;
    QString emptyMessage() const;
    int emptyHeight() const;
    int rowsTop() const;

    LinkPickerModel &m_model;
};

} // namespace wenk
