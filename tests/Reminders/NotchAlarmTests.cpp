/*
 * Drives the reminder panel through present, hover, act and notesChanged, with the services around
 * it replaced by the recorders in Fakes. Delays are set to between 35 and 150 ms, and the tests
 * either spin the event loop for a fixed time or wait for a condition. The first tests create no
 * window and look at the model alone, while the NotchPanelTest ones build the panel, click its
 * buttons and save pictures. Fakes has to be declared before the alarm, since the services point
 * back into it.
 */
#include "Reminders/NotchAlarm.h"
#include "Reminders/NotchPanel.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Makes a reminder with a fresh note id on each call, so two calls with the same key give two
// different reminders. A test that means the same row twice must reuse the object. Empty text
// falls back to the key.
DueReminder reminder(const QString &key, const QString &text = QString(), const QString &title = u"Casa"_s)
{
    DueReminder r;
    r.noteID = QUuid::createUuid();
    r.key = key;
    r.id = r.noteID.toString(QUuid::WithoutBraces).toUpper() + u"|"_s + key;
    r.text = text.isEmpty() ? key : text;
    r.noteTitle = title;
    r.date = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
    return r;
}

// The panel's collaborators, recorded.
struct Fakes {
    int rings = 0;
    int stops = 0;
    // An invalid QVariant means the setting is absent, which is the starting case.
    QVariant notch;
    QSet<QString> pending;
    QList<std::pair<ReminderAction, QString>> performed;
    QStringList syncs;
    // One screen of 1440 by 900 without a notch, whose top 25 are not available to windows.
    QList<NotchScreen> screens{NotchScreen{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875), 0, {}, {}}};
    bool placeable = true;

    // The lambdas read the members when they are called, so a test can change pending, notch or
    // screens after the alarm is built. They capture this, so the Fakes object must neither move
    // nor go away before the alarm.
    NotchAlarm::Services services(bool window)
    {
        NotchAlarm::Services s;
        s.ring = [this] { ++rings; };
        s.stopSound = [this] { ++stops; };
        // Only the id decides here; the date is ignored.
        s.isStillPending = [this](const QString &id, const QDateTime &) { return pending.contains(id); };
        s.perform = [this](ReminderAction a, const DueReminder &r) { performed.append({a, r.key}); };
        s.syncSoon = [this](const QString &reason) { syncs.append(reason); };
        s.notchSetting = [this] { return notch; };
        s.screens = [this] { return screens; };
        s.primaryScreen = [] { return std::optional<int>(); };
        s.canPlaceWindow = [this] { return placeable; };
        s.createWindow = window;
        return s;
    }
};

// The waits in the tests are chosen against these numbers. A spin of 100 must stay below shrinkMs,
// and spins of 15 below pruneDebounceMs, so changing a value here means checking the spins too.
NotchAlarm::Timing quick()
{
    NotchAlarm::Timing t;
    t.pollMs = 60;
    t.pruneDebounceMs = 40;
    t.shrinkMs = 150;
    t.dismissMs = 45;
    t.leaveMs = 80;
    t.completeDelayMs = 35;
    return t;
}

} // namespace

