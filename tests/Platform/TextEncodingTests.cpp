/*
 * Checks how TextEncodings tells binary files from text, picks an encoding and turns text back
 * into bytes. decode gives the text together with its encoding, and passing both to encode must
 * restore the file exactly, byte order mark included. Bytes that fit no Unicode form fall back to
 * Latin-1, so only binary content is refused.
 */
#include "Platform/TextEncoding.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(TextEncodings, BinaryFilesByTheirStartOrANul)
{
    // Lengths are explicit where the bytes hold a NUL. A UTF-8 mark doesn't excuse a NUL, but a
    // UTF-16 or UTF-32 mark does.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {QByteArray("\x89PNG\r\n\x1A\n", 8), true},
        {QByteArray("\xFF\xD8\xFF\xE0", 4), true},
        {"GIF89a...", true},
        {"GIF87a...", true},
        {"%PDF-1.4", true},
        {QByteArray("PK\x03\x04", 4), true},
        {QByteArray("\x1F\x8B\x08", 3), true},
        {QByteArray("text\0more", 9), true},
        {QByteArray("\xEF\xBB\xBFtext\0", 8), true},
        // Past the first 8 KB a NUL is the file's business.
        {QByteArray(8192, 'a') + QByteArray(1, '\0'), false},
        // UTF-16 and UTF-32 text is full of NUL bytes.
        {QByteArray("\xFF\xFEh\0i\0", 6), false},
        {QByteArray("\xFE\xFF\0h\0i", 6), false},
        {QByteArray("\0\0\xFE\xFF\0\0\0h", 8), false},
        {"%PDF without the dash", false},
        {"# GIF89 is a title", false},
        {{}, false},
    };
    for (const auto &[bytes, binary] : cases) {
        EXPECT_EQ(TextEncodings::isBinary(bytes), binary) << bytes.toHex().toStdString();
        EXPECT_EQ(TextEncodings::decode(bytes).has_value(), !binary) << bytes.toHex().toStdString();
    }
}

TEST(TextEncodings, EveryReadEncodingWritesTheSameBytes)
{
    // The UTF-32LE mark begins with the UTF-16LE one, FF FE, so the longer mark has to be tried
    // first. A broken UTF-8 sequence turns the whole file into Latin-1, its mark included.
    const std::vector<std::pair<QByteArray, TextEncoding>> cases = {
        {"plain ascii", TextEncoding::utf8},
        {u"日本 é"_s.toUtf8(), TextEncoding::utf8},
        {"\xEF\xBB\xBF# marked", TextEncoding::utf8Bom},
        // A mark that is also the text's first character stays in the text.
        {"\xEF\xBB\xBF\xEF\xBB\xBFtwice", TextEncoding::utf8Bom},
        {"caf\xE9", TextEncoding::latin1},
        {"\xEF\xBB\xBF broken \xC3", TextEncoding::latin1},
        {QByteArray("\xFF\xFE\xFF\xFEh\0", 6), TextEncoding::utf16LE},
        {QByteArray("\xFF\xFE=\xD8\0\xDE", 6), TextEncoding::utf16LE},
        {QByteArray("\xFE\xFF\0h", 4), TextEncoding::utf16BE},
        {QByteArray("\xFF\xFE\0\0h\0\0\0", 8), TextEncoding::utf32LE},
        {QByteArray("\0\0\xFE\xFF\0\0\0h", 8), TextEncoding::utf32BE},
        // A cut-off UTF-16 unit is no UTF-16: every byte comes back as Latin-1.
        {QByteArray("\xFF\xFEh", 3), TextEncoding::latin1},
        // Every byte value at all.
        {[] {
             // Starts at 1 because a NUL would make the bytes binary, and decode would return
             // nothing.
             QByteArray all;
             for (int b = 1; b < 256; ++b) all.append(char(b));
             return all;
         }(),
         TextEncoding::latin1},
    };
    for (const auto &[bytes, encoding] : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const auto decoded = TextEncodings::decode(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->encoding, encoding);
        EXPECT_EQ(TextEncodings::encode(decoded->text, decoded->encoding), bytes);
    }
}

TEST(TextEncodings, LatinOneNamesTheFirstCharacterItCantHold)
{
    // ÿ is U+00FF, the last character Latin-1 can hold.
    EXPECT_EQ(TextEncodings::firstUnencodable(u"café ÿ"_s, TextEncoding::latin1), std::nullopt);
    EXPECT_EQ(TextEncodings::firstUnencodable(u"a€日"_s, TextEncoding::latin1), U'€');
    // The answer is a whole code point, not the first half of a surrogate pair.
    EXPECT_EQ(TextEncodings::firstUnencodable(u"a😀"_s, TextEncoding::latin1), U'😀');
    // encode gives up on the whole text and puts in no substitute character.
    EXPECT_EQ(TextEncodings::encode(u"a日"_s, TextEncoding::latin1), std::nullopt);
    for (TextEncoding unicode : {TextEncoding::utf8, TextEncoding::utf16BE, TextEncoding::utf32LE})
        EXPECT_EQ(TextEncodings::firstUnencodable(u"日😀"_s, unicode), std::nullopt);
}
