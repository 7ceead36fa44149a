/*
 * Follows reminders from the to-do lines of notes to requests, notifications, the alarm inside the
 * program and back into the file, with a fake notification centre and a clock the tests set. A
 * rebuild turns upcoming reminders into requests; when their minute comes the centre shows them
 * unless a presenter took them, and perform() writes the answer into the note. Rebuilds finish
 * later, in the event loop, so tests read the fixture's counters before a change and wait for them
 * to move on. The clock keeps running in real time, so a start just before nine lets a reminder
 * truly fall due. A presenter is installed before start().
 */
#include "ReminderFixture.h"

#include "Model/TaskTestSupport.h"
#include "Reminders/AlarmLook.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;


using ReminderGathering = ReminderFixture;

// The scheduler is asked directly, without start(): dueReminders() takes its moment as an argument
// and needs no rebuild first.
TEST_F(ReminderGathering, DueRemindersAreTheUndoneOnesAfterSinceByTime)
{
    writeFile(path(u"archive/.keep"_s), "");
    openLibrary({
        {u"a.md"_s, (u"# Alpha\n"_s + remindLine(u"Late"_s, 10, 0) + u"\n"_s + remindLine(u"Early"_s, 9, 0) + u"\n"_s
                     + u"- [x] Done @remind(2026-12-15 09:00)\n- [ ] No reminder\n"_s + remindLine(u"Same"_s, 9, 30))},
        {u"b.md"_s, u"# Beta\n"_s + remindLine(u"Also nine thirty"_s, 9, 30) + u"\n- [ ] @remind(2026-12-15 11:00)\n"_s},
    });
    // Of the seven to-dos five remain: the ticked one and the one without a marker drop out.
    const QList<DueReminder> due = scheduler->dueReminders(at(2026, 12, 15, 8, 0));
    QStringList texts;
    for (const DueReminder &r : due) texts.append(r.text + u" "_s + r.date.toString(u"HH:mm"_s));
    // Equal times keep the store's order of notes, then the lines' order.
    const Note &a = noteNamed(u"a.md"_s);
    // The store decides which note comes first, so the expectation is built from its order instead
    // of assuming that a.md leads.
    const bool aFirst = store->notes().indexOf(a) < store->notes().indexOf(noteNamed(u"b.md"_s));
    const QString nineThirty = aFirst ? u"Same 09:30|Also nine thirty 09:30"_s : u"Also nine thirty 09:30|Same 09:30"_s;
    EXPECT_EQ(texts.join(u'|'), u"Early 09:00|"_s + nineThirty + u"|Late 10:00|To-do 11:00"_s);

    const DueReminder &early = due.first();
    // The id is the note's UUID in capitals without braces, a bar and the to-do's text. It holds
    // no time, so a moved reminder keeps its id.
    EXPECT_EQ(early.id, a.id.toString(QUuid::WithoutBraces).toUpper() + u"|Early"_s);
    EXPECT_EQ(early.noteID, a.id);
    EXPECT_EQ(early.key, u"Early"_s);
    EXPECT_EQ(early.noteTitle, u"Alpha"_s);
    // The presented key adds the time in UTC: nine in Berlin in December is 08:00 +0000. The same
    // to-do at another time therefore gets another key.
    EXPECT_EQ(early.presentedKey(), early.id + u"@2026-12-15 08:00:00 +0000"_s);
    // A box with only a reminder has an empty key.
    EXPECT_TRUE(due.last().id.endsWith(u'|'));

    // Exactly at `since` is not due, a minute earlier is.
    EXPECT_EQ(scheduler->dueReminders(at(2026, 12, 15, 9, 0)).size(), 4);
    EXPECT_EQ(scheduler->dueReminders(at(2026, 12, 15, 8, 59)).size(), 5);

    // Archived and trashed notes ring no more.
    QList<Note> notes = store->notes();
    // Works on a copy and hands it back whole. `a` refers to the note from before the exchange, so
    // it is not read again after setNotes().
    for (Note &note : notes)
        if (note.id == a.id) note.trashed = true;
    store->setNotes(notes);
    // Beta's two are left, at 09:30 and 11:00.
    EXPECT_EQ(scheduler->dueReminders(at(2026, 12, 15, 8, 0)).size(), 2);
}

