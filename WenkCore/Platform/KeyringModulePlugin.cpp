// The keyring module: loaded by SecretStore::system() when a locked note
// first needs its key.
#include "Platform/KeyringModule.h"

#include <QObject>

#include <qt6keychain/keychain.h>

namespace wenk {

namespace {

// Turns each call into one qtkeychain job; the outcome reaches `done` from the job's finished
// signal, not as a return value. The store has no fields, so calls share no state here.
class KeychainSecretStore : public SecretStore {
public:
    void read(const QString &service, const QString &key, ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        // The job deletes itself after finished, which is why no pointer to it is kept or freed
        // here.
        job->setAutoDelete(true);
        job->setKey(key);
        // Connected before start(), so the outcome cannot be missed. The lambda takes ownership of
        // `done`, which must outlive this call.
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            auto *reading = static_cast<QKeychain::ReadPasswordJob *>(finished);
            switch (reading->error()) {
            case QKeychain::NoError: return done(Read{Read::Status::found, reading->binaryData(), {}});
            // A missing item is an answer of its own, without error text; the remaining errors
            // become failed and carry qtkeychain's words.
            case QKeychain::EntryNotFound: return done(Read{Read::Status::notFound, {}, {}});
            default: return done(Read{Read::Status::failed, {}, reading->errorString()});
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

    void remove(const QString &service, const QString &key, RemoveDone done) override
    {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setAutoDelete(true);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            // Removing an item that is not there also succeeds, so a repeated remove reports no
            // error.
            if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
                done(std::nullopt);
            else
                done(finished->errorString());
        });
        job->start();
    }
};

} // namespace

class KeyringModulePlugin : public QObject, public KeyringModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.wenk.KeyringModule/1")
    Q_INTERFACES(wenk::KeyringModule)
public:
    SecretStore &store() override { return m_store; }

private:
    // Held by value, so the reference from store() is valid as long as the plugin object.
    KeychainSecretStore m_store;
};

} // namespace wenk

#include "KeyringModulePlugin.moc"
