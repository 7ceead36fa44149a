/*
 * Loads images from data URLs, local files and the web, keeping decoded images in memory and
 * downloaded bytes on disk. image() answers from memory or starts load(), which runs readImage()
 * on a pool thread; finish() takes the result back on the object's own thread, and a short timer
 * turns a burst of results into one imagesLoaded signal. The maps and counters have no lock and
 * belong to that thread, while pool work uses just the options and the disk folder, whose changes
 * share one mutex. Web downloads go through fetch(), which checks the host's addresses again at
 * each redirect.
 */
#include "Clipper/ImageCache.h"

#include "Clipper/ImageDecoder.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Platform/UserAgent.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <functional>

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
    // Never destroyed, so no pool or timer is torn down while the process exits. The cache belongs
    // to the thread of the first call, which load() and finish() assert, so that call has to come
    // from the main thread.
    static ImageCache *cache = new ImageCache;
    return *cache;
}

ImageCache::ImageCache(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Pool threads read the options without a lock, so they must not change once the first load
    // has started.
    if (m_options.diskFolder.isEmpty()) m_options.diskFolder = diskCacheFolder();
    m_notify.setSingleShot(true);
    m_notify.setInterval(m_options.notifyDelayMs);
    connect(&m_notify, &QTimer::timeout, this, &ImageCache::imagesLoaded);
    // Between two and six threads: one core gives 2, four give 4 and sixteen give 6.
    m_pool.setMaxThreadCount(std::max(2, std::min(QThread::idealThreadCount(), 6)));
    m_pool.setObjectName(u"fm.dask.wenkhalvira.images"_s);
}

ImageCache::~ImageCache()
{
    // Loads that have not started are dropped. Running ones use this object and have to end before
    // its members go.
    m_pool.clear();
    m_pool.waitForDone();
}

std::optional<QImage> ImageCache::image(const QUrl &url)
{
    const auto found = m_images.constFind(url);
    if (found != m_images.cend()) return *found;
    // No value means pending or failed. load() returns at once for a URL in either state, so
    // asking again on each repaint starts nothing new.
    load(url);
    return std::nullopt;
}

std::optional<QSizeF> ImageCache::imageSize(const QUrl &url)
{
    // A size of 0 by 0 stands for a failed image and no value for one still loading, so a layout
    // can tell whether to keep waiting.
    if (m_failed.contains(url)) return QSizeF(0, 0);
    const std::optional<QImage> loaded = image(url);
    // Failure is checked a second time because image() may just have refused the URL: load() puts
    // an unsupported scheme among the failed ones straight away.
    if (!loaded) return m_failed.contains(url) ? std::optional(QSizeF(0, 0)) : std::nullopt;
    return loaded->deviceIndependentSize();
}

void ImageCache::load(const QUrl &url)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "ImageCache::load", "main thread only");
    // A failed URL is not tried again until forgetLocalImages() clears the failures.
    if (m_loading.contains(url) || m_failed.contains(url)) return;
    const QString scheme = url.scheme().toLower();
    if (!url.isLocalFile() && scheme != u"data"_s && !isWebScheme(scheme)) {
        // Nothing else is ever read: no other scheme reaches a handler.
        m_failed.insert(url);
        // Refusals are announced like finished loads, so a view that waits for this URL asks again
        // and learns that it failed.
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
    // Sent for failures too, since these also settle a size that was pending.
    scheduleNotify();
}

