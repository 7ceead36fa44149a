// A cooking timer's notification through the session bus to the fake
// notification service (tests/Reminders/dbus-check.sh starts both on a
// private bus): it is shown when the timer ends, after the cooking mode closed.

#include "CookingFixture.h"

#include "Kitchen/CookingSheet.h"
#include "Platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Makes a blocking call to the fake service and parses the JSON text it answers with. A failed
// call gives an empty reply, which reads as an empty array, just like a service that was shown
// nothing.
QJsonArray calls()
{
    QDBusInterface control(u"org.freedesktop.Notifications"_s, u"/fake"_s, u"fm.dask.wenk.FakeNotifications"_s);
    const QDBusReply<QString> reply = control.call(u"Calls"_s);
    return QJsonDocument::fromJson(reply.value().toUtf8()).array();
}

using CookingDBus = CookingFixture;

TEST_F(CookingDBus, AOneSecondTimerIsNotifiedOnceAfterTheCookingModeClosed)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under tests/Reminders/dbus-check.sh";
    // A connected bus does not mean that the fake has claimed its name yet, so up to ten seconds
    // are allowed for that.
    ASSERT_TRUE(waitUntil(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QString::fromUtf16(DesktopNotifications::service));
        },
        10000));
    DesktopNotifications desktop(QDBusConnection::sessionBus(), false);
    setRecipe(recipeText(u"Tea"_s, {u"1 tea bag"_s}, {u"Let it rest for 1 sec."_s, u"Drink."_s}));

    // The local variable hides the fixture method of the same name, hence the explicit this.
    CookingModel::Options options = this->options();
    // The real notification centre takes the fake's place. It lives on the stack beyond the delete
    // of the sheet, so the request filed by the timer can outlast the sheet.
    options.center = &desktop;
    auto *sheet = new CookingSheet(*store, *reader, noteID, Theme::paper(), std::move(options));
    sheet->open();
    sheet->model().toggleTimer(0);
    ASSERT_EQ(desktop.pendingRequests().size(), 1);
    sheet->reject();
    delete sheet;
    EXPECT_TRUE(calls().isEmpty()) << "nothing before the second is up";

    ASSERT_TRUE(waitUntil([] { return !calls().isEmpty(); }, 5000));
    // Waits well past the first notification, so that a repeated one would show up in the count.
    spin(1500);
    const QJsonArray shown = calls();
    ASSERT_EQ(shown.size(), 1);
    const QJsonObject call = shown.first().toObject();
    EXPECT_EQ(call.value(u"summary"_s).toString(), u"Timer done"_s);
    EXPECT_EQ(call.value(u"body"_s).toString(), u"Tea — step 1"_s);
    EXPECT_EQ(chimes, 0) << "the closed cooking mode rings no chime of its own";
    EXPECT_TRUE(desktop.pendingRequests().isEmpty());
}

} // namespace
