#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace wenk {

class Defaults;

// The per-user data folder ".../Wenk Halvira" in the data location: the
// built-in library, launch snapshots, the search index and the caches live
// there. Its first use in a process runs the one-time migration from Plavo.
namespace AppSupport {

// The data folder's path, made afresh on every call. The first call in a
// process creates the folder and migrates; concurrent first callers wait.
QString directory();

// The user's data location (the parent of the data folder).
QString applicationSupport();

// The migration as directory() runs it, against the standard defaults.
void migrateIfNeeded();

// The migration itself, against the given stores; `applicationSupport` is the
// parent of both the data folder and Plavo's folder.
void migrate(Defaults &defaults, const std::optional<QVariantMap> &predecessorDomain,
             const QString &applicationSupport);

inline constexpr const char16_t *predecessorDomain = u"com.daskulvasco.plavo";
inline constexpr const char16_t *migratedKey = u"migratedFromPlavo";

} // namespace AppSupport
} // namespace wenk
