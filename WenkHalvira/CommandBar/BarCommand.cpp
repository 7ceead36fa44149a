/*
 * Builds the command bar's rows and carries out a chosen one. The table is put together in a fixed
 * order by small builders, with rows added, left out or worded to suit the store's library and the
 * preferences at that moment. A chosen row then acts by its kind: named commands and places go out
 * through the app's events, format selectors go to the focused editor with retries, and run rows
 * call their own function. Rows hold no services; they reach them through the context given to
 * perform and test each one before using it.
 */
#include "CommandBar/BarCommand.h"

#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"
#include "Events/AppEvents.h"
#include "Keys/KeyChord.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using Kind = BarCommand::Action::Kind;
// These masks are joined with `|` for the shortcut texts below. The texts only inform; no key is
// bound here.
constexpr unsigned cmd = KeyChord::cmd, opt = KeyChord::opt, shift = KeyChord::shift, ctrl = KeyChord::ctrl;

QString chord(unsigned mods, Qt::Key key) { return KeyChord::written(mods, key).text(); }

// The selector travels in the action's `text`, the field that holds the command name or the
// prefilled query for other kinds, so `text` can only be read together with `kind`.
BarCommand format(const QString &title, const QString &symbol, const QString &shortcut, const QString &selector)
{
    return {title, symbol, shortcut, false, {Kind::format, selector, SidebarItem::notes(), {}}};
}

// `code` must test the service it uses, since members of the context may be empty. The place is a
// filler here: perform reads it for section rows only.
BarCommand run(const QString &title, const QString &symbol, const QString &shortcut,
               std::function<void(const BarContext &)> code, bool common = false)
{
    return {title, symbol, shortcut, common, {Kind::run, {}, SidebarItem::notes(), std::move(code)}};
}

QString placeSymbol(const SidebarItem &place)
{
    // The switch has no default label, so the compiler can warn about a kind without a case; such
    // a kind gets the note symbol from the line after it.
    switch (place.kind()) {
    case SidebarItem::Kind::tag: return u"number"_s;
    case SidebarItem::Kind::folder: return u"folder"_s;
    case SidebarItem::Kind::notes: return u"note.text"_s;
    case SidebarItem::Kind::untagged: return u"tag.slash"_s;
    case SidebarItem::Kind::todo: return u"checklist"_s;
    case SidebarItem::Kind::today: return u"sun.max"_s;
    case SidebarItem::Kind::recent: return u"clock"_s;
    case SidebarItem::Kind::archive: return u"archivebox"_s;
    case SidebarItem::Kind::trash: return u"trash"_s;
    }
    return u"note.text"_s;
}

const Qt::Key digitKeys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                             Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9};

// Tries the selector on the focused editor, again every retryMs while tries are left.
void sendToEditor(const BarContext &context, const QString &selector, int attempts)
{
    // A missing function counts as a failed try, so without an editor the tries simply run out.
    if (context.sendToFocusedEditor && context.sendToFocusedEditor(selector)) return;
    // `attempts` includes the try just made: a start with 10 gives at most ten tries, the last
    // with `attempts` at 1.
    if (attempts < 2) return;
    // The context is copied into the timer, because the caller's may be gone when it fires. Its
    // pointers are copied as pointers, so the objects behind them must last until the tries end;
    // no receiver is given that would cancel the timer.
    QTimer::singleShot(BarCommand::retryMs, [context, selector, attempts] {
        sendToEditor(context, selector, attempts - 1);
    });
}

} // namespace

BarCommand BarCommand::command(const QString &title, const QString &symbol, const QString &shortcut,
                               const QString &name, bool common)
{
    return {title, symbol, shortcut, common, {Kind::command, name, SidebarItem::notes(), {}}};
}

