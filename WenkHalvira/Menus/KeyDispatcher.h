#pragma once

#include "Keys/KeyLayers.h"

#include <functional>

class QAction;

namespace wenk {

class AppEvents;
class ListKeys;
class MarkdownTextView;

// The one place a chord of the key table acts. In the main window, with
// nothing over it, the single list keys come first, then Ctrl+Backspace in
// the note list (a list deletion), Ctrl+F outside the editor (search) and
// the table's main-window rows. Every other chord acts through its menu
// item, in any window: menu items print their chord but register no
// shortcut, so no chord fires twice. Editor chords reach the focused editor
// only; anywhere else they pass on to the focused widget.
class KeyDispatcher : public KeyLayer {
public:
    using MenuItems = std::function<QAction *(const KeyAction &)>;

    KeyDispatcher(ListKeys &listKeys, AppEvents &events);

    // The menus' item for an action, or null.
    void setMenuItems(MenuItems items) { m_items = std::move(items); }

    bool keyDown(const KeyDown &key) override;

    static MarkdownTextView *focusedEditor(QWidget *target);

private:
    bool mainWindowKeys(const KeyDown &key);
    bool triggerMenuItem(const KeyAction &action);

    ListKeys &m_listKeys;
    AppEvents &m_events;
    MenuItems m_items;
};

} // namespace wenk
