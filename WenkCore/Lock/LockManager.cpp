/*
 * Keeps the plain bodies of open notes in memory and moves notes between plain and sealed text in
 * the store. A request passes authentication and then key(), which goes on at once with a key in
 * memory or queues the work while the keyring is asked; the work then checks the state again,
 * since notes can change during both waits. Edits of open notes are sealed and written straight
 * away, and failed ones are remembered so that closing doesn't lose them. The relock timer and the
 * screens locking close notes through lockAll(), which keeps the key; wipe() drops key and bodies.
 */
#include "Lock/LockManager.h"

#include "Lock/Authenticator.h"
#include "Lock/ScreenLockWatch.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/SecretStore.h"
#include "Store/NoteStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

QString quoted(const QString &title) { return u"“"_s + title + u"”"_s; }

} // namespace

LockManager &LockManager::shared()
{
    static LockManager *manager = [] {
        auto *made = new LockManager({});
        // Screens that lock or sleep close every open note at once.
        auto *watch = new ScreenLockWatch(true, made);
        connect(watch, &ScreenLockWatch::screensLocked, made, &LockManager::lockAll);
        // The manager has no parent and isn't deleted here, so wiping at exit hangs on this signal
        // rather than on the destructor. The application object must exist by the first call to
        // shared() for the connection to be made.
        if (auto *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, made, &LockManager::wipe);
        return made;
    }();
    return *manager;
}

LockManager::LockManager(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    m_relock.setSingleShot(true);
    m_relock.setTimerType(Qt::PreciseTimer);
    connect(&m_relock, &QTimer::timeout, this, &LockManager::lockAll);
    // Away from the application for a while: open notes close.
    connect(&Platform::activation(), &Platform::Activation::didResignActive, this, &LockManager::scheduleRelock);
    connect(&Platform::activation(), &Platform::Activation::didBecomeActive, this, &LockManager::cancelRelock);
}

LockManager::~LockManager() { wipe(); }

NoteStore &LockManager::store() const { return m_services.store ? *m_services.store : NoteStore::shared(); }

SecretStore &LockManager::secrets() const
{
    return m_services.secrets ? *m_services.secrets : SecretStore::system();
}

void LockManager::alert(const QString &message, const QString &informative) const
{
    if (m_services.alert) m_services.alert(message, informative);
    else Platform::alert(message, informative);
}

void LockManager::authenticate(const QString &reason, std::function<void(bool)> then)
{
    // The refusal is given before this call returns, while an authenticator answers later, so
    // callers must not count on either order.
    if (!m_services.authenticator) {
        Platform::beep();
        then(false);
        return;
    }
    // The answer may come after this manager is gone.
    m_services.authenticator->authenticate(reason, [self = QPointer(this), then = std::move(then)](bool ok) {
        if (self) then(ok);
    });
}

std::optional<QString> LockManager::currentText(const QUuid &id) const
{
    const auto note = store().note(id);
    if (!note) return std::nullopt;
    return note->loadText();
}

bool LockManager::write(const QUuid &id, const QString &text, bool touch)
{
    store().updateText(id, text, touch);
    // The store refuses a note it no longer has or whose text it can't read.
    const auto held = currentText(id);
    // Success is judged by reading the text back, so a note that already held exactly this text
    // also counts as written.
    return held && *held == text;
}

// ---- Opening and closing ----

void LockManager::lock(const Note &note)
{
    const auto text = note.loadText();
    if (!text || isLockedText(*text)) return;
    // Only the id goes into the callbacks: the caller's note may be gone by the time the user has
    // answered.
    const QUuid id = note.id;
    authenticate(u"lock "_s + quoted(note.title()), [this, id](bool ok) {
        if (!ok) return;
        key(
            [this, id] {
                // What the note holds now: typing may have gone on behind the prompt.
                const auto note = store().note(id);
                const auto text = note ? note->loadText() : std::nullopt;
                // Another request may have locked the note during the wait. Sealing it again would
                // put a sealed text inside a second box.
                if (!text || isLockedText(*text)) return;
                QString locked;
                try {
                    locked = seal(*text, note->title());
                } catch (const LockError &error) {
                    alert(u"Couldn’t lock this note"_s, error.description());
                    return;
                }
                if (!write(id, locked, false)) {
                    alert(u"Couldn’t lock this note"_s, u"The note couldn’t be saved."_s);
                    return;
                }
                // A note just locked stays open for the session. Its body is kept only once the
                // sealed text is in the store, so a failed write leaves the note plain and not
                // listed as open.
                setBody(id, *text);
            },
            [this](const LockError &error) { alert(u"Couldn’t lock this note"_s, error.description()); });
    });
}

