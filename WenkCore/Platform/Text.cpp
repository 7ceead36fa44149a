/*
 * Compares, folds and cuts text by Unicode's rules, with ICU for normalization and case folding
 * and Qt for collation and character boundaries. folded() runs the helpers in a fixed order:
 * decompose, drop marks, recompose, fold case; searching folds both sides this way and then looks
 * for a literal match. Sorting goes through one collator per thread, so that direct comparisons
 * and sort keys agree. The counting and cutting functions walk grapheme boundaries, so they never
 * split a character the user sees as one.
 */
#include "Platform/Text.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace wenk::Text {

namespace {

// Returns the text unchanged when ICU fails. The first buffer is a guess; on overflow ICU reports
// the length it needs and the second attempt uses that. Two U+FDFA, for example, decompose under
// NFKD to 36 units, but the guess is 2 * 2 + 16 = 20. An exact fit leaves no room for a
// terminator, which ICU reports as a warning, not a failure.
QString normalizedBy(const UNormalizer2 *normalizer, const QString &s)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto *src = reinterpret_cast<const UChar *>(s.utf16());
    // Already normal (the common case for NFC): no copy.
    if (unorm2_isNormalized(normalizer, src, int32_t(s.size()), &status) && U_SUCCESS(status)) return s;
    QString out(s.size() * 2 + 16, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t n = unorm2_normalize(normalizer, src, int32_t(s.size()), reinterpret_cast<UChar *>(out.data()),
                                     int32_t(out.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(n);
            continue;
        }
        if (U_FAILURE(status)) return s;
        out.truncate(n);
        return out;
    }
    return s;
}

// ICU owns this shared instance; it must not be closed.
const UNormalizer2 *composition()
{
    UErrorCode status = U_ZERO_ERROR;
    return unorm2_getNFCInstance(&status);
}

// Expects decomposed text: a precomposed "é" is a single letter here and stays. Dropping can only
// shorten, so a buffer of the input's size is enough.
QString dropNonSpacingMarks(const QString &s)
{
    QString out(s.size(), Qt::Uninitialized);
    auto *dst = reinterpret_cast<UChar *>(out.data());
    const auto *src = reinterpret_cast<const UChar *>(s.utf16());
    int32_t i = 0, length = int32_t(s.size()), n = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves `i` past one code point, one or two units, so a surrogate pair is kept or dropped
        // whole.
        U16_NEXT(src, i, length, c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        while (start < i) dst[n++] = src[start++];
    }
    out.truncate(n);
    return out;
}

QString fullCaseFolded(const QString &s)
{
    // Folding can lengthen the text: ten "ß" become 20 units, more than the 18 here, and the
    // second attempt gets the reported size.
    QString out(s.size() + 8, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                  reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()),
                                  U_FOLD_CASE_DEFAULT, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(n);
            continue;
        }
        if (U_FAILURE(status)) return s.toCaseFolded();
        out.truncate(n);
        return out;
    }
    return s.toCaseFolded();
}

} // namespace

bool isComposed(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    // After an ICU error the answer is false, as for text that is not composed.
    const bool composed = unorm2_isNormalized(composition(), reinterpret_cast<const UChar *>(text.utf16()),
                                              int32_t(text.size()), &status);
    return U_SUCCESS(status) && composed;
}

QString composed(QStringView text)
{
    return normalizedBy(composition(), text.toString());
}

QString folded(QStringView text, unsigned folds)
{
    // Plain ASCII, most of what is typed and stored: only case can differ.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        QString out = text.toString();
        if (folds & FoldCase) {
            for (QChar &c : out)
                if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + 32);
        }
        return out;
    }

    QString s = text.toString();
    // With all folds, "Crème" decomposes to 6 units, loses its accent and becomes "creme". Width
    // folding is the wider compatibility mapping, so it also turns "ﬁ" into "fi" and "²" into "2".
    if (folds & (FoldDiacritics | FoldWidth)) {
        UErrorCode status = U_ZERO_ERROR;
        // Compatibility decomposition folds widths and splits letters from their marks.
        const UNormalizer2 *decompose = (folds & FoldWidth) ? unorm2_getNFKDInstance(&status)
                                                            : unorm2_getNFDInstance(&status);
        const UNormalizer2 *compose = unorm2_getNFCInstance(&status);
        // Both lookups share `status`, so one check covers them; if either failed, only case is
        // folded.
        if (U_SUCCESS(status)) {
            s = normalizedBy(decompose, s);
            if (folds & FoldDiacritics) s = dropNonSpacingMarks(s);
            // Joins what decomposition split and nothing dropped, such as Hangul syllables.
            s = normalizedBy(compose, s);
        }
    }
    // Full case folding ("ß" ~ "ss"), which QString::toCaseFolded does not do.
    if (folds & FoldCase) s = fullCaseFolded(s);
    return s;
}

namespace {

QLocale collationLocale()
{
    // Qt's collator ignores numeric mode in the C/POSIX locale, which CI and
    // many servers run with; English sorts like the file manager there.
    QLocale system = QLocale::system();
    if (system.language() == QLocale::C || system.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

const QCollator &standardCollator()
{
    // One per thread: cheap to keep, and no locking around compare().
    thread_local const QCollator collator = [] {
        // A thread keeps the locale found at its first comparison.
        QCollator c(collationLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

int localizedStandardCompare(QStringView a, QStringView b)
{
    return standardCollator().compare(a, b);
}

QCollatorSortKey localizedStandardKey(const QString &text)
{
    return standardCollator().sortKey(text);
}

bool localizedStandardContains(QStringView haystack, QStringView needle)
{
    // QString::contains would find an empty needle everywhere; here it matches nothing.
    if (needle.isEmpty()) return false;
    return folded(haystack).contains(folded(needle));
}

qsizetype characterCount(QStringView text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// For "e" with a combining acute followed by "x", a count of 1 gives the first two units. A count
// of zero or less gives an empty text.
QString leadingCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

QString fittingPrefix(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0, bytes = 0;
    for (qsizetype previous = 0, next; (next = finder.toNextBoundary()) != -1; previous = next) {
        // Clusters keep surrogate pairs whole, so their UTF-8 sizes add up to that of the prefix.
        // With "añb" and 2 bytes, "a" fits, "ñ" would make 3, and "a" is returned; a first
        // character that is too long leaves nothing.
        bytes += QStringView(text).sliced(previous, next - previous).toUtf8().size();
        if (bytes > maxBytes) break;
        cut = next;
    }
    return text.left(cut);
}

} // namespace wenk::Text
