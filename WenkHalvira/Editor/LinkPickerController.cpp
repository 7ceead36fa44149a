#include "Editor/LinkPickerController.h"

#include "Editor/LinkPickerPanel.h"

namespace wenk {

LinkPickerController::LinkPickerController(QWidget *view)
    : CaretPicker(view)
    , m_model(this)
{
}

LinkPickerPanel *LinkPickerController::panel() const
{
    return static_cast<LinkPickerPanel *>(panelWidget());
}

QWidget *LinkPickerController::makePanel(QWidget *window)
{
    return new LinkPickerPanel(m_model, window);
}

void LinkPickerController::show(QWidget *window, const QRect &caret)
{
    showAt(window, caret, false);
}

void LinkPickerController::move(int delta)
{
    const int rows = m_model.rowCount();
    if (rows == 0) return;
    m_model.setIndex(wrapped(m_model.index(), delta, rows));
}

} // namespace wenk
