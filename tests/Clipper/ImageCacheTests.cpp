#include "Clipper/ImageCache.h"
#include "Clipper/ImageDecoder.h"
#include "ImageSamples.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>


using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using test::png;
using test::LoopbackServer;

struct CacheFixture : ::testing::Test {
    test::TempDir dir;
    ImageCache::Options options() const
    {
        ImageCache::Options o;
        o.diskFolder = dir.file(u"disk"_s);
        o.fetchTimeoutMs = 3000;
        return o;
    }

    static bool settled(ImageCache &cache, const QUrl &url)
    {
        return test::waitUntil([&] { return !cache.isLoading(url); }, 10000);
    }
};

TEST(ImageDecoder, SizesInPoints)
{
    struct Case {
        int width, height;
        QSizeF points;
        QSize pixels;
    };
    const QList<Case> cases{
        {3000, 2000, {1000, 666.5}, {2000, 1333}}, // scaled to 2000 pixels, shown at half
        {700, 300, {700, 300}, {700, 300}},
        {701, 300, {350.5, 150}, {701, 300}},
        {1200, 3000, {400, 1000}, {800, 2000}}, // the longer side counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u"%1x%2"_s.arg(c.width).arg(c.height).toStdString());
        const std::optional<QImage> image = ImageDecoder::decode(png(c.width, c.height));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.pixels);
        EXPECT_EQ(image->deviceIndependentSize(), c.points);
    }
    EXPECT_FALSE(ImageDecoder::decode("not an image"));
    EXPECT_FALSE(ImageDecoder::decode({}));
}

// A PNG header that claims a huge picture fails instead of allocating it.
TEST(ImageDecoder, AHostileImageFails)
{
    QByteArray bytes = png(4, 4);
    // Width and height are the first fields of the IHDR chunk, at 16 and 20.
    const auto put = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    put(16, 60000);
    put(20, 60000);
    // The chunk's CRC over its type and data (bytes 12 to 28), so only the size is wrong.
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    EXPECT_FALSE(ImageDecoder::decode(bytes));
    // The same header with an honest size decodes (the CRC is right).
    put(16, 4);
    put(20, 4);
    crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    EXPECT_TRUE(ImageDecoder::decode(bytes));
}

#ifdef WENK_HAVE_HEIF
// HEIC and AVIF files, which Qt's reader does not know, decode through libheif.
TEST(ImageDecoder, HeifImages)
{
    int encoded = 0;
    for (const heif_compression_format format : {heif_compression_AV1, heif_compression_HEVC}) {
        SCOPED_TRACE(format == heif_compression_AV1 ? "AVIF" : "HEIC");
        const std::optional<QByteArray> made = test::heifImage(format, 1402, 300);
        if (!made) continue; // no encoder here to make one with
        const QByteArray bytes = *made;
        ++encoded;

        const std::optional<QImage> decoded = ImageDecoder::decode(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), QSize(1402, 300));
        EXPECT_EQ(decoded->deviceIndependentSize(), QSizeF(701, 150));
        const QColor middle = decoded->pixelColor(700, 150);
        EXPECT_NEAR(middle.red(), 200, 12);
        EXPECT_NEAR(middle.green(), 80, 12);
        EXPECT_NEAR(middle.blue(), 40, 12);
        // A broken file of the same kind fails.
        EXPECT_FALSE(ImageDecoder::decode(bytes.left(bytes.size() / 3)));
    }
    if (encoded == 0) GTEST_SKIP() << "libheif has no encoder here";
}
#endif

TEST(ImageDecoder, WebPDecodes)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "WEBP")) GTEST_SKIP() << "no WebP plug-in";
    const std::optional<QImage> decoded = ImageDecoder::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(30, 20));
}

TEST_F(CacheFixture, TwoAsksOneLoadThenTheSize)
{
    ImageCache cache(options());
    const QString path = dir.file(u"a.png"_s);
    test::writeFile(path, png(40, 30));
    const QUrl url = QUrl::fromLocalFile(path);
    int notices = 0;
    QObject::connect(&cache, &ImageCache::imagesLoaded, [&] { ++notices; });
    EXPECT_FALSE(cache.imageSize(url));
    EXPECT_FALSE(cache.image(url));
    EXPECT_EQ(cache.loadsStarted(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return notices > 0; }, 5000));
    EXPECT_EQ(cache.imageSize(url), QSizeF(40, 30));
    EXPECT_TRUE(cache.image(url));
    EXPECT_EQ(cache.loadsStarted(), 1);
}

