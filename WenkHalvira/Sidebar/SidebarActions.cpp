// Clicks, context menus, dialogs and drops of the sidebar.
#include "Sidebar/SidebarModel.h"

#include "Database/SyncedLibrary.h"
#include "Model/TagParser.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The place of a "lib:" row's case name.
std::optional<SidebarItem> libraryPlace(QStringView name)
{
    // The key must match exactly; any other name gives nullopt, and callers then treat the row as
    // unknown.
    for (const SidebarItem &item : {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::todo(),
                                    SidebarItem::today(), SidebarItem::recent(), SidebarItem::archive(),
                                    SidebarItem::trash()})
        if (item.key() == name) return item;
    return std::nullopt;
}

// A note identifier in its standard text form (36 characters, no braces).
std::optional<QUuid> noteIdentifier(const QString &text)
{
    // The length is checked first because QUuid::fromString also reads the 38-character form with
    // braces. Text it cannot read comes back as a null id and is refused below.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull()) return std::nullopt;
    return id;
}

// Follows the word "favorite" in the text of a dragged favorite, which makes a marker of nine
// characters with the favorite's key after it.
const QChar unitSeparator(0x1F);

} // namespace

// ---- Clicks ----

void SidebarModel::activate(const QString &id)
{
    // The prefix of the row's id decides what a click does. Each prefix has four characters, hence
    // the mid(4) calls, and an unknown one does nothing. "loc:builtin" must be tested before the
    // general "loc:", or "builtin" would be opened as a folder path.
    NoteStore &notes = store();
    if (id == u"loc:builtin"_s) {
        if (notes.library().kind() == NoteStore::Library::Kind::builtIn) setSelection(SidebarItem::notes());
        else notes.switchToBuiltIn();
    } else if (id.startsWith(u"loc:"_s)) {
        // A click on the library that is already open only selects its root.
        const QString folder = id.mid(4);
        if (folder == currentRoot()) setSelection(SidebarItem::folder({}));
        else notes.openFolder(folder);
    } else if (id.startsWith(u"fav:"_s)) {
        sendCommand(u"favorite:"_s + id.mid(4));
    } else if (id.startsWith(u"lib:"_s)) {
        const auto item = libraryPlace(QStringView(id).mid(4));
        if (!item) return;
        // While a scope is set, the Notes row stands for that folder instead of the whole library.
        // An empty scope is treated like none.
        if (*item == SidebarItem::notes() && scope() && !scope()->isEmpty()) setSelection(SidebarItem::folder(*scope()));
        else setSelection(*item);
    } else if (id.startsWith(u"pin:"_s) || id.startsWith(u"tag:"_s)) {
        setSelection(SidebarItem::tag(id.mid(4)));
    }
}

// The library header's button acts only while there is a scope to clear, and here an empty one
// counts too.
void SidebarModel::pressHeaderButton(const QString &id)
{
    if (id == u"header:locations"_s) {
        if (m_services.chooseLibraryFolder) m_services.chooseLibraryFolder();
    } else if (id == u"header:library"_s && scope()) {
        sendCommand(u"clearScope"_s);
    }
}

// ---- Context menus ----

