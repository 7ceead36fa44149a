/*
 * Runs the SQLite layer against real files in a temporary directory and against in-memory
 * databases, and checks what callers may rely on. A test opens a Database and passes blocks to
 * write or read, which hand them a DatabaseConnection; a later read then shows what was committed.
 * Tests that involve several threads use latches to fix the order of events, while the observer
 * tests wait for deliveries with a time limit. The later tests build on the same two calls to
 * cover migrations, backup, value conversion and full-text indexes kept up to date by triggers.
 */
#include "Platform/Database.h"
#include "Platform/DatabaseSchema.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the same file name can be used in several
    // tests without one seeing the other's data. The directory also outlives the databases held by
    // a test body, because the fixture goes only after the body has returned.
    test::TempDir dir;

    std::shared_ptr<Database> openFile(const QString &name = u"test.sqlite"_s)
    {
        return Database::open(dir.file(name));
    }

    // The same behaviour is asked of a file database and of an in-memory one.
    QList<std::pair<const char *, std::shared_ptr<Database>>> bothKinds()
    {
        // The first item of a pair names the kind for SCOPED_TRACE, so that a failure inside the
        // shared loop tells which database it came from. The file always has the default name, so
        // a second call in one test would open the same file again.
        return {{"file", openFile()}, {"memory", Database::inMemory()}};
    }

    static void makeTables(Database &db)
    {
        db.write([](DatabaseConnection &c) {
            // The tests lean on both constraints: INTEGER PRIMARY KEY makes id the rowid, so the
            // first insert yields 1, and UNIQUE on name gives a simple way to make a statement
            // fail. The second table shows whether an event concerns one table or the whole
            // database.
            c.executeScript(u"CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
                            u"CREATE TABLE other (x INTEGER);"_s);
        });
    }

    static qint64 count(Database &db, const QString &table = u"item"_s)
    {
        return db.read([&](DatabaseConnection &c) {
            // A table name cannot be bound to a placeholder, so it is quoted into the text. The
            // result is dereferenced unchecked because count(*) without grouping yields one row
            // even for an empty table.
            return *c.fetchValue<qint64>(u"SELECT count(*) FROM "_s + quoteIdentifier(table));
        });
    }
};

TEST_F(DatabaseTest, FailedWriteLeavesNothingBehind)
{
    for (auto &[kind, db] : bothKinds()) {
        SCOPED_TRACE(kind);
        makeTables(*db);
        const qint64 id = db->write([](DatabaseConnection &c) {
            c.execute(u"INSERT INTO item (name) VALUES (?)"_s, u"kept"_s);
            return c.lastInsertRowid();
        });
        // This is the first row of a new table, and the value also shows that write hands back
        // what its block returns.
        EXPECT_EQ(id, 1);

        // The block's own exception comes back unchanged.
        EXPECT_THROW(db->write([](DatabaseConnection &c) {
            c.execute(u"INSERT INTO item (name) VALUES (?)"_s, u"a"_s);
            // Two tables are changed before the throw, so the counts below (1 and 0) show that the
            // whole block was undone and not just its last statement.
            c.execute(u"INSERT INTO other (x) VALUES (?)"_s, 1);
            throw std::runtime_error("stop");
        }),
                     std::runtime_error);
        EXPECT_EQ(count(*db), 1);
        EXPECT_EQ(count(*db, u"other"_s), 0);

        // A failing statement rolls back what the block did before it.
        try {
            db->write([](DatabaseConnection &c) {
                // This insert succeeds by itself. Only the next one breaks the UNIQUE rule, so a
                // count that stays at 1 proves that "b" was taken back too.
                c.execute(u"INSERT INTO item (name) VALUES (?)"_s, u"b"_s);
                c.execute(u"INSERT INTO item (name) VALUES (?)"_s, u"kept"_s);
            });
            ADD_FAILURE() << "a duplicate name was accepted";
        } catch (const DatabaseError &error) {
            // The extended code holds the primary one in its low byte: SQLITE_CONSTRAINT_UNIQUE is
            // 2067, which is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
            EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_UNIQUE);
            EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
            EXPECT_EQ(error.message(), u"UNIQUE constraint failed: item.name"_s);
        }
        EXPECT_EQ(count(*db), 1);

        // And the writer is usable afterwards.
        db->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES (?)"_s, u"c"_s); });
        EXPECT_EQ(count(*db), 2);
    }
}

