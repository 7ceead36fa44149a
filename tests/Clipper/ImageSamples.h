/*
 * Makes single-colour image files in memory, so that tests need no sample files on disk. One way
 * goes through QImage and the Qt writer for the named format. The other, built only with
 * WENK_HAVE_HEIF, drives libheif's C interface and collects the output in a QByteArray through a
 * callback.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <optional>

#ifdef WENK_HAVE_HEIF
#include <libheif/heif.h>
#endif

namespace wenk::test {

// Image files made on the spot, in one colour.
inline QByteArray encodedImage(int width, int height, const char *format, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A format Qt has no writer for gives an empty array, as nothing reaches the buffer.
    image.save(&buffer, format);
    return bytes;
}
inline QByteArray png(int width, int height, QColor colour = Qt::darkCyan)
{
    return encodedImage(width, height, "PNG", colour);
}

#ifdef WENK_HAVE_HEIF
// A HEIC (HEVC) or AVIF (AV1) file of one colour made by libheif's encoder;
// nothing when this libheif has no encoder for the format.
inline std::optional<QByteArray> heifImage(heif_compression_format format, int width, int height,
                                           QColor colour = QColor(200, 80, 40))
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) {
        // Only the context exists at this point, so it is all this exit has to free.
        heif_context_free(context);
        return std::nullopt;
    }
    heif_image *image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    // libheif may pad its rows, so the next row begins at stride, which can be more than 3 *
    // width.
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Three bytes a pixel: x = 2 in row y = 1 begins at stride + 6.
            pixels[y * stride + 3 * x] = uint8_t(colour.red());
            pixels[y * stride + 3 * x + 1] = uint8_t(colour.green());
            pixels[y * stride + 3 * x + 2] = uint8_t(colour.blue());
        }
    heif_encoder_set_lossy_quality(encoder, 90);
    QByteArray bytes;
    const bool ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok;
    // libheif takes a plain function pointer, so the lambda captures nothing and reaches the byte
    // array through userdata.
    heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *userdata) {
                           static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    // A failed encode skips the write, and both outcomes go on to the releases below, so the
    // handles are freed before the result is decided.
    const bool written = ok && heif_context_write(context, &writer, &bytes).code == heif_error_Ok;
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    if (!written) return std::nullopt;
    return bytes;
}
#endif

} // namespace wenk::test
