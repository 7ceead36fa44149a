/*
 * Finds out how a file's bytes encode text, decodes them, and writes text back in the same
 * encoding. decode() first refuses binary data, then takes the encoding a byte-order mark names,
 * or UTF-8 without one, and falls back to Latin-1 when strict decoding fails. encode() is its
 * counterpart: it refuses text the encoding cannot hold and puts the mark back. The mark table
 * serves both directions, and the Qt converters are kept from handling marks themselves.
 */
#include "Platform/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstring>
#include <string_view>

namespace wenk::TextEncodings {

using namespace Qt::StringLiterals;

namespace {

// The table's literals carry explicit lengths because the UTF-32 marks contain zero bytes, where a
// plain C string would end.
struct Mark {
    TextEncoding encoding;
    std::string_view bytes;
};

// Longest first: the UTF-32 LE mark begins with the UTF-16 LE one.
constexpr std::array<Mark, 5> byteOrderMarks{{
    {TextEncoding::utf32LE, std::string_view("\xFF\xFE\x00\x00", 4)},
    {TextEncoding::utf32BE, std::string_view("\x00\x00\xFE\xFF", 4)},
    {TextEncoding::utf8Bom, std::string_view("\xEF\xBB\xBF", 3)},
    {TextEncoding::utf16LE, std::string_view("\xFF\xFE", 2)},
    {TextEncoding::utf16BE, std::string_view("\xFE\xFF", 2)},
}};

// A match counts as binary even when the probed bytes hold no NUL. Starts such as "%PDF-" are
// plain ASCII, so without this list the file could be decoded as text; a text that really begins
// so is refused too.
constexpr std::array<std::string_view, 8> binarySignatures{{
    std::string_view("\x89PNG\r\n\x1A\n", 8),
    std::string_view("\xFF\xD8\xFF", 3),
    std::string_view("GIF87a", 6),
    std::string_view("GIF89a", 6),
    std::string_view("%PDF-", 5),
    std::string_view("PK\x03\x04", 4),
    std::string_view("PK\x05\x06", 4), // an empty archive
    std::string_view("\x1F\x8B", 2),
}};

bool startsWith(const QByteArray &bytes, std::string_view prefix)
{
    return bytes.size() >= qsizetype(prefix.size()) && std::memcmp(bytes.constData(), prefix.data(), prefix.size()) == 0;
}

std::optional<TextEncoding> markedEncoding(const QByteArray &bytes)
{
    for (const Mark &mark : byteOrderMarks)
        if (startsWith(bytes, mark.bytes)) return mark.encoding;
    return std::nullopt;
}

QStringConverter::Encoding converterOf(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf8:
    // Same converter as without the mark, which is cut off and added separately here.
    case TextEncoding::utf8Bom: return QStringConverter::Utf8;
    case TextEncoding::latin1: return QStringConverter::Latin1;
    case TextEncoding::utf16LE: return QStringConverter::Utf16LE;
    case TextEncoding::utf16BE: return QStringConverter::Utf16BE;
    case TextEncoding::utf32LE: return QStringConverter::Utf32LE;
    case TextEncoding::utf32BE: return QStringConverter::Utf32BE;
    }
    return QStringConverter::Utf8;
}

bool isUnicode(TextEncoding encoding) { return encoding != TextEncoding::latin1; }

// For the one-byte default the remainder in decode() is always 0, so its check matters for UTF-16
// and UTF-32 alone.
qsizetype unitSize(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf16LE:
    case TextEncoding::utf16BE: return 2;
    case TextEncoding::utf32LE:
    case TextEncoding::utf32BE: return 4;
    default: return 1;
    }
}

// Decodes the bytes after a byte-order mark strictly: nothing when a sequence
// is invalid or cut off at the end.
std::optional<QString> strictDecode(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    // The mark is already cut off: a second one is a character of the text.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode() returns a proxy that converts when assigned to a QString. With `auto` the error
    // check below would run before any conversion.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

qsizetype markLength(TextEncoding encoding)
{
    for (const Mark &mark : byteOrderMarks)
        if (mark.encoding == encoding) return qsizetype(mark.bytes.size());
    // Plain UTF-8 and Latin-1 have no mark, so nothing is cut off.
    return 0;
}

} // namespace

