#include "Clipper/ImageCleanup.h"

#include "Clipper/ImageCache.h"
#include "Model/LinkPath.h"
#include "Model/Note.h"
#include "Platform/FileIO.h"
#include "Platform/Regex.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace wenk::ImageCleanup {

namespace {

// Its own pool: the scan fans its notes out over the global one.
QThreadPool &scanThread()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

void merge(References &into, const References &from)
{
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
    static const Regex pattern(
        uR"re(\]\(\s*<?((?:\\.|[^)>\s\\])+)>?|\bsrc\s*=\s*["']([^"']+)["']|^\s*\[[^\]\n]+\]:\s*<?(\S+?)>?(?:\s|$))re",
        Regex::CaseInsensitive | Regex::AnchorsMatchLines);
    return pattern;
}

QString normalized(const QString &path)
{
    const QString clean = FolderScan::standardized(path);
    const QString real = QFileInfo(clean).canonicalFilePath();
    if (!real.isEmpty()) return real;
    // A file that is gone: its folder may still be reached through a link.
    const QString folder = QFileInfo(folderOf(clean)).canonicalFilePath();
    return folder.isEmpty() ? clean : folder + u'/' + clean.mid(clean.lastIndexOf(u'/') + 1);
}

void References::addLinks(const QString &text, const QString &noteFile)
{
    const std::optional<QString> file = noteFile;
    linkPattern().forEachMatch(text, [&](const Regex::Match &match) {
        for (int group = 1; group <= 3; ++group) {
            if (!match.hasGroup(group)) continue;
            QString target = match.captured(group);
            target.replace(u"\\("_s, u"("_s).replace(u"\\)"_s, u")"_s);
            if (const std::optional<QString> path = LinkPath::resolve(target, file)) paths.insert(normalized(*path));
        }
        return true;
    });
}

void References::add(const Note &note)
{
    if (!note.filePath()) return;
    const QString &file = *note.filePath();
    std::optional<QString> text;
    if (note.isLocked()) ++sealedNotes;
    else text = note.loadText(false);
    if (!text) {
        // Whatever it links to, its own folder of images stays.
        const QString stem = QFileInfo(file).completeBaseName();
        protectedFolders.append(normalized(folderOf(file) + u"/assets/"_s + stem) + u'/');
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
    for (const Note &note : notes) result.seen.insert(note.id, note.contentStamp());

    // Notes in runs over the global pool: the texts are read and matched in parallel.
    constexpr qsizetype run = 64;
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype start = 0; start < notes.size(); start += run) runs.append({start, std::min(run, notes.size() - start)});
    const References references = QtConcurrent::blockingMappedReduced<References>(
        runs,
        [&notes](const std::pair<qsizetype, qsizetype> &span) {
            References part;
            for (qsizetype i = span.first; i < span.first + span.second; ++i) part.add(notes[i]);
            return part;
        },
        [](References &into, const References &part) { merge(into, part); });
    result.sealedNotes = references.sealedNotes;

    const QString base = FolderScan::standardized(root);
    struct Candidate {
        QString path;
        qint64 size;
    };
    QList<Candidate> found;
    // Hidden entries are skipped, and symbolic links to folders not followed.
    QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!imageExtensions().contains(info.suffix().toLower())) continue;
        if (!FolderScan::isInAssetsFolder(FolderScan::relPath(path, base))) continue;
        if (info.isDir()) continue;
        const QDateTime modified = info.lastModified();
        if (modified.isValid() && modified.secsTo(now) < minimumAgeSeconds) continue;
        if (references.keeps(normalized(path))) continue;
        found.append({path, info.exists() ? info.size() : 0});
    }
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) { return a.path < b.path; });
    for (const Candidate &candidate : std::as_const(found)) {
        result.files.append(candidate.path);
        result.bytes += candidate.size;
    }
    return result;
}

QFuture<UnusedImages> findUnused(NoteStore &store)
{
    const std::optional<QString> root = store.library().folderURL();
    if (!root) return QtFuture::makeReadyFuture(UnusedImages{});
    return QtConcurrent::run(&scanThread(), [notes = store.notes(), root = *root, now = QDateTime::currentDateTimeUtc()] {
        return scan(notes, root, now);
    });
}

int trash(const UnusedImages &images, const QList<Note> &notesNow)
{
    // A link written since the scan keeps its file: read the notes that changed.
    References now;
    for (const Note &note : notesNow) {
        const auto seen = images.seen.constFind(note.id);
        if (seen != images.seen.cend() && *seen == note.contentStamp()) continue;
        now.add(note);
    }
    int moved = 0;
    for (const QString &file : images.files) {
        if (now.keeps(normalized(file))) continue;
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
        cache.forgetLocalImages();
        Q_EMIT cache.localFilesChanged();
    }
    return moved;
}

} // namespace wenk::ImageCleanup
