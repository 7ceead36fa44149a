/*
 * Keeps the desktop's waiting notifications in step with the reminder times of undone to-dos, and
 * rings due ones in the program when a presenter is set. A note change restarts a debounce timer;
 * when that fires, a rebuild gathers the reminders, arms the alarm timer and replaces the waiting
 * requests if something differs. The alarm timer and the notification filter both go through
 * checkDue and share m_lastCheck and m_presented, so a reminder the presenter took is not offered
 * twice. Answers to notifications run through readResponse and perform, which change the notes in
 * the store.
 */
#include "Reminders/ReminderScheduler.h"

#include "Model/Note.h"
#include "Model/TaskMarkers.h"
#include "Platform/Defaults.h"
#include "Reminders/AlarmLook.h"
#include "Reminders/AlarmPlayer.h"
#include "Model/ReminderPresets.h"
#include "Store/NoteStore.h"

#include <QVariantMap>

#include <algorithm>
#include <utility>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The lead lets checkDue withdraw the waiting notification before its own time comes.
constexpr qint64 alarmLeadMs = 1000;     // the alarm rings a second early
// Must stay larger than alarmLeadMs, or the early check would miss the reminder it was armed for:
// for 10:00:00.0 the timer fires at 09:59:59.0, and the horizon of 10:00:00.5 takes it in.
constexpr qint64 horizonMs = 1500;       // what a check takes as due now
constexpr qint64 lookBackSeconds = 90;   // what the last-moment decision offers again
constexpr int longestAlarmWaitMs = 60'000; // a late clock change is caught within a minute

// The to-do with `key` among the undone ones: the one reminding in the minute
// of `at`, else the first.
const NoteTask *undoneTask(const Note &note, const QString &key, const std::optional<QDateTime> &at)
{
    // The fallback also serves a to-do whose reminder has moved since the notification was shown,
    // and a call without `at`.
    const NoteTask *first = nullptr;
    for (const NoteTask &task : note.tasks()) {
        if (task.done || task.key != key) continue;
        if (!first) first = &task;
        // Whole minutes since 1970 are compared, so 08:00:00 and 08:00:59 match while 08:01:00
        // does not.
        if (at && task.remind && task.remind->toSecsSinceEpoch() / 60 == at->toSecsSinceEpoch() / 60) return &task;
    }
    return first;
}

// A notification's "at": seconds since 1970 as a number; nothing otherwise.
std::optional<QDateTime> reminderTime(const QVariantMap &info)
{
    const QVariant at = info.value(u"at"_s);
    switch (at.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        // request() writes milliseconds divided by 1000 as a double; rounding, rather than
        // truncating, brings back the exact millisecond.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at.toDouble() * 1000)));
    default:
        return std::nullopt;
    }
}

} // namespace

ReminderScheduler &ReminderScheduler::shared()
{
    // Never destroyed: its timers must not outlive the application object.
    static ReminderScheduler *scheduler = [] {
        auto *made = new ReminderScheduler;
        // The hook only restarts the debounce timer, so a burst of note changes ends in one
        // rebuild.
        NoteStore::addChangeHook([made](NoteStore &) { made->scheduleSoon(); });
        return made;
    }();
    return *scheduler;
}

ReminderScheduler::ReminderScheduler(QObject *parent) : QObject(parent)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(debounceMs);
    connect(&m_pending, &QTimer::timeout, this, [this] {
        Q_EMIT rescheduleDue();
        // Before start nothing is sent anywhere: start rebuilds anyway.
        if (m_started) requestReschedule();
    });
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReminderScheduler::checkDue);
    // Only a starting value from the system clock; start sets it again from the clock in use.
    m_lastCheck = QDateTime::currentDateTime();
}

NoteStore &ReminderScheduler::store() const { return m_store ? *m_store : NoteStore::shared(); }
NotificationCenter &ReminderScheduler::center() const { return m_center ? *m_center : NotificationCenter::shared(); }
Defaults &ReminderScheduler::defaults() const { return m_defaults ? *m_defaults : Defaults::standard(); }
QDateTime ReminderScheduler::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