// isStillPending() takes an id and a time, as a notification carries them, and looks for an undone
// to-do that fits both.
TEST_F(ReminderGathering, StillPendingFollowsTheToDo)
{
    openLibrary({{u"a.md"_s, u"# A\n"_s + remindLine(u"Call"_s, 9, 0) + u"\n"_s + remindLine(u"Call"_s, 10, 0)
                                + u"\n- [ ] @remind(2026-12-15 11:00)\n"_s}});
    const Note &note = noteNamed(u"a.md"_s);
    const QString noteID = note.id.toString(QUuid::WithoutBraces).toUpper();
    const QString id = noteID + u"|Call"_s;
    const QDateTime nine = at(2026, 12, 15, 9, 0);
    const QDateTime ten = at(2026, 12, 15, 10, 0);
    struct Case {
        QString id;
        QDateTime date;
        bool pending;
    };
    // Times agree when they differ by less than a second: 999 ms either way passes, one full
    // second does not. An id without a bar, without a note, with a broken UUID or with an unknown
    // one is answered with false.
    const Case cases[] = {
        {id, nine, true},
        {id, nine.addMSecs(999), true},
        {id, nine.addMSecs(-999), true},
        {id, nine.addSecs(1), false},
        // Two to-dos with the same text keep their own reminders.
        {id, ten, true},
        {id, at(2026, 12, 15, 9, 30), false},
        // A box with only a reminder stands too.
        {noteID + u"|"_s, at(2026, 12, 15, 11, 0), true},
        {noteID, nine, false},
        {u"|Call"_s, nine, false},
        {u"not-a-uuid|Call"_s, nine, false},
        {QUuid::createUuid().toString(QUuid::WithoutBraces) + u"|Call"_s, nine, false},
        {noteID + u"|Other"_s, nine, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheduler->isStillPending(c.id, c.date), c.pending) << c.id.toStdString() << " " << c.date.toString().toStdString();

    // Ticking the ten o'clock one ends it alone.
    store->toggleTask(note.id, 2);
    EXPECT_FALSE(scheduler->isStillPending(id, ten));
    EXPECT_TRUE(scheduler->isStillPending(id, nine));
}

using ReminderRebuilds = ReminderFixture;

// Covers an edit that concerns no reminder: the store announces it, the scheduler rebuilds, and
// the rebuild finds that the requests it has are still right.
TEST_F(ReminderRebuilds, TypingWithoutRemindersRebuildsOnceAndLeavesTheRequests)
{
    clock.set(at(2026, 12, 15, 8, 0));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}, {u"plain.md"_s, u"# Plain\n"_s}});
    start();
    ASSERT_EQ(center.pendingRequests().size(), 1);
    // Read once start() has settled, so the counts below measure the typing alone.
    const int before = rebuilds;
    const int changes = pendingChanges;

    const QUuid plain = noteNamed(u"plain.md"_s).id;
    QString text = u"# Plain\n"_s;
    for (const char16_t c : u"hello") {
        text += QChar(c);
        store->edit(plain, text);
        // Much shorter than the rebuild's delay, so each edit falls into the wait begun by the one
        // before.
        spin(150);
    }
    QElapsedTimer sinceLastKey;
    // Started after the last pause, so the last key lies a further 150 ms back and the bound below
    // is on the strict side.
    sinceLastKey.start();
    ASSERT_TRUE(waitRebuilds(before));
    // The store announces typing after its own pause; the rebuild waits 1.0 s more.
    EXPECT_GE(sinceLastKey.elapsed(), 1000);
    // Longer than the delay, so a second rebuild still on its way would be counted.
    spin(1500);
    EXPECT_EQ(rebuilds, before + 1);
    // No pendingChanged at all: the request was left alone, not taken away and added again.
    EXPECT_EQ(pendingChanges, changes);
    EXPECT_EQ(center.pendingRequests().size(), 1);
}

