/*
 * Tests the timing trace by reading back the lines it writes to the file named in
 * WENK_TIMING_FILE. The variable, the current action with its time and the CorePerf log belong to
 * the whole process, so a test sets the variable, makes the trace read it again and only then
 * installs it. Until something is stamped the action is "launch", counted from the start of the
 * process; a stamp replaces both name and time. The second fixture adds a real window, so that
 * clicks, keys and paints reach the installed trace.
 */
#include "Events/TimingTrace.h"

#include "Platform/CorePerf.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// It has to be the system clock, since its values are compared with timingActionTime(); a steady
// clock counts from another starting point.
double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Taken while the test program loads, so only the program's own loading
// comes before it.
const double loadedAt = wallSeconds();

// Each test sets (or clears) WENK_TIMING_FILE and has the trace read it again.
class TimingTraceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The log would otherwise stay installed for the next test in this process.
        CorePerf::setLog({});
        unsetenv("WENK_TIMING_FILE");
        // Must follow the unsetenv, or the trace would read the old path once more.
        rereadTimingFileForTesting();
    }

    void traceTo(const QString &path)
    {
        setenv("WENK_TIMING_FILE", QFile::encodeName(path).constData(), 1);
        rereadTimingFileForTesting();
    }

    // A missing file and an empty one both give an empty list, so tests that expect no lines need
    // not care whether the file was made.
    QStringList lines() const
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QString text = QString::fromUtf8(file.readAll());
        // Without this the last newline would add an empty entry: "a\nb\n" would split into three
        // parts. Splitting an empty text would likewise give one empty entry, hence the check
        // below.
        if (text.endsWith(u'\n')) text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    TempDir m_dir;
    // Built from m_dir, which must therefore be declared first.
    QString m_file = m_dir.file(u"timing.log"_s);
};

