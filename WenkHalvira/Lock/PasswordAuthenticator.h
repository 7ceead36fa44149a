#pragma once

#include "Appearance/Theme.h"
#include "Lock/AuthenticationDialog.h"
#include "Lock/Authenticator.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace wenk {

// The application's check that the person at the computer is its user: the
// password dialog, over the window in front, checked by PAM's
// "wenk-halvira" service (the system's "other" policy when it has none).
class PasswordAuthenticator : public QObject, public Authenticator {
    Q_OBJECT
public:
    static constexpr const char16_t *pamService = u"wenk-halvira";

    struct Options {
        // The window the dialog sits on; the active window when empty.
        std::function<QWidget *()> window;
        // The colours of the window it sits on; the desktop's when empty.
        std::function<std::optional<Theme>()> theme;
        // Checks a password; PAM for the running user when empty.
        AuthenticationDialog::Check check;
        // Whether a check can run at all; whether PAM starts when empty.
        std::function<bool()> available;
    };

    explicit PasswordAuthenticator(Options options = {}, QObject *parent = nullptr);

    // Without a check that can run: a beep and no, at once.
    void authenticate(const QString &reason, std::function<void(bool)> then) override;

    // The dialog on screen, if any.
    AuthenticationDialog *dialog() const { return m_dialog; }

Q_SIGNALS:
    void dialogShown(AuthenticationDialog *dialog);

private:
    Options m_options;
    QPointer<AuthenticationDialog> m_dialog;
};

} // namespace wenk
