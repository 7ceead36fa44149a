#pragma once

#include "Keys/KeyLayers.h"

#include <QString>

namespace wenk {

class AppEvents;
class WindowClock;

// Single letters in the main window while nothing takes typed text: "j"
// and "k" move through the notes, "c" makes one, and "g" then a second key
// jumps to a place ("g" "t" the to-dos, "g" "3" the third favourite). While
// "g" waits (2.0 s at most) the key hint lists the choices. The key
// dispatcher offers every key of the main window here first.
class ListKeys {
public:
    struct Row {
        QChar key;
        QString label;
        QString command;
    };
    static const QList<Row> &singleKeys();
    static const QList<Row> &goKeys();
    // "g →  t Todo  ·  n Notes  ·  …  ·  1–9 Favorites"
    static QString hint();
    static constexpr int prefixTimeoutMs = 2000;

    ListKeys(AppEvents &events, WindowClock &clock);
    ~ListKeys();

    bool handle(const KeyDown &key);
    void cancelPrefix();
    bool prefixPending() const { return m_pending; }

private:
    AppEvents &m_events;
    WindowClock &m_clock;
    bool m_pending = false;
    int m_timeout = 0;
};

} // namespace wenk