TEST_F(ReminderRebuilds, MovingAReminderReplacesEveryRequest)
{
    clock.set(at(2026, 12, 15, 8, 0));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0) + u"\n"_s + remindLine(u"Mail"_s, 10, 0)}});
    start();
    EXPECT_EQ(pendingTimes(), (QStringList{u"09:00"_s, u"10:00"_s}));
    const NotificationRequest call = center.pendingRequests().first();
    EXPECT_EQ(call.title, u"Call"_s);
    EXPECT_EQ(call.body, u"R"_s);
    EXPECT_EQ(call.category, u"task"_s);
    EXPECT_TRUE(call.timeSensitive);
    // The key and the time travel with the request, so that an answer given much later can find
    // its to-do again.
    EXPECT_EQ(call.userInfo.value(u"key"_s), u"Call"_s);
    // Seconds since the epoch as a floating-point number, the form that readResponse() takes back.
    EXPECT_EQ(call.userInfo.value(u"at"_s).toDouble(), double(at(2026, 12, 15, 9, 0).toSecsSinceEpoch()));
    EXPECT_TRUE(call.soundFile.endsWith(u"Alarm-chime.wav"_s));

    const int before = rebuilds;
    const int changes = pendingChanges;
    const Note &note = noteNamed(u"r.md"_s);
    store->updateText(note.id, u"# R\n"_s + remindLine(u"Call"_s, 9, 30) + u"\n"_s + remindLine(u"Mail"_s, 10, 0), true);
    ASSERT_TRUE(waitRebuilds(before));
    // More, not an exact number, since a replacement may announce removals and additions
    // separately.
    EXPECT_GT(pendingChanges, changes);
    // Mail did not move but must still be there after the replacement.
    EXPECT_EQ(pendingTimes(), (QStringList{u"09:30"_s, u"10:00"_s}));
}

TEST_F(ReminderRebuilds, KeepsTheSixtyEarliest)
{
    clock.set(at(2026, 12, 15, 8, 0));
    QString text = u"# Many\n"_s;
    // Tasks 0 to 59 fall at 09:00 to 09:59. For 60 the hour is 9 + 60 / 60 = 10 and the minute 60
    // % 60 = 0, so it is the latest, at 10:00.
    for (int i = 0; i < 61; ++i) text += remindLine(u"Task %1"_s.arg(i), 9 + i / 60, i % 60) + u"\n"_s;
    openLibrary({{u"many.md"_s, text}});
    start();
    // The cut goes by time: of 61 upcoming reminders the one at 10:00 is left out.
    ASSERT_EQ(center.pendingRequests().size(), 60);
    for (const NotificationRequest &r : center.pendingRequests()) EXPECT_NE(r.title, u"Task 60"_s);
}

// A request holds the sound file it was made with, so another sound has to replace the requests
// already waiting although no note has changed.
TEST_F(ReminderRebuilds, AnotherSoundOrThemeReplacesEveryRequest)
{
    clock.set(at(2026, 12, 15, 8, 0));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    start();
    struct Case {
        QString key;
        QVariant value;
        bool rebuilds;
    };
    // The rows run in order on one scheduler. The second "alarmSound" row starts from the harp of
    // the first, and the last row leaves the system sound for the check after the loop.
    const Case cases[] = {
        {u"alarmSound"_s, u"harp"_s, true},
        {u"editorFontSize"_s, 18, false},
        {u"theme"_s, u"ember"_s, true},
        {u"alarmSound"_s, u"system"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const int before = rebuilds;
        const int changes = pendingChanges;
        defaults->set(c.key, c.value);
        if (c.rebuilds) {
            ASSERT_TRUE(waitRebuilds(before));
            EXPECT_GT(pendingChanges, changes); // every request replaced
        } else {
            // Nothing signals that a rebuild did not happen, so the event loop runs for a moment
            // and the count must stay.
            spin(200);
            EXPECT_EQ(rebuilds, before);
        }
        ASSERT_EQ(center.pendingRequests().size(), 1);
    }
    // The system sound is the desktop's own notification sound.
    EXPECT_EQ(center.pendingRequests().first().soundFile, QString());
}

TEST_F(ReminderRebuilds, ARebuildReplacesOnlyTheRemindersOwnRequests)
{
    clock.set(at(2026, 12, 15, 8, 0));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    NotificationRequest timer;
    timer.key = u"cook-0F8C2A1E-7B3D-4E59-9A61-2C4D5E6F7A8B-2"_s;
    timer.title = u"Timer done"_s;
    timer.date = at(2026, 12, 15, 8, 12);
    // Added before start(), so the first rebuild too meets a request that is not the scheduler's
    // own.
    center.add(timer);
    start();
    ASSERT_EQ(center.pendingRequests().size(), 2);

    // A rebuild that replaces everything of its own leaves the timer's request.
    QSignalSpy changes(&center, &NotificationCenter::pendingChanged);
    const int before = rebuilds;
    // Replaces even requests that have not changed, unlike the rebuild after an edit that touches
    // no reminder.
    scheduler->rescheduleAll();
    ASSERT_TRUE(waitRebuilds(before));
    EXPECT_GE(changes.count(), 2) << "the reminder's request was taken away and added again";
    QStringList titles;
    for (const NotificationRequest &r : center.pendingRequests()) titles.append(r.title);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{u"Call"_s, u"Timer done"_s}));
}

