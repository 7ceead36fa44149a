#pragma once

#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wenk::Text {

// The first unit at or after `from` for which `is` holds, or -1, where `is`
// can hold only for units outside printable ASCII (below 0x20, or 0x7F and
// up), as for line breaks: runs of printable ASCII, most of any note, are
// passed over eight units at a time.
template <typename Is>
qsizetype indexOfRare(QStringView text, qsizetype from, Is is)
{
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from < 0 ? 0 : from;
#if defined(__SSE2__)
    const __m128i belowPrintable = _mm_set1_epi16(0x20), lastPrintable = _mm_set1_epi16(0x7E);
    for (;;) {
        // Signed compares: units of 0x8000 and up read as negative, so below 0x20.
        for (; i + 8 <= size; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            const __m128i rare = _mm_or_si128(_mm_cmplt_epi16(v, belowPrintable), _mm_cmpgt_epi16(v, lastPrintable));
            if (_mm_movemask_epi8(rare)) break;
        }
        if (i + 8 > size) break;
        for (const qsizetype end = i + 8; i < end; ++i)
            if (is(units[i])) return i;
    }
#endif
    for (; i < size; ++i)
        if (is(units[i])) return i;
    return -1;
}

} // namespace wenk::Text
