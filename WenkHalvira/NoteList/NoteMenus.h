#pragma once

#include "Model/Note.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace wenk {

class NoteListModel;

// One entry of a context menu: a text button or a divider. Menus are built
// as lists first, so tests read them without opening anything.
struct MenuEntry {
    QString title;
    std::function<void()> action;
    bool enabled = true;
    bool destructive = false;
    bool divider = false;

    static MenuEntry separator() { return {{}, {}, true, false, true}; }
};

// The note list's menus over the list and the window's model: each item makes one store
// call, one command, one clipboard write or one request to the window.
// Lock items appear only when the window has a lock service; folder sharing
// items only where the sync side installed them.
namespace NoteMenus {

// A note's menu; `currentTag` is the tag the list shows, if any.
QList<MenuEntry> noteMenu(NoteListModel &list, const Note &note, const std::optional<QString> &currentTag);
// The menu for several marked notes.
QList<MenuEntry> bulkMenu(NoteListModel &list, const QSet<QUuid> &ids, const std::optional<QString> &currentTag);
// A folder row's menu.
QList<MenuEntry> folderMenu(NoteListModel &list, const QString &path);

// The sharing items of a folder's menu, from the folder's file system path
// (none for the built-in library); the sync side installs them. Without
// them a folder's menu has no sharing items.
using SharingItems = std::function<QList<MenuEntry>(const std::optional<QString> &folderPath)>;
void setSharingItems(SharingItems items);

// The titles in order, "-" for a divider, "(disabled)" after a disabled title.
QStringList dump(const QList<MenuEntry> &entries);
// A QMenu of the entries, owned by `parent`.
QMenu *toMenu(const QList<MenuEntry> &entries, QWidget *parent);

} // namespace NoteMenus

} // namespace wenk
