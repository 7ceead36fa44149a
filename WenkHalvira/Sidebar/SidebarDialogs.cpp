/*
 * Puts the model's pending questions on screen and sends the answers back. The model owns the
 * state: its dialogsChanged signal runs follow(), which compares that state with the dialogs that
 * are up and opens or closes them to match. When a dialog finishes, its handler calls the matching
 * confirm or cancel method on the model. The rename dialog is made once and reused, while the two
 * message boxes are made for each question and delete themselves when closed.
 */
#include "Sidebar/SidebarDialogs.h"
#include "Appearance/PlainText.h"

#include "Sidebar/SidebarModel.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

// ---- Rename Tag ----

RenameTagDialog::RenameTagDialog(SidebarModel &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_message(PlainText::of(new QLabel(this))), m_field(new QLineEdit(this))
{
    setWindowTitle(u"Rename Tag"_s);
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(u"Rename Tag"_s, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_message->setWordWrap(true);
    m_field->setPlaceholderText(u"Tag name"_s);
    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    m_rename = buttons->addButton(u"Rename"_s, QDialogButtonBox::AcceptRole);
    m_rename->setDefault(true);
    layout->addWidget(title);
    layout->addWidget(m_message);
    layout->addWidget(m_field);
    layout->addWidget(buttons);
    setMinimumWidth(320);

    // textEdited reports the user's typing but not setText(), so filling the field in showFor()
    // doesn't write back to the model.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setNewTagName(text); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Whichever way it closes, the model hears of it once.
    connect(this, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) m_model.confirmRename();
        else m_model.cancelRename();
    });
}

// The field is filled from newTagName(), not from the tag passed in, so the model must have set
// that name before it announces the rename.
void RenameTagDialog::showFor(const QString &tag)
{
    m_message->setText(u"Every note using #"_s + tag + u" is updated, including nested tags."_s);
    m_field->setText(m_model.newTagName());
    m_field->selectAll();
    m_field->setFocus();
    open();
}

// ---- The questions ----

SidebarDialogs::SidebarDialogs(SidebarModel &model, QWidget *host)
    : QObject(host), m_model(model), m_host(host), m_rename(new RenameTagDialog(model, host))
{
    connect(&m_model, &SidebarModel::dialogsChanged, this, &SidebarDialogs::follow);
}

// Builds a box without opening it; the caller connects finished first and then calls open(). The
// confirming button is handed back through confirmButton, to be compared with clickedButton()
// later.
QMessageBox *SidebarDialogs::question(const QString &title, const QString &message, const QString &confirm,
                                      QPointer<QPushButton> &confirmButton)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, m_host);
    // The title names a tag: text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    box->setWindowModality(Qt::WindowModal);
    // The box is deleted after closing, which is why the members that refer to it and its button
    // are QPointers.
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmButton = box->addButton(confirm, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Return and Escape both mean Cancel; the focus starts there too.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    cancel->setFocus();
    box->installEventFilter(this);
    // Key events go to the button that has the focus before the box sees them, so a filter on the
    // box alone would miss held keys.
    for (QPushButton *button : box->findChildren<QPushButton *>()) button->installEventFilter(this);
    return box;
}

void SidebarDialogs::follow()
{
    // Closing a dialog below runs its finished handler at once, and that calls into the model. If
    // the model then signals again, the nested call returns here instead of acting on half-updated
    // dialogs.
    if (m_following) return;
    m_following = true;

    if (m_model.renaming() && !m_rename->isVisible()) m_rename->showFor(*m_model.renaming());
    else if (!m_model.renaming() && m_rename->isVisible()) m_rename->done(QDialog::Rejected);

    if (m_model.deleting() && !m_delete) {
        m_delete = question(u"Delete #"_s + *m_model.deleting() + u"?"_s,
                            u"The tag is removed from the text of every note. The notes themselves are kept."_s,
                            u"Delete Tag"_s, m_deleteButton);
        connect(m_delete, &QMessageBox::finished, this, [this] {
            // Just a click on the confirming button counts as a yes; Escape, the window's close
            // button and done() from follow() all end as a cancel.
            const bool confirmed = m_delete && m_delete->clickedButton() == m_deleteButton;
            // Cleared before the model is told, because the closed box lives on until its deferred
            // deletion. A later follow() would otherwise take it for an open question and not make
            // a new one.
            m_delete = nullptr;
            if (confirmed) m_model.confirmDelete();
            else m_model.cancelDelete();
        });
        m_delete->open();
    } else if (!m_model.deleting() && m_delete) {
        m_delete->done(QMessageBox::Cancel);
    }

    if (m_model.confirmingEmptyTrash() && !m_emptyTrash) {
        m_emptyTrash = question(u"Permanently delete the notes in the Trash?"_s, u"This can't be undone."_s,
                                u"Empty Trash"_s, m_emptyTrashButton);
        connect(m_emptyTrash, &QMessageBox::finished, this, [this] {
            const bool confirmed = m_emptyTrash && m_emptyTrash->clickedButton() == m_emptyTrashButton;
            m_emptyTrash = nullptr;
            if (confirmed) m_model.confirmEmptyTrash();
            else m_model.cancelEmptyTrash();
        });
        m_emptyTrash->open();
    } else if (!m_model.confirmingEmptyTrash() && m_emptyTrash) {
        m_emptyTrash->done(QMessageBox::Cancel);
    }
    m_following = false;
}

bool SidebarDialogs::eventFilter(QObject *watched, QEvent *event)
{
    // A key held down since before the question came (or held on it) never
    // answers it: its repeats are dropped.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && static_cast<QKeyEvent *>(event)->isAutoRepeat())
        return true;
    // First presses and the final release pass through, so a fresh key press still works the
    // focused button.
    return QObject::eventFilter(watched, event);
}

} // namespace wenk
