#pragma once

#include "Window/NoteLocks.h"

#include <QSet>

namespace wenk {

class LockManager;

// The window's locked notes, served by the lock manager.
class LockService : public NoteLocks {
    Q_OBJECT
public:
    explicit LockService(LockManager &manager, QObject *parent = nullptr);

    bool isUnlocked(const QUuid &id) const override;
    std::optional<QString> unlockedText(const QUuid &id) const override;
    void unlock(const Note &note) override;
    void lock(const Note &note) override;
    void removeLock(const Note &note) override;
    void lockAll() override;
    // Never throws: the manager keeps an edit it could not seal and says so.
    void saveUnlockedEdit(const QUuid &id, const QString &text) override;

    // The manager's alerts: a message box over the window in front, with
    // the one OK button; the call returns at once.
    static void alert(const QString &message, const QString &informative);

private:
    LockManager &m_manager;
    QSet<QUuid> m_open; // the open notes the window last heard of
};

} // namespace wenk
