#pragma once

#include "Reminders/AlarmSound.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;

namespace wenk {

class Defaults;

// The settings window's "Reminders" section: the alarm sound with a preview,
// and whether reminders show at the top of the screen.
class ReminderAlertSettings : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(AlarmSound)> preview; // plays once
        std::function<void()> rescheduleAll;     // notifications carry the new sound
    };
    static Hooks systemHooks();

    explicit ReminderAlertSettings(QWidget *parent = nullptr);
    ReminderAlertSettings(Defaults &defaults, Hooks hooks, QWidget *parent = nullptr);

    QComboBox *soundBox() const { return m_sound; }
    QCheckBox *notchToggle() const { return m_notch; }
    QLabel *footer() const { return m_footer; }

private:
    void showStored();
    void soundChosen(int index);

    Defaults &m_defaults;
    Hooks m_hooks;
    QComboBox *m_sound;
    QCheckBox *m_notch;
    QLabel *m_footer;
    bool m_showing = false;
};

} // namespace wenk
