#pragma once

#include <QString>

namespace wenk {

// The relative path of a synced note's Markdown file for a title, in
// `folder` (used as it is; empty for the library's root): the characters a
// file system or shell trips on become "-", blanks and leading dots go,
// "Untitled" stands for nothing, at most 120 user-perceived characters are
// kept, and name and extension fit a file name's 255 bytes in whole
// characters. Taken paths are the caller's to avoid.
QString relPathForTitle(const QString &title, const QString &folder, const QString &extension);

// The path of a new note with this text: the title the note model derives
// for it, as a ".md" file in `folder`.
QString relPathForText(const QString &text, const QString &folder);

} // namespace wenk