// Only a file database is used here. The in-memory one has a single connection, so the reader
// would have to wait for the writer, while the writer is released only after the reader has
// started.
TEST_F(DatabaseTest, ReadersSeeCommittedStateOnly)
{
    auto db = openFile();
    makeTables(*db);
    db->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES ('old')"_s); });

    // The latches force one order: the row is inserted, the reader counts, the main thread counts,
    // the write commits, and the reader counts again. Without them the reads might fall wholly
    // before or after the write and the test would pass without showing anything.
    std::latch inserted(1), release(1), readerStarted(1), committed(1);
    std::thread writer([&] {
        db->write([&](DatabaseConnection &c) {
            c.execute(u"INSERT INTO item (name) VALUES ('new')"_s);
            inserted.count_down();
            release.wait();
        });
    });
    inserted.wait();

    // A read that begins while the write runs, and lasts past its commit.
    qint64 before = -1, after = -1;
    std::thread reader([&] {
        db->read([&](DatabaseConnection &c) {
            before = *c.fetchValue<qint64>(u"SELECT count(*) FROM item"_s);
            // Signalled only after the first count, so the reader's view exists before the main
            // thread lets the write commit.
            readerStarted.count_down();
            committed.wait();
            after = *c.fetchValue<qint64>(u"SELECT count(*) FROM item"_s);
        });
    });
    readerStarted.wait();
    // The reader's block is still open at this point, so this is a second read running at the same
    // time as the first, with the write open beside both.
    EXPECT_EQ(count(*db), 1); // not blocked by the write, and blind to it

    release.count_down();
    // The join returns only once the commit is done. Releasing the reader before it could let the
    // second count run too early to meet the new row.
    writer.join();
    committed.count_down();
    reader.join();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1); // one consistent view for the whole block
    EXPECT_EQ(count(*db), 2);
}

