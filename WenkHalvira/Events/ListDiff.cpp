/*
 * Finds which rows can stay in place when a list is reordered.
 */
#include "Events/ListDiff.h"

namespace wenk {

QList<qsizetype> longestIncreasing(const QList<int> &values)
{
    QList<qsizetype> tails; // position of the smallest tail of each length
    QList<qsizetype> previous(values.size(), -1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // An equal value replaces a tail, keeping runs strict. For 3, 1, 2, the 1 replaces 3 and 2
        // extends it: positions 1 and 2.
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](qsizetype position, int value) { return values[position] < value; });
        if (at != tails.begin()) previous[i] = *(at - 1);
        if (at == tails.end()) tails.append(i);
        else *at = i;
    }
    QList<qsizetype> kept;
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i]) kept.prepend(i);
    return kept;
}

} // namespace wenk
