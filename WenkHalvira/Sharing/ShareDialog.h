#pragma once

#include "Cloud/SyncController.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace wenk {

// The sharing of one shared folder. The owner invites users of the sync
// server by name or e-mail ("Can edit" or "Can view") and copies each new
// invitation's address, which is never shown: it carries the share's
// secret. Everyone sees who takes part, with status and permission; the
// owner changes each one's permission in a menu and removes them with
// "Remove". Everyone can stop sharing (owner) or leave (participant).
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(SyncController &sync, SharedFolder folder, CkShare share, QWidget *parent = nullptr);

    QLineEdit *userField() const { return m_user; }
    QComboBox *permissionChoice() const { return m_permission; }
    QPushButton *inviteButton() const { return m_invite; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *endButton() const { return m_end; }
    QLabel *inviteStatus() const { return m_status; }
    // The participant lines as shown: "name · status · permission".
    QStringList participantLines() const;
    // The owner's controls of one participant (by user name); none for the
    // owner's own line, in a participant's dialog, or for an unknown name.
    QComboBox *permissionMenu(const QString &user) const;
    QPushButton *removeButton(const QString &user) const;

    // "Invited", "Joined", "Removed"; the owner is "Owner".
    static QString statusText(const CkShareParticipant &participant);
    static QString permissionText(CkShareParticipant::Permission permission);

private:
    void showShare();
    void invite();
    void reload();
    void setPermission(const QString &user, bool readWrite);
    void remove(const QString &user);
    // After a change to a participant: the outcome in the status line, then
    // the share as the server has it now.
    void changed(const QString &failedText, const std::optional<SyncController::SharingFailure> &failure);

    SyncController &m_sync;
    SharedFolder m_folder;
    CkShare m_share;
    QString m_address;
    QVBoxLayout *m_people = nullptr;
    QLineEdit *m_user = nullptr;
    QComboBox *m_permission = nullptr;
    QPushButton *m_invite = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_end = nullptr;
    QLabel *m_status = nullptr;
    // One line per person: its text, and for the owner's dialog the
    // participant's permission menu and "Remove".
    struct Line {
        QString user;
        QString text;
        QWidget *row = nullptr;
        QComboBox *permission = nullptr;
        QPushButton *remove = nullptr;
    };
    QList<Line> m_lines;
};

} // namespace wenk
