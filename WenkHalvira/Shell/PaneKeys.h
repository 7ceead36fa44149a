#pragma once

#include "Keys/KeyLayers.h"

namespace wenk {

class AppEvents;

// Ctrl+Tab and Ctrl+Shift+Tab move the keyboard to the next or previous
// pane ("focusNext", "focusPrev" on the command bus) from any widget of the
// application, the editor included. Alt or Meta with them is left alone.
// A layer of the application's key chain, after the key table.
class PaneKeys : public KeyLayer {
public:
    explicit PaneKeys(AppEvents &events);

    // The command a key press sends, or an empty name when it is not ours.
    static QString commandFor(int key, Qt::KeyboardModifiers modifiers);

    bool keyDown(const KeyDown &key) override;

private:
    AppEvents &m_events;
};

} // namespace wenk
