/*
 * Plays an alarm through a replaceable output and repeats it on a timer. A public start first
 * calls stop; playFile then notes in m_loaded whether the output took the file, and tick uses that
 * to choose between replaying it and starting afresh.
 */
#include "Reminders/AlarmPlayer.h"

#include "Platform/Platform.h"


#include <cmath>

namespace wenk {

namespace {

// Plays no file; beeps through the application's hook.
class SilentOutput : public AlarmOutput {
public:
    bool load(const QString &) override { return false; }
    void play() override {}
    void stop() override {}
    void beep() override { Platform::beep(); }
};

} // namespace

AlarmPlayer &AlarmPlayer::shared()
{
    // Never deleted, so it is not torn down during static destruction at exit.
    static AlarmPlayer *player = new AlarmPlayer;
    return *player;
}

AlarmPlayer::AlarmPlayer(std::unique_ptr<AlarmOutput> output, QObject *parent)
    : QObject(parent), m_output(output ? std::move(output) : std::make_unique<SilentOutput>())
{
    connect(&m_repeat, &QTimer::timeout, this, &AlarmPlayer::tick);
}

AlarmPlayer::~AlarmPlayer() = default;

void AlarmPlayer::setOutput(std::unique_ptr<AlarmOutput> output)
{
    // Ends the old output's sound and clears m_loaded, since the new output has no file prepared.
    stop();
    m_output = output ? std::move(output) : std::make_unique<SilentOutput>();
}

void AlarmPlayer::stop()
{
    m_repeat.stop();
    m_output->stop();
    m_loaded = false;
}

void AlarmPlayer::playOnce(AlarmSound sound)
{
    stop();
    this->sound(sound);
}

void AlarmPlayer::playOnce(const QString &fileName)
{
    stop();
    if (const std::optional<QString> path = AlarmSound::locate(fileName)) playFile(*path);
}

void AlarmPlayer::playFile(const QString &path)
{
    m_loaded = m_output->load(path);
    if (m_loaded) m_output->play();
}

void AlarmPlayer::sound(AlarmSound sound)
{
    const std::optional<QString> path = sound.filePath();
    if (!path) {
        m_output->beep();
        return;
    }
    playFile(*path);
}

void AlarmPlayer::play(AlarmSound sound, int count, double intervalSeconds)
{
    stop();
    m_sound = sound;
    this->sound(sound);
    // With count 3 this is 2: two ticks play, and the third reaches -1 and stops the timer.
    m_countdown = count - 1;
    if (m_countdown <= 0) return;
    // 1.5 seconds gives 1500. The minimum of 1 matters because a zero interval would fire without
    // pause.
    m_repeat.setInterval(std::max(1, int(std::lround(intervalSeconds * 1000))));
    m_repeat.setTimerType(Qt::PreciseTimer);
    m_repeat.start();
}

void AlarmPlayer::tick()
{
    if (--m_countdown < 0) {
        m_repeat.stop();
        return;
    }
    if (m_loaded) m_output->play();
    // The beep (or a file that could not be loaded) tries again as a first play
    // would, so a beep also rings the number of times asked for.
    else sound(m_sound);
}

} // namespace wenk
