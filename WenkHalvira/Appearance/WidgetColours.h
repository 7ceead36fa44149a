#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace wenk {

// Gives a widget a background and a text colour (and a selection colour,
// when valid) through its palette, and fills its background.
inline void setWidgetColours(QWidget *widget, const QColor &background, const QColor &text,
                             const QColor &selection = {})
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        palette.setColor(role, background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    if (selection.isValid()) {
        palette.setColor(QPalette::Highlight, selection);
        palette.setColor(QPalette::HighlightedText, text);
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace wenk