void ReminderScheduler::start()
{
    if (m_started) return;
    m_started = true;
    NotificationCenter &center = this->center();
    QList<NotificationAction> actions;
    // "Open" gets no button here: readResponse turns an answer it doesn't recognise into open.
    for (ReminderAction action : {ReminderAction::complete, ReminderAction::snooze15, ReminderAction::snooze60,
                                  ReminderAction::tomorrow})
        actions.append({ReminderActions::rawValue(action), ReminderActions::title(action)});
    center.setCategories({{QString::fromUtf16(category), actions}});
    // The last word before a reminder is shown: shouldNotify may hand it to the presenter and hold
    // the notification back.
    center.setPresentationFilter([this](const NotificationRequest &request) { return shouldNotify(request); });
    // A desktop that cannot play a notification's sound: the program plays it.
    center.setSoundPlayer([this](const NotificationRequest &) { AlarmPlayer::shared().playOnce(AlarmSound::saved(defaults())); });
    connect(&center, &NotificationCenter::responded, this,
            [this](const NotificationResponse &response) { handleResponse(readResponse(response)); });
    // A service that was missing may say yes now.
    connect(&center, &NotificationCenter::serviceAppeared, this, &ReminderScheduler::rescheduleAll);
    m_lastCheck = now();
    // What fell due while the program was closed is shown once the notes are there.
    m_catchUpSince = center.lastDelivery();
    requestReschedule();
    connect(&defaults(), &Defaults::changed, this, &ReminderScheduler::defaultsChanged);
}

// ---- Rebuilds ----

void ReminderScheduler::scheduleSoon()
{
    m_pending.start();
    Q_EMIT scheduledSoon();
}

void ReminderScheduler::requestReschedule()
{
    // Requests are counted, not merged: three made during a rebuild lead to three more, which are
    // cheap when nothing has changed.
    ++m_queued;
    if (!m_rebuilding) runNextRebuild();
}

void ReminderScheduler::rescheduleAll()
{
    // An empty optional equals no set, not even an empty one, so the comparison in reschedule must
    // fail and the requests are replaced.
    m_lastScheduled.reset();
    m_lastSound.reset();
    requestReschedule();
}

void ReminderScheduler::defaultsChanged()
{
    // Runs on every preference change, but only a different look signature causes a rebuild.
    // Before the first rebuild there is no signature to compare, and that rebuild reads the
    // current preferences anyway.
    if (m_lastLook && *m_lastLook != AlarmLook::signature(defaults())) rescheduleAll();
}

void ReminderScheduler::runNextRebuild()
{
    if (m_queued == 0) return;
    --m_queued;
    // Stays true until finishRebuild, which may come much later, when the answer to the
    // authorization request arrives. Each way out of reschedule must therefore call finishRebuild,
    // or the queue stops for good.
    m_rebuilding = true;
    reschedule();
}

void ReminderScheduler::finishRebuild()
{
    m_rebuilding = false;
    Q_EMIT rebuilt();
    runNextRebuild();
}

NotificationRequest ReminderScheduler::request(const DueReminder &reminder, AlarmSound sound, bool silent) const
{
    NotificationRequest r;
    // The key holds the time and the identifier does not: a snoozed reminder gets a new key under
    // the same identifier.
    r.key = reminder.presentedKey();
    r.identifier = reminder.id;
    r.title = reminder.text;
    r.body = reminder.noteTitle;
    r.category = QString::fromUtf16(category);
    r.playsSound = !silent;
    // An empty name stands for the desktop's own sound.
    r.soundFile = sound.notificationSound().value_or(QString());
    r.timeSensitive = true;
    // What readResponse and removeStaleDelivered read back later; the names and value types must
    // match on both sides.
    r.userInfo = {{u"note"_s, reminder.noteID.toString(QUuid::WithoutBraces).toUpper()},
                  {u"key"_s, reminder.key},
                  {u"at"_s, double(reminder.date.toMSecsSinceEpoch()) / 1000.0}};
    r.date = reminder.date;
    return r;
}