void ImageCache::remember(const QUrl &url, const QImage &image)
{
    const auto old = m_images.constFind(url);
    // load() does not look at the stored images, so prefetch() can load a held URL again. The old
    // image's bytes come off first, or the total would count it twice.
    if (old != m_images.cend()) m_bytes -= old->sizeInBytes();
    m_images.insert(url, image);
    m_bytes += image.sizeInBytes();
    // The newest image stands last, and the byte limit never evicts the sole entry. An image
    // larger than maxDecodedBytes therefore stays until the next one arrives.
    m_order.append(url);
    // First in, first out; reading never refreshes. A URL stored twice is in
    // the order twice, and its first entry evicts its image.
    while (!m_order.isEmpty()
           && (m_order.size() > m_options.maxImages || (m_bytes > m_options.maxDecodedBytes && m_order.size() > 1))) {
        const QUrl first = m_order.takeFirst();
        const auto evicted = m_images.constFind(first);
        // With the order a, b, a the first entry drops the image of a; the last entry later finds
        // nothing and is simply taken off the list.
        if (evicted == m_images.cend()) continue;
        m_bytes -= evicted->sizeInBytes();
        m_images.erase(evicted);
    }
}

void ImageCache::forgetLocalImages()
{
    // This clears failures of web images as well, so these are also tried again when next asked
    // for.
    m_failed.clear();
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (it.key().isLocalFile()) {
            m_bytes -= it->sizeInBytes();
            it = m_images.erase(it);
        } else {
            ++it;
        }
    }
    // The order list is what maxImages is measured against, so entries without an image would push
    // out web images too early.
    m_order.removeIf([](const QUrl &url) { return url.isLocalFile(); });
}

void ImageCache::scheduleNotify()
{
    // A running timer is not restarted, so a steady stream of loads cannot keep putting the signal
    // off.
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
    // A cached file that no longer decodes falls through to the download, which then replaces it.
    if (const std::optional<QByteArray> bytes = FileIO::readRegularFile(cached, maxDownloadBytes)) {
        if (std::optional<QImage> image = ImageDecoder::decode(*bytes)) {
            // Used now: the last to go when the disk cache is trimmed.
            QFile file(cached);
            // Setting the time needs an open file, and ReadWrite, unlike WriteOnly, leaves its
            // content in place.
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            return image;
        }
    }
    const std::optional<QByteArray> bytes = fetch(url, m_options.fetchTimeoutMs);
    if (!bytes) return std::nullopt;
    // Decoded before storing, so an answer that is no image, such as an error page, never reaches
    // the disk cache.
    std::optional<QImage> image = ImageDecoder::decode(*bytes);
    if (!image) return std::nullopt;
    {
        // The lock covers this block alone: trimDiskCache() takes the same mutex, which is not
        // recursive, and would wait forever if it were still held.
        const QMutexLocker lock(&diskMutex());
        QDir().mkpath(m_options.diskFolder);
        // QSaveFile puts the file in place on commit(), so another load reading the same name sees
        // the former file or the whole new one.
        QSaveFile file(cached);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(*bytes);
            file.commit();
        }
    }
    trimDiskCache(m_options.diskFolder, m_options.maxDiskBytes);
    return image;
}

bool ImageCache::isPublicAddress(const QHostAddress &address)
{
    if (address.isNull()) return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // also for ::ffff:a.b.c.d
    if (address.protocol() == QAbstractSocket::IPv4Protocol || mapped) {
        const auto in = [v4](quint32 network, int bits) { return (v4 >> (32 - bits)) == (network >> (32 - bits)); };
        return !(in(0x00000000, 8)      // 0/8: this network, the unspecified address
                 || in(0x0A000000, 8)   // 10/8
                 || in(0x64400000, 10)  // 100.64/10, shared by carriers
                 || in(0x7F000000, 8)   // loopback
                 || in(0xA9FE0000, 16)  // link-local, cloud metadata
                 || in(0xAC100000, 12)  // 172.16/12
                 || in(0xC0000000, 24)  // 192.0.0/24, protocol assignments
                 || in(0xC0A80000, 16)  // 192.168/16
                 || in(0xC6120000, 15)  // 198.18/15, benchmarking
                 || in(0xE0000000, 4)   // multicast
                 || in(0xF0000000, 4)); // reserved, broadcast
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    // An IPv4 address translated for IPv6 (64:ff9b::/96) is that address.
    static constexpr quint8 nat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(nat64, nat64 + 12, v6.c))
        return isPublicAddress(QHostAddress(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15]));
    const bool unspecified = address == QHostAddress(QHostAddress::AnyIPv6);
    return !(unspecified || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal()
             || address.isUniqueLocalUnicast() || address.isMulticast());
}

