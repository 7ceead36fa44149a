/*
 * Keeps attachment rows in step with the image files of the synced folder. queueImage() handles
 * one freshly saved file and scanImageFiles() walks the whole folder; both name a row by the path
 * relative to the root and share the size limit in readImage(). runImageScan() adds a stored start
 * time so that later scans read little. install() ties this to the controller's signals and moves
 * file and database work to pool threads, which hold the store through a shared pointer.
 */
#include "Clipper/FolderImages.h"

#include "Clipper/ImageCache.h"
#include "Clipper/ImageCleanup.h"
#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Platform/AttachmentHooks.h"
#include "Platform/FileIO.h"
#include "Store/FolderScan.h"
#include "Sync/SyncLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <charconv>
#include <chrono>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wenk::FolderImages {

using namespace Qt::StringLiterals;

namespace {

const QString scanKey = u"imageScan"_s;

// The path relative to the root for an image in an assets folder inside it.
std::optional<QString> imagePath(const QString &path, const QString &root)
{
    // Both paths have to be in standardized form, as they are compared as text. With the root
    // "/notes" the prefix is "/notes/", so "/notes2/assets/a/x.png" does not count as inside; a
    // root of "/" already ends in a slash and gets no second one.
    const QString clean = FolderScan::standardized(path);
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!clean.startsWith(prefix) || clean.size() == prefix.size()) return std::nullopt;
    const QString relative = clean.mid(prefix.size());
    if (!ImageCleanup::imageExtensions().contains(QFileInfo(relative).suffix().toLower())) return std::nullopt;
    if (!FolderScan::isInAssetsFolder(relative)) return std::nullopt;
    return relative;
}

// Each too-large image is told once per process.
bool firstTimeTooLarge(const QString &relative)
{
    // Saved images and scans are handled on several pool threads at once, so the set needs its own
    // lock.
    static QMutex lock;
    static QSet<QString> told;
    QMutexLocker guard(&lock);
    if (told.contains(relative)) return false;
    told.insert(relative);
    return true;
}

std::optional<QByteArray> readImage(const QString &path, const QString &relative, const Reader &read)
{
    // The size is looked up before reading, so an oversized file is never loaded. A file of
    // exactly 268435456 bytes still goes to the reader.
    if (QFileInfo(path).size() > maxImageBytes) {
        if (firstTimeTooLarge(relative))
            syncLog(u"image too large to sync: "_s + relative);
        return std::nullopt;
    }
    return read(path);
}

QString secondsText(double seconds)
{
    // to_chars writes the shortest text that reads back as the same double, whatever the locale. A
    // whole number gets a fraction, so 3 becomes "3.0".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(u'.') && !text.contains(u'e')) text += u".0"_s;
    return text;
}

std::optional<double> parseSeconds(const QByteArray &bytes)
{
    const QByteArray text = QString::fromUtf8(bytes).toLatin1();
    double value = 0;
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
    // The whole text has to be a number: "12.5x" stops at the x and gives nothing, as does empty
    // text. runImageScan() then scans as if for the first time.
    if (result.ec != std::errc() || result.ptr != text.constData() + text.size()) return std::nullopt;
    return value;
}

// Calls `found` with the relative path, the open folder and the name of
// every regular file with an image extension in an assets folder under
// `root`: never through a link, hidden files and folders left out, one
// folder open at a time per level. The folder's entry types say what is a
// file, so nothing is looked up by path.
void walkImages(const QString &root, const std::function<void(const QString &, int, const char *)> &found)
{
    const QSet<QString> &extensions = ImageCleanup::imageExtensions();
    std::function<void(int, const QString &)> walk = [&](int folder, const QString &relative) {
        // fdopendir() takes over the descriptor and closedir() closes it. When it fails, the
        // descriptor is still ours and is closed here.
        DIR *listing = ::fdopendir(folder);
        if (!listing) {
            ::close(folder);
            return;
        }
        const bool inAssets = !relative.isEmpty() && FolderScan::isInAssetsFolder(relative);
        while (const dirent *entry = ::readdir(listing)) {
            // Besides hidden entries this skips "." and "..", without which the walk would never
            // end.
            if (entry->d_name[0] == '.') continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report a type, so it is looked up without following links.
            // Whatever is neither folder nor regular file is set to DT_LNK, which both branches
            // below ignore.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            const QString name = QString::fromLocal8Bit(entry->d_name);
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            if (type == DT_DIR) {
                // Opened relative to the folder being read and without following links, so a
                // folder swapped for a link since readdir() is not entered.
                const int child = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) walk(child, path);
            } else if (type == DT_REG) {
                const qsizetype dot = name.lastIndexOf(u'.');
                if (dot < 0 || !extensions.contains(name.mid(dot + 1).toLower())) continue;
                if (inAssets) found(path, ::dirfd(listing), entry->d_name);
            }
        }
        ::closedir(listing);
    };
    const QByteArray path = QFile::encodeName(root);
    // Unlike the folders below it, the root itself may be a link.
    const int top = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0) walk(top, QString());
}

} // namespace

