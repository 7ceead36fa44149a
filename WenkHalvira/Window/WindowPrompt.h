#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace wenk {

// The one-line question the main window asks: a folder name, a file name, a
// tag or a web address.
struct WindowPrompt {
    enum class Kind { newFolder, renameFolder, renameFile, addTag, saveArticle };

    Kind kind = Kind::newFolder;
    QString path;     // newFolder: the parent folder; renameFolder: the folder
    QUuid note;       // renameFile
    QList<QUuid> notes; // addTag

    static WindowPrompt newFolder(const QString &parent) { return {Kind::newFolder, parent, {}, {}}; }
    static WindowPrompt renameFolder(const QString &path) { return {Kind::renameFolder, path, {}, {}}; }
    static WindowPrompt renameFile(const QUuid &id) { return {Kind::renameFile, {}, id, {}}; }
    static WindowPrompt addTag(const QList<QUuid> &ids) { return {Kind::addTag, {}, {}, ids}; }
    static WindowPrompt saveArticle() { return {Kind::saveArticle, {}, {}, {}}; }

    // The dialog's title ("Add Tag to 2 Notes") and its confirm button ("Create").
    QString title() const;
    QString confirmTitle() const;
    static QString placeholder();

    bool operator==(const WindowPrompt &) const = default;
};

} // namespace wenk
