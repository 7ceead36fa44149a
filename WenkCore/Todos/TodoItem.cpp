/*
 * Turns the tasks of a list of notes into one flat array of rows with index tables beside it, and
 * lays chosen rows out as indented trees. collect makes a row per task, works out completion,
 * schedule and progress by following parent lines, and fills the tables as it appends the rows.
 * nestedAt walks those tables and yields only row numbers with levels; itemsOf makes the copies at
 * the end. The tables run parallel to items, so changing items after collect puts them out of
 * step.
 */
#include "Todos/TodoItem.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace wenk {

QString TodoItem::noteKey(const QUuid &noteID)
{
    // Written digit by digit: a list rebuild makes thousands of these, and
    // an upper-casing pass over QUuid's text costs ten times as much.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // 32 hex digits and four hyphens. The buffer starts uninitialized, so the writes below must
    // fill exactly 36 characters.
    QString key(36, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(key.data());
    // Writes the low `nibbles` hex digits of a value, highest first, keeping leading zeros:
    // put(0x0A2B, 4) shifts by 12, 8, 4 and 0 and writes 0A2B.
    const auto put = [&out](quint32 value, int nibbles) {
        for (int shift = 4 * (nibbles - 1); shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
    };
    put(noteID.data1, 8);
    *out++ = u'-';
    put(noteID.data2, 4);
    *out++ = u'-';
    put(noteID.data3, 4);
    *out++ = u'-';
    put(noteID.data4[0], 2);
    put(noteID.data4[1], 2);
    *out++ = u'-';
    for (int i = 2; i < 8; ++i) put(noteID.data4[i], 2);
    return key;
}

QString TodoItem::id() const
{
    return noteKey(note.id) + u'#' + QString::number(task.line);
}

TodoGroups TodoItem::collect(const QList<Note> &notes)
{
    TodoGroups groups;
    qsizetype total = 0;
    for (const Note &note : notes) total += note.tasks().size();
    groups.items.reserve(total);
    groups.byLine.reserve(notes.size());
    groups.children.reserve(notes.size());
    // Per note, reused: a note has few to-dos, so a sorted list finds lines
    // faster than a hash.
    std::vector<std::pair<int, qsizetype>> lineMap; // line to index in `tasks`
    std::vector<TodoItem::Progress> progress;
    std::vector<char> nests;
    std::vector<std::pair<int, qsizetype>> childRows; // parent line, child row
    groups.m_first.reserve(total);
    groups.m_parent.reserve(total);
    groups.m_childFrom.reserve(total + 1);
    groups.m_childRows.reserve(total);
    // A note listed twice shares its rows by line: the lookups then come from the hashes.
    bool repeated = false;
    for (const Note &note : notes) {
        const QList<NoteTask> &tasks = note.tasks();
        // Such a note gets no entry in byLine or children, so row returns null for it.
        if (tasks.isEmpty()) continue;
        lineMap.clear();
        for (qsizetype i = 0; i < tasks.size(); ++i) lineMap.emplace_back(tasks[i].line, i);
        // Stable, so the first to-do of a repeated line number wins.
        std::stable_sort(lineMap.begin(), lineMap.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // The position in `tasks` of the first to-do on a line, or -1. A parent line that holds no
        // to-do therefore ends the upward walks below.
        const auto find = [&](int line) -> qsizetype {
            const auto at = std::lower_bound(lineMap.begin(), lineMap.end(), line,
                                             [](const auto &entry, int l) { return entry.first < l; });
            return at != lineMap.end() && at->first == line ? at->second : -1;
        };

        progress.assign(tasks.size(), {});
        nests.assign(tasks.size(), 0);
        QHash<int, QList<int>> children;
        for (const NoteTask &task : tasks) {
            if (!task.parentLine) continue;
            children[*task.parentLine].append(task.line);
            // Each to-do counts once toward every ancestor; only its own tick counts as done.
            for (qsizetype up = find(*task.parentLine); up >= 0;) {
                TodoItem::Progress &p = progress[up];
                nests[up] = 1;
                ++p.total;
                if (task.done) ++p.done;
                const auto &parent = tasks[up].parentLine;
                if (!parent) break;
                up = find(*parent);
            }
        }

        // Added to a position in `tasks`, this gives the row in items: with 10 rows collected
        // before this note, position 2 is row 12.
        const qsizetype base = groups.items.size();
        // Must be asked before byLine[note.id] below creates the entry.
        const bool seen = groups.byLine.contains(note.id);
        repeated = repeated || seen;
        childRows.clear();
        for (const NoteTask &task : tasks)
            if (task.parentLine) childRows.emplace_back(*task.parentLine, base + find(task.line));
        // Grouped by parent line for the equal_range below; stable, so siblings stay in the order
        // of `tasks`.
        std::stable_sort(childRows.begin(), childRows.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });

        QHash<int, qsizetype> &rows = groups.byLine[note.id];
        rows.reserve(tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const NoteTask &task = tasks[i];
            bool isDone = task.done;
            // A row with no schedule of its own or above it keeps its own task here.
            qsizetype schedule = i;
            bool found = task.hasOwnSchedule();
            // A tick anywhere above finishes the row; the nearest scheduled
            // to-do above schedules it.
            for (auto parent = task.parentLine; parent;) {
                const qsizetype up = find(*parent);
                if (up < 0) break;
                const NoteTask &ancestor = tasks[up];
                if (ancestor.done) isDone = true;
                // Only the first schedule met is taken, but the walk goes on, as a tick further up
                // still finishes the row.
                if (!found && ancestor.hasOwnSchedule()) {
                    schedule = up;
                    found = true;
                }
                parent = ancestor.parentLine;
            }
            // The first to-do of a line keeps it, also against an earlier copy of the note.
            const qsizetype first = find(task.line);
            if (seen ? !rows.contains(task.line) : first == i) rows.insert(task.line, groups.items.size());
            groups.m_first.append(base + first);
            const qsizetype parent = task.parentLine ? find(*task.parentLine) : -1;
            groups.m_parent.append(parent < 0 ? -1 : base + parent);
            // A row's children start here and end where the next row's start.
            groups.m_childFrom.append(groups.m_childRows.size());
            // Only the parent line is compared; the 0 merely completes the pair.
            const auto [from, to] = std::equal_range(childRows.begin(), childRows.end(), std::pair(task.line, qsizetype(0)),
                                                     [](const auto &a, const auto &b) { return a.first < b.first; });
            for (auto c = from; c != to; ++c) groups.m_childRows.append(c->second);
            groups.items.emplaceBack(note, task, tasks[schedule], isDone,
                                     nests[i] ? std::optional(progress[i]) : std::nullopt, 0);
        }
        groups.children.insert(note.id, std::move(children));
    }
    // Closes the last row's range: nestedAt reads m_childFrom[i + 1], so there is one entry more
    // than rows.
    groups.m_childFrom.append(groups.m_childRows.size());
    // The dates are filled in either case; the lookups are rebuilt only after a repeated note,
    // since the loop above sees one copy at a time.
    groups.index(repeated);
    return groups;
}

// The pointer leads into items, so it holds only while this object lives and items is unchanged.
const TodoItem *TodoGroups::row(const QUuid &noteID, int line) const
{
    const auto note = byLine.constFind(noteID);
    if (note == byLine.cend()) return nullptr;
    const auto index = note->constFind(line);
    return index == note->cend() ? nullptr : &items[*index];
}

QList<TodoItem> TodoGroups::nested(const QList<TodoItem> &rows) const
{
    // Rows are matched back to items by note and line; those not found are dropped, and the levels
    // they came with are ignored.
    QList<qsizetype> indexes;
    indexes.reserve(rows.size());
    for (const TodoItem &row : rows) {
        const auto note = byLine.constFind(row.note.id);
        if (note == byLine.cend()) continue;
        if (const auto index = note->constFind(row.task.line); index != note->cend()) indexes.append(*index);
    }
    return itemsOf(nestedAt(indexes));
}

QList<TodoItem> TodoGroups::itemsOf(const Placement &placement) const
{
    QList<TodoItem> out;
    out.reserve(placement.size());
    for (const auto &[i, level] : placement) {
        out.append(items[i]);
        out.last().level = level;
    }
    return out;
}

TodoGroups::Placement TodoGroups::nestedAt(const QList<qsizetype> &rows) const
{
    QList<qsizetype> listed(items.size(), -1);
    return nestedAt(rows, listed, 0);
}

// Calls sharing `listed` must each pass a different stamp, and not -1, which marks rows never
// listed. Marks of earlier groups then need no clearing: a row stamped 0 does not count as listed
// for group 1.
TodoGroups::Placement TodoGroups::nestedAt(const QList<qsizetype> &rows, QList<qsizetype> &listed, qsizetype stamp) const
{
    // Marked by the row byLine gives, as rows are known by note and line.
    for (qsizetype i : rows) listed[m_first[i]] = stamp;

    Placement plan;
    plan.reserve(rows.size());
    const auto subtree = [&](const auto &self, qsizetype i, int level) -> void {
        plan.append({i, level});
        const bool open = !items[i].isDone;
        for (qsizetype k = m_childFrom[i]; k < m_childFrom[i + 1]; ++k) {
            const qsizetype child = m_childRows[k];
            // An unlisted child appears only when ticked under an open row. One left out takes its
            // subtree with it.
            if (listed[child] == stamp || (open && items[child].task.done)) self(self, child, level + 1);
        }
    };
    for (qsizetype i : rows) {
        const qsizetype parent = m_parent[i];
        if (parent >= 0 && listed[parent] == stamp) continue; // shown below its parent
        subtree(subtree, i, 0);
    }
    return plan;
}

} // namespace wenk