QList<SidebarModel::MenuItem> SidebarModel::menu(const QString &id)
{
    NoteStore &notes = store();
    // Makes the click handler for a path. The handler keeps its own copy of the path and looks the
    // service up when clicked, so one installed after the menu was built is used, and without one
    // the click does nothing.
    const auto reveal = [this](const QString &path) {
        return [this, path] {
            if (m_services.revealInFileManager) m_services.revealInFileManager(path);
        };
    };
    const QString showInFileManager = u"Show in File Manager"_s;

    if (id == u"loc:builtin"_s) return {{showInFileManager, true, false, false, reveal(notes.libraryURL())}};

    if (id.startsWith(u"loc:"_s)) {
        const QString folder = id.mid(4);
        return {
            {u"Open"_s, true, false, false, [this, id] { activate(id); }},
            {showInFileManager, true, false, false, reveal(folder)},
            MenuItem::separator(),
            {u"Remove from Locations"_s, true, false, false,
             [this, folder] {
                 // An open library is left before its folder is forgotten. Whether it is open is
                 // decided at the click, not when the menu is built.
                 if (folder == currentRoot()) store().switchToBuiltIn();
                 store().forgetRecent(folder);
             }},
        };
    }

    if (id.startsWith(u"fav:"_s)) {
        const QString key = id.mid(4);
        const auto item = favoriteItem(key);
        if (!item) return {};
        QList<MenuItem> items{{u"Open"_s, true, false, false, [this, key] { sendCommand(u"favorite:"_s + key); }}};
        // A place in the synced library is no file on this computer.
        const bool synced = item->url && (*item->url == SyncedLibrary::rootPath
                                          || item->url->startsWith(SyncedLibrary::rootPath + u'/'));
        // The slash in the test above keeps siblings apart: with a root of "X", both "X" and "X/a"
        // count as synced, but "Xb" does not.
        if (item->url && !synced) items.append({showInFileManager, true, false, false, reveal(*item->url)});
        items.append(MenuItem::separator());
        items.append({u"Remove from Favorites"_s, true, false, false, [this, key] { store().setFavorite(key, false); }});
        return items;
    }

    if (id.startsWith(u"lib:"_s)) {
        const auto place = libraryPlace(QStringView(id).mid(4));
        if (!place) return {};
        QList<MenuItem> items;
        if (*place == SidebarItem::trash()) {
            // Only raises the question; emptying waits for confirmEmptyTrash(). The count is taken
            // when the menu is built.
            items.append({u"Empty Trash…"_s, notes.count(SidebarItem::trash()) > 0, false, false,
                          [this] { askEmptyTrash(); }});
        } else if (*place == SidebarItem::archive()) {
            items.append({u"Show Archive"_s, true, false, false, [this] { setSelection(SidebarItem::archive()); }});
        } else {
            // The place is selected before the command goes out, so "new" finds it as the current
            // selection.
            items.append({u"New Note"_s, true, false, false, [this, place = *place] {
                              setSelection(place);
                              sendCommand(u"new"_s);
                          }});
        }
        if (notes.library().isFolder()) {
            items.append(MenuItem::separator());
            items.append({showInFileManager, true, false, false, [this] {
                              // Read at the click; the library's own URL steps in when there is no
                              // current root.
                              const auto root = currentRoot();
                              if (m_services.revealInFileManager)
                                  m_services.revealInFileManager(root ? *root : store().libraryURL());
                          }});
        }
        return items;
    }

    if (id.startsWith(u"pin:"_s) || id.startsWith(u"tag:"_s)) {
        const QString tag = id.mid(4);
        // Read once while the menu is built, so the label and the action behind it agree even if
        // the pins change while the menu is open.
        const bool pinned = pinnedNames().contains(tag);
        return {
            {u"New Note with Tag"_s, true, false, false,
             [this, tag] {
                 setSelection(SidebarItem::tag(tag));
                 sendCommand(u"new"_s);
             }},
            MenuItem::separator(),
            {pinned ? u"Unpin Tag"_s : u"Pin Tag"_s, true, false, false, [this, tag, pinned] { setPinned(tag, !pinned); }},
            MenuItem::separator(),
            {u"Rename Tag…"_s, true, false, false, [this, tag] { beginRename(tag); }},
            {u"Copy Tag"_s, true, false, false,
             [this, tag] {
                 if (m_services.copyText) m_services.copyText(TagParser::literal(tag));
             }},
            MenuItem::separator(),
            {u"Delete Tag…"_s, true, true, false, [this, tag] { beginDelete(tag); }},
        };
    }
    return {};
}

