/*
 * Exercises the image decoder, the cache that loads through it and the fetch that downloads for
 * the cache. Decoder tests feed in bytes and look at pixels and point sizes. Cache tests ask for
 * an address, run the event loop until loading has ended, and then look at the size, the failure
 * mark or the disk folder. Network tests talk to small servers inside the test process and count
 * the requests that arrive there. The address check and Qt's default TLS configuration belong to
 * the whole process, so a test that replaces one directly puts it back through a scope guard.
 */
#include "Clipper/ImageCache.h"
#include "Clipper/ImageDecoder.h"
#include "ImageSamples.h"
#include "support/LoopbackImages.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>


using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using test::png;
using test::LoopbackServer;

// Gives each test its own temporary folder and cache options. Tests build the cache themselves, so
// they can change the options first or make a second cache over the same disk folder.
struct CacheFixture : ::testing::Test {
    test::TempDir dir;
    // Held for the whole test, because the usual address check refuses loopback addresses and the
    // test servers listen on them.
    test::LoopbackImages images;
    ImageCache::Options options() const
    {
        ImageCache::Options o;
        // Inside the temporary folder, so no test reads or fills the user's own image cache. The
        // folder is only named here, not created.
        o.diskFolder = dir.file(u"disk"_s);
        // Shorter than the 10 seconds that settled() waits, so a stuck download ends as a failed
        // load before the wait gives up.
        o.fetchTimeoutMs = 3000;
        return o;
    }

