#pragma once

#include "Reminders/AlarmPlayer.h"

#include <QtPlugin>

#include <functional>
#include <memory>

namespace wenk {

// The sound module ("wenk-sound"): alarm files played with QSoundEffect, so
// that only a start that rings an alarm loads the multimedia libraries.
class SoundModule {
public:
    virtual ~SoundModule() = default;
    // An output for the files; its beep does nothing (ModuleAlarmOutput's serves).
    virtual std::unique_ptr<AlarmOutput> makeOutput() = 0;
};

// The alarm player's output in the program: files go to the sound module,
// loaded at the first file; without the module a file plays silently and
// the log says why, once. The beep is a function since the core has no
// widgets: the application passes QApplication::beep; without one it is
// Platform::beep.
class ModuleAlarmOutput : public AlarmOutput {
public:
    explicit ModuleAlarmOutput(std::function<void()> beep = {});
    ~ModuleAlarmOutput() override;
    bool load(const QString &path) override;
    void play() override;
    void stop() override;
    void beep() override;

private:
    std::function<void()> m_beep;
    std::unique_ptr<AlarmOutput> m_files;
};

} // namespace wenk

Q_DECLARE_INTERFACE(wenk::SoundModule, "org.wenk.SoundModule/1")
