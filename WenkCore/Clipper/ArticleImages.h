#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace wenk {

// The images of a clipped article: finding its remote image links, fetching
// them into the note's assets folder and pointing the links at the copies;
// and the sniffing of image types from their first bytes.
namespace ArticleImages {

// At most this many image links of a note are fetched.
inline constexpr int maxLinks = 60;
// How many images are fetched at the same time.
inline constexpr int parallelDownloads = 6;
inline constexpr int fetchTimeoutMs = 15000;

// "png", "jpg", "gif", "webp", "avif", "heic", "svg" from the leading bytes,
// or nothing.
std::optional<QString> fileExtension(const QByteArray &bytes);

// A Markdown image "![alt](http(s)://...)": where its address stands (UTF-16
// units) and the address.
struct Found {
    qsizetype start = 0;
    qsizetype length = 0;
    QUrl url;
    bool operator==(const Found &) const = default;
};
QList<Found> find(const QString &text);

// What one download gives: the bytes, or nothing.
using Fetch = std::function<std::optional<QByteArray>(const QUrl &url)>;

// Saves one image as "NN.<ext>" (NN = number + 1, two digits at least) in
// `folder`, or the next free number when that file exists; the saved file
// name, or nothing (no bytes, too large, no image type, not writable).
std::optional<QString> download(const QUrl &url, int number, const QString &folder, const Fetch &fetch);

// The images the text links to, fetched into the note's assets folder (the
// first maxLinks links; each address once, a few at a time): address ->
// saved file name. Blocks; call it away from the main thread.
QHash<QUrl, QString> downloadAll(const QString &text, const QString &noteFilePath, const Fetch &fetch);

// The text with every link whose address was saved pointing at
// "assets/<note name>/<file>" (escaped). Only the first maxLinks links are
// rewritten.
QString rewrite(const QString &text, const QString &noteFilePath, const QHash<QUrl, QString> &saved);

// downloadAll, then rewrite.
QString localize(const QString &text, const QString &noteFilePath, const Fetch &fetch);

// The assets folder of a note's file on disk, and its link prefix.
QString assetsFolder(const QString &noteFilePath);
QString assetsLinkPrefix(const QString &noteFilePath);

} // namespace ArticleImages
} // namespace wenk
