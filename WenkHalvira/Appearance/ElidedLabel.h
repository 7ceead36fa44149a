#pragma once

#include <QLabel>

namespace wenk {

// A one-line label that shortens its text to its width with an ellipsis
// where it is told (in the middle for names, at the head for paths); its
// text stays whole for tests, tooltips and accessibility. It asks for no
// width of its own, so a long text never widens what holds it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    // The text as drawn at the label's current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace wenk