void LockManager::unlock(const Note &note)
{
    const auto text = note.loadText();
    if (!text || !isLockedText(*text) || isUnlocked(note.id)) return;
    const QUuid id = note.id;
    const auto failed = [this] {
        alert(u"Couldn’t unlock this note"_s,
              u"The key in your keyring doesn’t match this note. A note locked on another computer opens only with that computer's key."_s);
    };
    authenticate(u"unlock "_s + quoted(lockedTitle(*text)), [this, id, text = *text, failed](bool ok) {
        if (!ok || isUnlocked(id)) return;
        key(
            [this, id, text, failed] {
                // Tested again after each wait: of two requests for one note, the later would
                // otherwise put the text captured at its start over edits made since the first one
                // opened it.
                if (isUnlocked(id)) return;
                try {
                    setBody(id, open(text));
                } catch (const LockError &) {
                    failed();
                }
            },
            [failed](const LockError &) { failed(); });
    });
}

void LockManager::removeLock(const Note &note)
{
    const auto text = note.loadText();
    if (!text || !isLockedText(*text)) return;
    const QUuid id = note.id;
    authenticate(u"remove the lock from "_s + quoted(lockedTitle(*text)), [this, id](bool ok) {
        if (!ok) return;
        // Shared by both ways of getting the plain body. The store must hold the plain text before
        // the open body is dropped, so after a failed write an open note stays open with its
        // edits.
        const auto finish = [this, id](const QString &body) {
            if (!write(id, body, false)) {
                alert(u"Couldn’t remove the lock"_s, u"The note couldn’t be saved."_s);
                return;
            }
            dropBody(id);
        };
        // An open note's body carries its latest edits.
        if (const auto open = m_unlocked.constFind(id); open != m_unlocked.cend()) {
            const QString body = *open; // writing lets others run, who may change the map
            const auto text = currentText(id);
            // The body held here needs no key, but it is written only over a text that is still
            // sealed: a note deleted or freed of its lock meanwhile is left alone.
            if (text && isLockedText(*text)) finish(body);
            return;
        }
        key(
            [this, id, finish] {
                const auto text = currentText(id);
                if (!text || !isLockedText(*text)) return;
                QString body;
                try {
                    body = open(*text);
                } catch (const LockError &error) {
                    alert(u"Couldn’t remove the lock"_s, error.description());
                    return;
                }
                finish(body);
                LockedBox::wipe(body);
            },
            [this](const LockError &error) { alert(u"Couldn’t remove the lock"_s, error.description()); });
    });
}

void LockManager::saveUnlockedEdit(const QUuid &id, const QString &body)
{
    const auto open = m_unlocked.constFind(id);
    if (open == m_unlocked.cend()) return;
    // An unchanged body costs no write, unless its last write failed: then the same text counts as
    // another try.
    if (*open == body && !m_unsaved.contains(id)) return;
    // Kept in memory before sealing, so that a failure below still leaves the newest body here for
    // the next try.
    setBody(id, body);
    QString failure;
    if (sealOpenBody(id, &failure)) return;
    // The mark is cleared by the next successful save, so of three failures in a row only the
    // first is told, but a failure after a success is told again.
    if (m_toldUnsaved.contains(id)) return;
    m_toldUnsaved.insert(id);
    alert(u"Couldn’t save this locked note"_s,
          failure + u" Your changes stay open here and are saved with your next change."_s);
}

bool LockManager::sealOpenBody(const QUuid &id, QString *failure)
{
    // Needs an entry for `id`: the [] operator would add an empty body for a note that isn't open,
    // and that would then be sealed and written.
    const QString &body = m_unlocked[id];
    bool saved = false;
    try {
        // The title as a note without a file would show for this body.
        saved = write(id, seal(body, Note::titleOfText(body)), true);
        if (!saved && failure) *failure = u"The note couldn’t be saved."_s;
    } catch (const LockError &error) {
        if (failure) *failure = error.description();
    }
    if (saved) {
        m_unsaved.remove(id);
        m_toldUnsaved.remove(id);
    } else {
        m_unsaved.insert(id);
    }
    return saved;
}

