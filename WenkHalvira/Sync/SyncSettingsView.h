#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wenk {

class SyncSettingsModel;

// The "Sync" tab of the settings: the switch, the server's address and this
// device's key (typed, never shown again), the status with "Sync Now", the
// red failure line and the orange notice, and the synced folder.
class SyncSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SyncSettingsView(SyncSettingsModel &model, QWidget *parent = nullptr);

    QCheckBox *toggle() const { return m_toggle; }
    QLineEdit *serverField() const { return m_server; }
    QLineEdit *keyField() const { return m_key; }
    QPushButton *syncNowButton() const { return m_syncNow; }
    QPushButton *changeButton() const { return m_change; }
    QLabel *statusLabel() const { return m_statusText; }
    QLabel *failureLabel() const { return m_failure; }
    QLabel *noticeLabel() const { return m_notice; }
    QLabel *folderLabel() const { return m_folder; }
    QLabel *certificateLabel() const { return m_certificate; }
    QPushButton *trustButton() const { return m_trust; }
    // The status row (symbol, text, button) is shown only while sync is on.
    bool statusShown() const;

    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    void saveAccount();

    SyncSettingsModel &m_model;
    QCheckBox *m_toggle = nullptr;
    QLineEdit *m_server = nullptr;
    QLineEdit *m_key = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusCaption = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_syncNow = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_certificateCaption = nullptr;
    QWidget *m_certificateRow = nullptr;
    QLabel *m_certificate = nullptr;
    QPushButton *m_trust = nullptr;
    QLabel *m_folder = nullptr;
    QPushButton *m_change = nullptr;
    QList<QLabel *> m_footers;
};

} // namespace wenk
