// The main of every test program: isolates the user's folders, then makes the
// Qt application object on the offscreen platform.
#include <gtest/gtest.h>

#ifdef WENK_TEST_WIDGETS
#include <QApplication>
#include "WebEngineSetup.h"
#include "Appearance/AppStyle.h"
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include "Platform/Modules.h"
#include "support/TestSupport.h"

#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <ctime>
#include <unistd.h>

namespace {

std::string makePrivateHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "wenk-test-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    for (const char *sub : {"/config", "/data", "/cache", "/runtime"})
        std::filesystem::create_directories(pattern + sub);
    std::filesystem::permissions(pattern + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (pattern + "/runtime").c_str(), 1);
    return pattern;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string home = makePrivateHome();
    // Every test sees the locale CI has and a time zone with daylight saving,
    // whatever the developer's machine is set to.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
#ifdef WENK_TEST_WIDGETS
        wenk::prepareWebEngine();
#endif
        TestApplication app(argc, argv);
        // Modules are loaded from the build, never from an installed program.
        wenk::Modules::setSearchPath({wenk::test::builtModuleFolder()});
#ifdef WENK_TEST_WIDGETS
        // The program's own style, so widget tests and pictures see what users see.
        QApplication::setStyle(new wenk::AppStyle);
#endif
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
