// Reminders through the session bus to the fake notification service
// (tests/Reminders/dbus-check.sh starts both on a private bus).

#include "ReminderFixture.h"

#include "Model/TaskTestSupport.h"
#include "Platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// Remote control for the fake service: the same bus name the program talks to, but an interface of
// its own. A test reads through it what arrived, presses buttons and chooses capabilities. Records
// pile up within a test, so the second Notify is found as the last of two.
class FakeService {
public:
    FakeService() : m_control(u"org.freedesktop.Notifications"_s, u"/fake"_s, u"fm.dask.wenk.FakeNotifications"_s) {}

    static bool waitForIt()
    {
        // The service may register its name later than the test starts, so the name is polled for
        // up to ten seconds.
        return waitUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QString::fromUtf16(DesktopNotifications::service));
            },
            10000);
    }
    // Notify calls received so far, oldest first, sent as JSON text. Text that holds no JSON array
    // comes out as an empty array, so tests wait for a size before they read an entry.
    QJsonArray calls()
    {
        const QDBusReply<QString> reply = m_control.call(u"Calls"_s);
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }
    // Ids of the notifications closed so far, in the order of closing.
    QJsonArray closed()
    {
        const QDBusReply<QString> reply = m_control.call(u"Closed"_s);
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }
    // The id was read from JSON as an int. D-Bus arguments are typed, so the cast sends it as the
    // unsigned type that notification ids have on the bus.
    void invoke(int id, const QString &action) { m_control.call(u"Invoke"_s, uint(id), action); }
    void reset(const QStringList &capabilities) { m_control.call(u"Reset"_s, capabilities); }

private:
    QDBusInterface m_control;
};

// The scheduler on the desktop's notifications instead of the fake centre.
class ReminderDBus : public ReminderFixture {
protected:
    void SetUp() override
    {
        ReminderFixture::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under tests/Reminders/dbus-check.sh";
        ASSERT_TRUE(FakeService::waitForIt());
        // With these three, buttons, a body and a sound hint are expected in Notify. A test may
        // choose others as long as it does so before it starts the scheduler.
        service.reset({u"actions"_s, u"body"_s, u"sound"_s});
        desktop = std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus(), false);
        // The same clock as the scheduler's, so both agree on when a minute has begun after a test
        // moves it.
        desktop->setClock(clock.function());
    }
    void TearDown() override
    {
        // The scheduler holds a plain pointer to the desktop centre, so the base class destroys
        // the scheduler first.
        ReminderFixture::TearDown();
        desktop.reset();
    }
    void openOnDesktop(const QList<std::pair<QString, QString>> &files)
    {
        openLibrary(files);
        // openLibrary() has set the fixture's fake centre; swapping it before start() sends the
        // first rebuild's requests to the bus. pendingTimes() still reads the fake centre and says
        // nothing about this one.
        scheduler->setCenter(desktop.get());
    }

    std::unique_ptr<DesktopNotifications> desktop;
    FakeService service;
};

} // namespace

