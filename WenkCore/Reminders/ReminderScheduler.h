#pragma once

#include "Platform/NotificationCenter.h"
#include "Reminders/AlarmSound.h"
#include "Reminders/DueReminder.h"
#include "Reminders/ReminderAction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

namespace wenk {

class Defaults;
class Note;
class NoteStore;

// Turns the notes' reminders into notifications, rings them in the program
// through a presenter, and carries out the reminders' actions. One shared
// instance on the main thread, which asks for a rebuild on every change of
// the notes (a store change hook calls scheduleSoon, debounced 1.0 s); a
// rebuild that finds the same reminders, sound and ringing set leaves the
// notifications alone.
class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    // Shows due reminders in the program; true when they are on screen.
    using Presenter = std::function<bool(const QList<DueReminder> &reminders)>;
    // Names the reminders that ring in the program, whose notifications then
    // carry no sound. Nothing installs one yet.
    using Alarms = std::function<QSet<QString>(const QList<DueReminder> &reminders)>;
    using Clock = std::function<QDateTime()>;

    // The most notifications kept waiting.
    static constexpr int limit = 60;
    static constexpr int debounceMs = 1000;
    // How long an action waits for a loading store, and how often it looks.
    static constexpr int loadWaitMs = 8000;
    static constexpr int loadRetryMs = 100;
    // The category of reminder notifications.
    static constexpr const char16_t *category = u"task";

    // The one scheduler, made on first use (on the main thread).
    static ReminderScheduler &shared();
    // Another one (tests): it hears of the notes' changes only through scheduleSoon.
    explicit ReminderScheduler(QObject *parent = nullptr);

    // What it works with; the shared store, centre and preferences and the
    // system clock unless set (before start).
    void setStore(NoteStore *store) { m_store = store; }
    void setCenter(NotificationCenter *center) { m_center = center; }
    void setDefaults(Defaults *defaults) { m_defaults = defaults; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    NoteStore &store() const;
    NotificationCenter &center() const;
    Defaults &defaults() const;
    QDateTime now() const;

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    const Presenter &presenter() const { return m_presenter; }
    void setAlarms(Alarms alarms) { m_alarms = std::move(alarms); }

    // Registers the notification category, starts the first rebuild, follows
    // the preferences and the centre, and shows what fell due since the
    // centre's last recorded delivery while the program was closed.
    void start();
    bool isStarted() const { return m_started; }

    // ---- Rebuilds ----

    // Cancels the pending rebuild and arms a new one 1.0 s from now.
    void scheduleSoon();
    bool isPending() const { return m_pending.isActive(); }
    // Starts a rebuild after those already asked for; they never overlap.
    void requestReschedule();
    // Forgets what was scheduled, so the next rebuild replaces everything.
    void rescheduleAll();
    // A preference changed: a new sound or theme look rebuilds everything.
    void defaultsChanged();
    bool isRebuilding() const { return m_rebuilding; }

    // ---- Reminders ----

    // The undone reminders of the active notes after `since`, by time
    // (store order, then line order, where times are equal); the first
    // `limit` when it is not negative.
    QList<DueReminder> dueReminders(const QDateTime &since, qsizetype limit = -1) const;
    // Whether a reminder shown for `date` still stands: an undone to-do with
    // its key in its note has a reminder less than a second from `date`.
    bool isStillPending(const QString &id, const QDateTime &date) const;

    // ---- In the program ----

    // Arms the alarm timer 1.0 s before the first reminder after lastCheck.
    void armTimer();
    // Hands the reminders that fall due now to the presenter.
    void checkDue();
    // The decision just before a reminder's notification is shown: looks back
    // 90 s for what the presenter missed; false when it has the reminder.
    bool shouldNotify(const NotificationRequest &request);
    const QSet<QString> &presented() const { return m_presented; }
    QDateTime lastCheck() const { return m_lastCheck; }
    bool isTimerArmed() const { return m_timer.isActive(); }

    // ---- Actions ----

    struct Response {
        ReminderAction action = ReminderAction::open;
        std::optional<QUuid> noteID;
        QString key;
        std::optional<QDateTime> at;
    };
    // What a notification answer asks: an unknown action is open.
    static Response readResponse(const NotificationResponse &response);
    void handleResponse(const Response &response);
    // Applies the action once the store holds notes (at most 8 s after the
    // call), then asks for a sync unless it opens. `at` chooses among to-dos
    // with the same key: the one reminding in that minute, else the first.
    void perform(ReminderAction action, const QUuid &noteID, const QString &key,
                 std::optional<QDateTime> at = std::nullopt, std::function<void()> completion = {});
    void apply(ReminderAction action, const QUuid &noteID, const QString &key, std::optional<QDateTime> at = std::nullopt);
    // Moves the reminder of a to-do line to now + `seconds` and saves.
    void snooze(const QUuid &noteID, int line, int seconds);

Q_SIGNALS:
    // A rebuild was asked for (the pending one was re-armed).
    void scheduledSoon();
    // The pending rebuild came due.
    void rescheduleDue();
    // A rebuild ended.
    void rebuilt();
    // "wenkRevealTask": {"id": the note's QUuid, "line": int}.
    void revealTask(const QVariant &object);
    // The program should come to the front.
    void activationRequested();
    // A sync pass is wanted, with its reason ("reminder snooze15").
    void syncRequested(const QString &reason);

private:
    void runNextRebuild();
    void reschedule();
    void finishRebuild();
    void authorize(std::function<void(bool)> done);
    void removeStaleDelivered();
    NotificationRequest request(const DueReminder &reminder, AlarmSound sound, bool silent) const;
    void catchUp();
    void performWhenLoaded(ReminderAction action, const QUuid &noteID, const QString &key,
                           std::optional<QDateTime> at, std::function<void()> completion, QElapsedTimer waited);
    void finishPerform(ReminderAction action, const QUuid &noteID, const QString &key, std::optional<QDateTime> at,
                       const std::function<void()> &completion);

    NoteStore *m_store = nullptr;
    NotificationCenter *m_center = nullptr;
    Defaults *m_defaults = nullptr;
    Clock m_clock;
    Presenter m_presenter;
    Alarms m_alarms;
    bool m_started = false;

    QTimer m_pending;
    int m_queued = 0;
    bool m_rebuilding = false;
    std::optional<QSet<QString>> m_lastScheduled;
    std::optional<AlarmSound> m_lastSound;
    std::optional<QString> m_lastLook;
    QSet<QString> m_lastRinging;
    bool m_authorized = false;

    std::optional<QDateTime> m_catchUpSince;

    // A reminder found by gather: its instant, the note's place in the
    // store's list and the to-do's in the note's tasks.
    struct Ref {
        qint64 at;
        qsizetype note;
        int task;
    };
    QList<Ref> gather(qint64 afterMs) const;
    DueReminder reminder(const Ref &ref) const;
    QList<DueReminder> reminders(const QList<Ref> &refs, qint64 afterMs, qsizetype limit) const;
    void armTimer(const QList<Ref> &refs);

    QTimer m_timer;
    QSet<QString> m_presented;
    QDateTime m_lastCheck;
};

} // namespace wenk
