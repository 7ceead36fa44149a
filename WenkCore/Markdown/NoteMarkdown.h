#pragma once

#include "Model/Note.h"

class QMimeData;

namespace wenk {

// A note carried by drag and drop, the clipboard or sharing: its Markdown
// text as "text/markdown" and as plain text. The text is the note's full
// text as the store has it (read through the body cache for a note loaded on
// demand), empty when it cannot be had. Nothing is read back in.
struct NoteMarkdown {
    Note note;

    static QString markdownType() { return QStringLiteral("text/markdown"); }
    // A new item; the caller owns it.
    QMimeData *mimeData() const;
};

} // namespace wenk
