/*
 * Builds one chain of key layers and observers in a fixed order, and lets the key dispatcher find
 * the menu items it triggers.
 */
#include "Shell/AppKeys.h"

#include "Keys/KeyRouter.h"
#include "Keys/SwipeMonitor.h"
#include "Menus/AppMenus.h"

namespace wenk {

AppKeys::AppKeys(AppEvents &events, WindowClock &clock)
    : m_listKeys(events, clock)
    , m_dispatcher(m_listKeys, events)
    , m_paneKeys(events)
    , m_triple(events, clock)
    , m_reveal(clock)
{
    m_layers.addLayer(&m_dispatcher);
    m_layers.addLayer(&m_paneKeys);
    m_layers.addLayer(&KeyRouter::layer());
    m_layers.addObserver(&m_triple);
    m_layers.addObserver(&m_reveal);
    m_layers.setSwipeMonitor(&SwipeMonitor::shared());
}

AppKeys::~AppKeys() = default;

void AppKeys::setMenus(AppMenus *menus)
{
    if (!menus) {
        m_dispatcher.setMenuItems({});
        return;
    }
    // The lookup stays with the dispatcher and may outlive the menus, so it holds them weakly and
    // answers null afterwards.
    QPointer<AppMenus> guarded(menus);
    m_dispatcher.setMenuItems([guarded](const KeyAction &action) { return guarded ? guarded->item(action) : nullptr; });
}

} // namespace wenk
