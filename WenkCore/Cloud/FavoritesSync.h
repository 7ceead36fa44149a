#pragma once

#include "Platform/Database.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace wenk {

class Defaults;
class LocalStore;
class NoteStore;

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

// Keeps the favourites inside the synced folder the same on every device
// while sync runs, as one setting row ("favorites") of portable keys.
// Favourites of other kinds and outside the folder stay on their device.
//
// Made by the sync controller when sync starts with a synced folder, and
// dropped when it stops: the constructor seeds the row once per preferences
// domain, then follows the row (an observation) and the note store's
// favourites. Main thread only.
class FavoritesSync : public QObject {
    Q_OBJECT
public:
    static constexpr const char16_t *rowKey = u"favorites";
    static constexpr const char16_t *seededKey = u"favoritesSyncSeeded";

    FavoritesSync(std::shared_ptr<LocalStore> store, NoteStore &notes, FavoritesMapping mapping, Defaults &defaults,
                  const QDateTime &seedTime = QDateTime::currentDateTime(), QObject *parent = nullptr);
    ~FavoritesSync() override;

    // A row value received: merged into the store's favourites unless it is
    // this device's own last list coming back (`forced` merges anyway).
    void applyRemote(const QString &value, bool forced);
    // A new list of the store: its portable keys (and the unresolved ones)
    // become the row when they differ from the last list sent or received.
    void pushLocal(const QStringList &favorites, const QDateTime &now = QDateTime::currentDateTime());
    // Reads the row now and merges it even when it was seen before; the
    // controller calls it after each pass that succeeded.
    void refresh();

    // The portable list last written (once its write committed) or received.
    const std::optional<QStringList> &lastSent() const { return m_lastSent; }
    const QStringList &unresolved() const { return m_unresolved; }

private:
    // Writes the row in a transaction of its own; false (and logged) when that failed.
    bool save(const QStringList &portable, const QDateTime &date);
    void install(const QStringList &keys);
    void retryUnsaved();
    void requireMainThread() const;

    std::shared_ptr<LocalStore> m_store;
    NoteStore &m_notes;
    FavoritesMapping m_mapping;
    Defaults &m_defaults;
    std::optional<QStringList> m_lastSent;
    QStringList m_unresolved;
    bool m_applying = false;
    bool m_unsaved = false; // a write failed; the next delivery tries again
    QStringList m_lastLocal;
    std::optional<std::optional<QString>> m_lastDelivery;
    DatabaseObservation m_observation;
};

} // namespace wenk
