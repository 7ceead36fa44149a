/*
 * Finds the image files under a library's folder that its notes do not link to and, on request,
 * moves them to the Trash. A scan collects the notes' links in a References on several threads
 * while it lists the image files, then reports the listed files that References does not keep.
 * Links and files are compared as real paths, so both sides must be resolved in the same way
 * before they meet. Trashing uses the content stamps taken by the scan to read again just the
 * notes that changed, and spares whatever those link to now.
 */
#include "Clipper/ImageCleanup.h"

#include "Clipper/Attachments.h"
#include "Clipper/ImageCache.h"
#include "Model/LinkPath.h"
#include "Model/Note.h"
#include "Platform/FileIO.h"
#include "Platform/Regex.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace wenk::ImageCleanup {

namespace {

QThreadPool *makePool(int threads)
{
    // Held by static pointers and not deleted, so no pool destructor runs at exit to wait for a
    // scan under way.
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

// The scan runs on a thread of its own and fans its notes out over a pool
// that leaves one core to the main thread.
QThreadPool &scanThread()
{
    static QThreadPool *pool = makePool(1);
    return *pool;
}

QThreadPool &readers()
{
    static QThreadPool *pool = makePool(std::max(1, QThread::idealThreadCount() - 1));
    return *pool;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/a.md" has its slash at 0 and lies in "/"; cutting there would give an empty folder.
    return slash <= 0 ? u"/"_s : path.left(slash);
}

void merge(References &into, const References &from)
{
    // The first part is taken over whole. From later parts the realFolders are left out, as they
    // just save lookups and do not affect what is kept.
    if (into.paths.isEmpty() && into.protectedFolders.isEmpty() && into.sealedNotes == 0) {
        into = from;
        return;
    }
    into.paths.unite(from.paths);
    into.protectedFolders += from.protectedFolders;
    into.sealedNotes += from.sealedNotes;
}

} // namespace

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> extensions{u"jpg"_s,  u"jpeg"_s, u"png"_s,  u"gif"_s, u"webp"_s, u"svg"_s,
                                          u"heic"_s, u"heif"_s, u"avif"_s, u"tif"_s, u"tiff"_s, u"bmp"_s};
    return extensions;
}

const Regex &linkPattern()
{
    // Group 1 lets a backslash carry the next character, so "](a\(1\).png)" is captured up to the
    // last parenthesis instead of ending at the first. Group 3 needs AnchorsMatchLines, as a
    // reference definition may start on any line.
    static const Regex pattern(
        uR"re(\]\(\s*<?((?:\\.|[^)>\s\\])+)>?|\bsrc\s*=\s*["']([^"']+)["']|^\s*\[[^\]\n]+\]:\s*<?(\S+?)>?(?:\s|$))re",
        Regex::CaseInsensitive | Regex::AnchorsMatchLines);
    return pattern;
}

