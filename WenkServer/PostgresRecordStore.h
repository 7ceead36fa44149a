#pragma once

#include "Records/RecordStore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace wenk {

// The record store in a PostgreSQL database (libpq), for a server many users
// share; several server processes may serve one database. Writes lock the
// rows of the zones they touch, so a zone's change numbers follow commit
// order; a commit that changed records sends one NOTIFY, which the listener
// of every process hands to `onNotify` (coalesced). Sealing at rest as in
// the SQLite store.
class PostgresRecordStore : public RecordStore {
public:
    // `connection`: a libpq connection string or "postgresql://…" address.
    // Throws wenk::Error when the database cannot be reached or set up.
    static std::shared_ptr<PostgresRecordStore> open(const QString &connection, const QByteArray &key);
    ~PostgresRecordStore() override;

    void write(const std::function<void(RecordTransaction &)> &block) override;
    void read(const std::function<void(RecordTransaction &)> &block) override;

    // Starts the listener: `onNotify` runs on its thread after commits of
    // any process, once for however many arrived together.
    void listen(std::function<void()> onNotify);
    // Ends the listener (before what `onNotify` touches goes away).
    void stopListening();

    struct State;

private:
    explicit PostgresRecordStore(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace wenk
