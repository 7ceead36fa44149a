#pragma once

#include "Database/LocalStore.h"

#include <QString>

// Waiting deletions of a note's record in a zone the note left, queued here
// while the note lives on in another zone (moved, taken from another zone's
// record, kept by a read-only folder, come home from a stopped share). A
// version that reaches the left zone late may be no descendant of the row's
// base: the row may have taken another zone's text as its base, or the
// version may be a record made anew there from an older text (its save met
// the deletion and went up as new). It must not merge against that base,
// or it would undo what the row holds. One sync-state key per deletion,
// holding the deletion's metadata: the mark holds only while that deletion
// waits at that version.
namespace wenk::OtherZoneBases {

inline const QString prefix = QStringLiteral("otherZoneBase:");

inline QString key(const QString &name, const QString &zone)
{
    return prefix + zone + QLatin1Char('\t') + name;
}

inline void mark(DatabaseConnection &db, const PendingDelete &deletion)
{
    if (deletion.systemFields) LocalStore::saveSyncState(db, key(deletion.recordName, deletion.zone), deletion.systemFields);
}

// Queues the deletion, marked.
inline void queue(DatabaseConnection &db, const PendingDelete &deletion)
{
    LocalStore::savePendingDelete(db, deletion);
    mark(db, deletion);
}

// Whether the deletion of `name` in `zone` waits, marked at its version.
inline bool marked(DatabaseConnection &db, const QString &name, const QString &zone)
{
    const auto mark = LocalStore::syncState(db, key(name, zone));
    if (!mark) return false;
    const auto deletion = LocalStore::fetchPendingDelete(db, name, zone);
    return deletion && deletion->systemFields == *mark;
}

// Drops the marks of deletions sent, dropped or queued again since.
inline void forgetStale(DatabaseConnection &db)
{
    db.execute(QStringLiteral("DELETE FROM syncState WHERE key GLOB ?1 || '*' AND NOT EXISTS (SELECT 1 FROM "
                              "pendingDelete AS p WHERE syncState.key = ?1 || p.zone || char(9) || p.recordName "
                              "AND p.systemFields IS syncState.blob)"),
               prefix);
}

} // namespace wenk::OtherZoneBases