namespace {

bool isSymbolicLink(const QString &path)
{
    // lstat looks at the link itself, where stat would describe its target. A path that cannot be
    // looked at counts as no link.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// `path` itself when it is no symbolic link, else where it leads (itself when that is nowhere).
QString followed(const QString &path)
{
    if (!isSymbolicLink(path)) return path;
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

QString child(const QString &folder, QStringView name)
{
    return folder == u"/"_s ? QString(u'/' + name) : QString(folder + u'/' + name);
}

// The real path of a standardized folder path.
QString realFolder(const QString &folder, QHash<QString, QString> &cache)
{
    if (folder.isEmpty() || folder == u"/"_s) return u"/"_s;
    if (const auto hit = cache.constFind(folder); hit != cache.cend()) return *hit;
    const qsizetype slash = folder.lastIndexOf(u'/');
    // The parent is resolved first, so a link at any level counts: when /a/b leads to /x, /a/b/c
    // is looked up as /x/c. The recursion ends at "/" and leaves the folders on the way in the
    // cache.
    const QString parent = realFolder(slash <= 0 ? u"/"_s : folder.left(slash), cache);
    const QString real = followed(child(parent, QStringView(folder).mid(slash + 1)));
    cache.insert(folder, real);
    return real;
}

bool hasImageExtension(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A slash after the last dot means the dot belongs to a folder, as in "v1.2/readme".
    if (dot < 0 || path.indexOf(u'/', dot) >= 0) return false;
    return imageExtensions().contains(path.mid(dot + 1).toLower());
}

} // namespace

QString normalized(const QString &path, QHash<QString, QString> &realFolders)
{
    const QString clean = FolderScan::standardized(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash < 0) return clean;
    // Only folders enter the cache; the last part is looked at on each call, so a path in a known
    // folder costs one lstat.
    const QString folder = realFolder(slash == 0 ? u"/"_s : clean.left(slash), realFolders);
    return followed(child(folder, QStringView(clean).mid(slash + 1)));
}

void References::addLinks(const QString &text, const QString &noteFile)
{
    const std::optional<QString> file = noteFile;
    linkPattern().forEachMatch(text, [&](const Regex::Match &match) {
        for (int group = 1; group <= 3; ++group) {
            if (!match.hasGroup(group)) continue;
            QString target = match.captured(group);
            // Markdown escapes parentheses inside a target; the file on disk has the plain name,
            // "a(1).png" for "a\(1\).png".
            target.replace(u"\\("_s, u"("_s).replace(u"\\)"_s, u")"_s);
            // A synced note's images live under the attachment folder.
            const std::optional<QString> path = LinkPath::resolve(target, file);
            if (path && hasImageExtension(*path)) paths.insert(normalized(Attachments::storageURL(*path), realFolders));
        }
        return true;
    });
}

void References::add(const Note &note)
{
    if (!note.filePath()) return;
    const QString &file = *note.filePath();
    std::optional<QString> text;
    // A locked note leaves text empty as a failed read does, so both protect their folder below.
    // Only the locked one also raises sealedNotes, which makes keeps hold on to everything.
    if (note.isLocked()) ++sealedNotes;
    else text = note.loadText(false);
    if (!text) {
        // Whatever it links to, its own folder of images stays.
        const QString stem = QFileInfo(file).completeBaseName();
        // For /n/Trip.md this protects /n/assets/Trip/. The closing slash keeps the prefix test in
        // keeps from also covering /n/assets/Trip 2/.
        protectedFolders.append(
            normalized(Attachments::storageURL(folderOf(file) + u"/assets/"_s + stem), realFolders) + u'/');
        return;
    }
    addLinks(*text, file);
}

bool References::keeps(const QString &path) const
{
    if (sealedNotes > 0 || paths.contains(path)) return true;
    return std::any_of(protectedFolders.begin(), protectedFolders.end(),
                       [&](const QString &folder) { return path.startsWith(folder); });
}

UnusedImages scan(const QList<Note> &notes, const QString &root, const QDateTime &now)
{
    UnusedImages result;
    result.seen.reserve(notes.size());
    // Stamps are taken before any text is read, so a note edited while the scan runs differs from
    // its stamp later and is read again by trash.
    for (const Note &note : notes) result.seen.insert(note.id, note.contentStamp());

    // The notes' texts are read and matched in runs on the readers while this
    // thread lists the files.
    constexpr qsizetype run = 64;
    QList<std::pair<qsizetype, qsizetype>> runs;
    // 150 notes give the runs (0, 64), (64, 64) and (128, 22).
    for (qsizetype start = 0; start < notes.size(); start += run) runs.append({start, std::min(run, notes.size() - start)});
    // The workers use `notes` by reference, which holds because result() below waits for them
    // before this function returns. Runs may be merged in any order: sets, prefixes and counts
    // come out the same in effect.
    QFuture<References> linked = QtConcurrent::mappedReduced<References>(
        &readers(), runs,
        [&notes](const std::pair<qsizetype, qsizetype> &span) {
            References part;
            for (qsizetype i = span.first; i < span.first + span.second; ++i) part.add(notes[i]);
            return part;
        },
        [](References &into, const References &part) { merge(into, part); });

    struct Candidate {
        QString path;
        QString real;
        qint64 size;
    };
    QList<Candidate> candidates;
    const QString base = FolderScan::standardized(root);
    // Below the root nothing is reached through a linked folder, so a file's
    // real path is the root's real path and the rest; only a linked file needs a look.
    QHash<QString, QString> realFolders;
    const QString realBase = realFolder(base, realFolders);
    // Hidden entries are skipped, and symbolic links to folders not followed.
    QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!hasImageExtension(path)) continue;
        if (!FolderScan::isInAssetsFolder(FolderScan::relPath(path, base))) continue;
        const QFileInfo info = it.fileInfo();
        // A folder can be named "x.png" too, and isDir also answers yes for a link to a folder.
        if (info.isDir()) continue;
        const QDateTime modified = info.lastModified();
        // A file changed 599 seconds before `now` is skipped, one changed 600 seconds before is a
        // candidate. A time in the future gives a negative age and is skipped as well.
        if (modified.isValid() && modified.secsTo(now) < minimumAgeSeconds) continue;
        // With the root /u/N leading to /d/N, /u/N/assets/a.png becomes /d/N/assets/a.png. A
        // linked image takes its target's path, so a note naming either one keeps both.
        const QString real = info.isSymLink() ? followed(path) : QString(realBase + QStringView(path).mid(base.size()));
        candidates.append({path, real, info.exists() ? info.size() : 0});
    }

