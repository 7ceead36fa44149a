/*
 * Filters offered texts by stamp and gathers the rest until taken.
 */
#include "Store/SearchFeed.h"

#include "Store/NoteStore.h"

#include <QMutexLocker>

namespace wenk {

SearchFeed::SearchFeed(QHash<QString, QString> known) : m_known(std::move(known)) {}

void SearchFeed::offer(const Note &note, const QString &text)
{
    QString key = NoteStore::noteKey(note);
    // Needs no lock: m_known is const after construction.
    const auto known = m_known.constFind(key);
    if (known != m_known.cend() && *known == NoteStore::indexStamp(note)) return;
    QMutexLocker locker(&m_lock);
    m_texts.insert(std::move(key), text);
}

QHash<QString, QString> SearchFeed::takeTexts()
{
    QMutexLocker locker(&m_lock);
    // Swapped under the lock, so no concurrent offer is lost between reading and clearing.
    return std::exchange(m_texts, {});
}

} // namespace wenk
