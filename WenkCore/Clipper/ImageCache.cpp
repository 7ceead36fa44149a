#include "Clipper/ImageCache.h"

#include "Clipper/ImageDecoder.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

bool isWebScheme(const QString &scheme)
{
    const QString lower = scheme.toLower();
    return lower == u"http"_s || lower == u"https"_s;
}

// Disk-cache trims of several loads at once would fight over the same files.
QMutex &diskMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

ImageCache &ImageCache::shared()
{
    static ImageCache *cache = new ImageCache;
    return *cache;
}

ImageCache::ImageCache(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (m_options.diskFolder.isEmpty()) m_options.diskFolder = diskCacheFolder();
    m_notify.setSingleShot(true);
    m_notify.setInterval(m_options.notifyDelayMs);
    connect(&m_notify, &QTimer::timeout, this, &ImageCache::imagesLoaded);
    m_pool.setMaxThreadCount(std::max(2, std::min(QThread::idealThreadCount(), 6)));
    m_pool.setObjectName(u"fm.dask.wenkhalvira.images"_s);
}

ImageCache::~ImageCache()
{
    m_pool.clear();
    m_pool.waitForDone();
}

std::optional<QImage> ImageCache::image(const QUrl &url)
{
    const auto found = m_images.constFind(url);
    if (found != m_images.cend()) return *found;
    load(url);
    return std::nullopt;
}

std::optional<QSizeF> ImageCache::imageSize(const QUrl &url)
{
    if (m_failed.contains(url)) return QSizeF(0, 0);
    const std::optional<QImage> loaded = image(url);
    if (!loaded) return m_failed.contains(url) ? std::optional(QSizeF(0, 0)) : std::nullopt;
    return loaded->deviceIndependentSize();
}

void ImageCache::load(const QUrl &url)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "ImageCache::load", "main thread only");
    if (m_loading.contains(url) || m_failed.contains(url)) return;
    const QString scheme = url.scheme().toLower();
    if (!url.isLocalFile() && scheme != u"data"_s && !isWebScheme(scheme)) {
        // Nothing else is ever read: no other scheme reaches a handler.
        m_failed.insert(url);
        scheduleNotify();
        return;
    }
    m_loading.insert(url);
    ++m_loadsStarted;
    QPointer<ImageCache> self(this);
    m_pool.start([this, self, url] {
        const std::optional<QImage> image = readImage(url);
        // The destructor waits for this work, so `this` is alive here; the
        // queued call is dropped when the cache goes before it runs.
        QMetaObject::invokeMethod(
            this, [self, url, image] {
                if (self) self->finish(url, image);
            },
            Qt::QueuedConnection);
    });
}

void ImageCache::prefetch(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) load(url);
}

void ImageCache::finish(const QUrl &url, const std::optional<QImage> &image)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "ImageCache::finish", "main thread only");
    m_loading.remove(url);
    if (image) remember(url, *image);
    else m_failed.insert(url);
    scheduleNotify();
}

void ImageCache::remember(const QUrl &url, const QImage &image)
{
    const auto old = m_images.constFind(url);
    if (old != m_images.cend()) m_bytes -= old->sizeInBytes();
    m_images.insert(url, image);
    m_bytes += image.sizeInBytes();
    m_order.append(url);
    // First in, first out; reading never refreshes. A URL stored twice is in
    // the order twice, and its first entry evicts its image.
    while (!m_order.isEmpty()
           && (m_order.size() > m_options.maxImages || (m_bytes > m_options.maxDecodedBytes && m_order.size() > 1))) {
        const QUrl first = m_order.takeFirst();
        const auto evicted = m_images.constFind(first);
        if (evicted == m_images.cend()) continue;
        m_bytes -= evicted->sizeInBytes();
        m_images.erase(evicted);
    }
}

void ImageCache::forgetLocalImages()
{
    m_failed.clear();
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (it.key().isLocalFile()) {
            m_bytes -= it->sizeInBytes();
            it = m_images.erase(it);
        } else {
            ++it;
        }
    }
    m_order.removeIf([](const QUrl &url) { return url.isLocalFile(); });
}

void ImageCache::scheduleNotify()
{
    if (m_notify.isActive()) return;
    m_notify.start();
}

