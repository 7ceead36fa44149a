#pragma once

#include "Platform/ReminderSource.h"

#include <QtPlugin>

#include <memory>

namespace wenk {

// The desktop's task lists module ("wenk-eds"): the calendar service's
// libraries (libecal and the GLib, network and crypto libraries under it)
// are loaded when an import first reads the desktop's lists, not at start.
class DesktopTasksModule {
public:
    virtual ~DesktopTasksModule() = default;
    // A new source of the desktop's task lists (EdsReminderSource).
    virtual std::shared_ptr<ReminderSource> makeSource() = 0;
};

// The module's source, or none (the module's absence logged) when it did
// not load: an import then offers the folder of calendar files alone. Main
// thread only, as every module's loading.
std::shared_ptr<ReminderSource> desktopTaskSource();

} // namespace wenk

Q_DECLARE_INTERFACE(wenk::DesktopTasksModule, "org.wenk.DesktopTasksModule/1")
