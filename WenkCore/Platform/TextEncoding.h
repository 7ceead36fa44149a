#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace wenk {

// How a note file's bytes were read, so that it is written back the same way:
// a file that is not UTF-8 keeps its encoding and its byte-order mark.
enum class TextEncoding : unsigned char {
    utf8,
    utf8Bom,
    latin1,
    utf16LE, // each UTF-16 and UTF-32 form with its byte-order mark
    utf16BE,
    utf32LE,
    utf32BE,
};

struct DecodedText {
    QString text;
    TextEncoding encoding = TextEncoding::utf8;
};

namespace TextEncodings {

// How much of a file's start is looked at for a NUL byte.
inline constexpr qsizetype binaryProbeBytes = 8192;

// Whether the bytes are some other kind of file than text: a known binary
// signature (PNG, JPEG, GIF, PDF, ZIP, gzip) at the start, or a NUL byte in
// the first 8 KB of a file without a UTF-16 or UTF-32 byte-order mark.
bool isBinary(const QByteArray &bytes);

// The text of a note file: UTF-8 (a leading byte-order mark noted and left
// out of the text); else UTF-16 or UTF-32 announced by a byte-order mark;
// else ISO Latin-1, which every byte sequence is, so each byte comes back
// when written. Nothing for a binary file.
std::optional<DecodedText> decode(const QByteArray &bytes);

// The encoding decode() would find, without keeping the text.
std::optional<TextEncoding> detect(const QByteArray &bytes);

// The first character of the text the encoding cannot hold, if any.
std::optional<char32_t> firstUnencodable(QStringView text, TextEncoding encoding);

// The bytes of the text in the encoding, with its byte-order mark; nothing
// when the encoding cannot hold a character of the text.
std::optional<QByteArray> encode(QStringView text, TextEncoding encoding);

// The encoding's name as a user reads it: "ISO Latin-1", "UTF-16" and so on.
QString displayName(TextEncoding encoding);

} // namespace TextEncodings
} // namespace wenk
