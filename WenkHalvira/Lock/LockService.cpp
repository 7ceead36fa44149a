#include "Lock/LockService.h"
#include "Appearance/PlainText.h"

#include "Lock/LockManager.h"

#include <QApplication>
#include <QMessageBox>

namespace wenk {

LockService::LockService(LockManager &manager, QObject *parent)
    : NoteLocks(parent)
    , m_manager(manager)
{
    // The window hears of notes opened or closed, not of each saved edit:
    // its editor already shows the new body, and reloading it would move the cursor.
    connect(&m_manager, &LockManager::unlockedChanged, this, [this] {
        QSet<QUuid> open;
        for (auto it = m_manager.unlocked().keyBegin(); it != m_manager.unlocked().keyEnd(); ++it) open.insert(*it);
        if (open == m_open) return;
        m_open = std::move(open);
        Q_EMIT changed();
    });
}

bool LockService::isUnlocked(const QUuid &id) const { return m_manager.isUnlocked(id); }

std::optional<QString> LockService::unlockedText(const QUuid &id) const
{
    const auto open = m_manager.unlocked().constFind(id);
    if (open == m_manager.unlocked().cend()) return std::nullopt;
    return *open;
}

void LockService::unlock(const Note &note) { m_manager.unlock(note); }
void LockService::lock(const Note &note) { m_manager.lock(note); }
void LockService::removeLock(const Note &note) { m_manager.removeLock(note); }
void LockService::lockAll() { m_manager.lockAll(); }
void LockService::saveUnlockedEdit(const QUuid &id, const QString &text) { m_manager.saveUnlockedEdit(id, text); }

void LockService::alert(const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, QApplication::activeWindow());
    // The reasons may name notes: text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(PlainText::asMarkup(informative));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
}

} // namespace wenk
