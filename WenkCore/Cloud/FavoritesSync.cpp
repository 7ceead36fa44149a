/*
 * Keeps the note store's favourites and one settings row in step, in both directions. A list read
 * from the row is decoded, mapped to local paths, merged with this device's own keys and installed
 * in the store; a change in the store is mapped back to portable keys, encoded and saved.
 * m_lastSent holds the list both directions agree on and stops one from echoing the other, while
 * m_applying mutes the push during an install. The constructor seeds the row before it starts
 * observing, so its own seed comes back as already seen.
 */
#include "Cloud/FavoritesSync.h"

#include "Database/LocalStore.h"
#include "Platform/Defaults.h"
#include "Platform/Text.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"
#include "Sync/SyncLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>

#include <exception>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The kinds of keys that travel; "folder:" is tested first.
const QString prefixes[] = {u"folder:"_s, u"file:"_s};

std::optional<QString> prefixOf(const QString &key)
{
    for (const QString &prefix : prefixes)
        if (key.startsWith(prefix)) return prefix;
    return std::nullopt;
}

// A received path names exactly what it says below the root: no way up or
// out, nothing the standardizing would fold into another path.
bool isPlainRelative(QStringView path)
{
    if (path.startsWith(u'/') || path.contains(QChar(0))) return false;
    // The split keeps empty parts, so "Work//Plan.md" and "Work/" are refused as well as
    // "../Work".
    for (QStringView part : path.split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    return true;
}

} // namespace

FavoritesMapping::FavoritesMapping(const QString &root) : m_root(FolderScan::standardized(root)) {}

std::optional<QString> FavoritesMapping::folderRelativePath(const QString &path, const QString &root)
{
    if (!path.startsWith(u'/')) return std::nullopt;
    const QString target = Text::composed(FolderScan::standardized(path));
    const QString base = Text::composed(FolderScan::standardized(root));
    // An empty string means the root itself and still counts as a result; only nullopt means
    // outside.
    if (target == base) return QString();
    // The closing slash keeps a sibling out: with the root "/home/a/Notes", "/home/a/Notes2/x.md"
    // doesn't match "/home/a/Notes/". A root of "/" already ends in one.
    const QString inside = base.endsWith(u'/') ? base : base + u'/';
    if (target.startsWith(inside)) return target.sliced(inside.size());
    return std::nullopt;
}

std::optional<QString> FavoritesMapping::toPortable(const QString &localKey) const
{
    const auto prefix = prefixOf(localKey);
    if (!prefix) return std::nullopt;
    const auto relative = folderRelativePath(localKey.sliced(prefix->size()), m_root);
    if (!relative) return std::nullopt;
    return *prefix + *relative;
}

std::optional<QString> FavoritesMapping::toLocal(const QString &portableKey) const
{
    const auto prefix = prefixOf(portableKey);
    if (!prefix) return std::nullopt;
    const QStringView rest = QStringView(portableKey).sliced(prefix->size());
    // Must come before the plain-path test, which would refuse the empty component and lose a
    // favourite on the root folder.
    if (rest.isEmpty()) return *prefix + m_root;
    if (!isPlainRelative(rest)) return std::nullopt;
    return *prefix + FolderScan::standardized(m_root + u'/' + rest);
}

namespace FavoriteKeys {

QStringList portableKeys(const QStringList &keys, const FavoritesMapping &mapping, const QStringList &extra)
{
    QStringList portable;
    for (const QString &key : keys)
        if (const auto mapped = mapping.toPortable(key)) portable.append(*mapped);
    portable.append(extra);
    portable.removeDuplicates();
    return portable;
}

// With the root "/home/a/Notes", synced "folder:Work" and "tag:1", and local
// "folder:/home/a/Notes/Old" and "file:/tmp/x.md", the keys become "folder:/home/a/Notes/Work" and
// "file:/tmp/x.md". "tag:1" goes to unresolved, and Old is dropped because the synced list lacks
// it.
Merged merge(const QStringList &synced, const QStringList &local, const FavoritesMapping &mapping)
{
    Merged merged;
    QSet<QString> taken;
    const auto add = [&](const QString &key) {
        if (!taken.contains(key)) {
            taken.insert(key);
            merged.keys.append(key);
        }
    };
    for (const QString &key : synced) {
        if (const auto mapped = mapping.toLocal(key)) add(*mapped);
        else merged.unresolved.append(key);
    }
    for (const QString &key : local)
        if (!mapping.toPortable(key)) add(key);
    return merged;
}

QString encode(const QStringList &keys)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact);
    // Outside its strings the array holds no "/", so every one is inside one.
    return QString::fromUtf8(json).replace(u'/', u"\\/"_s);
}

std::optional<QStringList> decode(const QString &value)
{
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
    if (!document.isArray()) return std::nullopt;
    QStringList keys;
    for (const QJsonValue &item : document.array()) {
        // One item of another type rejects the whole list, so applyRemote never merges part of a
        // row.
        if (!item.isString()) return std::nullopt;
        keys.append(item.toString());
    }
    return keys;
}

} // namespace FavoriteKeys

