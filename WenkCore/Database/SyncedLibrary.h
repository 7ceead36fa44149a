#pragma once

#include "Model/Note.h"
#include "Platform/DatabaseConnection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace wenk {

class LocalStore;
class NoteTextSource;

// Between the synced library's rows and the notes the store holds: cheap
// fingerprints of the rows, and the notes built from them.
namespace SyncedLibrary {

// What tells whether a note row changed: its path, content hash, Trash
// flag, dates and flags (false without a flag row).
struct Signature {
    QUuid id;
    QString relPath;
    QString contentHash;
    bool isTrashed = false;
    QDateTime createdAt;
    QDateTime modifiedAt;
    bool pinned = false;
    bool favorite = false;

    bool operator==(const Signature &) const = default;
};
size_t qHash(const Signature &signature, size_t seed = 0);

// The synced library's notes live under this path, which exists only as a
// name: nothing is read from or written to it.
inline constexpr QStringView rootPath = u"/WenkCloud";

// The root with the relative path appended: a note's file.
QString fileURL(const QString &relPath);
// The path without its last component ("" for a file at the root).
QString parentFolder(const QString &relPath);

// Every note row's signature, trashed ones included, in the database's order.
QList<Signature> allSignatures(DatabaseConnection &db);
// One note's signature; none without its row.
std::optional<Signature> signature(DatabaseConnection &db, const QUuid &id);
std::optional<Signature> signatureInStore(const LocalStore &store, const QUuid &id);

// The note of a signature holding `text`, with everything derived from it.
// The favourite flag is not the note's: the store keeps favourites apart.
Note note(const Signature &signature, const QString &text);

// The notes of these signatures keyed by id, their bodies read in one read
// of the store and built `batchSize` at a time on several threads. A
// signature whose row is gone gives no note. With a loader (the store's
// body cache) the notes read their text through it and keep only what is
// derived. Throws the database's error, and then gives nothing.
QHash<QUuid, Note> loadNotes(const QList<Signature> &signatures, const LocalStore &store,
                             const std::shared_ptr<NoteTextSource> &loader = nullptr, int batchSize = 256);

} // namespace SyncedLibrary

} // namespace wenk