TEST_F(ReminderRebuilds, DeniedAddsNothingUntilTheServiceAppears)
{
    clock.set(at(2026, 12, 15, 8, 0));
    // The fake centre gives this answer each time it is asked. It is set before start(), whose
    // rebuild asks for the first time.
    center.allow = false;
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    start();
    // A refused rebuild still finishes and is counted, which is why start() returns; it just adds
    // no request.
    EXPECT_EQ(center.asked, 1);
    EXPECT_TRUE(center.pendingRequests().isEmpty());

    // A "no" is not kept: the next rebuild asks again.
    const int before = rebuilds;
    scheduler->requestReschedule();
    ASSERT_TRUE(waitRebuilds(before));
    EXPECT_EQ(center.asked, 2);
    EXPECT_TRUE(center.pendingRequests().isEmpty());

    center.allow = true;
    // The test does not call the scheduler here: the centre's signal alone has to set off the
    // rebuild.
    center.appear();
    // `before` was read ahead of the previous rebuild, so one is added to wait for the rebuild
    // after it.
    ASSERT_TRUE(waitRebuilds(before + 1));
    EXPECT_EQ(center.pendingRequests().size(), 1);
}

TEST_F(ReminderRebuilds, RebuildsRunOneAfterAnother)
{
    clock.set(at(2026, 12, 15, 8, 0));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    // While the first waits for its authorization, the second waits for it.
    scheduler->start();
    // No event loop has run since scheduler->start(), which is used in place of the fixture's
    // waiting start(). The fake centre answers through a zero timer, so the first rebuild is still
    // open here.
    scheduler->rescheduleAll();
    EXPECT_TRUE(scheduler->isRebuilding());
    // Asked once: the second rebuild has not begun its work.
    EXPECT_EQ(center.asked, 1);
    // Exactly two: the second is neither dropped nor merged into the first.
    ASSERT_TRUE(waitUntil([&] { return rebuilds == 2 && !scheduler->isRebuilding(); }, 5000));
    EXPECT_EQ(center.pendingRequests().size(), 1);
}

