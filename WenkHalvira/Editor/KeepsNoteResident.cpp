/*
 * Pairs each retain in the note store with one release, across construction, change of id and
 * destruction; the store must outlive the holder.
 */
#include "Editor/KeepsNoteResident.h"

#include "Store/NoteStore.h"

namespace wenk {

KeepsNoteResident::KeepsNoteResident(NoteStore &store, const QUuid &id)
    : m_store(store)
    , m_id(id)
{
    m_store.retainResident(m_id);
}

KeepsNoteResident::~KeepsNoteResident()
{
    m_store.releaseResident(m_id);
}

void KeepsNoteResident::setID(const QUuid &id)
{
    if (id == m_id) return;
    m_store.releaseResident(m_id);
    m_id = id;
    m_store.retainResident(m_id);
}

} // namespace wenk