    // True once the address is no longer loading, whether the load worked or failed, and also if
    // none was started. Callers must check the size or hasFailed() as well.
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
    // The longer side is brought down to 2000 pixels: 3000x2000 becomes 2000x1333, as 2000 * 2000
    // / 3000 is 1333.3. A picture 700 wide is shown at one pixel per point, and from 701 on at
    // two, which is where the half points come from.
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
        // This is the pixel size divided by the device pixel ratio, so it checks that the decoder
        // stored a ratio of 2 on the images shown at half size.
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
        // PNG stores numbers with the highest byte first: 60000 is 0xEA60 and is written as 00 00
        // EA 60.
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    // At 4 bytes a pixel, 60000 by 60000 would need 14.4 GB.
    put(16, 60000);
    put(20, 60000);
    // The chunk's CRC over its type and data (bytes 12 to 28), so only the size is wrong.
    quint32 crc = 0xffffffffu;
    // Indexes 12 to 15 hold the chunk type and 16 to 28 its 13 data bytes; the checksum itself is
    // stored from 29 on.
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        // One bit at a time: 0 - (crc & 1) is all ones when the lowest bit is set and zero
        // otherwise, so the polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // CRC-32 is stored as the complement of the running value.
    put(29, ~crc);
    EXPECT_FALSE(ImageDecoder::decode(bytes));
    // The same header with an honest size decodes (the CRC is right).
    put(16, 4);
    put(20, 4);
    // Started afresh, since the checksum has to be worked out again over the changed size fields.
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
// An SVG in a note draws only what it holds: a picture it names by path,
// even a FIFO that would never answer, is left out; one it holds as data
// stays.
TEST(ImageDecoder, SvgDrawsNothingFromOutside)
{
    test::TempDir dir;
    test::writeFile(dir.file(u"secret.png"_s), png(10, 10, Qt::red));
    // Opening a FIFO for reading blocks until a writer appears, and none does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(u"pipe.png"_s)).constData(), 0600), 0);
    // The picture covers a blue rectangle of the same size. The centre is therefore blue when the
    // picture is left out and red when it is drawn.
    const auto svg = [](const QByteArray &href) -> QByteArray {
        return "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
               "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/><g><image x=\"0\" y=\"0\" width=\"10\" "
               "height=\"10\" xlink:href=\""
               + href + "\"><title>t</title></image></g></svg>";
    };
    const auto centre = [](const QByteArray &bytes) -> QColor {
        const std::optional<QImage> image = ImageDecoder::decode(bytes);
        // A failed decode gives an invalid colour, which equals neither blue nor red, so it cannot
        // pass for a picture that was left out.
        return image ? image->pixelColor(5, 5) : QColor();
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(centre(svg(dir.file(u"secret.png"_s).toUtf8())), QColor(Qt::blue));
    // The same file as a file address, since a plain path and a URL may be resolved in different
    // ways.
    EXPECT_EQ(centre(svg("file://" + dir.file(u"secret.png"_s).toUtf8())), QColor(Qt::blue));
    EXPECT_EQ(centre(svg(dir.file(u"pipe.png"_s).toUtf8())), QColor(Qt::blue));
    // Blue alone would not reveal a reader that waited on the pipe for a while and then gave up;
    // the time does.
    EXPECT_LT(clock.elapsed(), 3000);
    // The counterpart: embedded data must still be drawn, so dropping every picture would fail
    // here.
    EXPECT_EQ(centre(svg("data:image/png;base64," + png(10, 10, Qt::red).toBase64())), QColor(Qt::red));

    // A missing result becomes an empty array, which then fails the check for the rectangle.
    const QByteArray kept = ImageDecoder::selfContainedSvg(svg("/etc/hostname")).value_or(QByteArray());
    EXPECT_TRUE(kept.contains("<rect")) << kept.toStdString();
    // The address itself must be gone from the text, not merely fail to load.
    EXPECT_FALSE(kept.contains("hostname")) << kept.toStdString();
    // The "g" element is never closed. Malformed XML gives no value, not a partly filtered
    // document.
    EXPECT_FALSE(ImageDecoder::selfContainedSvg("<svg><g></svg>").has_value());
}

TEST(ImageDecoder, HeifImages)
{
    // Counts the formats that could be tried. One encoder is enough for the test to count; it is
    // skipped only when neither format could be made.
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
        // 1402 pixels is under the 2000 limit, so nothing is scaled, but wide enough to be shown
        // at two pixels per point: 701 by 150.
        EXPECT_EQ(decoded->deviceIndependentSize(), QSizeF(701, 150));
        const QColor middle = decoded->pixelColor(700, 150);
        // Both encoders are lossy, so each channel may be off by up to 12.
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
    // Qt handles WebP through a separate plug-in that may not be installed; a failed save shows
    // that it is not.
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
    // Asking for the size has no answer yet but starts the load. Asking for the image right after
    // joins that load, so the count stays at 1.
    EXPECT_FALSE(cache.imageSize(url));
    EXPECT_FALSE(cache.image(url));
    EXPECT_EQ(cache.loadsStarted(), 1);
    // The notice can only arrive while the event loop runs, which is why both asks above still
    // find nothing.
    ASSERT_TRUE(test::waitUntil([&] { return notices > 0; }, 5000));
    EXPECT_EQ(cache.imageSize(url), QSizeF(40, 30));
    EXPECT_TRUE(cache.image(url));
    EXPECT_EQ(cache.loadsStarted(), 1);
}

TEST_F(CacheFixture, TheHundredAndTwentyFirstStoreEvictsTheFirst)
{
    ImageCache cache(options());
    QImage image(2, 2, QImage::Format_RGB32);
    // 0 to 120 makes 121 stores, one more than the cache keeps. Number 1 must survive, so just one
    // entry may go.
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
    // Room for three pictures: 100 * 100 pixels at 4 bytes are 40,000 bytes each, 120,000 in all.
    // Five stores leave numbers 2, 3 and 4.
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
    // The disk folder must not even be created, as the bytes are already in the address.
    EXPECT_FALSE(QDir(options().diskFolder).exists());

    const QUrl broken(u"data:image/png;base64,@@@"_s);
    cache.load(broken);
    ASSERT_TRUE(settled(cache, broken));
    // A size of 0 by 0 stands for a failed image, unlike the empty result given while the size is
    // not known yet.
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
    // Each path would go wrong in its own way if simply opened and read: the device never ends,
    // the pipe never answers, the folder has no bytes and the last does not exist.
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
        // The first question about the address already gets the failed size. No load is started
        // for it, so there is nothing to wait for.
        EXPECT_EQ(cache.imageSize(url), QSizeF(0, 0));
        EXPECT_TRUE(cache.hasFailed(url));
    }
    EXPECT_EQ(cache.loadsStarted(), 0);
    // The static fetch is called directly here, so it has to refuse the scheme by itself without
    // the cache in front of it.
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
    // Longer than the 400 ms window, so a second notice would have had time to arrive before the
    // count is checked.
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
    // Puts a failure on record that has nothing to do with a local file. Forgetting local images
    // clears it too, so the address can be tried again.
    cache.load(QUrl(u"ftp://example.com/x"_s));
    ASSERT_TRUE(cache.hasFailed(QUrl(u"ftp://example.com/x"_s)));
    cache.forgetLocalImages();
    EXPECT_FALSE(cache.isCached(file));
    EXPECT_TRUE(cache.isCached(web));
    // The order list has to lose the local entry along with the image, as eviction and the size
    // checks rely on the two agreeing.
    EXPECT_EQ(cache.order(), QList<QUrl>{web});
    EXPECT_FALSE(cache.hasFailed(QUrl(u"ftp://example.com/x"_s)));
}

TEST_F(CacheFixture, ADownloadIsKeptOnDiskAndReadFromThereNextTime)
{
    LoopbackServer server;
    server.ok("/photo.png", png(30, 20));
    const QUrl url = server.url(u"/photo.png"_s);
    {
        // The first cache is gone before the second is made, so the second can know the picture
        // only from disk.
        ImageCache cache(options());
        cache.load(url);
        ASSERT_TRUE(settled(cache, url));
        EXPECT_EQ(cache.imageSize(url), QSizeF(30, 20));
    }
    const QString file = options().diskFolder + u'/' + ImageCache::diskCacheName(url);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(server.requests, 1);
    // With its answers removed the server can no longer supply the picture, and the request count
    // below shows that it was not asked again.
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
    // Only the declared length is large; the body is a single byte. The load has to fail without
    // 30 MB ever being sent.
    server.answers.insert("/big", {"HTTP/1.1 200 OK\r\nContent-Length: 30000000", "x"});
    server.answers.insert("/away", {"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0", {}});
    // This download succeeds as far as HTTP goes but is no picture, so a good status alone must
    // not leave a file in the disk cache.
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
    // Well under the 3000 ms set in options(), with which the elapsed time checked below could not
    // be met.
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
    // The addresses differ only in the case of one letter. They may be different pictures, so they
    // need different files.
    EXPECT_NE(a, b);
    EXPECT_TRUE(ImageCache::diskCacheFolder().endsWith(u"/Wenk Halvira/Images"_s));

    test::TempDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.file(QString::number(i));
        test::writeFile(path, QByteArray(1000, 'x'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Written in one go, the files would have nearly equal times. Setting them 10 seconds
        // apart, from 100 to 60 seconds ago, makes the order of removal certain.
        file.setFileTime(now.addSecs(-100 + i * 10), QFileDevice::FileModificationTime); // 0 oldest
    }
    // Five files of 1000 bytes against a limit of 3000: the two oldest go, and a total exactly at
    // the limit is allowed to stay.
    ImageCache::trimDiskCache(dir.path(), 3000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QFileInfo::exists(dir.file(QString::number(i))), i >= 2) << i;
}

} // namespace

// The image addresses of a note may name anything; only the internet's are
// fetched from.
TEST(ImageCacheAddresses, OnlyPublicAddressesAreFetchedFrom)
{
    const struct {
        const char *address;
        bool isPublic;
    } cases[] = {
        {"127.0.0.1", false},     {"127.0.0.2", false},       {"10.0.0.1", false},       {"172.16.0.1", false},
        {"172.31.255.255", false}, {"192.168.1.1", false},    {"169.254.169.254", false}, {"0.0.0.0", false},
        {"100.64.0.1", false},    {"224.0.0.1", false},       {"255.255.255.255", false}, {"::1", false},
        {"::", false},            {"fe80::1", false},         {"fc00::1", false},         {"fd12:3456::1", false},
        {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"64:ff9b::a00:1", false}, {"ff02::1", false},
        {"8.8.8.8", true},        {"93.184.216.34", true},    {"172.32.0.1", true},       {"100.128.0.1", true},
        {"2606:4700::1111", true}, {"::ffff:8.8.8.8", true},  {"64:ff9b::808:808", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageCache::isPublicAddress(QHostAddress(QString::fromLatin1(c.address))), c.isPublic) << c.address;
}

// A note's image link to this machine or its network asks nothing of it: the
// test server on this machine counts the requests that reach it.
TEST(ImageCacheAddresses, FetchesToInsideAddressesSendNothing)
{
    // No LoopbackImages here, so the usual address check is in force.
    LoopbackServer server;
    server.ok("/admin", png(4, 4));
    const QString port = QString::number(server.server.serverPort());
    // "localhost" is a name, so it can only be refused once it has been resolved; the others give
    // the address directly.
    const QStringList addresses = {
        u"http://127.0.0.1:"_s + port + u"/admin"_s, u"http://localhost:"_s + port + u"/admin"_s,
        u"http://[::1]:"_s + port + u"/admin"_s,     u"http://10.0.0.1/admin"_s,
        u"http://169.254.169.254/latest/meta-data"_s, u"https://[::ffff:127.0.0.1]:"_s + port,
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(ImageCache::fetch(QUrl(address), 2000), std::nullopt);
    }
    // An empty result could also come from a failed connection. The count shows that the server on
    // this machine was never asked.
    EXPECT_EQ(server.requests, 0);
}

// A server outside (here: the one address the check lets through) that
// sends the fetch on to an inside address is not followed there, at the
// first redirect or a later one.
TEST(ImageCacheAddresses, RedirectsInsideAreNotFollowed)
{
    LoopbackServer outside;
    // Another loopback address than the one the first server uses, so the check can allow one
    // server and refuse the other on the same machine.
    LoopbackServer inside(QHostAddress(u"127.0.0.2"_s));
    // If this server were not listening, the count of 0 requests at the end would prove nothing.
    ASSERT_TRUE(inside.server.isListening());
    const QHostAddress allowed(QHostAddress::LocalHost);
    ImageCache::setAddressCheck([allowed](const QHostAddress &address) { return address == allowed; });
    // Hands back an empty check when the test ends, so the replacement does not reach later tests.
    const auto cleanup = qScopeGuard([] { ImageCache::setAddressCheck({}); });
    const QByteArray target = inside.url(u"/internal-admin?action=delete"_s).toEncoded();
    outside.ok("/picture.png", png(5, 5));
    outside.answers.insert("/away", {"HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0", {}});
    outside.answers.insert("/hop", {"HTTP/1.1 301 Moved\r\nLocation: /away\r\nContent-Length: 0", {}});
    outside.answers.insert("/back", {"HTTP/1.1 302 Found\r\nLocation: /picture.png\r\nContent-Length: 0", {}});

    EXPECT_EQ(ImageCache::fetch(outside.url(u"/picture.png"_s), 3000), png(5, 5));
    // A redirect to an allowed address is followed, so the refusals below are due to the target
    // and not to redirects as such.
    EXPECT_EQ(ImageCache::fetch(outside.url(u"/back"_s), 3000), png(5, 5));
    EXPECT_EQ(ImageCache::fetch(outside.url(u"/away"_s), 3000), std::nullopt);
    // Two steps: /hop leads to /away on the same server, which is allowed, and only /away points
    // inside. The check must therefore run again for each redirect.
    EXPECT_EQ(ImageCache::fetch(outside.url(u"/hop"_s), 3000), std::nullopt);
    EXPECT_EQ(inside.requests, 0);
    // Shows that /hop was really requested, so the empty result came from what followed it.
    EXPECT_EQ(outside.requestsByPath.value("/hop"), 1);
}

// The connection goes to the address that was checked, yet the server is
// asked for the name: its certificate is checked against the name, and the
// Host header carries it.
TEST(ImageCacheAddresses, HttpsByNameStillChecksTheNamesCertificate)
{
    const test::TestIdentity identity = test::TestIdentity::make("localhost", "DNS:localhost");
    QSslServer server;
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(identity.certificate);
    serving.setPrivateKey(identity.key);
    server.setSslConfiguration(serving);
    ASSERT_TRUE(server.listen(QHostAddress::Any)); // localhost may be ::1 or 127.0.0.1
    QByteArray host;
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // A request may arrive in pieces. The buffer is shared with the handler and lives as
            // long as the handler does, so each connection gathers its own text.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request, &host] {
                *request += socket->readAll();
                // A blank line ends the request header; until then there may be no complete Host
                // line to read.
                if (!request->contains("\r\n\r\n")) return;
                // Splitting at the line feed leaves a carriage return at the end of each line,
                // which trimming removes together with the space after "host:".
                for (const QByteArray &line : request->split('\n'))
                    if (line.toLower().startsWith("host:")) host = line.mid(5).trimmed();
                const QByteArray body = png(3, 3);
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        }
    });
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // Lets the fetch reach localhost, so that the certificate alone decides between the two
    // results below.
    const test::LoopbackImages images;
    // The default TLS configuration is shared by the process, so the saved one is put back even if
    // a check ends the test early.
    const auto cleanup = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    const QUrl url(u"https://localhost:%1/p.png"_s.arg(server.serverPort()));

    // Not trusted yet: the certificate is checked, nothing is taken.
    EXPECT_EQ(ImageCache::fetch(url, 5000), std::nullopt);
    QSslConfiguration trusting = before;
    // The test certificate is its own authority here: adding it to a copy of the saved
    // configuration is the only change between the fetch that fails and the one that succeeds.
    trusting.addCaCertificates({identity.certificate});
    QSslConfiguration::setDefaultConfiguration(trusting);
    EXPECT_EQ(ImageCache::fetch(url, 5000), png(3, 3));
    // The name and port as written in the address, not the numeric address that was connected to.
    EXPECT_EQ(host, "localhost:" + QByteArray::number(server.serverPort()));
}
