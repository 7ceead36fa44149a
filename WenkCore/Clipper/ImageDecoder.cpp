/*
 * Turns the bytes of an image into a QImage, either reduced and ready to paint (decode) or at its
 * full size with the name of its format (decodeFull). Both go through withReader, which chooses
 * the route by content: Qt's reader, Qt's reader over a rewritten copy for SVG, or libheif when Qt
 * cannot read the bytes and libheif support is built in. The caller passes two callbacks, one that
 * reads from a prepared reader and one that takes an image libheif has already decoded. Failures
 * come back as nullopt.
 */
#include "Clipper/ImageDecoder.h"

#include "Platform/LazyLibrary.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#ifdef WENK_HAVE_HEIF
#include <libheif/heif.h>

#include <memory>
#endif

using namespace Qt::StringLiterals;

namespace wenk::ImageDecoder {

namespace {

constexpr qint64 allocationLimitBytes = qint64(allocationLimitMB) * 1024 * 1024;

#ifdef WENK_HAVE_HEIF
// libheif, opened when the first such file is read.
#define WENK_HEIF(F)                                                                                                \
    F(heif_check_filetype) F(heif_context_alloc) F(heif_context_free) F(heif_context_read_from_memory_without_copy) \
    F(heif_context_get_primary_image_handle) F(heif_image_handle_release) F(heif_image_handle_get_width)          \
    F(heif_image_handle_get_height) F(heif_decode_image) F(heif_image_release) F(heif_image_get_plane_readonly)   \
    F(heif_image_get_width) F(heif_image_get_height)
// The WENK_HEIF list both declares these members and binds them in heifLibrary, so a function
// added to the list gets both.
struct Heif {
    WENK_HEIF(WENK_LIBRARY_FUNCTION)
};

const Heif *heifLibrary()
{
    return LazyLibrary::shared<Heif>(u"heif"_s, 1, [](LazyLibrary &l, Heif &a) { WENK_HEIF(WENK_BIND_FUNCTION) });
}

// HEIC and AVIF, which Qt's reader does not know: an ISO media file whose
// primary image libheif decodes, its rotation and mirroring applied.
std::optional<QImage> decodeHeif(const QByteArray &bytes)
{
    // An ISO media file starts with a four-byte box size and then "ftyp". Testing this first
    // spares other data the opening of libheif.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp") return std::nullopt;
    const Heif *api = heifLibrary();
    if (!api) return std::nullopt;
    const auto fileType = api->heif_check_filetype(reinterpret_cast<const uint8_t *>(bytes.constData()), int(std::min<qsizetype>(bytes.size(), 64)));
    if (fileType == heif_filetype_no || fileType == heif_filetype_yes_unsupported) return std::nullopt;
    // The deleters come from the opened library's table, as nothing is linked directly.
    // Destruction runs backwards: image, handle, then context.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(api->heif_context_alloc(), api->heif_context_free);
    if (!context
        || api->heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), std::size_t(bytes.size()), nullptr).code
               != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handleRaw = nullptr;
    if (api->heif_context_get_primary_image_handle(context.get(), &handleRaw).code != heif_error_Ok || !handleRaw)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(handleRaw, api->heif_image_handle_release);
    const int width = api->heif_image_handle_get_width(handle.get());
    const int height = api->heif_image_handle_get_height(handle.get());
    // Checked before decoding, at four bytes per RGBA pixel. The product is made in 64 bits: 30000
    // × 30000 × 4 is 3.6 billion, more than an int holds.
    if (width <= 0 || height <= 0 || qint64(width) * height * 4 > allocationLimitBytes) return std::nullopt;
    heif_image *imageRaw = nullptr;
    if (api->heif_decode_image(handle.get(), &imageRaw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok
        || !imageRaw)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(imageRaw, api->heif_image_release);
    int stride = 0;
    const uint8_t *data = api->heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The plane is asked for its own size, and `stride` gives the bytes from row to row, which may
    // exceed w × 4 when rows are padded.
    const int w = api->heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = api->heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0) return std::nullopt;
    // The QImage made here merely borrows the plane's memory, which goes with `image` on return;
    // copy() gives the result pixels of its own.
    return QImage(data, w, h, stride, QImage::Format_RGBA8888).copy();
}
#endif

// Any decoded image as it is kept: at most 2000 pixels on its longer side,
// in the format painting is fastest with, at its pixel ratio.
std::optional<QImage> finished(QImage image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // Scaling comes before the conversion, so fewer pixels are converted. With the limit at 2000,
    // 6000 × 3000 becomes 2000 × 1000.
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    // Scaling and conversion give a null image when memory runs out.
    if (image.isNull()) return std::nullopt;
    // Judged by the width after scaling: a wider image counts two pixels to a point and so is laid
    // out at half its pixel size.
    image.setDevicePixelRatio(image.width() > retinaWidth ? 2.0 : 1.0);
    return image;
}

} // namespace

