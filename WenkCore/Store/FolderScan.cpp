#include "Store/FolderScan.h"

#include "Platform/Blanks.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"
#include "Platform/Text.h"
#include "Store/BodyLoader.h"
#include "Store/LibraryWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace wenk::FolderScan {

using namespace Qt::StringLiterals;

const QSet<QString> &fileExtensions()
{
    static const QSet<QString> extensions = {u"md"_s, u"markdown"_s, u"mdown"_s, u"mkd"_s, u"txt"_s, u"text"_s};
    return extensions;
}

void logLeftOut(const QString &path, FileIO::Refusal why)
{
    QString reason;
    switch (why) {
    case FileIO::Refusal::notRegular: reason = u"it is not a regular file"_s; break;
    case FileIO::Refusal::tooLarge:
        reason = u"it is larger than %1 MB"_s.arg(BodyLoader::maxFileBytes / (1024 * 1024));
        break;
    case FileIO::Refusal::missing: reason = u"it is a link that leads nowhere"_s; break;
    case FileIO::Refusal::unreadable: reason = u"it can't be read"_s; break;
    }
    logLeftOut(path, reason);
}

namespace {

// Every file left out, by path: logged ones so that each is logged once,
// and those still left out with their reasons, for the notice of a scan.
struct LeftOutFiles {
    std::mutex lock;
    QSet<QString> logged;
    QHash<QString, QString> current;
};

LeftOutFiles &leftOutFiles()
{
    static LeftOutFiles files;
    return files;
}

} // namespace

void logLeftOut(const QString &path, const QString &reason)
{
    LeftOutFiles &files = leftOutFiles();
    {
        const std::lock_guard guard(files.lock);
        files.current.insert(path, reason);
        if (files.logged.contains(path)) return;
        files.logged.insert(path);
    }
    const QString line = u"left out %1: %2"_s.arg(path, reason);
    std::printf("[Wenk] %s\n", line.toUtf8().constData());
    std::fflush(stdout);
    Platform::systemLog(u"Wenk Halvira: "_s + line);
}

void takenIn(const QString &path)
{
    LeftOutFiles &files = leftOutFiles();
    const std::lock_guard guard(files.lock);
    if (!files.current.isEmpty()) files.current.remove(path);
}

QList<LeftOutFile> leftOutUnder(const QString &root)
{
    const QString prefix = standardized(root) + u'/';
    QList<LeftOutFile> found;
    {
        LeftOutFiles &files = leftOutFiles();
        const std::lock_guard guard(files.lock);
        for (auto it = files.current.cbegin(); it != files.current.cend(); ++it)
            if (it.key().startsWith(prefix)) found.append({it.key(), it.value()});
    }
    // A file since deleted or renamed is no longer left out.
    found.removeIf([](const LeftOutFile &file) {
        const QFileInfo info(file.path);
        return !info.exists() && !info.isSymLink();
    });
    std::sort(found.begin(), found.end(),
              [](const LeftOutFile &a, const LeftOutFile &b) { return Text::localizedStandardLess(a.path, b.path); });
    return found;
}

QString standardized(const QString &path)
{
    QString clean = QDir::cleanPath(QDir(path).absolutePath());
    return clean;
}

