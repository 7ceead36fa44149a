/*
 * Applies registered schema changes in order and records which ones ran, and declares full-text
 * tables by assembling SQL text. migrate() creates the record table, reads the identifiers already
 * in it and runs the remaining steps, one write apiece. On the FTS5 side, create() executes what
 * createStatement() builds and, given a content table, adds the triggers that mirror its rows.
 */
#include "Platform/DatabaseSchema.h"

#include <QSet>

#include <sqlite3.h>

namespace wenk {

using namespace Qt::StringLiterals;

// MARK: - Migrations

void DatabaseMigrator::registerMigration(const QString &identifier, Migration migration)
{
    // The identifier is the primary key of the record table, so a duplicate is refused here,
    // before the list changes, rather than when its row is inserted.
    for (const Step &step : std::as_const(m_steps)) {
        if (step.identifier == identifier)
            throw DatabaseError(SQLITE_MISUSE, u"the migration "_s + identifier + u" is registered twice"_s);
    }
    m_steps.append({identifier, std::move(migration)});
}

QStringList DatabaseMigrator::appliedIdentifiers(Database &database)
{
    return database.read([](DatabaseConnection &db) {
        QStringList identifiers;
        // A database that was never migrated has no table yet and counts as having nothing
        // applied.
        if (!db.tableExists(QString::fromUtf16(tableName))) return identifiers;
        auto rows = db.query(u"SELECT identifier FROM "_s + quoteIdentifier(QString::fromUtf16(tableName)) +
                             u" ORDER BY rowid"_s);
        while (rows.next()) identifiers.append(rows.text(0));
        return identifiers;
    });
}

void DatabaseMigrator::migrate(Database &database) const
{
    const QString table = quoteIdentifier(QString::fromUtf16(tableName));
    database.write([&](DatabaseConnection &db) {
        if (!db.tableExists(QString::fromUtf16(tableName)))
            db.execute(u"CREATE TABLE "_s + table + u" (identifier TEXT NOT NULL PRIMARY KEY)"_s);
    });
    const QStringList done = appliedIdentifiers(database);
    const QSet<QString> applied(done.begin(), done.end());
    for (const Step &step : m_steps) {
        if (applied.contains(step.identifier)) continue;
        // An exception from the step leaves migrate() at once, so later steps, which may build on
        // this one, do not run.
        database.write([&](DatabaseConnection &db) {
            step.migration(db);
            db.execute(u"INSERT INTO "_s + table + u" (identifier) VALUES (?)"_s, step.identifier);
        });
    }
}

// MARK: - FTS5 tables

namespace {

// Column names go into the table's arguments as bare words, so they must be
// plain identifiers; they come from our own code.
const QString &checkedName(const QString &name)
{
    // Accepts title_2 but refuses an empty name, 2nd and my-column.
    bool plain = !name.isEmpty() && !name.front().isDigit();
    for (QChar c : name) plain = plain && c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_');
    if (!plain) throw DatabaseError(SQLITE_MISUSE, u"not a plain column name: "_s + name);
    return name;
}

QString quoteLiteral(const QString &text)
{
    // Doubling the quote keeps it inside the literal: it's becomes 'it''s'.
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

} // namespace

QString FTS5Table::createStatement() const
{
    // Two columns, title and an unindexed id, with prefixes {2, 3} give fts5(title, id UNINDEXED,
    // prefix='2 3').
    QStringList arguments;
    for (const Column &column : columns)
        arguments.append(column.indexed ? checkedName(column.name) : checkedName(column.name) + u" UNINDEXED"_s);
    if (!tokenizer.isEmpty()) arguments.append(u"tokenize="_s + quoteLiteral(tokenizer));
    if (!prefixes.isEmpty()) {
        QStringList lengths;
        for (int length : prefixes) lengths.append(QString::number(length));
        arguments.append(u"prefix="_s + quoteLiteral(lengths.join(u' ')));
    }
    if (!contentTable.isEmpty()) arguments.append(u"content="_s + quoteLiteral(contentTable));
    return u"CREATE VIRTUAL TABLE "_s + quoteIdentifier(name) + u" USING fts5("_s + arguments.join(u", "_s) + u')';
}

void FTS5Table::create(DatabaseConnection &db) const
{
    db.execute(createStatement());
    if (contentTable.isEmpty()) return;

    const QString table = quoteIdentifier(name);
    const QString content = quoteIdentifier(contentTable);
    QStringList names, newValues, oldValues, changes;
    for (const Column &column : columns) {
        const QString quoted = quoteIdentifier(column.name);
        names.append(quoted);
        newValues.append(u"new."_s + quoted);
        oldValues.append(u"old."_s + quoted);
        // IS NOT also compares NULL: going from NULL to text counts as a change, where <> would
        // yield NULL.
        changes.append(u"old."_s + quoted + u" IS NOT new."_s + quoted);
    }
    const QString insertNew = u"INSERT INTO "_s + table + u"(rowid, "_s + names.join(u", "_s) +
                              u") VALUES (new.rowid, "_s + newValues.join(u", "_s) + u");"_s;
    // With external content FTS5 cannot look up what it indexed for a row already changed or gone,
    // so the special 'delete' command is handed the old values.
    const QString deleteOld = u"INSERT INTO "_s + table + u'(' + table + u", rowid, "_s + names.join(u", "_s) +
                              u") VALUES ('delete', old.rowid, "_s + oldValues.join(u", "_s) + u");"_s;
    auto trigger = [&](const QString &suffix, const QString &event, const QString &body, const QString &when = {}) {
        db.execute(u"CREATE TRIGGER "_s + quoteIdentifier(u"__"_s + name + suffix) + u" AFTER "_s + event +
                   u" ON "_s + content + (when.isEmpty() ? QString() : u" WHEN "_s + when) + u" BEGIN "_s + body +
                   u" END"_s);
    };
    trigger(u"_ai"_s, u"INSERT"_s, insertNew);
    trigger(u"_ad"_s, u"DELETE"_s, deleteOld);
    // The old entries go out before the new ones come in under the same rowid. An empty condition
    // makes the trigger fire on every update.
    trigger(u"_au"_s, u"UPDATE"_s, deleteOld + u' ' + insertNew, reindexOnlyChanges ? changes.join(u" OR "_s) : QString());
    db.execute(u"INSERT INTO "_s + table + u'(' + table + u") VALUES ('rebuild')"_s);
}

} // namespace wenk
