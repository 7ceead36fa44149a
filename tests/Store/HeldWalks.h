#pragma once

#include "Store/FolderWatcher.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace wenk::test {

// Holds the folder watchers' background walks from its making until released
// (or dropped), so a test can act while a tree is only partly watched.
class HeldWalks {
public:
    HeldWalks()
    {
        FolderWatcher::backgroundQueue().start([gate = m_gate] { gate->acquire(); });
    }
    ~HeldWalks() { release(); }
    HeldWalks(const HeldWalks &) = delete;
    HeldWalks &operator=(const HeldWalks &) = delete;

    void release()
    {
        if (std::exchange(m_released, true)) return;
        m_gate->release();
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    bool m_released = false;
};

} // namespace wenk::test
