#pragma once

#include <thread>

namespace wenk {

// The desktop's font configuration (the fontconfig rules and the cached
// entry of every font file) is read once per process, by the first text
// that is measured: tens of milliseconds at launch. It needs no window, so
// a thread of its own reads it from the process's start while the
// application object and the library come up; the main thread waits for it
// before the window measures its first text, only when it is not done yet.
class FontSetup {
public:
    FontSetup();
    // Waits for the thread, as `wait` does.
    ~FontSetup();
    FontSetup(const FontSetup &) = delete;
    FontSetup &operator=(const FontSetup &) = delete;

    void wait();

private:
    std::thread m_reader;
};

} // namespace wenk