// Reading n and writing n + 1 are two statements. If two write blocks could overlap, both might
// read the same n and one step would be lost, so the total shows whether they ran one after
// another: 6 threads * 25 rounds = 150.
TEST_F(DatabaseTest, WritesAreSerialized)
{
    for (auto &[kind, db] : bothKinds()) {
        SCOPED_TRACE(kind);
        db->write([](DatabaseConnection &c) {
            c.execute(u"CREATE TABLE counter (n INTEGER NOT NULL)"_s);
            c.execute(u"INSERT INTO counter (n) VALUES (0)"_s);
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            // The copy gives each thread its own shared_ptr to the database rather than a
            // reference to the loop's variable.
            threads.emplace_back([db = db] {
                for (int i = 0; i < 25; ++i) {
                    db->write([](DatabaseConnection &c) {
                        const qint64 n = *c.fetchValue<qint64>(u"SELECT n FROM counter"_s);
                        c.execute(u"UPDATE counter SET n = ?"_s, n + 1);
                    });
                    // Mixes reads in between the writes, so that the in-memory connection has to
                    // change between the two uses under load.
                    db->read([](DatabaseConnection &c) { c.fetchValue<qint64>(u"SELECT n FROM counter"_s); });
                }
            });
        }
        for (auto &thread : threads) thread.join();
        EXPECT_EQ(db->read([](DatabaseConnection &c) { return *c.fetchValue<qint64>(u"SELECT n FROM counter"_s); }),
                  150);
    }
}

// A block that waited for its own database would hang for good, so the call has to fail at once.
// The loops cover both kinds of database, both outer blocks and three inner calls, which makes 12
// combinations.
TEST_F(DatabaseTest, NestedAccessThrowsInsteadOfWaiting)
{
    using Access = std::function<void(Database &)>;
    const QList<std::pair<const char *, Access>> inner = {
        {"write", [](Database &db) { db.write([](DatabaseConnection &) {}); }},
        {"read", [](Database &db) { db.read([](DatabaseConnection &) {}); }},
        {"backup", [](Database &db) {
             // The target is a different database that nobody is using, so the error can only
             // concern the source, whose block is still running.
             auto target = Database::inMemory();
             db.backup(*target);
         }},
    };
    for (auto &[kind, db] : bothKinds()) {
        makeTables(*db);
        for (bool outerWrites : {true, false}) {
            for (const auto &[name, access] : inner) {
                SCOPED_TRACE(std::string(kind) + (outerWrites ? " write > " : " read > ") + name);
                // Zero is SQLITE_OK, so an inner call that does not throw leaves a value that
                // fails the check below.
                int code = 0;
                // The error is caught inside the block, so the outer access is not rolled back by
                // it and can show that its connection still works.
                auto block = [&](DatabaseConnection &c) {
                    try {
                        access(*db);
                    } catch (const DatabaseError &error) {
                        code = error.code();
                    }
                    // The outer block goes on normally.
                    c.fetchValue<qint64>(u"SELECT count(*) FROM item"_s);
                };
                if (outerWrites) db->write(block);
                else db->read(block);
                EXPECT_EQ(code, SQLITE_MISUSE);
            }
        }
        // Another database inside a block is fine.
        auto otherDb = Database::inMemory();
        // The refusal must depend on which database is entered, not merely on the thread being
        // inside some block.
        EXPECT_NO_THROW(db->write([&](DatabaseConnection &) { otherDb->read([](DatabaseConnection &) {}); }));
    }
}

TEST_F(DatabaseTest, ReadBlocksCannotWrite)
{
    for (auto &[kind, db] : bothKinds()) {
        SCOPED_TRACE(kind);
        makeTables(*db);
        try {
            db->read([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES ('x')"_s); });
            ADD_FAILURE() << "a read block wrote";
        } catch (const DatabaseError &error) {
            // The primary code is compared because SQLite has several extended codes for a
            // read-only failure.
            EXPECT_EQ(error.primaryCode(), SQLITE_READONLY);
        }
        EXPECT_EQ(count(*db), 0);
        // The single connection of the in-memory database writes again afterwards.
        db->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES ('y')"_s); });
        EXPECT_EQ(count(*db), 1);
    }
}

// Settings meant for the writing connection (the local store maps its file
// there only) stay off the readers, which run the common setup alone.
TEST_F(DatabaseTest, WriterSetupStaysOffTheReaders)
{
    DatabaseConfiguration configuration;
    // cache_size belongs to one connection and is not shared, so its value tells which setup a
    // connection went through.
    configuration.prepareConnection = [](DatabaseConnection &c) { c.execute(u"PRAGMA cache_size = 111"_s); };
    configuration.prepareWriter = [](DatabaseConnection &c) { c.execute(u"PRAGMA cache_size = 222"_s); };
    const auto db = Database::open(dir.file(u"setup.sqlite"_s), configuration);
    const auto cacheSize = [](DatabaseConnection &c) { return *c.fetchValue<qint64>(u"PRAGMA cache_size"_s); };
    // Getting 222 and not 111 also shows that the writer's own setup runs after the common one and
    // can override it.
    EXPECT_EQ(db->write(cacheSize), 222);
    EXPECT_EQ(db->read(cacheSize), 111);
}

TEST_F(DatabaseTest, LogIsCopiedIntoTheFileBesideTheWriter)
{
    DatabaseConfiguration configuration;
    configuration.copyLogBesideAt = 8;
    const QString path = dir.file(u"beside.sqlite"_s);
    // Looks at the main file alone, whose size does not include the log. Two 3000-byte blobs do
    // not fit in one 4096-byte page, so 64 rows need at least 64 pages, or 262144 bytes.
    const auto fileHoldsEveryRow = [&] { return QFileInfo(path).size() >= 64 * 4096; };
    const auto writeRows = [](Database &db) {
        db.write([](DatabaseConnection &c) { c.execute(u"CREATE TABLE page (x BLOB)"_s); });
        // A page of 4 KB per row, 8 rows a commit: the copy is asked for after
        // the first commit; SQLite's own copy (every 1,000 pages) and the
        // writer's (past 16 times 8) never come.
        for (int i = 0; i < 8; ++i) {
            db.write([](DatabaseConnection &c) {
                for (int row = 0; row < 8; ++row) c.execute(u"INSERT INTO page (x) VALUES (zeroblob(3000))"_s);
            });
        }
    };
    {
        const auto db = Database::open(path, configuration);
        writeRows(*db);
        QElapsedTimer waited;
        // The copy runs apart from the commits, so its end has to be polled for. The limit of 10
        // seconds turns a copy that never comes into a failure instead of a hang.
        waited.start();
        while (!fileHoldsEveryRow() && waited.elapsed() < 10000) QThread::msleep(5);
        EXPECT_TRUE(fileHoldsEveryRow()) << QFileInfo(path).size();
        EXPECT_EQ(count(*db, u"page"_s), 64);
    }
    // Closed while the copy may still run: nothing is lost.
    QFile::remove(path);
    {
        const auto db = Database::open(path, configuration);
        writeRows(*db);
    }
    // Checked without waiting, unlike above: once the database is closed, the file must already
    // hold everything.
    EXPECT_TRUE(fileHoldsEveryRow());
    EXPECT_EQ(count(*Database::open(path), u"page"_s), 64);
}

TEST_F(DatabaseTest, ObserverFiresAfterCommitsToItsTablesOnly)
{
    for (auto &[kind, db] : bothKinds()) {
        SCOPED_TRACE(kind);
        makeTables(*db);
        QList<qint64> seen;
        bool onMainThread = true;
        // The handle is declared after the variables its callback refers to and is therefore
        // destroyed before them.
        auto observation = db->observe(
            [](DatabaseConnection &c) { return *c.fetchValue<qint64>(u"SELECT count(*) FROM item"_s); },
            [&](qint64 n) {
                // The result is and-ed into the flag, so a single delivery on another thread is
                // remembered until the check at the end of the loop.
                onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                seen.append(n);
            });
        // The first value arrives without any write: the current count, 0.
        ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }, 5000));
        EXPECT_EQ(seen, QList<qint64>{0});

        db->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO other (x) VALUES (1)"_s); });
        // That something does not happen cannot be waited for, so the test leaves time for an
        // unwanted delivery to arrive before it looks.
        test::spin(150);
        EXPECT_EQ(seen.size(), 1) << "a write to another table re-ran the query";

        db->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES ('a')"_s); });
        ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 5000));
        test::spin(150);
        // The extra pause before this would let a second delivery for the same commit show up as a
        // third item.
        EXPECT_EQ(seen, (QList<qint64>{0, 1}));

        // A rolled-back write changes nothing and delivers nothing.
        EXPECT_ANY_THROW(db->write([](DatabaseConnection &c) {
            c.execute(u"INSERT INTO item (name) VALUES ('b')"_s);
            throw std::runtime_error("no");
        }));
        test::spin(150);
        EXPECT_EQ(seen.size(), 2);

        observation.cancel();
        db->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES ('c')"_s); });
        test::spin(150);
        EXPECT_EQ(seen.size(), 2) << "a cancelled observation delivered";
        EXPECT_TRUE(onMainThread);
    }
}

