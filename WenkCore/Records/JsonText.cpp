#include "Records/JsonText.h"

#include <QLocale>

#include <cmath>

namespace wenk::JsonText {

void appendString(QByteArray &out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    out.reserve(out.size() + size + 2);
    out += '"';
    // Runs of plain ASCII go in one append.
    char plain[256];
    qsizetype plainSize = 0;
    const auto flush = [&] {
        out.append(plain, plainSize);
        plainSize = 0;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            plain[plainSize++] = char(c);
            if (plainSize == qsizetype(sizeof plain)) flush();
            continue;
        }
        flush();
        if (c < 0x80) {
            out += '\\';
            switch (c) {
            case u'"': out += '"'; break;
            case u'\\': out += '\\'; break;
            case u'\b': out += 'b'; break;
            case u'\f': out += 'f'; break;
            case u'\n': out += 'n'; break;
            case u'\r': out += 'r'; break;
            case u'\t': out += 't'; break;
            default:
                out += "u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        } else if (c < 0x800) {
            const char bytes[] = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
            out.append(bytes, 2);
        } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < size && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
            const char32_t u = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (units[i + 1] - 0xdc00);
            ++i;
            const char bytes[] = {char(0xf0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3f)), char(0x80 | ((u >> 6) & 0x3f)),
                                  char(0x80 | (u & 0x3f))};
            out.append(bytes, 4);
        } else if (c >= 0xd800 && c < 0xe000) {
            // No UTF-8 holds a lone surrogate: it stays an escape.
            const char bytes[] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
            out.append(bytes, 6);
        } else {
            const char bytes[] = {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
            out.append(bytes, 3);
        }
    }
    flush();
    out += '"';
}

void appendNumber(QByteArray &out, double number)
{
    constexpr double exactLimit = 9007199254740992.0; // 2^53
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
