#include "Shell/FontSetup.h"

#include <fontconfig/fontconfig.h>

namespace wenk {

// Reading the configuration twice at once is safe (the first to finish is
// kept); waiting avoids paying for it twice.
FontSetup::FontSetup() : m_reader([] { FcInit(); }) {}

FontSetup::~FontSetup() { wait(); }

void FontSetup::wait()
{
    if (m_reader.joinable()) m_reader.join();
}

} // namespace wenk
