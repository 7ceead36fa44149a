#include "Shell/LaunchPath.h"
#include "Shell/QuitGuard.h"
#include "Shell/Shell.h"
#include "Shell/SingleInstance.h"
#include "Shell/TimingTrace.h"
#include "Store/NoteStore.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace wenk;

int main(int argc, char **argv)
{
    // Without TZ, glibc checks /etc/localtime on every local-time conversion;
    // naming the file once makes those conversions cheap.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
    QApplication app(argc, argv);
    Shell::applyApplicationIdentity(app);
    installTimingTrace();

    // A later launch hands its path to the running program and ends.
    const QStringList arguments = QApplication::arguments();
    const QString argument =
        arguments.size() > 1 ? absoluteLaunchArgument(arguments.at(1), QDir::currentPath()) : QString();
    SingleInstance instance;
    if (instance.handOver(argument)) return 0;

    if (!Shell::openLibraryOrExplain([] { NoteStore::shared(); })) return 1;
    NoteStore &store = NoteStore::shared();
    instance.listen();
    QuitGuard quitGuard([&store] { store.saveNow(); });
    quitGuard.catchSignals();

    if (!argument.isEmpty()) Shell::openLaunchArgument(argument, store);
    QObject::connect(&instance, &SingleInstance::argumentReceived, &store, [&store](const QString &path) {
        if (!path.isEmpty()) Shell::openLaunchArgument(path, store);
    });

    std::fputs("Wenk Halvira: the application window is not built yet; the core library and its tests are.\n", stdout);
    return 0;
}