TEST_F(DatabaseTest, ObserverReportsFailingFetch)
{
    auto db = Database::inMemory();
    QString failure;
    int delivered = 0;
    auto observation = db->observe(
        [](DatabaseConnection &c) { return c.fetchValue<qint64>(u"SELECT count(*) FROM missing"_s); },
        [&](const std::optional<qint64> &) { ++delivered; },
        [&](const DatabaseError &error) { failure = error.message(); });
    // The query fails already on its first run, as the table does not exist, and the error goes to
    // the third callback instead of the value callback.
    ASSERT_TRUE(test::waitUntil([&] { return !failure.isEmpty(); }, 5000));
    EXPECT_EQ(failure, u"no such table: missing"_s);
    EXPECT_EQ(delivered, 0);

    // Until a fetch succeeds its tables are unknown, so any commit retries it.
    db->write([](DatabaseConnection &c) { c.execute(u"CREATE TABLE missing (x)"_s); });
    EXPECT_TRUE(test::waitUntil([&] { return delivered == 1; }, 5000));
}

TEST_F(DatabaseTest, MigrationsRunOnceInOrderAndFailuresAreRetried)
{
    const QString path = dir.file(u"migrated.sqlite"_s);
    QStringList ran;
    auto step = [&](const QString &name, const QString &sql) {
        // The name and the script are captured by value because the returned function outlives the
        // call to step. The name is noted before the script runs, so a migration that fails is
        // listed as well.
        return [&ran, name, sql](DatabaseConnection &c) {
            ran.append(name);
            c.executeScript(sql);
        };
    };
    // Builds the same three identifiers each time and varies only the script of v3, as if a broken
    // step had been corrected between two starts of a program.
    auto migrator = [&](bool brokenThird) {
        DatabaseMigrator m;
        m.registerMigration(u"v1"_s, step(u"v1"_s, u"CREATE TABLE a (x);"_s));
        m.registerMigration(u"v2"_s, step(u"v2"_s, u"CREATE TABLE b (x); INSERT INTO a VALUES (1);"_s));
        // The broken script creates its table before it fails, so there is something to roll back.
        m.registerMigration(u"v3"_s, step(u"v3"_s, brokenThird ? u"CREATE TABLE c (x); INSERT INTO nowhere VALUES (1);"_s
                                                                : u"CREATE TABLE c (x);"_s));
        return m;
    };

    {
        auto db = Database::open(path);
        EXPECT_THROW(migrator(true).migrate(*db), DatabaseError);
        EXPECT_EQ(ran, (QStringList{u"v1"_s, u"v2"_s, u"v3"_s}));
        // The migrations that came before the failing one stay applied, so they must be committed
        // separately and not as one large transaction.
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*db), (QStringList{u"v1"_s, u"v2"_s}));
        db->read([](DatabaseConnection &c) {
            EXPECT_TRUE(c.tableExists(u"b"_s));
            EXPECT_FALSE(c.tableExists(u"c"_s)) << "the failed migration left its table";
        });
    }
    ran.clear();
    {
        // The file is opened anew, so what has been applied must be known from the database itself
        // and not from memory.
        auto db = Database::open(path);
        migrator(false).migrate(*db);
        EXPECT_EQ(ran, QStringList{u"v3"_s});
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*db), (QStringList{u"v1"_s, u"v2"_s, u"v3"_s}));
        // The row comes from v2. A second run of that step would have failed on its CREATE TABLE,
        // and one row confirms that its insert took effect once.
        EXPECT_EQ(count(*db, u"a"_s), 1);
        ran.clear();
        migrator(false).migrate(*db);
        EXPECT_TRUE(ran.isEmpty());
    }
}

