// The sidebar's sections and rows.
#include "Sidebar/SidebarModel.h"

#include "Keys/KeyChord.h"
#include "Kitchen/KitchenNotes.h"
#include "Platform/Defaults.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QFileInfo>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The path with the home folder written "~".
QString abbreviated(const QString &path)
{
    // The home folder is read on the first call and kept for the life of the process.
    static const QString home = QDir::homePath();
    if (path == home) return u"~"_s;
    // The character after the prefix has to be a slash, so that only whole folder names match.
    // With home "/home/ann", "/home/ann/Notes" becomes "~/Notes", while "/home/anna/Notes" comes
    // back unchanged.
    if (!home.isEmpty() && home != u"/"_s && path.startsWith(home) && path.size() > home.size()
        && path[home.size()] == u'/')
        return u"~"_s + path.mid(home.size());
    return path;
}

QString lastComponent(const QString &path)
{
    // A path without a slash is returned whole, and one that ends in a slash gives an empty name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString librarySymbol(SidebarItem::Kind kind)
{
    switch (kind) {
    case SidebarItem::Kind::notes: return u"note.text"_s;
    case SidebarItem::Kind::todo: return u"checklist"_s;
    case SidebarItem::Kind::recent: return u"clock"_s;
    case SidebarItem::Kind::archive: return u"archivebox"_s;
    case SidebarItem::Kind::trash: return u"trash"_s;
    // Kinds without a symbol of their own share the one for notes.
    default: return u"note.text"_s;
    }
}

SidebarRow header(const QString &id, const QString &title, bool first = false)
{
    SidebarRow row;
    row.kind = SidebarRow::Kind::header;
    row.id = id;
    row.title = title;
    row.firstHeader = first;
    return row;
}

// Sets only what all place rows share. Count, tooltip, depth and disclosure keep their defaults
// until the caller fills them in.
SidebarRow place(SidebarRow::Kind kind, QString id, QString title, QString symbol, bool selected)
{
    SidebarRow row;
    row.kind = kind;
    row.id = std::move(id);
    row.title = std::move(title);
    row.symbol = std::move(symbol);
    row.selected = selected;
    return row;
}

const QString &tagSymbol()
{
    // One shared string serves all tag rows; copying it into a row shares its data instead of
    // building it again.
    static const QString symbol = u"number"_s;
    return symbol;
}

} // namespace

// ---- Favourites ----

std::optional<SidebarModel::FavoriteItem> SidebarModel::favoriteItem(const QString &key)
{
    NoteStore &notes = store();
    if (key.startsWith(u"note:"_s)) {
        const QStringView rest = QStringView(key).mid(5);
        const QUuid id = QUuid::fromString(rest);
        // A malformed identifier parses to the null UUID. Returning nothing here, or for a note
        // the store does not have, makes favoriteItems() leave the favourite out.
        if (id.isNull()) return std::nullopt;
        const auto note = notes.note(id);
        if (!note) return std::nullopt;
        // With neither a file nor a place, a "note:" favourite can only be matched by its key in
        // isFavoriteSelected().
        return FavoriteItem{key, note->title(), kitchenSymbol(*note, u"star"_s), note->title(), std::nullopt, std::nullopt};
    }
    if (key.startsWith(u"folder:"_s)) {
        const QString path = key.mid(7);
        FavoriteItem item{key, lastComponent(path), u"star.square.on.square"_s, abbreviated(path), path, std::nullopt};
        if (const auto root = currentRoot()) {
            const QString standard = FolderScan::standardized(path);
            // The slash after the root keeps siblings out: with root "/data/Notes",
            // "/data/Notes/Work" gets a place but "/data/Notes2" does not. A folder outside the
            // library is still returned, just without a place.
            if (standard == *root || standard.startsWith(*root + u'/'))
                item.place = SidebarItem::folder(FolderScan::relPath(standard, *root));
        }
        return item;
    }
    // "file:" and anything else: the text after the first five characters.
    const QString path = key.mid(5);
    // File name, plain star and path are the fallback for a file that has no note in the store.
    // Only the last suffix is cut, so "plan.v2.md" is titled "plan.v2".
    FavoriteItem item{key, QFileInfo(path).completeBaseName(), u"star"_s, abbreviated(path), path, std::nullopt};
    // The note of that file, by the store's path index.
    if (const auto id = notes.idsByPath().constFind(path); id != notes.idsByPath().cend()) {
        // The note has to confirm the path itself; if the index entry and the note disagree, the
        // fallback title and icon stay.
        if (const auto note = notes.note(id.value()); note && note->filePath() == path) {
            item.title = note->title();
            item.icon = kitchenSymbol(*note, u"star"_s);
        }
    }
    return item;
}