// The rows keep no reference to `store` or `defaults`; their functions capture plain values. A row
// that is held on to therefore shows the state at the time it was built.
QList<BarCommand> BarCommand::all(NoteStore &store, const Defaults &defaults)
{
    // Two separate questions: `folders` adds the New Folder row and drops the Archive row,
    // `onDisk` adds the file manager row.
    const bool folders = store.library().hasFolders();
    const bool onDisk = store.library().isFolder();
    QList<BarCommand> rows;
    // Only room set aside to avoid regrowing; the table may be shorter or longer.
    rows.reserve(136);

    // The reminder row at the end of this group is a prefill, so perform does nothing for it. Its
    // text ends in a space so that typing can go straight on.
    rows << command(u"New Note"_s, u"square.and.pencil"_s, chord(cmd, Qt::Key_N), u"new"_s, true)
         << command(u"New Shopping List"_s, u"cart"_s, {}, u"newShoppingList"_s)
         << command(u"New Recipe"_s, u"frying.pan"_s, {}, u"newRecipe"_s)
         << command(u"Save Article…"_s, u"doc.richtext"_s, {}, u"saveArticle"_s)
         << BarCommand{u"New Reminder…"_s, u"bell"_s, u"R"_s, true,
                       {Kind::prefill, u"remind me "_s, SidebarItem::notes(), {}}};
    if (folders) rows << command(u"New Folder…"_s, u"folder.badge.plus"_s, chord(shift | cmd, Qt::Key_N), u"newFolder"_s, true);

    rows << run(u"Open Folder…"_s, u"folder"_s, chord(cmd, Qt::Key_O),
                [](const BarContext &c) { if (c.openFolder) c.openFolder(); }, true)
         << command(u"Lock / Unlock Note"_s, u"lock"_s, {}, u"toggleLock"_s)
         << command(u"Lock All Notes Now"_s, u"lock.rotation"_s, {}, u"lockAll"_s)
         << command(u"Focus Sidebar"_s, u"sidebar.left"_s, {}, u"focusSidebar"_s)
         << command(u"Focus Note List"_s, u"list.bullet"_s, {}, u"focusList"_s)
         << command(u"Focus Editor"_s, u"text.cursor"_s, {}, u"focusEditor"_s)
         << command(u"Next Pane"_s, u"arrow.right.to.line"_s, chord(cmd | shift, Qt::Key_BracketRight), u"focusNext"_s)
         << command(u"Move Note To…"_s, u"folder"_s, {}, u"moveSelected"_s)
         << command(u"Show Everything (Clear Folder Scope)"_s, u"scope"_s, {}, u"clearScope"_s);

    const QList<SidebarItem> places = store.libraryItems();
    for (qsizetype n = 0; n < places.size(); ++n) {
        const SidebarItem &place = places[n];
        // The index picks the digit: place 0 shows 1, place 8 shows 9, and a tenth place has no
        // shortcut. The bound must not exceed the length of `digitKeys`.
        const QString shortcut = n < 9 ? chord(ctrl | cmd, digitKeys[n]) : QString();
        // The row keeps the place itself and not its index, because the list may have changed by
        // the time the row is chosen.
        rows << BarCommand{u"Go to "_s + place.title(), placeSymbol(place), shortcut, place == SidebarItem::todo(),
                           {Kind::section, {}, place, {}}};
    }

    rows << command(u"Back"_s, u"chevron.backward"_s, chord(cmd, Qt::Key_BracketLeft), u"back"_s)
         << command(u"Forward"_s, u"chevron.forward"_s, chord(cmd, Qt::Key_BracketRight), u"forward"_s)
         << command(u"Next Note"_s, u"arrow.down"_s, chord(opt | cmd, Qt::Key_Down), u"next"_s)
         << command(u"Previous Note"_s, u"arrow.up"_s, chord(opt | cmd, Qt::Key_Up), u"prev"_s)
         << command(u"Pin / Unpin Note"_s, u"pin"_s, chord(shift | cmd, Qt::Key_P), u"pin"_s)
         << command(u"Duplicate Note"_s, u"plus.square.on.square"_s, chord(cmd, Qt::Key_D), u"duplicate"_s);
    if (!folders)
        rows << command(u"Archive / Unarchive Note"_s, u"archivebox"_s, chord(ctrl | cmd, Qt::Key_A), u"archive"_s);
    rows << command(u"Move Note to Trash"_s, u"trash"_s, chord(opt | cmd, Qt::Key_Backspace), u"trash"_s)
         << command(u"Note Info"_s, u"info.circle"_s, chord(opt | cmd, Qt::Key_I), u"info"_s)
         << command(u"Export as Markdown…"_s, u"square.and.arrow.up"_s, chord(shift | cmd, Qt::Key_E), u"export"_s)
         << command(u"Export as HTML…"_s, u"globe"_s, {}, u"exportHTML"_s)
         << run(u"Export All Notes…"_s, u"square.and.arrow.up.on.square"_s, chord(opt | cmd, Qt::Key_E),
                [](const BarContext &c) { if (c.exportAll) c.exportAll(); })
         << command(u"Print…"_s, u"printer"_s, chord(cmd, Qt::Key_P), u"print"_s)
         << run(u"Import Task Lists…"_s, u"checklist"_s, {},
                [](const BarContext &c) { if (c.importReminders) c.importReminders(); })
         << run(u"Clean Up Unused Images…"_s, u"photo.on.rectangle.angled"_s, {},
                [](const BarContext &c) { if (c.cleanUpImages) c.cleanUpImages(); });
    if (onDisk) rows << command(u"Show in File Manager"_s, u"finder"_s, chord(opt | cmd, Qt::Key_R), u"reveal"_s);

    // The row names what choosing it will do: with markup hidden it reads "Show Markdown" and
    // writes false.
    const bool hidden = Prefs::boolean(Prefs::hideMarkup, defaults);
    rows << command(u"Show Sidebar, List and Editor"_s, u"sidebar.left"_s, chord(opt | cmd, Qt::Key_1), u"layout1"_s)
         << command(u"Show List and Editor"_s, u"rectangle.split.2x1"_s, chord(opt | cmd, Qt::Key_2), u"layout2"_s)
         << command(u"Show Editor Only"_s, u"rectangle"_s, chord(opt | cmd, Qt::Key_3), u"layout3"_s)
         << run(hidden ? u"Show Markdown"_s : u"Hide Markdown"_s, hidden ? u"eye"_s : u"eye.slash"_s,
                chord(shift | cmd, Qt::Key_M),
                // The flag as read now, so a second choice of a stale row does not flip it back.
                [hidden](const BarContext &c) { if (c.defaults) c.defaults->set(Prefs::hideMarkup, !hidden); }, true);

    // With no theme stored, "system" is assumed and the Automatic row is the one marked. The mark
    // is the word "Current" in the shortcut's column; a stored identifier that is not in the list
    // marks no row.
    const QString current = defaults.stringValue(Prefs::theme).value_or(u"system"_s);
    QList<std::pair<QString, QString>> themes{{u"system"_s, u"Automatic"_s}};
    for (const Theme &theme : Theme::all()) themes.append({theme.id, theme.displayName()});
    // Each function gets its own copy of `id`, since the list of themes is gone once the table is
    // returned.
    for (const auto &[id, name] : themes)
        rows << run(u"Theme: "_s + name, u"paintpalette"_s, id == current ? u"Current"_s : QString(),
                    [id](const BarContext &c) { if (c.defaults) c.defaults->set(Prefs::theme, id); });

    // Like the other rows that write a preference, these change the defaults of the context, not
    // the ones the table was built from, which are const here.
    rows << run(u"Bigger Text"_s, u"textformat.size.larger"_s, chord(cmd, Qt::Key_Plus),
                [](const BarContext &c) { if (c.defaults) Prefs::changeTextSize(1, Prefs::TextSizeSource::commandBar, *c.defaults); })
         << run(u"Smaller Text"_s, u"textformat.size.smaller"_s, chord(cmd, Qt::Key_Minus),
                [](const BarContext &c) { if (c.defaults) Prefs::changeTextSize(-1, Prefs::TextSizeSource::commandBar, *c.defaults); })
         << run(u"Actual Text Size"_s, u"textformat.size"_s, chord(cmd, Qt::Key_0),
                [](const BarContext &c) { if (c.defaults) Prefs::resetTextSize(*c.defaults); })
         << run(u"Settings…"_s, u"gearshape"_s, chord(cmd, Qt::Key_Comma),
                [](const BarContext &c) { if (c.openSettings) c.openSettings(); }, true)
         << run(u"Keyboard Shortcuts"_s, u"keyboard"_s, chord(cmd, Qt::Key_Slash),
                [](const BarContext &c) { if (c.openWindow) c.openWindow(u"shortcuts"_s); });

    // The selectors are handed to the editor unchanged, so they must match the names it knows.
    rows << format(u"New Note from Selection"_s, u"doc.badge.plus"_s, {}, u"qNewNoteFromSelection:"_s)
         << format(u"Bold"_s, u"bold"_s, chord(cmd, Qt::Key_B), u"qBold:"_s)
         << format(u"Italic"_s, u"italic"_s, chord(cmd, Qt::Key_I), u"qItalic:"_s)
         << format(u"Strikethrough"_s, u"strikethrough"_s, chord(shift | cmd, Qt::Key_X), u"qStrike:"_s)
         << format(u"Highlight"_s, u"highlighter"_s, chord(shift | cmd, Qt::Key_H), u"qHighlight:"_s)
         << format(u"Inline Code"_s, u"chevron.left.forwardslash.chevron.right"_s, chord(shift | cmd, Qt::Key_K), u"qCode:"_s)
         << format(u"Link"_s, u"link"_s, chord(opt | cmd, Qt::Key_L), u"qLink:"_s)
         << format(u"Insert Table"_s, u"tablecells"_s, chord(opt | cmd, Qt::Key_T), u"qInsertTable:"_s)
         << format(u"Tidy Table (align columns)"_s, u"tablecells.badge.ellipsis"_s, {}, u"qTidyTable:"_s)
         << format(u"Link to Note…"_s, u"link.badge.plus"_s, chord(ctrl | cmd, Qt::Key_L), u"qLinkToNote:"_s)
         << format(u"Heading 1"_s, u"textformat"_s, chord(cmd, Qt::Key_1), u"qHeading1:"_s)
         << format(u"Heading 2"_s, u"textformat"_s, chord(cmd, Qt::Key_2), u"qHeading2:"_s)
         << format(u"Heading 3"_s, u"textformat"_s, chord(cmd, Qt::Key_3), u"qHeading3:"_s)
         << format(u"Body Text"_s, u"text.alignleft"_s, chord(opt | cmd, Qt::Key_0), u"qBody:"_s)
         << format(u"Bulleted List"_s, u"list.bullet"_s, chord(cmd, Qt::Key_L), u"qBullets:"_s)
         << format(u"Numbered List"_s, u"list.number"_s, chord(shift | cmd, Qt::Key_L), u"qNumbered:"_s)
         << format(u"To-do"_s, u"checklist"_s, chord(cmd, Qt::Key_T), u"qTodo:"_s)
         << format(u"Quote"_s, u"text.quote"_s, chord(cmd, Qt::Key_Apostrophe), u"qQuote:"_s)
         << format(u"Code Block"_s, u"curlybraces"_s, chord(opt | cmd, Qt::Key_K), u"qCodeBlock:"_s)
         << format(u"Divider"_s, u"minus"_s, chord(opt | cmd, Qt::Key_Minus), u"qRule:"_s)
         << format(u"Insert Date"_s, u"calendar"_s, chord(shift | cmd, Qt::Key_D), u"qDate:"_s);
    return rows;
}

