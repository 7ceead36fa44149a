#pragma once

#include "Platform/FileIO.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace wenk::FolderScan {

// One note file found by a scan.
struct FileInfo {
    QString path;       // absolute, standardized
    QDateTime created;  // the modification date when the file system keeps none
    QDateTime modified;
    bool available = true; // false for a file whose data are not on this machine
    // Filled by the held-folder walk only:
    QString relPath;             // relative to the root, in NFC
    std::optional<quint64> fileID; // the inode; none past a mount
    double mtime = 0;            // seconds since 1970, to the nanosecond
    std::optional<double> born;  // the same of the creation, when kept
    qint64 size = 0;

    bool operator==(const FileInfo &) const = default;
};

struct ScanResult {
    QList<FileInfo> files;  // at most fileCap
    QSet<QString> folders;  // relative to the root, without leading or trailing "/"
    // The root could be walked at all: when false, nothing is known about
    // its files and callers must keep the notes they hold.
    bool enumerated = false;
    // The cap cut the walk short: files that were not listed may still exist.
    bool truncated = false;
    // The note files the cap left out, when the scan was asked to count them
    // (PastCap::count); none otherwise.
    std::optional<int> leftOut;
    // Some folder or note file could not be looked at: what was not listed
    // may still exist.
    bool incomplete = false;
};

inline constexpr int fileCap = 10000;

// What the walk does once the cap is reached: stop, or go on through the
// rest of the tree by names alone to count the note files left out.
enum class PastCap { stop, count };

// The extensions of note files, compared lower-cased.
const QSet<QString> &fileExtensions();

// Walks the tree under `root`: note files (by extension; regular files
// only, a link when it leads to one) and folders (never through a link). Hidden
// files and folders are skipped, and so are the contents of folders named
// "node_modules", "build" and "DerivedData". Each folder's entries are taken
// in the file manager's order (names that compare equal by their code
// units), depth first, so a tree larger than the cap gives the same files
// on every walk. Safe on any thread.
ScanResult scanTree(const QString &root, int cap = fileCap, PastCap pastCap = PastCap::stop);

// The same walk over a folder held open, for keeping a folder in step with
// a database: no link is followed (a link is neither a note nor a folder),
// every file carries its size, a modification time to the nanosecond and its
// inode, there is no cap, nothing is put in order and nothing is logged.
// Entries whose names differ only by Unicode form are told apart by `path`.
ScanResult scanHeld(int rootFd, const QString &rootPath);

// Names a note file that is left out for what it is (not a regular file,
// too large, unreadable) in the log: once per path and process, however
// often a rescan meets it again. Safe on any thread.
void logLeftOut(const QString &path, FileIO::Refusal why);
// The same with the reason in words ("it is not a text file").
void logLeftOut(const QString &path, const QString &reason);

// A note file that reads well again is no longer left out.
void takenIn(const QString &path);

// A note file left out for what it is, and why in words ("it can't be read").
struct LeftOutFile {
    QString path;
    QString reason;
    bool operator==(const LeftOutFile &) const = default;
};
// The files under `root` that were left out for what they are when last met
// and still exist, in the file manager's order. Safe on any thread.
QList<LeftOutFile> leftOutUnder(const QString &root);

// An absolute path with "." and ".." resolved and no trailing "/".
QString standardized(const QString &path);

// Whether any component of a relative path is "assets", in any case.
bool isInAssetsFolder(const QString &relativePath);

// The path relative to the root: empty for the root itself, the rest after
// "root/" for a path inside it, else the last component.
QString relPath(const QString &path, const QString &root);

// The folder of a file relative to the root; empty when it lies outside.
QString folderPathOf(const QString &filePath, const QString &root);

// A file-safe name for a title: the characters a file system or a shell would
// trip on become "-", blanks are trimmed, at most 100 characters are kept, and
// an empty or hidden name (starting with ".") becomes "Untitled".
QString sanitize(const QString &title);

// The longest start of `name` that takes at most `bytes` in UTF-8, without
// splitting a character's surrogate pair.
QString clippedToBytes(const QString &name, qsizetype bytes);

} // namespace wenk::FolderScan
