/*
 * Checks the timers of recipe steps: their texts, the notification request built for one, and how
 * they run, end and are cancelled. Starting a timer files a request with the notification centre
 * and sets ticks going on the clock. Cancelling withdraws the request, while a timer that runs out
 * or is destroyed with its owner leaves it in place. Time moves only through clock.advance, so no
 * test waits. Steps count from 0 in calls and from 1 in the texts shown.
 */
#include "Kitchen/CookTimers.h"

#include "Reminders/ReminderFixture.h"
#include "support/ManualClock.h"

#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A fixed id, so that the key expected in the request test can be written out in full.
const QUuid note = QUuid::fromString(u"{0f8c2a1e-7b3d-4e59-9a61-2c4d5e6f7a8b}"_s);

TEST(CookTimerTexts, ButtonsSayTheDurationAndRowsTheTimeLeft)
{
    // Durations under a minute are given in seconds with the fraction cut off: 0.01 min is 0.6 s
    // and reads 0 sec.
    const QList<std::pair<double, QString>> buttons = {
        {0.5, u"Start 30 sec timer"_s}, {0.25, u"Start 15 sec timer"_s}, {0.01, u"Start 0 sec timer"_s},
        {1.5, u"Start 1 ½ min timer"_s}, {12, u"Start 12 min timer"_s},  {1, u"Start 1 min timer"_s},
    };
    for (const auto &[minutes, text] : buttons) EXPECT_EQ(CookTimers::buttonText(minutes, false), text) << minutes;
    EXPECT_EQ(CookTimers::buttonText(12, true), u"Cancel timer"_s);

    // Time left is cut to whole seconds, so 59.9 is still 0:59. Negative values read 0:00, and
    // minutes run on past 59 instead of turning into hours.
    const QList<std::pair<double, QString>> rows = {
        {125.7, u"2:05"_s}, {0.4, u"0:00"_s}, {59.9, u"0:59"_s}, {60, u"1:00"_s}, {-3, u"0:00"_s}, {3600, u"60:00"_s},
    };
    for (const auto &[seconds, text] : rows) EXPECT_EQ(CookTimers::remainingText(seconds), text) << seconds;
    EXPECT_EQ(CookTimers::finishedTitle(0), u"Step 1 timer is done"_s);
}

TEST(CookTimerTexts, TheRequestNamesNoteStepAndEnd)
{
    // The 20 seconds matter: 12 minutes later is 18:42:20, which a date cut to its minute would
    // miss.
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 30, 20));
    const NotificationRequest r = CookTimers::request(note, u"Pancakes"_s, 2, 12, now);
    // The key holds the id in upper case without braces and the step's index from 0, while the
    // body below calls the same step 3.
    EXPECT_EQ(r.key, u"cook-0F8C2A1E-7B3D-4E59-9A61-2C4D5E6F7A8B-2"_s);
    EXPECT_EQ(r.identifier, r.key);
    EXPECT_EQ(r.title, u"Timer done"_s);
    EXPECT_EQ(r.body, u"Pancakes — step 3"_s);
    EXPECT_TRUE(r.category.isEmpty());
    EXPECT_TRUE(r.playsSound);
    EXPECT_TRUE(r.soundFile.isEmpty());
    EXPECT_EQ(r.date, now.addSecs(720));
    // The centre shows it at that second, not at the start of its minute.
    EXPECT_EQ(r.fireDate(), now.addSecs(720).toUTC());
    // A few hundredths of a minute still wait a whole second.
    EXPECT_EQ(CookTimers::request(note, u"P"_s, 0, 0.01, now).date, now.addSecs(1));
    EXPECT_EQ(CookTimers::request(note, u"P"_s, 0, 0, now).date, now.addSecs(1));
}

// Timers on a hand-stepped clock, a fake centre and a counted chime.
class CookTimersTest : public ::testing::Test {
protected:
    // The clock and the centre are declared before the timers, which hold pointers to them.
    // Members are destroyed in reverse order, so both outlive the timers.
    ManualClock clock;
    FakeCenter center;
    int chimes = 0;
    std::unique_ptr<CookTimers> timers =
        std::make_unique<CookTimers>(note, CookTimers::Options{&clock, &center, [this] { ++chimes; }});

