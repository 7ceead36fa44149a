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
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <charconv>

namespace wenk::FolderImages {

using namespace Qt::StringLiterals;

namespace {

const QString scanKey = u"imageScan"_s;

// The path relative to the root for an image in an assets folder inside it.
std::optional<QString> imagePath(const QString &path, const QString &root)
{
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
    static QMutex lock;
    static QSet<QString> told;
    QMutexLocker guard(&lock);
    if (told.contains(relative)) return false;
    told.insert(relative);
    return true;
}

std::optional<QByteArray> readImage(const QString &path, const QString &relative, const Reader &read)
{
    if (QFileInfo(path).size() > maxImageBytes) {
        if (firstTimeTooLarge(relative))
            syncLog(u"image too large to sync: "_s + relative);
        return std::nullopt;
    }
    return read(path);
}

QString secondsText(double seconds)
{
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
    if (result.ec != std::errc() || result.ptr != text.constData() + text.size()) return std::nullopt;
    return value;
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
        syncLog(u"couldn't queue image "_s + *relative + u": "_s + QString::fromLocal8Bit(error.what()));
        return false;
    }
}

int scanImageFiles(const QString &root, LocalStore &store, const std::optional<QDateTime> &previous, const Reader &read)
{
    const QString base = FolderScan::standardized(root);
    QSet<QString> known;
    try {
        known = store.read([](DatabaseConnection &db) {
            const QStringList paths = LocalStore::attachmentPaths(db);
            return QSet<QString>(paths.cbegin(), paths.cend());
        });
    } catch (const std::exception &) {
    }
    int count = 0;
    QDirIterator it(base, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Hidden files and what lies in hidden folders stay out.
        const auto relative = imagePath(info.filePath(), base);
        if (!relative || relative->startsWith(u'.') || relative->contains(u"/."_s)) continue;
        if (!info.isFile() || info.isSymLink()) continue;
        if (known.contains(*relative) && previous && info.lastModified() <= *previous) continue;
        const auto bytes = readImage(info.filePath(), *relative, read);
        if (!bytes) continue;
        try {
            if (store.recordAttachment(*relative, *bytes)) ++count;
        } catch (const std::exception &) {
        }
    }
    return count;
}

int runImageScan(const QString &root, LocalStore &store, const Reader &read)
{
    const QDateTime started = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> previous;
    try {
        if (const auto saved = store.syncState(scanKey))
            if (const auto seconds = parseSeconds(*saved))
                previous = QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), Qt::UTC);
    } catch (const std::exception &) {
    }
    const int count = scanImageFiles(root, store, previous, read);
    try {
        store.saveSyncState(scanKey, secondsText(double(started.toMSecsSinceEpoch()) / 1000.0).toUtf8());
    } catch (const std::exception &) {
    }
    if (count > 0) syncLog(u"queued "_s + QString::number(count) + u" image(s) found in the folder"_s);
    return count;
}

void install(SyncController &sync)
{
    QPointer<SyncController> guard(&sync);
    auto apply = [guard] {
        if (!guard || !guard->isEnabled()) return;
        const auto root = guard->mirrorRoot();
        const std::shared_ptr<LocalStore> store = guard->store();
        if (!root || !store) return;
        Attachments::setOnImageSaved([root = *root, store](const QString &path) {
            QThreadPool::globalInstance()->start([path, root, store] { queueImage(path, root, *store); });
        });
        QThreadPool::globalInstance()->start([guard, root = *root, store] {
            if (runImageScan(root, *store) == 0) return;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [guard] {
                if (guard) guard->syncSoon(u"images found"_s);
            }, Qt::QueuedConnection);
        });
        Attachments::setOnImageFileChanged([](const QString &) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                ImageCache &cache = ImageCache::shared();
                cache.forgetLocalImages();
                Q_EMIT cache.localFilesChanged();
            }, Qt::QueuedConnection);
        });
    };
    QObject::connect(&sync, &SyncController::mirroredFolderChanged, &sync, apply);
    QObject::connect(&sync, &SyncController::enabledToggled, &sync, apply);
    apply();
}

} // namespace wenk::FolderImages