namespace {

ImageCache::AddressCheck &addressCheck()
{
    static ImageCache::AddressCheck check;
    return check;
}

QMutex &addressCheckMutex()
{
    static QMutex mutex;
    return mutex;
}

bool addressAllowed(const QHostAddress &address)
{
    // The lock is held while a custom check runs, so that check must not call setAddressCheck().
    // An empty check brings back isPublicAddress().
    const QMutexLocker lock(&addressCheckMutex());
    if (const ImageCache::AddressCheck &check = addressCheck()) return check(address);
    return ImageCache::isPublicAddress(address);
}

// The address to connect to for a URL's host: its first address, when every
// address it has passes the check (a name that also leads inside is refused
// whole, so which one the connection takes never matters).
std::optional<QHostAddress> checkedAddress(const QString &host)
{
    QList<QHostAddress> addresses;
    // A host written as an address needs no lookup. Other names are resolved with a blocking call,
    // which is one reason fetch() belongs on a worker thread.
    if (QHostAddress literal; literal.setAddress(host)) addresses = {literal};
    else addresses = QHostInfo::fromName(host).addresses();
    if (addresses.isEmpty()) return std::nullopt;
    for (const QHostAddress &address : std::as_const(addresses))
        if (!addressAllowed(address)) return std::nullopt;
    return addresses.first();
}

// One of three results: ok with a body, a redirect to follow, or neither, which fetch() takes as
// failure.
struct Response {
    bool ok = false;        // answered 2xx within every limit
    std::optional<QUrl> redirect;
    QByteArray body;
};

// One request to the checked address of `url`'s host, without following
// redirects: the connection goes to that address, so a name that answers
// differently on a second look cannot lead elsewhere. The name still goes
// along as the Host and, over https, as the certificate's name.
Response request(const QUrl &url, const QHostAddress &address, int timeoutMs)
{
    QUrl direct = url;
    direct.setHost(address.toString());
    // A manager must be used on the thread it was made on, so each request makes its own on the
    // pool thread that runs it.
    QNetworkAccessManager network;
    QNetworkRequest request(direct);
    // Redirects come back to fetch(), which checks the new host before anything connects to it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(timeoutMs);
    QUrl authority = url;
    // authority() would include a user name and password, which do not belong in the Host header.
    // A port stays, as in "example.org:8080".
    authority.setUserInfo(QString());
    request.setRawHeader("Host", authority.authority(QUrl::FullyEncoded).toLatin1());
    request.setPeerVerifyName(url.host());
    request.setHeader(QNetworkRequest::UserAgentHeader, Platform::browserUserAgent());
    request.setRawHeader("Accept", "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8");
    QNetworkReply *reply = network.get(request);
    // The network thread reads no further ahead than this, so an endless
    // answer is cut off near the limit instead of filling memory first.
    reply->setReadBufferSize(1 << 20);
    Response response;
    // Set before each abort(), which also ends the loop through finished(). The code after the
    // loop then ignores the status and the part of the body already read.
    bool refused = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &refused] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The limit itself is already too much. An answer may give no length or a wrong one, so
        // the bytes are counted as they arrive as well.
        if (length.isValid() && length.toLongLong() >= ImageCache::maxDownloadBytes) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &response, &refused] {
        response.body += reply->readAll();
        if (response.body.size() >= ImageCache::maxDownloadBytes) {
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
    // The transfer timeout starts over whenever data moves, so a trickling answer could go on
    // indefinitely. This timer bounds the whole request: with 5000 ms left it fires after 6000.
    limit.start(timeoutMs + 1000);
    // A reply that is already finished sends no further signal, and the loop would never quit.
    if (!reply->isFinished()) loop.exec();
    limit.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!refused && status >= 300 && status <= 399) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // Resolved against the URL with the host's name, not the one with the address, so a
        // relative target such as "/b.png" keeps the name for the next lookup and Host header. A
        // 3xx answer without a target leaves both results unset and fails.
        if (target.isValid()) response.redirect = url.resolved(target);
    } else if (!refused && reply->error() == QNetworkReply::NoError) {
        // Bytes that came without a readyRead() are picked up here, hence the second size check
        // below. An empty body counts as failure.
        response.body += reply->readAll();
        response.ok = status >= 200 && status <= 299 && response.body.size() < ImageCache::maxDownloadBytes
                      && !response.body.isEmpty();
    }
    // Deleted directly, as no event loop runs here afterwards to carry out a deleteLater(). The
    // handlers go with it, before the locals they refer to.
    delete reply;
    return response;
}

} // namespace

