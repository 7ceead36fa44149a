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

// The note a link name means: among the notes whose lower-cased title or file
// name (without extension) equals the name's key, the live one before an
// archived one before a trashed one, a title match before a file-name match,
// then the later modified; the earlier in the list on a tie. Nothing for a
// blank name.
std::optional<Note> noteTitled(const QList<Note> &notes, QStringView name);

// The live notes other than `note` that link to it by its title or its file
// name, newest modification first.
QList<Note> backlinks(const QList<Note> &notes, const Note &note);

// The lower-cased titles and file names of every note not in the Trash:
// a wiki link to any of them resolves.
QSet<QString> linkableTitles(const QList<Note> &notes);

// The titles of the live notes that are not effectively empty, newest
// modification first, each title once whatever its case (the newest form).
QStringList completionTitles(const QList<Note> &notes);

} // namespace wenk::NoteLink
