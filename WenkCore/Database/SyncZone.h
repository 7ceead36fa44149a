#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// The key of a record zone as the `zone` columns store it: the zone's name,
// "|", its owner's name; the empty key is the user's own zone.
namespace wenk::SyncZone {

// The owner name that stands for the user.
inline constexpr QStringView defaultOwner = u"__defaultOwner__";

// The name of the user's own zone on the server, which the empty key stands for.
inline constexpr QStringView defaultZoneName = u"WenkZone";

// The key of the zone `name` owned by `owner`.
QString key(QStringView name, QStringView owner);
// (zone name, owner name), divided at the last "|" (a zone name may hold
// one); nothing for a key without "|".
std::optional<std::pair<QString, QString>> split(QStringView key);

// Whether the zone belongs to the user: the empty key, or a key whose part
// after its last "|" is the default owner. A key without "|" does not.
bool isDefault(QStringView key);

} // namespace wenk::SyncZone
