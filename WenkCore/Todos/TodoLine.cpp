/*
 * Remembers a to-do by line number and text, and finds it again after the note's text has changed.
 */
#include "Todos/TodoLine.h"

#include "Model/TextLines.h"
#include "Store/NoteStore.h"

namespace wenk {

TodoLine TodoLine::at(const NoteStore &store, const QUuid &note, int line)
{
    TodoLine made{note, line, {}};
    const auto found = store.note(note);
    if (const auto text = found ? found->loadText() : std::nullopt)
        made.text = TextLines::line(*text, line).value_or(QString());
    return made;
}

std::optional<int> TodoLine::resolveIn(QStringView text) const
{
    const QStringList lines = TextLines::texts(text);
    if (line >= 0 && line < lines.size() && lines[line] == this->text) return line;
    // The line moved: the one line with the same text, if there is exactly one.
    std::optional<int> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] != this->text) continue;
        if (found) return std::nullopt;
        found = int(i);
    }
    return found;
}

std::optional<int> TodoLine::resolve(const NoteStore &store) const
{
    const auto found = store.note(note);
    if (!found) return std::nullopt;
    const auto text = found->loadText();
    if (!text) return std::nullopt;
    return resolveIn(*text);
}

} // namespace wenk