void LockManager::lockAll()
{
    // The screens may lock while the timer is armed. A note that stays open below gets no new
    // timer here; it waits for the next edit, lockAll() or time away.
    m_relock.stop();
    if (m_unlocked.isEmpty()) return;
    // An edit that never reached the store stays open until it does.
    for (const QUuid &id : QSet<QUuid>(m_unsaved)) sealOpenBody(id, nullptr);
    // A copy of the ids, because take() changes the map during the loop. One signal after the loop
    // covers all the notes closed.
    const QList<QUuid> open = m_unlocked.keys();
    bool closed = false;
    for (const QUuid &id : open) {
        if (m_unsaved.contains(id)) continue;
        // Taken out of the map rather than copied, since wipe() overwrites a buffer only when no
        // other string shares it.
        QString body = m_unlocked.take(id);
        LockedBox::wipe(body);
        closed = true;
    }
    if (closed) Q_EMIT unlockedChanged();
}

void LockManager::scheduleRelock()
{
    if (m_unlocked.isEmpty()) return;
    // Five minutes give 300000 ms. A negative setting becomes 0 and fires as soon as the event
    // loop runs; 50000 minutes would be 3000000000 ms, more than an int holds, and are capped at
    // 2147483647, nearly 25 days.
    const double ms = std::max(0.0, relockInterval() * 1000.0);
    m_relock.start(int(std::min(ms, double(std::numeric_limits<int>::max()))));
}

void LockManager::cancelRelock() { m_relock.stop(); }

double LockManager::relockInterval() const
{
    const QVariant value = store().defaults().object(relockMinutesKey.toString());
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Fractions count: 0.5 gives 30 seconds. A number stored as a string falls to the default
        // case, and infinity or NaN leaves the switch, so both end at 300.
        if (const double minutes = value.toDouble(); std::isfinite(minutes)) return minutes * 60.0;
        break;
    default:
        break;
    }
    return 300.0;
}

int LockManager::relockRemainingMs() const { return m_relock.isActive() ? m_relock.remainingTime() : -1; }

void LockManager::setBody(const QUuid &id, const QString &body)
{
    // `body` may be the entry itself: hold it before the entry is wiped.
    const QString kept = body;
    auto open = m_unlocked.find(id);
    if (open == m_unlocked.end()) {
        m_unlocked.insert(id, kept);
    } else {
        LockedBox::wipe(*open);
        *open = kept;
    }
    Q_EMIT unlockedChanged();
}

void LockManager::dropBody(const QUuid &id)
{
    // The marks must go with the body: lockAll() passes each id in m_unsaved to sealOpenBody(),
    // which for a closed note would seal an empty body over its text.
    m_unsaved.remove(id);
    m_toldUnsaved.remove(id);
    auto open = m_unlocked.find(id);
    if (open == m_unlocked.end()) return;
    LockedBox::wipe(*open);
    m_unlocked.erase(open);
    Q_EMIT unlockedChanged();
}

void LockManager::wipe()
{
    // Unlike lockAll(), this tries no last save: bodies whose edits haven't reached the store are
    // dropped as well.
    m_relock.stop();
    for (QString &body : m_unlocked) LockedBox::wipe(body);
    const bool hadOpen = !m_unlocked.isEmpty();
    m_unlocked.clear();
    m_unsaved.clear();
    m_toldUnsaved.clear();
    LockedBox::wipe(m_key);
    if (hadOpen) Q_EMIT unlockedChanged();
}

// ---- Sealing ----

QString LockManager::seal(const QString &body, const QString &title) const
{
    // Saving an open note comes here without going through key(). It counts on the key staying in
    // memory from the note's opening until wipe(), which drops the bodies too.
    if (m_key.isEmpty()) throw LockKeyringError(u"no key has been read"_s);
    return LockedBox::seal(m_key, body, title);
}

QString LockManager::open(QStringView text) const
{
    if (m_key.isEmpty()) throw LockKeyringError(u"no key has been read"_s);
    return LockedBox::open(m_key, text);
}

// ---- The key ----

