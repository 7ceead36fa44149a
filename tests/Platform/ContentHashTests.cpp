#include "Platform/ContentHash.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(ContentHash, KnownDigestsInLowerCaseHex)
{
    EXPECT_EQ(sha256Hex(QString()), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    EXPECT_EQ(sha256Hex(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    // The text form hashes the UTF-8 bytes, so both forms agree on them.
    const QString text = u"Crème 🔒\r\n"_s;
    EXPECT_EQ(sha256Hex(text), sha256Hex(text.toUtf8()));
    EXPECT_NE(sha256Hex(text), sha256Hex(text.toLatin1()));
}

TEST(ContentHash, DigestBytesAsPairs)
{
    EXPECT_EQ(sha256HexBytes(QByteArray::fromHex("00ff10a9")), (QStringList{u"00"_s, u"ff"_s, u"10"_s, u"a9"_s}));
    EXPECT_TRUE(sha256HexBytes({}).isEmpty());
}
