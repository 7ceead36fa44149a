/*
 * Checks the way from raw image bytes to a Markdown link beside a note. The format is told from
 * the leading bytes, the bytes are kept or encoded again, a base name is made, and the file is
 * written under a name not yet taken. The first tests take these steps one at a time; the
 * AttachmentsStore tests run them together through Attachments::add against a note store. Where a
 * name may hold the time, the clock is passed in, so the expected names are fixed strings.
 */
#include "Clipper/ArticleImages.h"
#include "Clipper/Attachments.h"
#include "ImageSamples.h"
#include "Platform/FileIO.h"
#include "Store/AppSupport.h"
#include "Store/NoteStoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

TEST(ArticleImages, FileExtensionFromLeadingBytes)
{
    // The GIF, WebP and ftyp samples end right after their signatures, so a match cannot rest on a
    // decodable picture. In the padded SVG case, 395 spaces and the 4 bytes of "<svg" put the two
    // bytes of "é" at indexes 399 and 400, so a window of 400 bytes ends inside the character.
    struct Case {
        QByteArray bytes;
        std::optional<QString> extension;
    };
    // Binary samples carry an explicit length because they hold zero bytes, where a plain literal
    // would end. The ftyp literals are split in two since a hex escape takes in each hex digit
    // after it: "\x1cf" would read the "f" of "ftyp" as part of the number.
    const QList<Case> cases = {
        {test::png(2, 2), u"png"_s},
        {test::encodedImage(2, 2, "JPEG"), u"jpg"_s},
        {QByteArray("GIF89a\x01\x00\x01\x00", 10), u"gif"_s},
        {QByteArray("RIFF\x24\x00\x00\x00WEBPVP8 ", 16), u"webp"_s},
        {QByteArray("\x00\x00\x00\x1c" "ftypavif\x00\x00\x00\x00", 16), u"avif"_s},
        {QByteArray("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00", 16), u"heic"_s},
        {QByteArray("\x00\x00\x00\x18" "ftypmif1\x00\x00\x00\x00", 16), u"heic"_s},
        {QByteArray("\x00\x00\x00\x18" "ftyp\xff\xfe\x80\x81", 12), u"heic"_s},
        {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", u"svg"_s},
        // "<svg" after a multi-byte character cut at byte 400.
        {QByteArray(395, ' ') + "<svg" + "\xc3\xa9", u"svg"_s},
        {"<html><body>no picture here</body></html>", std::nullopt},
        {QByteArray("\xff\xfe<svg", 6), std::nullopt}, // not UTF-8
        {"\x89PN", std::nullopt},                        // 3 bytes
        {{}, std::nullopt},
    };
    for (const Case &c : cases) {
        // Hex, as many samples are not printable text.
        SCOPED_TRACE(c.bytes.left(16).toHex().toStdString());
        EXPECT_EQ(ArticleImages::fileExtension(c.bytes), c.extension);
    }
}

TEST(Attachments, BaseName)
{
    const QDateTime clock(QDate(2026, 3, 7), QTime(9, 5, 2));
    // 40 + 1 + 40 characters as a reader counts them, though the emoji and the combined letters
    // take several UTF-16 units each. Cutting by units would split one of them.
    const QString long81 = QString(u"é"_s).repeated(40) + u"👍🏽"_s + QString(u"e\u0301"_s).repeated(40);
    struct Case {
        std::optional<QString> suggested;
        QString name;
    };
    // Characters unfit for a file name become spaces, runs of spaces shrink to one and the ends
    // are trimmed. When nothing usable is left, as with "()" or a tab, the name is built from the
    // clock just as with no suggestion: 2026-03-07 09:05:02 gives 20260307-090502.
    const QList<Case> cases = {
        {u"Photo"_s, u"Photo"_s},
        {u"a/b:c"_s, u"a b c"_s},
        {u"  x?y*z\"<>|#[]\\ "_s, u"x y z"_s},
        {u"line\nbreak"_s, u"line break"_s},
        {u"()"_s, u"image-20260307-090502"_s},
        {u"\t"_s, u"image-20260307-090502"_s},
        {std::nullopt, u"image-20260307-090502"_s},
        // 81 user-perceived characters keep 80: the last combined "é" goes whole.
        {long81, long81.left(long81.size() - 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suggested.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(Attachments::baseName(c.suggested, clock), c.name);
    }
}

TEST(Attachments, StorageURL)
{
    const QString store = Attachments::storeRoot();
    EXPECT_EQ(store, AppSupport::directory() + u"/Attachments"_s);
    EXPECT_EQ(Attachments::storageURL(u"/WenkCloud"_s), store);
    // "a/.." cancels out before the path is joined to the store, leaving "b/x.png".
    EXPECT_EQ(Attachments::storageURL(u"/WenkCloud/a/../b/x.png"_s), store + u"/b/x.png"_s);
    // The prefix must end at a path separator, so a longer folder name that merely starts the same
    // is left alone.
    EXPECT_EQ(Attachments::storageURL(u"/WenkCloudX/a.png"_s), u"/WenkCloudX/a.png"_s);
    EXPECT_EQ(Attachments::storageURL(u"/home/u/Notes/assets/a.png"_s), u"/home/u/Notes/assets/a.png"_s);
    EXPECT_EQ(Attachments::storageURL(u"https://x/WenkCloud/y.png"_s), u"https://x/WenkCloud/y.png"_s);
}

TEST(Attachments, PrepareImage)
{
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 43);
    const QByteArray jpeg = test::encodedImage(3, 3, "JPEG");
    const QByteArray webp = QByteArray("RIFF\x24\x00\x00\x00WEBPVP8 ", 16) + QByteArray(24, '\0');
    // Kept byte for byte, even when Qt could not decode them.
    for (const auto &[bytes, extension] : {std::pair{svg, u"svg"_s}, std::pair{gif, u"gif"_s},
                                           std::pair{jpeg, u"jpg"_s}, std::pair{webp, u"webp"_s}}) {
        SCOPED_TRACE(extension.toStdString());
        const auto prepared = Attachments::prepareImage(bytes);
        // An assertion, because the lines below dereference the result.
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->extension, extension);
        // Compares bytes and not pixels, since encoding a JPEG again would lose quality unnoticed.
        EXPECT_EQ(prepared->data, bytes);
    }
    // A screenshot's TIFF and a BMP become PNG of the same picture.
    for (const char *format : {"TIFF", "BMP"}) {
        SCOPED_TRACE(format);
        const auto prepared = Attachments::prepareImage(test::encodedImage(5, 4, format, Qt::red));
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->extension, u"png"_s);
        const QImage image = QImage::fromData(prepared->data, "PNG");
        // Unequal sides, so swapped width and height would show.
        EXPECT_EQ(image.size(), QSize(5, 4));
        EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
    }
    EXPECT_FALSE(Attachments::prepareImage("just some text"));
}

