#include "Platform/DesktopTasksModule.h"

#include "Platform/Modules.h"

using namespace Qt::StringLiterals;

namespace wenk {

std::shared_ptr<ReminderSource> desktopTaskSource()
{
    // Modules::load logs why a module is missing.
    DesktopTasksModule *module = Modules::interface<DesktopTasksModule>(u"eds"_s);
    return module ? module->makeSource() : nullptr;
}

} // namespace wenk
