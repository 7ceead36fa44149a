#pragma once

#include "Platform/DatabaseConnection.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace wenk {

struct DatabaseConfiguration {
    // Connections that read beside the writer (write-ahead log). 0 makes a
    // single connection on which reads and writes take turns.
    int maximumReaders = 5;
    bool foreignKeys = true;
    int busyTimeoutMs = 5000;
    // Runs on every new connection, after the layer's own settings (pragmas).
    std::function<void(DatabaseConnection &)> prepareConnection;
    // Runs on the writing connection only, after prepareConnection.
    std::function<void(DatabaseConnection &)> prepareWriter;
    // When above 0, the writer does not copy the write-ahead log into the
    // file itself after its commits: once the log holds this many pages, a
    // thread of the database's own copies it beside the writer (a copy waits
    // for the disk twice), and the writer copies it only when the log has
    // grown to 16 times as many (the copies beside it cannot keep up).
    int copyLogBesideAt = 0;
};

namespace detail {
struct DatabaseState;
struct ObservationState;
} // namespace detail

// The handle of a running observation; cancelling or dropping it stops the
// deliveries (none arrives on the main thread after cancel() returns there).
class DatabaseObservation {
public:
    DatabaseObservation() = default;
    explicit DatabaseObservation(std::shared_ptr<detail::ObservationState> state);
    DatabaseObservation(DatabaseObservation &&) noexcept = default;
    DatabaseObservation &operator=(DatabaseObservation &&other) noexcept;
    ~DatabaseObservation();

    void cancel();
    bool isActive() const;

private:
    std::shared_ptr<detail::ObservationState> m_state;
};

// One SQLite database: a single serialized writer and, for a file, a small
// pool of readers on the write-ahead log. Every access is a block:
//
//   write: one transaction; it commits when the block returns and rolls back
//          when the block throws. Writes run one at a time, first come first
//          served.
//   read:  sees every transaction committed before it began and nothing of a
//          write still running; reads run beside each other and beside a write.
//
// Both run on the calling thread and wait as needed. A block may not start
// another block of the same database: that throws (rather than waiting for
// itself). Safe to use from any thread.
class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens (creating when absent) the database file.
    static std::shared_ptr<Database> open(const QString &path, DatabaseConfiguration configuration = {});
    // A new private in-memory database with one connection.
    static std::shared_ptr<Database> inMemory(DatabaseConfiguration configuration = {});

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    QString path() const;

    template <typename Block>
    auto write(Block &&block) -> std::invoke_result_t<Block &, DatabaseConnection &>
    {
        return run(true, block);
    }

    template <typename Block>
    auto read(Block &&block) -> std::invoke_result_t<Block &, DatabaseConnection &>
    {
        return run(false, block);
    }

    // Copies the whole database into `destination` (online backup, all pages in one step).
    void backup(Database &destination);

    // Copies the write-ahead log into the file and empties the log, waiting
    // (up to the busy timeout) for readers of older states to finish.
    void checkpoint();

    // Runs `fetch` (a read block) now and again after every commit that
    // changed a table it read, and hands each result to `onChange` on the
    // main thread; a failing fetch goes to `onError` there. Commits that come
    // while a fetch runs are folded into one more run.
    template <typename Fetch, typename OnChange>
    [[nodiscard]] DatabaseObservation observe(Fetch fetch, OnChange onChange,
                                              std::function<void(const DatabaseError &)> onError = {})
    {
        using Value = std::decay_t<std::invoke_result_t<Fetch &, DatabaseConnection &>>;
        auto run = [fetch = std::move(fetch), onChange = std::move(onChange)](
                       DatabaseConnection &db) mutable -> std::function<void()> {
            auto value = std::make_shared<Value>(fetch(db));
            return [onChange, value] { onChange(*value); };
        };
        return startObservation(std::move(run), std::move(onError));
    }

private:
    Database(std::unique_ptr<detail::DatabaseState> state);

    template <typename Block>
    auto run(bool writing, Block &block) -> std::invoke_result_t<Block &, DatabaseConnection &>
    {
        using Result = std::invoke_result_t<Block &, DatabaseConnection &>;
        if constexpr (std::is_void_v<Result>) {
            runBlock(writing, [&](DatabaseConnection &db) { block(db); });
        } else {
            std::optional<Result> result;
            runBlock(writing, [&](DatabaseConnection &db) { result.emplace(block(db)); });
            return std::move(*result);
        }
    }

    void runBlock(bool writing, const std::function<void(DatabaseConnection &)> &block);
    DatabaseObservation startObservation(std::function<std::function<void()>(DatabaseConnection &)> fetch,
                                         std::function<void(const DatabaseError &)> onError);
    void notifyObservers(const QSet<QString> &tables, bool everything);
    void schedule(const std::shared_ptr<detail::ObservationState> &observation);
    void runObservation(const std::shared_ptr<detail::ObservationState> &observation);

    std::unique_ptr<detail::DatabaseState> d;
};

} // namespace wenk
