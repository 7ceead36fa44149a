#pragma once

#include "Sync/Applier.h"

#include "SyncTestSupport.h"

#include "Platform/AttachmentHooks.h"

#include <QDir>

namespace wenk::test {

// 3 Mar 14:05 local time: the pinned "now" of the sync tests.
inline QDateTime pinnedNow()
{
    return QDateTime(QDate(2026, 3, 3), QTime(14, 5));
}

// The paths the file hook heard of, from its install to its end.
class RecordingHook {
public:
    RecordingHook()
    {
        Attachments::setOnImageFileChanged([this](const QString &path) {
            const std::lock_guard lock(m_lock);
            m_paths.append(path);
        });
    }
    ~RecordingHook() { Attachments::setOnImageFileChanged({}); }
    QStringList paths() const
    {
        const std::lock_guard lock(m_lock);
        return m_paths;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_paths;
};

// An applier of device "Laptop" at the pinned time over an in-memory store,
// with an attachment folder of its own.
class SyncApplyTest : public SyncStoreTest {
protected:
    TempDir files;
    Applier applier = [this] {
        Applier made(u"Laptop"_s, files.path());
        made.clock = pinnedNow;
        return made;
    }();

    template <typename Block>
    decltype(auto) apply(Block block)
    {
        return applier.write(*store, [&](DatabaseConnection &db) { return block(db); });
    }
    bool changed(const SyncRecord &r)
    {
        return apply([&](DatabaseConnection &db) { return applier.applyChanged(r, db); });
    }
    void deleted(const QString &name, const QString &zone = {})
    {
        apply([&](DatabaseConnection &db) { applier.applyDeleted({name, zone}, db); });
    }

    // A Note record as a server sends it.
    static SyncRecord noteRecord(const QUuid &id, const std::optional<QString> &body, const QString &relPath,
                                 const QString &tag, double modified = 2000, const QString &zone = {})
    {
        QMap<QString, SyncValue> fields{{u"relPath"_s, text(relPath)},
                                        {u"createdAt"_s, SyncValue::date(at(1000))},
                                        {u"modifiedAt"_s, SyncValue::date(at(modified))},
                                        {u"isTrashed"_s, SyncValue::boolean(false)}};
        if (body) fields.insert(u"body"_s, text(*body));
        return record(SyncRecordName::note(id), fields, zone, tag);
    }

    // The row made clean as if the server held `tag` of it.
    void markSynced(const QUuid &id, const QString &tag)
    {
        store->write([&](DatabaseConnection &db) {
            StoredNote note = *LocalStore::note(db, id);
            note.baseBody = note.body;
            note.baseHash = note.contentHash;
            note.systemFields = SyncRecordMetadata{tag, QByteArray("sys")}.encoded();
            note.needsUpload = false;
            LocalStoreRecord::update(db, note);
        });
    }

    QString file(const QString &relPath) const { return files.file(relPath); }
};

} // namespace wenk::test
