#include "Platform/Database.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace detail {

struct ObservationState {
    std::weak_ptr<Database> database;
    std::function<std::function<void()>(DatabaseConnection &)> fetch;
    std::function<void(const DatabaseError &)> onError;
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    bool running = false; // a fetch is queued or running
    bool dirty = false;   // a commit came while it ran: run once more
    // The tables the last fetch read; unknown before the first one succeeds,
    // and then every commit counts.
    std::optional<QSet<QString>> region;
};

struct DatabaseState {
    QString path;
    DatabaseConfiguration configuration;
    bool single = false;

    // Declared before the readers so that it closes last and checkpoints the log.
    std::unique_ptr<DatabaseConnection> writer;

    // The writer's turns, handed out in the order they were asked for.
    std::mutex writerMutex;
    std::condition_variable writerTurn;
    quint64 nextTicket = 0;
    quint64 serving = 0;

    std::mutex readerMutex;
    std::condition_variable readerFree;
    std::vector<std::unique_ptr<DatabaseConnection>> readers;
    std::vector<DatabaseConnection *> idleReaders;

    std::mutex observersMutex;
    std::vector<std::weak_ptr<ObservationState>> observers;

    // Copies the log into the file beside the writer (copyLogBesideAt).
    // Declared last, so its thread ends before any connection closes.
    struct LogCopier {
        std::mutex mutex;
        // Held while a copy runs: SQLite refuses a second checkpoint at
        // once rather than waiting, so a full one (checkpoint()) takes turns.
        std::mutex copying;
        std::condition_variable wake;
        bool wanted = false;
        bool stopping = false;
        std::thread thread; // started by the first copy asked for
        ~LogCopier()
        {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake.notify_all();
            if (thread.joinable()) thread.join();
        }
    } logCopier;

    std::unique_ptr<DatabaseConnection> connect(bool writer);
    void copyLogBeside();
    void copyLogs();
};

} // namespace detail

using detail::DatabaseState;
using detail::ObservationState;

