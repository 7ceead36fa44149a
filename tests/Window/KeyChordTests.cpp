/*
 * Checks that a shortcut written with Command, Option, Shift and Control and the key event a user
 * causes arrive at the same chord. KeyChord::written adapts the written form to this desktop,
 * fromEvent brings an event to that form, and KeyTable::find looks the chord up, so a shortcut is
 * found only if the two agree. The last tests hold the real table to these rules and look chords
 * up by action.
 */
#include "Keys/KeyChord.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSet>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Bits for the written form, which go through KeyChord::written and may change on the way. The Qt
// modifiers below go straight into a KeyChord or an event.
constexpr unsigned C = KeyChord::cmd, O = KeyChord::opt, S = KeyChord::shift, X = KeyChord::ctrl;
constexpr auto Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier, Shift = Qt::ShiftModifier;

TEST(KeyChord, WrittenChordsMapToThisDesktopsAndPrintOnce)
{
    struct Case {
        unsigned mods;
        Qt::Key key;
        QString printed;
    };
    // Command mostly prints as Ctrl and Option as Alt, but the key has a say. Option-Command stays
    // Ctrl+Alt with 1, becomes Alt+Shift with Down and Ctrl+Shift with Backspace. Control turns
    // into Alt with 1 and stays Ctrl with Tab.
    const Case cases[] = {
        {S | C, Qt::Key_BracketRight, u"Ctrl+Shift+]"_s},
        {X, Qt::Key_1, u"Alt+1"_s},                         // Control-digit is Alt-digit
        {X | C, Qt::Key_1, u"Ctrl+Shift+1"_s},              // Control-Command-digit
        {O | C, Qt::Key_1, u"Ctrl+Alt+1"_s},                // Option-Command-digit
        {O | C, Qt::Key_Backspace, u"Ctrl+Shift+Backspace"_s},
        {X, Qt::Key_Tab, u"Ctrl+Tab"_s},
        {O | C, Qt::Key_Down, u"Alt+Shift+Down"_s},         // Ctrl+Alt+arrows are the desktop's
        {O | C, Qt::Key_T, u"Alt+Shift+T"_s},
        {O | C, Qt::Key_L, u"Alt+Shift+L"_s},
        {X | C, Qt::Key_L, u"Ctrl+Alt+Shift+L"_s},          // Ctrl+Shift+L is the numbered list
        {X | C, Qt::Key_Up, u"Ctrl+Shift+Up"_s},
        {C, Qt::Key_Return, u"Ctrl+Return"_s},
        {C, Qt::Key_Plus, u"Ctrl++"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyChord::written(c.mods, c.key).text(), c.printed) << c.printed.toStdString();
}

TEST(KeyChord, EventsMatchWhateverShiftCapsLockAndTheKeypadMadeOfTheKey)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyChord chord;
    };
    // Shift changes the key an event reports: on a US layout ] arrives as }. The chord goes back
    // to the unshifted key and keeps Shift. Plus differs: Ctrl with =, with Shift and =, and with
    // the keypad's plus all end as Ctrl++, Shift dropped. The keypad flag is dropped too.
    const Case cases[] = {
        {Qt::Key_BraceRight, Ctrl | Shift, KeyChord::written(S | C, Qt::Key_BracketRight)}, // US "}"
        {Qt::Key_BraceLeft, Ctrl | Shift, KeyChord::written(S | C, Qt::Key_BracketLeft)},
        {Qt::Key_QuoteDbl, Ctrl | Shift, KeyChord(Ctrl | Shift, Qt::Key_Apostrophe)},
        {Qt::Key_Exclam, Ctrl | Shift, KeyChord::written(X | C, Qt::Key_1)},
        {Qt::Key_Enter, Ctrl | Qt::KeypadModifier, KeyChord::written(C, Qt::Key_Return)},
        {Qt::Key_Down, Alt | Shift | Qt::KeypadModifier, KeyChord::written(O | C, Qt::Key_Down)},
        {Qt::Key_Backtab, Ctrl | Shift, KeyChord(Ctrl | Shift, Qt::Key_Tab)},
        {Qt::Key_Plus, Ctrl | Shift, KeyChord::written(C, Qt::Key_Plus)},  // "=" with Shift
        {Qt::Key_Equal, Ctrl, KeyChord::written(C, Qt::Key_Plus)},
        {Qt::Key_Plus, Ctrl | Qt::KeypadModifier, KeyChord::written(C, Qt::Key_Plus)},
        // Caps Lock is no modifier in Qt: "B" with Caps Lock is still Key_B.
        {Qt::Key_B, Ctrl, KeyChord::written(C, Qt::Key_B)},
    };
    for (const Case &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(KeyChord::fromEvent(event), c.chord) << c.key;
    }
    // Meta is never folded away: no chord of the table uses it.
    const QKeyEvent meta(QEvent::KeyPress, Qt::Key_B, Ctrl | Qt::MetaModifier);
    // A null result means that the table has no row for the chord.
    EXPECT_EQ(KeyTable::find(KeyChord::fromEvent(meta)), nullptr);
}

TEST(KeyTable, EveryChordIsOnceNoneUsesMetaNoneIsTheDesktops)
{
    QSet<KeyChord> seen;
    // Kept apart from the chords themselves: two different chords that print alike would look like
    // one shortcut to the user.
    QSet<QString> printed;
    for (const KeyRow &row : KeyTable::rows()) {
        const std::string name = row.action.name.toStdString();
        EXPECT_TRUE(row.chord.isValid()) << name;
        EXPECT_FALSE(seen.contains(row.chord)) << name << " " << row.chord.text().toStdString();
        EXPECT_FALSE(printed.contains(row.chord.text())) << name;
        EXPECT_FALSE(row.chord.usesMeta()) << name;
        EXPECT_FALSE(row.chord.desktopReserved()) << name;
        // Compares addresses, so the loop has to take its rows by reference, and find must return
        // this very row. A second row with the same chord would fail here as well.
        EXPECT_EQ(KeyTable::find(row.chord), &row) << name;
        seen.insert(row.chord);
        printed.insert(row.chord.text());
    }
}

TEST(KeyTable, TheMainWindowsRowsAreThereWithTheirChords)
{
    using K = KeyAction::Kind;
    struct Case {
        KeyAction action;
        QString chord;
    };
    // Looks up the other way, from action to chord. The numbers in action names start at zero:
    // favoriteIndex:0 is on Alt+1 and section:4 on Ctrl+Shift+5.
    const Case cases[] = {
        {{K::command, u"focusNext"_s}, u"Ctrl+Shift+]"_s},    {{K::editor, u"qIndent:"_s}, u"Ctrl+Alt+]"_s},
        {{K::command, u"favoriteIndex:0"_s}, u"Alt+1"_s},      {{K::command, u"favoriteIndex:8"_s}, u"Alt+9"_s},
        {{K::editor, u"qHeading6:"_s}, u"Ctrl+6"_s},           {{K::command, u"section:4"_s}, u"Ctrl+Shift+5"_s},
        {{K::command, u"trash"_s}, u"Ctrl+Shift+Backspace"_s}, {{K::editor, u"qToggleDone:"_s}, u"Ctrl+Return"_s},
        {{K::app, u"quit"_s}, u"Ctrl+Q"_s},                    {{K::app, u"settings"_s}, u"Ctrl+,"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyTable::chordFor(c.action).text(), c.chord) << c.action.name.toStdString();
}

} // namespace