TEST_F(DatabaseTest, InMemoryDatabasesAreIndependent)
{
    auto one = Database::inMemory();
    auto two = Database::inMemory();
    makeTables(*one);
    one->write([](DatabaseConnection &c) { c.execute(u"INSERT INTO item (name) VALUES ('x')"_s); });
    EXPECT_EQ(count(*one), 1);
    EXPECT_FALSE(two->read([](DatabaseConnection &c) { return c.tableExists(u"item"_s); }));
}

// The targets start without any tables, so the counts succeed only if the schema is copied along
// with the rows.
TEST_F(DatabaseTest, BackupCopiesTheWholeDatabase)
{
    auto source = openFile();
    makeTables(*source);
    source->write([](DatabaseConnection &c) {
        for (int i = 0; i < 500; ++i) c.execute(u"INSERT INTO item (name) VALUES (?)"_s, u"name "_s + QString::number(i));
    });

    DatabaseConfiguration single;
    single.maximumReaders = 0;
    auto copies = {Database::open(dir.file(u"copy.sqlite"_s), single), Database::inMemory()};
    for (const auto &copy : copies) {
        source->backup(*copy);
        EXPECT_EQ(count(*copy), 500);
        // Ids start at 1 and the names at 0, so the last row, id 500, is "name 499".
        EXPECT_EQ(copy->read([](DatabaseConnection &c) {
            return *c.fetchValue<QString>(u"SELECT name FROM item WHERE id = 500"_s);
        }),
                  u"name 499"_s);
    }
    // The first connection to this file is still held by the list of copies, so this second
    // database shows that the rows can be read from the file and not only through the object that
    // received them.
    auto reopened = Database::open(dir.file(u"copy.sqlite"_s));
    EXPECT_EQ(count(*reopened), 500);
}

