#pragma once

#include <QProxyStyle>

namespace wenk {

// The program's widget style: Fusion, with thin scroll bars that have no
// arrow buttons and a rounded handle drawn in the text colour, as a notebook's
// lists and pages expect, in light and dark themes alike.
class AppStyle : public QProxyStyle {
public:
    AppStyle();

    static constexpr int barExtent = 10;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace wenk
