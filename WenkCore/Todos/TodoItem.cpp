#include "Todos/TodoItem.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace wenk {

QString TodoItem::noteKey(const QUuid &noteID)
{
    return noteID.toString(QUuid::WithoutBraces).toUpper();
}

QString TodoItem::id() const
{
    return noteKey(note.id) + u'#' + QString::number(task.line);
}

TodoGroups TodoItem::collect(const QList<Note> &notes)
{
    TodoGroups groups;
    for (const Note &note : notes) {
        const QList<NoteTask> &tasks = note.tasks();
        if (tasks.isEmpty()) continue;
        QHash<int, qsizetype> lineMap; // line to index in `tasks`
        lineMap.reserve(tasks.size());
        // Backwards, so the first to-do of a repeated line number wins.
        for (qsizetype i = tasks.size() - 1; i >= 0; --i) lineMap.insert(tasks[i].line, i);

        QList<TodoItem::Progress> progress(tasks.size());
        QList<bool> nests(tasks.size(), false);
        QHash<int, QList<int>> children;
        for (const NoteTask &task : tasks) {
            if (!task.parentLine) continue;
            children[*task.parentLine].append(task.line);
            // Each to-do counts once toward every ancestor; only its own tick counts as done.
            for (auto up = lineMap.constFind(*task.parentLine); up != lineMap.cend();) {
                TodoItem::Progress &p = progress[*up];
                nests[*up] = true;
                ++p.total;
                if (task.done) ++p.done;
                const auto &parent = tasks[*up].parentLine;
                if (!parent) break;
                up = lineMap.constFind(*parent);
            }
        }

        QHash<int, qsizetype> &rows = groups.byLine[note.id];
        rows.reserve(tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const NoteTask &task = tasks[i];
            TodoItem item;
            item.note = note;
            item.task = task;
            item.isDone = task.done;
            qsizetype schedule = i;
            bool found = task.hasOwnSchedule();
            // A tick anywhere above finishes the row; the nearest scheduled
            // to-do above schedules it.
            for (auto parent = task.parentLine; parent;) {
                const auto up = lineMap.constFind(*parent);
                if (up == lineMap.cend()) break;
                const NoteTask &ancestor = tasks[*up];
                if (ancestor.done) item.isDone = true;
                if (!found && ancestor.hasOwnSchedule()) {
                    schedule = *up;
                    found = true;
                }
                parent = ancestor.parentLine;
            }
            item.schedule = tasks[schedule];
            if (nests[i]) item.progress = progress[i];
            if (!rows.contains(task.line)) rows.insert(task.line, groups.items.size());
            groups.items.append(std::move(item));
        }
        groups.children.insert(note.id, std::move(children));
    }
    return groups;
}

const TodoItem *TodoGroups::row(const QUuid &noteID, int line) const
{
    const auto note = byLine.constFind(noteID);
    if (note == byLine.cend()) return nullptr;
    const auto index = note->constFind(line);
    return index == note->cend() ? nullptr : &items[*index];
}

QList<TodoItem> TodoGroups::nested(const QList<TodoItem> &rows) const
{
    QList<qsizetype> indexes;
    indexes.reserve(rows.size());
    for (const TodoItem &row : rows) {
        const auto note = byLine.constFind(row.note.id);
        if (note == byLine.cend()) continue;
        if (const auto index = note->constFind(row.task.line); index != note->cend()) indexes.append(*index);
    }
    return nestedAt(indexes);
}

QList<TodoItem> TodoGroups::nestedAt(const QList<qsizetype> &rows) const
{
    // Rows by note and line, the parts of their ids.
    QSet<std::pair<QUuid, int>> listed;
    listed.reserve(rows.size());
    for (qsizetype i : rows) listed.insert({items[i].note.id, items[i].task.line});

    QList<TodoItem> out;
    out.reserve(rows.size());
    const auto subtree = [&](const auto &self, const TodoItem &row, int level) -> void {
        out.append(row);
        out.last().level = level;
        const auto note = children.constFind(row.note.id);
        if (note == children.cend()) return;
        const auto lines = note->constFind(row.task.line);
        if (lines == note->cend()) return;
        for (int line : *lines) {
            const TodoItem *child = this->row(row.note.id, line);
            if (!child) continue;
            if (listed.contains({child->note.id, child->task.line}) || (child->task.done && !row.isDone))
                self(self, *child, level + 1);
        }
    };
    for (qsizetype i : rows) {
        const TodoItem &row = items[i];
        if (row.task.parentLine) {
            const TodoItem *parent = this->row(row.note.id, *row.task.parentLine);
            if (parent && listed.contains({parent->note.id, parent->task.line})) continue; // shown below its parent
        }
        subtree(subtree, row, 0);
    }
    return out;
}

} // namespace wenk
