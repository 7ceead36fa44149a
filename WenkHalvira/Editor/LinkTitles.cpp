#include "Editor/LinkTitles.h"

#include "Model/NoteLink.h"
#include "Store/NoteStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace wenk {

LinkTitles &LinkTitles::of(NoteStore &store)
{
    if (auto *made = store.findChild<LinkTitles *>(QString(), Qt::FindDirectChildrenOnly)) return *made;
    return *new LinkTitles(store);
}

LinkTitles::LinkTitles(NoteStore &store) : QObject(&store), m_store(store)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(settleMs);
    connect(&m_debounce, &QTimer::timeout, this, &LinkTitles::readNotes);
    connect(&store, &NoteStore::notesChanged, &m_debounce, qOverload<>(&QTimer::start));
    readNotes();
}

void LinkTitles::readNotes()
{
    const quint64 pass = ++m_asked;
    // The list is shared, not copied: the store's next change detaches its own.
    QThreadPool::globalInstance()->start([notes = m_store.notes(), pass, self = QPointer<LinkTitles>(this)]() mutable {
        QSet<QString> titles = NoteLink::linkableTitles(notes);
        notes = {};
        // Handed to the main thread through the application object, which
        // outlives the store; the pointer is looked at there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), pass, titles = std::move(titles)]() mutable {
                if (self) self->arrived(pass, std::move(titles));
            },
            Qt::QueuedConnection);
    });
}

void LinkTitles::arrived(quint64 pass, QSet<QString> titles)
{
    // A later pass may land first; an older one never replaces it.
    if (pass <= m_applied) return;
    m_applied = pass;
    if (titles == m_titles) return;
    m_titles = std::move(titles);
    Q_EMIT changed();
}

} // namespace wenk
