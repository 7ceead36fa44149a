#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace wenk {

// The one cache of decoded images by URL. The editor asks it
// for an image or its size while it lays out and draws, gets an answer at
// once, and is told by imagesLoaded when loads have finished. Files, data:
// URLs and web images are read and decoded on the cache's own thread pool;
// downloaded bytes are kept in a bounded disk cache so a restart shows them
// without a download; URLs that failed are not tried again until told.
//
// What it reads from note text it reads carefully: only regular files (no
// folders, devices, FIFOs or sockets) of at most maxFileBytes, web addresses
// only over http and https (redirects too), only from public addresses (no
// loopback, private, link-local or unspecified one, checked on the address
// the name resolves to and again at every redirect, and the connection made
// to that address) and at most maxDownloadBytes, every decode under an
// allocation limit (ImageDecoder).
//
// The state (images, loading, failed, order) is the main thread's; the
// loading work holds none of it.
class ImageCache : public QObject {
    Q_OBJECT
public:
    struct Options {
        int maxImages = 120;
        qint64 maxDecodedBytes = 400LL * 1024 * 1024; // ~100 images of 2000 × 500
        int fetchTimeoutMs = 20000;
        int notifyDelayMs = 50;
        QString diskFolder;                            // empty: diskCacheFolder()
        qint64 maxDiskBytes = 256LL * 1024 * 1024;     // downloaded bytes kept on disk
    };
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;
    static constexpr qint64 maxDownloadBytes = 20'000'000;

    // The process's cache, made on first use and never destroyed.
    static ImageCache &shared();

    explicit ImageCache(Options options, QObject *parent = nullptr);
    explicit ImageCache(QObject *parent = nullptr) : ImageCache(Options{}, parent) {}
    // Waits for the loads under way; their results are dropped.
    ~ImageCache() override;

    // The cached image; otherwise starts a load (unless one runs or the URL
    // failed) and gives nothing. A hit does not refresh the image's place.
    std::optional<QImage> image(const QUrl &url);
    // The image's size in points; the zero size when loading it failed;
    // nothing while it is not loaded (a load is started).
    std::optional<QSizeF> imageSize(const QUrl &url);
    // Starts one background load unless the URL is loading or failed.
    void load(const QUrl &url);
    void prefetch(const QList<QUrl> &urls);
    bool hasFailed(const QUrl &url) const { return m_failed.contains(url); }
    bool isLoading(const QUrl &url) const { return m_loading.contains(url); }
    bool isCached(const QUrl &url) const { return m_images.contains(url); }
    void clearFailed() { m_failed.clear(); }
    // Forgets every file image and every failure: files are read again on
    // their next use, failed downloads tried again.
    void forgetLocalImages();
    // Stores an image: at most maxImages images and maxDecodedBytes, the
    // first stored going first.
    void remember(const QUrl &url, const QImage &image);
    // Loads started since the cache was made.
    int loadsStarted() const { return m_loadsStarted; }
    qint64 decodedBytes() const { return m_bytes; }
    const QList<QUrl> &order() const { return m_order; }

    // ---- Stateless, any thread ----
    // The bytes of one GET request of an http or https URL (redirects only
    // to http and https, at most maxRedirects), or nothing: another scheme,
    // a host that resolves to an address the address check refuses (for
    // the address asked for and every redirect), a network error, a status
    // outside 200 to 299, more than maxDownloadBytes, or no answer within
    // the time limit (the request is cancelled). Blocks the calling thread,
    // which must not be the main thread.
    static std::optional<QByteArray> fetch(const QUrl &url, int timeoutMs);
    static constexpr int maxRedirects = 10;
    // Whether an address is one of the internet's, not this machine's or its
    // network's: loopback, private (RFC 1918, unique local), shared
    // (100.64/10), link-local, unspecified, multicast and broadcast
    // addresses are not, also when written as an IPv4-mapped IPv6 address.
    static bool isPublicAddress(const QHostAddress &address);
    // Which addresses fetch may connect to: isPublicAddress unless tests
    // install their own (a loopback test server); empty restores it.
    using AddressCheck = std::function<bool(const QHostAddress &address)>;
    static void setAddressCheck(AddressCheck check);
    // The bytes of a data: URL (base64 or percent-encoded), or nothing.
    static std::optional<QByteArray> dataURLBytes(const QUrl &url);
    // "Wenk Halvira/Images" in the user's cache folder.
    static QString diskCacheFolder();
    // The file name of a URL in the disk cache: 32 hexadecimal digits of its SHA-256.
    static QString diskCacheName(const QUrl &url);
    // Deletes the least recently used files of `folder` until at most
    // `maxBytes` remain.
    static void trimDiskCache(const QString &folder, qint64 maxBytes);

Q_SIGNALS:
    // "wenkImagesLoaded": loads finished; at most one per notifyDelayMs.
    void imagesLoaded();
    // "wenkImagesLoaded" with "files": image files were removed or replaced
    // and local images forgotten, so open notes lay their images out again.
    void localFilesChanged();

private:
    std::optional<QImage> readImage(const QUrl &url) const;
    void finish(const QUrl &url, const std::optional<QImage> &image);
    void scheduleNotify();
    QString diskFile(const QUrl &url) const;

    Options m_options;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_loading;
    QSet<QUrl> m_failed;
    QList<QUrl> m_order;
    qint64 m_bytes = 0;
    int m_loadsStarted = 0;
    QTimer m_notify;
    QThreadPool m_pool;
};

// The web images one view of a note may fetch: the first maxRemote distinct
// http(s) addresses it asks for. The rest are answered as failed without a
// request, so a note of thousands of image links sends at most that many.
// Files and data: URLs always pass. Main thread, one per view.
class RemoteImageBudget {
public:
    static constexpr int maxRemote = 60;
    // Whether the view may ask the cache for `url`.
    bool admits(const QUrl &url);
    // Another note is shown: its images start a new count.
    void reset() { m_admitted.clear(); }
    int admitted() const { return int(m_admitted.size()); }

private:
    QSet<QUrl> m_admitted;
};

} // namespace wenk
