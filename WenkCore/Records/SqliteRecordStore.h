#pragma once

#include "Records/RecordStore.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace wenk {

class Database;

// The record store in one SQLite database (write-ahead log, one writer).
// Encrypted values and assets are sealed at rest under the store's key:
// a record's values with its owner, zone and name as associated data, an
// asset with its digest, so a sealed value moved to another row no longer
// opens. Plain fields, names and types are kept as they are.
class SqliteRecordStore : public RecordStore {
public:
    // `key`: 32 bytes. `durable`: every commit reaches the disk before it
    // returns (synchronous = FULL), else the log's own safety (NORMAL).
    static std::shared_ptr<SqliteRecordStore> open(const QString &path, const QByteArray &key, bool durable = true);
    // A private store in memory, under a fresh random key.
    static std::shared_ptr<SqliteRecordStore> inMemory();

    void write(const std::function<void(RecordTransaction &)> &block) override;
    void read(const std::function<void(RecordTransaction &)> &block) override;

    Database &database() const { return *m_database; }

private:
    SqliteRecordStore(std::shared_ptr<Database> database, QByteArray key);
    std::shared_ptr<Database> m_database;
    QByteArray m_key;
};

// The server's key file: 32 random bytes, made (0600, exclusively) when
// absent. Throws wenk::Error when it cannot be read or made, or when it is
// not a regular file of 32 bytes that only its owner may read.
QByteArray loadOrCreateKeyFile(const QString &path);

// The associated data of a record's sealed values and of an asset.
QByteArray recordSealContext(const ZoneId &zone, const QString &name);
QByteArray assetSealContext(const QString &digest);

} // namespace wenk
