// Libraries opened when a feature first asks: a table of the library's API
// comes back whole, or not at all when the library or a function is missing.
#include "Platform/LazyLibrary.h"

#include <QString>

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

#define ZLIB(F) F(zlibVersion) F(crc32)
struct Zlib {
    ZLIB(WENK_LIBRARY_FUNCTION)
};

TEST(LazyLibraryTest, OpensTheLibraryByItsSonameAndRefusesATableWithAGap)
{
    // The table's functions are the library's own and callable.
    const auto zlib = LazyLibrary::open<Zlib>(u"z"_s, 1, [](LazyLibrary &l, Zlib &a) { ZLIB(WENK_BIND_FUNCTION) });
    ASSERT_TRUE(zlib.has_value());
    EXPECT_EQ(std::strncmp(zlib->zlibVersion(), ZLIB_VERSION, 2), 0) << zlib->zlibVersion();
    const char text[] = "123456789";
    EXPECT_EQ(zlib->crc32(0, reinterpret_cast<const Bytef *>(text), 9), 0xCBF43926UL);

    struct Case {
        const char *what;
        QString name;
        int major;
        const char *symbol;
    };
    const Case cases[] = {
        {"no such library", u"wenk-no-such-library"_s, 1, "zlibVersion"},
        {"a function the library lacks", u"z"_s, 1, "wenk_no_such_function"},
    };
    for (const Case &c : cases) {
        const auto api = LazyLibrary::open<Zlib>(c.name, c.major, [&](LazyLibrary &l, Zlib &a) {
            l.bind(a.zlibVersion, c.symbol);
            l.bind(a.crc32, "crc32");
        });
        EXPECT_FALSE(api.has_value()) << c.what;
    }
}

} // namespace
