#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>

namespace wenk {

// What a flat list model announces while its rows turn into new ones; the
// model's protected begin/end calls, handed in as closures.
struct ListDiffHooks {
    std::function<void(int first, int last)> beginRemove;
    std::function<void()> endRemove;
    std::function<void(int first, int last)> beginInsert;
    std::function<void()> endInsert;
    std::function<void(int first, int last)> changed;
};

// The positions of a longest strictly increasing subsequence of `values`.
QList<qsizetype> longestIncreasing(const QList<int> &values);

// Turns `rows` into `next`, announcing each step. Rows are matched by
// `idOf(row)` (a QString); most rebuilds keep the order and change a few
// rows or a run of them, so only what lies between the common head and tail
// is matched up: the old rows that stay are a longest run in the new order,
// the others are removed, the new ones inserted between them. Then the rows
// whose fields differ (operator==) get `changed`, a run at a time. Never a
// reset or a layout change.
template <class Row, class IdOf>
void applyListDiff(QList<Row> &rows, QList<Row> next, IdOf idOf, const ListDiffHooks &hooks)
{
    const qsizetype oldSize = rows.size(), newSize = next.size();
    qsizetype head = 0;
    while (head < oldSize && head < newSize && idOf(rows[head]) == idOf(next[head])) ++head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head
           && idOf(rows[oldSize - 1 - tail]) == idOf(next[newSize - 1 - tail]))
        ++tail;

    if (head + tail < oldSize || head + tail < newSize) {
        const qsizetype newEnd = newSize - tail;
        QHash<QString, qsizetype> position;
        position.reserve(newEnd - head);
        for (qsizetype i = head; i < newEnd; ++i) position.insert(idOf(next[i]), i);

        const qsizetype oldEnd = oldSize - tail;
        QList<int> positions;
        QList<qsizetype> present;
        for (qsizetype i = head; i < oldEnd; ++i) {
            const auto found = position.constFind(idOf(rows[i]));
            if (found == position.cend()) continue;
            positions.append(int(found.value()));
            present.append(i);
        }
        QList<bool> keep(oldEnd - head, false);
        for (const qsizetype k : longestIncreasing(positions)) keep[present[k] - head] = true;
        for (qsizetype i = oldEnd - 1; i >= head; --i) {
            if (keep[i - head]) continue;
            qsizetype first = i;
            while (first > head && !keep[first - 1 - head]) --first;
            hooks.beginRemove(int(first), int(i));
            rows.remove(first, i - first + 1);
            hooks.endRemove();
            i = first;
        }

        // The new rows between the kept ones (the middle ends `tail` rows
        // before the list's end, however it grows).
        const auto keptAt = [&](qsizetype at, qsizetype i) {
            return at < rows.size() - tail && idOf(rows[at]) == idOf(next[i]);
        };
        qsizetype at = head;
        for (qsizetype i = head; i < newEnd;) {
            if (keptAt(at, i)) {
                ++at;
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < newEnd && !keptAt(at, end)) ++end;
            hooks.beginInsert(int(at), int(at + end - i - 1));
            rows.insert(at, end - i, Row());
            for (qsizetype k = i; k < end; ++k) rows[at + k - i] = next[k];
            hooks.endInsert();
            at += end - i;
            i = end;
        }
    }

    for (qsizetype i = 0; i < newSize; ++i) {
        if (rows[i] == next[i]) continue;
        qsizetype last = i;
        rows[i] = std::move(next[i]);
        while (last + 1 < newSize && !(rows[last + 1] == next[last + 1])) {
            ++last;
            rows[last] = std::move(next[last]);
        }
        hooks.changed(int(i), int(last));
        i = last;
    }
}

// A flat list model whose rows are replaced by diffing (applyListDiff).
class DiffedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // `rowsCameOrWent` runs before and after each insertion and removal, for
    // indexes of rows the model keeps.
    template <class Row, class IdOf>
    void applyRowDiff(QList<Row> &rows, QList<Row> next, IdOf idOf, const std::function<void()> &rowsCameOrWent = {})
    {
        const auto moved = [&] {
            if (rowsCameOrWent) rowsCameOrWent();
        };
        const ListDiffHooks hooks{
            [&](int first, int last) {
                moved();
                beginRemoveRows({}, first, last);
            },
            [&] {
                endRemoveRows();
                moved();
            },
            [&](int first, int last) {
                moved();
                beginInsertRows({}, first, last);
            },
            [&] {
                endInsertRows();
                moved();
            },
            [&](int first, int last) { Q_EMIT dataChanged(index(first), index(last)); },
        };
        applyListDiff(rows, std::move(next), idOf, hooks);
    }
};

} // namespace wenk