// ---- Reading, on the pool ----

QString ImageCache::diskFile(const QUrl &url) const
{
    return m_options.diskFolder + u'/' + diskCacheName(url);
}

std::optional<QImage> ImageCache::readImage(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"data"_s) {
        const std::optional<QByteArray> bytes = dataURLBytes(url);
        return bytes ? ImageDecoder::decode(*bytes) : std::nullopt;
    }
    if (url.isLocalFile()) {
        const std::optional<QByteArray> bytes = FileIO::readRegularFile(url.toLocalFile(), maxFileBytes);
        return bytes ? ImageDecoder::decode(*bytes) : std::nullopt;
    }
    if (!isWebScheme(scheme)) return std::nullopt;
    const QString cached = diskFile(url);
    if (const std::optional<QByteArray> bytes = FileIO::readRegularFile(cached, maxDownloadBytes)) {
        if (std::optional<QImage> image = ImageDecoder::decode(*bytes)) {
            // Used now: the last to go when the disk cache is trimmed.
            QFile file(cached);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            return image;
        }
    }
    const std::optional<QByteArray> bytes = fetch(url, m_options.fetchTimeoutMs);
    if (!bytes) return std::nullopt;
    std::optional<QImage> image = ImageDecoder::decode(*bytes);
    if (!image) return std::nullopt;
    {
        const QMutexLocker lock(&diskMutex());
        QDir().mkpath(m_options.diskFolder);
        QSaveFile file(cached);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(*bytes);
            file.commit();
        }
    }
    trimDiskCache(m_options.diskFolder, m_options.maxDiskBytes);
    return image;
}

std::optional<QByteArray> ImageCache::fetch(const QUrl &url, int timeoutMs)
{
    if (!isWebScheme(url.scheme()) || url.host().isEmpty()) return std::nullopt;
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                      "Version/18.0 Safari/605.1.15"_s);
    request.setRawHeader("Accept", "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8");
    QNetworkReply *reply = network.get(request);
    // The network thread reads no further ahead than this, so an endless
    // answer is cut off near the limit instead of filling memory first.
    reply->setReadBufferSize(1 << 20);
    QByteArray body;
    bool refused = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &refused](const QUrl &to) {
        if (isWebScheme(to.scheme())) {
            Q_EMIT reply->redirectAllowed();
        } else {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &refused] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() >= maxDownloadBytes) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &refused] {
        body += reply->readAll();
        if (body.size() >= maxDownloadBytes) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [reply, &refused] {
        refused = true;
        reply->abort();
    });
    limit.start(timeoutMs + 1000);
    if (!reply->isFinished()) loop.exec();
    limit.stop();
    if (!refused && reply->error() == QNetworkReply::NoError) body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !refused && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299
                    && isWebScheme(reply->url().scheme()) && body.size() < maxDownloadBytes && !body.isEmpty();
    delete reply;
    if (!ok) return std::nullopt;
    return body;
}

std::optional<QByteArray> ImageCache::dataURLBytes(const QUrl &url)
{
    if (url.scheme().toLower() != u"data"_s) return std::nullopt;
    // The path of a data: URL is "[type][;base64],payload".
    const QByteArray whole = url.toString(QUrl::FullyEncoded).toLatin1();
    if (whole.size() > 4 * maxFileBytes / 3 + 1024) return std::nullopt;
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0) return std::nullopt;
    const QByteArray header = whole.mid(5, comma - 5).toLower();
    const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (header.endsWith(";base64")) {
        const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return *decoded;
    }
    return payload;
}

QString ImageCache::diskCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Wenk Halvira/Images"_s;
}

QString ImageCache::diskCacheName(const QUrl &url)
{
    const QByteArray digest =
        QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256);
    return sha256HexBytes(digest).join(QString()).left(32);
}

void ImageCache::trimDiskCache(const QString &folder, qint64 maxBytes)
{
    const QMutexLocker lock(&diskMutex());
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo &file : std::as_const(files)) total += file.size();
    // Newest first: the oldest go from the back.
    while (total > maxBytes && !files.isEmpty()) {
        const QFileInfo oldest = files.takeLast();
        if (QFile::remove(oldest.filePath())) total -= oldest.size();
    }
}

} // namespace wenk
