#pragma once

#include "Appearance/Theme.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace wenk {

// Fills the editor column when the window has no note to show: says so and
// offers a new note.
class EmptyEditor : public QWidget {
    Q_OBJECT
public:
    explicit EmptyEditor(std::function<void()> onNew, QWidget *parent = nullptr);
    void setTheme(const Theme &theme);
    QPushButton *newButton() const { return m_new; }

private:
    QLabel *m_symbol;
    QLabel *m_message;
    QPushButton *m_new;
    QLabel *m_hint;
};

// Stands in for the editor while a locked note is closed: its title, that it
// is locked, and the button that opens it (also on Return).
class LockedNoteView : public QWidget {
    Q_OBJECT
public:
    explicit LockedNoteView(std::function<void()> onUnlock, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    void setTheme(const Theme &theme);
    QPushButton *unlockButton() const { return m_unlock; }
    QString title() const;

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_unlock;
};

} // namespace wenk
