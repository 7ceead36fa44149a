#pragma once

#include "Appearance/Theme.h"
#include "Kitchen/AddToShoppingListModel.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wenk {

// The window-modal sheet over AddToShoppingListModel: the title, the list
// picker, a checkbox per ingredient ("on the list" beside those open on the
// chosen list), Cancel and "Add n Items". Add closes the sheet when it wrote;
// when nothing could be written it beeps and stays open.
class AddToShoppingListSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 380;

    AddToShoppingListSheet(NoteStore &store, const Recipe &recipe, double factor, const Theme &theme,
                           QWidget *parent = nullptr);

    AddToShoppingListModel &model() const { return *m_model; }
    QComboBox *picker() const { return m_picker; }
    const QList<QCheckBox *> &boxes() const { return m_boxes; }
    // The "on the list" marks, one per ingredient.
    const QList<QLabel *> &marks() const { return m_marks; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillPicker();
    void follow();
    void runAdd();

    AddToShoppingListModel *m_model;
    Theme m_theme;
    QComboBox *m_picker;
    QList<QCheckBox *> m_boxes;
    QList<QLabel *> m_marks;
    QPushButton *m_cancel;
    QPushButton *m_add;
};

} // namespace wenk