bool isInAssetsFolder(const QString &relativePath)
{
    for (const QStringView &part : QStringView(relativePath).split(u'/', Qt::SkipEmptyParts))
        if (part.compare(u"assets", Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString relPath(const QString &path, const QString &root)
{
    const QString p = standardized(path), r = standardized(root);
    if (p == r) return {};
    if (p.startsWith(r + u'/')) return p.mid(r.size() + 1);
    return p.section(u'/', -1);
}

QString folderPathOf(const QString &filePath, const QString &root)
{
    const QString parent = standardized(standardized(filePath).section(u'/', 0, -2));
    const QString r = standardized(root);
    if (parent.startsWith(r + u'/')) return parent.mid(r.size() + 1);
    return {};
}

QString sanitize(const QString &title)
{
    static const QString unsafe = u"/:\\?%*|\"<>\n\r\t"_s;
    QString name = title;
    for (QChar &c : name)
        if (unsafe.contains(c)) c = u'-';
    // Control characters and NUL can't be typed into a file name safely either.
    for (QChar &c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'-';
    name = Blanks::trimmed(name, Blanks::isSpaceOrTab).toString();
    // At most 100 user-perceived characters.
    name = Text::leadingCharacters(name, 100);
    name = clippedToBytes(name, FileIO::maxNameBytes);
    if (name.isEmpty() || name.startsWith(u'.')) return u"Untitled"_s;
    return name;
}

QString clippedToBytes(const QString &name, qsizetype bytes)
{
    QString clipped = name;
    while (clipped.toUtf8().size() > bytes) {
        clipped.chop(1);
        if (!clipped.isEmpty() && clipped.back().isHighSurrogate()) clipped.chop(1);
    }
    return clipped;
}

namespace {

// In UTC: comparing local-time dates makes glibc look at /etc/localtime on
// every comparison when TZ is unset, which dominated a rescan.
QDateTime fromTimestamp(const struct statx_timestamp &t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

bool isSkippedDirectory(const char *name)
{
    return std::strcmp(name, "node_modules") == 0 || std::strcmp(name, "build") == 0
           || std::strcmp(name, "DerivedData") == 0;
}

bool hasNoteExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return false;
    // Asked of every entry of every scan: compared in place, not copied.
    const QStringView extension = QStringView(name).mid(dot + 1);
    return std::any_of(fileExtensions().cbegin(), fileExtensions().cend(), [&](const QString &known) {
        return extension.compare(known, Qt::CaseInsensitive) == 0;
    });
}

// One directory entry, as read before the entries are put in order.
struct DirEntry {
    QString name;
    QByteArray raw;
    unsigned char type;
};

// The entries of an open directory, hidden ones left out, in the file
// manager's order; names it counts as equal keep the order of their code
// units, so the order never depends on the file system's.
QList<DirEntry> sortedEntries(DIR *dir, const QString &dirPath, bool held = false)
{
    QList<DirEntry> entries;
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            // Hidden, "." or "..". A hidden file named like a note ("..md")
            // is named once, so a note that never shows is accounted for.
            if (held) continue;
            const QString name = QFile::decodeName(entry->d_name);
            if (name != u"."_s && name != u".."_s && (entry->d_type == DT_REG || entry->d_type == DT_LNK)
                && hasNoteExtension(name))
                logLeftOut(dirPath + u'/' + name, u"its name begins with a dot, which hides it"_s);
            continue;
        }
        // The held walk names its entries on the threads that look at them.
        entries.append({held ? QString() : QFile::decodeName(entry->d_name), QByteArray(entry->d_name), entry->d_type});
    }
    if (held) return entries;
    // Each name's collation key is made once: comparing keys is far cheaper
    // than collating two names again at every step of the sort.
    QList<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) keys.append({Text::localizedStandardKey(entries[i].name), i});
    std::sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        if (const int c = a.first.compare(b.first); c != 0) return c < 0;
        return entries[a.second].name < entries[b.second].name;
    });
    QList<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &key : std::as_const(keys)) sorted.append(std::move(entries[key.second]));
    return sorted;
}

struct Walker {
    QString rootPath;
    int cap = fileCap;
    PastCap pastCap = PastCap::stop;
    ScanResult result;
    int leftOut = 0;
    QDateTime scanTime = QDateTime::currentDateTimeUtc();

    bool held = false;
    dev_t rootDevice = 0;

    bool full() const { return !held && result.files.size() >= cap; }

