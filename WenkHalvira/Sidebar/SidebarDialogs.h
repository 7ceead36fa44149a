#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>

class QLabel;
class QLineEdit;

namespace wenk {

class SidebarModel;

// The alert that renames a tag: a window-modal dialog titled
// "Rename Tag" with the message, a field for the new name, "Cancel" and
// "Rename" (the default). Its field edits the model's newTagName.
class RenameTagDialog : public QDialog {
    Q_OBJECT
public:
    RenameTagDialog(SidebarModel &model, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QLabel *message() const { return m_message; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Opens for the model's tag being renamed.
    void showFor(const QString &tag);

private:
    SidebarModel &m_model;
    QLabel *m_message;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_rename;
};

// The sidebar's three questions, shown while the model asks them: renaming a
// tag, deleting a tag and emptying the Trash. The two that cannot be undone
// are message boxes whose default is Cancel and which ignore held keys, so a
// held Return or Space never confirms them. Each clears the model's state
// when it closes, whichever button closed it.
class SidebarDialogs : public QObject {
    Q_OBJECT
public:
    SidebarDialogs(SidebarModel &model, QWidget *host);

    RenameTagDialog *renameDialog() const { return m_rename; }
    // The open questions; null while closed.
    QMessageBox *deleteQuestion() const { return m_delete; }
    QMessageBox *emptyTrashQuestion() const { return m_emptyTrash; }
    // The destructive buttons of the open questions.
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *emptyTrashButton() const { return m_emptyTrashButton; }

    // Shows or closes each dialog as the model says.
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMessageBox *question(const QString &title, const QString &message, const QString &confirm,
                          QPointer<QPushButton> &confirmButton);

    SidebarModel &m_model;
    QWidget *m_host;
    RenameTagDialog *m_rename;
    QPointer<QMessageBox> m_delete;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QMessageBox> m_emptyTrash;
    QPointer<QPushButton> m_emptyTrashButton;
    bool m_following = false;
};

} // namespace wenk
