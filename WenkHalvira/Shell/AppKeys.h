#pragma once

#include "Keys/KeyLayers.h"
#include "Menus/CountsReveal.h"
#include "Menus/KeyDispatcher.h"
#include "Menus/ListKeys.h"
#include "Menus/TripleCommand.h"
#include "Shell/PaneKeys.h"

namespace wenk {

class AppMenus;
class WindowClock;

// The application's keyboard, put together in its order: the key table
// (with the single list keys first), Ctrl+Tab, the views' key routers, and
// beside them the observers that never take a key (three taps of right
// Ctrl, Ctrl held for the counts). Wheel events go to the swipe monitor.
class AppKeys {
public:
    AppKeys(AppEvents &events, WindowClock &clock);
    ~AppKeys();

    // Installs the chain on the application.
    void install() { m_layers.install(); }
    // The menus whose items the table's other chords trigger.
    void setMenus(AppMenus *menus);

    KeyLayers &layers() { return m_layers; }
    ListKeys &listKeys() { return m_listKeys; }
    CountsReveal &countsReveal() { return m_reveal; }

private:
    ListKeys m_listKeys;
    KeyDispatcher m_dispatcher;
    PaneKeys m_paneKeys;
    TripleCommand m_triple;
    CountsReveal m_reveal;
    KeyLayers m_layers;
};

} // namespace wenk
