/*
 * Moves a wall clock and a monotonic clock by hand, together through pass() or the wall clock
 * alone, and counts the wakes reported when checkClocks() finds that their offset has shifted too
 * far since its last look.
 */
#include "Shell/WakeWatch.h"

#include <gtest/gtest.h>

using namespace wenk;

namespace {

// Clocks the test moves by hand: sleeping advances only the wall clock.
class WakeWatchTest : public ::testing::Test {
protected:
    WakeWatch::Clocks clocks()
    {
        return {[this] { return m_wall; }, [this] { return m_monotonic; }};
    }
    void pass(qint64 ms)
    {
        m_wall += ms;
        m_monotonic += ms;
    }

    qint64 m_wall = 1'700'000'000'000;
    qint64 m_monotonic = 5'000;
    int m_wakes = 0;
    // Declared last, so the clock values and the counter it uses are set before it is built.
    WakeWatch m_watch{[this] { ++m_wakes; }, clocks(), false};
};

TEST_F(WakeWatchTest, AJumpOfTheWallClockPastTheToleranceCountsAsAWakeOnce)
{
    const struct {
        const char *what;
        qint64 wallJumpMs;
        int wakes;
    } cases[] = {
        {"time passing evenly", 0, 0},
        {"drift within the tolerance", WakeWatch::jumpToleranceMs, 0},
        {"a night asleep", 8 * 3600 * 1000, 1},
        {"the clock set back", -2 * 3600 * 1000, 1},
    };
    for (const auto &c : cases) {
        m_wakes = 0;
        pass(WakeWatch::checkIntervalMs);
        m_wall += c.wallJumpMs;
        m_watch.checkClocks();
        EXPECT_EQ(m_wakes, c.wakes) << c.what;
        // The next look measures from the new offset.
        pass(WakeWatch::checkIntervalMs);
        m_watch.checkClocks();
        EXPECT_EQ(m_wakes, c.wakes) << c.what << ", looking again";
    }
}

TEST_F(WakeWatchTest, SmallDriftsDoNotAddUpToAJump)
{
    for (int i = 0; i < 10; ++i) {
        pass(WakeWatch::checkIntervalMs);
        // Ten half-tolerances make five tolerances in all, but each look compares only with the
        // one before it, half a tolerance away.
        m_wall += WakeWatch::jumpToleranceMs / 2;
        m_watch.checkClocks();
    }
    EXPECT_EQ(m_wakes, 0);
}

} // namespace
