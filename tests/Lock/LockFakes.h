#pragma once

#include "Lock/Authenticator.h"
#include "Platform/SecretStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <functional>

namespace wenk::test {

// Answers on a later turn of the event loop, as the real ones do.
inline void later(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// A keyring in memory: items by service, one service made to fail on
// request, every call counted. Adding over an item fails, as the system's
// keyring would only after replacing it.
class FakeSecretStore : public SecretStore {
public:
    QHash<QString, QByteArray> items;   // by service
    QHash<QString, QString> failing;    // service → error, for reads
    std::optional<QString> addFailure;  // every add fails with this
    // Put in place on the read with this number (from 1): another process
    // storing a key meanwhile.
    int appearOnRead = 0;
    QByteArray appearing;
    int reads = 0;
    QStringList added; // services

    void read(const QString &service, const QString &, ReadDone done) override
    {
        ++reads;
        if (reads == appearOnRead) items.insert(service, appearing);
        Read result;
        if (failing.contains(service)) {
            result.error = failing.value(service);
        } else if (items.contains(service)) {
            result.status = Read::Status::found;
            result.data = items.value(service);
        } else {
            result.status = Read::Status::notFound;
        }
        later([done = std::move(done), result] { done(result); });
    }

    void add(const QString &service, const QString &, const QString &, const QByteArray &data, AddDone done) override
    {
        std::optional<QString> error = addFailure;
        if (!error && items.contains(service)) error = QStringLiteral("exists");
        if (!error) {
            items.insert(service, data);
            added.append(service);
        }
        later([done = std::move(done), error] { done(error); });
    }

    void remove(const QString &service, const QString &, RemoveDone done) override
    {
        std::optional<QString> error = addFailure;
        if (!error) items.remove(service);
        later([done = std::move(done), error] { done(error); });
    }
};

// Says yes or no as told, remembering each reason; `before` runs just
// before the answer, while the prompt would be showing.
class FakeAuthenticator : public Authenticator {
public:
    bool answer = true;
    QStringList reasons;
    std::function<void()> before;

    void authenticate(const QString &reason, std::function<void(bool)> then) override
    {
        reasons.append(reason);
        later([this, then = std::move(then)] {
            if (before) std::exchange(before, {})();
            then(answer);
        });
    }
};

} // namespace wenk::test