void ReminderScheduler::reschedule()
{
    // An empty store counts as not ready, so the catch-up isn't spent before the notes are there.
    if (m_catchUpSince && !store().isLoading() && !store().notes().isEmpty()) catchUp();
    // One gathering serves the alarm timer (after the last check) and the
    // requests (after now).
    const qint64 current = now().toMSecsSinceEpoch();
    // After a check m_lastCheck lies up to 1.5 s ahead of now, and after a quiet spell it lies
    // behind. Gathering from the earlier of the two covers both uses, and each then filters by its
    // own limit.
    const QList<Ref> refs = gather(std::min(current, m_lastCheck.toMSecsSinceEpoch()));
    armTimer(refs);
    removeStaleDelivered();
    const AlarmSound sound = AlarmSound::saved(defaults());
    const QList<DueReminder> due = reminders(refs, current, limit);
    if (!m_lastLook) m_lastLook = AlarmLook::signature(defaults());
    // Asked on every rebuild, because a changed ringing set alone alters which requests are
    // silent.
    const QSet<QString> ringing = m_alarms ? m_alarms(due) : QSet<QString>();
    QSet<QString> scheduled;
    for (const DueReminder &reminder : due) scheduled.insert(reminder.presentedKey());
    // Keys include the time, so a moved reminder counts as a difference. A new title or text in
    // the note title alone does not, as the set holds only ids and times.
    if (m_lastScheduled == scheduled && m_lastSound == sound && ringing == m_lastRinging) {
        finishRebuild();
        return;
    }
    m_lastSound = sound;
    m_lastLook = AlarmLook::signature(defaults());
    m_lastRinging = ringing;
    m_lastScheduled = scheduled;
    // Only the reminders' own requests: others (a cooking timer's) stay.
    QStringList ours;
    for (const NotificationRequest &r : center().pendingRequests())
        if (r.category == QStringView(category)) ours.append(r.key);
    // Removed even when nothing is due, so that the last completed or deleted reminder doesn't
    // leave its request waiting.
    center().removePending(ours);
    if (due.isEmpty()) {
        finishRebuild();
        return;
    }
    // The list is captured by value: the answer may arrive after this method has returned and the
    // notes have changed.
    authorize([this, due, sound, ringing](bool allowed) {
        if (!allowed) {
            // Not kept: the next rebuild asks again.
            m_lastScheduled.reset();
        } else {
            for (const DueReminder &reminder : due) center().add(request(reminder, sound, ringing.contains(reminder.id)));
        }
        finishRebuild();
    });
}

void ReminderScheduler::authorize(std::function<void(bool)> done)
{
    // A yes is remembered for the life of the scheduler; a no is not, so the next call asks again.
    if (m_authorized) {
        done(true);
        return;
    }
    center().requestAuthorization([this, done = std::move(done)](bool allowed) {
        m_authorized = allowed;
        done(allowed);
    });
}

void ReminderScheduler::removeStaleDelivered()
{
    QStringList stale;
    for (const NotificationRequest &shown : center().delivered()) {
        if (shown.category != QStringView(category)) continue;
        const std::optional<QDateTime> at = reminderTime(shown.userInfo);
        // Stale means the to-do was done, deleted, retimed or its note is no longer active. A
        // notification without a readable time is left alone.
        if (at && !isStillPending(shown.identifier, *at)) stale.append(shown.key);
    }
    if (!stale.isEmpty()) center().removeDelivered(stale);
}

void ReminderScheduler::catchUp()
{
    // Emptied as it is read, so later rebuilds don't deliver the missed reminders again.
    const std::optional<QDateTime> since = std::exchange(m_catchUpSince, std::nullopt);
    if (!since) return;
    const QDateTime current = now();
    QList<DueReminder> missed;
    for (const DueReminder &reminder : dueReminders(*since)) {
        // The list is sorted by time, so the first future reminder ends the search; the rebuild
        // schedules that one.
        if (reminder.date > current) break;
        missed.append(reminder);
    }
    // The latest ones, when the program was closed for long.
    if (missed.size() > limit) missed = missed.mid(missed.size() - limit);
    const AlarmSound sound = AlarmSound::saved(defaults());
    for (const DueReminder &reminder : missed) center().deliverNow(request(reminder, sound, false));
}

// ---- Reminders ----

QList<ReminderScheduler::Ref> ReminderScheduler::gather(qint64 after) const
{
    // Each note's reminders are worked out with its to-dos, so a note
    // without any costs a look at an empty list.
    const QList<Note> &notes = store().notes();
    // The refs hold positions, not copies, and are valid only until the store's notes change.
    // Callers turn them into DueReminder values before running code that may edit notes.
    QList<Ref> refs;
    for (qsizetype n = 0; n < notes.size(); ++n) {
        const Note &note = notes[n];
        if (!note.isActive()) continue;
        for (const TaskList::Reminder &reminder : note.reminders())
            if (reminder.at > after) refs.append({reminder.at, n, reminder.task});
    }
    // Equal times keep the store's order, then the lines' order.
    std::stable_sort(refs.begin(), refs.end(), [](const Ref &a, const Ref &b) { return a.at < b.at; });
    return refs;
}

