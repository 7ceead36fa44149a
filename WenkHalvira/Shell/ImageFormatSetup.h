#pragma once

#include <thread>

namespace wenk {

// Qt loads every image-format plugin (and the libraries each needs) the
// first time a picture file is read, which the window's first style icons
// do while it is being made: a dozen libraries loaded and relocated on the
// main thread. They need no window, so a thread of its own loads them as
// soon as the application object exists; a picture read meanwhile waits for
// the plugin it needs instead of loading it again.
class ImageFormatSetup {
public:
    // Starts loading; needs the application object.
    ImageFormatSetup();
    // Waits for the thread.
    ~ImageFormatSetup();
    ImageFormatSetup(const ImageFormatSetup &) = delete;
    ImageFormatSetup &operator=(const ImageFormatSetup &) = delete;

    void wait();

private:
    std::thread m_loader;
};

} // namespace wenk
