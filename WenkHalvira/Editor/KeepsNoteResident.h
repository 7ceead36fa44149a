#pragma once

#include <QUuid>

namespace wenk {

class NoteStore;

// Keeps the text of the note a view shows pinned in the store's body cache
// for as long as the view shows it, so the cache never drops a text being
// edited. Each holder counts once; two windows on one note hold two counts.
class KeepsNoteResident {
public:
    KeepsNoteResident(NoteStore &store, const QUuid &id);
    ~KeepsNoteResident();
    KeepsNoteResident(const KeepsNoteResident &) = delete;
    KeepsNoteResident &operator=(const KeepsNoteResident &) = delete;

    // The view shows another note: the old one is released, the new one held.
    void setID(const QUuid &id);
    const QUuid &id() const { return m_id; }

private:
    NoteStore &m_store;
    QUuid m_id;
};

} // namespace wenk
