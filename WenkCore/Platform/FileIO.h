#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

struct statx;

namespace wenk {

// A failed file operation: the system's error number and message, with the
// path it concerned.
class FileError : public Error {
public:
    FileError(QString path, int code, const QString &message);
    const QString &path() const noexcept { return m_path; }
    // errno, or 0 when the failure has no system error number.
    int code() const noexcept { return m_code; }

private:
    QString m_path;
    int m_code;
};

// File operations that either complete or throw FileError; none retries, logs
// or shows anything. Safe on any thread.
namespace FileIO {

// The most a file system name may take in UTF-8.
inline constexpr qsizetype maxNameBytes = 255;

// Writes UTF-8 without a byte-order mark, atomically: a reader sees either
// the old or the new content, never a mix; a failure leaves the old file.
void write(const QString &text, const QString &path);
void writeData(const QByteArray &data, const QString &path);

// Creates the folder and any missing parents; an existing folder is no error.
void createDirectory(const QString &path);

// Moves a file or folder. Never overwrites: fails with EEXIST when `to`
// exists. Across file systems it copies and then removes the source.
void move(const QString &from, const QString &to);

// Copies a file or a whole folder. Fails with EEXIST when `to` exists.
void copy(const QString &from, const QString &to);

// Deletes a file or a whole folder for good.
void remove(const QString &path);

// Moves the item to the user's Trash (the freedesktop Trash).
void trash(const QString &path);

// Why readRegularFile gave nothing.
enum class Refusal {
    missing,    // no such file (or no path)
    notRegular, // a folder, a device, a FIFO or a socket, also behind a link
    tooLarge,   // more than the bytes asked for
    unreadable, // no permission, or a failed open or read
};

// The bytes of a regular file of at most `maxBytes`, or nothing: a missing
// file, a folder, a device, a FIFO or a socket, a larger file, or a failed
// read all give nothing, at once (the file is opened without blocking and
// checked before anything is read), and `why` says which. Never throws.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, Refusal *why = nullptr);

// ---- Forms over a folder held open ----
//
// The same operations by name inside a folder held by its descriptor, so a
// caller that holds a root keeps working on that folder even when its path
// now names another, and never leaves it through a link. The path forms
// above run through these.

// An open descriptor, closed when dropped.
class Handle {
public:
    Handle() = default;
    explicit Handle(int fd) : m_fd(fd) {}
    Handle(Handle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Handle &operator=(Handle &&other) noexcept;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle();
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Opens a folder by path (links in the path followed). Throws FileError.
Handle openFolder(const QString &path);

// The folder `relFolder` ("a/b", "" for `dirFd` itself) beneath `dirFd`,
// taken one component at a time without following a link (ELOOP or ENOTDIR
// when one stands in the way); with `create`, missing folders are made.
// `shown` names the place in errors. Throws FileError.
Handle openBeneath(int dirFd, const QString &relFolder, bool create, const QString &shown);

// What a name in a folder is, without following a link: false with errno
// set when it can't be looked at (ENOENT when it does not exist).
bool statAt(int dirFd, const QString &name, struct ::statx *result);

// Writes the bytes to a new hidden file beside `name` in the folder, flushed
// to disk unless `flush` is off, and returns the new file's name; `written`
// gets what the file is. The caller renames it into place or removes it.
// Throws FileError.
enum class Flush { now, later };
QString writeTemporaryAt(int dirFd, const QString &name, const QByteArray &data, const QString &shown,
                         struct ::statx *written = nullptr, Flush flush = Flush::now);

// Flushes a file of the folder (`name`) or the folder itself (no name) to
// disk. Many files written first and flushed after cost one journal commit
// where flushing each as it is written costs one per file. Throws FileError.
void flushAt(int dirFd, const QString &name, const QString &shown);

// writeData into a held folder: the file is replaced whole, atomically.
void writeDataAt(int dirFd, const QString &name, const QByteArray &data, const QString &shown);

// Renames within or between held folders; never over an existing item
// (EEXIST). Throws FileError.
void moveAt(int fromDir, const QString &fromName, int toDir, const QString &toName, const QString &shown);

// Swaps two names of one folder atomically; false with errno set when the
// file system can't (EINVAL) or either is missing.
bool exchangeAt(int dirFd, const QString &a, const QString &b);

// Replaces `to` by `from` (a rename that may replace). Throws FileError.
void replaceAt(int dirFd, const QString &from, const QString &to, const QString &shown);

// Removes a file (not a folder) from the held folder. Throws FileError.
void removeFileAt(int dirFd, const QString &name, const QString &shown);

// Moves the item to the user's Trash, with the record of where it came from
// that file managers read to put it back. Throws FileError.
void trashAt(int dirFd, const QString &name, const QString &shown);

// readRegularFile of a name in the held folder, never through a link.
std::optional<QByteArray> readRegularFileAt(int dirFd, const QString &name, qint64 maxBytes,
                                            Refusal *why = nullptr);

} // namespace FileIO
} // namespace wenk
