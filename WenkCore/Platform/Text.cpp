#include "Platform/Text.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace wenk::Text {

QString folded(QStringView text, unsigned folds)
{
    QString s = text.toString();
    if (folds & (FoldDiacritics | FoldWidth)) {
        // Compatibility decomposition folds widths and splits letters from their marks.
        s = s.normalized((folds & FoldWidth) ? QString::NormalizationForm_KD
                                             : QString::NormalizationForm_D);
        if (folds & FoldDiacritics) {
            qsizetype out = 0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (s.at(i).category() != QChar::Mark_NonSpacing) s[out++] = s.at(i);
            }
            s.truncate(out);
        }
        s = s.normalized(QString::NormalizationForm_C);
    }
    if (folds & FoldCase) {
        // Full case folding ("ß" ~ "ss"), which QString::toCaseFolded does not do.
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

bool localizedStandardContains(QStringView haystack, QStringView needle)
{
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

} // namespace wenk::Text