TEST_F(TimingTraceTest, WithoutTheVariableNothingIsWrittenOrInstalled)
{
    unsetenv("WENK_TIMING_FILE");
    rereadTimingFileForTesting();
    installTimingTrace();
    traceLaunchStep(u"main"_s);
    stampTimingAction(u"click"_s);
    appendTimingLine(u"line"_s);
    traceUntilDrawn(u"selection"_s);
    // Leaves time for anything traceUntilDrawn might have put off, so that a late write would
    // still be seen below.
    spin(50);

    EXPECT_FALSE(timingTraceOn());
    EXPECT_EQ(CorePerf::log(), nullptr);
    EXPECT_EQ(timingAction(), u"launch"_s);
    // Looks at the whole folder and not just at m_file, so a file under another name would show as
    // well.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(TimingTraceTest, CreatesTheFileAndAppendsAfterWhatIsThere)
{
    traceTo(m_file);
    appendTimingLine(u"first ✓"_s);
    // Puts a foreign line between two writes. The first line is 10 bytes long, as the tick takes
    // three in UTF-8; a writer that went on from its own old position would overwrite the foreign
    // line from there.
    writeFile(m_file, readFile(m_file) + "from another run\n");
    appendTimingLine(u"second"_s);
    EXPECT_EQ(lines(), QStringList({u"first ✓"_s, u"from another run"_s, u"second"_s}));

    // A folder that does not exist: the line is dropped, nothing is made.
    traceTo(m_dir.file(u"missing/timing.log"_s));
    appendTimingLine(u"lost"_s);
    EXPECT_FALSE(QFileInfo::exists(m_dir.file(u"missing"_s)));
}

// The launch's steps count from the start of the process, in order, and
// only until the first action is stamped.
TEST_F(TimingTraceTest, LaunchStepsCountFromTheProcessStartUntilTheFirstAction)
{
    traceTo(m_file);
    traceLaunchStep(u"main"_s);
    spin(20);
    traceLaunchStep(u"window shown"_s);
    // Read after the second step and before the stamp: later than the step, so it is an upper
    // bound, and still counted from the process start, which the stamp replaces.
    const double sinceStartMs = (wallSeconds() - timingActionTime()) * 1000.0;
    stampTimingAction(u"click"_s);
    traceLaunchStep(u"late"_s);

    const QStringList written = lines();
    // Two and not three: the step named "late" came after the stamp and is dropped.
    ASSERT_EQ(written.size(), 2) << written.join(u'\n').toStdString();
    static const QRegularExpression step(u"^launch · (.+): \\+(\\d+\\.\\d) ms$"_s);
    const auto first = step.match(written[0]), second = step.match(written[1]);
    ASSERT_TRUE(first.hasMatch() && second.hasMatch()) << written.join(u'\n').toStdString();
    EXPECT_EQ(first.captured(1), u"main"_s);
    EXPECT_EQ(second.captured(1), u"window shown"_s);
    EXPECT_GT(first.captured(2).toDouble(), 0.0);
    // The pause was 20 ms; asking for 15 leaves room for timers and for times rounded to a tenth.
    EXPECT_GE(second.captured(2).toDouble(), first.captured(2).toDouble() + 15.0);
    EXPECT_LE(second.captured(2).toDouble(), sinceStartMs + 1.0);
}

// The launch's first layout and first paint are written by themselves, by
// the first window shown, in order, and never once an action was stamped.
TEST_F(TimingTraceTest, TheFirstWindowShownWritesTheLaunchsFirstLayoutAndPaint)
{
    const struct {
        bool actionFirst;
        QStringList steps;
    } cases[] = {
        {false, {u"first layout"_s, u"first paint"_s}},
        {true, {}},
    };
    static const QRegularExpression step(u"^launch · (.+): \\+(\\d+\\.\\d) ms$"_s);
    for (const auto &c : cases) {
        QFile::remove(m_file);
        // Reading the variable again starts each case as a new launch. The stamp in the second
        // case must come after it and before any window is shown.
        traceTo(m_file);
        installTimingTrace();
        if (c.actionFirst) stampTimingAction(u"click"_s);
        // A second window adds nothing.
        for (int shown = 0; shown < 2; ++shown) {
            QWidget window;
            window.resize(200, 100);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            spin(50);
        }
        QStringList steps;
        QList<double> times;
        for (const QString &line : lines()) {
            const auto match = step.match(line);
            // Other lines may be in the file too; only launch steps count here.
            if (!match.hasMatch()) continue;
            steps.append(match.captured(1));
            times.append(match.captured(2).toDouble());
        }
        EXPECT_EQ(steps, c.steps) << lines().join(u'\n').toStdString();
        // The case that stamps first has no times to compare.
        if (times.size() == 2) {
            EXPECT_LE(times[0], times[1]);
        }
    }
}

TEST_F(TimingTraceTest, ConcurrentWritersNeverInterleaveTheirLines)
{
    traceTo(m_file);
    constexpr int threads = 8;
    constexpr int perThread = 1000;
    // Long lines, so a line written in pieces would show.
    const QString padding(300, u'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // `t` is copied because the loop goes on changing it. `padding` is shared by reference,
        // which holds because the threads are joined before it goes.
        writers.emplace_back([t, &padding] {
            for (int n = 0; n < perThread; ++n)
                appendTimingLine(u"t%1 n%2 "_s.arg(t).arg(n) + padding + u" end"_s);
        });
    }
    for (std::thread &writer : writers) writer.join();

    const QStringList written = lines();
    ASSERT_EQ(written.size(), threads * perThread);
    // One digit is enough for the thread, as `t` runs from 0 to 7.
    static const QRegularExpression shape(u"^t(\\d) n(\\d+) x{300} end$"_s);
    QSet<QString> seen;
    for (const QString &line : written) {
        const auto match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.left(80).toStdString();
        seen.insert(match.captured(1) + u'/' + match.captured(2));
    }
    // The line count alone would miss a line written twice in place of a lost one: there would
    // still be 8000 lines, but only 7999 different pairs such as "3/17".
    EXPECT_EQ(seen.size(), threads * perThread);
}

TEST_F(TimingTraceTest, CorePerfLinesGoToTheFileOnceInstalled)
{
    traceTo(m_file);
    // Comes after traceTo, since installing without a file to write to sets no log.
    installTimingTrace();
    CorePerf::measure(u"scan folder"_s, [] {});
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^  scan folder: \\d+\\.\\d ms$"_s).match(lines().first()).hasMatch())
        << lines().first().toStdString();
}

// A shown, active top-level window titled like the main window.
class TimingWindowTest : public TimingTraceTest {
protected:
    void SetUp() override
    {
        traceTo(m_file);
        installTimingTrace();
        m_window.setWindowTitle(u"Wenk Halvira"_s);
        m_window.resize(400, 300);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        // Keys go to the active window, and the mouse line names the key window, so being visible
        // is not enough.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        // Let the first paint pass so it does not answer a later trace.
        spin(30);
        // Drops what showing the window wrote, such as the launch's first layout and paint, so the
        // tests count from nothing. The next line written makes the file again.
        QFile::remove(m_file);
    }

    QWidget m_window;
};

TEST_F(TimingWindowTest, AClickStampsTheActionAndWritesItsMouseDownLine)
{
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(31, 47));

    EXPECT_EQ(timingAction(), u"click"_s);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^  mouseDown at \\d+,\\d+ window=Wenk Halvira key=Wenk Halvira$"_s)
                    .match(lines().first())
                    .hasMatch());
    EXPECT_EQ(lines().first(), u"  mouseDown at 31,47 window=Wenk Halvira key=Wenk Halvira"_s);

    // Other buttons are not clicks.
    QTest::mouseClick(m_window.windowHandle(), Qt::RightButton, {}, QPoint(5, 5));
    // Still the one line of the left click.
    EXPECT_EQ(lines().size(), 1);
}