DueReminder ReminderScheduler::reminder(const Ref &ref) const
{
    const Note &note = store().notes()[ref.note];
    const NoteTask &task = note.tasks()[ref.task];
    return {DueReminder::idFor(note.id, task.key), note.id, task.key, task.text.isEmpty() ? u"To-do"_s : task.text,
            note.title(), *task.remind};
}

QList<DueReminder> ReminderScheduler::dueReminders(const QDateTime &since, qsizetype limit) const
{
    return reminders(gather(since.toMSecsSinceEpoch()), since.toMSecsSinceEpoch(), limit);
}

QList<DueReminder> ReminderScheduler::reminders(const QList<Ref> &refs, qint64 after, qsizetype limit) const
{
    QList<DueReminder> result;
    for (const Ref &ref : refs) {
        // The refs may start earlier than this caller wants, as in reschedule, so the bound is
        // applied again; a reminder exactly at `after` is left out.
        if (ref.at <= after) continue;
        if (limit >= 0 && result.size() >= limit) break;
        result.append(reminder(ref));
    }
    return result;
}

bool ReminderScheduler::isStillPending(const QString &id, const QDateTime &date) const
{
    // The first bar is the separator, since a UUID contains none; a key with bars of its own stays
    // whole.
    const qsizetype bar = id.indexOf(u'|');
    // An empty key is a to-do of a box and a reminder alone: it stands too.
    if (bar <= 0) return false;
    const QUuid noteID = QUuid::fromString(QStringView(id).left(bar));
    if (noteID.isNull()) return false;
    const std::optional<Note> note = store().note(noteID);
    if (!note || !note->isActive()) return false;
    const QStringView key = QStringView(id).mid(bar + 1);
    for (const NoteTask &task : note->tasks())
        if (!task.done && task.key == key && task.remind && std::abs(task.remind->msecsTo(date)) < 1000) return true;
    return false;
}

// ---- In the program ----

void ReminderScheduler::armTimer()
{
    m_timer.stop();
    if (!m_presenter) return;
    // setPresenter doesn't arm the timer itself: a presenter set after start is served from the
    // next rebuild or call of this method.
    armTimer(gather(m_lastCheck.toMSecsSinceEpoch()));
}

void ReminderScheduler::armTimer(const QList<Ref> &refs)
{
    m_timer.stop();
    if (!m_presenter) return;
    const qint64 after = m_lastCheck.toMSecsSinceEpoch();
    const auto first = std::find_if(refs.begin(), refs.end(), [after](const Ref &ref) { return ref.at > after; });
    if (first == refs.end()) return;
    const qint64 wait = first->at - now().toMSecsSinceEpoch() - alarmLeadMs;
    // A reminder already due gives a wait of 0, and one five minutes away gives 60 s. That early
    // check finds nothing, moves m_lastCheck on and arms the timer again.
    m_timer.start(int(std::clamp<qint64>(wait, 0, longestAlarmWaitMs)));
}

void ReminderScheduler::checkDue()
{
    const QDateTime horizon = now().addMSecs(horizonMs);
    const QList<Ref> refs = gather(m_lastCheck.toMSecsSinceEpoch());
    QList<DueReminder> fresh;
    for (const Ref &ref : refs) {
        if (ref.at > horizon.toMSecsSinceEpoch()) break;
        DueReminder due = reminder(ref);
        if (!m_presented.contains(due.presentedKey())) fresh.append(std::move(due));
    }
    // Moves on even if the presenter declines, so the timer doesn't fire again at once for the
    // same reminder; its notification remains, and shouldNotify offers it once more.
    m_lastCheck = horizon;
    if (!fresh.isEmpty() && m_presenter && m_presenter(fresh)) {
        QStringList keys;
        for (const DueReminder &reminder : fresh) {
            m_presented.insert(reminder.presentedKey());
            keys.append(reminder.presentedKey());
        }
        // The presenter has these on screen, so their notifications are withdrawn, whether waiting
        // or already shown.
        center().removePending(keys);
        center().removeDelivered(keys);
    }
    // The presenter may have changed the notes, so the list is gathered again.
    armTimer();
}

bool ReminderScheduler::shouldNotify(const NotificationRequest &request)
{
    if (request.category != QStringView(category) || !m_presenter) return true;
    // Only ever moves the mark back: a reminder that an earlier check passed over is gathered
    // again, while m_presented keeps out those already taken.
    m_lastCheck = std::min(m_lastCheck, now().addSecs(-lookBackSeconds));
    checkDue();
    // checkDue has run the presenter by now, so the set already tells whether it took this
    // reminder.
    return !m_presented.contains(request.key);
}

