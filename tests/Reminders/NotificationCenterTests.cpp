/*
 * Checks how a notification center holds requests until they are due, shows or withholds them, and
 * remembers the time it last handled. FakeCenter stands in for the desktop and lists what was
 * shown; MovableClock starts at a chosen moment and runs on from there, so the tests wait only
 * briefly. Requests come in through add, which queues them, or deliverNow, which handles them at
 * once. The last test goes through the reminder fixture, where a library of notes supplies the
 * requests at start.
 */
#include "ReminderFixture.h"

#include "Model/TaskTestSupport.h"

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// The key also serves as identifier and title, so a test can recognise a request by any of them.
// It is not exact, so it fires with its minute.
NotificationRequest requestAt(const QString &key, const QDateTime &date)
{
    NotificationRequest r;
    r.key = key;
    r.identifier = key;
    r.title = key;
    r.category = u"task"_s;
    r.date = date;
    return r;
}

} // namespace

TEST(NotificationCenter, ARequestFiresAtTheStartOfItsMinute)
{
    FakeCenter center;
    // Half a second before nine, so the minute turns soon after the test starts.
    MovableClock clock(at(2026, 12, 15, 8, 59).addMSecs(59'500));
    center.setClock(clock.function());
    QDateTime firedAt;
    QObject::connect(&center, &NotificationCenter::fired, [&](const NotificationRequest &, bool shown) {
        EXPECT_TRUE(shown);
        firedAt = clock.now();
    });
    // Due at 9:00:30 but expected at 9:00:00. The limit of 300 ms below tells the start of the
    // minute from the half.
    center.add(requestAt(u"a"_s, at(2026, 12, 15, 9, 0).addSecs(30)));
    center.add(requestAt(u"later"_s, at(2026, 12, 15, 9, 5)));
    ASSERT_TRUE(waitUntil([&] { return firedAt.isValid(); }, 2000));
    EXPECT_GE(firedAt, at(2026, 12, 15, 9, 0));
    EXPECT_LT(firedAt, at(2026, 12, 15, 9, 0).addMSecs(300));
    ASSERT_EQ(center.shown.size(), 1);
    EXPECT_EQ(center.delivered().size(), 1);
    // Only the request for 9:05 is left; the one that fired has moved from pending to delivered.
    ASSERT_EQ(center.pendingRequests().size(), 1);
    EXPECT_EQ(center.pendingRequests().first().key, u"later"_s);

    // Closed on the desktop: no longer delivered.
    center.userCloses(u"a"_s);
    EXPECT_TRUE(center.delivered().isEmpty());
}

TEST(NotificationCenter, AnExactRequestFiresAtItsSecondNotItsMinute)
{
    FakeCenter center;
    MovableClock clock(at(2026, 12, 15, 9, 0).addSecs(10));
    center.setClock(clock.function());
    QDateTime firedAt;
    QObject::connect(&center, &NotificationCenter::fired,
                     [&](const NotificationRequest &, bool) { firedAt = clock.now(); });
    // Due at about 9:00:11.2, in the same minute the clock is already in. Without the exact flag
    // it would count as due at once.
    NotificationRequest r = requestAt(u"cook"_s, clock.now().addMSecs(1200));
    r.category.clear();
    r.exact = true;
    const QDateTime due = r.date;
    center.add(r);
    // Its minute has begun, but it waits for its own second.
    spin(300);
    EXPECT_FALSE(firedAt.isValid());
    ASSERT_TRUE(waitUntil([&] { return firedAt.isValid(); }, 3000));
    EXPECT_GE(firedAt, due);
    EXPECT_LT(firedAt, due.addMSecs(300));
}

TEST(NotificationCenter, KeysReplaceAndRemove)
{
    FakeCenter center;
    MovableClock clock(at(2026, 12, 15, 8, 0));
    center.setClock(clock.function());
    center.add(requestAt(u"a"_s, at(2026, 12, 15, 9, 0)));
    center.add(requestAt(u"b"_s, at(2026, 12, 15, 9, 0)));
    NotificationRequest moved = requestAt(u"a"_s, at(2026, 12, 15, 9, 30));
    // Adding a key that is already pending replaces its request, so there are still two, and a now
    // holds 9:30.
    center.add(moved);
    ASSERT_EQ(center.pendingRequests().size(), 2);
    EXPECT_EQ(center.pendingRequests().last(), moved);
    // There is no request c; an unknown key is passed over and only b goes.
    center.removePending({u"b"_s, u"c"_s});
    ASSERT_EQ(center.pendingRequests().size(), 1);
    center.removeAllPending();
    EXPECT_TRUE(center.pendingRequests().isEmpty());
}

TEST(NotificationCenter, TheFilterKeepsARequestOffTheScreenAndSoundsArePlayedWhereTheDesktopCannot)
{
    class Mute : public FakeCenter {
    protected:
        // Tells the center that the desktop plays no sounds, which hands them to the sound player
        // set below.
        bool playsSounds() const override { return false; }
    } center;
    MovableClock clock(at(2026, 12, 15, 9, 0));
    center.setClock(clock.function());
    QStringList played;
    center.setSoundPlayer([&](const NotificationRequest &r) { played.append(r.key); });
    // A request the filter turns down is neither shown nor sounded: panel is missing from both
    // lists. The quiet one is shown, but its playsSound flag keeps it from the player.
    center.setPresentationFilter([](const NotificationRequest &r) { return r.key != u"panel"; });
    NotificationRequest quiet = requestAt(u"quiet"_s, clock.now());
    quiet.playsSound = false;
    center.deliverNow(requestAt(u"panel"_s, clock.now()));
    center.deliverNow(requestAt(u"loud"_s, clock.now()));
    center.deliverNow(quiet);
    QStringList shown;
    for (const NotificationRequest &r : center.shown) shown.append(r.key);
    EXPECT_EQ(shown, (QStringList{u"loud"_s, u"quiet"_s}));
    EXPECT_EQ(played, QStringList{u"loud"_s});
}

TEST(NotificationCenter, TheHandledTimeIsKeptForTheNextRun)
{
    TempDir dir;
    const QString record = dir.file(u"Notifications.json"_s);
    {
        // This center is gone before the next one is made, so the time can reach the second only
        // through the file.
        FakeCenter center;
        MovableClock clock(at(2026, 12, 15, 9, 0));
        center.setClock(clock.function());
        center.setRecordFile(record);
        // A record without any delivery gives no time at all, not some starting value.
        EXPECT_EQ(center.lastDelivery(), std::nullopt);
        center.deliverNow(requestAt(u"a"_s, clock.now()));
        ASSERT_TRUE(center.lastDelivery());
    }
    FakeCenter next;
    next.setRecordFile(record);
    ASSERT_TRUE(next.lastDelivery());
    // The clock kept running before the delivery, so up to a second of difference is allowed.
    EXPECT_LE(std::abs(next.lastDelivery()->msecsTo(at(2026, 12, 15, 9, 0))), 1000);
}

using CatchUp = ReminderFixture;

TEST_F(CatchUp, AtStartWhatFellDueWhileClosedIsShown)
{
    {
        // Plays the earlier run: its delivery at 8:00 leaves that time in the record as the last
        // one handled.
        FakeCenter before;
        MovableClock earlier(at(2026, 12, 15, 8, 0));
        before.setClock(earlier.function());
        before.setRecordFile(data.file(u"Notifications.json"_s));
        before.deliverNow(requestAt(u"x"_s, earlier.now()));
    }
    // Record, clock and library are all in place before start(), which compares them. At 9:00 with
    // 8:00 on record, the line for 7:30 counts as handled, 8:30 is shown as missed and 10:00 stays
    // pending.
    center.setRecordFile(data.file(u"Notifications.json"_s));
    clock.set(at(2026, 12, 15, 9, 0));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Before"_s, 7, 30) + u"\n"_s + remindLine(u"Missed"_s, 8, 30)
                                + u"\n"_s + remindLine(u"Coming"_s, 10, 0)}});
    start();
    ASSERT_EQ(center.shown.size(), 1);
    EXPECT_EQ(center.shown.first().title, u"Missed"_s);
    ASSERT_EQ(center.pendingRequests().size(), 1);
    EXPECT_EQ(center.pendingRequests().first().title, u"Coming"_s);
}