QList<SidebarModel::FavoriteItem> SidebarModel::favoriteItems()
{
    QList<FavoriteItem> items;
    // Keeps the store's order and drops keys that give no item, so a position in the result can
    // differ from the position in the stored list.
    for (const QString &key : store().favorites())
        if (auto item = favoriteItem(key)) items.append(std::move(*item));
    return items;
}

bool SidebarModel::isFavoriteSelected(const FavoriteItem &item)
{
    // A favourite that stands for a library folder follows the selected place alone; which note is
    // open does not matter.
    if (item.place) return selection() == *item.place;
    const auto id = openNoteID();
    if (!id) return false;
    const auto note = store().note(*id);
    if (!note) return false;
    // The key is compared as text, so the identifier must be written as the keys have it: upper
    // case and without braces. A favourite with a file can match by its path instead.
    const bool same = item.key == u"note:"_s + note->id.toString(QUuid::WithoutBraces).toUpper()
                      || (item.url && note->filePath() && *note->filePath() == *item.url);
    // The open note must also be shown from its own folder. If it was opened from a tag, for
    // example, its favourite is not highlighted.
    return same && selection() == SidebarItem::folder(note->folderPath);
}

// ---- Pinned tags and the tag tree ----

QStringList SidebarModel::pinnedNames() const
{
    // The names are stored as one string with a line feed between them. A missing value gives an
    // empty list, and "a\n\nb" gives "a" and "b".
    const QString raw = m_window.defaults().stringValue(u"pinnedTags"_s).value_or(QString());
    return raw.split(u'\n', Qt::SkipEmptyParts);
}

QStringList SidebarModel::pinnedTags()
{
    QStringList shown;
    // Tags without notes in the scope are only hidden here; the stored pins are untouched, so they
    // show again once the scope has notes for them.
    for (const QString &tag : pinnedNames())
        if (store().count(SidebarItem::tag(tag), scope()) > 0) shown.append(tag);
    return shown;
}

// ---- The rows ----

int SidebarModel::openTasks(const std::optional<QString> &folderScope)
{
    // The store counts them afresh each time: kept until its notes change.
    NoteStore &notes = store();
    // The scope is part of the key as well, and only one answer is held: going from one scope to
    // another and back counts each time.
    if (!m_openTasks || m_openTasks->version != notes.notesVersion() || m_openTasks->scope != folderScope)
        m_openTasks = OpenTasks{notes.notesVersion(), folderScope, notes.openTaskCount(folderScope)};
    return m_openTasks->count;
}

void SidebarModel::appendTagRows(QList<SidebarRow> &rows, const QList<TreeNode> &tree, const QString *selectedTag) const
{
    // Depth first in the tree's order; a node's children follow it only
    // while it is expanded, so a collapsed node hides its whole subtree and
    // keeps its descendants' keys. One pass, each identifier made once.
    const auto walk = [&](const auto &self, const QList<TreeNode> &nodes, int depth) -> void {
        for (const TreeNode &node : nodes) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::tag;
            row.id = u"tag:"_s + node.id;
            row.title = node.name;
            row.symbol = tagSymbol();
            row.depth = depth;
            row.selected = selectedTag && *selectedTag == node.id;
            bool open = false;
            if (!node.children.isEmpty()) {
                // The row identifier doubles as the expansion key, so its form must match what is
                // put into m_expanded.
                open = m_expanded.contains(row.id);
                // Only nodes with children get a value; leaves keep none and draw no chevron.
                row.disclosure = open;
            }
            // The row is moved away here, which is why its expanded state was kept in a separate
            // variable for the next line.
            rows.append(std::move(row));
            if (open) self(self, node.children, depth + 1);
        }
    };
    // A lambda cannot name itself, so it is handed to itself as the first argument in order to
    // recurse.
    walk(walk, tree, 0);
}

