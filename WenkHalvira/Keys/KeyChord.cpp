/*
 * Turns key presses and the ⌘ ⌥ ⇧ ⌃ notation of the command table into one folded form of chord,
 * and looks up what a chord does. A press read by fromEvent() and a table row translated by
 * written() both go through the same folding constructor, so the two can be compared directly. The
 * table is built once, on first use, by passing its rows through written(). After that find() goes
 * from chord to row by hash, and chordFor() goes from action to chord by a scan. No set-up call is
 * needed before either.
 */
#include "Keys/KeyChord.h"

#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The constructor drops all other bits, such as the keypad's. Meta is kept so that Super+Ctrl+N
// stays different from Ctrl+N and finds no row: written() never sets Meta.
constexpr Qt::KeyboardModifiers counted = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// What Shift makes of a key on a US keyboard, back to the key itself.
Qt::Key unshifted(Qt::Key key)
{
    // Only the key is folded; the caller keeps Shift. Ctrl+Shift+} becomes Ctrl+Shift+], and
    // Shift+Backtab becomes Shift+Tab, which is how the table's rows hold them.
    switch (key) {
    case Qt::Key_BraceLeft: return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight: return Qt::Key_BracketRight;
    case Qt::Key_QuoteDbl: return Qt::Key_Apostrophe;
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    case Qt::Key_Ampersand: return Qt::Key_7;
    case Qt::Key_Asterisk: return Qt::Key_8;
    case Qt::Key_ParenLeft: return Qt::Key_9;
    case Qt::Key_ParenRight: return Qt::Key_0;
    case Qt::Key_Underscore: return Qt::Key_Minus;
    case Qt::Key_Question: return Qt::Key_Slash;
    case Qt::Key_Less: return Qt::Key_Comma;
    case Qt::Key_Greater: return Qt::Key_Period;
    case Qt::Key_Colon: return Qt::Key_Semicolon;
    case Qt::Key_Bar: return Qt::Key_Backslash;
    case Qt::Key_AsciiTilde: return Qt::Key_QuoteLeft;
    case Qt::Key_Enter: return Qt::Key_Return;
    case Qt::Key_Backtab: return Qt::Key_Tab;
    default: return key;
    }
}

bool isDigit(Qt::Key key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

} // namespace

KeyChord::KeyChord(Qt::KeyboardModifiers mods, Qt::Key k)
    : key(unshifted(k))
    , modifiers(mods & counted)
{
    // "+" is "=" with Shift on most keyboards and a key of its own on the
    // keypad: one key, and Shift never counts with it.
    if (key == Qt::Key_Equal || key == Qt::Key_Plus) {
        key = Qt::Key_Plus;
        // Ctrl+=, Ctrl+Shift+= and Ctrl with the keypad's plus all end as Ctrl and Key_Plus, the
        // biggerText row.
        modifiers &= ~Qt::ShiftModifier;
    }
}

KeyChord KeyChord::fromEvent(const QKeyEvent &event)
{
    const int k = event.key();
    // The empty chord is invalid and has no modifiers, so find() answers null for it without a
    // lookup.
    if (k == 0 || k == Qt::Key_unknown) return {};
    return KeyChord(event.modifiers(), Qt::Key(k));
}

KeyChord KeyChord::written(unsigned mods, Qt::Key key)
{
    const bool command = mods & cmd, option = mods & opt, control = mods & ctrl;
    // The exceptions, each once: ⌥⌘⌫ keeps Ctrl (Alt+Shift+Backspace reads as
    // a slip of the hand), and ⌃⌘L would land on ⇧⌘L, the numbered list.
    if (mods == (cmd | opt) && key == Qt::Key_Backspace)
        return KeyChord(Qt::ControlModifier | Qt::ShiftModifier, key);
    // The general rules would give Ctrl+Shift+L here. Ctrl+Alt+L is no way out either: it is
    // reserved, and its replacement Alt+Shift+L already belongs to ⌥⌘L.
    if (mods == (ctrl | cmd) && key == Qt::Key_L)
        return KeyChord(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, key);

    Qt::KeyboardModifiers qt;
    if (command) qt |= Qt::ControlModifier;
    if (option) qt |= Qt::AltModifier;
    if (mods & shift) qt |= Qt::ShiftModifier;
    // With ⌘ held, ⌃ turns into Shift, so ⌃⌘ and ⇧⌘ with the same key give the same chord: a new
    // row in one form needs the other form free. Without ⌘, ⌃3 becomes Alt+3, which leaves Ctrl+3
    // to the third heading.
    if (control) {
        if (!command && key == Qt::Key_Tab) qt |= Qt::ControlModifier;
        else if (!command && isDigit(key)) qt |= Qt::AltModifier;
        else qt |= command ? Qt::ShiftModifier : Qt::AltModifier;
    }
    KeyChord chord(qt, key);
    // Ctrl gives way to Shift while Alt stays: ⌥⌘Down is first Ctrl+Alt+Down, then Alt+Shift+Down.
    // Without Ctrl the new chord can't be reserved again, so one pass is enough.
    if (chord.desktopReserved()) chord = KeyChord((qt & ~Qt::ControlModifier) | Qt::ShiftModifier, key);
    return chord;
}

