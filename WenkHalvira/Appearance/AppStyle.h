#pragma once

#include <QProxyStyle>

namespace wenk {

// The program's widget style: Fusion, with thin scroll bars that have no
// arrow buttons and a rounded handle drawn in the text colour, as a notebook's
// lists and pages expect, in light and dark themes alike; rounded flat push
// buttons in the palette's button shade (the default one filled with the
// accent), menus that scroll rather than break into columns.
class AppStyle : public QProxyStyle {
public:
    AppStyle();

    static constexpr int barExtent = 10;
    static constexpr double buttonRadius = 6;

    // The accent as a fill that white text reads on (the default button,
    // checked segments): darkened as far as it must be.
    static QColor accentFill(const QPalette &palette);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace wenk
