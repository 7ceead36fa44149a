// The main of the benchmarks that drive real widgets, off screen.
#include <benchmark/benchmark.h>

#include "BenchStore.h"
#include "Events/TimingTrace.h"
#include "WebEngineSetup.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    wenk::prepareWebEngine();
    QApplication app(argc, argv);
    // With WENK_TIMING_FILE set, the widgets' timing lines show where the time goes.
    wenk::installTimingTrace();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wenk::bench::releaseKept();
    return 0;
}
