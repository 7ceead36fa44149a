/*
 * Draws push buttons, tool buttons and scroll bars its own way and leaves the rest to Fusion. For
 * a default button, drawControl() changes the palette and passes the button on; Fusion then asks
 * the proxy for the panel, which brings the changed palette to drawPrimitive(). For scroll bars,
 * subControlRect() sets the geometry that both drawing and mouse handling use, so what is seen and
 * what can be clicked agree.
 */
#include "Appearance/AppStyle.h"

#include "Appearance/Contrast.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return barExtent;
    case PM_ScrollBarSliderMin:
        // The shortest handle, in pixels, so that it can still be grabbed in a very long document;
        // subControlRect() applies it.
        return 28;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    // A click in the track jumps there, as on the other desktops.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition) return 1;
    // A menu taller than the screen scrolls; columns would put submenus over items.
    if (hint == SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QColor AppStyle::accentFill(const QPalette &palette)
{
    // Reads the Active group whatever the state of the window, so the accent does not change when
    // the window loses focus.
    return Contrast::readable(palette.color(QPalette::Active, QPalette::Link), Qt::white, Contrast::bodyText, Qt::black);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const bool command = element == PE_PanelButtonCommand;
    const bool tool = element == PE_PanelButtonTool;
    // Fusion's extra frame around the default button is left out, as its fill already marks it.
    if (element == PE_FrameDefaultButton) return;
    if (!command && !tool) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool down = option->state & (State_Sunken | State_On);
    // A disabled button does not react to the pointer.
    const bool hover = enabled && (option->state & State_MouseOver);
    // A tool button shows its panel only while pointed at or pressed.
    if (tool && !down && !hover) return;
    const QPalette &palette = option->palette;
    QColor fill = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::ButtonText);
    // Mixes two colours channel by channel: 0 gives the first, 1 the second. From white towards
    // black, 0.14 gives 0.86 in each channel and 0.07 gives 0.93. Going towards the text colour
    // darkens a light button and lightens a dark one.
    const auto towards = [](const QColor &from, const QColor &to, double weight) {
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * weight),
                                float(from.greenF() + (to.greenF() - from.greenF()) * weight),
                                float(from.blueF() + (to.blueF() - from.blueF()) * weight));
    };
    // Pressed wins over pointed at, since both can hold at once.
    if (down) fill = towards(fill, text, 0.14);
    else if (hover) fill = towards(fill, text, 0.07);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A one-pixel line is centred on its path, so the path runs half a pixel inside: a button 24
    // wide is outlined from 0.5 to 23.5, and the line fills whole pixels instead of blurring over
    // two.
    const QRectF shape = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setBrush(fill);
    // The default button is its fill alone; the others have a hairline frame.
    const bool framed = command && palette.color(QPalette::Button) != palette.color(QPalette::Link);
    painter->setPen(framed ? QPen(palette.color(QPalette::Mid), 1) : QPen(Qt::NoPen));
    painter->drawRoundedRect(shape, buttonRadius, buttonRadius);
    painter->restore();
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    // Disabled and flat default buttons keep the ordinary look.
    if (element == CE_PushButton && button && (button->features & QStyleOptionButton::DefaultButton)
        && (button->state & State_Enabled) && !(button->features & QStyleOptionButton::Flat)) {
        // The default button: the accent, with white text.
        QStyleOptionButton filled = *button;
        const QColor accent = accentFill(button->palette);
        // setColor() without a group sets the colour in all groups, so the accent is found
        // whichever one the palette has current.
        filled.palette.setColor(QPalette::Button, accent);
        // Button and Link being equal is the sign by which drawPrimitive() leaves out the frame;
        // change both together.
        filled.palette.setColor(QPalette::Link, accent);
        filled.palette.setColor(QPalette::ButtonText, Qt::white);
        QProxyStyle::drawControl(element, &filled, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                               const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);

    // No arrow buttons: the track is the whole bar.
    const QRect all = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? all.width() : all.height();
    const int range = bar->maximum - bar->minimum;
    // With nothing to scroll the handle fills the track.
    int handle = length;
    if (range > 0) {
        // The handle is to the track as a page is to the whole: with a track of 300, a range of
        // 900 and a page of 100 it is 300 * 100 / 1000 = 30. The product is taken in 64 bits
        // because it can exceed an int in a long document.
        handle = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
        // A range of 2900 would give 10, which is raised to 28. In a bar only 20 long the lower
        // bound drops to 20, since std::clamp needs its bounds in order.
        handle = std::clamp(handle, std::min(length, pixelMetric(PM_ScrollBarSliderMin, bar, widget)), length);
    }
    // The handle's start moves over what the handle leaves free: halfway through that range of
    // 900, 450 maps to 135 of 270.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                              bar->upsideDown);
    const auto span = [&](int from, int size) {
        return horizontal ? QRect(all.left() + from, all.top(), size, all.height())
                          : QRect(all.left(), all.top() + from, all.width(), size);
    };
    // The parts meet without gaps or overlap. In the same example the page before is 0 to 135, the
    // handle 135 to 165 and the page after 165 to 300.
    switch (sub) {
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
        // Empty, so a click never lands on an arrow.
        return {};
    case SC_ScrollBarGroove:
        return all;
    case SC_ScrollBarSlider:
        return span(start, handle);
    case SC_ScrollBarSubPage:
        return span(0, start);
    case SC_ScrollBarAddPage:
        return span(start + handle, length - start - handle);
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum) return; // nothing to scroll: no handle
    QRectF handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
    // A slim handle, wider while pointed at or dragged.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    // The inset across the bar sets the thickness: a bar 12 thick shows a handle of 6, or 8 while
    // active. The ends keep 2 pixels either way.
    const double inset = active ? 2 : 3;
    handle = bar->orientation == Qt::Horizontal ? handle.adjusted(2, inset, -2, -inset) : handle.adjusted(inset, 2, -inset, -2);
    QColor colour = bar->palette.color(QPalette::WindowText);
    // A see-through text colour stands out on light and dark backgrounds alike.
    colour.setAlphaF(active ? 0.45f : 0.28f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    // Half the shorter side makes the ends full half circles in both orientations.
    const double radius = std::min(handle.width(), handle.height()) / 2;
    painter->drawRoundedRect(handle, radius, radius);
    painter->restore();
}

} // namespace wenk
