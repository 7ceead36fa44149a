// Launch: from the start of the program's process to its main window drawn
// with the notes listed, with the 10,000-note corpus as the last library.
// The figure is the program's own timing line "launch → main window lists
// notes: … drawn +Y ms", counted from the process's start as the kernel
// dates it. Warm runs have the library's launch snapshot; cold runs have it
// removed before each start (the system's file cache stays warm either way).
//
// The program runs with a private HOME and XDG folders, off screen unless
// QT_QPA_PLATFORM or DISPLAY say otherwise (xvfb-run). WENK_LAUNCH_APP names
// another program; WENK_LAUNCH_TRACE=1 prints each run's timing file.
//
// Besides the whole, each benchmark reports the median of the launch's split
// as the program's trace gives it: its steps from the process's start
// ("main" is the program and its libraries loaded; "first layout" and
// "first paint" the window's), and how long the snapshot's reading and
// decoding, its notes' building and their adoption took.
#include <benchmark/benchmark.h>

#include "Corpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int corpusNotes = 10000;
constexpr int launchTimeoutMs = 60'000;

QString appPath()
{
    if (const QByteArray path = qgetenv("WENK_LAUNCH_APP"); !path.isEmpty()) return QFile::decodeName(path);
    return QCoreApplication::applicationDirPath() + u"/../WenkHalvira/WenkHalvira"_s;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A user of the program's own: home, XDG folders, the single-instance socket
// (under TMPDIR) and the timing file, with the corpus as the last library.
class LaunchHome {
public:
    explicit LaunchHome(const QString &library)
    {
        if (!m_root.isValid()) throw std::runtime_error("launch: no temporary folder");
        for (const QString &folder : {u"config"_s, u"data"_s, u"cache"_s, u"runtime"_s, u"tmp"_s})
            QDir(m_root.path()).mkpath(folder);
        QFile::setPermissions(path(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile preferences(path(u"config/fm.dask.wenkhalvira.json"_s));
        if (!preferences.open(QIODevice::WriteOnly)
            || preferences.write(QJsonDocument(QJsonObject{{u"lastFolder"_s, library}}).toJson()) < 0)
            throw std::runtime_error("launch: cannot write the preferences");

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"HOME"_s, m_root.path());
        m_environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        m_environment.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        m_environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        m_environment.insert(u"TMPDIR"_s, path(u"tmp"_s));
        m_environment.insert(u"WENK_TIMING_FILE"_s, timingFile());
        if (!m_environment.contains(u"QT_QPA_PLATFORM"_s) && !m_environment.contains(u"DISPLAY"_s))
            m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }

    QString path(const QString &relative) const { return m_root.path() + u'/' + relative; }
    QString timingFile() const { return path(u"timing.log"_s); }
    QString snapshots() const { return path(u"data/Wenk Halvira/Snapshots"_s); }
    bool hasSnapshot() const { return !QDir(snapshots()).entryList({u"*.plist"_s}, QDir::Files).isEmpty(); }
    void removeSnapshots() const { QDir(snapshots()).removeRecursively(); }
    const QProcessEnvironment &environment() const { return m_environment; }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
};

struct Launch {
    double drawnMs = 0; // the program's figure, from its process's start
    double seenMs = 0;  // from here: the start asked for to the line read
    QString trace;
};

// The trace's launch steps ("launch · <step>: +X ms") and the snapshot's
// timed parts ("  snapshot <part>: X ms"), by a counter name of each.
std::vector<std::pair<std::string, double>> launchSplit(const QString &trace)
{
    static const QRegularExpression step(u"^launch · (.+): \\+(\\d+\\.\\d) ms$"_s);
    static const QRegularExpression snapshot(u"^ +(snapshot [a-z ]+): (\\d+\\.\\d) ms$"_s);
    std::vector<std::pair<std::string, double>> split;
    for (const QString &line : trace.split(u'\n')) {
        auto match = step.match(line);
        QString name;
        if (match.hasMatch())
            name = u"at "_s + match.captured(1);
        else if ((match = snapshot.match(line)).hasMatch())
            name = match.captured(1);
        else
            continue;
        split.emplace_back(name.replace(u' ', u'_').toStdString() + "_ms", match.captured(2).toDouble());
    }
    return split;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(2);
    }
    return true;
}

// Starts the program, waits for its drawn line, and more when asked, then
// ends it as the session manager would (SIGTERM: it saves and quits).
Launch launchOnce(const LaunchHome &home, const std::function<bool()> &thenWaitFor = {})
{
    static const QRegularExpression drawnLine(
        u"^launch → main window lists notes: \\+-?\\d+\\.\\d ms, drawn \\+(\\d+\\.\\d) ms$"_s,
        QRegularExpression::MultilineOption);
    QFile::remove(home.timingFile());
    QProcess app;
    app.setProcessEnvironment(home.environment());
    app.setStandardOutputFile(home.path(u"app.out"_s));
    app.setStandardErrorFile(home.path(u"app.out"_s), QIODevice::Append);
    QElapsedTimer clock;
    clock.start();
    app.start(appPath(), {});
    if (!app.waitForStarted()) throw std::runtime_error("launch: cannot start " + appPath().toStdString());

    Launch launch;
    const bool drawn = waitFor(
        [&] {
            const auto match = drawnLine.match(readAll(home.timingFile()));
            if (!match.hasMatch()) return app.state() == QProcess::NotRunning;
            launch.seenMs = double(clock.nsecsElapsed()) / 1e6;
            launch.drawnMs = match.captured(1).toDouble();
            return true;
        },
        launchTimeoutMs);
    const bool waited = drawn && (!thenWaitFor || waitFor(thenWaitFor, launchTimeoutMs));
    app.terminate();
    if (!app.waitForFinished(launchTimeoutMs)) app.kill();
    app.waitForFinished();
    launch.trace = readAll(home.timingFile());
    if (!drawn || launch.drawnMs <= 0 || !waited) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(launch.trace), qPrintable(readAll(home.path(u"app.out"_s))));
        throw std::runtime_error(drawn ? "launch: the search index was never built" : "launch: the notes were never listed");
    }
    if (qEnvironmentVariableIsSet("WENK_LAUNCH_TRACE")) std::fprintf(stderr, "%s\n", qPrintable(launch.trace));
    return launch;
}

