// The libFuzzer program: one binary for every target, the target named by
// WENK_FUZZ_TARGET in the environment (scripts/fuzz sets it).
#include "FuzzTargets.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const wenk::fuzz::Target *chosen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // What the test suite's main sets, so that a finding reproduces in a test.
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char *name = std::getenv("WENK_FUZZ_TARGET");
    chosen = name ? wenk::fuzz::target(QString::fromUtf8(name)) : nullptr;
    if (!chosen) {
        std::fprintf(stderr, "WENK_FUZZ_TARGET names no target; they are:");
        for (const wenk::fuzz::Target &t : wenk::fuzz::targets()) std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    // The highlighter's styles hold fonts, which want an application. It is
    // never destroyed: its font caches, freed with it at exit, would be
    // reported as leaks by the check that runs before.
    static auto *app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    chosen->entry(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
