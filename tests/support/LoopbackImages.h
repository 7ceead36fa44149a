#pragma once

#include "Clipper/ImageCache.h"

#include <QHostAddress>

namespace wenk::test {

// Lets the image cache fetch from a loopback test server while it lives:
// outside tests it never connects to this machine's own addresses.
class LoopbackImages {
public:
    LoopbackImages()
    {
        ImageCache::setAddressCheck([](const QHostAddress &address) { return address.isLoopback(); });
    }
    ~LoopbackImages() { ImageCache::setAddressCheck({}); }
    LoopbackImages(const LoopbackImages &) = delete;
    LoopbackImages &operator=(const LoopbackImages &) = delete;
};

} // namespace wenk::test
