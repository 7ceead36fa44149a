#include "Platform/ContentHash.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(ContentHash, KnownDigestsInLowerCaseHex)
{
    EXPECT_EQ(sha256Hex(QString()), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    EXPECT_EQ(sha256Hex(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    // Inputs over one block and over many: the whole input is hashed.
    EXPECT_EQ(sha256Hex(u"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"_s),
              u"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"_s);
    EXPECT_EQ(sha256Hex(QByteArray(1000000, 'a')), u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"_s);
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
