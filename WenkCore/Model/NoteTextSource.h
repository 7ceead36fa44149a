#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace wenk {

// Where a note whose text is not held inline reads it from, and where a note
// that lets its text go hands it over. The store's body cache is the one in
// use; the note only needs these two calls, so the model does not depend on
// the store. Implementations must be safe to call from any thread.
class NoteTextSource {
public:
    virtual ~NoteTextSource() = default;

    // The note's text, read through any cache; nothing when it cannot be had.
    // `cache` false asks not to keep a text that had to be read.
    virtual std::optional<QString> text(const QUuid &id, const QString &filePath, bool cache) = 0;
    // A text the note held inline, newer than anything being read.
    virtual void put(const QUuid &id, const QString &text) = 0;
};

} // namespace wenk
