#pragma once

#include "Model/ContentStamp.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace wenk {

class Note;
class NoteStore;
class Regex;

// Image files in a library's "assets" folders that no note links to.
struct UnusedImages {
    QStringList files; // absolute paths, in ascending order
    qint64 bytes = 0;  // their sizes together; an unreadable size counts 0
    // Locked notes whose links could not be read. A sealed note may link to
    // any image, so while there is one nothing is reported.
    int sealedNotes = 0;
    // What the scan read: each note's content when it looked, so a later
    // trash reads again only the notes that changed since.
    QHash<QUuid, ContentStamp> seen;

    bool isEmpty() const { return files.isEmpty(); }
};

// Finds and trashes the images nobody links to any more. No state; the
// extension set and the link pattern are built once.
namespace ImageCleanup {

// "jpg", "jpeg", "png", "gif", "webp", "svg", "heic", "heif", "avif", "tif", "tiff", "bmp".
const QSet<QString> &imageExtensions();
// Inline link or image targets, src attributes and reference definitions
// (groups 1, 2 and 3).
const Regex &linkPattern();

// Files modified more recently than this are never reported: they may be
// waiting for the link that is being typed.
constexpr qint64 minimumAgeSeconds = 600;

// What the notes keep: the files they link to and the folders of notes
// whose text could not be read (each ending in "/"), all normalized.
struct References {
    QSet<QString> paths; // image files only: nothing else can be a candidate
    QStringList protectedFolders;
    int sealedNotes = 0;
    // The real path of each folder met so far, so a path costs one look at
    // its file rather than one per folder it lies in.
    QHash<QString, QString> realFolders;

    // Adds one note's links (a note without a file adds nothing).
    void add(const Note &note);
    // Adds the links of `text`, resolved against the note file `noteFile`.
    void addLinks(const QString &text, const QString &noteFile);
    bool keeps(const QString &normalizedPath) const;
};

// The whole scan, on the calling thread: the notes' links, then the image
// files under `root`. Texts that are not in memory are read without being
// kept.
UnusedImages scan(const QList<Note> &notes, const QString &root, const QDateTime &now);

// Reads the store's library and notes here (the main thread) and scans on a
// worker; the built-in library gives an empty result at once.
QFuture<UnusedImages> findUnused(NoteStore &store);

// Moves the files to the Trash, except those a note of `notesNow` links to
// by now (only notes that changed since the scan are read again) and, when a
// locked note appeared, all of them. A file that cannot be moved is logged
// and skipped. When any moved, local images are forgotten by the shared
// image cache, which then announces it. Returns the number moved.
int trash(const UnusedImages &images, const QList<Note> &notesNow);

// `path` with "." and ".." resolved and symbolic links followed as far as
// they exist; `realFolders` caches the folders' real paths.
QString normalized(const QString &path, QHash<QString, QString> &realFolders);

} // namespace ImageCleanup

} // namespace wenk
