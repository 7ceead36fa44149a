#pragma once

#include "Database/LocalStore.h"
#include "Sync/SyncRecord.h"

#include <QString>

// Waiting deletions of a note's record in a zone the note left after which
// a version of that zone may share no known ancestor with the row's base:
// the row took a record of the note from another zone (and that zone's text
// as its base) while the deletion was queued, or the deletion was sent and
// no answer came, so it may have gone through, and a record of that name
// since may be one made anew from an older text (another device's save that
// met the deletion went up as new). Such a version must not merge against
// the row's base. One sync-state key per deletion, holding the deletion's
// metadata: the mark holds only while that deletion waits at that version.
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

// Marks the waiting deletions of notes among `deletes`, sent without an answer.
inline void markUnanswered(DatabaseConnection &db, const QList<SyncDelete> &deletes)
{
    for (const SyncDelete &sent : deletes)
        if (sent.name.startsWith(QStringLiteral("Note:")))
            if (const auto deletion = LocalStore::fetchPendingDelete(db, sent.name, sent.zone)) mark(db, *deletion);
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
