/*
 * Turns UTF-16 text and doubles into JSON bytes appended to the caller's array. Strings pass
 * through a fixed stack buffer, eight units at a time where SSE2 finds plain ASCII and one at a
 * time elsewhere, and appendKey reuses that path. Nothing is kept between calls, and commas and
 * braces are left to the caller.
 */
#include "Records/JsonText.h"

#include <QLocale>

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wenk::JsonText {

void appendString(QByteArray &out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    out.reserve(out.size() + size + 2);
    out += '"';
    // Written into a buffer and appended a few thousand bytes at a time: a
    // note's text has an escape on every line.
    char buffer[4096];
    constexpr qsizetype longest = 8; // an escape, a sequence, or eight plain units
    qsizetype used = 0;
    const auto makeRoom = [&] {
        // Flushes once more than 4088 bytes are used, so the longest piece, eight bytes, still
        // fits into the 4096.
        if (used <= qsizetype(sizeof buffer) - longest) return;
        out.append(buffer, used);
        used = 0;
    };
    for (qsizetype i = 0; i < size; ++i) {
#if defined(__SSE2__)
        // Eight units at a time while all are plain ASCII: a note's text is
        // long runs of them.
        for (; size - i >= 8; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            // A lane stays zero for 0x20 to 0x7f except quote and backslash: the saturating
            // subtractions leave a rest just above 0x7f or below 0x20. The scalar test further
            // down accepts the same units.
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_subs_epu16(v, _mm_set1_epi16(0x7f)), _mm_subs_epu16(_mm_set1_epi16(0x20), v)),
                _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(stops, _mm_setzero_si128())) != 0xffff) break;
            makeRoom();
            // Packing changes no value up to 0x7f, so the low eight bytes are the eight
            // characters.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(buffer + used), _mm_packus_epi16(v, v));
            used += 8;
        }
        // The run above may stop exactly at the end of the text, where units[i] would be one too
        // far.
        if (i == size) break;
#endif
        makeRoom();
        const char16_t c = units[i];
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            buffer[used++] = char(c);
            continue;
        }
        char *at = buffer + used;
        if (c < 0x80) {
            *at++ = '\\';
            switch (c) {
            case u'"': *at++ = '"'; break;
            case u'\\': *at++ = '\\'; break;
            case u'\b': *at++ = 'b'; break;
            case u'\f': *at++ = 'f'; break;
            case u'\n': *at++ = 'n'; break;
            case u'\r': *at++ = 'r'; break;
            case u'\t': *at++ = 't'; break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[c >> 4];
                *at++ = hex[c & 15];
            }
        } else if (c < 0x800) {
            *at++ = char(0xc0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3f));
        } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < size && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
            // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600; its low half is
            // then skipped.
            const char32_t u = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (units[i + 1] - 0xdc00);
            ++i;
            *at++ = char(0xf0 | (u >> 18));
            *at++ = char(0x80 | ((u >> 12) & 0x3f));
            *at++ = char(0x80 | ((u >> 6) & 0x3f));
            *at++ = char(0x80 | (u & 0x3f));
        } else if (c >= 0xd800 && c < 0xe000) {
            // No UTF-8 holds a lone surrogate: it stays an escape.
            *at++ = '\\';
            *at++ = 'u';
            *at++ = hex[c >> 12];
            *at++ = hex[(c >> 8) & 15];
            *at++ = hex[(c >> 4) & 15];
            *at++ = hex[c & 15];
        } else {
            *at++ = char(0xe0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3f));
            *at++ = char(0x80 | (c & 0x3f));
        }
        used = at - buffer;
    }
    out.append(buffer, used);
    out += '"';
}

void appendNumber(QByteArray &out, double number)
{
    // Up to this limit a double holds whole numbers exactly and the cast to qint64 can't overflow;
    // 1e16 lies above it and takes the shortest form.
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    // Tested first, as infinity and NaN would otherwise come out as words that JSON lacks.
    if (!std::isfinite(number))
        out += "null";
    else if (std::floor(number) == number && std::fabs(number) <= exactLimit)
        out += QByteArray::number(qint64(number));
    else
        out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

void appendKey(QByteArray &out, QStringView key)
{
    appendString(out, key);
    out += ':';
}

} // namespace wenk::JsonText
