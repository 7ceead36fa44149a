/*
 * Shows the window model's current prompt as a window-modal sheet with one text field. Typing and
 * the buttons only call the model; the dialog opens, refreshes and closes in follow(), which runs
 * on promptChanged(). A prompt in the model therefore means an open dialog, and none means a
 * closed one.
 */
#include "MainWindow/PromptDialog.h"

#include "Window/MainWindowModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

PromptDialog::PromptDialog(MainWindowModel &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_title(new QLabel(this)), m_field(new QLineEdit(this))
{
    setWindowModality(Qt::WindowModal);
    // Laid out like the other sheets: the question as a headline, the field,
    // then Cancel and the confirm button at the trailing edge.
    setFixedWidth(340);
    QFont headline = m_title->font();
    headline.setPixelSize(15);
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    m_title->setTextFormat(Qt::PlainText);
    m_field->setPlaceholderText(WindowPrompt::placeholder());
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_confirm = new QPushButton(u"OK"_s, this);
    m_confirm->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(m_title);
    layout->addWidget(m_field);
    layout->addLayout(buttons);

    // textEdited fires for the user's typing but not for setText(), so filling the field in
    // follow() does not write back to the model.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setPromptText(text); });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        m_model.setPromptText(m_field->text());
        m_model.confirmPrompt();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelPrompt(); });
    // Escape or the window's close button.
    connect(this, &QDialog::rejected, this, [this] {
        // m_closing is set while follow() closes the dialog, so a prompt that has already ended is
        // not cancelled again.
        if (!m_closing) m_model.cancelPrompt();
    });
    connect(&m_model, &MainWindowModel::promptChanged, this, &PromptDialog::follow);
}

void PromptDialog::follow()
{
    const auto &prompt = m_model.prompt();
    if (!prompt) {
        m_closing = true;
        // Accepted rather than Rejected, as the model has already dropped the prompt and needs no
        // answer.
        if (isVisible()) done(QDialog::Accepted);
        m_closing = false;
        return;
    }
    setWindowTitle(prompt->title());
    m_title->setText(prompt->title());
    m_confirm->setText(prompt->confirmTitle());
    m_field->setText(m_model.promptText());
    // With the text selected, typing replaces the suggested text at once.
    m_field->selectAll();
    m_field->setFocus();
    // A change while the dialog is showing only refreshes its contents.
    if (!isVisible()) open();
}

} // namespace wenk
