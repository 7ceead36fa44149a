/*
 * Builds and takes apart zone keys; both readers search for the last "|", so "a|b|me" divides into
 * "a|b" and "me", which needs an owner name without that character.
 */
#include "Database/SyncZone.h"

namespace wenk::SyncZone {

QString key(QStringView name, QStringView owner)
{
    QString key = name.toString();
    key += u'|';
    key += owner;
    return key;
}

std::optional<std::pair<QString, QString>> split(QStringView key)
{
    const qsizetype bar = key.lastIndexOf(u'|');
    if (bar < 0) return std::nullopt;
    return std::pair(key.first(bar).toString(), key.sliced(bar + 1).toString());
}

bool isDefault(QStringView key)
{
    if (key.isEmpty()) return true;
    const qsizetype bar = key.lastIndexOf(u'|');
    return bar >= 0 && key.sliced(bar + 1) == defaultOwner;
}

} // namespace wenk::SyncZone
