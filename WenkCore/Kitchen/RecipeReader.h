#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace wenk {

class NoteStore;

// Reads recipe notes with the on-device language model. For now it only
// keeps the debounce: every change of the notes (a store change hook, added
// when the shared reader is made) asks for a refresh eight seconds later, and
// a burst of changes gives one.
class RecipeReader : public QObject {
    Q_OBJECT
public:
    // The one reader, made on first use (on the main thread).
    static RecipeReader &shared();

    // Cancels the pending refresh and arms a new one 8.0 s from now for
    // `store` (held weakly). Returns at once.
    void notesChanged(NoteStore &store);

    bool isPending() const { return m_pending.isActive(); }

Q_SIGNALS:
    // A refresh was asked for (the pending one was re-armed).
    void refreshScheduled();
    // The pending refresh came due; the store is gone when it is null.
    void refreshDue(NoteStore *store);

private:
    RecipeReader();
    QTimer m_pending;
    QPointer<NoteStore> m_store;
};

} // namespace wenk
