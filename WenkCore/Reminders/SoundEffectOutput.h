#pragma once

#include "Reminders/AlarmPlayer.h"

#include <functional>
#include <memory>

class QSoundEffect;

namespace wenk {

// The alarm player's output in the program: QSoundEffect for the files (loaded
// when first played, played as soon as they are ready). The beep is a function
// since the core has no widgets: the application passes QApplication::beep;
// without one it is Platform::beep.
class SoundEffectOutput : public AlarmOutput {
public:
    explicit SoundEffectOutput(std::function<void()> beep = {});
    ~SoundEffectOutput() override;
    bool load(const QString &path) override;
    void play() override;
    void stop() override;
    void beep() override;

private:
    std::function<void()> m_beep;
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace wenk