TEST(Attachments, HeicPhotosBecomeJpeg)
{
#ifdef WENK_HAVE_HEIF
    const auto heic = test::heifImage(heif_compression_HEVC, 64, 48);
    // Whether libheif can write HEIC depends on how it was built, so a missing encoder skips the
    // test and does not fail it.
    if (!heic) GTEST_SKIP() << "libheif has no HEIC encoder here";
    ASSERT_EQ(ArticleImages::fileExtension(*heic), u"heic"_s);
    const auto prepared = Attachments::prepareImage(*heic);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->extension, u"jpg"_s);
    const QImage image = QImage::fromData(prepared->data, "JPEG");
    EXPECT_EQ(image.size(), QSize(64, 48));
    // The colour has been through two lossy encoders, HEVC and then JPEG, so only a near match can
    // be asked for.
    EXPECT_NEAR(image.pixelColor(32, 24).red(), 200, 16);
#else
    GTEST_SKIP() << "built without libheif";
#endif
}

TEST(Attachments, WritingNeverReplacesAFile)
{
    test::TempDir dir;
    test::writeFile(dir.file(u"01.png"_s), "old");
    // Attempts count from 0: the first gives "01.png", which is taken, and the second gives
    // "02.png".
    const QString written = Attachments::writeNewFile("new", dir.path(), [](int attempt) {
        return u"%1.png"_s.arg(attempt + 1, 2, 10, QChar(u'0'));
    });
    EXPECT_EQ(written, dir.file(u"02.png"_s));
    EXPECT_EQ(test::readFile(dir.file(u"01.png"_s)), "old");
    EXPECT_EQ(test::readFile(written), "new");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{u"01.png"_s, u"02.png"_s}));
    // This namer gives a taken name each time, so only the limit of 3 attempts ends the search,
    // with an exception.
    EXPECT_THROW(Attachments::writeNewFile("x", dir.path(), [](int) { return u"01.png"_s; }, 3), FileError);
}