TEST_F(ReminderRebuilds, TickingClosesTheShownNotification)
{
    // 300 ms before nine, so the centre itself shows both soon after the start.
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(59'700));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0) + u"\n"_s + remindLine(u"Other"_s, 9, 0)}});
    start();
    ASSERT_TRUE(waitUntil([&] { return center.delivered().size() == 2; }, 3000));
    EXPECT_EQ(center.shown.size(), 2);
    // Both belong to the same minute and are shown in the order of their lines, so the first is
    // Call.
    const QString callKey = center.shown.first().key;

    const int before = rebuilds;
    // The rebuild after the tick compares the notifications on screen with the notes and hides the
    // one whose to-do is done.
    store->toggleTask(noteNamed(u"r.md"_s).id, 1);
    ASSERT_TRUE(waitRebuilds(before));
    EXPECT_EQ(center.hidden, QStringList{callKey});
    ASSERT_EQ(center.delivered().size(), 1);
    EXPECT_EQ(center.delivered().first().title, u"Other"_s);
}

using InAppAlarm = ReminderFixture;

namespace {

// One call of the presenter: what it was given, and when by the test's clock.
struct Presented {
    QList<DueReminder> reminders;
    QDateTime at;
};

} // namespace

// With a presenter the alarm inside the program goes first: the scheduler's timer offers the
// reminders shortly before their minute, ahead of the centre, and what the presenter takes is not
// notified.
TEST_F(InAppAlarm, RingsASecondEarlyAndIsNeverNotified)
{
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(58'000));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0) + u"\n"_s + remindLine(u"Mail"_s, 9, 0)}});
    QList<Presented> presented;
    // Returning true means that the whole list has been taken.
    scheduler->setPresenter([&](const QList<DueReminder> &list) {
        presented.append({list, clock.now()});
        return true;
    });
    start();
    ASSERT_TRUE(waitUntil([&] { return !presented.isEmpty(); }, 3000));
    const qint64 early = presented.first().at.msecsTo(at(2026, 12, 15, 9, 0));
    // The ring is meant for 08:59:59. The lower bound lets the timer be 200 ms late; more than
    // 1000 would mean that it rang too soon.
    EXPECT_GE(early, 800);
    EXPECT_LE(early, 1000);
    // Two in one minute: one list, in order.
    ASSERT_EQ(presented.first().reminders.size(), 2);
    EXPECT_EQ(presented.first().reminders[0].text, u"Call"_s);
    EXPECT_EQ(presented.first().reminders[1].text, u"Mail"_s);
    // The requests of the taken reminders are gone before nine comes.
    EXPECT_TRUE(center.pendingRequests().isEmpty());

    // Runs on past nine, to where the centre would have shown them.
    ASSERT_TRUE(waitUntil([&] { return clock.now() > at(2026, 12, 15, 9, 0).addMSecs(300); }, 3000));
    spin(100);
    EXPECT_TRUE(center.shown.isEmpty());
    EXPECT_EQ(presented.size(), 1);
}

TEST_F(InAppAlarm, ASnoozedReminderRingsAgain)
{
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(58'500));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    QList<Presented> presented;
    scheduler->setPresenter([&](const QList<DueReminder> &list) {
        presented.append({list, clock.now()});
        return true;
    });
    start();
    ASSERT_TRUE(waitUntil([&] { return presented.size() == 1; }, 3000));
    // A copy, because the next ring appends to the list this one lives in.
    const DueReminder first = presented.first().reminders.first();
    const int before = rebuilds;
    // Snoozes count from the clock, which stood at about 08:59:59 when the alarm rang. From nine
    // sharp, ten minutes on is 09:10 without doubt.
    clock.set(at(2026, 12, 15, 9, 0));
    scheduler->perform(ReminderAction::snooze10, first.noteID, first.key, first.date);
    ASSERT_TRUE(waitRebuilds(before));
    EXPECT_TRUE(readFile(path(u"r.md"_s)).contains("@remind(2026-12-15 09:10)"));

    clock.set(at(2026, 12, 15, 9, 9).addMSecs(58'500));
    // A running timer does not notice that the clock was moved, so it is armed again, now for the
    // half second until 09:09:59.
    scheduler->armTimer();
    ASSERT_TRUE(waitUntil([&] { return presented.size() == 2; }, 3000));
    // The same id with another time: having rung for nine must not silence it for 09:10.
    EXPECT_EQ(presented[1].reminders.first().id, first.id);
    EXPECT_EQ(presented[1].reminders.first().date, at(2026, 12, 15, 9, 10));
}

TEST_F(InAppAlarm, AWakeAfterTwoHoursRingsWhatFellDueInOneList)
{
    clock.set(at(2026, 12, 15, 8, 50));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"One"_s, 9, 0) + u"\n"_s + remindLine(u"Two"_s, 9, 30) + u"\n"_s
                                + remindLine(u"Three"_s, 10, 45) + u"\n"_s + remindLine(u"Later"_s, 12, 0)}});
    QList<Presented> presented;
    scheduler->setPresenter([&](const QList<DueReminder> &list) {
        presented.append({list, clock.now()});
        return true;
    });
    start();
    clock.set(at(2026, 12, 15, 10, 50));
    // Called by hand, as the timer knows nothing of the jump. It takes in everything from 09:00 to
    // 10:45, not just the current minute, and has called the presenter when it returns.
    scheduler->checkDue();
    ASSERT_EQ(presented.size(), 1);
    QStringList texts;
    for (const DueReminder &r : presented.first().reminders) texts.append(r.text);
    EXPECT_EQ(texts, (QStringList{u"One"_s, u"Two"_s, u"Three"_s}));
    EXPECT_TRUE(scheduler->isTimerArmed()); // for the noon one
}

TEST_F(InAppAlarm, ADeclinedReminderIsNotified)
{
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(58'500));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    int offers = 0;
    // Returning false declines the offer, which leaves the reminder to the centre at nine.
    scheduler->setPresenter([&](const QList<DueReminder> &) {
        ++offers;
        return false;
    });
    start();
    ASSERT_TRUE(waitUntil([&] { return center.shown.size() == 1; }, 4000));
    EXPECT_EQ(center.shown.first().title, u"Call"_s);
    // A declined offer must not be recorded as presented.
    EXPECT_TRUE(scheduler->presented().isEmpty());
    // At least one: the scheduler may offer from its timer and again when the notification is
    // about to be shown.
    EXPECT_GE(offers, 1);
}

TEST_F(InAppAlarm, TheLastMomentDecisionLooksBackForWhatThePanelMissed)
{
    // The timer slept through the reminder (a late wake): the notification's
    // minute finds it, and the panel takes it instead.
    clock.set(at(2026, 12, 15, 8, 50));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    int offers = 0;
    // Counts and accepts in one step: ++offers is above zero from the first call on.
    scheduler->setPresenter([&](const QList<DueReminder> &) { return ++offers > 0; });
    start();
    clock.set(at(2026, 12, 15, 9, 0).addSecs(20));
    // Runs the centre's check before the scheduler's timer has had a chance to fire. The due
    // request is put to the scheduler before it is shown, and that makes the single offer.
    center.recheck();
    EXPECT_EQ(offers, 1);
    EXPECT_TRUE(center.shown.isEmpty());

    // Another category is always shown.
    NotificationRequest other;
    other.key = u"x"_s;
    other.category = u"other"_s;
    // Let through although this presenter accepts whatever it is offered: the category is what
    // decides.
    EXPECT_TRUE(scheduler->shouldNotify(other));
}

using ReminderActionsTest = ReminderFixture;

TEST_F(ReminderActionsTest, ResponsesReadTheirActionNoteKeyAndTime)
{
    const QUuid id = QUuid::createUuid();
    // Builds an answer as a centre would deliver it and reads it back. readResponse() is static,
    // so no scheduler is made.
    const auto response = [&](const QString &action, const QVariantMap &info) {
        NotificationResponse r;
        r.actionIdentifier = action;
        r.request.userInfo = info;
        return ReminderScheduler::readResponse(r);
    };
    const QVariantMap info{{u"note"_s, id.toString(QUuid::WithoutBraces).toUpper()},
                           {u"key"_s, u"Call"_s},
                           {u"at"_s, 1765785600.0}};
    struct Case {
        QString action;
        ReminderAction expected;
    };
    // The plain press and an unknown identifier both mean open, which leaves the note as it is.
    for (const Case &c : {Case{u"snooze15"_s, ReminderAction::snooze15}, Case{u"complete"_s, ReminderAction::complete},
                          Case{u"default"_s, ReminderAction::open}, Case{u"bogus"_s, ReminderAction::open}}) {
        const auto read = response(c.action, info);
        EXPECT_EQ(read.action, c.expected) << c.action.toStdString();
        EXPECT_EQ(read.noteID, id);
        EXPECT_EQ(read.key, u"Call"_s);
        EXPECT_EQ(read.at, QDateTime::fromSecsSinceEpoch(1765785600));
    }
    // Each field fails on its own: a note that is no UUID and an absent time give no value, a key
    // that is a number gives an empty text.
    const auto broken = response(u"complete"_s, {{u"note"_s, u"nope"_s}, {u"key"_s, 3}});
    EXPECT_EQ(broken.noteID, std::nullopt);
    EXPECT_EQ(broken.key, QString());
    EXPECT_EQ(broken.at, std::nullopt);
}

TEST_F(ReminderActionsTest, RewritesTheReminderAndKeepsTheRestOfTheLine)
{
    struct Case {
        ReminderAction action;
        QDateTime now;
        QByteArray expected;
    };
    // Snoozes count from now, not from the reminder's 09:00, so 23:30 plus an hour crosses
    // midnight to 00:30. Tomorrow is the next calendar day at 09:00, even at ten past midnight.
    const Case cases[] = {
        {ReminderAction::snooze15, at(2026, 12, 15, 9, 0).addSecs(20), "@remind(2026-12-15 09:15)"},
        {ReminderAction::snooze10, at(2026, 12, 15, 9, 0), "@remind(2026-12-15 09:10)"},
        {ReminderAction::snooze60, at(2026, 12, 15, 23, 30), "@remind(2026-12-16 00:30)"},
        {ReminderAction::tomorrow, at(2026, 12, 15, 14, 5), "@remind(2026-12-16 09:00)"},
        {ReminderAction::tomorrow, at(2026, 12, 15, 0, 10), "@remind(2026-12-16 09:00)"},
    };
    openLibrary({{u"r.md"_s, u"# R\n- [ ] Call Bob @remind(2026-12-15 09:00) @every(week) @due(2026-12-20)\n"_s}});
    const QUuid id = noteNamed(u"r.md"_s).id;
    const QByteArray original = readFile(path(u"r.md"_s));
    QStringList reasons;
    QObject::connect(scheduler.get(), &ReminderScheduler::syncRequested, [&](const QString &r) { reasons.append(r); });
    for (const Case &c : cases) {
        SCOPED_TRACE(ReminderActions::rawValue(c.action).toStdString());
        // Each case rewrites the line, so the note is put back to its first text before the next
        // one.
        store->updateText(id, QString::fromUtf8(original), true);
        ASSERT_EQ(store->note(id)->tasks().first().remind, at(2026, 12, 15, 9, 0));
        clock.set(c.now);
        bool completed = false;
        scheduler->perform(c.action, id, u"Call Bob"_s, std::nullopt, [&] { completed = true; });
        // The notes are already loaded, so perform() has called back by the time it returns.
        EXPECT_TRUE(completed);
        const QByteArray file = readFile(path(u"r.md"_s));
        // Markers are written in their fixed order: reminder, due date, repeat.
        EXPECT_TRUE(file.contains(QByteArray(QByteArray("- [ ] Call Bob ") + c.expected + " @due(2026-12-20) @every(week)\n")))
            << file.constData();
        EXPECT_EQ(reasons.last(), u"reminder "_s + ReminderActions::rawValue(c.action));
    }
}

TEST_F(ReminderActionsTest, CompleteTicksOrRollsARepeatingToDoOn)
{
    clock.set(at(2026, 12, 15, 9, 0));
    openLibrary({{u"r.md"_s, u"# R\n- [ ] Water @remind(2026-12-15 09:00) @every(day)\n- [ ] Call @remind(2026-12-15 09:00)\n"_s}});
    const QUuid id = noteNamed(u"r.md"_s).id;
    scheduler->perform(ReminderAction::complete, id, u"Call"_s);
    // A to-do with @every is not ticked: it stays open and its reminder moves on by the interval,
    // here from the 15th to the 16th.
    scheduler->perform(ReminderAction::complete, id, u"Water"_s);
    const QByteArray file = readFile(path(u"r.md"_s));
    EXPECT_TRUE(file.contains("- [x] Call")) << file.constData();
    EXPECT_TRUE(file.contains("- [ ] Water @remind(2026-12-16 09:00) @every(day)")) << file.constData();
    // Done meanwhile: nothing left to complete, nothing written.
    scheduler->perform(ReminderAction::complete, id, u"Call"_s);
    // The whole file is compared, so a second complete that unticked Call or touched Water would
    // show.
    EXPECT_EQ(readFile(path(u"r.md"_s)), file);
}

TEST_F(ReminderActionsTest, TheSameTextTwiceActsOnTheOneOfThatMinute)
{
    clock.set(at(2026, 12, 15, 10, 0));
    const QString text = u"# R\n"_s + remindLine(u"Call"_s, 9, 0) + u"\n"_s + remindLine(u"Call"_s, 10, 0) + u"\n"_s;
    openLibrary({{u"r.md"_s, text}});
    const QUuid id = noteNamed(u"r.md"_s).id;
    // Both ring: requests are told apart by time.
    EXPECT_EQ(scheduler->dueReminders(at(2026, 12, 15, 8, 0)).size(), 2);
    start();
    EXPECT_TRUE(center.pendingRequests().isEmpty()); // both have passed at 10:00

    // The time picks the second Call. It is 10:00 now, so that one moves to 10:15 and the nine
    // o'clock line stays as it was.
    scheduler->perform(ReminderAction::snooze15, id, u"Call"_s, at(2026, 12, 15, 10, 0));
    QByteArray file = readFile(path(u"r.md"_s));
    EXPECT_TRUE(file.contains("Call @remind(2026-12-15 09:00)\n- [ ] Call @remind(2026-12-15 10:15)")) << file.constData();
    // Without a time, or a time that matches neither, the first.
    scheduler->perform(ReminderAction::complete, id, u"Call"_s, at(2026, 12, 15, 11, 0));
    // 11:00 fits neither 09:00 nor 10:15, so the tick went to the first Call in the note.
    file = readFile(path(u"r.md"_s));
    EXPECT_TRUE(file.contains("- [x] Call @remind(2026-12-15 09:00)\n- [ ] Call")) << file.constData();
}

TEST_F(ReminderActionsTest, ABoxWithOnlyAReminderRingsAndStays)
{
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(59'500));
    openLibrary({{u"r.md"_s, u"# R\n- [ ] @remind(2026-12-15 09:00)\n"_s}});
    start();
    ASSERT_TRUE(waitUntil([&] { return center.shown.size() == 1; }, 3000));
    // The to-do has no text, so the title falls back to a fixed word.
    EXPECT_EQ(center.shown.first().title, u"To-do"_s);
    // The next rebuild keeps it on screen.
    const int before = rebuilds;
    // A rebuild closes notifications whose to-do no longer stands. The empty key has to count as a
    // match there, or this one would vanish from the screen.
    scheduler->requestReschedule();
    ASSERT_TRUE(waitRebuilds(before));
    EXPECT_TRUE(center.hidden.isEmpty());
    // Its actions find it.
    scheduler->perform(ReminderAction::snooze10, noteNamed(u"r.md"_s).id, QString());
    // The key passed is as empty as the to-do's text, and only the marker changes.
    EXPECT_TRUE(readFile(path(u"r.md"_s)).contains("- [ ] @remind(2026-12-15 09:10)"));
}

TEST_F(ReminderActionsTest, OpenRevealsTheToDoAndAsksNoSync)
{
    openLibrary({{u"r.md"_s, u"# R\n\n"_s + remindLine(u"Call"_s, 9, 0)}});
    const QUuid id = noteNamed(u"r.md"_s).id;
    QSignalSpy reveal(scheduler.get(), &ReminderScheduler::revealTask);
    QSignalSpy activate(scheduler.get(), &ReminderScheduler::activationRequested);
    QSignalSpy sync(scheduler.get(), &ReminderScheduler::syncRequested);
    scheduler->perform(ReminderAction::open, id, u"Call"_s);
    ASSERT_EQ(reveal.count(), 1);
    const QVariantMap object = reveal.first().first().toMap();
    EXPECT_EQ(object.value(u"id"_s).value<QUuid>(), id);
    EXPECT_EQ(object.value(u"line"_s).toInt(), 2);
    EXPECT_EQ(activate.count(), 1);
    // Opening writes nothing to the note, so there is nothing to sync.
    EXPECT_EQ(sync.count(), 0);
    // A to-do that is gone still brings the program forward, and reveals nothing.
    scheduler->perform(ReminderAction::open, id, u"Gone"_s);
    EXPECT_EQ(reveal.count(), 1);
    EXPECT_EQ(activate.count(), 2);
}

TEST_F(ReminderActionsTest, AnAnswerDuringTheLoadWaitsForTheNotes)
{
    // Written by hand first; the empty list given to openLibrary() then adds no file and just
    // opens what is there.
    writeFile(path(u"r.md"_s), (u"# R\n"_s + remindLine(u"Call"_s, 9, 0)).toUtf8());
    openLibrary({});
    const QUuid id = noteNamed(u"r.md"_s).id;
    // The same library opened again: the store loads, then holds the notes
    // (under the same identifiers, from the launch snapshot).
    store->saveNow();
    makeStore();
    // The scheduler has to be pointed at the new store before it is used again. The fixture's
    // connection for rebuilds was made with the earlier store, so this test waits for the
    // callback, not for a rebuild.
    scheduler->setStore(store.get());
    clock.set(at(2026, 12, 15, 9, 0));
    bool done = false;
    store->openFolder(library.path());
    // Makes sure that the answer really comes ahead of the notes; otherwise the waiting would go
    // untested.
    ASSERT_TRUE(store->isLoading() || store->notes().isEmpty());
    scheduler->perform(ReminderAction::snooze60, id, u"Call"_s, std::nullopt, [&] { done = true; });
    EXPECT_FALSE(done);
    // The limit lies one second beyond the longest time the scheduler itself waits for a load.
    ASSERT_TRUE(waitUntil([&] { return done; }, ReminderScheduler::loadWaitMs + 1000));
    settle();
    EXPECT_TRUE(readFile(path(u"r.md"_s)).contains("@remind(2026-12-15 10:00)"));
}

TEST_F(ReminderActionsTest, AnswersFromTheCentreAreCarriedOut)
{
    clock.set(at(2026, 12, 15, 8, 59).addMSecs(59'500));
    openLibrary({{u"r.md"_s, u"# R\n"_s + remindLine(u"Call"_s, 9, 0)}});
    start();
    ASSERT_TRUE(waitUntil([&] { return center.shown.size() == 1; }, 3000));
    // The category's buttons, in order.
    const auto category = center.category(u"task"_s);
    ASSERT_TRUE(category);
    QStringList buttons;
    // "default" is not among them: it stands for the press on the notification itself and needs no
    // button.
    for (const NotificationAction &a : category->actions) buttons << a.identifier + u"="_s + a.title;
    EXPECT_EQ(buttons, (QStringList{u"complete=Complete"_s, u"snooze15=In 15 Minutes"_s, u"snooze60=In 1 Hour"_s,
                                    u"tomorrow=Tomorrow Morning"_s}));
    // Takes the way of a real press: the centre passes the response on, the scheduler reads it and
    // performs the action, and the file is written before answer() returns.
    center.answer(center.shown.first().key, u"complete"_s);
    EXPECT_TRUE(readFile(path(u"r.md"_s)).contains("- [x] Call"));
}
