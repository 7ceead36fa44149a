#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariant>

#include <optional>

// The paths that Markdown links and images of a folder library carry, such as
// «[Other](../Projects/Other%20note.md)» or «![](assets/pic.png)»: the file a
// link means, the relative path from a note's folder to another file, and the
// escaping that lets a path sit inside a link target. Pure functions: a
// resolved path is only a path, nothing here touches the disk.
namespace wenk::LinkPath {

// The absolute, standardized path of the local file a link points at, or
// nothing for web and mail links, anchors, empty links and relative links of
// a note without a file. `noteFilePath` is the absolute path of the note that
// holds the link. A fragment ("#...") never takes part in finding the file;
// the rest is percent-decoded (kept as written when it holds an invalid
// escape). Whether the file exists is not checked.
std::optional<QString> resolve(const QString &link, const std::optional<QString> &noteFilePath);
// A file URL gives its own path; another scheme gives nothing; a URL without a
// scheme is read as its relative string.
std::optional<QString> resolve(const QUrl &link, const std::optional<QString> &noteFilePath);
// A link value as a text attribute carries it: a URL or a string; any other
// kind of value gives nothing.
std::optional<QString> resolve(const QVariant &link, const std::optional<QString> &noteFilePath);

// The relative path, "/"-separated, from the folder `fromFolder` to the file
// `toFile` (both absolute): «../Projects/Plan A.md». Not escaped: pass it
// through encode() before writing it into a link.
QString relative(const QString &fromFolder, const QString &toFile);
inline QString relativePath(const QString &fromFolder, const QString &toFile) { return relative(fromFolder, toFile); }

// The path with the characters that would end or break a Markdown link target
// (space, "(", ")", "<", ">") percent-escaped, and with "%" and "#" escaped
// too, so that resolve() of the result finds the same file again (a file
// named «a%20b.md» or «C# notes.md» stays itself). A leading "~" gets "./"
// before it, so that it stays a name and is not read as a home folder.
QString encode(QStringView path);
inline QString escape(QStringView path) { return encode(path); }

// The text with its percent escapes decoded as UTF-8; nothing when an escape
// is malformed or the bytes are not UTF-8.
std::optional<QString> removingPercentEncoding(QStringView text);

} // namespace wenk::LinkPath