TEST_F(TimingWindowTest, AKeyBecomesTheActionWithoutALine)
{
    // The modifiers leave no mark in the action's name: Tab with Control is "key 48" and K with
    // Control is "key K".
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString action;
    } cases[] = {
        {Qt::Key_Return, {}, u"key 36"_s},
        {Qt::Key_Enter, Qt::KeypadModifier, u"key 76"_s},
        {Qt::Key_Tab, Qt::ControlModifier, u"key 48"_s},
        {Qt::Key_Up, {}, u"key 126"_s},
        {Qt::Key_K, Qt::ControlModifier, u"key K"_s},
    };
    for (const auto &c : cases) {
        // Without this a key that stamps nothing could pass on the action left by the row before
        // it.
        stampTimingAction(u"before"_s);
        QTest::keyClick(m_window.windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(timingAction(), c.action);
    }
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(TimingWindowTest, TraceUntilDrawnWritesTheDrawnAndIdleLinesOfTheActionAtTheCall)
{
    stampTimingAction(u"click"_s);
    traceUntilDrawn(u"selection"_s);
    m_window.update();
    // A later action does not rename the lines already asked for.
    stampTimingAction(u"key 36"_s);
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 2; }, 5000)) << lines().join(u'\n').toStdString();
    // Waits on after the second line, so that a surplus third one would fail the count below.
    spin(30);

    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    // The pattern lets a minus sign through on purpose: a negative time then fails the comparison
    // below, which prints its value, and not merely the match.
    static const QRegularExpression drawn(u"^click → selection: \\+(-?\\d+\\.\\d) ms, drawn \\+(-?\\d+\\.\\d) ms$"_s);
    static const QRegularExpression idle(u"^click → selection: idle \\+(-?\\d+\\.\\d) ms$"_s);
    // The drawn and the idle line may come in either order, so each is found by its shape.
    const QString drawnLine = drawn.match(written[0]).hasMatch() ? written[0] : written[1];
    const QString idleLine = drawnLine == written[0] ? written[1] : written[0];
    const auto drawnMatch = drawn.match(drawnLine);
    ASSERT_TRUE(drawnMatch.hasMatch()) << written.join(u'\n').toStdString();
    EXPECT_TRUE(idle.match(idleLine).hasMatch()) << idleLine.toStdString();
    // Measured from the action the lines name, never from the later one:
    // no duration goes below zero.
    EXPECT_GE(drawnMatch.captured(1).toDouble(), 0.0);
    EXPECT_LE(drawnMatch.captured(1).toDouble(), drawnMatch.captured(2).toDouble());
    EXPECT_GE(idle.match(idleLine).captured(1).toDouble(), 0.0);
}

