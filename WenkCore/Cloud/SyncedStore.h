#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace wenk {

class LocalStore;

// The synced library's database ("Synced.sqlite" in the data folder) as the
// kitchen's caches reach it: opened on the first call, also while sync is
// off, and the same object on every later call. A failed opening gives
// nothing, logs, sets the notice and is tried again at the next call. The
// sync controller keeps the process's one (SyncController::store()). Main
// thread only.
class SyncedStore : public QObject {
    Q_OBJECT
public:
    // Opens the database or throws the reason.
    using Opener = std::function<std::shared_ptr<LocalStore>()>;

    explicit SyncedStore(Opener opener, QObject *parent = nullptr);

    // The open database, opening it on the first call; nothing when opening
    // failed (asked again next time).
    std::shared_ptr<LocalStore> store();

    // "Couldn’t open the synced library: " and the reason, after a failure;
    // empty once the database is open.
    const QString &notice() const { return m_notice; }

Q_SIGNALS:
    void noticeChanged();

private:
    Opener m_opener;
    std::shared_ptr<LocalStore> m_store;
    QString m_notice;
};

} // namespace wenk
