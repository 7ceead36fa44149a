#include "Shell/ImageFormatSetup.h"

#include <QBuffer>
#include <QImageReader>

namespace wenk {

// A reader that is not told the format asks every plugin whether it can
// read the device, which loads them all.
ImageFormatSetup::ImageFormatSetup()
    : m_loader([] {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader(&nothing).canRead();
    })
{
}

ImageFormatSetup::~ImageFormatSetup() { wait(); }

void ImageFormatSetup::wait()
{
    if (m_loader.joinable()) m_loader.join();
}

} // namespace wenk