void ImageCache::setAddressCheck(AddressCheck check)
{
    const QMutexLocker lock(&addressCheckMutex());
    addressCheck() = std::move(check);
}

std::optional<QByteArray> ImageCache::fetch(const QUrl &url, int timeoutMs)
{
    // One limit for the whole chain of redirects.
    const QDeadlineTimer deadline(timeoutMs);
    QUrl next = url;
    // Allows maxRedirects + 1 requests, since the first one follows no redirect. One more redirect
    // after that ends in failure.
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        // Tested on each hop, so a redirect to a file: or data: address ends the chain.
        if (!isWebScheme(next.scheme()) || next.host().isEmpty()) return std::nullopt;
        const std::optional<QHostAddress> address = checkedAddress(next.host());
        // The name lookup has no time limit of its own here, so the deadline is checked after it
        // and before connecting.
        if (!address || deadline.hasExpired()) return std::nullopt;
        // At least 1 ms, because a transfer timeout of 0 would mean no timeout at all.
        Response response = request(next, *address, int(std::max<qint64>(1, deadline.remainingTime())));
        if (response.redirect) {
            next = *response.redirect;
            continue;
        }
        if (!response.ok) return std::nullopt;
        return std::move(response.body);
    }
    return std::nullopt;
}

std::optional<QByteArray> ImageCache::dataURLBytes(const QUrl &url)
{
    if (url.scheme().toLower() != u"data"_s) return std::nullopt;
    // The path of a data: URL is "[type][;base64],payload".
    const QByteArray whole = url.toString(QUrl::FullyEncoded).toLatin1();
    // Checked before anything is decoded. Base64 writes 3 bytes as 4 characters, so a payload of
    // maxFileBytes takes about 4/3 of that; the 1024 leave room for the header.
    if (whole.size() > 4 * maxFileBytes / 3 + 1024) return std::nullopt;
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0) return std::nullopt;
    // Skips the five characters of "data:". In "data:image/png;base64,iVBO" the comma is at 21, so
    // 16 characters remain: "image/png;base64". Only the header is lowercased, as base64 depends
    // on case.
    const QByteArray header = whole.mid(5, comma - 5).toLower();
    // Percent signs are undone before base64, where "+" and "=" may arrive as "%2B" and "%3D".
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
    // The first 32 hex digits, half of the digest, give names of one length without any character
    // from the URL. The same encoded URL leads to the same file in later runs.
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
        // With sizes 40, 30 and 50 from newest to oldest and a limit of 80, the 50 goes and 70
        // remain. A file that cannot be removed leaves the list but stays in the total, so the
        // loop still ends and a newer file goes in its place.
        const QFileInfo oldest = files.takeLast();
        if (QFile::remove(oldest.filePath())) total -= oldest.size();
    }
}

bool RemoteImageBudget::admits(const QUrl &url)
{
    if (!isWebScheme(url.scheme())) return true;
    // A URL is counted once, and one admitted earlier stays admitted after the budget is used up,
    // so repeated calls give the same answer for it.
    if (m_admitted.contains(url)) return true;
    if (m_admitted.size() >= maxRemote) return false;
    m_admitted.insert(url);
    return true;
}

} // namespace wenk
