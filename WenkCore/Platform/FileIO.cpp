#include "Platform/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dirent.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace wenk {

namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void fail(const QString &path, int code)
{
    throw FileError(path, code, systemMessage(code));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// POSIX calls can be interrupted by a signal before doing anything.
template <typename Call>
auto retryingEINTR(Call call)
{
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

void copyFileContents(const QString &from, const QString &to)
{
    // O_NONBLOCK: a FIFO must not hold the copy up waiting for a writer;
    // only a regular file's bytes are copied.
    int in = retryingEINTR(
        [&] { return ::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (in < 0) fail(from, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        int e = errno;
        ::close(in);
        fail(from, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        fail(from, EINVAL);
    }
    // O_EXCL: the destination must not exist, and no one may slip one in.
    int out = retryingEINTR([&] {
        return ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      st.st_mode & 07777);
    });
    if (out < 0) {
        int e = errno;
        ::close(in);
        fail(to, e);
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = retryingEINTR([&] { return ::read(in, buffer, sizeof buffer); });
        if (n == 0) break;
        if (n < 0) {
            int e = errno;
            ::close(in);
            ::close(out);
            ::unlink(native(to).constData());
            fail(from, e);
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = retryingEINTR([&] { return ::write(out, buffer + done, size_t(n - done)); });
            if (w < 0) {
                int e = errno;
                ::close(in);
                ::close(out);
                ::unlink(native(to).constData());
                fail(to, e);
            }
            done += w;
        }
    }
    ::close(in);
    // Keep the modification date, as a file manager's copy does.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::close(out) != 0) {
        int e = errno;
        ::unlink(native(to).constData());
        fail(to, e);
    }
}

void copyItem(const QString &from, const QString &to)
{
    struct stat st {};
    if (::lstat(native(from).constData(), &st) != 0) fail(from, errno);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        ssize_t n = ::readlink(native(from).constData(), target.data(), target.size());
        if (n < 0) fail(from, errno);
        target.truncate(n);
        if (::symlink(target.constData(), native(to).constData()) != 0) fail(to, errno);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        copyFileContents(from, to);
        return;
    }
    if (::mkdir(native(to).constData(), st.st_mode & 07777) != 0) fail(to, errno);
    QDir dir(from);
    const auto entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) copyItem(from + u'/' + name, to + u'/' + name);
}

void removeItem(const QString &path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) fail(path, errno);
    if (S_ISDIR(st.st_mode)) {
        QDir dir(path);
        const auto entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : entries) removeItem(path + u'/' + name);
        if (::rmdir(native(path).constData()) != 0) fail(path, errno);
    } else if (::unlink(native(path).constData()) != 0) {
        fail(path, errno);
    }
}

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

} // namespace

FileError::FileError(QString path, int code, const QString &message)
    : Error(message.isEmpty() ? path : QStringLiteral("%1: %2").arg(path, message)),
      m_path(std::move(path)), m_code(code)
{
}

namespace FileIO {

void writeData(const QByteArray &data, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        int e = errno;
        throw FileError(path, e, file.errorString());
    }
    if (file.write(data) != data.size()) {
        int e = errno;
        QString message = file.errorString();
        file.cancelWriting();
        throw FileError(path, e, message);
    }
    if (!file.commit()) {
        int e = errno;
        throw FileError(path, e, file.errorString());
    }
}

void write(const QString &text, const QString &path)
{
    writeData(text.toUtf8(), path);
}

void createDirectory(const QString &path)
{
    QFileInfo info(path);
    if (info.isDir()) return;
    if (info.exists() || info.isSymLink()) fail(path, EEXIST);
    if (!QDir().mkpath(path)) {
        int e = errno ? errno : EIO;
        // Another process may have made it in the meantime.
        if (QFileInfo(path).isDir()) return;
        fail(path, e);
    }
}

void move(const QString &from, const QString &to)
{
    long r = retryingEINTR([&] {
        return ::syscall(SYS_renameat2, AT_FDCWD, native(from).constData(), AT_FDCWD,
                         native(to).constData(), RENAME_NOREPLACE);
    });
    if (r == 0) return;
    int e = errno;
    if (e == EXDEV) {
        // Another file system: copy (which refuses an existing target), then remove.
        copy(from, to);
        // If removing the source fails part-way, the complete copy is the one
        // whole version left: keep it and report the failure.
        remove(from);
        return;
    }
    if (e == EINVAL || e == ENOSYS) {
        // File systems without no-replace renames: link() refuses an existing
        // target atomically for files; folders fall back to a checked rename.
        if (!exists(from)) fail(from, ENOENT);
        if (exists(to)) fail(to, EEXIST);
        if (!QFileInfo(from).isDir() && ::link(native(from).constData(), native(to).constData()) == 0) {
            ::unlink(native(from).constData());
            return;
        }
        if (::rename(native(from).constData(), native(to).constData()) == 0) return;
        e = errno;
    }
    fail(e == EEXIST || e == ENOTEMPTY ? to : from, e == ENOTEMPTY ? EEXIST : e);
}

void copy(const QString &from, const QString &to)
{
    if (exists(to)) fail(to, EEXIST);
    try {
        copyItem(from, to);
    } catch (const FileError &error) {
        // Leave no half copy behind, but never touch an item someone else made.
        if (!(error.path() == to && error.code() == EEXIST)) {
            try { removeItem(to); } catch (const FileError &) {}
        }
        throw;
    }
}

void remove(const QString &path)
{
    removeItem(path);
}

void trash(const QString &path)
{
    if (!exists(path)) fail(path, ENOENT);
    QFile file(path);
    if (!file.moveToTrash()) throw FileError(path, 0, file.errorString());
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, Refusal *why)
{
    const auto refuse = [why](Refusal refusal) -> std::optional<QByteArray> {
        if (why) *why = refusal;
        return std::nullopt;
    };
    if (path.isEmpty()) return refuse(Refusal::missing);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const int fd = retryingEINTR(
        [&] { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return refuse(errno == ENOENT || errno == ENOTDIR ? Refusal::missing : Refusal::unreadable);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return refuse(Refusal::unreadable);
    }
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return refuse(S_ISREG(st.st_mode) ? Refusal::tooLarge : Refusal::notRegular);
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = retryingEINTR([&] { return ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done)); });
        if (got < 0) {
            ::close(fd);
            return refuse(Refusal::unreadable);
        }
        if (got == 0) break; // the file shrank meanwhile
        done += got;
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

} // namespace FileIO
} // namespace wenk
