// Folder operations: the folders of a folder library are directories under
// its root; after every change on disk the store remaps the paths it knows
// and rescans at once.
#include "Store/NoteStore.h"

#include "Platform/Blanks.h"
#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/LibraryPath.h"
#include "Platform/Platform.h"
#include "Platform/Text.h"
#include "Store/SyncedLibraryState.h"

#include <QFileInfo>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Typed names leave room for an extension and a counter (" 2").
constexpr qsizetype maxTypedNameBytes = 240;

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// "a/b/c" -> "a/b"; "a" -> "".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString lastComponent(const QString &path)
{
    return path.section(u'/', -1);
}

} // namespace

// ---- Names and paths ----

std::optional<QString> NoteStore::cleanName(const QString &typed)
{
    QStringView view = Blanks::trimmed(typed);
    // A leading dot hides the item from the scan; "." and ".." would name
    // the folder itself or its parent.
    while (view.startsWith(u'.')) view = Blanks::trimmed(view.sliced(1));
    QString name = view.toString();
    for (QChar &c : name)
        if (c == u'/' || isControl(c)) c = u'-';
    name = Blanks::trimmed(Text::fittingPrefix(name, maxTypedNameBytes)).toString();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

bool NoteStore::isLibraryPath(const QString &folderPath)
{
    return LibraryPath::isLibraryPath(folderPath);
}

bool NoteStore::isTaken(const QString &path)
{
    // A dangling link takes its name as well.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

std::optional<QString> NoteStore::folderURL(const QString &folderPath) const
{
    const auto root = m_library.rootURL();
    if (!root || !isLibraryPath(folderPath)) return std::nullopt;
    return folderPath.isEmpty() ? *root : *root + u'/' + folderPath;
}

// ---- Operations ----

bool NoteStore::makeFolderPath(const QString &folderPath)
{
    requireMainThread();
    // The synced library's folders are names; only a folder library has
    // directories to make.
    const bool allowed = m_synced ? isLibraryPath(folderPath) : m_library.isFolder() && folderURL(folderPath);
    if (!allowed) return false;
    if (folderPath.isEmpty() || m_folders.contains(folderPath)) return true;
    if (m_synced) {
        // A folder of the synced library is only a name until a note is in it.
        m_synced->extraFolders.insert(folderPath);
        saveSyncedEmptyFolders();
        refreshSyncedFolders();
        return true;
    }
    QSet<QString> folders = m_folders;
    qsizetype end = 0;
    while (end >= 0) {
        end = folderPath.indexOf(u'/', end + 1);
        const QString path = end < 0 ? folderPath : folderPath.left(end);
        if (folders.contains(path)) continue;
        try {
            FileIO::createDirectory(*folderURL(path));
        } catch (const Error &) {
            if (folders != m_folders) setFolders(folders);
            return false;
        }
        folders.insert(path);
    }
    setFolders(folders);
    return true;
}

std::optional<QString> NoteStore::createFolder(const QString &name, const QString &parentPath)
{
    requireMainThread();
    if (m_library.isSynced()) return createSyncedFolder(name, parentPath);
    const auto parent = folderURL(parentPath);
    const auto cleaned = cleanName(name);
    if (!parent || !cleaned) return std::nullopt;
    const QString candidate = uniqueFileURL(*parent, *cleaned, {});
    try {
        FileIO::createDirectory(candidate);
    } catch (const Error &error) {
        Platform::presentError(error);
        return std::nullopt;
    }
    rescan(true);
    const QString made = lastComponent(candidate);
    return parentPath.isEmpty() ? made : parentPath + u'/' + made;
}

std::optional<QString> NoteStore::renameFolder(const QString &folderPath, const QString &newName)
{
    requireMainThread();
    if (m_library.isSynced()) return renameSyncedFolder(folderPath, newName);
    const auto folder = folderURL(folderPath);
    if (!folder || folderPath.isEmpty()) return std::nullopt;
    const auto name = cleanName(newName);
    if (!name || *name == lastComponent(*folder)) return std::nullopt;
    return moveFolderItem(*folder, parentOf(*folder) + u'/' + *name);
}

std::optional<QString> NoteStore::moveFolder(const QString &folderPath, const QString &newParentPath)
{
    requireMainThread();
    if (m_library.isSynced()) return moveSyncedFolder(folderPath, newParentPath);
    const auto source = folderURL(folderPath);
    const auto parent = folderURL(newParentPath);
    if (!source || !parent || folderPath.isEmpty()) return std::nullopt;
    // Never into itself or one of its own subfolders.
    if (TreeNode::isWithin(newParentPath, folderPath)) return std::nullopt;
    const QString target = *parent + u'/' + lastComponent(*source);
    if (FolderScan::standardized(target) == FolderScan::standardized(*source)) return std::nullopt;
    return moveFolderItem(*source, target);
}

std::optional<QString> NoteStore::moveFolderItem(const QString &oldURL, const QString &newURL)
{
    requireMainThread();
    const auto root = m_library.rootURL();
    if (!root) return std::nullopt;
    if (m_library.isSynced()) {
        const QString prefix = *root + u'/';
        if (!oldURL.startsWith(prefix) || !newURL.startsWith(prefix)) return std::nullopt;
        return moveSyncedFolderPath(oldURL.sliced(prefix.size()), newURL.sliced(prefix.size()));
    }
    // Only ever within the library.
    const auto inside = [&](const QString &url) { return FolderScan::standardized(url).startsWith(*root + u'/'); };
    if (!inside(oldURL) || !inside(newURL)) return std::nullopt;
    // A taken name is not replaced, nor numbered.
    if (isTaken(newURL)) {
        Platform::beep();
        return std::nullopt;
    }
    // No edit may be written to the old place afterwards. Only the edits:
    // the launch snapshot follows the change on its own delay.
    saveFolderNotes();
    try {
        FileIO::move(oldURL, newURL);
    } catch (const Error &error) {
        Platform::presentError(error);
        return std::nullopt;
    }
    remap(oldURL, newURL);
    return FolderScan::relPath(newURL, *root);
}

void NoteStore::trashFolder(const QString &folderPath)
{
    requireMainThread();
    if (m_library.isSynced()) {
        deleteSyncedFolder(folderPath);
        return;
    }
    const auto folder = folderURL(folderPath);
    if (!folder || folderPath.isEmpty()) return;
    saveFolderNotes();
    try {
        FileIO::trash(*folder);
    } catch (const Error &error) {
        Platform::presentError(error);
        return;
    }
    // Only its own favourite goes; those of its subfolders and notes stay.
    const QString key = u"folder:"_s + FolderScan::standardized(*folder);
    if (m_favorites.contains(key)) {
        QStringList favorites = m_favorites;
        favorites.removeAll(key);
        storeFavorites(favorites);
    }
    // Its notes were just written, so the merge drops them with their files.
    rescan(true);
}

void NoteStore::remap(const QString &oldURL, const QString &newURL)
{
    requireMainThread();
    const auto root = m_library.folderURL();
    // Nothing of the synced library is on disk.
    if (!root || m_library.isSynced()) return;
    const QString from = FolderScan::standardized(oldURL);
    const QString to = FolderScan::standardized(newURL);
    // The moved item itself and everything below it; "Work" does not
    // reach "Workshop".
    const auto moved = [&](const QString &path) -> std::optional<QString> {
        if (!TreeNode::isWithin(path, from)) return std::nullopt;
        return to + path.sliced(from.size());
    };

    QHash<QString, QUuid> ids;
    ids.reserve(m_idsByPath.size());
    QList<std::pair<QString, QUuid>> rewritten;
    for (auto it = m_idsByPath.cbegin(); it != m_idsByPath.cend(); ++it) {
        if (const auto path = moved(it.key())) rewritten.append({*path, it.value()});
        else ids.insert(it.key(), it.value());
    }
    // The moved files win over anything remembered at their new paths.
    for (const auto &[path, id] : std::as_const(rewritten)) ids.insert(path, id);
    m_idsByPath = std::move(ids);

    QList<qsizetype> affected;
    QList<QUuid> movedIds;
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        if (const auto &file = m_notes.at(i).filePath(); file && moved(FolderScan::standardized(*file))) {
            affected.append(i);
            movedIds.append(m_notes.at(i).id);
        }
    }
    if (!affected.isEmpty()) {
        // One change for all of them: a folder may hold thousands of notes.
        changeFew(movedIds, [&](QList<Note> &notes) {
            for (const qsizetype i : std::as_const(affected)) {
                Note &note = notes[i];
                const QString path = *moved(FolderScan::standardized(*note.filePath()));
                note.setFilePath(path);
                note.folderPath = FolderScan::folderPathOf(path, *root);
            }
        });
    }

    QStringList favorites = m_favorites;
    for (QString &key : favorites) {
        for (const QString &prefix : {u"folder:"_s, u"file:"_s}) {
            if (!key.startsWith(prefix)) continue;
            if (const auto path = moved(key.sliced(prefix.size()))) {
                key = prefix + *path;
                break;
            }
        }
    }
    if (favorites != m_favorites) storeFavorites(favorites);

    savePins();
    rescan(true);
}

} // namespace wenk
