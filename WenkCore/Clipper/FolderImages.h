#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class LocalStore;
class SyncController;

// The synced folder's images as attachment rows, so that sync carries them:
// an image saved into a note of the folder is recorded at once, a scan finds
// the images that arrived by other means, and files that sync wrote or
// trashed make the image cache read local images again.
namespace FolderImages {

// Reads a file's bytes, or nothing (tests count the reads).
using Reader = std::function<std::optional<QByteArray>(const QString &path)>;
Reader fileReader();

// The largest image recorded: the sync server's limit of one asset. A
// larger one is logged once and never recorded.
inline constexpr qint64 maxImageBytes = 256ll << 20;

// Records the image at `path` when it lies in an assets folder inside
// `root`; true when the row changed. Logs a failed write.
bool queueImage(const QString &path, const QString &root, LocalStore &store, const Reader &read = fileReader());
// Records every image in an assets folder under `root` that has no row or
// changed after `previous` (seconds since 1970); answers how many rows
// changed. A file with a row that is not newer than `previous` is not read.
int scanImageFiles(const QString &root, LocalStore &store, const std::optional<double> &previous,
                   const Reader &read = fileReader());
// The scan with its "imageScan" watermark (the start time of the last
// completed scan); logs and answers the count.
int runImageScan(const QString &root, LocalStore &store, const Reader &read = fileReader());

// Installs the attachment hooks for the controller's synced folder and
// scans it, again whenever the folder changes or sync turns on; the scan
// runs on a worker and asks for a pass when it found images.
void install(SyncController &sync);

} // namespace FolderImages
} // namespace wenk
