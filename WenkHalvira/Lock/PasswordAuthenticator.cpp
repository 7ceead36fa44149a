/*
 * Fills the options left empty with PAM defaults, then opens a dialog for each request and passes
 * its one answer to the caller's callback. The call returns while the dialog is still open.
 */
#include "Lock/PasswordAuthenticator.h"

#include <QApplication>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace wenk {

PasswordAuthenticator::PasswordAuthenticator(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    const QString user = PamCheck::currentUser();
    if (!m_options.check) {
        m_options.check = [user](const QString &password) {
            return PamCheck::check(QString::fromUtf16(pamService), user, password);
        };
    }
    if (!m_options.available)
        m_options.available = [user] { return PamCheck::canStart(QString::fromUtf16(pamService), user); };
}

void PasswordAuthenticator::authenticate(const QString &reason, std::function<void(bool)> then)
{
    // Here the callback runs before authenticate returns, so callers must be ready for both
    // orders.
    if (!m_options.available()) {
        QApplication::beep();
        then(false);
        return;
    }
    QWidget *window = m_options.window ? m_options.window() : QApplication::activeWindow();
    auto *dialog = new AuthenticationDialog(reason, m_options.check, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (m_options.theme) {
        if (const auto theme = m_options.theme()) dialog->applyTheme(*theme);
    }
    // With this object as context, the callback is dropped if the authenticator is destroyed
    // first.
    connect(dialog, &AuthenticationDialog::answered, this, [then = std::move(then)](bool ok) { then(ok); });
    // The guarded pointer turns null by itself once the closed dialog is deleted.
    m_dialog = dialog;
    dialog->open();
    Q_EMIT dialogShown(dialog);
}

} // namespace wenk