void SidebarModel::setPinned(const QString &tag, bool pinned)
{
    // Removing before appending keeps a name from being listed twice and moves a tag pinned again
    // to the end: with a, b, c stored, pinning a gives b, c, a. The names are stored as one text
    // with a newline between them.
    QStringList names = pinnedNames();
    names.removeAll(tag);
    if (pinned) names.append(tag);
    m_window.defaults().set(u"pinnedTags"_s, names.join(u'\n'));
    scheduleRebuild();
}

// ---- Dialogs ----

void SidebarModel::beginRename(const QString &tag)
{
    // The new name starts out as the old one. A set m_renaming is what marks the rename as pending
    // until it is confirmed or cancelled.
    m_newTagName = tag;
    m_renaming = tag;
    Q_EMIT dialogsChanged();
}

// The exchange ends the pending rename before the store is called, so a second confirm finds
// nothing to rename and only signals dialogsChanged again.
void SidebarModel::confirmRename()
{
    if (const auto old = std::exchange(m_renaming, std::nullopt)) {
        // The selection follows the name the store wrote; a refused name leaves it.
        const auto written = store().renameTag(*old, m_newTagName);
        // Tags below the renamed one keep their tail. With "work" renamed to "job" and
        // "work/plans" selected, mid(4) leaves "/plans" and the selection becomes "job/plans".
        const SidebarItem &current = selection();
        if (written && current.kind() == SidebarItem::Kind::tag && TreeNode::isWithin(current.path(), *old))
            setSelection(SidebarItem::tag(*written + current.path().mid(old->size())));
    }
    Q_EMIT dialogsChanged();
}

// Silent when no rename is pending, so a cancel that arrives after a confirm does not signal
// again.
void SidebarModel::cancelRename()
{
    if (!m_renaming) return;
    m_renaming.reset();
    Q_EMIT dialogsChanged();
}

void SidebarModel::beginDelete(const QString &tag)
{
    m_deleting = tag;
    Q_EMIT dialogsChanged();
}

// Takes the pending tag out first, as confirmRename() does. If the selected tag was the deleted
// one or lay below it, the selection falls back to Notes; any other selection stays.
void SidebarModel::confirmDelete()
{
    if (const auto tag = std::exchange(m_deleting, std::nullopt)) {
        store().deleteTag(*tag);
        const SidebarItem &current = selection();
        if (current.kind() == SidebarItem::Kind::tag && TreeNode::isWithin(current.path(), *tag))
            setSelection(SidebarItem::notes());
    }
    Q_EMIT dialogsChanged();
}

void SidebarModel::cancelDelete()
{
    if (!m_deleting) return;
    m_deleting.reset();
    Q_EMIT dialogsChanged();
}

void SidebarModel::askEmptyTrash()
{
    m_confirmEmptyTrash = true;
    Q_EMIT dialogsChanged();
}

// The flag set by askEmptyTrash() is the permission: without it nothing is emptied, and clearing
// it before the store call means one question empties the trash once at most.
void SidebarModel::confirmEmptyTrash()
{
    if (!std::exchange(m_confirmEmptyTrash, false)) return;
    store().emptyTrash();
    Q_EMIT dialogsChanged();
}

void SidebarModel::cancelEmptyTrash()
{
    if (!std::exchange(m_confirmEmptyTrash, false)) return;
    Q_EMIT dialogsChanged();
}

// ---- Drops ----

bool SidebarModel::moveInto(const QString &folder, const QStringList &items)
{
    // One drop may mix folders and notes; text of neither form is skipped. A folder counts as
    // taken only when the store reports success, a note as soon as it is handed over. An empty
    // `folder` stands for the library's root.
    int taken = 0;
    for (const QString &item : items) {
        if (item.startsWith(u"folder:"_s)) {
            // Skips the seven characters of "folder:". Dropping "a" on "a/b" is passed over by the
            // test below, while dropping "a/b" on "a" goes ahead.
            const QString path = item.mid(7);
            // Never into itself or below itself: nothing moves on disk.
            if (TreeNode::isWithin(folder, path)) continue;
            if (store().moveFolder(path, folder)) ++taken;
        } else if (const auto id = noteIdentifier(item)) {
            store().moveNote(*id, folder);
            ++taken;
        }
    }
    return taken > 0;
}

