#pragma once

#include "Model/Note.h"

#include <QHash>
#include <QMutex>
#include <QString>

namespace wenk {

// The texts a folder load reads, kept for the first indexing of the loaded
// notes so that no file is read twice. Only texts the index does not already
// hold as they are are kept. offer() may be called from several reading
// threads at once.
class SearchFeed {
public:
    // `known`: note key -> stamp of what the index held when the load began.
    explicit SearchFeed(QHash<QString, QString> known);
    SearchFeed(const SearchFeed &) = delete;
    SearchFeed &operator=(const SearchFeed &) = delete;

    // Keeps `text` for the note unless the index holds it at its current
    // stamp; a later offer for the same note replaces an earlier one.
    void offer(const Note &note, const QString &text);
    // The texts kept so far, by note key; leaves none behind.
    QHash<QString, QString> takeTexts();

private:
    const QHash<QString, QString> m_known;
    QMutex m_lock; // guards m_texts
    QHash<QString, QString> m_texts;
};

} // namespace wenk
