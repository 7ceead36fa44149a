#include "Cloud/FavoritesSync.h"

#include "Platform/Text.h"
#include "Store/FolderScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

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
    if (target == base) return QString();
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
        if (!item.isString()) return std::nullopt;
        keys.append(item.toString());
    }
    return keys;
}

} // namespace FavoriteKeys
} // namespace wenk
