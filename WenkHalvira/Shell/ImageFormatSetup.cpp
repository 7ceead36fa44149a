#include "Shell/ImageFormatSetup.h"

#include <QBuffer>
#include <QImageReader>

namespace wenk {

std::jthread startImageFormatSetup()
{
    // A reader that is not told the format asks every plugin whether it can
    // read the device, which loads them all.
    return std::jthread([] {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader(&nothing).canRead();
    });
}

} // namespace wenk
