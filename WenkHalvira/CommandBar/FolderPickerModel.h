#pragma once

#include "Store/NoteStore.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace wenk {

// What the move-to-folder picker shows and decides, without widgets: the
// library's root and its folders filtered by the typed query, the selected
// row, and what choosing a row means. Rows are folder paths ("" is the root).
class FolderPickerModel {
public:
    static constexpr qsizetype queryCap = 50;
    static constexpr qsizetype listCap = 200;

    // `folders` in the store's order; `current` the folders the notes lie in.
    FolderPickerModel(QStringList folders, QString rootName, QSet<QString> current, int count);

    // The root's name: the folder library's own folder name, or the built-in one's.
    static QString libraryName(const NoteStore::Library &library);

    QString title() const;
    // Folders made or removed while the picker is open; the selected row
    // stays selected while it exists. False when nothing changed.
    bool setFolders(QStringList folders);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }

    // Recomputed on each call from the folders and the query.
    QStringList rows() const;

    void down();
    void up();

    // What choosing a row does: nothing when there is no such row, "close"
    // when the notes already lie there, else the path to move them to.
    struct Choice {
        enum class Kind { none, close, pick } kind = Kind::none;
        QString path;
    };
    Choice choose(int row) const;
    Choice chooseSelected() const { return choose(m_index); }

    // Only one source folder marks a row; notes from several folders mark none.
    bool isCurrent(const QString &path) const;
    // The row's name: the root's name or the folder's last component.
    QString name(const QString &path) const;
    // "Clients › Acme" for Clients/Acme/2026; empty for top-level folders and the root.
    static QString parentText(const QString &path);

private:
    QStringList m_folders;
    QString m_rootName;
    QSet<QString> m_current;
    int m_count = 1;
    QString m_query;
    int m_index = 0;
};

} // namespace wenk
