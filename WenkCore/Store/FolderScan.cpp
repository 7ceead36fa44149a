#include "Store/FolderScan.h"

#include "Model/Blanks.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wenk::FolderScan {

using namespace Qt::StringLiterals;

const QSet<QString> &fileExtensions()
{
    static const QSet<QString> extensions = {u"md"_s, u"markdown"_s, u"mdown"_s, u"mkd"_s, u"txt"_s, u"text"_s};
    return extensions;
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
    name = clippedToBytes(name, maxNameBytes);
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
    return fileExtensions().contains(name.mid(dot + 1).toLower());
}

struct Walker {
    QString rootPath;
    int cap = fileCap;
    ScanResult result;
    QDateTime scanTime = QDateTime::currentDateTimeUtc();

    // Returns false once the cap is reached.
    bool walk(int dirFd, const QString &dirPath, const QString &relative)
    {
        DIR *dir = fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            return true;
        }
        bool more = true;
        while (more) {
            errno = 0;
            struct dirent *entry = readdir(dir);
            if (!entry) break;
            const char *name = entry->d_name;
            if (name[0] == '.') continue; // hidden, ".", ".."
            const QString qname = QFile::decodeName(name);
            bool isDir = entry->d_type == DT_DIR;
            bool isFile = entry->d_type == DT_REG;
            struct statx st {};
            const bool noteName = hasNoteExtension(qname);
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK || noteName) {
                // Follows links, as a file browser's listing does for files.
                if (statx(dirfd(dir), name, AT_STATX_SYNC_AS_STAT,
                          STATX_TYPE | STATX_MTIME | STATX_BTIME, &st) == 0) {
                    isDir = S_ISDIR(st.stx_mode) && entry->d_type != DT_LNK; // never walk into links
                    isFile = S_ISREG(st.stx_mode);
                } else if (!noteName) {
                    continue;
                }
            }
            if (isDir) {
                if (isSkippedDirectory(name)) continue;
                const QString rel = relative.isEmpty() ? qname : relative + u'/' + qname;
                if (!isInAssetsFolder(rel)) result.folders.insert(rel);
                int fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (fd >= 0) more = walk(fd, dirPath + u'/' + qname, rel);
                continue;
            }
            if (!noteName || (!isFile && entry->d_type != DT_REG && entry->d_type != DT_LNK)) continue;
            FileInfo info;
            info.path = dirPath + u'/' + qname;
            info.modified = (st.stx_mask & STATX_MTIME) ? fromTimestamp(st.stx_mtime) : scanTime;
            info.created = (st.stx_mask & STATX_BTIME) ? fromTimestamp(st.stx_btime) : info.modified;
            result.files.append(std::move(info));
            if (result.files.size() >= cap) {
                result.truncated = true;
                more = false;
            }
        }
        closedir(dir);
        return more;
    }
};

} // namespace

ScanResult scanTree(const QString &root, int cap)
{
    Walker walker;
    walker.cap = cap;
    walker.rootPath = standardized(root);
    int fd = ::open(QFile::encodeName(walker.rootPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return walker.result;
    walker.result.enumerated = true;
    walker.walk(fd, walker.rootPath, {});
    return walker.result;
}

} // namespace wenk::FolderScan
