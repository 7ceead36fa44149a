/*
 * Packs a note's text into a new QMimeData, as UTF-8 Markdown and plain text.
 */
#include "Markdown/NoteMarkdown.h"

#include <QMimeData>

namespace wenk {

QMimeData *NoteMarkdown::mimeData() const
{
    auto *data = new QMimeData;
    const QString text = note.text();
    data->setData(markdownType(), text.toUtf8());
    data->setText(text);
    return data;
}

} // namespace wenk
