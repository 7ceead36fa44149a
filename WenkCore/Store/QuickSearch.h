#pragma once

#include "Model/Note.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace wenk {

class NoteStore;

// The command bar's lists of folders and note excerpts, on top of FuzzyMatch.
// Reads the store, never changes it.
namespace QuickSearch {

// At most `limit` of `folders` (relative paths) whose own name, the last
// component, fits the query: best tier first, then in plain string order.
// Nothing for a blank query.
QStringList folders(QStringView query, const QSet<QString> &folders, qsizetype limit);
// The same over the folders of the open library; nothing in the built-in
// library. Main thread.
QStringList folders(QStringView query, const NoteStore &store, qsizetype limit);

// The command bar's notes: the notes themselves, then the excerpt to show
// under each note that the full-text search added.
struct NoteResults {
    QList<Note> notes;
    QHash<QUuid, QString> snippets;
};

// At most `titleLimit` notes whose title or file name fits the query (trashed
// notes left out), followed by further notes of the store search over the
// live notes: as many as `totalLimit` leaves room for, but always at least 3.
// A note found both ways is listed once, among the title matches, which carry
// no excerpt. Main thread.
NoteResults notes(QStringView query, NoteStore &store, qsizetype titleLimit, qsizetype totalLimit);

// A short excerpt of `text` around the first occurrence of `word`, ignoring
// case and accents: 40 characters before it, 60 after it, line breaks as
// spaces, Markdown marks removed, "…" where the text goes on. Nothing when the
// word does not occur.
std::optional<QString> snippet(const QString &text, QStringView word);

// The word of a query that excerpts look for: its first space-separated
// piece, or the query itself when it has none.
QString firstWord(QStringView query);

// The excerpt shown under a note that the full-text search found for `query`:
// the search index's snippet when it left one, else an excerpt of the note's
// text (read without filling the body cache); nothing for a note whose text
// cannot be read. A locked note shows none: the index may still hold the text
// it had before it was locked.
std::optional<QString> noteSnippet(const Note &note, const std::optional<QString> &searchSnippet,
                                   QStringView query);

} // namespace QuickSearch
} // namespace wenk
