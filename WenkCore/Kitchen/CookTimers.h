#pragma once

#include "Platform/NotificationCenter.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace wenk {

class WindowClock;

// The step timers of one cooking view: at most one per step, counted down on
// the window clock with a one-second tick while any runs. Each start also
// leaves a notification request with the centre, keyed by note and step, so
// the end is reported when the view is gone; cancelling withdraws it, and
// dropping the timers (closing the view) leaves the requests pending.
// Main thread only.
class CookTimers : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMs = 1000;

    struct Options {
        WindowClock *clock = nullptr;          // the system clock when null
        NotificationCenter *center = nullptr;  // NotificationCenter::shared() when null
        std::function<void()> playSound;       // the timer's chime through the shared player when empty
    };

    CookTimers(const QUuid &noteID, Options options, QObject *parent = nullptr);
    ~CookTimers() override;

    // "30 sec", "1 ½ min", "12 min": a step's duration as its button says it.
    static QString durationText(double minutes);
    // "Start 12 min timer", or "Cancel timer" while the step's timer runs.
    static QString buttonText(double minutes, bool running);
    // Whole minutes and seconds left, the fraction dropped: 125.7 s is "2:05".
    static QString remainingText(double seconds);
    // "cook-" + the note's identifier in upper case + "-" + the step index.
    static QString identifier(const QUuid &noteID, int index);
    // What the centre is handed when a step's timer starts at `now`.
    static NotificationRequest request(const QUuid &noteID, const QString &recipeTitle, int index, double minutes,
                                       const QDateTime &now);
    // "Step 3 timer is done" for index 2.
    static QString finishedTitle(int index);

    bool isRunning(int index) const { return m_ends.contains(index); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    // The running steps, lowest first.
    QList<int> running() const { return m_ends.keys(); }
    // Seconds left on a step's timer, never below 0.
    double remaining(int index) const;

    // Starts the step's timer when none runs, else cancels it.
    void toggle(int index, double minutes, const QString &recipeTitle);
    // (Re)starts the step's timer from now and hands the centre its request.
    void start(int index, double minutes, const QString &recipeTitle);
    // Ends the step's timer without an alert and withdraws its request.
    void cancel(int index);

Q_SIGNALS:
    // A timer started, ended or was cancelled, or a second passed.
    void changed();
    // A running timer reached zero: it is gone, its chime played.
    void finished(int index, const QString &title);

private:
    void arm();
    void tick();

    QUuid m_noteID;
    Options m_options;
    WindowClock &m_clock;
    QMap<int, qint64> m_ends; // step index → end on the clock, in ms
    int m_tick = 0;
};

} // namespace wenk
