#pragma once

#include "Sync/SyncEngine.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace wenk {

class NoteStore;
class SyncController;

// What the Sync settings show and do, over the sync controller and the note
// store; the view only lays it out.
class SyncSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The folder panel: prompt, message, starting folder; nothing when
        // cancelled.
        std::function<std::optional<QString>(const QString &, const QString &, const QString &)> chooseFolder;
    };

    static const QString toggleTitle;
    static const QString firstFooter;
    static const QString secondFooter;

    SyncSettingsModel(SyncController &sync, NoteStore &store, Services services, QObject *parent = nullptr);

    SyncController &sync() const { return m_sync; }

    bool isEnabled() const;
    // The toggle: off stops; on takes the synced folder, else the open folder
    // library unasked, else asks for a folder (cancelled: stays off).
    void setSyncEnabled(bool on);
    // The folder panel, starting at the synced folder, else the library's
    // folder; true when a folder was chosen (it is then the synced folder).
    bool chooseSyncFolder();
    void syncNow();

    QString serverAddress() const;
    // Saves what was typed: the address, and the key when one was typed.
    void saveAccount(const QString &server, const QString &key);

    // The status row's symbol (a SymbolIcons name), text and button.
    static QString statusSymbol(const SyncStatus &status);
    QString statusSymbol() const;
    QString statusText() const;
    bool canSyncNow() const;
    std::optional<QString> failureLine() const;
    std::optional<QString> noticeLine() const;
    // The server's certificate by its SHA-256 fingerprint: the one it showed
    // when it was refused (to compare with what the server printed at
    // start), else the one confirmed; nothing when neither.
    std::optional<QString> certificateLine() const;
    // A refused certificate waits for the user's word.
    bool canTrustCertificate() const;
    void trustCertificate();
    // The synced folder with the home folder as "~", or "None"; the full
    // path for its tooltip.
    QString folderText() const;
    QString folderPath() const;
    bool folderMissing() const;

Q_SIGNALS:
    void changed();

private:
    SyncController &m_sync;
    NoteStore &m_store;
    Services m_services;
};

} // namespace wenk
