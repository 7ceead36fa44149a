#pragma once

#include <QString>
#include <QtPlugin>

#include <memory>

namespace wenk {

// What reads a recipe step aloud. The program's engine is the desktop's
// speech service (speech-dispatcher through QtTextToSpeech) in the speech
// module; tests use one that records. Main thread only.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Ends what is being said at once, mid-word.
    virtual void stop() = 0;
    // Says `text` in a voice for `language` ("de", "pt-BR"), or in the
    // default voice when `language` is empty or has no voice.
    virtual void say(const QString &text, const QString &language) = 0;
};

// The speech module ("wenk-speech"), so that only a cook who turns reading
// aloud on loads the speech libraries.
class SpeechModule {
public:
    virtual ~SpeechModule() = default;
    virtual std::unique_ptr<SpeechEngine> makeEngine() = 0;
};

// The program's engine: the speech module's, loaded at the first word.
// Without the module nothing is said, and the log says why, once.
class ModuleSpeechEngine : public SpeechEngine {
public:
    ModuleSpeechEngine();
    ~ModuleSpeechEngine() override;
    void stop() override;
    void say(const QString &text, const QString &language) override;

private:
    std::unique_ptr<SpeechEngine> m_engine;
    bool m_tried = false;
};

} // namespace wenk

Q_DECLARE_INTERFACE(wenk::SpeechModule, "org.wenk.SpeechModule/1")
