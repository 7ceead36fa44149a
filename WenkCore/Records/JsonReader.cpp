/*
 * Reads JSON text by pulling one value at a time from a cursor, without building a tree. A caller
 * peeks at the kind with next(), then reads a scalar or enters a container and loops on nextKey()
 * or nextItem(), which consume the commas, colons and closing brackets. A failed read sets
 * m_failed, which makes later reads fail too, so a loop may have ended by failure and finished()
 * gives the verdict. Strings come as views into the text, or into m_buffer when they hold escapes:
 * the text must outlive the reader, and a view be used before the next escaped string is read.
 */
#include "Records/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wenk {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::uint64_t byteOnes = 0x0101010101010101ull;
constexpr std::uint64_t byteHighs = 0x8080808080808080ull;

// The high bit of each byte of `word` below `n` (at most 0x80), exact up to
// the first such byte: the bits above it may be set wrongly.
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned n)
{
    // Subtracting n borrows into a byte's high bit when the byte is smaller, and ~word drops bytes
    // that had that bit already. A borrow also runs on into the next higher byte, hence the
    // inexact bits there.
    return (word - byteOnes * n) & ~word & byteHighs;
}

// Where a run of plain ASCII in a string ends: the first quote, backslash,
// control character or byte of 0x80 or more at or after `at`, or `end`.
// Eight bytes are tested at a time: a note's text is long plain runs.
const char *plainRunEnd(const char *at, const char *end)
{
#if defined(__SSE2__)
    // Sixteen at a time: as signed bytes, those of 0x80 and more are below
    // 0x20 too.
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
        // One mask bit per byte, so the lowest set bit is the first stop's offset.
        if (const int mask = _mm_movemask_epi8(stops)) return at + std::countr_zero(unsigned(mask));
        at += 16;
    }
#endif
    // The first byte in memory must be the lowest of the word, both for bytesBelow() to be exact
    // there and for the count of trailing zeros to find it.
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            // The XOR turns the sought character into a zero byte, the only value below 1.
            const std::uint64_t stops = bytesBelow(word ^ (byteOnes * '"'), 1) |
                                        bytesBelow(word ^ (byteOnes * '\\'), 1) | bytesBelow(word, 0x20) |
                                        (word & byteHighs);
            // Byte k's flag is bit 8k + 7: a stop in the third byte gives 23, and 23 / 8 is 2.
            if (stops) return at + std::countr_zero(stops) / 8;
            at += 8;
        }
    }
    for (; at < end; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return at;
    }
    return end;
}

// Where a run of ASCII ends: the first byte of 0x80 or more, or `end`.
const unsigned char *asciiRunEnd(const unsigned char *at, const unsigned char *end)
{
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if (word & byteHighs) break;
        at += 8;
    }
    while (at < end && *at < 0x80) ++at;
    return at;
}

// The length of the well-formed UTF-8 sequence at `at` (a lead byte of 0x80
// or more), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
int utf8Sequence(const unsigned char *at, const unsigned char *end)
{
    const unsigned char lead = at[0];
    const auto continuation = [&](int i) { return at + i < end && (at[i] & 0xc0) == 0x80; };
    // 0xc0 and 0xc1 could only start overlong forms of ASCII, so they are not leads.
    if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xe0 && at[1] < 0xa0) return 0; // overlong
        if (lead == 0xed && at[1] >= 0xa0) return 0; // a surrogate
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xf0 && at[1] < 0x90) return 0; // overlong
        if (lead == 0xf4 && at[1] >= 0x90) return 0; // past U+10FFFF
        return 4;
    }
    return 0;
}

// Surrogates must be dealt with before, as they would be written as three bytes. U+20AC gives e2
// 82 ac.
void appendUtf8(QByteArray &out, char32_t u)
{
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xc0 | (u >> 6));
        out += char(0x80 | (u & 0x3f));
    } else if (u < 0x10000) {
        out += char(0xe0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3f));
        out += char(0x80 | (u & 0x3f));
    } else {
        out += char(0xf0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3f));
        out += char(0x80 | ((u >> 6) & 0x3f));
        out += char(0x80 | (u & 0x3f));
    }
}

} // namespace

