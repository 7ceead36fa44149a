#pragma once

#include "Keys/KeyLayers.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace wenk {

// The keys that move a list cursor.
enum class NavigationKey { up, down, left, right, enter };
// By key alone (modifiers are not looked at); Return and keypad Enter are one.
std::optional<NavigationKey> navigationKey(const QKeyEvent &event);

// A view's own key monitor: while started, its handler sees the key-downs
// addressed to the view's window, whatever widget there has the keyboard,
// and a true answer keeps the key from every widget. Keys of other windows
// (a note window, the settings) never reach it.
class KeyRouter {
public:
    using Handler = std::function<bool(const QKeyEvent &)>;

    explicit KeyRouter(QWidget *owner);
    ~KeyRouter();
    KeyRouter(const KeyRouter &) = delete;
    KeyRouter &operator=(const KeyRouter &) = delete;

    // Read anew at every key.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void start();
    void stop();
    bool isStarted() const { return m_started; }

    // The layer that runs every started router, in the order they started.
    static KeyLayer &layer();

private:
    friend class KeyRouterLayer;
    QPointer<QWidget> m_owner;
    Handler m_handler;
    bool m_started = false;
};

} // namespace wenk
