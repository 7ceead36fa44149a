// The speech module: recipe steps said by the desktop's speech service
// (speech-dispatcher) through QtTextToSpeech.
#include "Kitchen/SpeechEngine.h"

#include <QLocale>
#include <QObject>
#include <QTextToSpeech>

namespace wenk {

namespace {

class DispatcherEngine : public SpeechEngine {
public:
    // The service's own locale and voice are noted before any step changes them, so say() can
    // return to them.
    DispatcherEngine() : m_speech(QStringLiteral("speechd")), m_defaultLocale(m_speech.locale()), m_defaultVoice(m_speech.voice()) {}

    void stop() override { m_speech.stop(QTextToSpeech::BoundaryHint::Immediate); }

    void say(const QString &text, const QString &language) override
    {
        // A new step cuts off the one still being spoken.
        m_speech.stop(QTextToSpeech::BoundaryHint::Immediate);
        const std::optional<QLocale> locale = localeFor(language);
        if (locale) {
            if (m_speech.locale() != *locale) m_speech.setLocale(*locale);
        } else if (m_speech.locale() != m_defaultLocale || m_speech.voice() != m_defaultVoice) {
            // The locale goes first, since changing it can also change the voice.
            m_speech.setLocale(m_defaultLocale);
            m_speech.setVoice(m_defaultVoice);
        }
        m_speech.say(text);
    }

private:
    // The service's locale for a language code: the exact one, else the
    // first of the same language.
    std::optional<QLocale> localeFor(const QString &language) const
    {
        if (language.isEmpty()) return std::nullopt;
        const QLocale wanted(language);
        // QLocale falls back to the C locale for a code it cannot read; that counts as no
        // language.
        if (wanted.language() == QLocale::C) return std::nullopt;
        std::optional<QLocale> sameLanguage;
        for (const QLocale &locale : m_speech.availableLocales()) {
            if (locale == wanted) return locale;
            // Kept only as a fallback while the search goes on: for "pt-BR", a pt_PT listed
            // earlier is held, but a later pt_BR still wins.
            if (!sameLanguage && locale.language() == wanted.language()) sameLanguage = locale;
        }
        return sameLanguage;
    }

    // Must stay declared before the two defaults, which are initialised from it.
    QTextToSpeech m_speech;
    QLocale m_defaultLocale;
    QVoice m_defaultVoice;
};

} // namespace

class SpeechModulePlugin : public QObject, public SpeechModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.wenk.SpeechModule/1")
    Q_INTERFACES(wenk::SpeechModule)
public:
    // Each call makes a separate engine, owned by the caller.
    std::unique_ptr<SpeechEngine> makeEngine() override { return std::make_unique<DispatcherEngine>(); }
};

} // namespace wenk

#include "SpeechModulePlugin.moc"
