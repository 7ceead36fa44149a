/*
 * Keeps the started routers in one shared list and offers a key-down to them in turn. start() and
 * stop() enter and leave that list, and the single layer handed out by layer() walks it until a
 * handler answers true.
 */
#include "Keys/KeyRouter.h"

#include "Events/TimingTrace.h"

#include <QKeyEvent>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace wenk {

std::optional<NavigationKey> navigationKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Up: return NavigationKey::up;
    case Qt::Key_Down: return NavigationKey::down;
    case Qt::Key_Left: return NavigationKey::left;
    case Qt::Key_Right: return NavigationKey::right;
    case Qt::Key_Return:
    case Qt::Key_Enter: return NavigationKey::enter;
    default: return std::nullopt;
    }
}

class KeyRouterLayer : public KeyLayer {
public:
    QList<KeyRouter *> started;

    bool keyDown(const KeyDown &key) override
    {
        for (KeyRouter *router : std::as_const(started)) {
            // A router is passed over when its owner widget is gone, sits in another window than
            // the key's, or has no handler yet.
            if (!router->m_owner || router->m_owner->window() != key.window || !router->m_handler) continue;
            if (timingTraceOn()) stampTimingAction(u"key %1"_s.arg(key.event->key()));
            if (router->m_handler(*key.event)) return true;
        }
        return false;
    }
};

namespace {
KeyRouterLayer &routers()
{
    static KeyRouterLayer layer;
    return layer;
}
} // namespace

KeyRouter::KeyRouter(QWidget *owner)
    : m_owner(owner)
{
}

KeyRouter::~KeyRouter()
{
    // The list holds plain pointers, so a router has to leave it before it dies.
    stop();
}

void KeyRouter::start()
{
    // A second entry would run the handler twice for one key and outlive stop(), which removes
    // one.
    if (m_started) return;
    m_started = true;
    routers().started.append(this);
}

void KeyRouter::stop()
{
    if (!m_started) return;
    m_started = false;
    routers().started.removeOne(this);
}

KeyLayer &KeyRouter::layer()
{
    return routers();
}

} // namespace wenk