// Builds the sections in display order. Locations and Library have their headers in every case;
// Favorites, Pinned and Tags disappear together with their header when they have no rows. The
// shown list is left alone, though openTasks() may refresh its kept count.
QList<SidebarRow> SidebarModel::buildRows()
{
    NoteStore &notes = store();
    const SidebarItem &current = selection();
    const std::optional<QString> &folderScope = scope();
    const NoteStore::Library &library = notes.library();
    const auto root = library.folderURL();
    QList<SidebarRow> rows;
    rows.reserve(m_rows.size() + 8);

    // Locations.
    SidebarRow locations = header(u"header:locations"_s, u"Locations"_s, true);
    locations.buttonSymbol = u"plus"_s;
    locations.tooltip = u"Add a folder (%1)"_s.arg(KeyTable::chordFor({KeyAction::Kind::app, u"openFolder"_s}).text());
    rows.append(std::move(locations));
    const bool builtIn = library.kind() == NoteStore::Library::Kind::builtIn;
    // With a folder open as the library, the built-in one is listed only if it holds notes.
    if (!library.isFolder() || notes.builtInHasNotes())
        rows.append(place(SidebarRow::Kind::location, u"loc:builtin"_s, u"On This Computer"_s, u"books.vertical"_s,
                          builtIn && current == SidebarItem::notes()));
    for (const QString &folder : notes.recentFolders()) {
        // The open library's folder gets the filled symbol. It is drawn selected only while the
        // root, the folder with the empty path, is the current place; a subfolder does not select
        // it.
        const bool isCurrent = root && folder == *root;
        SidebarRow row = place(SidebarRow::Kind::location, u"loc:"_s + folder, lastComponent(folder),
                               isCurrent ? u"folder.fill"_s : u"folder"_s,
                               isCurrent && current == SidebarItem::folder({}));
        row.tooltip = abbreviated(folder);
        rows.append(std::move(row));
    }

    // Favorites.
    const QList<FavoriteItem> favorites = favoriteItems();
    if (!favorites.isEmpty()) {
        rows.append(header(u"header:favorites"_s, u"Favorites"_s));
        for (qsizetype i = 0; i < favorites.size(); ++i) {
            const FavoriteItem &item = favorites[i];
            SidebarRow row = place(SidebarRow::Kind::favorite, u"fav:"_s + item.key, item.title, item.icon,
                                   isFavoriteSelected(item));
            row.tooltip = item.detail;
            // Only the first nine rows, indexes 0 to 8, have a shortcut to show. The index counts
            // the favourites shown.
            if (i < 9)
                row.tooltip +=
                    u"  "_s + KeyTable::chordFor({KeyAction::Kind::command, u"favoriteIndex:%1"_s.arg(i)}).text();
            rows.append(std::move(row));
        }
    }

    // Library.
    SidebarRow libraryHeader = header(u"header:library"_s, u"Library"_s);
    // A scope of "Work/Clients" gives the title "Library · Clients" and a button to clear it;
    // without a scope the header has no button.
    if (folderScope) {
        const QString name = lastComponent(*folderScope);
        libraryHeader.title = u"Library · "_s + name;
        libraryHeader.buttonSymbol = u"xmark"_s;
        libraryHeader.tooltip = u"Show everything, not just "_s + name;
    }
    rows.append(std::move(libraryHeader));
    for (const SidebarItem &item : notes.libraryItems()) {
        SidebarRow row = place(SidebarRow::Kind::library, u"lib:"_s + item.key(), item.title(),
                               librarySymbol(item.kind()), current == item);
        // Archive and trash are left without a count, so revealing the counts draws nothing beside
        // them.
        switch (item.kind()) {
        case SidebarItem::Kind::archive:
        case SidebarItem::Kind::trash: break;
        case SidebarItem::Kind::todo: row.count = openTasks(folderScope); break;
        default: row.count = notes.count(item, folderScope); break;
        }
        rows.append(std::move(row));
    }

    // Pinned.
    const QStringList pinned = pinnedTags();
    if (!pinned.isEmpty()) {
        rows.append(header(u"header:pinned"_s, u"Pinned"_s));
        for (const QString &tag : pinned) {
            const SidebarItem item = SidebarItem::tag(tag);
            // The "pin:" prefix keeps this row's identifier apart from the "tag:" row of the same
            // tag, since both can be in the list at once.
            SidebarRow row = place(SidebarRow::Kind::pinned, u"pin:"_s + tag, tag, u"pin"_s, current == item);
            row.count = notes.count(item, folderScope);
            rows.append(std::move(row));
        }
    }

    // Tags.
    const QList<TreeNode> tree = notes.tagTree(folderScope);
    if (!tree.isEmpty()) {
        rows.append(header(u"header:tags"_s, folderScope ? u"Tags in "_s + lastComponent(*folderScope) : u"Tags"_s));
        // A null pointer means that no tag is current, so no node is selected. Otherwise only the
        // node with exactly that path is, not its parents.
        appendTagRows(rows, tree, current.kind() == SidebarItem::Kind::tag ? &current.path() : nullptr);
    }
    return rows;
}

} // namespace wenk