void LockManager::key(std::function<void()> ready, std::function<void(const LockError &)> failed)
{
    // With a key in memory `ready` runs before this call returns, so callers must have their state
    // in order before asking.
    if (!m_key.isEmpty()) {
        ready();
        return;
    }
    // Queued before the lookup starts, so that an answer arriving within the read itself would
    // still find its waiter.
    m_keyWaiters.append({std::move(ready), std::move(failed)});
    // One lookup answers everyone who asks while it runs.
    if (m_keyWaiters.size() == 1) readCurrentKey();
}

void LockManager::readCurrentKey()
{
    secrets().read(keyService.toString(), keyAccount.toString(), [self = QPointer(this)](SecretStore::Read read) {
        if (!self) return;
        using S = SecretStore::Read::Status;
        switch (read.status) {
        case S::found:
            return self->keyFound(std::move(read.data));
        case S::notFound:
            return self->readLegacyKey();
        // A failed read ends the lookup and isn't treated as an absent key: a new key couldn't
        // open the notes sealed under the one that can't be read just now.
        case S::failed:
            return self->keyFailed(LockKeyringError(read.error));
        }
    });
}

void LockManager::readLegacyKey()
{
    secrets().read(legacyKeyService.toString(), keyAccount.toString(),
                   [self = QPointer(this)](SecretStore::Read read) {
                       if (!self) return;
                       using S = SecretStore::Read::Status;
                       switch (read.status) {
                       case S::found:
                           // Checked before storing, since keyFound() tests the length only
                           // afterwards and a malformed item would by then have been copied under
                           // the current service.
                           if (read.data.size() != LockedBox::keySize)
                               return self->keyFailed(LockKeyringError(u"the stored key has the wrong length"_s));
                           return self->storeKey(std::move(read.data), true);
                       case S::notFound:
                           try {
                               // Reached only when both items were reported absent. The exception
                               // is caught inside the callback, so the waiters still get their
                               // answer.
                               return self->storeKey(LockedBox::newKey(), false);
                           } catch (const LockError &error) {
                               return self->keyFailed(error);
                           }
                       case S::failed:
                           return self->keyFailed(LockKeyringError(read.error));
                       }
                   });
}

void LockManager::storeKey(QByteArray key, bool fromLegacy)
{
    // The keyring replaces an item on store: read once more right before,
    // so a key another process stored meanwhile is never overwritten.
    secrets().read(keyService.toString(), keyAccount.toString(),
                   [self = QPointer(this), key = std::move(key), fromLegacy](SecretStore::Read read) mutable {
                       if (!self) return;
                       using S = SecretStore::Read::Status;
                       // A key stored meanwhile wins over the one in hand, so that both processes
                       // seal with the same key.
                       if (read.status == S::found) return self->keyFound(std::move(read.data));
                       if (read.status == S::failed) return self->keyFailed(LockKeyringError(read.error));
                       self->secrets().add(
                           keyService.toString(), keyAccount.toString(), keyLabel.toString(), key,
                           [self, key, fromLegacy](std::optional<QString> error) mutable {
                               if (!self) return;
                               // Plavo's key opens its notes even where it could not be copied.
                               if (!error || fromLegacy) return self->keyFound(std::move(key));
                               // A new key that couldn't be stored is given up: notes sealed with
                               // it could not be opened once this process ends.
                               LockedBox::wipe(key);
                               self->keyFailed(LockNoPermissionError(*error));
                           });
                   });
}

void LockManager::keyFound(QByteArray key)
{
    if (key.size() != LockedBox::keySize) {
        LockedBox::wipe(key);
        return keyFailed(LockKeyringError(u"the stored key has the wrong length"_s));
    }
    // Set before the waiters run, because they seal and open with it, and one that calls key()
    // again is then answered at once.
    m_key = std::move(key);
    const QList<KeyWaiter> waiters = std::exchange(m_keyWaiters, {});
    for (const KeyWaiter &waiter : waiters) waiter.ready();
}

void LockManager::keyFailed(const LockError &error)
{
    // The queue is emptied before anyone is told. A waiter that asks again then starts a new
    // lookup; with the old entries still in place the size would not be 1 and its request would
    // hang.
    const QList<KeyWaiter> waiters = std::exchange(m_keyWaiters, {});
    for (const KeyWaiter &waiter : waiters) waiter.failed(error);
}

} // namespace wenk
