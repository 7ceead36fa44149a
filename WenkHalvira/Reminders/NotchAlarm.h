#pragma once

#include "Reminders/NotchModel.h"
#include "Reminders/DueReminder.h"
#include "Reminders/ReminderAction.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

namespace wenk {

class NotchPanel;

// The alarm panel: takes the reminders the scheduler hands it, rings, lists
// them at the top of the screen, shrinks to a pill after a while, drops rows
// whose to-dos were finished elsewhere, and passes the buttons' actions back
// to the scheduler.
class NotchAlarm : public QObject {
    Q_OBJECT
public:
    // What the panel calls out to; the defaults reach the real scheduler,
    // player, preferences and screens, tests put fakes in.
    struct Services {
        std::function<void()> ring;      // the chosen sound, 6 times, 6 s apart
        std::function<void()> stopSound;
        std::function<bool(const QString &id, const QDateTime &date)> isStillPending;
        std::function<void(ReminderAction, const DueReminder &)> perform;
        std::function<void(const QString &reason)> syncSoon;
        std::function<QVariant()> notchSetting; // the stored "alarmNotch", invalid when absent
        std::function<QList<NotchScreen>()> screens;
        std::function<std::optional<int>()> primaryScreen;
        // Whether a top-level window can be placed and kept above others
        // (not on a native Wayland session).
        std::function<bool()> canPlaceWindow;
        std::function<QColor()> tint; // accents of the always-dark panel
        bool createWindow = true; // false in model tests: no window at all
    };
    struct Timing {
        int pollMs = 6000;
        int pruneDebounceMs = 400;
        int shrinkMs = 40000;
        int dismissMs = 450;
        int leaveMs = 2500;
        int completeDelayMs = 350;
    };

    static constexpr double rowHeight = 54.0;
    static constexpr int shownRows = 3;

    static NotchAlarm &shared();
    static Services systemServices();

    NotchAlarm(Services services, Timing timing, QObject *parent = nullptr);
    ~NotchAlarm() override;

    NotchModel &model() { return m_model; }
    const Timing &timing() const { return m_timing; }
    NotchPanel *panel() const { return m_panel; }
    QColor tint() const;

    // The scheduler's presenter: true when the panel took the reminders and
    // they are on screen.
    bool present(const QList<DueReminder> &reminders);
    // A row's button (an action and the row's reminder), a row's close
    // button (no action), or closing the panel (no reminder).
    void act(std::optional<ReminderAction> action, const std::optional<DueReminder> &reminder);

    // Called on every change of the notes; the prune runs once they settle.
    void notesChanged();
    // The pointer entered or left the shape.
    void hover(bool inside);

Q_SIGNALS:
    void syncRequested(const QString &reason);

private:
    bool show();
    void startPoll();
    void pruneFinished();
    void scheduleShrink();
    void shrinkIfIdle();
    void dismiss();
    void pollTick();

    Services m_services;
    Timing m_timing;
    NotchModel m_model;
    NotchPanel *m_panel = nullptr;
    QTimer m_pruneTimer;
    QTimer m_pollTimer;
    QTimer m_shrinkTimer;
    QTimer m_dismissTimer;
    QTimer m_leaveTimer;
};

} // namespace wenk
