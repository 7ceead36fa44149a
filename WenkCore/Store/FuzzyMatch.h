#pragma once

#include "Model/Note.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

// The one small matcher behind everything the user finds by typing a few
// letters: commands, notes and folders in the command bar, note suggestions
// of the link picker, choices of the schedule picker. Case, accents and
// character width are folded away; a fit is graded in four tiers. Stateless:
// safe on any thread.
namespace wenk::FuzzyMatch {

// How well a query fits a text; a higher value is a better fit.
enum class Tier {
    subsequence = 0, // the query's non-blank characters in order, within a short span
    substring = 1,   // contains the query, but only directly after letters or digits
    wordStart = 2,   // contains the query at the start of a word
    prefix = 3,      // starts with the query
};

inline constexpr qsizetype noLimit = std::numeric_limits<qsizetype>::max();

// Case, diacritics and width folded away, independent of the locale.
QString fold(QStringView text);

// A query as every entry point uses it: trimmed of blanks (not line breaks)
// and folded. tier() expects this form.
QString prepared(QStringView query);

// The tier of a prepared query in `text`, or nothing when it does not fit.
// An empty query fits everything at `prefix`.
std::optional<Tier> tier(QStringView preparedQuery, QStringView text);
// The same for a text already folded (fold()): what callers that keep folded
// texts between queries use.
std::optional<Tier> foldedTier(QStringView preparedQuery, QStringView foldedText);

// Whether the query fits the text at `substring` or better; a subsequence fit
// alone is not strong. A blank query fits every text.
bool isStrongMatch(QStringView query, QStringView text);
inline bool matches(QStringView query, QStringView text) { return isStrongMatch(query, text); }

// At most `limit` items whose text fits the query, best tier first, equal
// tiers in the order given.
template <typename T, typename TextOf>
QList<T> rank(const QList<T> &items, TextOf textOf, QStringView query, qsizetype limit)
{
    const QString q = prepared(query);
    QList<std::pair<int, qsizetype>> fits; // tier, position
    for (qsizetype p = 0; p < items.size(); ++p)
        if (const auto t = tier(q, textOf(items[p]))) fits.append({int(*t), p});
    std::stable_sort(fits.begin(), fits.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

    QList<T> ranked;
    const qsizetype count = std::min(limit, fits.size());
    ranked.reserve(std::max<qsizetype>(count, 0));
    for (qsizetype i = 0; i < count; ++i) ranked.append(items[fits[i].second]);
    return ranked;
}

// At most `limit` notes whose title or file name (without extension) fits the
// query, the better of the two counting: best tier first, then the later
// modified; notes equal in both keep their order.
QList<Note> rank(const QList<Note> &notes, QStringView query, qsizetype limit);

} // namespace wenk::FuzzyMatch