// Runs `read` with a reader over the bytes (turned as the image says, within
// the allocation limit), or `heif` when Qt's readers know no such format.
template <typename Result, typename Read, typename Heif>
std::optional<Result> withReader(const QByteArray &bytes, Read read, [[maybe_unused]] Heif heif)
{
    if (bytes.isEmpty()) return std::nullopt;
    // `data`, `buffer` and `reader` each use the one before, so their order of declaration
    // matters: they are destroyed in reverse.
    QByteArray data = bytes; // QBuffer needs a non-const array; the copy shares the bytes
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMB);
    if (reader.canRead()) {
        const QByteArray format = reader.format().toLower();
        if (format == "svgz") return std::nullopt; // can't be looked through before it is drawn
        // Once Qt can read the format its result is final; a failed read does not go on to
        // libheif.
        if (format != "svg") return read(reader);
        // Drawn from a copy that reads nothing else.
        std::optional<QByteArray> safe = selfContainedSvg(bytes);
        if (!safe) return std::nullopt;
        QBuffer safeBuffer(&*safe);
        safeBuffer.open(QIODevice::ReadOnly);
        // The format is named outright here, and the first reader, still over the original bytes,
        // is not used to draw.
        QImageReader svgReader(&safeBuffer, "svg");
        svgReader.setAllocationLimit(allocationLimitMB);
        if (!svgReader.canRead()) return std::nullopt;
        return read(svgReader);
    }
#ifdef WENK_HAVE_HEIF
    if (std::optional<QImage> decoded = decodeHeif(bytes)) return heif(std::move(*decoded));
#endif
    return std::nullopt;
}

std::optional<QImage> decode(const QByteArray &bytes)
{
    return withReader<QImage>(
        bytes,
        [](QImageReader &reader) {
            // size() is invalid for formats that do not tell it before decoding; those are read
            // whole and reduced in finished.
            const QSize full = reader.size();
            if (full.isValid() && (full.width() > maxPixelSize || full.height() > maxPixelSize)) {
                // Formats that decode at a smaller size (JPEG) never build the full image.
                reader.setScaledSize(full.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
            }
            return finished(reader.read());
        },
        [](QImage image) { return finished(std::move(image)); });
}

std::optional<FullImage> decodeFull(const QByteArray &bytes)
{
    return withReader<FullImage>(
        bytes,
        [](QImageReader &reader) -> std::optional<FullImage> {
            // Asked before read(), since a reader whose data is used up may no longer name a
            // format.
            const QByteArray format = reader.format().toLower();
            QImage image = reader.read();
            if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
            // No scaling, conversion or pixel ratio here; the allocation limit alone bounds the
            // size.
            return FullImage{std::move(image), format};
        },
        [](QImage image) -> std::optional<FullImage> { return FullImage{std::move(image), "heif"}; });
}

// Copies the SVG token by token and leaves out image elements whose reference is not a data: URL,
// with all they contain. The text is decoded on reading and written anew as UTF-8, so the result
// is not byte for byte the input even when nothing is dropped.
std::optional<QByteArray> selfContainedSvg(const QByteArray &svg)
{
    static const QString xlink = u"http://www.w3.org/1999/xlink"_s;
    QXmlStreamReader in(svg);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int skipping = 0; // depth inside a dropped element
    while (!in.atEnd()) {
        switch (in.readNext()) {
        case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
        case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
        case QXmlStreamReader::StartElement: {
            if (skipping > 0) {
                // Nested elements are counted to find the end of the dropped one: for an image
                // holding a title the depth goes 1, 2, 1, 0, and writing resumes after the image's
                // own end tag.
                ++skipping;
                break;
            }
            if (in.name() == u"image") {
                QStringView href = in.attributes().value(xlink, u"href"_s);
                // xlink:href wins when both are present. With neither, the empty value fails the
                // test below and the element is dropped.
                if (href.isEmpty()) href = in.attributes().value(u"href"_s);
                if (!href.trimmed().startsWith(u"data:"_s, Qt::CaseInsensitive)) {
                    skipping = 1;
                    break;
                }
            }
            // Declarations are handed over before the element so the writer knows the document's
            // prefixes; for a namespace it has not met it would make up its own.
            for (const QXmlStreamNamespaceDeclaration &ns : in.namespaceDeclarations()) {
                if (ns.prefix().isEmpty()) writer.writeDefaultNamespace(ns.namespaceUri().toString());
                else writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
            }
            writer.writeStartElement(in.namespaceUri().toString(), in.name().toString());
            writer.writeAttributes(in.attributes());
            break;
        }
        case QXmlStreamReader::EndElement:
            // The end tag of a dropped element is swallowed here as well, as its start was not
            // written; passing it on would close the parent too early.
            if (skipping > 0) --skipping;
            else writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (skipping > 0) break;
            if (in.isCDATA()) writer.writeCDATA(in.text().toString());
            else writer.writeCharacters(in.text().toString());
            break;
        default: break; // document type, entity references, comments, processing instructions
        }
    }
    // The loop also ends at a syntax error or a cut-off document, when `out` holds just a part;
    // that part is thrown away.
    if (in.hasError()) return std::nullopt;
    return out;
}

} // namespace wenk::ImageDecoder
