#pragma once

#include <thread>

namespace wenk {

// Qt loads every image-format plugin (and the libraries each needs) the
// first time a picture file is read, which the window's first style icons
// do while it is being made: a dozen libraries loaded and relocated on the
// main thread. They need no window, so a thread of its own loads them as
// soon as the application object exists; a picture read meanwhile waits for
// the plugin it needs instead of loading it again. Needs the application
// object; the returned thread is joined when it goes.
std::jthread startImageFormatSetup();

} // namespace wenk
