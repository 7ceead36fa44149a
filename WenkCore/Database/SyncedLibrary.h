#pragma once

#include "Model/Note.h"
#include "Platform/DatabaseConnection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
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

// What a comparison of the rows with the notes held found: notes that are
// new or whose text changed (their bodies must be read), notes of which only
// path, dates or flags changed, and notes whose row is gone.
struct Diff {
    QList<Signature> needBody;
    QList<Signature> metaOnly;
    QList<QUuid> removed;

    bool isEmpty() const { return needBody.isEmpty() && metaOnly.isEmpty() && removed.isEmpty(); }
    bool operator==(const Diff &) const = default;
};

// The rows `fetched` against the signatures last applied (`current`), in
// the fetched order; removals in `current`'s order.
Diff diff(const QHash<QUuid, Signature> &current, const QList<Signature> &fetched);

// A note whose text is unchanged takes the row's path (retitling it when its
// file name changed), Trash flag, pin and dates. Its text and favourite stay.
void applyMeta(const Signature &signature, Note &note);

// The path of a note's file relative to the root; the file name alone for a
// path outside it.
QString relPath(const QString &fileURL);
// The folder and the name joined with "/", the name alone at the root.
QString joinPath(const QString &folder, const QString &name);
// `path` when no taken path (lower-cased) equals it without regard to case,
// else the first free of "name 2.ext", "name 3.ext", ... up to 100000 (the
// path itself when all are taken). The name is shortened in whole
// characters where the number would make the file name longer than a file
// system takes.
QString uniqueRelPath(const QString &path, const QSet<QString> &taken);
// Inserts the folder and its ancestors up to the first one already there.
void addFolderWithAncestors(QString folder, QSet<QString> &folders);
// The folders of the notes' paths and the extra folders, with every
// ancestor; never "".
QSet<QString> folders(const QList<QString> &paths, const QSet<QString> &extraFolders);

// An edit here (`mine`) against the row's text (`theirs`), which may have
// changed elsewhere since the edit began from `base`.
struct MergeResult {
    QString text;
    // The two sides collide: `text` is mine, and theirs must be kept apart.
    bool conflict = false;
    bool operator==(const MergeResult &) const = default;
};
// Mine when theirs is mine or still the base; the line merge of the three
// otherwise. Without a base nothing tells what theirs changed: a text
// unlike mine is a conflict then, never silently replaced.
MergeResult mergeEdit(const std::optional<QString> &base, const QString &mine, const QString &theirs);

// The text a conflict copy made on `device` at `when` carries after its
// note's name: " (conflict, Laptop 15 Nov 19:40)" in a title; the file name
// spells the time's ":" as "-".
QString conflictSuffix(const QString &device, const QDateTime &when, bool forFileName);

// Fills the database with sample notes up to `count` rows (trashed ones
// counting): folders several levels deep, headings, tags, to-dos with
// schedule markers, a pin every 25 notes and one conflict copy. An empty
// database first gets a shopping list and a recipe, and its first sample
// is the welcome note. One write: all or nothing; nothing when the
// database already holds `count` notes. Every row waits to upload.
void seedSampleLibrary(const LocalStore &store, int count, const QDateTime &now = QDateTime::currentDateTime());

} // namespace SyncedLibrary

} // namespace wenk
