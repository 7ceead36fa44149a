#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace wenk {

class NoteStore;

// Where a deferred change of a to-do lands: its note, its line when the
// change was asked for, and that line's text. The note may change before the
// change is made; the line is then found again by its text. Every view that
// ticks, deletes or reschedules a to-do by line (the To-dos pane, the
// shopping list) goes through this one rule.
struct TodoLine {
    QUuid note;
    int line = 0;
    QString text;

    friend bool operator==(const TodoLine &, const TodoLine &) = default;

    // The line as the note reads now (an empty text when it has no such line).
    static TodoLine at(const NoteStore &store, const QUuid &note, int line);

    // Where the line is in `text`: the same line while it still reads the
    // same, else the one line that reads so, else nothing (gone, or several).
    std::optional<int> resolveIn(QStringView text) const;
    // The same in the note's current text; nothing when the note or its text is missing.
    std::optional<int> resolve(const NoteStore &store) const;
};

} // namespace wenk
