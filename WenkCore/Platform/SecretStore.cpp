#include "Platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using Read = SecretStore::Read;

Read failure(const QString &error)
{
    Read read;
    read.error = error;
    return read;
}

// qtkeychain reads an item in a locked collection that the user did not
// unlock as no item at all. Before that answer counts, the Secret Service is
// asked whether such an item exists, unlocked or locked: a key must never be
// made over one that merely could not be read. A desktop without a Secret
// Service (another backend answered) is taken at its word.
void confirmAbsent(const QString &service, const QString &key, const SecretStore::ReadDone &done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return done(failure(u"There is no session bus."_s));
    using Attributes = QMap<QString, QString>;
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                       u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    call << QVariant::fromValue(Attributes{{u"user"_s, key}, {u"server"_s, service}});
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *answer;
        if (reply.isError()) {
            if (reply.error().type() == QDBusError::ServiceUnknown) return done(Read{Read::Status::notFound, {}, {}});
            return done(failure(reply.error().message()));
        }
        if (!reply.argumentAt<1>().isEmpty()) return done(failure(u"The keyring is locked."_s));
        if (!reply.argumentAt<0>().isEmpty()) return done(failure(u"The keyring holds the key but didn’t give it."_s));
        done(Read{Read::Status::notFound, {}, {}});
    });
}

class KeychainSecretStore : public SecretStore {
public:
    void read(const QString &service, const QString &key, ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setAutoDelete(true);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [service, key, done = std::move(done)](QKeychain::Job *finished) {
                             auto *reading = static_cast<QKeychain::ReadPasswordJob *>(finished);
                             switch (reading->error()) {
                             case QKeychain::NoError:
                                 return done(Read{Read::Status::found, reading->binaryData(), {}});
                             case QKeychain::EntryNotFound:
                                 return confirmAbsent(service, key, done);
                             default:
                                 return done(failure(reading->errorString()));
                             }
                         });
        job->start();
    }

    void add(const QString &service, const QString &key, const QString &, const QByteArray &data,
             AddDone done) override
    {
        // qtkeychain names the item itself; the label is not ours to set.
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setAutoDelete(true);
        job->setKey(key);
        job->setBinaryData(data);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            if (finished->error() == QKeychain::NoError) done(std::nullopt);
            else done(finished->errorString());
        });
        job->start();
    }
};

} // namespace

SecretStore &SecretStore::system()
{
    static KeychainSecretStore store;
    return store;
}

} // namespace wenk
