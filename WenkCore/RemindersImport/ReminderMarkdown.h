#pragma once

#include "Platform/Calendar.h"
#include "RemindersImport/ImportedReminder.h"

#include <QString>
#include <QStringList>

#include <optional>

// The text side of the import: a new list note, the lines of one reminder
// in the notebook's own task-line syntax (so an imported to-do behaves like
// a typed one), and the merge that adds only what a note does not hold yet.
// Pure functions; nothing here touches the store.
namespace wenk::ReminderMarkdown {

// The folder that receives the list notes.
inline constexpr const char16_t *folderName = u"Reminders";

// A title as a note writes it: line breaks as spaces, trimmed of blanks,
// "Untitled" when nothing is left. To-do lines and headings use it, and so
// does the key of a reminder, so a later import finds what it wrote.
QString writtenTitle(const QString &title);

// The text after "#" for a tag as the source spells it: trimmed, leading
// "#"s dropped, inner runs of blanks as "_".
QString tagName(const QString &tag);

// The text of a rule's "@every(...)" marker. A rule with weekdays repeats
// every week whatever its interval, so it is written as weekly on those
// days: the form the task parser reads back into the same rule.
QString repeatText(const Recurrence &rule);

// The reminder's to-do line, the lines under it (location, notes, link)
// and the lines of its subtasks one tab deeper; `depth` tabs before its box.
QStringList lines(const ImportedReminder &reminder, int depth = 0,
                  const Calendar &calendar = Calendar::current());

// The whole text of a new note for the list, ending with a line feed.
QString noteText(const ImportedList &list, const Calendar &calendar = Calendar::current());

// The heading line of a list's note: "# " and the written title.
QString noteHeading(const ImportedList &list);

// The identity of a to-do: its text without markers and tags, lower case.
// Two to-dos with equal keys are the same reminder.
QString lineKey(const QString &taskText);

// A merge of a list into its note's existing text.
struct Merge {
    std::optional<QString> text; // none when nothing was added
    int added = 0;               // reminders written, subtasks included
    // Subtasks of reminders the note already holds that it lacks: the merge
    // never places lines inside an existing to-do's block.
    int notWritten = 0;
    friend bool operator==(const Merge &, const Merge &) = default;
};
// Adds the list's reminders whose keys no to-do line of `text` has, each
// after the last line of its section's block (the "# " heading's for
// untitled sections, its "## " heading's otherwise, appended when missing).
Merge merge(const ImportedList &list, const QString &text, const Calendar &calendar = Calendar::current());

} // namespace wenk::ReminderMarkdown