    QStringList pendingKeys() const
    {
        QStringList keys;
        for (const NotificationRequest &r : center.pendingRequests()) keys.append(r.key);
        return keys;
    }
};

TEST_F(CookTimersTest, StartCancelAndStartAgainLeaveOneFreshRequest)
{
    timers->start(2, 12, u"Soup"_s);
    EXPECT_EQ(pendingKeys(), QStringList{CookTimers::identifier(note, 2)});
    clock.advance(30'000);
    timers->toggle(2, 12, u"Soup"_s);
    EXPECT_FALSE(timers->isRunning(2));
    EXPECT_TRUE(center.pendingRequests().isEmpty()) << "cancelling withdraws the notification";
    timers->toggle(2, 12, u"Soup"_s);
    ASSERT_EQ(pendingKeys(), QStringList{CookTimers::identifier(note, 2)});
    // Had the first end been kept, only 690 s would be left after the 30 s that passed.
    EXPECT_DOUBLE_EQ(timers->remaining(2), 720.0) << "a fresh end, not the first one's";
}

TEST_F(CookTimersTest, ATimerEndsAtTheTickAfterItsEndWithOneChime)
{
    QSignalSpy finished(timers.get(), &CookTimers::finished);
    timers->start(0, 0.01, u"Soup"_s); // 0.6 s
    // The end at 600 ms falls between two ticks, so nothing is reported until the tick at 1000 ms.
    // Meanwhile the time left is below zero and shows as 0:00.
    clock.advance(999);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(CookTimers::remainingText(timers->remaining(0)), u"0:00"_s);
    clock.advance(1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().at(0).toInt(), 0);
    EXPECT_EQ(finished.first().at(1).toString(), u"Step 1 timer is done"_s);
    EXPECT_EQ(chimes, 1);
    EXPECT_TRUE(timers->isEmpty());
    EXPECT_EQ(clock.pending(), 0) << "no tick while nothing runs";
    // The notification is the centre's to deliver.
    EXPECT_EQ(center.pendingRequests().size(), 1);

    // A timer cancelled before its end reports nothing.
    timers->start(1, 0.5, u"Soup"_s);
    // The half-minute timer is cancelled after 10 s, and the minute that follows runs well past
    // the end it would have had.
    clock.advance(10'000);
    timers->cancel(1);
    clock.advance(60'000);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(chimes, 1);
}

TEST_F(CookTimersTest, RunningTimersListInStepOrderAndCountDownEachSecond)
{
    QSignalSpy changed(timers.get(), &CookTimers::changed);
    timers->start(2, 2, u"Soup"_s);
    timers->start(0, 1, u"Soup"_s);
    EXPECT_EQ(timers->running(), (QList<int>{0, 2}));
    // Drops the signals sent by the two starts, so that only ticks are counted below.
    changed.clear();
    clock.advance(3'000);
    // Two timers run, yet three seconds give three signals: they share one tick.
    EXPECT_EQ(changed.count(), 3) << "a tick a second";
    EXPECT_EQ(CookTimers::remainingText(timers->remaining(2)), u"1:57"_s);
    EXPECT_EQ(CookTimers::remainingText(timers->remaining(0)), u"0:57"_s);
    // With the 3 s before, this makes exactly 60 s: the one-minute timer of step 0 ends, and step
    // 2 has a minute left.
    clock.advance(57'000);
    EXPECT_EQ(timers->running(), QList<int>{2});
}

TEST_F(CookTimersTest, ClosingTheCookingModeKeepsTheNotifications)
{
    timers->start(0, 5, u"Soup"_s);
    timers->start(3, 1, u"Soup"_s);
    // Destroying the timers stops their ticks without a chime but withdraws no request, so the
    // centre can still announce both ends.
    timers.reset();
    EXPECT_EQ(pendingKeys(), (QStringList{CookTimers::identifier(note, 0), CookTimers::identifier(note, 3)}));
    EXPECT_EQ(clock.pending(), 0);
    EXPECT_EQ(chimes, 0);
}

} // namespace
