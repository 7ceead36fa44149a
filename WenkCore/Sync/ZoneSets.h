#pragma once

#include "Database/LocalStore.h"

#include <QSet>
#include <QString>

namespace wenk {

// A set of zone names the engine keeps in its sync state, one a line (an
// absent key is the empty set).
inline QSet<QString> zoneSetIn(DatabaseConnection &db, const QString &key)
{
    const QString text = QString::fromUtf8(LocalStore::syncState(db, key).value_or(QByteArray()));
    const QStringList zones = text.split(u'\n', Qt::SkipEmptyParts);
    return {zones.cbegin(), zones.cend()};
}

} // namespace wenk
