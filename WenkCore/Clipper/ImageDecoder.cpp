#include "Clipper/ImageDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace wenk::ImageDecoder {

std::optional<QImage> decode(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return std::nullopt;
    QByteArray data = bytes; // QBuffer needs a non-const array; the copy shares the bytes
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMB);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > maxPixelSize || full.height() > maxPixelSize)) {
        // Formats that decode at a smaller size (JPEG) never build the full image.
        reader.setScaledSize(full.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Drawn often, decoded once: in the format painting is fastest with.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(image.width() > retinaWidth ? 2.0 : 1.0);
    return image;
}

} // namespace wenk::ImageDecoder
