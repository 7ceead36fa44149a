#pragma once

#include <QObject>

namespace wenk {

class AppEvents;

// The application's own keys, seen before any window or widget: Ctrl+Tab
// and Ctrl+Shift+Tab move the keyboard to the next or previous pane
// ("focusNext", "focusPrev" on the command bus). Alt or Meta with them is
// left alone. Installed once, on the application object.
class PaneKeys : public QObject {
    Q_OBJECT
public:
    explicit PaneKeys(AppEvents &events, QObject *parent = nullptr);

    // The command a key press sends, or an empty name when it is not ours.
    static QString commandFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppEvents &m_events;
};

} // namespace wenk
