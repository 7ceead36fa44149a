#pragma once

#include "Model/Note.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

#include <optional>

namespace wenk {

// The notes of the list column as rows. A refresh compares each row's key
// (identifier, modification date, pin, file) with what it showed: the same
// notes in the same order report only the rows whose key changed.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    struct RowKey {
        QUuid id;
        QDateTime modified;
        bool pinned = false;
        std::optional<QString> file;
        bool operator==(const RowKey &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setNotes(const QList<Note> &notes);
    const QList<Note> &notes() const { return m_notes; }
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static RowKey keyOf(const Note &note);

private:
    QList<Note> m_notes;
    QList<RowKey> m_keys;
};

} // namespace wenk