TEST_F(CacheFixture, TheHundredAndTwentyFirstStoreEvictsTheFirst)
{
    ImageCache cache(options());
    QImage image(2, 2, QImage::Format_RGB32);
    for (int i = 0; i <= 120; ++i) cache.remember(QUrl(u"https://example.com/%1.png"_s.arg(i)), image);
    EXPECT_FALSE(cache.isCached(QUrl(u"https://example.com/0.png"_s)));
    EXPECT_TRUE(cache.isCached(QUrl(u"https://example.com/1.png"_s)));
    EXPECT_TRUE(cache.isCached(QUrl(u"https://example.com/120.png"_s)));
    EXPECT_EQ(cache.order().size(), 120);
}

// The memory cache is bounded by decoded bytes too.
TEST_F(CacheFixture, DecodedBytesAreBounded)
{
    ImageCache::Options o = options();
    o.maxDecodedBytes = 3 * 100 * 100 * 4;
    ImageCache cache(o);
    QImage image(100, 100, QImage::Format_RGB32);
    for (int i = 0; i < 5; ++i) cache.remember(QUrl(u"https://example.com/%1.png"_s.arg(i)), image);
    EXPECT_EQ(cache.order().size(), 3);
    EXPECT_LE(cache.decodedBytes(), o.maxDecodedBytes);
    EXPECT_FALSE(cache.isCached(QUrl(u"https://example.com/1.png"_s)));
    EXPECT_TRUE(cache.isCached(QUrl(u"https://example.com/4.png"_s)));
}

TEST_F(CacheFixture, ADataURLDecodesWithoutNetwork)
{
    ImageCache cache(options());
    const QUrl url(u"data:image/png;base64,"_s + QString::fromLatin1(png(12, 8).toBase64()));
    cache.load(url);
    ASSERT_TRUE(settled(cache, url));
    EXPECT_EQ(cache.imageSize(url), QSizeF(12, 8));
    EXPECT_FALSE(QDir(options().diskFolder).exists());

    const QUrl broken(u"data:image/png;base64,@@@"_s);
    cache.load(broken);
    ASSERT_TRUE(settled(cache, broken));
    EXPECT_EQ(cache.imageSize(broken), QSizeF(0, 0));
}

// Only regular files are read: a device, a FIFO and a folder fail at once.
TEST_F(CacheFixture, OnlyRegularFilesAreRead)
{
    ImageCache cache(options());
    const QString fifo = dir.file(u"pipe.png"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(dir.file(u"folder.png"_s));
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : {u"/dev/zero"_s, fifo, dir.file(u"folder.png"_s), dir.file(u"missing.png"_s)}) {
        SCOPED_TRACE(path.toStdString());
        const QUrl url = QUrl::fromLocalFile(path);
        cache.load(url);
        ASSERT_TRUE(settled(cache, url));
        EXPECT_TRUE(cache.hasFailed(url));
        EXPECT_EQ(cache.imageSize(url), QSizeF(0, 0));
    }
    EXPECT_LT(clock.elapsed(), 3000);
    // Asking again after a failure starts nothing.
    const int started = cache.loadsStarted();
    cache.image(QUrl::fromLocalFile(u"/dev/zero"_s));
    EXPECT_EQ(cache.loadsStarted(), started);
}

TEST_F(CacheFixture, OtherSchemesAreRefused)
{
    ImageCache cache(options());
    for (const QString &address : {u"ftp://example.com/a.png"_s, u"javascript:alert(1)"_s, u"smb://host/a.png"_s,
                                   u"x-app:run"_s}) {
        SCOPED_TRACE(address.toStdString());
        const QUrl url(address);
        EXPECT_EQ(cache.imageSize(url), QSizeF(0, 0));
        EXPECT_TRUE(cache.hasFailed(url));
    }
    EXPECT_EQ(cache.loadsStarted(), 0);
    EXPECT_FALSE(ImageCache::fetch(QUrl(u"ftp://127.0.0.1/a.png"_s), 1000));
}

