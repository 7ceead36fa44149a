#pragma once

#include "Window/WindowPrompt.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wenk {

class MainWindowModel;

// The window's one-line question as a window-modal dialog: the prompt's
// title, a field with the placeholder "Name", "Cancel" and the confirm
// button (the default). Confirming hands the text to the model; Cancel or
// Escape close it with the typed text kept.
class PromptDialog : public QDialog {
    Q_OBJECT
public:
    PromptDialog(MainWindowModel &model, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Shows the model's current prompt, or closes when there is none.
    void follow();

private:
    MainWindowModel &m_model;
    QLabel *m_title;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    bool m_closing = false;
};

} // namespace wenk
