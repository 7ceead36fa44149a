// The desktop's task lists module: loaded by desktopTaskSource() when an
// import first asks for the desktop's lists.
#include "Platform/DesktopTasksModule.h"
#include "Platform/EdsReminderSource.h"

#include <QObject>

namespace wenk {

class EdsModulePlugin : public QObject, public DesktopTasksModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.wenk.DesktopTasksModule/1")
    Q_INTERFACES(wenk::DesktopTasksModule)
public:
    std::shared_ptr<ReminderSource> makeSource() override { return std::make_shared<EdsReminderSource>(); }
};

} // namespace wenk

#include "EdsModulePlugin.moc"
