#pragma once

#include "Kitchen/SpeechEngine.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace wenk {

// Reads the steps of one cooking view aloud. The voice follows the language
// of the whole recipe, found once per recipe text off the main thread, so a
// short step ("Stir.") keeps the recipe's voice; without a language the
// engine's default voice speaks. Main thread only.
class StepVoice : public QObject {
    Q_OBJECT
public:
    // On `engine`; the speech module's when none is given.
    explicit StepVoice(std::unique_ptr<SpeechEngine> engine = {}, QObject *parent = nullptr);
    ~StepVoice() override;

    // The recipe's whole text; a new text has its language found again.
    void setRecipeText(const QString &text);
    // The recipe's language once found; empty when there is none (or not yet).
    const QString &language() const { return m_language; }
    bool isFindingLanguage() const { return m_finding; }

    // Stops what is said, then says `text`; while the recipe's language is
    // still being found, says it as soon as it is.
    void speak(const QString &text);
    // Stops at once.
    void stop();

    SpeechEngine &engine() { return *m_engine; }

Q_SIGNALS:
    void languageFound(const QString &language);

private:
    void found(quint64 generation, const QString &language);

    std::unique_ptr<SpeechEngine> m_engine;
    QString m_text;
    QString m_language;
    bool m_finding = false;
    quint64 m_generation = 0;
    std::optional<QString> m_waiting;
};

} // namespace wenk