TEST_F(DatabaseTest, ValuesBindAndReadBackExactly)
{
    auto db = Database::inMemory();
    db->write([](DatabaseConnection &c) { c.execute(u"CREATE TABLE v (t TEXT, i INTEGER, r REAL, b BLOB)"_s); });

    // Holds a quote that would end a pasted literal, letters outside ASCII, an emoji that takes
    // two UTF-16 units, and a zero character that would cut the text short if its length were
    // found by searching for the end.
    const QString tricky = u"Robert'); DROP TABLE v;-- «Crème» 🎉 \u0000 end"_s;
    // The length is given because the first byte is zero, and a plain C string would come out
    // empty.
    const QByteArray bytes("\x00\x01\xff", 3);
    db->write([&](DatabaseConnection &c) {
        // The three rows differ in purpose: extreme and awkward values, then empty but present
        // values, then optionals with and without content.
        c.execute(u"INSERT INTO v VALUES (?, ?, ?, ?)"_s, tricky, std::numeric_limits<qint64>::min(), 0.1, bytes);
        c.execute(u"INSERT INTO v VALUES (?, ?, ?, ?)"_s, QString(), true, std::nullopt, QByteArray());
        c.execute(u"INSERT INTO v VALUES (?, ?, ?, ?)"_s, std::optional<QString>(), std::optional<int>(42),
                  std::optional<double>(), std::nullopt);
    });
    db->read([&](DatabaseConnection &c) {
        auto rows = c.query(u"SELECT t, i, r, b FROM v ORDER BY rowid"_s);
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value<QString>(u"t"), tricky);
        EXPECT_EQ(rows.value<qint64>(u"i"), std::numeric_limits<qint64>::min());
        EXPECT_EQ(rows.value<double>(u"r"), 0.1);
        EXPECT_EQ(rows.value<QByteArray>(u"b"), bytes);

        ASSERT_TRUE(rows.next());
        // Read as an optional because only that type can tell empty text from NULL; a plain
        // QString could not show the difference.
        EXPECT_EQ(rows.value<std::optional<QString>>(u"t"), QString()) << "a null QString is empty text, not NULL";
        EXPECT_EQ(rows.value<bool>(u"i"), true);
        EXPECT_EQ(rows.value<std::optional<double>>(u"r"), std::nullopt);
        EXPECT_EQ(rows.value<std::optional<QByteArray>>(u"b"), QByteArray()) << "an empty blob is not NULL";

        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value<std::optional<QString>>(u"t"), std::nullopt);
        EXPECT_EQ(rows.value<int>(u"i"), 42);
        try {
            // Only an optional can take NULL. The failed read leaves the cursor usable, as the
            // calls after it show.
            rows.value<QString>(u"t");
            ADD_FAILURE() << "NULL decoded as text";
        } catch (const DatabaseError &error) {
            EXPECT_EQ(error.code(), SQLITE_MISMATCH);
        }
        EXPECT_THROW(rows.value<QString>(u"missing"), DatabaseError);
        EXPECT_FALSE(rows.next());
    });

    // The column i holds the smallest qint64, 1 and 42, so the list 42, 1, 7 matches two rows and
    // 7 matches none.
    db->read([](DatabaseConnection &c) {
        // A list fills one `?` per item; a wrong count is refused before running.
        EXPECT_EQ(c.fetchValue<qint64>(u"SELECT count(*) FROM v WHERE i IN (?, ?, ?)"_s,
                                       DatabaseArguments{42, 1, 7}),
                  2);
        try {
            c.execute(u"SELECT ? + ?"_s, 1);
            ADD_FAILURE() << "a missing argument was accepted";
        } catch (const DatabaseError &error) {
            EXPECT_EQ(error.code(), SQLITE_RANGE);
        }
        // The same statement text running twice at once.
        auto outer = c.query(u"SELECT rowid FROM v ORDER BY rowid"_s);
        // Three outer rows times three inner rows make 9. If both cursors shared one prepared
        // statement, the inner loop would move or reset the outer one and the total would differ.
        int pairs = 0;
        while (outer.next()) {
            auto inner = c.query(u"SELECT rowid FROM v ORDER BY rowid"_s);
            while (inner.next()) ++pairs;
        }
        EXPECT_EQ(pairs, 9);
    });
}

