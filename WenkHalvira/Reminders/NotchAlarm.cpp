/*
 * Runs the alarm panel as a small state machine over NotchModel: presenting merges reminders and
 * expands, timers shrink the shape to compact, and dismissing hides it and clears the rows a
 * moment later. The methods change the model, and its signals drive the panel window. Calls to the
 * outside go through m_services, where each function may be empty and is checked before use.
 */
#include "Reminders/NotchAlarm.h"

#include "Reminders/NotchPanel.h"

#include "Events/AppEvents.h"
#include "Platform/Defaults.h"
#include "Reminders/AlarmLook.h"
#include "Reminders/AlarmPlayer.h"
#include "Reminders/ReminderScheduler.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace wenk {

// Allocated once and never deleted, so no static destructor touches the panel widget after the
// application object is gone.
NotchAlarm &NotchAlarm::shared()
{
    static NotchAlarm *alarm = new NotchAlarm(systemServices(), Timing{});
    return *alarm;
}

NotchAlarm::NotchAlarm(Services services, Timing timing, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timing(timing)
{
    // The poll timer is left out because it repeats. Starting a single-shot timer that is already
    // running restarts its countdown, which the prune and shrink delays rely on.
    for (QTimer *timer : {&m_pruneTimer, &m_shrinkTimer, &m_dismissTimer, &m_leaveTimer}) {
        timer->setSingleShot(true);
    }
    m_pruneTimer.setInterval(m_timing.pruneDebounceMs);
    m_shrinkTimer.setInterval(m_timing.shrinkMs);
    m_dismissTimer.setInterval(m_timing.dismissMs);
    m_leaveTimer.setInterval(m_timing.leaveMs);
    m_pollTimer.setInterval(m_timing.pollMs);
    connect(&m_pruneTimer, &QTimer::timeout, this, &NotchAlarm::pruneFinished);
    connect(&m_shrinkTimer, &QTimer::timeout, this, &NotchAlarm::shrinkIfIdle);
    connect(&m_pollTimer, &QTimer::timeout, this, &NotchAlarm::pollTick);
    // The default wait of 450 ms is as long as the panel's animation of a state change, so a
    // notch's shape can finish shrinking before the window goes.
    connect(&m_dismissTimer, &QTimer::timeout, this, [this] {
        // A reminder presented in between keeps its rows and the window.
        if (m_model.state() != NotchState::Hidden) return;
        m_model.setItems({});
        if (m_panel) m_panel->hide();
    });
    // The conditions are tested again at the timeout, since the pointer may have come back or the
    // panel may have been dismissed during the wait.
    connect(&m_leaveTimer, &QTimer::timeout, this, [this] {
        if (!m_model.hovering() && m_model.state() == NotchState::Expanded && !m_model.items().isEmpty()) {
            m_model.setState(NotchState::Compact);
        }
    });
}

NotchAlarm::~NotchAlarm()
{
    // The panel is created without a parent, so it is deleted by hand. It refers to m_model, which
    // is still alive while this body runs.
    delete m_panel;
}

QColor NotchAlarm::tint() const
{
    return m_services.tint ? m_services.tint() : QColor(0x4C, 0x9A, 0xFF);
}

// Both refusals come before the model, the timers or the sound are touched, so a false leaves the
// panel as it was.
bool NotchAlarm::present(const QList<DueReminder> &reminders)
{
    // Only a stored boolean false turns the panel off; text or nothing is on.
    const QVariant setting = m_services.notchSetting ? m_services.notchSetting() : QVariant();
    if (setting.typeId() == QMetaType::Bool && !setting.toBool()) return false;
    // Reminders nobody can see stay with the desktop's notifications.
    if (!show()) return false;

    QList<DueReminder> items = m_model.items();
    // Reminders are matched by id and new ones go to the end: with a and b listed, presenting b
    // and c gives a, b, c, and the old entry for b stays.
    for (const DueReminder &reminder : reminders) {
        const bool listed = std::any_of(items.cbegin(), items.cend(), [&](const DueReminder &item) { return item.id == reminder.id; });
        if (!listed) items.append(reminder);
    }
    m_model.setItems(items);
    startPoll();
    // This rings even when every reminder was already listed.
    if (m_services.ring) m_services.ring();
    m_model.setRinging(true);
    m_model.setState(NotchState::Expanded);
    scheduleShrink();
    return true;
}

bool NotchAlarm::show()
{
    const QList<NotchScreen> screens = m_services.screens ? m_services.screens() : QList<NotchScreen>();
    const std::optional<int> index =
        NotchGeometry::pickScreen(screens, m_services.primaryScreen ? m_services.primaryScreen() : std::nullopt);
    // The range check matters when the screen list is empty: pickScreen() then returns the primary
    // index, which points at no entry.
    if (!index || *index < 0 || *index >= screens.size()) return false;
    if (m_services.canPlaceWindow && !m_services.canPlaceWindow()) return false;
    m_model.setGeometry(NotchGeometry::make(screens.at(*index)));
    // Stops a dismissal that is still counting down, so its timeout cannot hide the window shown
    // here.
    m_dismissTimer.stop();
    // Without a window the model is still driven in full, and present() still answers true.
    if (!m_services.createWindow) return true;
    if (!m_panel) {
        m_panel = new NotchPanel(*this);
        m_model.setState(NotchState::Hidden);
    }
    m_panel->place(m_model.geometry().windowFrame.toRect());
    m_panel->show();
    m_panel->raise();
    return true;
}

void NotchAlarm::startPoll()
{
    // A running timer is left alone, because starting it again would push the next tick back with
    // each new reminder.
    if (!m_pollTimer.isActive()) m_pollTimer.start();
}

void NotchAlarm::pollTick()
{
    if (m_model.items().isEmpty()) {
        m_pollTimer.stop();
        return;
    }
    if (m_services.syncSoon) m_services.syncSoon(u"notch"_s);
    Q_EMIT syncRequested(u"notch"_s);
}

void NotchAlarm::notesChanged()
{
    // Each change restarts the countdown: with the default 400 ms, changes at 0, 100 and 300 ms
    // lead to one prune at 700 ms.
    m_pruneTimer.start();
}

void NotchAlarm::pruneFinished()
{
    const QList<DueReminder> &items = m_model.items();
    if (items.isEmpty()) return;
    QList<DueReminder> kept;
    for (const DueReminder &item : items) {
        if (item.id.startsWith(u"test-"_s)
            || (m_services.isStillPending && m_services.isStillPending(item.id, item.date))) {
            kept.append(item);
        }
    }
    // Items are only ever left out, never replaced, so equal sizes mean that nothing changed.
    if (kept.size() == items.size()) return;
    // When nothing is left, the old rows stay in the model until the dismiss timer clears them.
    if (kept.isEmpty()) dismiss();
    else m_model.setItems(kept);
}

void NotchAlarm::scheduleShrink()
{
    m_shrinkTimer.start();
}

void NotchAlarm::shrinkIfIdle()
{
    // A timeout that finds the pointer on the shape does nothing, and this one-shot timer is not
    // started again here.
    if (m_model.state() != NotchState::Expanded || m_model.hovering()) return;
    m_model.setRinging(false);
    m_model.setState(NotchState::Compact);
}

void NotchAlarm::dismiss()
{
    if (m_services.stopSound) m_services.stopSound();
    m_model.setRinging(false);
    m_model.setState(NotchState::Hidden);
    m_dismissTimer.start();
}

void NotchAlarm::act(std::optional<ReminderAction> action, const std::optional<DueReminder> &reminder)
{
    if (m_services.stopSound) m_services.stopSound();
    m_model.setRinging(false);
    if (!reminder) {
        dismiss();
        return;
    }
    if (action) {
        // Opening a note closes the whole panel: of three rows, the opened one is removed below
        // and the other two go when the dismiss timer fires. The other actions remove just their
        // own row.
        if (*action == ReminderAction::open) dismiss();
        if (m_services.perform) m_services.perform(*action, *reminder);
    }
    QList<DueReminder> items = m_model.items();
    items.removeIf([&](const DueReminder &item) { return item.id == reminder->id; });
    m_model.setItems(items);
    if (items.isEmpty()) dismiss();
}

void NotchAlarm::hover(bool inside)
{
    m_model.setHovering(inside);
    if (inside) {
        m_leaveTimer.stop();
        // Touching the shape is enough to silence the alarm; the rows stay.
        if (m_model.ringing()) {
            if (m_services.stopSound) m_services.stopSound();
            m_model.setRinging(false);
        }
        if (m_model.state() == NotchState::Compact) m_model.setState(NotchState::Expanded);
        return;
    }
    if (m_model.state() == NotchState::Expanded && !m_model.ringing()) m_leaveTimer.start();
}

} // namespace wenk

