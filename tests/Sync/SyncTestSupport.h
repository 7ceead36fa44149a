/*
 * Lets sync tests put notes, shared folders and attachments straight into a local store and read
 * them back in a form that is easy to compare. The rows are written through the store's own write
 * transactions, without any sync pass. Path lists come back sorted, so expectations don't depend
 * on row order. Two free functions shorten the building of sync records and their text values.
 */
#pragma once

#include "Database/LocalStoreFixture.h"
#include "Sync/SyncRecord.h"

namespace wenk::test {

using namespace Qt::StringLiterals;

// A local store with helpers to lay down the rows the sync side reads.
class SyncStoreTest : public LocalStoreTest {
protected:
    // The note is first added without a zone; a given zone is then written to its row by SQL. An
    // empty zone leaves the row as addNote() made it.
    QUuid addNoteAt(const QString &relPath, const QString &zone = {}, const QString &text = u"# Note\n"_s)
    {
        const QUuid id = addNote(text, relPath);
        if (!zone.isEmpty())
            store->write([&](DatabaseConnection &db) {
                db.execute(u"UPDATE note SET zone = ? WHERE id = ?"_s, zone, LocalStoreValue::uuidText(id));
            });
        return id;
    }

    void addFolder(const QString &zone, const QString &mount, bool isOwner = false, bool needsUpload = false)
    {
        // The name is the last part of the mount path, so "Work/Team" gives "Team".
        SharedFolder folder = SharedFolder::make(zone, mount, mount.section(u'/', -1), isOwner, at(100));
        folder.needsUpload = needsUpload;
        store->write([&](DatabaseConnection &db) { LocalStoreRecord::insert(db, folder); });
    }

    // Attachments wait for upload unless told otherwise, while addFolder() defaults to the
    // opposite.
    void addAttachment(const QString &relPath, const QString &zone = {}, bool needsUpload = true,
                       std::optional<QByteArray> systemFields = std::nullopt)
    {
        store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::insert(db, StoredAttachment{relPath, u"old"_s, systemFields, needsUpload, zone});
        });
    }

    std::optional<SharedFolder> folder(const QString &zone) const
    {
        return store->read([&](DatabaseConnection &db) { return LocalStoreRecord::fetchOne<SharedFolder>(db, {zone}); });
    }

    QStringList notePaths() const
    {
        QStringList paths;
        for (const StoredNote &note : store->allNotes()) paths.append(note.relPath);
        paths.sort();
        return paths;
    }

    QStringList attachmentPaths() const
    {
        QStringList paths = store->read([](DatabaseConnection &db) { return LocalStore::attachmentPaths(db); });
        paths.sort();
        return paths;
    }
};

inline SyncRecord record(const QString &name, QMap<QString, SyncValue> fields, const QString &zone = {},
                         std::optional<QString> changeTag = std::nullopt)
{
    return SyncRecord(name, std::nullopt, std::move(fields), std::move(changeTag), std::nullopt, zone);
}

inline SyncValue text(const QString &value)
{
    return SyncValue::string(value);
}

} // namespace wenk::test