TEST_F(CacheFixture, LoadsFinishingTogetherSendOneNotice)
{
    ImageCache::Options o = options();
    o.notifyDelayMs = 400; // one window wide enough for every load, however busy the machine
    ImageCache cache(o);
    int notices = 0;
    QObject::connect(&cache, &ImageCache::imagesLoaded, [&] { ++notices; });
    QList<QUrl> urls;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.file(u"%1.png"_s.arg(i));
        test::writeFile(path, png(10 + i, 10));
        urls.append(QUrl::fromLocalFile(path));
    }
    cache.prefetch(urls);
    ASSERT_TRUE(test::waitUntil([&] { return notices > 0; }, 5000));
    test::spin(500);
    EXPECT_EQ(notices, 1);
    for (const QUrl &url : urls) EXPECT_TRUE(cache.isCached(url));
}

TEST_F(CacheFixture, ForgettingLocalImagesKeepsRemoteOnes)
{
    ImageCache cache(options());
    QImage image(2, 2, QImage::Format_RGB32);
    const QUrl file = QUrl::fromLocalFile(dir.file(u"a.png"_s));
    const QUrl web(u"https://example.com/a.png"_s);
    cache.remember(file, image);
    cache.remember(web, image);
    cache.load(QUrl(u"ftp://example.com/x"_s));
    ASSERT_TRUE(cache.hasFailed(QUrl(u"ftp://example.com/x"_s)));
    cache.forgetLocalImages();
    EXPECT_FALSE(cache.isCached(file));
    EXPECT_TRUE(cache.isCached(web));
    EXPECT_EQ(cache.order(), QList<QUrl>{web});
    EXPECT_FALSE(cache.hasFailed(QUrl(u"ftp://example.com/x"_s)));
}

TEST_F(CacheFixture, ADownloadIsKeptOnDiskAndReadFromThereNextTime)
{
    LoopbackServer server;
    server.ok("/photo.png", png(30, 20));
    const QUrl url = server.url(u"/photo.png"_s);
    {
        ImageCache cache(options());
        cache.load(url);
        ASSERT_TRUE(settled(cache, url));
        EXPECT_EQ(cache.imageSize(url), QSizeF(30, 20));
    }
    const QString file = options().diskFolder + u'/' + ImageCache::diskCacheName(url);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(server.requests, 1);
    server.answers.clear();
    ImageCache again(options());
    again.load(url);
    ASSERT_TRUE(settled(again, url));
    EXPECT_EQ(again.imageSize(url), QSizeF(30, 20));
    EXPECT_EQ(server.requests, 1);
}

TEST_F(CacheFixture, AFailedDownloadWritesNoDiskFile)
{
    LoopbackServer server;
    server.answers.insert("/big", {"HTTP/1.1 200 OK\r\nContent-Length: 30000000", "x"});
    server.answers.insert("/away", {"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0", {}});
    server.answers.insert("/text", {"HTTP/1.1 200 OK\r\nContent-Length: 5", "hello"});
    ImageCache cache(options());
    for (const QString &path : {u"/missing.png"_s, u"/big"_s, u"/away"_s, u"/text"_s}) {
        SCOPED_TRACE(path.toStdString());
        const QUrl url = server.url(path);
        cache.load(url);
        ASSERT_TRUE(settled(cache, url));
        EXPECT_TRUE(cache.hasFailed(url));
        EXPECT_FALSE(QFileInfo::exists(options().diskFolder + u'/' + ImageCache::diskCacheName(url)));
    }
}

TEST_F(CacheFixture, TheTimeLimitCancelsTheRequest)
{
    LoopbackServer server;
    server.answers.insert("/slow", {{}, {}, true});
    ImageCache::Options o = options();
    o.fetchTimeoutMs = 300;
    ImageCache cache(o);
    const QUrl url = server.url(u"/slow"_s);
    QElapsedTimer clock;
    clock.start();
    cache.load(url);
    ASSERT_TRUE(settled(cache, url));
    EXPECT_TRUE(cache.hasFailed(url));
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(ImageCacheDisk, NamesAndTrimming)
{
    const QString a = ImageCache::diskCacheName(QUrl(u"https://example.com/Photo.png"_s));
    const QString b = ImageCache::diskCacheName(QUrl(u"https://example.com/photo.png"_s));
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
    EXPECT_TRUE(ImageCache::diskCacheFolder().endsWith(u"/Wenk Halvira/Images"_s));

    test::TempDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.file(QString::number(i));
        test::writeFile(path, QByteArray(1000, 'x'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addSecs(-100 + i * 10), QFileDevice::FileModificationTime); // 0 oldest
    }
    ImageCache::trimDiskCache(dir.path(), 3000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QFileInfo::exists(dir.file(QString::number(i))), i >= 2) << i;
}

} // namespace
