#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Turning image bytes from anywhere (a note's image file, a download, a
// pasted image) into an image to draw. Safe on any thread.
namespace wenk::ImageDecoder {

// The longest side a decoded image keeps, in pixels.
inline constexpr int maxPixelSize = 2000;
// Images wider than this many pixels are shown at half their pixel size.
inline constexpr int retinaWidth = 700;
// What decoding one image may allocate, in megabytes: a hostile image that
// claims more fails instead of exhausting memory.
inline constexpr int allocationLimitMB = 256;

// The image of the bytes, its orientation applied and its longer side scaled
// down to at most 2000 pixels, with a device pixel ratio of 2 when it is wider
// than 700 pixels (1 otherwise), so its size in points is
// `deviceIndependentSize()`. Nothing when the bytes are no image, decode to
// an empty one, or would need more memory than the limit.
std::optional<QImage> decode(const QByteArray &bytes);

// The whole image of the bytes at its own size, its orientation applied,
// with the format it was read as ("jpeg", "tiff", "heif" for HEIC and AVIF,
// ...), for storing it again. Nothing when the bytes are no image or would
// need more memory than the limit.
struct FullImage {
    QImage image;
    QByteArray format;
};
std::optional<FullImage> decodeFull(const QByteArray &bytes);

// An SVG document without what would make drawing it read anything else:
// every <image> whose address is not a data: URL goes (Qt's renderer reads
// such a file, FIFOs and devices too), and so do the document type, entity
// references and processing instructions. Nothing when the bytes are no
// well-formed XML. decode() draws SVG only through this, and compressed SVG
// not at all.
std::optional<QByteArray> selfContainedSvg(const QByteArray &svg);

} // namespace wenk::ImageDecoder
