/*
 * Checks authenticated encryption against a known answer, then checks that opening fails once
 * anything about the box, key or associated data differs. A box is the nonce, the encrypted text
 * and the tag in one array, so open needs no separate nonce. Both calls report failure as an empty
 * optional.
 */
#include "Platform/Seal.h"

#include <gtest/gtest.h>

using namespace wenk;

namespace {
// The published AES-GCM test vector for a 256-bit key with associated data.
const QByteArray key = QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
const QByteArray plain = QByteArray::fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
const QByteArray associated = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
// 12 bytes of nonce, 60 of encrypted text and 16 of tag, 88 in all.
const QByteArray expected = QByteArray::fromHex(
    "cafebabefacedbaddecaf888"
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
    "76fc6ece0f4e1768cddf8853bb2d551b");
} // namespace

TEST(Seal, KnownAnswerWithAssociatedData)
{
    // The nonce is passed in only to make the result repeatable.
    EXPECT_EQ(Seal::seal(key, plain, associated, nonce), expected);
    EXPECT_EQ(Seal::open(key, expected, associated), plain);
}

TEST(Seal, OpensOnlyWithTheSameKeyDataAndBytes)
{
    QByteArray flipped = expected;
    // Index 20 lies past the 12-byte nonce, in the encrypted text.
    flipped[20] = char(flipped[20] ^ 1);
    QByteArray otherKey = key;
    otherKey[0] = char(otherKey[0] ^ 1);
    struct Case {
        const char *what;
        QByteArray key, box, associated;
    } cases[] = {
        {"other associated data", key, expected, associated + "x"},
        {"no associated data", key, expected, {}},
        {"altered byte", key, flipped, associated},
        {"other key", otherKey, expected, associated},
        {"short key", key.left(16), expected, associated},
        {"box shorter than nonce and tag", key, expected.left(27), associated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Seal::open(c.key, c.box, c.associated).has_value());
    }
}

TEST(Seal, FreshNoncesAndEmptyPlainText)
{
    // Without a nonce argument each call picks its own; GCM loses its protection if a key meets
    // the same nonce twice.
    const auto a = Seal::seal(key, "same", "ctx"), b = Seal::seal(key, "same", "ctx");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->left(Seal::nonceSize), b->left(Seal::nonceSize));
    EXPECT_EQ(Seal::open(key, *a, "ctx"), QByteArray("same"));
    const auto empty = Seal::seal(key, {}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), Seal::nonceSize + Seal::tagSize);
    // Success with no text, which differs from the empty optional of a failure.
    EXPECT_EQ(Seal::open(key, *empty), QByteArray());
    EXPECT_FALSE(Seal::seal(key.left(31), "x").has_value());
    EXPECT_FALSE(Seal::seal(key, "x", {}, nonce.left(11)).has_value());
}
