#pragma once

#include "Platform/Database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace wenk {

// Named schema migrations, applied once each in the order they were
// registered. Each runs in its own write together with the recording of its
// identifier, so a failing one leaves the earlier ones applied and is tried
// again by the next migrate().
class DatabaseMigrator {
public:
    using Migration = std::function<void(DatabaseConnection &)>;

    // The table that records applied identifiers (one TEXT primary key column).
    static constexpr const char16_t *tableName = u"__migrations";

    void registerMigration(const QString &identifier, Migration migration);
    // Applies the missing migrations; throws the error of the one that failed.
    void migrate(Database &database) const;
    // The identifiers recorded in the database, in the order they were applied.
    static QStringList appliedIdentifiers(Database &database);

private:
    struct Step {
        QString identifier;
        Migration migration;
    };
    QList<Step> m_steps;
};

// An FTS5 virtual table as our code declares it.
struct FTS5Table {
    struct Column {
        QString name;
        bool indexed = true; // false: stored, never matched (UNINDEXED)
    };

    QString name;
    QList<Column> columns;
    QString tokenizer;     // e.g. "unicode61 remove_diacritics 2"; empty: FTS5's default
    QList<int> prefixes;   // lengths of the prefix indexes, e.g. {2, 3}
    // An external content table: FTS5 keeps no copy of the text, and triggers
    // named "__<name>_ai", "__<name>_ad" and "__<name>_au" keep the index in
    // step with the table's rows (matched by rowid).
    QString contentTable;
    // With a content table: the update trigger re-indexes a row only when one
    // of the columns above changed value. Without it every update does, even
    // one that rewrites a large row to change a flag.
    bool reindexOnlyChanges = false;

    // "CREATE VIRTUAL TABLE ... USING fts5(...)"
    QString createStatement() const;
    // Creates the table; with a content table also its triggers, and then
    // fills the index once from the rows already there.
    void create(DatabaseConnection &db) const;
};

} // namespace wenk
