#pragma once

#include <QString>
#include <QStringView>

// The key of a record zone as the `zone` columns store it: the zone's name,
// "|", its owner's name; the empty key is the user's own zone.
namespace wenk::SyncZone {

// The owner name that stands for the user.
inline constexpr QStringView defaultOwner = u"__defaultOwner__";

// Whether the zone belongs to the user: the empty key, or a key whose part
// after its last "|" is the default owner. A key without "|" does not.
bool isDefault(QStringView key);

} // namespace wenk::SyncZone
