/*
 * Forwards speech to an engine that the speech module makes on the first say(); a stop() before
 * that does nothing and loads nothing.
 */
#include "Kitchen/SpeechEngine.h"

#include "Platform/Modules.h"

namespace wenk {

using namespace Qt::StringLiterals;

ModuleSpeechEngine::ModuleSpeechEngine() = default;
ModuleSpeechEngine::~ModuleSpeechEngine() = default;

void ModuleSpeechEngine::stop()
{
    if (m_engine) m_engine->stop();
}

void ModuleSpeechEngine::say(const QString &text, const QString &language)
{
    if (!m_tried) {
        // Set before the lookup, so a failed one is not repeated.
        m_tried = true;
        // The loader logs a missing module once.
        if (SpeechModule *module = Modules::interface<SpeechModule>(u"speech"_s)) m_engine = module->makeEngine();
    }
    if (m_engine) m_engine->say(text, language);
}

} // namespace wenk
