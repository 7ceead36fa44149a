#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace wenk {

// The floating panel both the command bar and the folder picker draw: a
// rounded fill with a thin border and a soft shadow below it.
struct OverlayPanel {
    QColor fill;
    QColor border;
    qreal shadowOpacity = 0.25;
    int shadowRadius = 24;
    int shadowDrop = 10;

    void apply(QWidget *panel, const QString &name) const;
};

} // namespace wenk
