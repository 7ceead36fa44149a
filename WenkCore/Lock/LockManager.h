#pragma once

#include "Lock/LockedBox.h"
#include "Model/LockedText.h"
#include "Model/Note.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>

namespace wenk {

class Authenticator;
class NoteStore;
class SecretStore;

// Locked notes: locking a note (its body sealed into its own text), opening
// it for the session, freeing it of its lock, saving edits of an open note,
// and closing every open note again after a time away or when the screens
// lock. Plain bodies live only here, in memory; the store only ever sees
// sealed texts. Everything runs on the main thread.
class LockManager : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView lockSymbol = LockedText::lockSymbol;
    static constexpr QStringView lockPrefix = LockedText::lockPrefix;
    static constexpr QStringView legacyLockPrefix = LockedText::legacyLockPrefix;
    // The keyring item of the note key, and the one Plavo wrote (read only).
    static constexpr QStringView keyService = u"fm.dask.wenkhalvira.lock";
    static constexpr QStringView legacyKeyService = u"app.plavo.notes.lock";
    static constexpr QStringView keyAccount = u"note-encryption-key";
    static constexpr QStringView keyLabel = u"Wenk Halvira locked notes";
    static constexpr QStringView relockMinutesKey = u"relockMinutes";

    static bool isLockedText(QStringView text) { return LockedText::isLockedText(text); }
    static QString lockedTitle(QStringView text) { return LockedText::lockedTitle(text); }

    using Alert = std::function<void(const QString &message, const QString &informative)>;
    struct Services {
        NoteStore *store = nullptr;              // NoteStore::shared() when null
        SecretStore *secrets = nullptr;          // SecretStore::system() when null
        Authenticator *authenticator = nullptr;  // none: every request beeps and is refused
        Alert alert;                             // Platform::alert when empty
    };

    // The application's one manager, made on first use; it follows the
    // application's activity and the screens' locking from then on.
    static LockManager &shared();

    explicit LockManager(const Services &services, QObject *parent = nullptr);
    ~LockManager() override;

    void setAuthenticator(Authenticator *authenticator) { m_services.authenticator = authenticator; }
    void setAlert(Alert alert) { m_services.alert = std::move(alert); }

    // The open notes and their plain bodies.
    const QHash<QUuid, QString> &unlocked() const { return m_unlocked; }
    bool isUnlocked(const QUuid &id) const { return m_unlocked.contains(id); }
    // The key never syncs here: it lives in this computer's keyring only.
    bool keySyncsWithICloud() const { return false; }

    // Each asks the user first; a refusal changes nothing and says nothing.
    void lock(const Note &note);
    void unlock(const Note &note);
    void removeLock(const Note &note);
    // Keeps `body` as the open note's text and writes it sealed. When that
    // fails the body stays here, the user is told once, and the next edit
    // (or lockAll) tries again.
    void saveUnlockedEdit(const QUuid &id, const QString &body);
    // Closes every open note, except one whose latest edit has not reached
    // the store sealed (it is tried once more first).
    void lockAll();
    // Arms the relock relockInterval() from now (nothing when no note is
    // open); cancelRelock disarms it.
    void scheduleRelock();
    void cancelRelock();
    // "relockMinutes" × 60; 300 when absent or not a number.
    double relockInterval() const;
    // Milliseconds until the armed relock; -1 when none is armed.
    int relockRemainingMs() const;

    // The note key: from memory, the keyring, Plavo's item, or new. `ready`
    // or `failed` runs once, later when the keyring must be asked.
    void key(std::function<void()> ready, std::function<void(const LockError &)> failed);
    bool hasKey() const { return !m_key.isEmpty(); }
    // Sealing and opening with the key in memory; throw LockError (without
    // a key, LockKeyringError).
    QString seal(const QString &body, const QString &title) const;
    QString open(QStringView text) const;

    // Forgets the key and every open body, overwriting them (at exit).
    void wipe();

Q_SIGNALS:
    // A note was opened or closed, or an open note's body changed (also by
    // the edit being saved: a view showing that body has it already).
    void unlockedChanged();

private:
    NoteStore &store() const;
    SecretStore &secrets() const;
    void authenticate(const QString &reason, std::function<void(bool)> then);
    void alert(const QString &message, const QString &informative) const;
    // The note's current text in the store; none when the note or its text is gone.
    std::optional<QString> currentText(const QUuid &id) const;
    // Writes `text` for the note; whether the store now holds it.
    bool write(const QUuid &id, const QString &text, bool touch);
    // Seals the open body of `id` and writes it; whether it reached the store.
    bool sealOpenBody(const QUuid &id, QString *failure);
    void setBody(const QUuid &id, const QString &body);
    void dropBody(const QUuid &id);

    // The steps of the key lookup.
    void readCurrentKey();
    void readLegacyKey();
    void storeKey(QByteArray key, bool fromLegacy);
    void keyFound(QByteArray key);
    void keyFailed(const LockError &error);

    Services m_services;
    QHash<QUuid, QString> m_unlocked;
    QSet<QUuid> m_unsaved;     // open notes whose latest body is not in the store
    QSet<QUuid> m_toldUnsaved; // ... and whose user has been told so
    QByteArray m_key;
    struct KeyWaiter {
        std::function<void()> ready;
        std::function<void(const LockError &)> failed;
    };
    QList<KeyWaiter> m_keyWaiters; // not empty while a lookup runs
    QTimer m_relock;
};

} // namespace wenk