TEST_F(TimingWindowTest, BeforeAnyActionLinesCountFromTheStartOfTheProcess)
{
    EXPECT_EQ(timingAction(), u"launch"_s);
    // The kernel dates the start in 10 ms ticks, rounded down; loading the
    // program before `loadedAt` takes far less than seconds.
    EXPECT_LE(timingActionTime(), loadedAt + 0.02);
    // Together the two bounds place the process start between 5 seconds before and 0.02 seconds
    // after the moment this program was loaded.
    EXPECT_GE(timingActionTime(), loadedAt - 5.0);

    traceUntilDrawn(u"shown"_s);
    m_window.update();
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 2; }, 5000)) << lines().join(u'\n').toStdString();
    // Taken once both lines are written, so no time in them may be larger.
    const double sinceStartMs = (wallSeconds() - timingActionTime()) * 1000.0;

    static const QRegularExpression drawn(u"^launch → shown: \\+(\\d+\\.\\d) ms, drawn \\+(\\d+\\.\\d) ms$"_s);
    const QStringList written = lines();
    const auto match = drawn.match(written[0]).hasMatch() ? drawn.match(written[0]) : drawn.match(written[1]);
    ASSERT_TRUE(match.hasMatch()) << written.join(u'\n').toStdString();
    EXPECT_GT(match.captured(1).toDouble(), 0.0);
    EXPECT_LE(match.captured(1).toDouble(), match.captured(2).toDouble());
    EXPECT_LE(match.captured(2).toDouble(), sinceStartMs);
}

TEST_F(TimingWindowTest, TracesTheFirstListingOnce)
{
    // The items are made with new and become the model's own once appended. Each call makes fresh
    // ones, as an item can belong to one model only.
    const auto rows = [](int count) {
        QList<QStandardItem *> items;
        for (int i = 0; i < count; ++i) items.append(new QStandardItem(u"note"_s));
        return items;
    };
    const struct {
        const char *name;
        std::function<void(QStandardItemModel &)> before; // rows there at the call
        std::function<void(QStandardItemModel &)> after;  // then, as the list fills
    } cases[] = {
        {"filled before the call", [&](auto &m) { m.appendColumn(rows(3)); }, [](auto &) {}},
        {"rows inserted", [](auto &) {}, [&](auto &m) { m.appendColumn(rows(3)); }},
        {"reset empty, then reset filled", [](auto &) {},
         [&](auto &m) {
             // This resets the model while it holds no rows, which must not pass for the first
             // listing.
             m.clear();
             m.appendColumn(rows(2));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_file);
        QStandardItemModel model;
        c.before(model);
        // Called between the two steps, so each case decides whether the rows are there already or
        // come later.
        traceWhenFirstListed(model, u"notes listed"_s);
        c.after(model);
        m_window.update();
        ASSERT_TRUE(waitUntil([&] { return lines().size() == 2; }, 5000)) << lines().join(u'\n').toStdString();
        // More rows and resets later write nothing more.
        model.appendRow(new QStandardItem(u"later"_s));
        // A reset and a new first row look like a first listing again, but the trace for this
        // model is already spent.
        model.clear();
        model.appendRow(new QStandardItem(u"again"_s));
        m_window.update();
        spin(50);
        const QStringList written = lines();
        ASSERT_EQ(written.size(), 2) << written.join(u'\n').toStdString();
        for (const QString &line : written) EXPECT_TRUE(line.startsWith(u"launch → notes listed: "_s)) << line.toStdString();
    }

    // An empty list that never fills traces nothing.
    QFile::remove(m_file);
    QStandardItemModel empty;
    traceWhenFirstListed(empty, u"notes listed"_s);
    // Resets the model without giving it a row, so there is still nothing to trace.
    empty.clear();
    m_window.update();
    spin(50);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(TimingWindowTest, WithoutARepaintOnlyTheIdleLineIsWritten)
{
    stampTimingAction(u"click"_s);
    traceUntilDrawn(u"nothing changes"_s);
    // Nothing asked the window to repaint, so only the idle line is due; the wait after it gives a
    // drawn line the time to show up and fail the count.
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 1; }, 5000));
    spin(50);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().startsWith(u"click → nothing changes: idle +"_s));
}

} // namespace
