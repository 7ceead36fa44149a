#pragma once

#include "Appearance/Theme.h"
#include "Todos/ScheduleOption.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace wenk {

// What the schedule picker shows: the choices for the phrase typed after
// "@", the highlighted one, the phrase, the colours, and what a click does.
// The controller changes it and emits `changed`; the panel draws it.
class SchedulePickerModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QList<ScheduleOption> options;
    int index = 0;
    QString query;
    Theme theme = Theme::paper();
    std::function<void(const ScheduleOption &)> onPick = [](const ScheduleOption &) {};

Q_SIGNALS:
    void changed();
};

} // namespace wenk
