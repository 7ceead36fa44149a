#include "MainWindow/PromptDialog.h"

#include "Window/MainWindowModel.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

PromptDialog::PromptDialog(MainWindowModel &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_field(new QLineEdit(this))
{
    setWindowModality(Qt::WindowModal);
    m_field->setPlaceholderText(WindowPrompt::placeholder());
    m_field->setMinimumWidth(260);
    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    m_confirm = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
    m_confirm->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(buttons);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setPromptText(text); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_model.setPromptText(m_field->text());
        m_model.confirmPrompt();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { m_model.cancelPrompt(); });
    // Escape or the window's close button.
    connect(this, &QDialog::rejected, this, [this] {
        if (!m_closing) m_model.cancelPrompt();
    });
    connect(&m_model, &MainWindowModel::promptChanged, this, &PromptDialog::follow);
}

void PromptDialog::follow()
{
    const auto &prompt = m_model.prompt();
    if (!prompt) {
        m_closing = true;
        if (isVisible()) done(QDialog::Accepted);
        m_closing = false;
        return;
    }
    setWindowTitle(prompt->title());
    m_confirm->setText(prompt->confirmTitle());
    m_field->setText(m_model.promptText());
    m_field->selectAll();
    m_field->setFocus();
    if (!isVisible()) open();
}

} // namespace wenk