// The depth is capped at 64 because m_firstAt keeps one bit for each open level.
JsonReader::JsonReader(QByteArrayView text, int maxDepth)
    : m_at(text.data()), m_end(text.data() + text.size()), m_maxDepth(std::min(maxDepth, 64))
{
}

void JsonReader::blanks()
{
    while (m_at < m_end && isBlank(*m_at)) ++m_at;
}

bool JsonReader::finished()
{
    blanks();
    if (m_depth != 0 || m_at != m_end) m_failed = true;
    return !m_failed;
}

// Only peeks, by the first character, and does not mark failure: `txyz` is Bool here and fails in
// boolean().
JsonReader::Kind JsonReader::next()
{
    if (m_failed) return Kind::Invalid;
    blanks();
    if (m_at == m_end) return Kind::Invalid;
    switch (*m_at) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return *m_at == '-' || (*m_at >= '0' && *m_at <= '9') ? Kind::Number : Kind::Invalid;
    }
}

bool JsonReader::expect(char c)
{
    blanks();
    if (m_failed || m_at == m_end || *m_at != c) {
        m_failed = true;
        return false;
    }
    ++m_at;
    return true;
}

bool JsonReader::enter()
{
    if (m_depth >= m_maxDepth) {
        m_failed = true;
        return false;
    }
    ++m_depth;
    // Marks the new level as having had no member yet, so step() asks for no comma.
    m_firstAt |= quint64(1) << (m_depth - 1);
    return true;
}

bool JsonReader::beginObject()
{
    return expect('{') && enter();
}

bool JsonReader::beginArray()
{
    return expect('[') && enter();
}

// Moves to the next member, or past the closing bracket. In `[1,2]` the first call finds the
// level's bit set and needs no comma, the second takes the comma, the third meets `]` and leaves
// the level. False means the end or a failure; m_failed tells which.
bool JsonReader::step(char close)
{
    blanks();
    if (m_failed || m_at == m_end || m_depth == 0) {
        m_failed = true;
        return false;
    }
    const quint64 bit = quint64(1) << (m_depth - 1);
    const bool first = m_firstAt & bit;
    m_firstAt &= ~bit;
    if (*m_at == close) {
        // Empty, or the end after a value; never right after a comma.
        ++m_at;
        --m_depth;
        return false;
    }
    if (!first && !expect(',')) return false;
    // rawString() does not skip blanks itself.
    blanks();
    return !m_failed;
}

bool JsonReader::nextKey(QByteArrayView &key)
{
    return step('}') && rawString(key) && expect(':');
}

bool JsonReader::nextItem()
{
    return step(']');
}

bool JsonReader::rawString(QByteArrayView &out)
{
    if (m_failed || m_at == m_end || *m_at != '"') {
        m_failed = true;
        return false;
    }
    const char *start = ++m_at;
    // Plain text (no escapes) is a view of the text itself. With escapes it
    // is decoded into the buffer, the plain runs between them appended whole
    // (a note's text has an escape on every line).
    bool escaped = false;
    const char *run = start;
    while (m_at < m_end) {
        m_at = plainRunEnd(m_at, m_end);
        if (m_at == m_end) break;
        const unsigned char c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            if (escaped) {
                m_buffer.append(run, m_at - run);
                out = QByteArrayView(m_buffer);
            } else {
                out = QByteArrayView(start, m_at - start);
            }
            ++m_at;
            return true;
        }
        if (c < 0x20) break;
        if (c >= 0x80) {
            const int length = utf8Sequence(reinterpret_cast<const unsigned char *>(m_at),
                                            reinterpret_cast<const unsigned char *>(m_end));
            if (length == 0) break;
            // Multi-byte characters stay in the current run and are copied with it.
            m_at += length;
            continue;
        }
        // A backslash.
        if (!escaped) {
            m_buffer.resize(0);
            escaped = true;
        }
        // For `a\nb` this appends `a`, unescape() appends the line feed, and `b` follows at the
        // closing quote.
        m_buffer.append(run, m_at - run);
        if (!unescape()) break;
        run = m_at;
    }
    // Reached at the end of the text, a control character, malformed UTF-8 or a bad escape.
    m_failed = true;
    return false;
}