TEST(NotchAlarm, SettingAndScreenDecideWhetherItTakesReminders)
{
    // Only a real boolean false turns the panel down: an absent setting and the text "false" both
    // count as on. Without a screen, or where windows cannot be placed, the reminders are refused
    // whatever the setting.
    struct Case {
        const char *name;
        QVariant setting;
        bool screen;
        bool placeable;
        bool taken;
    } cases[] = {
        {"absent", QVariant(), true, true, true},
        {"true", QVariant(true), true, true, true},
        {"false", QVariant(false), true, true, false},
        {"false as text", QVariant(u"false"_s), true, true, true},
        {"no screen", QVariant(), false, true, false},
        {"cannot place", QVariant(), true, false, false},
    };
    for (const Case &c : cases) {
        Fakes fakes;
        fakes.notch = c.setting;
        fakes.placeable = c.placeable;
        if (!c.screen) fakes.screens.clear();
        NotchAlarm alarm(fakes.services(false), quick());
        // A refusal must leave no trace: present returns false, nothing rings, no row is added and
        // the state stays Hidden.
        EXPECT_EQ(alarm.present({reminder(u"a"_s)}), c.taken) << c.name;
        EXPECT_EQ(fakes.rings, c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(alarm.model().items().size(), c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(alarm.model().state(), c.taken ? NotchState::Expanded : NotchState::Hidden) << c.name;
    }
}

TEST(NotchAlarm, PresentingAppendsOnceRingsAgainAndShrinksWhenIdle)
{
    Fakes fakes;
    NotchAlarm alarm(fakes.services(false), quick());
    const DueReminder a = reminder(u"a"_s), b = reminder(u"b"_s);
    ASSERT_TRUE(alarm.present({a}));
    // The same reminder again adds no row but still rings, which is why three presents give two
    // rows and three rings.
    ASSERT_TRUE(alarm.present({a}));
    EXPECT_EQ(alarm.model().items().size(), 1);
    EXPECT_TRUE(alarm.model().ringing());

    test::spin(100); // most of the way to the shrink
    ASSERT_TRUE(alarm.present({b}));
    EXPECT_EQ(alarm.model().items(), (QList<DueReminder>{a, b}));
    EXPECT_EQ(fakes.rings, 3);
    // About 200 ms have now passed since the first presents, more than the 150 of shrinkMs, but
    // only about 100 since the last one.
    test::spin(100); // the second present re-armed the shrink
    EXPECT_EQ(alarm.model().state(), NotchState::Expanded);
    ASSERT_TRUE(test::waitUntil([&] { return alarm.model().state() == NotchState::Compact; }, 1000));
    EXPECT_FALSE(alarm.model().ringing());
    EXPECT_EQ(fakes.stops, 0); // shrinking leaves the sound alone
}

TEST(NotchAlarm, HoverKeepsItOpenAndLeavingShrinksLater)
{
    Fakes fakes;
    NotchAlarm alarm(fakes.services(false), quick());
    alarm.present({reminder(u"a"_s)});
    // Hovering silences the alarm: ringing ends and stopSound is called once, while the rows stay.
    alarm.hover(true);
    EXPECT_FALSE(alarm.model().ringing());
    EXPECT_EQ(fakes.stops, 1);
    test::spin(250); // past the shrink: hovered, so it stays
    EXPECT_EQ(alarm.model().state(), NotchState::Expanded);

    // Started before hover(false), so it never shows less time than the pause has run. The state
    // below is read before this timer is, so a value under 80 means the reading fell within the
    // pause.
    QElapsedTimer left;
    left.start();
    alarm.hover(false);
    test::spin(30);
    // Only while within the pause: a busy machine may spin far longer.
    if (const NotchState state = alarm.model().state(); left.elapsed() < quick().leaveMs) {
        EXPECT_EQ(state, NotchState::Expanded);
    }
    ASSERT_TRUE(test::waitUntil([&] { return alarm.model().state() == NotchState::Compact; }, 1000));

    alarm.hover(true);
    EXPECT_EQ(alarm.model().state(), NotchState::Expanded);
    // Coming back within the pause keeps it open.
    alarm.hover(false);
    alarm.hover(true);
    // 150 ms is well past the 80 of leaveMs, so a shrink left over from hover(false) would show up
    // here.
    test::spin(150);
    EXPECT_EQ(alarm.model().state(), NotchState::Expanded);
}

TEST(NotchAlarm, PruneKeepsPendingAndSampleRowsAndHidesWhenNoneStand)
{
    Fakes fakes;
    NotchAlarm alarm(fakes.services(false), quick());
    const DueReminder a = reminder(u"a"_s), b = reminder(u"b"_s);
    DueReminder sample = reminder(u"s"_s);
    // This id is never put into pending, yet the row must stay: its form marks it as a sample.
    sample.id = u"test-1"_s;
    fakes.pending = {a.id, b.id};
    alarm.present({a, b, sample});

    // Notes keep changing: nothing is pruned until they settle.
    fakes.pending = {b.id};
    // The four rounds take at least 60 ms, more than the 40 of pruneDebounceMs. The rows survive
    // only because each call starts the wait afresh.
    for (int i = 0; i < 4; ++i) {
        alarm.notesChanged();
        test::spin(15);
    }
    EXPECT_EQ(alarm.model().items().size(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return alarm.model().items().size() == 2; }, 1000));
    EXPECT_EQ(alarm.model().items(), (QList<DueReminder>{b, sample}));

    // Sample rows survive every prune.
    fakes.pending.clear();
    alarm.notesChanged();
    // Long enough for the 40 ms wait to end, so the prune has run before the rows are read.
    test::spin(100);
    EXPECT_EQ(alarm.model().items(), (QList<DueReminder>{sample}));
    EXPECT_NE(alarm.model().state(), NotchState::Hidden);
}

TEST(NotchAlarm, ActionsReachTheSchedulerAndTheLastRowHides)
{
    Fakes fakes;
    NotchAlarm alarm(fakes.services(false), quick());
    const DueReminder a = reminder(u"a"_s), b = reminder(u"b"_s), c = reminder(u"c"_s);
    alarm.present({a, b, c});

    // Acting on one row removes it at once, passes the action on and ends the ringing for the rows
    // that remain.
    alarm.act(ReminderAction::snooze60, b);
    EXPECT_EQ(fakes.performed, (QList<std::pair<ReminderAction, QString>>{{ReminderAction::snooze60, u"b"_s}}));
    EXPECT_EQ(alarm.model().items(), (QList<DueReminder>{a, c}));
    EXPECT_FALSE(alarm.model().ringing());

    // Closing a row asks the scheduler for nothing.
    alarm.act(std::nullopt, a);
    EXPECT_EQ(fakes.performed.size(), 1);
    alarm.act(std::nullopt, c);
    EXPECT_EQ(alarm.model().state(), NotchState::Hidden);
    EXPECT_EQ(fakes.performed.size(), 1);
    // The state is Hidden right away, but the rows may be cleared later, so emptiness is waited
    // for.
    EXPECT_TRUE(test::waitUntil([&] { return alarm.model().items().isEmpty(); }, 1000));

    // "Open" hides the panel first; a present within the fade keeps the new rows.
    alarm.present({a, b});
    alarm.act(ReminderAction::open, a);
    EXPECT_EQ(alarm.model().state(), NotchState::Hidden);
    // Row a went with its action and b was still held, so the new row joins b.
    alarm.present({c});
    // 120 ms outlasts the 45 of dismissMs. If present did not call off the pending clearing, b and
    // c would be gone by now.
    test::spin(120);
    EXPECT_EQ(alarm.model().items(), (QList<DueReminder>{b, c}));
    EXPECT_EQ(alarm.model().state(), NotchState::Expanded);
}

TEST(NotchAlarm, PollAsksForSyncWhileRowsShow)
{
    Fakes fakes;
    NotchAlarm alarm(fakes.services(false), quick());
    alarm.present({reminder(u"a"_s)});
    // With a poll every 60 ms, two requests are due after about 120 ms.
    ASSERT_TRUE(test::waitUntil([&] { return fakes.syncs.size() >= 2; }, 1000));
    EXPECT_EQ(fakes.syncs.first(), u"notch"_s);
    alarm.act(std::nullopt, alarm.model().items().first());
    // The first spin lets a poll already under way finish before the count is taken. The second
    // spans more than three poll intervals, in which the count must not move.
    test::spin(200);
    const qsizetype after = fakes.syncs.size();
    test::spin(200);
    EXPECT_EQ(fakes.syncs.size(), after);
}

class NotchPanelTest : public ::testing::Test {
protected:
    Fakes fakes;
};

TEST_F(NotchPanelTest, RowsButtonsAndMore)
{
    NotchAlarm alarm(fakes.services(true), quick());
    const DueReminder items[] = {reminder(u"a"_s, u"Llamar al fontanero"_s), reminder(u"b"_s), reminder(u"c"_s), reminder(u"d"_s)};
    alarm.present(QList<DueReminder>(std::begin(items), std::end(items)));
    NotchPanel *panel = alarm.panel();
    ASSERT_NE(panel, nullptr);
    // Jumps to the end of the opening animation, so that sizes and positions are final when they
    // are checked.
    panel->finishAnimations();
    // Centred across the screen: (1440 - 470) / 2 is 485. The top is the 25 that are not available
    // plus a gap of 6.
    EXPECT_EQ(panel->geometry(), QRect(485, 31, 470, 320));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // At most three rows are built; the fourth reminder appears only in the "1 more" label.
    ASSERT_EQ(panel->rows().size(), 3);
    EXPECT_EQ(panel->moreLabel()->text(), u"1 more"_s);
    // The height is 54 * 3.5 + 6 + 18 = 213: three rows and half a row more, plus the space above
    // and below.
    EXPECT_EQ(panel->shapeRect().size(), QSizeF(450, 54 * 3.5 + 6 + 18));

    // The clear part of the window takes no clicks.
    EXPECT_TRUE(panel->mask().contains(QPoint(235, 100)));
    EXPECT_FALSE(panel->mask().contains(QPoint(5, 300)));
    EXPECT_FALSE(panel->mask().contains(QPoint(235, 300)));

    // Snooze clicked: ten minutes. The check circle strikes at once and completes a moment later.
    NotchRow *first = panel->rows().first();
    QTest::mouseClick(first->snoozeButton(), Qt::LeftButton);
    ASSERT_EQ(fakes.performed.size(), 1);
    EXPECT_EQ(fakes.performed.first(), std::make_pair(ReminderAction::snooze10, u"a"_s));

    // Snoozing removed row a, so the rows are fetched again; the first one is now b.
    NotchRow *row = panel->rows().first();
    QTest::mouseClick(row->checkButton(), Qt::LeftButton, {}, QPoint(11, 11));
    EXPECT_TRUE(row->ticked());
    // Still one: the tick is shown at once, but the action waits for completeDelayMs.
    EXPECT_EQ(fakes.performed.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return fakes.performed.size() == 2; }, 1000));
    EXPECT_EQ(fakes.performed.last().first, ReminderAction::complete);

    // The corner of the check button's square is outside its circle.
    NotchRow *next = panel->rows().first();
    QTest::mouseClick(next->checkButton(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(next->ticked());
}

TEST_F(NotchPanelTest, Screenshots)
{
    NotchAlarm alarm(fakes.services(true), quick());
    DueReminder one = reminder(u"a"_s, u"Llamar al fontanero"_s, u"Casa"_s);
    DueReminder two = reminder(u"b"_s, u"Pagar seguro del coche"_s, u"Papeles"_s);
    alarm.present({one, two});
    NotchPanel *panel = alarm.panel();
    panel->finishAnimations();
    // Renders the panel into an image over a plain background and saves it under the given name.
    // Animations are finished first so that the picture shows a settled state.
    const auto shot = [&](const QString &name) {
        panel->finishAnimations();
        QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xE8, 0xE6, 0xE1));
        // The whole window, not only its masked shape, so the picture shows where the shape sits.
        const QRegion mask = panel->mask();
        // The mask is saved and put back because it decides which points of the window take
        // clicks, and a row is clicked between two pictures.
        panel->clearMask();
        // DrawChildren alone leaves out the window background, so the fill shows around the shape.
        panel->render(&image, {}, QRegion(panel->rect()), QWidget::DrawChildren);
        panel->setMask(mask);
        EXPECT_TRUE(image.save(test::screenshotFolder() + u"/alarm-"_s + name + u".png"_s));
    };
    shot(u"expanded"_s);
    // The picture follows without a spin in between, because the ticked row leaves once
    // completeDelayMs has passed.
    QTest::mouseClick(panel->rows().first()->checkButton(), Qt::LeftButton, {}, QPoint(11, 11));
    shot(u"ticked"_s);
    // 80 ms outlasts the 35 of completeDelayMs, so the ticked row is gone and the three new ones
    // bring the total to four.
    test::spin(80);
    alarm.present({reminder(u"c"_s, u"Renew passport"_s, u"Papeles"_s), reminder(u"d"_s, u"Water the plants"_s),
                   reminder(u"e"_s, u"Call Ana"_s)});
    shot(u"four"_s);
    alarm.hover(false);
    // Sets the state on the model directly instead of waiting for the shrink.
    alarm.model().setState(NotchState::Compact);
    shot(u"compact"_s);
}
