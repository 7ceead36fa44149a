/*
 * Puts a password to a check on a pool thread and turns the outcome into one yes or no. The submit
 * step empties and disables the field, and the result is queued back to the main thread, where a
 * refusal opens the field for another try and anything else ends the dialog. One flag keeps a
 * second check from starting while one runs; another makes the first answer final, whether it
 * comes from a button, the check or the destructor.
 */
#include "Lock/AuthenticationDialog.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemePalette.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstring>


using namespace Qt::StringLiterals;

namespace wenk {

// The reason is a verb phrase without a full stop: "unlock “Plans”" becomes "Wenk Halvira wants to
// unlock “Plans”."
QString AuthenticationDialog::prompt(const QString &reason)
{
    return u"Wenk Halvira wants to "_s + reason + u"."_s;
}

AuthenticationDialog::AuthenticationDialog(const QString &reason, Check check, QWidget *parent)
    : QDialog(parent)
    , m_check(std::move(check))
    , m_text(new QLabel(prompt(reason), this))
    , m_password(new QLineEdit(this))
    , m_message(new QLabel(this))
{
    setWindowTitle(u"Authentication"_s);
    // With a parent, just that window and its ancestors are blocked; without one there is nothing
    // to attach to, so the whole application is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setAttribute(Qt::WA_WindowPropagation);

    m_symbol = new QLabel(this);
    m_symbol->setPixmap(SymbolIcons::pixmap(u"lock"_s, 32, palette().color(QPalette::WindowText)));
    m_symbol->setAlignment(Qt::AlignTop);
    QFont bold = m_text->font();
    bold.setBold(true);
    m_text->setFont(bold);
    m_text->setWordWrap(true);
    auto *hint = new QLabel(u"Enter your password to allow this."_s, this);
    hint->setWordWrap(true);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(u"Password"_s);
    m_password->setMinimumWidth(280);
    m_message->setWordWrap(true);
    m_message->hide();

    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    m_ok = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
    m_ok->setDefault(true);

    auto *texts = new QVBoxLayout;
    texts->addWidget(m_text);
    texts->addWidget(hint);
    texts->addSpacing(6);
    texts->addWidget(m_password);
    texts->addWidget(m_message);
    auto *top = new QHBoxLayout;
    top->addWidget(m_symbol);
    top->addSpacing(8);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Ties the dialog to its size hint, so it grows when the hidden message label appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttons, &QDialogButtonBox::accepted, this, &AuthenticationDialog::submit);
    // Goes through reject() so that Cancel ends in the same rejected signal as Escape.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Cancel, Escape and the close button.
    connect(this, &QDialog::rejected, this, [this] { answer(false); });
    m_password->setFocus();
}

AuthenticationDialog::~AuthenticationDialog()
{
    // Gone without an answer (its window went away): that is a cancel.
    if (!std::exchange(m_answered, true)) Q_EMIT answered(false);
}

void AuthenticationDialog::applyTheme(const Theme &theme)
{
    QPalette palette = themePalette(theme, this->palette());
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        // The field and the buttons stand out a little from the dialog.
        palette.setColor(group, QPalette::Base, theme.isDark ? theme.codeBG : QColor(Qt::white));
        palette.setColor(group, QPalette::Button, theme.codeBG);
        palette.setColor(group, QPalette::PlaceholderText, secondaryText(theme));
    }
    setPalette(palette);
    // PAM's words stand in the accent colour.
    QPalette message = palette;
    message.setColor(QPalette::WindowText, theme.accent);
    m_message->setPalette(message);
    // The constructor drew the lock in the palette's colour, before a theme was known; a pixmap
    // does not follow a palette, so it is drawn anew.
    m_symbol->setPixmap(SymbolIcons::pixmap(u"lock"_s, 32, theme.text, devicePixelRatio()));
}

void AuthenticationDialog::submit()
{
    // A second submit during a running check is dropped.
    if (m_checking) return;
    m_checking = true;
    m_password->setEnabled(false);
    m_ok->setEnabled(false);
    m_message->setText(u"Checking…"_s);
    m_message->show();
    QString password = m_password->text();
    m_password->clear();
    // A check may take seconds (PAM waits after a wrong password): never on
    // the main thread.
    QThreadPool::globalInstance()->start([self = QPointer(this), check = m_check, password]() mutable {
        const PamCheck::Result result = check(password);
        if (!password.isEmpty() && password.isDetached())
            explicit_bzero(password.data(), size_t(password.size()) * sizeof(QChar));
        // Posted to the application object, since the dialog may be gone by now. The pointer is
        // tested on the main thread, where the dialog lives, so it cannot vanish between test and
        // call.
        QMetaObject::invokeMethod(
            qApp, [self, result] {
                if (self) self->checked(result);
            },
            Qt::QueuedConnection);
    });
}

void AuthenticationDialog::checked(const PamCheck::Result &result)
{
    m_checking = false;
    // No check could run, so another try would not help: this counts as a no.
    if (!result.started) {
        QApplication::beep();
        answer(false);
        return;
    }
    if (result.accepted) {
        answer(true);
        return;
    }
    m_message->setText(result.messages.isEmpty() ? u"Wrong password. Try again."_s : result.messages.join(u'\n'));
    m_password->setEnabled(true);
    m_ok->setEnabled(true);
    // Has to follow the enabling, as a disabled field cannot take focus.
    m_password->setFocus();
}

void AuthenticationDialog::answer(bool ok)
{
    // Set before the signal and before reject(), because reject() emits rejected, which calls back
    // here with false. After Cancel the dialog is already hidden when this runs, so it is not
    // closed twice.
    if (m_answered) return;
    m_answered = true;
    Q_EMIT answered(ok);
    if (isVisible()) ok ? accept() : reject();
}

} // namespace wenk