bool JsonReader::unescape()
{
    if (m_end - m_at < 2) return false;
    const char escaped = m_at[1];
    m_at += 2;
    switch (escaped) {
    case '"': m_buffer += '"'; return true;
    case '\\': m_buffer += '\\'; return true;
    case '/': m_buffer += '/'; return true;
    case 'b': m_buffer += '\b'; return true;
    case 'f': m_buffer += '\f'; return true;
    case 'n': m_buffer += '\n'; return true;
    case 'r': m_buffer += '\r'; return true;
    case 't': m_buffer += '\t'; return true;
    case 'u': break;
    default: return false;
    }
    const auto unit = [&]() -> int {
        if (m_end - m_at < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        m_at += 4;
        return value;
    };
    const int first = unit();
    if (first < 0) return false;
    if (first >= 0xd800 && first < 0xdc00 && m_end - m_at >= 6 && m_at[0] == '\\' && m_at[1] == 'u') {
        const char *back = m_at;
        m_at += 2;
        const int second = unit();
        if (second >= 0xdc00 && second < 0xe000) {
            appendUtf8(m_buffer, 0x10000 + ((char32_t(first) - 0xd800) << 10) + (char32_t(second) - 0xdc00));
            return true;
        }
        if (second < 0) return false;
        // Not a low surrogate: step back so the second escape is read on its own, and keep the
        // first as a lone one.
        m_at = back;
    }
    if (first >= 0xd800 && first < 0xe000) {
        // A lone surrogate has no UTF-8: it is kept as a marker the
        // string() reading turns back into that code unit.
        m_buffer += char(0xff);
        m_buffer += char(first >> 8);
        m_buffer += char(first & 0xff);
        return true;
    }
    appendUtf8(m_buffer, char32_t(first));
    return true;
}

// The view keeps the marker bytes of a lone surrogate, so it is strict UTF-8 only without one.
std::optional<QByteArrayView> JsonReader::utf8()
{
    blanks();
    QByteArrayView raw;
    if (!rawString(raw)) return std::nullopt;
    return raw;
}

std::optional<QString> JsonReader::string()
{
    const auto raw = utf8();
    if (!raw) return std::nullopt;
    return text(*raw);
}

QString JsonReader::text(QByteArrayView raw)
{
    // The bytes are checked UTF-8 already (or the marker of a lone
    // surrogate): decoded by hand, since Qt's decoders drop a leading
    // byte order mark that belongs to the text.
    QString text(raw.size(), Qt::Uninitialized);
    // A unit per byte is room enough: no sequence gives more units than it has bytes, the longest
    // being four bytes to two units. The unused rest is cut off at the end.
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *at = reinterpret_cast<const unsigned char *>(raw.data());
    const auto *end = at + raw.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
#if defined(__SSE2__)
            // Sixteen bytes widened at a time while all are ASCII.
            while (end - at >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
                if (_mm_movemask_epi8(bytes) != 0) break;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
                at += 16;
                out += 16;
            }
#endif
            for (const unsigned char *ascii = asciiRunEnd(at, end); at < ascii; ++at) *out++ = *at;
        } else if (lead == 0xff && end - at >= 3) {
            *out++ = char16_t((at[1] << 8) | at[2]);
            at += 3;
        } else if (lead < 0xe0 && end - at >= 2) {
            *out++ = char16_t(((lead & 0x1f) << 6) | (at[1] & 0x3f));
            at += 2;
        } else if (lead < 0xf0 && end - at >= 3) {
            *out++ = char16_t(((lead & 0x0f) << 12) | ((at[1] & 0x3f) << 6) | (at[2] & 0x3f));
            at += 3;
        } else if (end - at >= 4) {
            // f0 9f 98 80 gives 0x1f600; less 0x10000 that is 0xf600, split into d83d and de00.
            const char32_t u = ((lead & 0x07) << 18) | ((at[1] & 0x3f) << 12) | ((at[2] & 0x3f) << 6) | (at[3] & 0x3f);
            *out++ = char16_t(0xd800 + ((u - 0x10000) >> 10));
            *out++ = char16_t(0xdc00 + ((u - 0x10000) & 0x3ff));
            at += 4;
        } else {
            break; // cannot happen with checked text
        }
    }
    text.truncate(out - reinterpret_cast<char16_t *>(text.data()));
    return text;
}

