/*
 * Reads, writes, copies, moves and trashes files with POSIX calls. Changes that fail throw a
 * FileError with the path and the errno code, while reads return nothing and give a Refusal.
 * Writing, moving and trashing by path open the folder as a Handle and pass on to the forms ending
 * in At, which name items relative to that descriptor and so keep to the same folder even if it is
 * renamed meanwhile. A save writes a temporary file beside its target and renames it into place,
 * and trashing builds on moveAt().
 */
#include "Platform/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dirent.h>

#ifndef RENAME_NOREPLACE
// For C library headers that lack the name. moveAt() makes the system call directly, so the flag's
// value is all it needs.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace wenk {

using namespace FileIO;
using namespace Qt::StringLiterals;

namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The code is passed in rather than read here, because building the path or closing a file
// beforehand can change errno.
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
    // Keeps the call's own return type, so a read's ssize_t is not cut down to int.
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// Copies a regular file's bytes, permissions and times to a new file. When reading or writing
// fails, the partial destination is unlinked before the error is thrown.
void copyFileContents(const QString &from, const QString &to)
{
    // O_NONBLOCK: a FIFO must not hold the copy up waiting for a writer;
    // only a regular file's bytes are copied.
    int in = retryingEINTR(
        [&] { return ::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (in < 0) fail(from, errno);
    struct stat st {};
    // Asks about the opened descriptor, not the path, so the answer concerns the very file that
    // will be read.
    if (::fstat(in, &st) != 0) {
        // Saved first, since close() may set errno itself.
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
        // write() may take fewer bytes than offered. If 65536 were read and 40000 written, the
        // next round offers the remaining 25536.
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
    // Some file systems report a failed write only at close, so its result decides whether the
    // copy counts as complete.
    if (::close(out) != 0) {
        int e = errno;
        ::unlink(native(to).constData());
        fail(to, e);
    }
}

// Copies a file, a link or a whole folder tree. Nothing at the destination is replaced: each way
// of making an item there fails when the name is taken.
void copyItem(const QString &from, const QString &to)
{
    struct stat st {};
    if (::lstat(native(from).constData(), &st) != 0) fail(from, errno);
    // A link is copied as a link with its target text unchanged, so a relative one is resolved
    // from its new place.
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        ssize_t n = ::readlink(native(from).constData(), target.data(), target.size());
        if (n < 0) fail(from, errno);
        // readlink() gives a length and no ending zero, so the buffer is cut to the bytes it
        // filled.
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
    // The System filter brings in broken links and special files, which the listing would
    // otherwise pass over in silence.
    const auto entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) copyItem(from + u'/' + name, to + u'/' + name);
}

void removeItem(const QString &path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) fail(path, errno);
    // lstat() does not follow links, so a link to a folder is unlinked below and the folder it
    // leads to keeps its contents.
    if (S_ISDIR(st.st_mode)) {
        QDir dir(path);
        // Hidden and system entries must be listed too, or rmdir() would find the folder not
        // empty.
        const auto entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : entries) removeItem(path + u'/' + name);
        if (::rmdir(native(path).constData()) != 0) fail(path, errno);
    } else if (::unlink(native(path).constData()) != 0) {
        fail(path, errno);
    }
}

bool exists(const QString &path)
{
    // A broken link counts as existing, because its name is taken.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// A path's folder and last name.
std::pair<QString, QString> splitPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "a.txt" gives "." and "a.txt", "/a.txt" gives "/" and "a.txt", and "/x/a.txt" gives "/x" and
    // "a.txt".
    if (slash < 0) return {QStringLiteral("."), path};
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// The path an error names: the one the caller wants shown, or the bare name if it gave none.
QString shownChild(const QString &shown, const QString &name)
{
    return shown.isEmpty() ? name : shown;
}

// The bytes of an opened file that must be regular and at most `maxBytes`.
std::optional<QByteArray> readOpened(int fd, qint64 maxBytes, FileIO::Refusal *why)
{
    const auto refuse = [why](FileIO::Refusal refusal) -> std::optional<QByteArray> {
        if (why) *why = refusal;
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(FileIO::Refusal::unreadable);
    // The size is checked before any memory is set aside for it. A file of exactly maxBytes is
    // accepted.
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes)
        return refuse(S_ISREG(st.st_mode) ? FileIO::Refusal::tooLarge : FileIO::Refusal::notRegular);
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    // Reads up to the size found above, so bytes appended meanwhile are not taken in. If 100 bytes
    // were expected and the file ends at 60, the result is cut to 60.
    while (done < bytes.size()) {
        const ssize_t got =
            retryingEINTR([&] { return ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done)); });
        if (got < 0) return refuse(FileIO::Refusal::unreadable);
        if (got == 0) break; // the file shrank meanwhile
        done += got;
    }
    bytes.resize(done);
    return bytes;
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
    // A link is written through to its file, as a text editor saves it.
    QString target = path;
    // The save ends in a rename, which would put a regular file in the link's place if it were
    // given the link's own name.
    if (QFileInfo info(path); info.isSymLink()) target = info.symLinkTarget();
    const auto [folder, name] = splitPath(target);
    const Handle dir = openFolder(folder);
    writeDataAt(dir.fd(), name, data, path);
}

