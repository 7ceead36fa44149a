#pragma once

#include "Reminders/AlarmSound.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace wenk {

// Where the player's sound goes. The program installs ModuleAlarmOutput
// (QSoundEffect in the sound module, so neither the core nor the program
// links multimedia); tests install one that records.
class AlarmOutput {
public:
    virtual ~AlarmOutput() = default;
    // Prepares a player for the WAV file; false when there can be none (that
    // play is then silent).
    virtual bool load(const QString &path) = 0;
    // Plays the prepared file from its start, again if it already played.
    virtual void play() = 0;
    // Stops and drops the prepared file.
    virtual void stop() = 0;
    // The desktop's alert sound.
    virtual void beep() = 0;
};

// Plays an alarm sound once or a number of times on a timer. One sound at a
// time: every start stops what was playing. Main thread only.
class AlarmPlayer : public QObject {
    Q_OBJECT
public:
    // The program's player, made on first use; until an output is installed
    // files play silently and the beep is Platform::beep.
    static AlarmPlayer &shared();

    // A player on `output`; the silent one when none is given.
    explicit AlarmPlayer(std::unique_ptr<AlarmOutput> output = {}, QObject *parent = nullptr);
    ~AlarmPlayer() override;

    void setOutput(std::unique_ptr<AlarmOutput> output);
    AlarmOutput &output() { return *m_output; }

    // Ends the repetition and the sound.
    void stop();
    // Stops, then plays the sound's file once, or beeps when it has none
    // (`system`, or a file that is not there).
    void playOnce(AlarmSound sound);
    // Stops, then plays the sound file of this name (looked up where the
    // alarm sounds are) once; silent when no folder has it.
    void playOnce(const QString &fileName);
    // Plays the sound `count` times in all, `intervalSeconds` apart: at once,
    // then on each tick until the count is used up (0 and 1 play once).
    void play(AlarmSound sound, int count, double intervalSeconds);

    bool isRepeating() const { return m_repeat.isActive(); }

private:
    void sound(AlarmSound sound);
    void playFile(const QString &path);
    void tick();

    std::unique_ptr<AlarmOutput> m_output;
    bool m_loaded = false;
    QTimer m_repeat;
    int m_countdown = 0;
    AlarmSound m_sound = AlarmSound::chime;
};

} // namespace wenk
