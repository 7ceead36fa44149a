#pragma once

#include <QtGlobal>

#include <functional>

namespace wenk {

// The time and the delayed work of the windows and of the core's own timers
// (the recipe reader's), so tests can step time by hand instead of waiting.
class WindowClock {
public:
    virtual ~WindowClock() = default;

    // Milliseconds on a monotonic clock.
    virtual qint64 now() const = 0;
    // Runs `work` on the main thread after `ms`; the number cancels it.
    virtual int schedule(int ms, std::function<void()> work) = 0;
    // A cancelled or finished number does nothing.
    virtual void cancel(int id) = 0;

    // The real clock, with single-shot timers.
    static WindowClock &system();
};

} // namespace wenk