Reader fileReader()
{
    return [](const QString &path) { return FileIO::readRegularFile(path, maxImageBytes); };
}

bool queueImage(const QString &path, const QString &root, LocalStore &store, const Reader &read)
{
    const auto relative = imagePath(path, FolderScan::standardized(root));
    if (!relative) return false;
    const auto bytes = readImage(path, *relative, read);
    if (!bytes) return false;
    try {
        return store.recordAttachment(*relative, *bytes);
    } catch (const std::exception &error) {
        // Caught here because install() runs this as a pool task, where an exception would have no
        // caller to handle it. False therefore means not an image of the folder, unreadable,
        // unchanged or not recorded.
        syncLog(u"couldn't queue image "_s + *relative + u": "_s + QString::fromLocal8Bit(error.what()));
        return false;
    }
}

int scanImageFiles(const QString &root, LocalStore &store, const std::optional<double> &previous, const Reader &read)
{
    const QString base = FolderScan::standardized(root);
    QSet<QString> known;
    try {
        // When this read fails the set stays empty and the walk treats each image as new: more
        // reading, but no image is missed.
        known = store.read([](DatabaseConnection &db) {
            const QStringList paths = LocalStore::attachmentPaths(db);
            return QSet<QString>(paths.cbegin(), paths.cend());
        });
    } catch (const std::exception &) {
    }
    int count = 0;
    const double previousSeconds = previous.value_or(0);
    walkImages(base, [&](const QString &relative, int folder, const char *name) {
        // The time counts only for files that have a row. An image copied in with an old date has
        // none and is read however old it looks.
        if (known.contains(relative) && previous) {
            // The one look at an unchanged file: its time, through the open folder.
            struct stat info {};
            if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
            // A time equal to the mark counts as unchanged: with a mark of 1000.5, a file of
            // 1000.5 is skipped and one of 1000.6 is read.
            if (double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9 <= previousSeconds) return;
        }
        const QString path = base + u'/' + relative;
        const auto bytes = readImage(path, relative, read);
        if (!bytes) return;
        try {
            if (store.recordAttachment(relative, *bytes)) ++count;
        } catch (const std::exception &) {
        }
    });
    return count;
}

int runImageScan(const QString &root, LocalStore &store, const Reader &read)
{
    // File times come from a coarser clock that lags by a few milliseconds:
    // a file changed just after the start could carry a time before it, so
    // the mark lies a little earlier and such a file is read again.
    const double started =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 0.05;
    std::optional<double> previous;
    try {
        if (const auto saved = store.syncState(scanKey)) previous = parseSeconds(*saved);
    } catch (const std::exception &) {
    }
    const int count = scanImageFiles(root, store, previous, read);
    try {
        // Saved after the walk but holding its start time, so a file changed during the walk is
        // newer than the mark and is looked at next time. If the process ends midway, the old mark
        // stays and the scan is repeated.
        store.saveSyncState(scanKey, secondsText(started).toUtf8());
    } catch (const std::exception &) {
    }
    if (count > 0) syncLog(u"queued "_s + QString::number(count) + u" image(s) found in the folder"_s);
    return count;
}

void install(SyncController &sync)
{
    // The pool tasks and queued calls can outlive the controller, so they hold it through a
    // pointer that turns null.
    QPointer<SyncController> guard(&sync);
    auto apply = [guard] {
        if (!guard || !guard->isEnabled()) return;
        const auto root = guard->mirrorRoot();
        const std::shared_ptr<LocalStore> store = guard->store();
        if (!root || !store) return;
        // The hook keeps its own copies of the root and the store, so its tasks need nothing from
        // the controller while they run on a pool thread.
        Attachments::setOnImageSaved([root = *root, store](const QString &path) {
            QThreadPool::globalInstance()->start([path, root, store] { queueImage(path, root, *store); });
        });
        QThreadPool::globalInstance()->start([guard, root = *root, store] {
            if (runImageScan(root, *store) == 0) return;
            // Back to the application's thread, where the controller is checked again before it is
            // asked for a pass.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [guard] {
                if (guard) guard->syncSoon(u"images found"_s);
            }, Qt::QueuedConnection);
        });
        Attachments::setOnImageFileChanged([](const QString &) {
            // The image cache has no lock around its maps and belongs to the main thread, so the
            // call is queued there. Images are forgotten before the signal, so that whoever
            // answers it by asking again gets a fresh read.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                ImageCache &cache = ImageCache::shared();
                cache.forgetLocalImages();
                Q_EMIT cache.localFilesChanged();
            }, Qt::QueuedConnection);
        });
    };
    QObject::connect(&sync, &SyncController::mirroredFolderChanged, &sync, apply);
    QObject::connect(&sync, &SyncController::enabledToggled, &sync, apply);
    // Images may have come in while the application was away.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, &sync, [apply](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) apply();
        });
    // The signals tell only of later changes, so the present state is applied once by hand.
    apply();
}

} // namespace wenk::FolderImages
