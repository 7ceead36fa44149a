/*
 * Turns the sync controller's state into the texts, symbols and yes-or-no answers of the settings,
 * and the user's actions into calls on the controller. The getters read the controller afresh and
 * nothing is cached here, so a listener reads them again on changed(). The note store is asked
 * only for the open library, to find a folder to sync or to start the folder panel at.
 */
#include "Sync/SyncSettingsModel.h"

#include "Cloud/HttpCkService.h"
#include "Cloud/SyncController.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QFileInfo>

namespace wenk {

using namespace Qt::StringLiterals;

const QString SyncSettingsModel::toggleTitle = u"Sync with server"_s;
const QString SyncSettingsModel::firstFooter =
    u"Notes sync through your own sync server with Wenk Halvira on your other devices. Off by default; nothing "
    u"leaves this computer until you turn it on."_s;
const QString SyncSettingsModel::secondFooter =
    u"One folder is synced at a time. Its Markdown files stay the source of truth on this computer (any other "
    u"Markdown editor keeps working with them); Wenk Halvira keeps them in step with the server. Turning sync off "
    u"or removing the key never deletes files."_s;

SyncSettingsModel::SyncSettingsModel(SyncController &sync, NoteStore &store, Services services, QObject *parent)
    : QObject(parent), m_sync(sync), m_store(store), m_services(std::move(services))
{
    // Both signals of the controller are passed on as the one changed(), without saying what has
    // changed.
    connect(&sync, &SyncController::changed, this, &SyncSettingsModel::changed);
    connect(&sync, &SyncController::enabledToggled, this, &SyncSettingsModel::changed);
}

bool SyncSettingsModel::isEnabled() const
{
    return m_sync.isEnabled();
}

void SyncSettingsModel::setSyncEnabled(bool on)
{
    if (!on) return m_sync.setEnabled(false);
    // The folder is settled before setEnabled(true), so sync is switched on with one already set.
    // A folder set earlier wins over the library that is open now.
    if (m_sync.mirroredFolder().isEmpty()) {
        const NoteStore::Library &library = m_store.library();
        const auto folder = library.folderURL();
        if (!folder || library.isSynced()) {
            if (!chooseSyncFolder()) {
                // The toggle shows off again.
                Q_EMIT changed();
                return;
            }
        } else {
            m_sync.setSyncFolder(*folder);
        }
    }
    m_sync.setEnabled(true);
}

bool SyncSettingsModel::chooseSyncFolder()
{
    // Without a folder panel this counts as cancelled, so setSyncEnabled() leaves sync off.
    if (!m_services.chooseFolder) return false;
    QString start = m_sync.mirroredFolder();
    if (start.isEmpty()) start = m_store.library().folderURL().value_or(QString());
    const auto folder = m_services.chooseFolder(
        u"Sync This Folder"_s,
        u"Choose the folder of Markdown files to sync with the server. Notes already on the server are added to it; "
        u"nothing is deleted."_s,
        start);
    if (!folder) return false;
    m_sync.setSyncFolder(*folder);
    return true;
}

void SyncSettingsModel::syncNow()
{
    m_sync.syncSoon(u"manual"_s);
}

QString SyncSettingsModel::serverAddress() const
{
    return m_sync.serverAddress();
}

void SyncSettingsModel::saveAccount(const QString &server, const QString &key)
{
    // Trimming drops the spaces or line break that pasting can bring. A blank field goes on as
    // nullopt and not as an empty key, so the controller can tell "nothing typed" from a key.
    const QString typed = key.trimmed();
    m_sync.setAccount(server, typed.isEmpty() ? std::nullopt : std::optional<QByteArray>(typed.toUtf8()));
    Q_EMIT changed();
}

QString SyncSettingsModel::statusSymbol(const SyncStatus &status)
{
    switch (status.phase) {
    // With 3 changes pending an idle controller shows the upload symbol, with 0 the done symbol.
    case SyncStatus::Phase::idle: return status.pending > 0 ? u"sync.upload"_s : u"sync.done"_s;
    case SyncStatus::Phase::fetching:
    case SyncStatus::Phase::sending: return u"sync.running"_s;
    case SyncStatus::Phase::failed: return u"sync.problem"_s;
    }
    return u"sync.done"_s;
}

QString SyncSettingsModel::statusSymbol() const
{
    SyncStatus status = m_sync.status();
    // The count is put into the copy, so the symbol follows pendingCount() and not the field that
    // came with status().
    status.pending = m_sync.pendingCount();
    return statusSymbol(status);
}

QString SyncSettingsModel::statusText() const
{
    return m_sync.statusText();
}

bool SyncSettingsModel::canSyncNow() const
{
    const SyncStatus::Phase phase = m_sync.status().phase;
    // A failed pass leaves the button usable, so the user can try again.
    return phase != SyncStatus::Phase::fetching && phase != SyncStatus::Phase::sending;
}

std::optional<QString> SyncSettingsModel::failureLine() const
{
    // A failure is hidden while sync is off, even if the controller still holds its message; the
    // notice has no such condition.
    if (!m_sync.isEnabled()) return std::nullopt;
    return m_sync.failureMessage();
}

std::optional<QString> SyncSettingsModel::noticeLine() const
{
    if (m_sync.notice().isEmpty()) return std::nullopt;
    return m_sync.notice();
}

std::optional<QString> SyncSettingsModel::certificateLine() const
{
    const auto fingerprint = [](const QByteArray &pem) {
        // Empty or unreadable data gives an empty list, and so an empty fingerprint, which the
        // callers below take as "no certificate".
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
        return certificates.isEmpty() ? QString() : HttpCkService::fingerprint(certificates.first());
    };
    // A refused certificate comes before the pinned one because it needs a decision: with both
    // present only the refused one is shown.
    if (const QString shown = fingerprint(m_sync.refusedCertificate()); !shown.isEmpty())
        return u"The server shows SHA-256 "_s + shown
               + u". Trust it only if it matches what the sync server printed when it started."_s;
    if (const QString pinned = fingerprint(m_sync.pinnedCertificate()); !pinned.isEmpty())
        return u"Trusted: SHA-256 "_s + pinned;
    return std::nullopt;
}

bool SyncSettingsModel::canTrustCertificate() const
{
    return !QSslCertificate::fromData(m_sync.refusedCertificate(), QSsl::Pem).isEmpty();
}

void SyncSettingsModel::trustCertificate()
{
    // Checked again, since the refused certificate may have gone since the button was shown.
    if (!canTrustCertificate()) return;
    m_sync.setPinnedCertificate(m_sync.refusedCertificate());
    Q_EMIT changed();
}

QString SyncSettingsModel::folderPath() const
{
    return m_sync.mirroredFolder();
}

QString SyncSettingsModel::folderText() const
{
    const QString path = m_sync.mirroredFolder();
    if (path.isEmpty()) return u"None"_s;
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home) return u"~"_s;
    // The slash keeps siblings of the home folder out: with the home "/home/me", "/home/me/Notes"
    // becomes "~/Notes" while "/home/metoo/Notes" stays whole.
    if (path.startsWith(home + u'/')) return u"~"_s + path.mid(home.size());
    return path;
}

bool SyncSettingsModel::folderMissing() const
{
    const QString path = m_sync.mirroredFolder();
    // No folder chosen is not a missing folder, but a path that now leads to a plain file is.
    return !path.isEmpty() && !QFileInfo(path).isDir();
}

} // namespace wenk