namespace {

// SQLite's memory statistics take one process-wide lock on every
// allocation, which serializes readers on different threads. They can only
// be turned off before SQLite starts, and any first use starts it (the
// search index makes a new file by hand before opening it here): so it is
// done as the program loads.
[[maybe_unused]] const int memoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// The databases whose blocks the current thread is inside.
thread_local std::vector<const void *> activeBlocks;

class ActiveBlock {
public:
    explicit ActiveBlock(const void *database) : m_database(database)
    {
        if (std::find(activeBlocks.begin(), activeBlocks.end(), database) != activeBlocks.end()) {
            throw DatabaseError(SQLITE_MISUSE,
                                u"a database access was started inside another access to the same database"_s);
        }
        activeBlocks.push_back(database);
    }
    ~ActiveBlock()
    {
        auto it = std::find(activeBlocks.rbegin(), activeBlocks.rend(), m_database);
        if (it != activeBlocks.rend()) activeBlocks.erase(std::next(it).base());
    }
    ActiveBlock(const ActiveBlock &) = delete;
    ActiveBlock &operator=(const ActiveBlock &) = delete;

private:
    const void *m_database;
};

class WriterTurn {
public:
    explicit WriterTurn(DatabaseState &state) : m_state(state)
    {
        std::unique_lock lock(state.writerMutex);
        const quint64 ticket = state.nextTicket++;
        state.writerTurn.wait(lock, [&] { return state.serving == ticket; });
    }
    ~WriterTurn()
    {
        {
            std::lock_guard lock(m_state.writerMutex);
            ++m_state.serving;
        }
        m_state.writerTurn.notify_all();
    }
    WriterTurn(const WriterTurn &) = delete;
    WriterTurn &operator=(const WriterTurn &) = delete;

private:
    DatabaseState &m_state;
};

void rollback(DatabaseConnection &db)
{
    if (!sqlite3_get_autocommit(db.handle())) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// MARK: - Connections

class ReaderLease {
public:
    explicit ReaderLease(DatabaseState &state) : m_state(state)
    {
        std::unique_lock lock(state.readerMutex);
        for (;;) {
            if (!state.idleReaders.empty()) {
                m_connection = state.idleReaders.back();
                state.idleReaders.pop_back();
                return;
            }
            if (int(state.readers.size()) < state.configuration.maximumReaders) {
                state.readers.push_back(state.connect(false));
                m_connection = state.readers.back().get();
                return;
            }
            state.readerFree.wait(lock);
        }
    }
    ~ReaderLease()
    {
        {
            std::lock_guard lock(m_state.readerMutex);
            m_state.idleReaders.push_back(m_connection);
        }
        m_state.readerFree.notify_one();
    }
    ReaderLease(const ReaderLease &) = delete;
    ReaderLease &operator=(const ReaderLease &) = delete;

    DatabaseConnection &connection() { return *m_connection; }

private:
    DatabaseState &m_state;
    DatabaseConnection *m_connection = nullptr;
};

// After each commit of the writer: asks for the log to be copied beside it
// once it is long enough, and copies it itself when it grew far beyond.
int logCommitted(void *context, sqlite3 *db, const char *name, int pages)
{
    auto *state = static_cast<DatabaseState *>(context);
    const int at = state->configuration.copyLogBesideAt;
    if (pages >= at) state->copyLogBeside();
    // PASSIVE, as SQLite's own automatic copy: it stops at readers of older
    // states, and at once when the thread beside is copying.
    if (pages >= 16 * at) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

} // namespace

void detail::DatabaseState::copyLogBeside()
{
    {
        std::lock_guard lock(logCopier.mutex);
        logCopier.wanted = true;
        if (!logCopier.thread.joinable()) logCopier.thread = std::thread([this] { copyLogs(); });
    }
    logCopier.wake.notify_one();
}

void detail::DatabaseState::copyLogs()
{
    std::unique_lock lock(logCopier.mutex);
    for (;;) {
        logCopier.wake.wait(lock, [&] { return logCopier.wanted || logCopier.stopping; });
        if (logCopier.stopping) return;
        logCopier.wanted = false;
        lock.unlock();
        // On a reader outside any transaction, so the writer goes on;
        // PASSIVE copies what no reader still needs from the log, and the
        // writer starts the log afresh once all of it is copied. A failure
        // leaves the pages in the log for the next copy.
        try {
            ReaderLease lease(*this);
            sqlite3 *db = lease.connection().handle();
            // A connection that has read nothing yet has not opened the log.
            sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
            std::lock_guard copying(logCopier.copying);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } catch (const DatabaseError &) {
        }
        lock.lock();
    }
}

std::unique_ptr<DatabaseConnection> detail::DatabaseState::connect(bool writer)
{
    DatabaseState &state = *this;
    // Each connection is used by one thread at a time, which the blocks
    // guarantee, so SQLite's own mutexes are not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (writer) flags |= SQLITE_OPEN_CREATE;
    std::unique_ptr<DatabaseConnection> db(new DatabaseConnection(state.path, flags));
    sqlite3_busy_timeout(db->handle(), state.configuration.busyTimeoutMs);
    db->execute(state.configuration.foreignKeys ? u"PRAGMA foreign_keys = ON"_s : u"PRAGMA foreign_keys = OFF"_s);
    if (writer && !state.single) {
        const auto mode = db->fetchValue<QString>(u"PRAGMA journal_mode = WAL"_s);
        if (mode != u"wal"_s) {
            throw DatabaseError(SQLITE_CANTOPEN, u"could not turn on the write-ahead log ("_s + state.path + u')');
        }
    }
    if (state.configuration.prepareConnection) state.configuration.prepareConnection(*db);
    if (writer && state.configuration.prepareWriter) state.configuration.prepareWriter(*db);
    if (!writer) db->execute(u"PRAGMA query_only = ON"_s);
    return db;
}

// MARK: - Database

Database::Database(std::unique_ptr<DatabaseState> state) : d(std::move(state)) {}

Database::~Database() = default;

std::shared_ptr<Database> Database::open(const QString &path, DatabaseConfiguration configuration)
{
    auto state = std::make_unique<DatabaseState>();
    state->path = path;
    state->single = configuration.maximumReaders <= 0;
    state->configuration = std::move(configuration);
    state->writer = state->connect(true);
    if (!state->single && state->configuration.copyLogBesideAt > 0)
        sqlite3_wal_hook(state->writer->handle(), logCommitted, state.get());
    return std::shared_ptr<Database>(new Database(std::move(state)));
}

std::shared_ptr<Database> Database::inMemory(DatabaseConfiguration configuration)
{
    configuration.maximumReaders = 0;
    return open(u":memory:"_s, std::move(configuration));
}

QString Database::path() const
{
    return d->path;
}

void Database::runBlock(bool writing, const std::function<void(DatabaseConnection &)> &block)
{
    ActiveBlock active(this);

    if (writing || d->single) {
        DatabaseConnection::Changes changes;
        {
            WriterTurn turn(*d);
            DatabaseConnection &db = *d->writer;
            // A read on the only connection must not write either.
            struct ReadOnly {
                DatabaseConnection *db;
                ~ReadOnly()
                {
                    if (db) sqlite3_exec(db->handle(), "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
                }
            } readOnly{writing ? nullptr : &db};
            if (!writing) db.execute(u"PRAGMA query_only = ON"_s);

            db.discardChanges();
            db.execute(writing ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
            try {
                block(db);
                db.execute(u"COMMIT"_s);
            } catch (...) {
                rollback(db);
                db.discardChanges();
                throw;
            }
            changes = db.takeChanges();
        }
        if (changes.schema || !changes.tables.isEmpty()) notifyObservers(changes.tables, changes.schema);
        return;
    }

    ReaderLease lease(*d);
    DatabaseConnection &db = lease.connection();
    db.execute(u"BEGIN"_s);
    try {
        // A deferred transaction takes its snapshot at its first read: take
        // it now, so the whole block sees the state of its beginning.
        db.query(u"SELECT rootpage FROM sqlite_master LIMIT 1"_s).next();
        block(db);
        db.execute(u"COMMIT"_s);
    } catch (...) {
        rollback(db);
        throw;
    }
}

void Database::backup(Database &destination)
{
    if (&destination == this) throw DatabaseError(SQLITE_MISUSE, u"a database cannot be backed up into itself"_s);
    ActiveBlock source(this);
    ActiveBlock target(&destination);

    auto copy = [&](DatabaseConnection &from) {
        WriterTurn turn(*destination.d);
        sqlite3 *to = destination.d->writer->handle();
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from.handle(), "main");
        if (!backup) throw DatabaseError(sqlite3_extended_errcode(to), QString::fromUtf8(sqlite3_errmsg(to)));
        const int step = sqlite3_backup_step(backup, -1);
        const int finish = sqlite3_backup_finish(backup);
        if (finish != SQLITE_OK)
            throw DatabaseError(sqlite3_extended_errcode(to), QString::fromUtf8(sqlite3_errmsg(to)));
        if (step != SQLITE_DONE) throw DatabaseError(step, QString::fromUtf8(sqlite3_errstr(step)));
    };
    if (d->single) {
        WriterTurn turn(*d);
        copy(*d->writer);
    } else {
        ReaderLease lease(*d);
        copy(lease.connection());
    }
    destination.notifyObservers({}, true);
}

void Database::checkpoint()
{
    ActiveBlock active(this);
    WriterTurn turn(*d);
    std::lock_guard copying(d->logCopier.copying);
    sqlite3 *db = d->writer->handle();
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        throw DatabaseError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// MARK: - Observation

DatabaseObservation::DatabaseObservation(std::shared_ptr<ObservationState> state) : m_state(std::move(state)) {}

DatabaseObservation &DatabaseObservation::operator=(DatabaseObservation &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

DatabaseObservation::~DatabaseObservation()
{
    cancel();
}

void DatabaseObservation::cancel()
{
    if (m_state) m_state->cancelled = true;
    m_state.reset();
}

bool DatabaseObservation::isActive() const
{
    return m_state && !m_state->cancelled;
}

DatabaseObservation Database::startObservation(std::function<std::function<void()>(DatabaseConnection &)> fetch,
                                               std::function<void(const DatabaseError &)> onError)
{
    Q_ASSERT_X(QCoreApplication::instance(), "Database::observe", "observations deliver on the main thread");
    auto state = std::make_shared<ObservationState>();
    state->database = weak_from_this();
    state->fetch = std::move(fetch);
    state->onError = std::move(onError);
    {
        // Registered before the first fetch begins, so no commit can slip between.
        std::lock_guard lock(d->observersMutex);
        std::erase_if(d->observers, [](const auto &weak) { return weak.expired(); });
        d->observers.push_back(state);
    }
    schedule(state);
    return DatabaseObservation(state);
}

void Database::notifyObservers(const QSet<QString> &tables, bool everything)
{
    std::vector<std::shared_ptr<ObservationState>> live;
    {
        std::lock_guard lock(d->observersMutex);
        std::erase_if(d->observers, [&](const auto &weak) {
            auto observation = weak.lock();
            if (!observation || observation->cancelled) return true;
            live.push_back(std::move(observation));
            return false;
        });
    }
    for (const auto &observation : live) {
        bool touched;
        {
            std::lock_guard lock(observation->mutex);
            touched = everything || !observation->region || observation->region->intersects(tables);
        }
        if (touched) schedule(observation);
    }
}

void Database::schedule(const std::shared_ptr<ObservationState> &observation)
{
    {
        std::lock_guard lock(observation->mutex);
        if (observation->running) {
            observation->dirty = true;
            return;
        }
        observation->running = true;
    }
    QThreadPool::globalInstance()->start([observation] {
        if (auto database = observation->database.lock()) {
            database->runObservation(observation);
        } else {
            std::lock_guard lock(observation->mutex);
            observation->running = false;
        }
    });
}

void Database::runObservation(const std::shared_ptr<ObservationState> &observation)
{
    for (;;) {
        {
            std::lock_guard lock(observation->mutex);
            observation->dirty = false;
            if (observation->cancelled) {
                observation->running = false;
                return;
            }
        }
        QSet<QString> region;
        std::function<void()> deliver;
        std::optional<DatabaseError> error;
        try {
            runBlock(false, [&](DatabaseConnection &db) {
                struct Tracking {
                    DatabaseConnection &db;
                    ~Tracking() { db.trackReads(nullptr); }
                } tracking{db};
                db.trackReads(&region);
                deliver = observation->fetch(db);
            });
        } catch (const DatabaseError &failure) {
            error = failure;
        } catch (const std::exception &failure) {
            error = DatabaseError(SQLITE_ERROR, QString::fromUtf8(failure.what()));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [observation, deliver = std::move(deliver), error] {
                if (observation->cancelled) return;
                if (!error) deliver();
                else if (observation->onError) observation->onError(*error);
            },
            Qt::QueuedConnection);
        {
            std::lock_guard lock(observation->mutex);
            if (!error) observation->region = std::move(region);
            if (!observation->dirty || observation->cancelled) {
                observation->running = false;
                return;
            }
        }
    }
}

} // namespace wenk
