// Synced settings, the sync side's state, attachments and shared folders.
#include "Database/LocalStore.h"

#include "Database/SyncZone.h"
#include "Platform/Blanks.h"
#include "Platform/ContentHash.h"
#include "Platform/FileIO.h"
#include "Platform/Text.h"

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// A shared folder's title as one plain file name: no path separators or
// control characters, no leading dot (nothing hidden, nothing that names a
// parent folder), "Shared Folder" for nothing.
QString folderName(const QString &title)
{
    QString name = Blanks::trimmedWithLineBreaks(title).toString();
    // Dashes go in before the dots are stripped: "../Team" becomes "..-Team" here and ends as
    // "-Team".
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) c = u'-';
    // Trims again after each dot, so ". .Team" loses both dots and the space between; "..." leaves
    // nothing and takes the fallback name.
    QStringView kept = name;
    while (kept.startsWith(u'.')) kept = Blanks::trimmedWithLineBreaks(kept.sliced(1));
    return kept.isEmpty() ? u"Shared Folder"_s : kept.toString();
}

// "Shared/<name>" or "Shared/<name> <n>", the last component cut in whole
// characters to fit a file name.
QString mountFor(const QString &name, int n)
{
    const QString suffix = n < 2 ? QString() : u' ' + QString::number(n);
    // The suffix's bytes come off the limit first, so a long name is cut and its number stays
    // whole: " 12" leaves three bytes less for the name.
    const QString fitted = Text::fittingPrefix(name, FileIO::maxNameBytes - suffix.toUtf8().size());
    // A cut can end just after a space, hence the second trim before the suffix brings its own.
    return u"Shared/"_s + Blanks::trimmedWithLineBreaks(fitted).toString() + suffix;
}

} // namespace

// MARK: - Settings and sync state

std::optional<QString> LocalStore::settingValue(DatabaseConnection &db, const QString &key)
{
    const auto row = LocalStoreRecord::fetchOne<StoredSetting>(db, {key});
    if (!row) return std::nullopt;
    return row->value;
}

void LocalStore::setSetting(DatabaseConnection &db, const QString &key, const QString &value, const QDateTime &date)
{
    // Starting from the stored row keeps the fields this call does not set; a key without a row
    // starts from a fresh one.
    StoredSetting row = LocalStoreRecord::fetchOne<StoredSetting>(db, {key}).value_or(StoredSetting{key, value, date, std::nullopt, true});
    row.value = value;
    row.modifiedAt = date;
    // Set without comparing values, so storing the same value again also queues the row for
    // upload.
    row.needsUpload = true;
    LocalStoreRecord::save(db, row);
}

std::optional<QByteArray> LocalStore::syncState(DatabaseConnection &db, const QString &key)
{
    return db.fetchValue<QByteArray>(u"SELECT blob FROM syncState WHERE key = ?"_s, key);
}

// "IS NOT" treats NULL as a value: a change to or from NULL is written, where "<>" would yield
// NULL and skip the update.
void LocalStore::saveSyncState(DatabaseConnection &db, const QString &key, const std::optional<QByteArray> &data)
{
    // The same value again writes nothing: a pass with nothing to do saves
    // its unchanged token, and every page written is a flush of the log.
    db.execute(u"INSERT INTO syncState (key, blob) VALUES (?, ?)"
               u" ON CONFLICT(key) DO UPDATE SET blob = excluded.blob WHERE blob IS NOT excluded.blob"_s,
               key, data);
}

std::optional<QString> LocalStore::settingValue(const QString &key) const
{
    return read([&](DatabaseConnection &db) { return settingValue(db, key); });
}

void LocalStore::setSetting(const QString &key, const QString &value, const QDateTime &date) const
{
    write([&](DatabaseConnection &db) { setSetting(db, key, value, date); });
}

std::optional<QByteArray> LocalStore::syncState(const QString &key) const
{
    return read([&](DatabaseConnection &db) { return syncState(db, key); });
}

void LocalStore::saveSyncState(const QString &key, const std::optional<QByteArray> &data) const
{
    write([&](DatabaseConnection &db) { saveSyncState(db, key, data); });
}

// MARK: - Attachments

bool LocalStore::recordAttachment(const QString &relPath, const QByteArray &bytes) const
{
    // Hashed before the write begins, so the write stays short.
    const QString hash = sha256Hex(bytes);
    return write([&](DatabaseConnection &db) {
        StoredAttachment row = LocalStoreRecord::fetchOne<StoredAttachment>(db, {relPath})
                                   .value_or(StoredAttachment{relPath, hash, std::nullopt, true, QString()});
        // A new row already carries this hash, so the hash alone would end here before it is
        // saved; its unset systemFields lets it through. A stored row still without them is marked
        // again.
        if (row.hash == hash && row.systemFields) return false;
        row.hash = hash;
        row.needsUpload = true;
        LocalStoreRecord::save(db, row);
        return true;
    });
}

