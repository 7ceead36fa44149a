#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace wenk {

// A plain button of the cooking view: its label (a symbol, a text, or both)
// on a capsule or a circle of one colour, no bezel. Disabled, it is drawn at
// 40 % opacity.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class SymbolSide { leading, trailing };

    explicit CapsuleButton(QWidget *parent = nullptr);

    // The fill behind the label (transparent for none) and the label's colour.
    void setColours(const QColor &fill, const QColor &ink);
    void setSymbol(const QString &symbol, SymbolSide side = SymbolSide::leading);
    void setPadding(int horizontal, int vertical);
    // At least this large.
    void setMinimum(const QSize &size);
    // A circle of this diameter with the symbol alone.
    void setCircle(int diameter);
    void setSymbolSize(int size) { m_symbolSize = size; updateGeometry(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill = Qt::transparent;
    QColor m_ink;
    QString m_symbol;
    SymbolSide m_side = SymbolSide::leading;
    int m_padH = 12;
    int m_padV = 7;
    int m_circle = 0;
    int m_symbolSize = 14;
    QSize m_minimum;
};

} // namespace wenk
