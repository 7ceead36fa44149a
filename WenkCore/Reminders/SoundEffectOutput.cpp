/*
 * Plays one local file at a time through QSoundEffect: load() prepares the effect, play() starts
 * it and stop() drops it, so a play() after stop() is silent until load() runs again.
 */
#include "Reminders/SoundEffectOutput.h"

#include "Platform/Platform.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace wenk {

SoundEffectOutput::SoundEffectOutput(std::function<void()> beep) : m_beep(std::move(beep)) {}

SoundEffectOutput::~SoundEffectOutput() = default;

bool SoundEffectOutput::load(const QString &path)
{
    // Dropped before the checks, so a failed load leaves nothing to play instead of the previous
    // file.
    m_effect.reset();
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) return false;
    m_effect = std::make_unique<QSoundEffect>();
    m_effect->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    return true;
}

void SoundEffectOutput::play()
{
    if (!m_effect) return;
    // A sound still loading starts when it is ready; a playing one starts over.
    if (m_effect->isPlaying()) m_effect->stop();
    m_effect->play();
}

void SoundEffectOutput::stop()
{
    if (m_effect) m_effect->stop();
    m_effect.reset();
}

void SoundEffectOutput::beep()
{
    if (m_beep) m_beep();
    else Platform::beep();
}

} // namespace wenk
