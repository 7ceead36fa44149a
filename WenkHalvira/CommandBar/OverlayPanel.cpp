/*
 * Styles a given widget as a floating panel through its style sheet and a drop shadow effect.
 */
#include "CommandBar/OverlayPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace wenk {

void OverlayPanel::apply(QWidget *panel, const QString &name) const
{
    // The object name must match the # selector below, which keeps the border and rounding off the
    // panel's child widgets.
    panel->setObjectName(name);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(u"#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }"_s.arg(
        name, fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(shadowRadius);
    shadow->setOffset(0, shadowDrop);
    shadow->setColor(QColor(0, 0, 0, int(shadowOpacity * 255)));
    panel->setGraphicsEffect(shadow);
}

} // namespace wenk