void report(benchmark::State &state, std::vector<Launch> &launches)
{
    std::vector<double> drawn;
    std::map<std::string, std::vector<double>> split;
    for (const Launch &launch : launches) {
        drawn.push_back(launch.drawnMs);
        for (const auto &[name, ms] : launchSplit(launch.trace)) split[name].push_back(ms);
    }
    const auto mean = [](double sum, std::size_t n) { return n ? sum / double(n) : 0.0; };
    state.counters["median_ms"] = median(drawn);
    state.counters["max_ms"] = drawn.empty() ? 0.0 : *std::max_element(drawn.begin(), drawn.end());
    for (const auto &[name, values] : split) state.counters[name] = median(values);
    state.counters["seen_ms"] = mean(std::accumulate(launches.begin(), launches.end(), 0.0,
                                                     [](double sum, const Launch &l) { return sum + l.seenMs; }),
                                     launches.size());
    // Other work on the machine slows every figure: quote them with it.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

void launchBench(benchmark::State &state, bool withSnapshot)
{
    const QString corpus = wenk::bench::cachedCorpus(corpusNotes);
    LaunchHome home(corpus);
    // An unmeasured first run builds the search index, and writes the
    // snapshot as it quits, so each measured run starts from the same data
    // folder. (A load alone changes no note, so only the quit writes it.)
    launchOnce(home, [&] { return readAll(home.path(u"app.out"_s)).contains(u"notes indexed from the first read"_s); });
    if (!home.hasSnapshot()) throw std::runtime_error("launch: no launch snapshot was written at the quit");
    std::vector<Launch> launches;
    for (auto _ : state) {
        if (!withSnapshot) home.removeSnapshots();
        launches.push_back(launchOnce(home));
        state.SetIterationTime(launches.back().drawnMs / 1000.0);
    }
    report(state, launches);
}

void BM_LaunchWarm(benchmark::State &state) { launchBench(state, true); }
void BM_LaunchCold(benchmark::State &state) { launchBench(state, false); }

} // namespace

BENCHMARK(BM_LaunchWarm)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchCold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