bool SidebarModel::tagNotes(const QString &tag, const QStringList &items)
{
    // Anything that is not a note id is left out, so a mixed drag tags just its notes. With no
    // note at all the result is false.
    QList<QUuid> ids;
    for (const QString &item : items)
        if (const auto id = noteIdentifier(item)) ids.append(*id);
    store().addTag(tag, ids);
    return !ids.isEmpty();
}

bool SidebarModel::acceptsDrop(const QString &id, const QStringList &items)
{
    // Answers for a row without changing anything. One suitable item among several is enough,
    // because drop() skips the rest. The conditions have to match those in drop(), or a row would
    // offer to take what it then refuses.
    if (items.isEmpty()) return false;
    const auto anyNote = [&] {
        return std::any_of(items.cbegin(), items.cend(), [](const QString &item) { return bool(noteIdentifier(item)); });
    };
    const auto movable = [&] {
        return std::any_of(items.cbegin(), items.cend(), [](const QString &item) {
            return item.startsWith(u"folder:"_s) || bool(noteIdentifier(item));
        });
    };
    if (id.startsWith(u"loc:"_s)) return id != u"loc:builtin"_s && id.mid(4) == currentRoot() && movable();
    if (id.startsWith(u"fav:"_s)) {
        // Only the first item tells whether a favorite is being dragged; mid(9) is its key, and
        // the one row that refuses it is its own.
        if (items.first().startsWith(u"favorite"_s + unitSeparator)) return items.first().mid(9) != id.mid(4);
        const auto item = favoriteItem(id.mid(4));
        return item && item->place && item->place->kind() == SidebarItem::Kind::folder && movable();
    }
    if (id.startsWith(u"pin:"_s) || id.startsWith(u"tag:"_s)) return anyNote();
    return false;
}

// Checks the row again by itself, so it does not depend on acceptsDrop() having been asked. `y`
// matters only when favorites are reordered.
bool SidebarModel::drop(const QString &id, const QStringList &items, qreal y)
{
    if (id.startsWith(u"loc:"_s)) {
        // Only the open library's own row takes drops: into its root.
        if (id == u"loc:builtin"_s || id.mid(4) != currentRoot()) return false;
        return moveInto(QString(), items);
    }
    if (id.startsWith(u"fav:"_s)) {
        const QString key = id.mid(4);
        const auto target = favoriteItem(key);
        if (!target) return false;
        const QString marker = u"favorite"_s + unitSeparator;
        if (!items.isEmpty() && items.first().startsWith(marker)) {
            const QString dragged = items.first().mid(marker.size());
            if (dragged == key) return false;
            QStringList keys;
            for (const FavoriteItem &item : favoriteItems()) keys.append(item.key);
            // The dragged key goes out before the target is looked up, so the index already fits
            // the shortened list. With a, b, c and a dropped on c, the list is b, c and the index
            // 1: y = 20 inserts at 2 for b, c, a, and y = 10 inserts at 1 for b, a, c.
            keys.removeAll(dragged);
            const qsizetype at = keys.indexOf(key);
            // A target missing from the list leaves the stored order as it was.
            if (at < 0) return false;
            // The lower half of the 28-point row puts it after the target.
            keys.insert(y > 14 ? at + 1 : at, dragged);
            store().reorderFavorites(keys);
            return true;
        }
        // Items other than a favorite are moved into the folder the row stands for; a favorite of
        // another kind refuses them.
        if (target->place && target->place->kind() == SidebarItem::Kind::folder)
            return moveInto(target->place->path(), items);
        return false;
    }
    if (id.startsWith(u"pin:"_s) || id.startsWith(u"tag:"_s)) return tagNotes(id.mid(4), items);
    return false;
}

} // namespace wenk
