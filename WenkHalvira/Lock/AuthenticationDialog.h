#pragma once

#include "Appearance/Theme.h"
#include "Platform/PamCheck.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wenk {

// Asks for the user's own password before a locked note is locked, opened
// or freed: the reason ("unlock “Plans”"), a password field, Cancel and OK.
// The password is checked off the main thread; what the check says on a
// refusal is shown under the field for another try. Answers once.
class AuthenticationDialog : public QDialog {
    Q_OBJECT
public:
    // Checks a password; the answer may come from any thread.
    using Check = std::function<PamCheck::Result(const QString &password)>;

    AuthenticationDialog(const QString &reason, Check check, QWidget *parent = nullptr);
    ~AuthenticationDialog() override;

    void applyTheme(const Theme &theme);

    QLineEdit *passwordField() const { return m_password; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isChecking() const { return m_checking; }

    // The reason as the dialog shows it.
    static QString prompt(const QString &reason);

Q_SIGNALS:
    // True: the password was the user's. False: cancelled, or no check could run.
    void answered(bool ok);

private:
    void submit();
    void checked(const PamCheck::Result &result);
    void answer(bool ok);

    Check m_check;
    QLabel *m_symbol = nullptr;
    QLabel *m_text;
    QLineEdit *m_password;
    QLabel *m_message;
    QPushButton *m_cancel;
    QPushButton *m_ok;
    bool m_checking = false;
    bool m_answered = false;
};

} // namespace wenk