bool KeyChord::desktopReserved() const
{
    // Compared with the whole pair, because a plain non-zero test would also pass for Ctrl or Alt
    // alone.
    if ((modifiers & (Qt::ControlModifier | Qt::AltModifier)) != (Qt::ControlModifier | Qt::AltModifier)) return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // These keys are reserved with Shift held too, unlike T and L below.
        return true;
    case Qt::Key_T:
    case Qt::Key_L:
        // Only the plain pair: Ctrl+Alt+Shift+L is the application's.
        return !modifiers.testFlag(Qt::ShiftModifier);
    default:
        return false;
    }
}

QString KeyChord::text() const
{
    if (!isValid()) return {};
    return QKeySequence(QKeyCombination(modifiers, key)).toString(QKeySequence::NativeText);
}

namespace KeyTable {

namespace {

using K = KeyAction::Kind;
constexpr unsigned C = KeyChord::cmd, O = KeyChord::opt, S = KeyChord::shift, X = KeyChord::ctrl;

// A row as typed in the table, before build() translates it. Plain values and literals keep the
// table constexpr; the name must end in a null, since fromUtf16() is given no length.
struct Written {
    unsigned mods;
    Qt::Key key;
    K kind;
    const char16_t *name;
    bool fast;
};

// Written as the commands are named: ⌘ C, ⌥ O, ⇧ S, ⌃ X.
constexpr Written fixed[] = {
    // The main window's table, answered before the menus.
    {C, Qt::Key_N, K::command, u"new", true},
    {C, Qt::Key_K, K::command, u"quickOpen", true},
    {O | C, Qt::Key_F, K::command, u"search", true},
    {O | C, Qt::Key_Down, K::command, u"next", true},
    {O | C, Qt::Key_Up, K::command, u"prev", true},
    {C, Qt::Key_BracketLeft, K::command, u"back", true},
    {C, Qt::Key_BracketRight, K::command, u"forward", true},
    {S | C, Qt::Key_BracketRight, K::command, u"focusNext", true},
    {S | C, Qt::Key_BracketLeft, K::command, u"focusPrev", true},
    {S | C, Qt::Key_P, K::command, u"pin", true},
    {O | C, Qt::Key_I, K::command, u"info", true},
    {C, Qt::Key_B, K::editor, u"qBold:", true},
    {C, Qt::Key_I, K::editor, u"qItalic:", true},
    {S | C, Qt::Key_X, K::editor, u"qStrike:", true},
    {S | C, Qt::Key_H, K::editor, u"qHighlight:", true},
    {S | C, Qt::Key_K, K::editor, u"qCode:", true},
    {C, Qt::Key_L, K::editor, u"qBullets:", true},
    {S | C, Qt::Key_L, K::editor, u"qNumbered:", true},
    {C, Qt::Key_T, K::editor, u"qTodo:", true},
    {C, Qt::Key_Return, K::editor, u"qToggleDone:", true},
    {C, Qt::Key_Apostrophe, K::editor, u"qQuote:", true},
    {O | C, Qt::Key_0, K::editor, u"qBody:", true},
    {O | C, Qt::Key_BracketRight, K::editor, u"qIndent:", true},
    {O | C, Qt::Key_BracketLeft, K::editor, u"qOutdent:", true},
    {X | C, Qt::Key_Up, K::editor, u"qMoveUp:", true},
    {X | C, Qt::Key_Down, K::editor, u"qMoveDown:", true},
    {S | C, Qt::Key_D, K::editor, u"qDate:", true},
    // The menus' own.
    {S | C, Qt::Key_N, K::command, u"newFolder", false},
    {C, Qt::Key_O, K::app, u"openFolder", false},
    {C, Qt::Key_P, K::command, u"print", false},
    {S | C, Qt::Key_E, K::command, u"export", false},
    {O | C, Qt::Key_E, K::app, u"exportAll", false},
    {C, Qt::Key_Comma, K::app, u"settings", false},
    {C, Qt::Key_Q, K::app, u"quit", false},
    {C, Qt::Key_F, K::editor, u"find:", false},
    {C, Qt::Key_G, K::editor, u"findNext:", false},
    {S | C, Qt::Key_G, K::editor, u"findPrevious:", false},
    {C, Qt::Key_D, K::command, u"duplicate", false},
    {X | C, Qt::Key_A, K::command, u"archive", false},
    {O | C, Qt::Key_Backspace, K::command, u"trash", false},
    {O | C, Qt::Key_R, K::command, u"reveal", false},
    {O | C, Qt::Key_L, K::editor, u"qLink:", false},
    {X | C, Qt::Key_L, K::editor, u"qLinkToNote:", false},
    {O | C, Qt::Key_K, K::editor, u"qCodeBlock:", false},
    {O | C, Qt::Key_T, K::editor, u"qInsertTable:", false},
    {O | C, Qt::Key_Minus, K::editor, u"qRule:", false},
    {O | C, Qt::Key_1, K::command, u"layout1", false},
    {O | C, Qt::Key_2, K::command, u"layout2", false},
    {O | C, Qt::Key_3, K::command, u"layout3", false},
    {S | C, Qt::Key_M, K::app, u"hideMarkup", false},
    {C, Qt::Key_Plus, K::app, u"biggerText", false},
    {C, Qt::Key_Minus, K::app, u"smallerText", false},
    {C, Qt::Key_0, K::app, u"actualTextSize", false},
    {C, Qt::Key_Slash, K::app, u"shortcuts", false},
    {X, Qt::Key_Tab, K::pane, u"focusNext", false},
    {X | S, Qt::Key_Tab, K::pane, u"focusPrev", false},
    // What the focused widget does by itself; the Edit menu prints them.
    {C, Qt::Key_Z, K::standard, u"undo", false},
    {S | C, Qt::Key_Z, K::standard, u"redo", false},
    {C, Qt::Key_X, K::standard, u"cut", false},
    {C, Qt::Key_C, K::standard, u"copy", false},
    {C, Qt::Key_V, K::standard, u"paste", false},
    {C, Qt::Key_A, K::standard, u"selectAll", false},
};

// The order of the rows matters to chordFor(), which takes the first match: the fixed rows come
// first, then the numbered ones.
QList<KeyRow> build()
{
    QList<KeyRow> rows;
    for (const Written &w : fixed)
        rows.append({KeyChord::written(w.mods, w.key), {w.kind, QString::fromUtf16(w.name)}, w.fast});
    // Key_0 to Key_9 are consecutive, so adding n gives the digit's key: n = 2 makes Ctrl+2 do
    // qHeading2:.
    for (int n = 1; n <= 6; ++n)
        rows.append({KeyChord::written(C, Qt::Key(Qt::Key_0 + n)), {K::editor, u"qHeading%1:"_s.arg(n)}, true});
    // Digits count from 1 but the names from 0: ⌃1 becomes Alt+1 and does favoriteIndex:0, ⌃9 does
    // favoriteIndex:8. The sections below are numbered the same way.
    for (int n = 1; n <= 9; ++n)
        rows.append({KeyChord::written(X, Qt::Key(Qt::Key_0 + n)), {K::command, u"favoriteIndex:%1"_s.arg(n - 1)}, true});
    // The library's places in the View menu; a library has at most five.
    for (int n = 1; n <= 5; ++n)
        rows.append({KeyChord::written(X | C, Qt::Key(Qt::Key_0 + n)), {K::command, u"section:%1"_s.arg(n - 1)}, false});
    return rows;
}

// `rows` must stay declared before `byChord`, whose initializer reads it. The hash holds positions
// in `rows`, so the list must not be reordered afterwards.
struct Index {
    QList<KeyRow> rows = build();
    QHash<KeyChord, qsizetype> byChord = [this] {
        QHash<KeyChord, qsizetype> map;
        // Chords must be unique: a second row with the same chord would replace the first one's
        // position, and find() would no longer reach the first although rows() still lists it.
        for (qsizetype i = 0; i < rows.size(); ++i) map.insert(rows[i].chord, i);
        return map;
    }();
};

const Index &index()
{
    // Built by the first caller and constant from then on, so the references and row pointers
    // handed out stay good while the program runs.
    static const Index built;
    return built;
}

} // namespace

const QList<KeyRow> &rows() { return index().rows; }

const KeyRow *find(const KeyChord &chord)
{
    // Every row holds Ctrl or Alt: typed text never needs the hash.
    if (!(chord.modifiers & (Qt::ControlModifier | Qt::AltModifier))) return nullptr;
    const Index &i = index();
    const auto it = i.byChord.constFind(chord);
    return it == i.byChord.cend() ? nullptr : &i.rows[*it];
}

KeyChord chordFor(const KeyAction &action)
{
    // Kind and name must both match: focusNext as a command gives Ctrl+Shift+], as a pane action
    // Ctrl+Tab.
    for (const KeyRow &row : rows())
        if (row.action == action) return row.chord;
    // An action without a row gets an invalid chord, whose text() is empty.
    return {};
}

} // namespace KeyTable

} // namespace wenk
