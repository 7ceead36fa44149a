#include "Platform/SecretStore.h"

#include <qt6keychain/keychain.h>

namespace wenk {

namespace {

class KeychainSecretStore : public SecretStore {
public:
    void read(const QString &service, const QString &key, ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setAutoDelete(true);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            auto *reading = static_cast<QKeychain::ReadPasswordJob *>(finished);
            Read result;
            switch (reading->error()) {
            case QKeychain::NoError:
                result.status = Read::Status::found;
                result.data = reading->binaryData();
                break;
            case QKeychain::EntryNotFound:
                result.status = Read::Status::notFound;
                break;
            default:
                result.status = Read::Status::failed;
                result.error = reading->errorString();
                break;
            }
            done(std::move(result));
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
