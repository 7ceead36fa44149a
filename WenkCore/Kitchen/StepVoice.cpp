/*
 * Speaks text in the language detected from the whole recipe. Setting a text starts detection on a
 * pool thread, and the answer is queued back to the main thread with the generation it belongs to.
 * Speech asked for meanwhile waits in a single slot, where a newer request replaces an older one,
 * and is said when the answer arrives.
 */
#include "Kitchen/StepVoice.h"

#include "Platform/LanguageRecognizer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace wenk {

StepVoice::StepVoice(std::unique_ptr<SpeechEngine> engine, QObject *parent)
    : QObject(parent), m_engine(engine ? std::move(engine) : std::make_unique<ModuleSpeechEngine>())
{
}

StepVoice::~StepVoice()
{
    if (m_engine) m_engine->stop();
}

void StepVoice::setRecipeText(const QString &text)
{
    if (text == m_text && (m_finding || m_generation > 0)) return;
    m_text = text;
    m_language.clear();
    m_finding = true;
    const quint64 generation = ++m_generation;
    QPointer<StepVoice> self(this);
    QThreadPool::globalInstance()->start([self, generation, text] {
        const QString language = LanguageRecognizer::dominantLanguage(text).value_or(QString());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, language] {
                if (self) self->found(generation, language);
            },
            Qt::QueuedConnection);
    });
}

void StepVoice::found(quint64 generation, const QString &language)
{
    // Drops the answer for an older text: after two quick texts the generation is 2, so an answer
    // carrying 1 changes nothing and the waiting speech stays for answer 2.
    if (generation != m_generation) return;
    m_finding = false;
    m_language = language;
    Q_EMIT languageFound(language);
    if (m_waiting) m_engine->say(*std::exchange(m_waiting, std::nullopt), m_language);
}

void StepVoice::speak(const QString &text)
{
    m_engine->stop();
    if (m_finding) {
        m_waiting = text;
        return;
    }
    m_engine->say(text, m_language);
}

void StepVoice::stop()
{
    m_waiting.reset();
    m_engine->stop();
}

} // namespace wenk
