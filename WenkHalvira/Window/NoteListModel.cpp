/*
 * Feeds a Qt list view from two parallel lists: the notes, and the keys they were last shown
 * under. setNotes() replaces both and signals what changed; the view then asks rowCount() and
 * data(), which read the notes. rowOf() searches the keys.
 */
#include "Window/NoteListModel.h"

namespace wenk {

NoteListModel::RowKey NoteListModel::keyOf(const Note &note)
{
    return {note.id, note.modified, note.pinned, note.filePath()};
}

void NoteListModel::setNotes(const QList<Note> &notes)
{
    QList<RowKey> keys;
    keys.reserve(notes.size());
    for (const Note &note : notes) keys.append(keyOf(note));
    bool sameRows = keys.size() == m_keys.size();
    for (qsizetype i = 0; sameRows && i < keys.size(); ++i) sameRows = keys[i].id == m_keys[i].id;
    if (!sameRows) {
        beginResetModel();
        m_notes = notes;
        m_keys = keys;
        endResetModel();
        return;
    }
    // Stored before any signal goes out, because a view may call data() from within dataChanged.
    m_notes = notes;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == m_keys[i]) continue;
        m_keys[i] = keys[i];
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

int NoteListModel::rowOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].id == id) return int(i);
    return -1;
}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
    // Rows exist only under the invisible root: a valid parent is itself a row, and rows have no
    // children.
    return parent.isValid() ? 0 : int(m_notes.size());
}

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_notes.size()) return {};
    const Note &note = m_notes[index.row()];
    switch (role) {
    case Qt::DisplayRole: return note.title().isEmpty() ? QStringLiteral("Untitled") : note.title();
    case Qt::ToolTipRole: return note.snippet();
    case IdRole: return note.id;
    default: return {};
    }
}

} // namespace wenk
