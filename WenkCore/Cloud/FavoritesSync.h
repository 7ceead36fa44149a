#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace wenk {

// Turns favourites keys with absolute paths ("folder:/home/a/Notes/Work",
// "file:/home/a/Notes/Plan.md") into keys with paths relative to the synced
// folder ("folder:Work", "file:Plan.md"; the folder itself is the bare
// "folder:") and back, so each device finds them under its own folder.
class FavoritesMapping {
public:
    // `root`: the synced folder's absolute path.
    explicit FavoritesMapping(const QString &root);

    const QString &root() const { return m_root; }

    // Only "folder:" and "file:" keys strictly inside the root, or the root
    // itself, have a portable form. A path reaching the root through a
    // link, or spelling it in other letter case, counts as outside.
    std::optional<QString> toPortable(const QString &localKey) const;
    // Nothing for other kinds and for a path that could leave the root or
    // name something else than it says: absolute, or with an empty, "." or
    // ".." component. Such a key stays unresolved on this device.
    std::optional<QString> toLocal(const QString &portableKey) const;

    // The standardized `path` relative to `root`: empty for the root itself,
    // nothing outside it. Paths compare in their composed form.
    static std::optional<QString> folderRelativePath(const QString &path, const QString &root);

private:
    QString m_root;
};

// What the favourites sync does with lists of keys.
namespace FavoriteKeys {

// The portable form of each key that has one, in order, then `extra`;
// each key once, at its first place.
QStringList portableKeys(const QStringList &keys, const FavoritesMapping &mapping, const QStringList &extra = {});

struct Merged {
    QStringList keys;       // what the note store shows
    QStringList unresolved; // synced keys without a local form, sent back as they came
    bool operator==(const Merged &) const = default;
};
// The synced keys in their local form and in synced order, then the
// device's keys that have no portable form, in their order. Whether a key
// inside the folder stays is the synced list's alone.
Merged merge(const QStringList &synced, const QStringList &local, const FavoritesMapping &mapping);

// The row value: a compact JSON array of strings, "/" written "\/".
QString encode(const QStringList &keys);
// Nothing unless the value is a JSON array of strings.
std::optional<QStringList> decode(const QString &value);

} // namespace FavoriteKeys
} // namespace wenk
