#pragma once

#include "Model/Note.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QVariant>

#include <optional>

// Links between notes by title: the note-link URL «wenk-note:Meeting%20notes»
// that wiki links carry, and the lookups over a library's notes that follow
// such links (the note a name means, backlinks, the names that resolve, the
// titles the link picker offers). The lookups are plain functions of the
// notes list, in its order; the store calls them with its own list.
namespace wenk::NoteLink {

inline constexpr QStringView scheme = u"wenk-note";

// The name of the app-wide event that asks the main window to open a note by
// title; it carries the title as its object.
const QString &openNoteTitled();

// "wenk-note:" and the title's UTF-8 percent-encoded, every character but
// Unicode letters, marks and digits escaped; nothing when that is no URL.
std::optional<QUrl> url(QStringView title);

// The title a link value carries: a URL or a string beginning with
// "wenk-note:"; nothing for another scheme, another kind of value or an
// invalid percent escape.
std::optional<QString> title(const QString &link);
std::optional<QString> title(const QUrl &link);
std::optional<QString> title(const QVariant &link);

// The form in which link names are compared: trimmed of blanks, lower-cased.
QString key(QStringView name);

// The note a link name means: among the notes whose lower-cased title, file
// name (without extension) or path within the library ("folder/name", without
// extension) equals the name's key, the live one before an archived one
// before a trashed one, a title match before a file-name or path match, then
// the later modified; the earlier in the list on a tie. Nothing for a blank
// name.
std::optional<Note> noteTitled(const QList<Note> &notes, QStringView name);

// What a wiki link's text between the brackets may name, most literal first,
// the shown text after "|" left out: the name, then without the heading
// after "#" ("Note#Heading|shown" → "Note#Heading", "Note"). A title that
// holds "#" itself wins when such a note exists. As written, untrimmed.
QStringList linkNames(QStringView inner);
// The heading a wiki link's text names after "#", if any ("Note#Part|x" →
// "Part").
std::optional<QString> linkHeading(QStringView inner);

// The note a wiki link's text means (the first of linkNames that names one).
std::optional<Note> noteLinked(const QList<Note> &notes, QStringView inner);
// Whether a wiki link's text names a note among `linkable` (linkableTitles).
bool resolves(const QSet<QString> &linkable, QStringView inner);
// The title a new note takes for a wiki link that names none: the name
// without shown text, heading or folders.
QString newNoteTitle(QStringView inner);

// The zero-based line of the note's heading whose text is `heading`
// (compared as link names are), outside code; nothing when there is none.
std::optional<int> headingLine(QStringView text, QStringView heading);

// The live notes other than `note` that link to it by its title, its file
// name or its path within the library, newest modification first.
QList<Note> backlinks(const QList<Note> &notes, const Note &note);

// The lower-cased titles, file names and paths within the library of every
// note not in the Trash: a wiki link to any of them resolves.
QSet<QString> linkableTitles(const QList<Note> &notes);

// The titles of the live notes that are not effectively empty, newest
// modification first, each title once whatever its case (the newest form).
QStringList completionTitles(const QList<Note> &notes);

} // namespace wenk::NoteLink