void write(const QString &text, const QString &path)
{
    writeData(text.toUtf8(), path);
}

void createDirectory(const QString &path)
{
    QFileInfo info(path);
    if (info.isDir()) return;
    // A link to a folder has passed as a folder above. A broken link does not exist for QFileInfo,
    // so it is asked about separately.
    if (info.exists() || info.isSymLink()) fail(path, EEXIST);
    if (!QDir().mkpath(path)) {
        // mkpath() reports only success or failure. EIO stands in when errno holds nothing.
        int e = errno ? errno : EIO;
        // Another process may have made it in the meantime.
        if (QFileInfo(path).isDir()) return;
        fail(path, e);
    }
}

// Renames within a file system and copies then removes across two. An existing target is refused
// either way.
void move(const QString &from, const QString &to)
{
    const auto [fromFolder, fromName] = splitPath(from);
    const auto [toFolder, toName] = splitPath(to);
    const Handle fromDir = openFolder(fromFolder);
    const Handle toDir = openFolder(toFolder);
    try {
        // Every failure comes back under the source's path, so the handler below works out from
        // the code which side to name.
        moveAt(fromDir.fd(), fromName, toDir.fd(), toName, from);
    } catch (const FileError &error) {
        if (error.code() != EXDEV) {
            // Name the side the failure concerns: an existing target, else the source.
            if (error.code() == EEXIST) fail(to, EEXIST);
            fail(from, error.code());
        }
        // Another file system: copy (which refuses an existing target), then remove.
        copy(from, to);
        // If removing the source fails part-way, the complete copy is the one
        // whole version left: keep it and report the failure.
        remove(from);
    }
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
    // Made absolute and cleaned so that there is a last name to split off: "/a/b/" becomes "/a"
    // and "b". Links are not resolved, so a link is trashed itself.
    const auto [folder, name] = splitPath(QDir::cleanPath(QDir(path).absolutePath()));
    const Handle dir = openFolder(folder);
    trashAt(dir.fd(), name, path);
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, Refusal *why)
{
    if (path.isEmpty()) {
        if (why) *why = Refusal::missing;
        return std::nullopt;
    }
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const Handle file(retryingEINTR(
        [&] { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (!file.isOpen()) {
        if (why) *why = errno == ENOENT || errno == ENOTDIR ? Refusal::missing : Refusal::unreadable;
        return std::nullopt;
    }
    return readOpened(file.fd(), maxBytes, why);
}

// ---- Forms over a folder held open ----

Handle &Handle::operator=(Handle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        // Leaves the other handle at -1, so the descriptor is closed once.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Handle::~Handle()
{
    if (m_fd >= 0) ::close(m_fd);
}

Handle openFolder(const QString &path)
{
    Handle dir(retryingEINTR(
        [&] { return ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir.isOpen()) fail(path, errno);
    return dir;
}

// Walks down one folder at a time from dirFd and follows no link on the way, which keeps the
// result beneath it. An empty relFolder gives a second handle on dirFd itself.
Handle openBeneath(int dirFd, const QString &relFolder, bool create, const QString &shown)
{
    // A duplicate, because current closes its descriptor when replaced and the caller's must stay
    // open.
    Handle current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!current.isOpen()) fail(shown, errno);
    for (const QString &part : relFolder.split(u'/', Qt::SkipEmptyParts)) {
        // "..", unlike a link, would not be stopped by O_NOFOLLOW.
        if (part == u"."_s || part == u".."_s) fail(shown, EINVAL);
        const QByteArray name = QFile::encodeName(part);
        int fd = retryingEINTR([&] {
            return ::openat(current.fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST is fine here: someone else made the folder first, and the open that follows
            // decides whether it can be used.
            if (::mkdirat(current.fd(), name.constData(), 0777) != 0 && errno != EEXIST) fail(shown, errno);
            fd = retryingEINTR([&] {
                return ::openat(current.fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
        }
        if (fd < 0) fail(shown, errno);
        current = Handle(fd);
    }
    return current;
}

// Describes a link itself, not its target. On false, errno tells the reason.
bool statAt(int dirFd, const QString &name, struct ::statx *result)
{
    return ::statx(dirFd, QFile::encodeName(name).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                   STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, result)
           == 0;
}

// Writes the data to a new file in the same folder and returns its name; putting it in place is
// left to the caller. After a failed write, the temporary file is removed before the error is
// thrown.
QString writeTemporaryAt(int dirFd, const QString &name, const QByteArray &data, const QString &shown,
                         struct ::statx *written, Flush flush)
{
    const QString where = shownChild(shown, name);
    // An existing file keeps its permissions, as a save over it does.
    struct ::statx old {};
    const bool replacing = statAt(dirFd, name, &old) && S_ISREG(old.stx_mode);
    QString temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // Hidden, so a scan of the folder never takes it for a note.
        temporary = u".wenk-save-"_s + QString::number(QRandomGenerator::global()->generate64(), 36);
        fd = retryingEINTR([&] {
            return ::openat(dirFd, QFile::encodeName(temporary).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        });
        // A taken name is tried again with another random one, up to a bound; any other error ends
        // the attempts at once.
        if (fd < 0 && (errno != EEXIST || attempt > 100)) fail(where, errno);
    }
    const Handle file(fd);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto abandon = [&](int code) {
        ::unlinkat(dirFd, temporaryName.constData(), 0);
        fail(where, code);
    };
    // Set explicitly, because the mode given at creation is reduced by the umask.
    if (replacing) ::fchmod(file.fd(), old.stx_mode & 07777);
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t w =
            retryingEINTR([&] { return ::write(file.fd(), data.constData() + done, size_t(data.size() - done)); });
        if (w < 0) abandon(errno);
        done += w;
    }
    if (flush == Flush::now && ::fsync(file.fd()) != 0) abandon(errno);
    // Taken from the descriptor after the last write, so the caller gets the facts of exactly the
    // file it is about to put in place.
    if (written
        && ::statx(file.fd(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                   STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, written)
               != 0)
        abandon(errno);
    return temporary;
}

void flushAt(int dirFd, const QString &name, const QString &shown)
{
    // An empty name flushes the folder itself, which is what makes a rename in it last through a
    // power cut.
    if (name.isEmpty()) {
        if (::fsync(dirFd) != 0) fail(shown, errno);
        return;
    }
    const int fd = retryingEINTR([&] {
        return ::openat(dirFd, QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    });
    if (fd < 0) fail(shownChild(shown, name), errno);
    const Handle file(fd);
    if (::fsync(file.fd()) != 0) fail(shownChild(shown, name), errno);
}

void replaceAt(int dirFd, const QString &from, const QString &to, const QString &shown)
{
    // Both names are in one folder, so the rename stays on one file system and replaces the target
    // in a single step: a reader finds the old file or the new one.
    if (::renameat(dirFd, QFile::encodeName(from).constData(), dirFd, QFile::encodeName(to).constData()) != 0)
        fail(shownChild(shown, to), errno);
}

void writeDataAt(int dirFd, const QString &name, const QByteArray &data, const QString &shown)
{
    const QString temporary = writeTemporaryAt(dirFd, name, data, shown);
    try {
        replaceAt(dirFd, temporary, name, shown);
    } catch (const FileError &) {
        ::unlinkat(dirFd, QFile::encodeName(temporary).constData(), 0);
        // The target is untouched at this point; only the temporary file had to go.
        throw;
    }
}

// Moves an item between two open folders without replacing anything of the same name, which is
// reported as EEXIST. Across file systems it fails with EXDEV, which move() and trashAt() handle.
void moveAt(int fromDir, const QString &fromName, int toDir, const QString &toName, const QString &shown)
{
    const QByteArray from = QFile::encodeName(fromName), to = QFile::encodeName(toName);
    long r = retryingEINTR([&] {
        return ::syscall(SYS_renameat2, fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE);
    });
    if (r == 0) return;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // File systems without no-replace renames: link() refuses an existing
        // target atomically for files; folders fall back to a checked rename.
        struct ::statx st {};
        if (!statAt(fromDir, fromName, &st)) fail(shownChild(shown, fromName), ENOENT);
        struct ::statx there {};
        if (statAt(toDir, toName, &there)) fail(shownChild(shown, toName), EEXIST);
        // For a file the move is a second link followed by removing the first, so it has a name
        // throughout. Where linking fails, the rename below is tried.
        if (!S_ISDIR(st.stx_mode) && ::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0) {
            ::unlinkat(fromDir, from.constData(), 0);
            return;
        }
        if (::renameat(fromDir, from.constData(), toDir, to.constData()) == 0) return;
        e = errno;
    }
    // A rename onto a filled folder gives ENOTEMPTY. Callers test for EEXIST alone, so both are
    // reported as that.
    fail(shownChild(shown, fromName), e == ENOTEMPTY ? EEXIST : e);
}

// Swaps two items in one step; both must exist. Failure is returned, not thrown, with the reason
// in errno.
bool exchangeAt(int dirFd, const QString &a, const QString &b)
{
    return ::syscall(SYS_renameat2, dirFd, QFile::encodeName(a).constData(), dirFd, QFile::encodeName(b).constData(),
                     RENAME_EXCHANGE)
           == 0;
}

void removeFileAt(int dirFd, const QString &name, const QString &shown)
{
    // Without AT_REMOVEDIR this refuses folders.
    if (::unlinkat(dirFd, QFile::encodeName(name).constData(), 0) != 0) fail(shownChild(shown, name), errno);
}

// Moves an item to the home Trash with a record of its origin, trying numbered names until both
// the record and the item find a free one.
void trashAt(int dirFd, const QString &name, const QString &shown)
{
    const QString where = shownChild(shown, name);
    struct ::statx st {};
    if (!statAt(dirFd, name, &st)) fail(where, errno);
    // Where the item stands, for the record a file manager restores it by.
    const QString folder = QFile::symLinkTarget(u"/proc/self/fd/"_s + QString::number(dirFd));
    // For the root folder the prefix is dropped, so the path is "/name" and not "//name".
    const QString original = (folder == u"/"_s ? QString() : folder) + u'/' + name;
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash"_s;
    if (!QDir().mkpath(trash + u"/files"_s) || !QDir().mkpath(trash + u"/info"_s)) fail(trash, errno ? errno : EIO);
    ::chmod(native(trash).constData(), 0700);
    const Handle files = openFolder(trash + u"/files"_s);
    const Handle info = openFolder(trash + u"/info"_s);
    // Percent encoding keeps a line break in a name from breaking the record; slashes stay
    // readable. The date is cut to its 19 characters up to the seconds, as in 2024-05-01T12:34:56.
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/")
                              + "\nDeletionDate="
                              + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + '\n';
    // The number goes before the extension: "note.md" becomes "note.2.md". A leading dot starts no
    // extension, so ".note" becomes ".note.2".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name, extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < 10000; ++n) {
        const QString entry = n == 1 ? name : stem + u'.' + QString::number(n) + extension;
        const QByteArray infoName = QFile::encodeName(entry + u".trashinfo"_s);
        // The record is made first and exclusively: it reserves the name.
        const int fd = retryingEINTR([&] {
            return ::openat(info.fd(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        });
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(trash, errno);
        }
        {
            const Handle recordFile(fd);
            // A short write counts as a failure too, since half a record could not restore the
            // item.
            if (::write(recordFile.fd(), record.constData(), size_t(record.size())) != ssize_t(record.size())) {
                const int e = errno ? errno : EIO;
                ::unlinkat(info.fd(), infoName.constData(), 0);
                fail(trash, e);
            }
        }
        try {
            moveAt(dirFd, name, files.fd(), entry, where);
            return;
        } catch (const FileError &error) {
            ::unlinkat(info.fd(), infoName.constData(), 0);
            // The item's name can be taken even though the record's was free, as when a record was
            // lost. The reservation is undone and the next number tried.
            if (error.code() == EEXIST) continue;
            if (error.code() != EXDEV) throw;
        }
        // On another file system than the home Trash: the system's way, which
        // finds that file system's own Trash.
        QFile item(original);
        if (!item.moveToTrash()) throw FileError(where, EXDEV, item.errorString());
        return;
    }
    // Reached once all 9999 names were taken.
    fail(where, EEXIST);
}

std::optional<QByteArray> readRegularFileAt(int dirFd, const QString &name, qint64 maxBytes, Refusal *why)
{
    const Handle file(retryingEINTR([&] {
        return ::openat(dirFd, QFile::encodeName(name).constData(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    }));
    if (!file.isOpen()) {
        // O_NOFOLLOW makes opening a link fail with ELOOP, so a link is refused as not regular
        // instead of being read through.
        if (why) *why = errno == ENOENT || errno == ENOTDIR ? Refusal::missing
                        : errno == ELOOP                   ? Refusal::notRegular
                                                           : Refusal::unreadable;
        return std::nullopt;
    }
    return readOpened(file.fd(), maxBytes, why);
}

} // namespace FileIO
} // namespace wenk
