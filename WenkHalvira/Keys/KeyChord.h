#pragma once

#include <QHashFunctions>
#include <QKeyCombination>
#include <QList>
#include <QString>

class QKeyEvent;

namespace wenk {

// One key chord as the application matches it: a Qt key and the modifiers
// Shift, Ctrl and Alt (Meta is the desktop's Super key and never part of a
// chord). Made from an event it is folded so the same physical key matches
// whatever Shift turned it into: "}" is "]", "!" is "1", keypad Enter is
// Return, "=" and "+" are one key; Caps Lock and keypad bits never count.
struct KeyChord {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;

    // Modifier bits of the notation the commands are written in.
    enum Written : unsigned { cmd = 1, opt = 2, shift = 4, ctrl = 8 };

    KeyChord() = default;
    // Folds `key`: a chord built by hand matches like one read from an event.
    KeyChord(Qt::KeyboardModifiers modifiers, Qt::Key key);
    static KeyChord fromEvent(const QKeyEvent &event);

    // The chord on this desktop for one written with ⌘ ⌥ ⇧ ⌃: Command is
    // Ctrl, Option Alt. Control has no twin: ⌃digit becomes Alt+digit, ⌃⌘
    // adds Shift to Ctrl instead, ⌃Tab stays Ctrl+Tab. Chords desktops keep
    // move to Alt+Shift. The few that would then collide are written once in
    // KeyChord.cpp.
    static KeyChord written(unsigned mods, Qt::Key key);

    // Ctrl+Alt with an arrow, Backspace, Delete, T or L: desktops take them
    // before any application sees them.
    bool desktopReserved() const;
    bool usesMeta() const { return modifiers.testFlag(Qt::MetaModifier); }
    bool isValid() const { return key != Qt::Key_unknown; }

    // The one printer: menus, tooltips, the command bar and the shortcuts
    // list all show this ("Ctrl+Shift+]").
    QString text() const;

    bool operator==(const KeyChord &other) const = default;
};

inline size_t qHash(const KeyChord &chord, size_t seed = 0)
{
    return qHashMulti(seed, int(chord.key), chord.modifiers.toInt());
}

// The kind of thing a chord does.
struct KeyAction {
    enum class Kind {
        command,  // a command name on the bus
        editor,   // a selector the focused editor performs
        app,      // an application item of the menus (preferences, windows, quit)
        standard, // left to the focused widget (undo, copy, ...): printed only
        pane,     // Ctrl+Tab between panes
    };
    Kind kind = Kind::command;
    QString name;

    bool operator==(const KeyAction &other) const = default;
};

// Every chord of the application, each once. `fast` rows are the main
// window's table, answered before the menus; the others belong to a menu
// item (or, for standard rows, to the focused widget).
struct KeyRow {
    KeyChord chord;
    KeyAction action;
    bool fast = false;
};

namespace KeyTable {
const QList<KeyRow> &rows();
// The row of a chord, or null.
const KeyRow *find(const KeyChord &chord);
// The first chord that does `action`; invalid when none does.
KeyChord chordFor(const KeyAction &action);
} // namespace KeyTable

} // namespace wenk