// Walks the JSON grammar first, then converts exactly the text walked over, as from_chars() also
// takes forms JSON does not, such as `01` or `inf`.
std::optional<double> JsonReader::number()
{
    blanks();
    if (m_failed) return std::nullopt;
    const char *start = m_at;
    const auto digits = [&] {
        const char *from = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
        return m_at - from;
    };
    if (m_at < m_end && *m_at == '-') ++m_at;
    // A leading zero stands alone: of `01` only the 0 is read, and the 1 makes the next step fail.
    if (m_at < m_end && *m_at == '0') ++m_at;
    else if (digits() == 0) m_failed = true;
    if (!m_failed && m_at < m_end && *m_at == '.') {
        ++m_at;
        if (digits() == 0) m_failed = true;
    }
    if (!m_failed && m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        ++m_at;
        if (m_at < m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
        if (digits() == 0) m_failed = true;
    }
    double value = 0;
    if (!m_failed) {
        // Independent of the locale; a number too large for a double, such as 1e999, is an error.
        const auto [end, error] = std::from_chars(start, m_at, value);
        if (error != std::errc() || end != m_at || !std::isfinite(value)) m_failed = true;
    }
    if (m_failed) return std::nullopt;
    return value;
}

std::optional<bool> JsonReader::boolean()
{
    blanks();
    if (!m_failed && m_end - m_at >= 4 && QByteArrayView(m_at, 4) == "true") {
        m_at += 4;
        return true;
    }
    if (!m_failed && m_end - m_at >= 5 && QByteArrayView(m_at, 5) == "false") {
        m_at += 5;
        return false;
    }
    m_failed = true;
    return std::nullopt;
}

bool JsonReader::null()
{
    blanks();
    if (!m_failed && m_end - m_at >= 4 && QByteArrayView(m_at, 4) == "null") {
        m_at += 4;
        return true;
    }
    m_failed = true;
    return false;
}

QByteArray JsonReader::textOf(const QJsonValue &value)
{
    // A QJsonDocument holds only an array or object, so the value is wrapped and the brackets cut
    // off: `[5]` gives `5`.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

// Reads a whole value and drops it, with the same checks as reading it, so malformed text fails
// here too. The recursion goes no deeper than enter() allows. An escaped string inside overwrites
// m_buffer, and with it views taken earlier.
bool JsonReader::skip()
{
    switch (next()) {
    case Kind::Object: {
        if (!beginObject()) return false;
        QByteArrayView key;
        while (nextKey(key))
            if (!skip()) return false;
        return !m_failed;
    }
    case Kind::Array:
        if (!beginArray()) return false;
        while (nextItem())
            if (!skip()) return false;
        return !m_failed;
    case Kind::String: {
        QByteArrayView raw;
        blanks();
        return rawString(raw);
    }
    case Kind::Number: return number().has_value();
    case Kind::Bool: return boolean().has_value();
    case Kind::Null: return null();
    case Kind::Invalid: break;
    }
    m_failed = true;
    return false;
}

} // namespace wenk