// ---- Actions ----

ReminderScheduler::Response ReminderScheduler::readResponse(const NotificationResponse &response)
{
    Response result;
    result.action = ReminderActions::fromRaw(response.actionIdentifier).value_or(ReminderAction::open);
    const QVariantMap &info = response.request.userInfo;
    const QVariant note = info.value(u"note"_s);
    // The note and key are taken only when they are strings; without a valid note id,
    // handleResponse does nothing.
    if (note.typeId() == QMetaType::QString) {
        const QUuid id = QUuid::fromString(note.toString());
        if (!id.isNull()) result.noteID = id;
    }
    const QVariant key = info.value(u"key"_s);
    if (key.typeId() == QMetaType::QString) result.key = key.toString();
    result.at = reminderTime(info);
    return result;
}

void ReminderScheduler::handleResponse(const Response &response)
{
    if (!response.noteID) return;
    perform(response.action, *response.noteID, response.key, response.at);
}

void ReminderScheduler::perform(ReminderAction action, const QUuid &noteID, const QString &key,
                                std::optional<QDateTime> at, std::function<void()> completion)
{
    QElapsedTimer waited;
    waited.start();
    performWhenLoaded(action, noteID, key, at, std::move(completion), waited);
}

void ReminderScheduler::performWhenLoaded(ReminderAction action, const QUuid &noteID, const QString &key,
                                          std::optional<QDateTime> at, std::function<void()> completion,
                                          QElapsedTimer waited)
{
    const NoteStore &store = this->store();
    if ((store.isLoading() || store.notes().isEmpty()) && waited.elapsed() < loadWaitMs) {
        // The same running timer is passed along, so loadWaitMs bounds all the retries together,
        // not each one.
        QTimer::singleShot(loadRetryMs, this, [=, this] { performWhenLoaded(action, noteID, key, at, completion, waited); });
        return;
    }
    // Also reached when the wait runs out. With no notes the action changes nothing, but the
    // completion still runs.
    finishPerform(action, noteID, key, at, completion);
}

void ReminderScheduler::finishPerform(ReminderAction action, const QUuid &noteID, const QString &key,
                                      std::optional<QDateTime> at, const std::function<void()> &completion)
{
    apply(action, noteID, key, at);
    if (action != ReminderAction::open) Q_EMIT syncRequested(u"reminder "_s + ReminderActions::rawValue(action));
    if (completion) completion();
}

void ReminderScheduler::apply(ReminderAction action, const QUuid &noteID, const QString &key, std::optional<QDateTime> at)
{
    NoteStore &store = this->store();
    const std::optional<Note> note = store.note(noteID);
    const NoteTask *task = note ? undoneTask(*note, key, at) : nullptr;
    if (!task) {
        // The to-do is gone or done: open still brings the program forward, the other actions do
        // nothing.
        if (action == ReminderAction::open) Q_EMIT activationRequested();
        return;
    }
    const int line = task->line;
    if (const std::optional<int> seconds = ReminderActions::snoozeSeconds(action)) {
        snooze(noteID, line, *seconds);
    } else if (action == ReminderAction::tomorrow) {
        store.setTaskMarkers(noteID, line, TaskMarkers::When::keep(),
                             TaskMarkers::Stamp::date(ReminderPresets::atHour(9, 1, now())), TaskMarkers::Stamp::keep(),
                             TaskMarkers::Repeat::keep(), now());
    } else if (action == ReminderAction::open) {
        Q_EMIT activationRequested();
        Q_EMIT revealTask(QVariantMap{{u"id"_s, QVariant::fromValue(noteID)}, {u"line"_s, line}});
    } else {
        // Only complete gets here. undoneTask skips done to-dos, so the toggle can't reopen one
        // that was completed in the meantime.
        store.toggleTask(noteID, line, now());
    }
    // Shared by all the branches above, the snooze included.
    store.saveNow();
}

void ReminderScheduler::snooze(const QUuid &noteID, int line, int seconds)
{
    // Counted from the moment of the answer, not from the old reminder time: a 08:00 reminder
    // snoozed 15 minutes at 08:20 moves to 08:35.
    const QDateTime current = now();
    store().setTaskMarkers(noteID, line, TaskMarkers::When::keep(), TaskMarkers::Stamp::date(current.addSecs(seconds)),
                           TaskMarkers::Stamp::keep(), TaskMarkers::Repeat::keep(), current);
}

} // namespace wenk
