#pragma once

#include "Database/LocalStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QUuid>

namespace wenk::test {

// A date `seconds` after 1970 (UTC): the pinned clock of these tests.
inline QDateTime at(double seconds)
{
    return LocalStoreValue::date(seconds);
}

// The text of a resource file of the tests (":/data/...").
inline QString resourceText(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no resource " << name.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The schema of a database as the statements that make it, one per line
// group, grouped by table, each ending in ";".
inline QString schemaText(Database &db)
{
    return db.read([](DatabaseConnection &c) {
        QString text;
        auto rows = c.query(QStringLiteral("SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL "
                                           "ORDER BY tbl_name, type DESC, name"));
        while (rows.next()) text += rows.text(0) + QStringLiteral(";\n");
        return text;
    });
}

inline qint64 countRows(const LocalStore &store, const QString &sql)
{
    return store.read([&](DatabaseConnection &db) { return db.fetchValue<qint64>(sql).value_or(-1); });
}

// An in-memory store per test, and a few notes to work on.
class LocalStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<LocalStore> store = LocalStore::inMemory();

    QUuid addNote(const QString &text, const QString &relPath = {}, double created = 1000)
    {
        const QUuid id = QUuid::createUuid();
        store->createNote(text, relPath.isEmpty() ? std::nullopt : std::optional(relPath), id, at(created));
        return id;
    }

    StoredNote row(const QUuid &id) const
    {
        const auto found = store->note(id);
        EXPECT_TRUE(found.has_value());
        return found.value_or(StoredNote{});
    }

    QStringList versionBodies(const QUuid &id) const
    {
        QStringList bodies;
        for (const NoteVersion &version : store->read([&](DatabaseConnection &db) { return LocalStore::versions(db, id); }))
            bodies.append(version.body);
        return bodies;
    }
};

} // namespace wenk::test
