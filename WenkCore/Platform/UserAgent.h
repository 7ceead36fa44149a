#pragma once

#include <QString>

namespace wenk::Platform {

// The user agent of the pages and images the application fetches: a Linux
// desktop browser's, which sites serve their ordinary pages to.
inline QString browserUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0");
}

} // namespace wenk::Platform
