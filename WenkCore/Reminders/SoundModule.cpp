/*
 * Forwards file playback to an output that the sound module makes at the first load() and that
 * later loads reuse. Until then play() and stop() do nothing, while beep() needs no module.
 */
#include "Reminders/SoundModule.h"

#include "Platform/Modules.h"
#include "Platform/Platform.h"

namespace wenk {

using namespace Qt::StringLiterals;

ModuleAlarmOutput::ModuleAlarmOutput(std::function<void()> beep) : m_beep(std::move(beep)) {}

ModuleAlarmOutput::~ModuleAlarmOutput() = default;

bool ModuleAlarmOutput::load(const QString &path)
{
    if (!m_files) {
        // The loader logs a missing module once.
        SoundModule *module = Modules::interface<SoundModule>(u"sound"_s);
        // m_files stays null here, so the next load() asks for the module again.
        if (!module) return false;
        m_files = module->makeOutput();
    }
    return m_files && m_files->load(path);
}

void ModuleAlarmOutput::play()
{
    if (m_files) m_files->play();
}

void ModuleAlarmOutput::stop()
{
    if (m_files) m_files->stop();
}

void ModuleAlarmOutput::beep()
{
    if (m_beep) m_beep();
    else Platform::beep();
}

} // namespace wenk
