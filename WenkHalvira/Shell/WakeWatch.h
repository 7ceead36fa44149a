#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace wenk {

// Notices that the machine woke from sleep, or that its clock was set, so
// timed work (the reminders' due check) can look again. Two sources:
// logind's PrepareForSleep(false) on the system bus (nothing happens when
// there is no bus), and a timer comparing the wall clock with the monotonic
// clock, which stands still while the machine sleeps.
class WakeWatch : public QObject {
    Q_OBJECT
public:
    struct Clocks {
        std::function<qint64()> wallMs;      // milliseconds since the epoch
        std::function<qint64()> monotonicMs; // stops during sleep
    };
    static Clocks systemClocks();

    // How often the clocks are compared, and how far they may drift apart
    // between two looks before it counts as a jump.
    static constexpr int checkIntervalMs = 15'000;
    static constexpr qint64 jumpToleranceMs = 5'000;

    explicit WakeWatch(std::function<void()> onWake, QObject *parent = nullptr);
    WakeWatch(std::function<void()> onWake, Clocks clocks, bool watchSystemBus, QObject *parent = nullptr);

    // Compares the clocks now (the timer calls it).
    void checkClocks();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void woke();
    qint64 offset() const;

    std::function<void()> m_onWake;
    Clocks m_clocks;
    qint64 m_offset = 0;
    QTimer m_timer;
};

} // namespace wenk
