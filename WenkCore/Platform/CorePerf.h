#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

namespace wenk::CorePerf {

// Where timing lines go: empty unless the application installs a sink at
// launch (only when WENK_TIMING_FILE names a file).
using Sink = std::function<void(const QString &line)>;

std::shared_ptr<const Sink> log();
// An empty function removes the sink. Waits for calls of the old sink still
// running on other threads: once it returns, the old sink is never called
// again, so whatever it refers to may go.
void setLog(Sink sink);

// Hands a finished line to the sink installed now, if any.
void line(const QString &text);

// "  <label>: <ms with one decimal> ms"
QString formatLine(const QString &label, double milliseconds);

// Runs `body` and returns its result; with a sink installed, also reports
// how long it took. Without one, no clock is read and no text is made. The
// line goes to the sink installed when the body ends: one removed meanwhile
// (its owner gone, perhaps) gets nothing.
template <typename Body>
auto measure(const QString &label, Body &&body) -> std::invoke_result_t<Body>
{
    if (!log()) return body();
    const auto start = std::chrono::steady_clock::now();
    auto report = [&] {
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        line(formatLine(label, took.count()));
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
        body();
        report();
    } else {
        auto result = body();
        report();
        return result;
    }
}

} // namespace wenk::CorePerf