// MARK: - Shared folders

QList<SharedFolder> LocalStore::sharedFolders(DatabaseConnection &db)
{
    return LocalStoreRecord::fetch<SharedFolder>(db, SharedFolder::table().selectAll + u" ORDER BY mount"_s);
}

void LocalStore::saveSharedFolder(DatabaseConnection &db, const SharedFolder &folder)
{
    LocalStoreRecord::save(db, folder);
}

// A mount is taken by a shared folder's row or by a note whose path lies below it. EXISTS yields
// one row either way, which is why the results are dereferenced untested.
bool LocalStore::isMountTaken(DatabaseConnection &db, const QString &mount)
{
    if (*db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM sharedFolder WHERE mount = ?)"_s, mount)) return true;
    return *db.fetchValue<bool>(u"SELECT EXISTS(SELECT 1 FROM note WHERE relPath LIKE ? ESCAPE '\\')"_s,
                                folderLikePattern(mount));
}

// Matches paths below the folder, not the folder itself, and needs ESCAPE '\' in the query. The
// backslash is doubled first, or the ones added for "%" and "_" would be doubled too. "Shared/a_b"
// gives "Shared/a\_b/%", which does not match "Shared/axb/n.md".
QString LocalStore::folderLikePattern(const QString &path)
{
    QString escaped = path;
    escaped.replace(u'\\', u"\\\\"_s).replace(u'%', u"\\%"_s).replace(u'_', u"\\_"_s);
    return escaped + u"/%"_s;
}

// One row per zone: when it exists it is returned as stored, and title and now are ignored.
SharedFolder LocalStore::ensureSharedFolder(DatabaseConnection &db, const QString &zone, const QString &title,
                                            const QDateTime &now)
{
    if (auto existing = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone})) return *existing;
    const QString name = folderName(title);
    QString mount = mountFor(name, 1);
    // With "Shared/Team" and "Shared/Team 2" taken, the loop ends at "Shared/Team 3".
    for (int n = 2; isMountTaken(db, mount); ++n) mount = mountFor(name, n);
    const SharedFolder folder = SharedFolder::make(zone, mount, name, SyncZone::isDefault(zone), now);
    LocalStoreRecord::insert(db, folder);
    return folder;
}

void LocalStore::removeSharedFolder(DatabaseConnection &db, const QString &zone)
{
    // Read before the removal because the pending delete needs its systemFields; a folder without
    // them queues no delete. Notes under the mount are not touched here.
    const auto folder = LocalStoreRecord::fetchOne<SharedFolder>(db, {zone});
    if (!folder) return;
    // The folder's record lives in the own zone, named after the zone it shares.
    if (folder->systemFields)
        savePendingDelete(db, {u"SharedFolder:"_s + sha256Hex(zone).left(40), folder->systemFields, QString()});
    LocalStoreRecord::remove<SharedFolder>(db, folder->primaryKey());
}

QList<SharedFolder> LocalStore::sharedFolders() const
{
    return read([](DatabaseConnection &db) { return sharedFolders(db); });
}

void LocalStore::touchSharedFolder(const SharedFolder &folder, const QDateTime &now) const
{
    SharedFolder touched = folder;
    touched.modifiedAt = now;
    touched.needsUpload = true;
    write([&](DatabaseConnection &db) { saveSharedFolder(db, touched); });
}

SharedFolder LocalStore::ensureSharedFolder(const QString &zone, const QString &title, const QDateTime &now) const
{
    // Lookup, search for a free mount and insert share one write, so no other write can take the
    // mount in between.
    return write([&](DatabaseConnection &db) { return ensureSharedFolder(db, zone, title, now); });
}

void LocalStore::removeSharedFolder(const QString &zone) const
{
    write([&](DatabaseConnection &db) { removeSharedFolder(db, zone); });
}

std::optional<SharedFolder> sharedFolderContaining(const QString &path, const QList<SharedFolder> &folders)
{
    const SharedFolder *best = nullptr;
    for (const SharedFolder &folder : folders) {
        // The added slash keeps "Shared/Team 2/a.md" out of "Shared/Team"; the mount's own path
        // does not count as inside it.
        if (!path.startsWith(folder.mount + u'/')) continue;
        // The longest mount wins, so "Shared/A/B/n.md" belongs to "Shared/A/B" even when
        // "Shared/A" is listed too.
        if (!best || folder.mount.size() > best->mount.size()) best = &folder;
    }
    if (!best) return std::nullopt;
    return *best;
}

} // namespace wenk
