#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace wenk {

// Secrets kept by the desktop's keyring, one item per service and key. All
// operations answer later, on the thread that asked, through its event loop:
// a keyring may first ask the user to unlock it.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    struct Read {
        enum class Status {
            found,    // `data` holds the item's bytes
            notFound, // the keyring answered that there is no such item
            failed,   // locked, refused, absent or failing: nothing is known
        };
        Status status = Status::failed;
        QByteArray data;
        QString error; // what went wrong, for `failed`
    };
    using ReadDone = std::function<void(Read)>;
    // Nothing on success, else what went wrong.
    using AddDone = std::function<void(std::optional<QString> error)>;

    virtual void read(const QString &service, const QString &key, ReadDone done) = 0;
    // Stores an item. A keyring may replace an item of the same service and
    // key: whoever adds reads first.
    virtual void add(const QString &service, const QString &key, const QString &label, const QByteArray &data,
                     AddDone done) = 0;
    // Deletes the item; an item that is not there counts as deleted.
    using RemoveDone = std::function<void(std::optional<QString> error)>;
    virtual void remove(const QString &service, const QString &key, RemoveDone done) = 0;

    // The desktop's Secret Service, through qtkeychain in the keyring
    // module, loaded at the first read or add. Never falls back to a plain
    // file; without the module every answer fails and says why.
    static SecretStore &system();
};

} // namespace wenk
