#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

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

} // namespace FileIO
} // namespace wenk
