#include "Platform/SecretStore.h"

#include "Platform/KeyringModule.h"
#include "Platform/Modules.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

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

// The keyring module's store, loaded when first asked; without the module
// every answer is a failure that says so.
class ModuleSecretStore : public SecretStore {
public:
    void read(const QString &service, const QString &key, ReadDone done) override
    {
        QString error;
        SecretStore *keyring = this->keyring(&error);
        if (!keyring) return later([done = std::move(done), error] { done(failure(error)); });
        keyring->read(service, key, [service, key, done = std::move(done)](Read read) {
            if (read.status == Read::Status::notFound) return confirmAbsent(service, key, done);
            done(std::move(read));
        });
    }

    void add(const QString &service, const QString &key, const QString &label, const QByteArray &data,
             AddDone done) override
    {
        QString error;
        SecretStore *keyring = this->keyring(&error);
        if (!keyring) return later([done = std::move(done), error] { done(error); });
        keyring->add(service, key, label, data, std::move(done));
    }

    void remove(const QString &service, const QString &key, RemoveDone done) override
    {
        QString error;
        SecretStore *keyring = this->keyring(&error);
        if (!keyring) return later([done = std::move(done), error] { done(error); });
        keyring->remove(service, key, std::move(done));
    }

private:
    static SecretStore *keyring(QString *error)
    {
        auto *module = Modules::interface<KeyringModule>(u"keyring"_s, error);
        return module ? &module->store() : nullptr;
    }

    // Answers come through the event loop, as the keyring's would.
    static void later(std::function<void()> step)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
    }
};

} // namespace

SecretStore &SecretStore::system()
{
    static ModuleSecretStore store;
    return store;
}

} // namespace wenk