    // Blocks until the last run is merged; no candidate may be judged on part of the links.
    const References references = linked.result();
    result.sealedNotes = references.sealedNotes;
    QList<Candidate> found;
    for (const Candidate &candidate : std::as_const(candidates))
        if (!references.keeps(candidate.real)) found.append(candidate);
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) { return a.path < b.path; });
    for (const Candidate &candidate : std::as_const(found)) {
        result.files.append(candidate.path);
        result.bytes += candidate.size;
    }
    return result;
}

QFuture<UnusedImages> findUnused(NoteStore &store)
{
    const std::optional<QString> root =
        store.library().isSynced() ? std::optional(Attachments::storeRoot()) : store.library().folderURL();
    if (!root) return QtFuture::makeReadyFuture(UnusedImages{});
    // The store is read here and the worker gets its own copies. `now` is the time of the request,
    // so a scan that waits behind another judges files as younger, not older.
    return QtConcurrent::run(&scanThread(), [notes = store.notes(), root = *root, now = QDateTime::currentDateTimeUtc()] {
        return scan(notes, root, now);
    });
}

int trash(const UnusedImages &images, const QList<Note> &notesNow)
{
    // A link written since the scan keeps its file: read the notes that changed.
    References now;
    // Notes made since the scan have no stamp in `seen` and are read too. Unchanged ones can be
    // passed over, because the files they link to were not reported.
    for (const Note &note : notesNow) {
        const auto seen = images.seen.constFind(note.id);
        if (seen != images.seen.cend() && *seen == note.contentStamp()) continue;
        now.add(note);
    }
    int moved = 0;
    for (const QString &file : images.files) {
        if (now.keeps(normalized(file, now.realFolders))) continue;
        // Caught per file, so one failure does not stop the rest.
        try {
            FileIO::trash(file);
            ++moved;
        } catch (const std::exception &error) {
            std::fprintf(stdout, "[Wenk] couldn't trash %s: %s\n", qUtf8Printable(file), error.what());
            std::fflush(stdout);
        }
    }
    if (moved > 0) {
        ImageCache &cache = ImageCache::shared();
        // The cache must forget before the signal goes out, or a view laying out again in answer
        // could still get the old image. This is main-thread state, so trash belongs on that
        // thread.
        cache.forgetLocalImages();
        Q_EMIT cache.localFilesChanged();
    }
    return moved;
}

} // namespace wenk::ImageCleanup
