/*
 * Builds the context menus for one note, for several marked notes and for a folder as plain lists
 * of entries, then turns such a list into a QMenu or into lines of text. An entry's action runs
 * long after its list was built, so actions capture ids, paths and copies of notes by value. The
 * window, store, locks, events and list model are captured by reference and must outlive the menu.
 * Some actions call the store directly, while others send a text command, with an id or path after
 * the colon where one is needed.
 */
#include "NoteList/NoteMenus.h"
#include "Appearance/PlainText.h"

#include "Events/AppEvents.h"
#include "NoteList/NoteListModel.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"
#include "Window/NoteLocks.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

namespace wenk::NoteMenus {

using namespace Qt::StringLiterals;

namespace {

// Holds the one sharing callback for the whole process, created on first use. It starts out empty,
// and folderMenu adds no sharing entry until setSharingItems has filled it.
SharingItems &sharingItems()
{
    static SharingItems installed;
    return installed;
}

QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

void copy(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The marked notes that still exist, in the store's order.
QList<Note> markedNotes(NoteStore &store, const QSet<QUuid> &ids)
{
    QList<Note> found;
    for (const Note &note : store.notes())
        if (ids.contains(note.id)) found.append(note);
    return found;
}

// A note whose text cannot be loaded counts as empty text, so a copy goes ahead without it.
QString noteText(const Note &note) { return note.loadText().value_or(QString()); }

// The unavailable service is a shared object recognised by its address. When the window holds that
// one, noteMenu leaves out the whole lock section.
bool hasLockService(MainWindowModel &window) { return &window.locks() != &NoteLocks::unavailable(); }

} // namespace

QList<MenuEntry> noteMenu(NoteListModel &list, const Note &note, const std::optional<QString> &currentTag)
{
    MainWindowModel &window = list.window();
    NoteStore &store = window.store();
    const QUuid id = note.id;
    QList<MenuEntry> menu;
    // A trashed note gets this short menu and nothing else, so the entries further down need not
    // consider the trash.
    if (note.trashed) {
        menu.append({u"Restore"_s, [&store, id] { store.restore(id); }});
        menu.append({u"Copy Markdown"_s, [note] { copy(noteText(note)); }});
        menu.append(MenuEntry::separator());
        // This goes through the list model and not straight to the store, because the model holds
        // the confirmation question set by the pane.
        menu.append({u"Delete Permanently"_s, [&list, id] { list.deleteForGood({id}); }, true, true});
        return menu;
    }

    if (hasLockService(window)) {
        NoteLocks &locks = window.locks();
        if (note.isLocked()) {
            if (locks.isUnlocked(id)) menu.append({u"Lock Now"_s, [&locks] { locks.lockAll(); }});
            else menu.append({u"Unlock…"_s, [&locks, note] { locks.unlock(note); }});
            menu.append({u"Remove Lock…"_s, [&locks, note] { locks.removeLock(note); }});
        } else {
            menu.append({u"Lock Note…"_s, [&locks, note] { locks.lock(note); }});
        }
        menu.append(MenuEntry::separator());
    }

    // The window's callbacks may be unset. The entry then stays visible but disabled, and its
    // action relies on that, since it calls the callback without checking. The export and file
    // manager entries below work the same way.
    const bool canOpenWindow = bool(window.actions().openWindow);
    menu.append({u"Open in New Window"_s,
                 [&window, id] { window.actions().openWindow(u"note:"_s + idText(id)); },
                 !note.isLocked() && canOpenWindow});
    menu.append(MenuEntry::separator());
    menu.append({note.pinned ? u"Unpin"_s : u"Pin to Top"_s, [&store, id] { store.togglePin(id); }, !note.archived});
    if (!store.library().hasFolders())
        menu.append({note.archived ? u"Unarchive"_s : u"Archive"_s, [&store, id] { store.toggleArchive(id); }});
    menu.append({u"Duplicate"_s, [&window, id] {
                     // Duplicating may yield no note, and the selection moves only when there is a
                     // copy to select.
                     if (const auto copy = window.store().duplicate(id)) Q_EMIT window.events().selectNote(copy->id);
                 }});
    menu.append({u"Add Tag…"_s, [&window, id] { sendCommand(u"addTag:"_s + idText(id), window.events()); },
                 !note.isLocked()});
    if (currentTag) {
        for (const QString &tag : note.tags()) {
            // A tag covers those nested under it. With "work" in the sidebar, a note tagged
            // "work/plans" matches, but one tagged "workshop" does not, because of the slash. The
            // loop stops at the first match, so the menu gets a single entry, which names the
            // sidebar's tag and not the nested one.
            if (tag == *currentTag || tag.startsWith(*currentTag + u'/')) {
                const QString removed = *currentTag;
                menu.append({u"Remove Tag #"_s + removed, [&store, id, removed] { store.removeTag(removed, {id}); }});
                break;
            }
        }
    }
    if (note.filePath()) {
        menu.append({u"Rename File…"_s, [&window, id] { sendCommand(u"renameFile:"_s + idText(id), window.events()); }});
        menu.append({u"Move To…"_s, [&window, id] { sendCommand(u"moveNote:"_s + idText(id), window.events()); }});
    }
    const QString key = NoteStore::favoriteKey(note);
    const bool favourite = store.isFavorite(key);
    // The state is captured along with the title, so a click does what the entry says even if the
    // favourite has changed since the menu was built.
    menu.append({favourite ? u"Remove from Favorites"_s : u"Add to Favorites"_s,
                 [&store, key, favourite] { store.setFavorite(key, !favourite); }});
    menu.append(MenuEntry::separator());
    menu.append({u"Copy Link to Note"_s, [title = note.title()] { copy(u"[["_s + title + u"]]"_s); }});
    // A synced note's path names no file on this computer.
    const bool onDisk = store.library().isFolder() && note.filePath();
    if (onDisk) menu.append({u"Copy Path"_s, [path = *note.filePath()] { copy(path); }});
    menu.append({u"Copy Markdown"_s, [note] { copy(noteText(note)); }});
    const auto &actions = window.actions();
    menu.append({u"Export as Markdown…"_s, [&window, id] { window.actions().exportMarkdown(id); },
                 bool(actions.exportMarkdown)});
    menu.append({u"Export as HTML…"_s, [&window, id] { window.actions().exportHTML(id); }, bool(actions.exportHTML)});
    if (onDisk)
        menu.append({u"Show in File Manager"_s, [&window, id] { window.actions().revealInFileManager(id); },
                     bool(actions.revealInFileManager)});
    menu.append(MenuEntry::separator());
    menu.append({u"Move to Trash"_s, [&store, id] { store.trash(id); }, true, true});
    return menu;
}

QList<MenuEntry> bulkMenu(NoteListModel &list, const QSet<QUuid> &ids, const std::optional<QString> &currentTag)
{
    MainWindowModel &window = list.window();
    NoteStore &store = window.store();
    const QList<Note> notes = markedNotes(store, ids);
    // Counts the notes found in the store, so the titles show a smaller number than the marked ids
    // when some of those notes are gone.
    const QString n = QString::number(notes.size());
    QList<MenuEntry> menu;
    const bool allTrashed = std::all_of(notes.cbegin(), notes.cend(), [](const Note &note) { return note.trashed; });
    // One marked note outside the trash is enough to give the ordinary menu below.
    if (allTrashed) {
        menu.append({u"Restore "_s + n + u" Notes"_s, [&store, ids] {
                         for (const QUuid &id : ids) store.restore(id);
                     }});
        menu.append(MenuEntry::separator());
        menu.append({u"Delete "_s + n + u" Notes Permanently"_s, [&list, ids] { list.deleteForGood(ids.values()); },
                     true, true});
        return menu;
    }
    const bool allPinned = std::all_of(notes.cbegin(), notes.cend(), [](const Note &note) { return note.pinned; });
    menu.append({(allPinned ? u"Unpin "_s : u"Pin "_s) + n + u" Notes"_s, [&store, ids, allPinned] {
                     // togglePin flips the state, so only notes still in the state the title was
                     // chosen for may be touched. With three notes of which one is pinned, the
                     // title reads "Pin 3 Notes" and two are toggled. The notes are looked up
                     // again at click time, and the loop walks a separate list, so changes to the
                     // store do not disturb it.
                     for (const Note &note : markedNotes(store, ids))
                         if (note.pinned == allPinned) store.togglePin(note.id);
                 }});
    if (!store.library().hasFolders())
        menu.append({u"Archive "_s + n + u" Notes"_s, [&store, ids] {
                         // Notes already archived are skipped, because toggling them would bring
                         // them back out.
                         for (const Note &note : markedNotes(store, ids))
                             if (!note.archived) store.toggleArchive(note.id);
                     }});
    // Unlike the command for a single note, this one carries no ids; neither does the move command
    // below.
    menu.append({u"Add Tag to "_s + n + u" Notes…"_s, [&window] { sendCommand(u"addTagMarked"_s, window.events()); }});
    if (currentTag)
        menu.append({u"Remove Tag #"_s + *currentTag, [&store, ids, tag = *currentTag] { store.removeTag(tag, ids.values()); }});
    if (store.library().hasFolders())
        menu.append({u"Move "_s + n + u" Notes To…"_s, [&window] { sendCommand(u"moveMarked"_s, window.events()); }});
    menu.append(MenuEntry::separator());
    menu.append({u"Copy Links"_s, [&store, ids] {
                     QStringList links;
                     for (const Note &note : markedNotes(store, ids)) links << u"[["_s + note.title() + u"]]"_s;
                     copy(links.join(u'\n'));
                 }});
    menu.append({u"Copy Markdown"_s, [&store, ids] {
                     QStringList texts;
                     for (const Note &note : markedNotes(store, ids)) texts << noteText(note);
                     // The blank line before the dashes matters: directly under a line of text,
                     // Markdown would read them as marking a heading and not as a rule between
                     // notes.
                     copy(texts.join(u"\n\n---\n\n"_s));
                 }});
    menu.append(MenuEntry::separator());
    menu.append({u"Move "_s + n + u" Notes to Trash"_s, [&store, ids] {
                     for (const QUuid &id : ids) store.trash(id);
                 },
                 true, true});
    return menu;
}

// Replaces any callback set earlier. Menus already built keep their entries, since folderMenu asks
// for the callback only while building.
void setSharingItems(SharingItems items)
{
    sharingItems() = std::move(items);
}

QList<MenuEntry> folderMenu(NoteListModel &list, const QString &path)
{
    MainWindowModel &window = list.window();
    NoteStore &store = window.store();
    AppEvents &events = window.events();
    QList<MenuEntry> menu;
    menu.append({u"Open"_s, [&events, path] { sendCommand(u"openFolder:"_s + path, events); }});
    menu.append(MenuEntry::separator());
    menu.append({u"New Note in Folder"_s, [&events, path] {
                     // The command for a new note names no folder, so the folder has to be opened
                     // first.
                     sendCommand(u"openFolder:"_s + path, events);
                     sendCommand(u"new"_s, events);
                 }});
    menu.append({u"New Folder Inside…"_s, [&events, path] { sendCommand(u"newFolderIn:"_s + path, events); }});
    menu.append(MenuEntry::separator());
    menu.append({u"Rename…"_s, [&events, path] { sendCommand(u"renameFolder:"_s + path, events); }});
    const auto url = store.folderURL(path);
    // The callback receives the location even when the store has none for this path, so it must
    // cope with an empty value.
    if (sharingItems()) menu.append(sharingItems()(url));
    if (url) {
        // Cleaning the path lets different spellings share one key: "/notes//work/" and
        // "/notes/work" both become "folder:/notes/work". A folder without a location has no key
        // and gets no favourites entry.
        const QString key = u"folder:"_s + QDir::cleanPath(*url);
        const bool favourite = store.isFavorite(key);
        menu.append({favourite ? u"Remove from Favorites"_s : u"Add to Favorites"_s,
                     [&store, key, favourite] { store.setFavorite(key, !favourite); }});
    }
    if (store.library().isFolder()) {
        menu.append({u"Copy Path"_s, [url] {
                         if (url) copy(*url);
                     }});
        // The folder itself, selected in its parent, as the sidebar shows one.
        menu.append({u"Show in File Manager"_s, [&window, url] {
                         if (url && window.actions().revealPath) window.actions().revealPath(*url);
                     },
                     url && bool(window.actions().revealPath)});
    }
    menu.append(MenuEntry::separator());
    menu.append({u"Move to Trash"_s, [&store, path] { store.trashFolder(path); }, true, true});
    return menu;
}

// Writes one line per entry, with "-" for a divider. A disabled "Add Tag…" becomes "Add Tag…
// (disabled)", while the destructive flag leaves no trace.
QStringList dump(const QList<MenuEntry> &entries)
{
    QStringList lines;
    for (const MenuEntry &entry : entries)
        lines << (entry.divider ? u"-"_s : entry.title + (entry.enabled ? QString() : u" (disabled)"_s));
    return lines;
}

QMenu *toMenu(const QList<MenuEntry> &entries, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const MenuEntry &entry : entries) {
        if (entry.divider) {
            menu->addSeparator();
            continue;
        }
        // Qt reads an ampersand in an action's text as a shortcut mark, and titles can contain tag
        // names, so they are converted before use.
        QAction *action = menu->addAction(PlainText::menuItem(entry.title));
        action->setEnabled(entry.enabled);
        if (entry.destructive) {
            // The warning style: the action's text in red where the style honours it.
            action->setProperty("destructive", true);
        }
        // The action is copied into the connection, so the list of entries may be gone by the time
        // of the click. An entry with no action does nothing.
        QObject::connect(action, &QAction::triggered, menu, [run = entry.action] {
            if (run) run();
        });
    }
    return menu;
}

} // namespace wenk::NoteMenus
