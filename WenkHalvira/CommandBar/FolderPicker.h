#pragma once

#include "Appearance/Theme.h"
#include "CommandBar/FolderPickerModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;

namespace wenk {

// The move-to-folder overlay: a dimmed backdrop over the whole window and a
// panel with the filter field, the folder rows and a key hint. It only
// tells what the user decided; the window moves the notes and removes it.
class FolderPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 520;
    static constexpr int panelTop = 90;
    static constexpr int rowHeight = 30;
    static constexpr int listMaxHeight = 340;

    FolderPicker(FolderPickerModel model, const Theme &theme, QWidget *window);

    const FolderPickerModel &model() const { return m_model; }
    QLineEdit *field() const { return m_field; }
    QListWidget *list() const { return m_list; }
    QWidget *panel() const { return m_panel; }
    // The library's folders now, as they change while the picker is open.
    void setFolders(const QStringList &folders);

Q_SIGNALS:
    // Exactly one of the two per decision.
    void picked(const QString &path);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refill();
    void select(int index);
    void choose(int row);
    void fitToWindow();

    FolderPickerModel m_model;
    Theme m_theme;
    QWidget *m_panel;
    QLineEdit *m_field;
    QListWidget *m_list;
    QLabel *m_footer;
    bool m_decided = false;
};

} // namespace wenk