    // The held walk: no link followed, each file with its identity and size.
    void walkHeld(int dirFd, const QString &dirPath, const QString &relative)
    {
        DIR *dir = fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            result.incomplete = true;
            return;
        }
        // The root's descriptor is a copy of the held one and shares its
        // position: every walk starts from the first entry.
        rewinddir(dir);
        const QList<DirEntry> entries = sortedEntries(dir, dirPath, true);
        // Looking at each file, and describing the note files, is most of a
        // scan that finds nothing new: a large folder's files are done on
        // several threads at once.
        struct Probe {
            bool failed = false;
            bool isDir = false;
            std::optional<FileInfo> file;
        };
        QList<Probe> probes(entries.size());
        Probe *const probed = probes.data(); // each thread writes only its own
        const int openFd = dirfd(dir);
        const auto look = [&](qsizetype i) {
            const DirEntry &entry = entries[i];
            Probe &probe = probed[i];
            if (entry.type == DT_LNK) return;
            probe.isDir = entry.type == DT_DIR;
            if (probe.isDir) return;
            const QString name = QFile::decodeName(entry.raw);
            const bool noteName = hasNoteExtension(name);
            if (!noteName && entry.type != DT_UNKNOWN) return;
            struct statx st {};
            probe.failed = statx(openFd, entry.raw.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                                 STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st)
                           != 0;
            if (probe.failed) return;
            probe.isDir = S_ISDIR(st.stx_mode);
            if (!noteName || !S_ISREG(st.stx_mode)) return;
            FileInfo &info = probe.file.emplace();
            info.path = dirPath + u'/' + name;
            info.relPath = (relative.isEmpty() ? name : relative + u'/' + name).normalized(QString::NormalizationForm_C);
            info.mtime = (st.stx_mask & STATX_MTIME) ? double(st.stx_mtime.tv_sec) + st.stx_mtime.tv_nsec / 1e9
                                                     : scanTime.toMSecsSinceEpoch() / 1000.0;
            info.modified = (st.stx_mask & STATX_MTIME) ? fromTimestamp(st.stx_mtime) : scanTime;
            info.created = (st.stx_mask & STATX_BTIME) ? fromTimestamp(st.stx_btime) : info.modified;
            if (st.stx_mask & STATX_BTIME) info.born = double(st.stx_btime.tv_sec) + st.stx_btime.tv_nsec / 1e9;
            info.size = (st.stx_mask & STATX_SIZE) ? qint64(st.stx_size) : 0;
            if ((st.stx_mask & STATX_INO) && makedev(st.stx_dev_major, st.stx_dev_minor) == rootDevice)
                info.fileID = st.stx_ino;
        };
        constexpr qsizetype parallelFrom = 256;
        if (entries.size() >= parallelFrom) {
            QList<qsizetype> indices(entries.size());
            std::iota(indices.begin(), indices.end(), 0);
            QtConcurrent::blockingMap(&libraryWork(), indices, look);
        } else {
            for (qsizetype i = 0; i < entries.size(); ++i) look(i);
        }
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Probe &probe = probes[i];
            if (probe.failed) {
                result.incomplete = true;
                continue;
            }
            if (probe.file) {
                result.files.append(std::move(*probe.file));
                continue;
            }
            if (!probe.isDir) continue;
            const char *name = entries[i].raw.constData();
            if (isSkippedDirectory(name)) continue;
            const QString folder = QFile::decodeName(entries[i].raw);
            const QString rel = relative.isEmpty() ? folder : relative + u'/' + folder;
            result.folders.insert(rel);
            const int fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0) walkHeld(fd, dirPath + u'/' + folder, rel);
            else result.incomplete = true;
        }
        closedir(dir);
    }

    // Returns false once the walk should stop: the cap is reached and the
    // files past it are not counted.
    bool walk(int dirFd, const QString &dirPath, const QString &relative)
    {
        DIR *dir = fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            return true;
        }
        const QList<DirEntry> entries = sortedEntries(dir, dirPath);
        bool more = true;
        for (qsizetype i = 0; more && i < entries.size(); ++i) {
            const DirEntry &entry = entries[i];
            const char *name = entry.raw.constData();
            bool isDir = entry.type == DT_DIR;
            bool isFile = entry.type == DT_REG;
            struct statx st {};
            const bool noteName = hasNoteExtension(entry.name);
            // Past the cap only the kind of an entry matters, and a listed
            // type gives it without a look at the file.
            const bool needsStat = entry.type == DT_UNKNOWN || entry.type == DT_LNK || (noteName && !full());
            if (needsStat) {
                // Follows links, as a file browser's listing does for files.
                if (statx(dirfd(dir), name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME | STATX_BTIME, &st)
                    == 0) {
                    isDir = S_ISDIR(st.stx_mode) && entry.type != DT_LNK; // never walk into links
                    isFile = S_ISREG(st.stx_mode);
                    if (noteName && !isFile && !S_ISDIR(st.stx_mode))
                        logLeftOut(dirPath + u'/' + entry.name, FileIO::Refusal::notRegular);
                } else if (!noteName) {
                    continue;
                } else if (entry.type == DT_LNK) {
                    logLeftOut(dirPath + u'/' + entry.name,
                               errno == ENOENT ? FileIO::Refusal::missing : FileIO::Refusal::unreadable);
                }
            }
            if (isDir) {
                if (isSkippedDirectory(name)) continue;
                const QString rel = relative.isEmpty() ? entry.name : relative + u'/' + entry.name;
                if (!full() && !isInAssetsFolder(rel)) result.folders.insert(rel);
                int fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (fd >= 0) more = walk(fd, dirPath + u'/' + entry.name, rel);
                continue;
            }
            // A note is a regular file: a link counts only when it leads to
            // one (not to a FIFO, a device, nothing or itself).
            if (!noteName || !isFile) continue;
            if (full()) {
                ++leftOut;
                continue;
            }
            FileInfo info;
            info.path = dirPath + u'/' + entry.name;
            info.modified = (st.stx_mask & STATX_MTIME) ? fromTimestamp(st.stx_mtime) : scanTime;
            info.created = (st.stx_mask & STATX_BTIME) ? fromTimestamp(st.stx_btime) : info.modified;
            result.files.append(std::move(info));
            if (full()) {
                result.truncated = true;
                more = pastCap == PastCap::count;
            }
        }
        closedir(dir);
        return more;
    }
};

} // namespace

ScanResult scanHeld(int rootFd, const QString &rootPath)
{
    Walker walker;
    walker.held = true;
    walker.rootPath = rootPath;
    struct stat st {};
    const int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return walker.result;
    }
    walker.rootDevice = st.st_dev;
    walker.result.enumerated = true;
    walker.walkHeld(fd, rootPath, {});
    return walker.result;
}

ScanResult scanTree(const QString &root, int cap, PastCap pastCap)
{
    Walker walker;
    walker.cap = cap;
    walker.pastCap = pastCap;
    walker.rootPath = standardized(root);
    int fd = ::open(QFile::encodeName(walker.rootPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return walker.result;
    walker.result.enumerated = true;
    walker.walk(fd, walker.rootPath, {});
    if (pastCap == PastCap::count) {
        walker.result.leftOut = walker.leftOut;
        // Counted, a full list with nothing past it was not cut short.
        if (walker.leftOut == 0) walker.result.truncated = false;
    }
    return walker.result;
}

} // namespace wenk::FolderScan