bool isBinary(const QByteArray &bytes)
{
    for (std::string_view signature : binarySignatures)
        if (startsWith(bytes, signature)) return true;
    const auto marked = markedEncoding(bytes);
    // UTF-16 and UTF-32 text holds NUL bytes in plenty.
    if (marked && *marked != TextEncoding::utf8Bom) return false;
    // Looks at the first binaryProbeBytes bytes only; a NUL further on does not make a file
    // binary. Empty input is text.
    return std::memchr(bytes.constData(), 0, size_t(std::min(bytes.size(), binaryProbeBytes))) != nullptr;
}

std::optional<DecodedText> decode(const QByteArray &bytes)
{
    if (isBinary(bytes)) return std::nullopt;
    const auto marked = markedEncoding(bytes);
    const TextEncoding unicode = marked.value_or(TextEncoding::utf8);
    const QByteArrayView body = QByteArrayView(bytes).sliced(markLength(unicode));
    // A unit cut off at the end is no UTF-16 or UTF-32, which the decoder
    // would drop without a word.
    if (body.size() % unitSize(unicode) == 0)
        if (auto text = strictDecode(body, converterOf(unicode))) return DecodedText{std::move(*text), unicode};
    // Cannot fail, since each byte is a Latin-1 character. The whole input is taken, mark
    // included: FF FE 41 leaves one byte after the mark, no full UTF-16 unit, so it becomes "ÿþA",
    // and encoding that as Latin-1 gives the same three bytes.
    return DecodedText{QString::fromLatin1(bytes), TextEncoding::latin1};
}

std::optional<TextEncoding> detect(const QByteArray &bytes)
{
    // Decodes everything and drops the text, so the answer always agrees with decode(), at the
    // same cost.
    auto decoded = decode(bytes);
    if (!decoded) return std::nullopt;
    return decoded->encoding;
}

std::optional<char32_t> firstUnencodable(QStringView text, TextEncoding encoding)
{
    // The Unicode forms hold every character (a lone surrogate is written as
    // a replacement character, as every UTF-8 write does).
    if (isUnicode(encoding)) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Latin-1 ends at U+00FF: "é" (E9) passes, while in "a€" the answer is U+20AC. A surrogate
        // pair is reported as its one code point, a lone surrogate as itself.
        if (c.unicode() <= 0xFF) continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[i + 1]);
        return char32_t(c.unicode());
    }
    return std::nullopt;
}

std::optional<QByteArray> encode(QStringView text, TextEncoding encoding)
{
    // Must come before toLatin1(), which would quietly replace what it cannot hold.
    if (firstUnencodable(text, encoding)) return std::nullopt;
    if (encoding == TextEncoding::latin1) return text.toLatin1();
    // The flags do not ask for a mark, so the converter writes none; the loop below prepends it
    // from the table, and plain UTF-8, which has no entry there, goes out without one.
    QStringEncoder encoder(converterOf(encoding), QStringConverter::Flag::Stateless);
    const QByteArray body = encoder.encode(text);
    for (const Mark &mark : byteOrderMarks)
        if (mark.encoding == encoding) return QByteArray(mark.bytes.data(), qsizetype(mark.bytes.size())) + body;
    return body;
}

QString displayName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf8: return u"UTF-8"_s;
    case TextEncoding::utf8Bom: return u"UTF-8 with a byte-order mark"_s;
    case TextEncoding::latin1: return u"ISO Latin-1"_s;
    // Both byte orders share a name, so it is fit for display but does not identify an encoding.
    case TextEncoding::utf16LE:
    case TextEncoding::utf16BE: return u"UTF-16"_s;
    case TextEncoding::utf32LE:
    case TextEncoding::utf32BE: return u"UTF-32"_s;
    }
    return {};
}

} // namespace wenk::TextEncodings
