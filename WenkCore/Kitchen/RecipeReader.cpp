#include "Kitchen/RecipeReader.h"

#include "Store/NoteStore.h"

namespace wenk {

RecipeReader &RecipeReader::shared()
{
    // Never destroyed: its timer must not outlive the application object.
    static RecipeReader *reader = [] {
        auto *made = new RecipeReader;
        NoteStore::addChangeHook([made](NoteStore &store) { made->notesChanged(store); });
        return made;
    }();
    return *reader;
}

RecipeReader::RecipeReader()
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(8000);
    connect(&m_pending, &QTimer::timeout, this, [this] { Q_EMIT refreshDue(m_store.data()); });
}

void RecipeReader::notesChanged(NoteStore &store)
{
    m_store = &store;
    m_pending.start();
    Q_EMIT refreshScheduled();
}

} // namespace wenk