void BarCommand::perform(const BarContext &context) const
{
    // A context without events falls back to the shared instance, so commands still go out.
    AppEvents &events = context.events ? *context.events : AppEvents::shared();
    switch (action.kind) {
    case Kind::command: sendCommand(action.text, events); break;
    case Kind::format:
        // An editor that has the focus gets the selector at once and nothing else happens.
        // Otherwise the editor is asked to take the focus and up to ten tries follow, 30 ms apart,
        // the last about 300 ms after the choice.
        if (context.sendToFocusedEditor && context.sendToFocusedEditor(action.text)) break;
        sendCommand(u"focusEditor"_s, events);
        // The editor takes the focus on a later turn; the action follows it there.
        QTimer::singleShot(retryMs, [context, selector = action.text] { sendToEditor(context, selector, retries); });
        break;
    case Kind::section: {
        // The command carries an index, so the place is looked up in the list as it is now: found
        // at index 2, it sends "section:2". A place that has gone, or a context without a store,
        // sends nothing.
        const QList<SidebarItem> places = context.store ? context.store->libraryItems() : QList<SidebarItem>();
        const qsizetype at = places.indexOf(action.place);
        if (at >= 0) sendCommand(u"section:"_s + QString::number(at), events);
        break;
    }
    case Kind::run:
        // Calling an empty std::function would throw, so a run row without a function does
        // nothing.
        if (action.run) action.run(context);
        break;
    case Kind::prefill: break;
    }
}

} // namespace wenk