FavoritesSync::FavoritesSync(std::shared_ptr<LocalStore> store, NoteStore &notes, FavoritesMapping mapping,
                             Defaults &defaults, const QDateTime &seedTime, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_notes(notes), m_mapping(std::move(mapping)), m_defaults(defaults)
{
    requireMainThread();
    const QString key = QString::fromUtf16(rowKey);
    if (!m_defaults.boolValue(QString::fromUtf16(seededKey))) {
        bool hasRow = false;
        try {
            hasRow = m_store->settingValue(key).has_value();
        } catch (const std::exception &) {
            // Unknown: seeded as if missing.
        }
        // An existing row is left as it is and reaches the store through the observation below.
        if (!hasRow) {
            const QStringList portable = FavoriteKeys::portableKeys(m_notes.favorites(), m_mapping);
            // An empty list isn't written: a merge with an empty row removes every favourite
            // inside the folder.
            if (!portable.isEmpty() && save(portable, seedTime)) m_lastSent = portable;
        }
        m_defaults.set(QString::fromUtf16(seededKey), true);
    }

    m_observation = m_store->writer()->observe(
        [key](DatabaseConnection &db) { return LocalStore::settingValue(db, key); },
        [this](const std::optional<QString> &value) {
            if (m_lastDelivery == value) return;
            m_lastDelivery = value;
            if (value) applyRemote(*value, false);
            else retryUnsaved();
        },
        [](const DatabaseError &) {});
    m_lastLocal = m_notes.favorites();
    connect(&m_notes.menu(), &MenuModel::changed, this, [this] {
        // The menu can change for other reasons; only a different list of favourites goes on to
        // pushLocal.
        if (m_notes.favorites() == m_lastLocal) return;
        m_lastLocal = m_notes.favorites();
        pushLocal(m_lastLocal);
    });
}

FavoritesSync::~FavoritesSync() = default;

void FavoritesSync::applyRemote(const QString &value, bool forced)
{
    requireMainThread();
    const auto synced = FavoriteKeys::decode(value);
    // The list this device last had from or gave the row brings nothing new;
    // forced, it is merged again, unless a local list still waits for its
    // write: that one goes out first.
    const bool seen = synced && m_lastSent == synced;
    if (synced && (!seen || (forced && !m_unsaved))) {
        // Recorded before the install, so later pushes are compared with what the row holds now.
        m_lastSent = synced;
        const FavoriteKeys::Merged merged = FavoriteKeys::merge(*synced, m_notes.favorites(), m_mapping);
        m_unresolved = merged.unresolved;
        if (merged.keys != m_notes.favorites()) {
            // The install changes the store step by step, and each step can signal a change. The
            // flag makes pushLocal ignore these half-built lists.
            m_applying = true;
            install(merged.keys);
            m_applying = false;
            m_lastLocal = m_notes.favorites();
        }
    }
    // Runs for an unreadable or already seen value too. After a merge the store holds the merged
    // list, so that is what a retry sends.
    retryUnsaved();
}

void FavoritesSync::pushLocal(const QStringList &favorites, const QDateTime &now)
{
    requireMainThread();
    if (m_applying) return;
    // Cleared before the save, which sets it again on failure. If the list equals the last one
    // sent, nothing is left to write.
    m_unsaved = false;
    const QStringList portable = FavoriteKeys::portableKeys(favorites, m_mapping, m_unresolved);
    if (m_lastSent == portable) return;
    // Sent only once the row holds it: a write that failed is tried again
    // rather than taken for sent.
    if (save(portable, now)) m_lastSent = portable;
}

void FavoritesSync::refresh()
{
    std::optional<QString> value;
    try {
        value = m_store->settingValue(QString::fromUtf16(rowKey));
    } catch (const std::exception &) {
        // A failed read leaves the favourites untouched.
        return;
    }
    if (value) applyRemote(*value, true);
}

bool FavoritesSync::save(const QStringList &portable, const QDateTime &date)
{
    try {
        m_store->setSetting(QString::fromUtf16(rowKey), FavoriteKeys::encode(portable), date);
        return true;
    } catch (const std::exception &error) {
        syncLog(u"couldn't save the favourites: "_s + QString::fromUtf8(error.what()));
        m_unsaved = true;
        return false;
    }
}

// The store's favourites become `keys`, in that order, through its own
// operations: it writes them to the preferences and keeps its menu in step.
void FavoritesSync::install(const QStringList &keys)
{
    const QSet<QString> wanted(keys.begin(), keys.end());
    // Loops over a copy, because setFavorite changes the store's list.
    for (const QString &key : QStringList(m_notes.favorites()))
        if (!wanted.contains(key)) m_notes.setFavorite(key, false);
    // Read again after the removals, so that only keys still absent are added.
    const QStringList current = m_notes.favorites();
    const QSet<QString> present(current.begin(), current.end());
    for (const QString &key : keys)
        if (!present.contains(key)) m_notes.setFavorite(key, true);
    // Comes last, when the store's members already match the wanted keys and only their order is
    // left to settle.
    m_notes.reorderFavorites(keys);
}

void FavoritesSync::retryUnsaved()
{
    if (m_unsaved) pushLocal(m_notes.favorites());
}

void FavoritesSync::requireMainThread() const
{
    // The flags and lists here have no lock, so a call from another thread ends the program
    // instead of racing on them.
    if (QThread::currentThread() != thread()) qFatal("favourites sync was entered off its thread");
}

} // namespace wenk