class AttachmentsStore : public test::NoteStoreFixture {};

TEST_F(AttachmentsStore, AddsImagesBesideTheNote)
{
    makeStore();
    open();
    const Note plan = store->createNamed(u"Plan"_s);
    ASSERT_EQ(plan.filePath(), path(u"Plan.md"_s));
    QStringList saved;
    // The callback holds a reference to the local list, so it has to be cleared again before this
    // test returns.
    Attachments::setOnImageSaved([&](const QString &file) { saved.append(file); });
    const QByteArray photo = test::png(4, 4);
    const QDateTime clock(QDate(2026, 3, 7), QTime(9, 5, 2));
    EXPECT_EQ(Attachments::add(photo, u"Photo"_s, plan.id, *store, clock), u"![Photo](assets/Plan/Photo.png)"_s);
    // The counter goes into the file name only; the link text stays "Photo".
    EXPECT_EQ(Attachments::add(photo, u"Photo"_s, plan.id, *store, clock), u"![Photo](assets/Plan/Photo-2.png)"_s);
    EXPECT_EQ(Attachments::add(photo, std::nullopt, plan.id, *store, clock),
              u"![](assets/Plan/image-20260307-090502.png)"_s);
    // A suggestion without usable characters takes the clock name as its link text, whereas no
    // suggestion at all leaves the text empty. Both want the same file name, so this one gets
    // "-2".
    EXPECT_EQ(Attachments::add(photo, u"()"_s, plan.id, *store, clock),
              u"![image-20260307-090502](assets/Plan/image-20260307-090502-2.png)"_s);
    Attachments::setOnImageSaved({});
    EXPECT_EQ(test::readFile(path(u"assets/Plan/Photo-2.png"_s)), photo);
    EXPECT_EQ(saved, (QStringList{path(u"assets/Plan/Photo.png"_s), path(u"assets/Plan/Photo-2.png"_s),
                                  path(u"assets/Plan/image-20260307-090502.png"_s),
                                  path(u"assets/Plan/image-20260307-090502-2.png"_s)}));

    const Note old = store->createNamed(u"My Note (old)"_s);
    // Spaces and parentheses are percent-encoded in the link, where they could end the Markdown
    // target early. The folder and file on disk keep the plain characters.
    EXPECT_EQ(Attachments::add(photo, u"a/b:c"_s, old.id, *store, clock),
              u"![a b c](assets/My%20Note%20%28old%29/a%20b%20c.png)"_s);
    EXPECT_TRUE(QFile::exists(path(u"assets/My Note (old)/a b c.png"_s)));
}

TEST_F(AttachmentsStore, Failures)
{
    makeStore();
    open();
    const Note plan = store->createNamed(u"Plan"_s);
    // Caught by hand, as both the failure code and the message are checked; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        Attachments::add("plain text in a file named .png", u"notes"_s, plan.id, *store);
        ADD_FAILURE() << "no failure";
    } catch (const Attachments::AttachmentError &error) {
        EXPECT_EQ(error.failure(), Attachments::Failure::notAnImage);
        EXPECT_EQ(error.description(), u"That isn’t an image Wenk Halvira can read."_s);
    }
    // Nothing made for it.
    EXPECT_FALSE(QFileInfo::exists(path(u"assets"_s)));

    store->switchToBuiltIn();
    settle();
    const Note builtIn = store->create(u"# Here\n"_s);
    try {
        // A real PNG, so the only reason left to refuse it is where the note is kept.
        Attachments::add(test::png(2, 2), u"x"_s, builtIn.id, *store);
        ADD_FAILURE() << "no failure";
    } catch (const Attachments::AttachmentError &error) {
        EXPECT_EQ(error.failure(), Attachments::Failure::noFolder);
        EXPECT_EQ(error.description(), u"Images can be added to notes in a folder or in the synced library."_s);
    }
}

} // namespace