TEST_F(DatabaseTest, FullTextTableFollowsItsContentTable)
{
    auto db = Database::inMemory();
    // The last field names the content table. The tokenizer option drops accents, which is why
    // "creme" and "brulee" can find "Crème Brûlée".
    const FTS5Table search{u"noteSearch"_s,
                           {{u"title"_s}, {u"body"_s}},
                           u"unicode61 remove_diacritics 2"_s,
                           {},
                           u"note"_s};
    db->write([&](DatabaseConnection &c) {
        c.execute(u"CREATE TABLE note (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, flag BOOLEAN)"_s);
        c.execute(u"INSERT INTO note VALUES ('1', 'Crème Brûlée', 'sugar', 0)"_s);
        // Created between the two inserts on purpose: row 1 is there beforehand and can be indexed
        // only by the rebuild, row 2 only by the trigger.
        search.create(c);
        c.execute(u"INSERT INTO note VALUES ('2', 'Soup', 'leeks', 0)"_s);
    });
    auto matches = [&](const QString &pattern) {
        return db->read([&](DatabaseConnection &c) {
            QStringList ids;
            // The join goes through rowid because the key of note is text, while a full-text row
            // is identified by an integer.
            auto rows = c.query(u"SELECT note.id FROM noteSearch JOIN note ON note.rowid = noteSearch.rowid "
                                u"WHERE noteSearch MATCH ? ORDER BY note.id"_s,
                                pattern);
            while (rows.next()) ids.append(rows.text(0));
            return ids;
        });
    };
    EXPECT_EQ(matches(u"creme"_s), QStringList{u"1"_s}); // indexed by the rebuild
    EXPECT_EQ(matches(u"leeks"_s), QStringList{u"2"_s}); // by the insert trigger
    db->write([](DatabaseConnection &c) {
        // Changes no indexed column, so row 1 must still be found afterwards. The next statement
        // replaces indexed text, whose old word must vanish as the new one appears.
        c.execute(u"UPDATE note SET flag = 1 WHERE id = '1'"_s);
        c.execute(u"UPDATE note SET body = 'onions' WHERE id = '2'"_s);
    });
    EXPECT_EQ(matches(u"creme"_s), QStringList{u"1"_s});
    EXPECT_TRUE(matches(u"leeks"_s).isEmpty());
    EXPECT_EQ(matches(u"onions"_s), QStringList{u"2"_s});
    db->write([](DatabaseConnection &c) { c.execute(u"DELETE FROM note WHERE id = '1'"_s); });
    EXPECT_TRUE(matches(u"brulee"_s).isEmpty());
    // Besides the number of triggers this fixes their exact names, since a trigger under another
    // name would not be counted.
    EXPECT_EQ(db->read([](DatabaseConnection &c) {
        return *c.fetchValue<qint64>(u"SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                                     u"('__noteSearch_ai', '__noteSearch_ad', '__noteSearch_au')"_s);
    }),
              3);
}

TEST_F(DatabaseTest, FullTextUpdateTriggerCanSkipUnchangedText)
{
    for (const bool onlyChanges : {false, true}) {
        SCOPED_TRACE(onlyChanges);
        auto db = Database::inMemory();
        FTS5Table search{u"noteSearch"_s, {{u"title"_s}, {u"body"_s}}, {}, {}, u"note"_s};
        search.reindexOnlyChanges = onlyChanges;
        db->write([&](DatabaseConnection &c) {
            c.execute(u"CREATE TABLE note (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, flag BOOLEAN)"_s);
            search.create(c);
            c.execute(u"INSERT INTO note VALUES ('1', 'Soup', 'leeks and potatoes', 0)"_s);
        });
        // noteSearch_data is the table in which FTS5 keeps its index, so new rows there show that
        // text was indexed again even though searches return the same result.
        auto segmentRows = [&] {
            return db->read([](DatabaseConnection &c) { return *c.fetchValue<qint64>(u"SELECT count(*) FROM noteSearch_data"_s); });
        };
        auto matches = [&](const QString &word) {
            return db->read([&](DatabaseConnection &c) {
                return *c.fetchValue<qint64>(u"SELECT count(*) FROM noteSearch WHERE noteSearch MATCH ?"_s, word);
            });
        };
        const qint64 before = segmentRows();
        // A write of every column that changes only the flag.
        db->write([](DatabaseConnection &c) {
            // Naming title and body in SET is enough to fire an UPDATE OF trigger on them, even
            // with equal values. Only a comparison of old and new text can avoid the work.
            c.execute(u"UPDATE note SET id = id, title = title, body = body, flag = 1 WHERE id = '1'"_s);
        });
        EXPECT_EQ(segmentRows() > before, !onlyChanges); // indexed again only without the option
        db->write([](DatabaseConnection &c) { c.execute(u"UPDATE note SET body = 'onions' WHERE id = '1'"_s); });
        // Title and body change in separate writes, so a comparison that looked at just one of the
        // columns would leave an old word in the index.
        db->write([](DatabaseConnection &c) { c.execute(u"UPDATE note SET title = 'Stew' WHERE id = '1'"_s); });
        EXPECT_EQ(matches(u"leeks"_s), 0);
        EXPECT_EQ(matches(u"soup"_s), 0);
        EXPECT_EQ(matches(u"onions"_s), 1);
        EXPECT_EQ(matches(u"stew"_s), 1);
        db->write([](DatabaseConnection &c) {
            // With rank 1 FTS5 also compares the index with the content table, and the statement
            // fails if they differ. This would reveal entries that the searches above do not
            // touch.
            EXPECT_NO_THROW(c.execute(u"INSERT INTO noteSearch (noteSearch, rank) VALUES ('integrity-check', 1)"_s));
        });
    }
}

} // namespace
