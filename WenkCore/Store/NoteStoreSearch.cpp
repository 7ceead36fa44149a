// The store's search over its notes, and feeding the full-text index.
#include "Store/NoteStore.h"

#include "Platform/Text.h"
#include "Store/SearchIndex.h"

namespace wenk {

void NoteStore::scheduleIndexUpdate()
{
    m_searchIndexWork.start();
    Q_EMIT searchIndexUpdateScheduled();
}

void NoteStore::runIndexUpdate()
{
}

QList<Note> NoteStore::search(const QString &query, const QList<Note> &candidates)
{
    // Titles only, for now.
    const QString folded = Text::folded(query);
    QList<Note> out;
    for (const Note &note : candidates)
        if (Text::folded(note.title()).contains(folded)) out.append(note);
    return out;
}

std::optional<QString> NoteStore::searchSnippet(const QUuid &id) const
{
    const auto it = m_searchSnippets.constFind(id);
    if (it == m_searchSnippets.cend()) return std::nullopt;
    return it.value();
}

} // namespace wenk