TEST_F(ReminderDBus, AReminderIsNotifiedAndItsButtonsEditTheNote)
{
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(58'000));
    openOnDesktop({{u"plans.md"_s, u"# Plans\n"_s + remindLine(u"Call Bob"_s, 9, 0) + u"\n"_s}});
    const QUuid id = noteNamed(u"plans.md"_s).id;
    start();
    EXPECT_TRUE(service.calls().isEmpty());

    // Two seconds later its minute begins: one Notify.
    ASSERT_TRUE(waitUntil([&] { return !service.calls().isEmpty(); }, 5000));
    EXPECT_GE(clock.now(), at(2026, 12, 15, 9, 0));
    // A second Notify for the same reminder would turn up in this pause and break the count below.
    spin(300);
    const QJsonArray calls = service.calls();
    ASSERT_EQ(calls.size(), 1);
    const QJsonObject call = calls.first().toObject();
    EXPECT_EQ(call.value(u"app"_s).toString(), u"Wenk Halvira"_s);
    EXPECT_EQ(call.value(u"summary"_s).toString(), u"Call Bob"_s);
    EXPECT_EQ(call.value(u"body"_s).toString(), u"Plans"_s);
    // A flat list of identifier and label in turn.
    EXPECT_EQ(call.value(u"actions"_s).toArray().toVariantList(),
              (QVariantList{u"default"_s, u"Open"_s, u"complete"_s, u"Complete"_s, u"snooze15"_s, u"In 15 Minutes"_s,
                            u"snooze60"_s, u"In 1 Hour"_s, u"tomorrow"_s, u"Tomorrow Morning"_s}));
    const QJsonObject hints = call.value(u"hints"_s).toObject();
    EXPECT_EQ(hints.value(u"urgency"_s).toInt(), 2);
    EXPECT_TRUE(hints.value(u"sound-file"_s).toString().endsWith(u"/Alarm-chime.wav"_s));
    EXPECT_EQ(desktop->delivered().size(), 1);

    // "In 15 Minutes" at 09:00:20: the file says 09:15.
    clock.set(at(2026, 12, 15, 9, 0).addSecs(20));
    QSignalSpy sync(scheduler.get(), &ReminderScheduler::syncRequested);
    const int before = rebuilds;
    // 09:00:20 plus 15 minutes is 09:15:20, and the marker holds only the minute.
    service.invoke(call.value(u"id"_s).toInt(), u"snooze15"_s);
    ASSERT_TRUE(waitUntil([&] { return readFile(path(u"plans.md"_s)).contains("@remind(2026-12-15 09:15)"); }, 5000));
    EXPECT_EQ(sync.count(), 1);
    EXPECT_EQ(sync.first().first().toString(), u"reminder snooze15"_s);
    ASSERT_TRUE(waitRebuilds(before));
    ASSERT_EQ(desktop->pendingRequests().size(), 1);
    // The snoozed notification no longer stands and is withdrawn.
    ASSERT_TRUE(waitUntil([&] { return service.closed().size() == 1; }, 5000));
    EXPECT_EQ(service.closed().first().toInt(), call.value(u"id"_s).toInt());

    // At 09:15 it is shown again; pressing the notification itself reveals the to-do.
    clock.set(at(2026, 12, 15, 9, 14).addMSecs(59'500));
    // The jump leaves half a second until the reminder. recheck() makes the centre look at the
    // moved clock instead of waiting out the old quarter of an hour.
    desktop->recheck();
    ASSERT_TRUE(waitUntil([&] { return service.calls().size() == 2; }, 5000));
    const int second = service.calls().last().toObject().value(u"id"_s).toInt();
    QSignalSpy reveal(scheduler.get(), &ReminderScheduler::revealTask);
    service.invoke(second, u"default"_s);
    ASSERT_TRUE(waitUntil([&] { return reveal.count() == 1; }, 5000));
    const QVariantMap object = reveal.first().first().toMap();
    EXPECT_EQ(object.value(u"id"_s).value<QUuid>(), id);
    // Lines count from zero: the heading is 0, the to-do 1.
    EXPECT_EQ(object.value(u"line"_s).toInt(), 1);

    // Ticking the to-do closes its notification on the desktop.
    const int beforeTick = rebuilds;
    store->toggleTask(id, 1);
    ASSERT_TRUE(waitRebuilds(beforeTick));
    // The closing travels over the bus, so the end of the rebuild is not enough and it gets a wait
    // of its own.
    ASSERT_TRUE(waitUntil([&] { return service.closed().size() == 2; }, 5000));
    EXPECT_EQ(service.closed().last().toInt(), second);
    EXPECT_TRUE(desktop->delivered().isEmpty());
}

TEST_F(ReminderDBus, AServiceWithoutButtonsOrSoundsGetsThePlainFormAndTheProgramRings)
{
    // Replaces the set from SetUp: no buttons, no sounds, but a body that may hold markup. It
    // comes before start(), as the reminder is due a second after the clock is set.
    service.reset({u"body"_s, u"body-markup"_s});
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(59'000));
    openOnDesktop({{u"plans.md"_s, u"# Tom & <Jerry>\n"_s + remindLine(u"Call Bob"_s, 9, 0) + u"\n"_s}});
    start();
    QStringList played;
    // The scheduler installs the program's own player at start; this one records.
    desktop->setSoundPlayer([&](const NotificationRequest &r) { played.append(r.soundFile); });
    ASSERT_TRUE(waitUntil([&] { return !service.calls().isEmpty(); }, 5000));
    const QJsonObject call = service.calls().first().toObject();
    EXPECT_TRUE(call.value(u"actions"_s).toArray().isEmpty());
    // A body read as markup gets the title's "&" and "<" as text.
    EXPECT_EQ(call.value(u"body"_s).toString(), u"Tom &amp; &lt;Jerry&gt;"_s);
    const QJsonObject hints = call.value(u"hints"_s).toObject();
    EXPECT_FALSE(hints.contains(u"sound-file"_s));
    EXPECT_EQ(hints.value(u"urgency"_s).toInt(), 2);
    // One ring only: the program's own player takes the place of the absent sound hint.
    ASSERT_EQ(played.size(), 1);
    EXPECT_TRUE(played.first().endsWith(u"/Alarm-chime.wav"_s));
}