namespace wenk {

// Each function looks up its shared object when it is called, so building the services does not
// itself start the player or the scheduler.
NotchAlarm::Services NotchAlarm::systemServices()
{
    Services s;
    s.ring = [] { AlarmPlayer::shared().play(AlarmSound::saved(), 6, 6.0); };
    s.stopSound = [] { AlarmPlayer::shared().stop(); };
    s.isStillPending = [](const QString &id, const QDateTime &date) {
        return ReminderScheduler::shared().isStillPending(id, date);
    };
    // The reminder's time picks its to-do among undone ones with the same text.
    s.perform = [](ReminderAction action, const DueReminder &reminder) {
        ReminderScheduler::shared().perform(action, reminder.noteID, reminder.key, reminder.date);
    };
    s.tint = [] { return AlarmLook::tint(); };
    s.syncSoon = [](const QString &reason) { Q_EMIT AppEvents::shared().syncSoon(reason); };
    // The raw variant is passed on because present() needs its type to tell a stored boolean false
    // from text or a missing value.
    s.notchSetting = [] { return Defaults::standard().object(u"alarmNotch"_s); };
    s.screens = [] { return NotchGeometry::systemScreens(); };
    s.primaryScreen = [] { return NotchGeometry::systemPrimary(); };
    // A native Wayland client can neither place a window nor keep it on top.
    s.canPlaceWindow = [] { return QGuiApplication::platformName() != u"wayland"_s; };
    return s;
}

} // namespace wenk
