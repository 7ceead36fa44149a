// The sound module: QSoundEffect for the alarm files (loaded when first
// played, played as soon as they are ready).
#include "Reminders/SoundModule.h"

#include <QFileInfo>
#include <QObject>
#include <QSoundEffect>
#include <QUrl>

namespace wenk {

namespace {

class SoundEffectOutput : public AlarmOutput {
public:
    bool load(const QString &path) override
    {
        m_effect.reset();
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable()) return false;
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
        return true;
    }

    void play() override
    {
        if (!m_effect) return;
        // A sound still loading starts when it is ready; a playing one starts over.
        if (m_effect->isPlaying()) m_effect->stop();
        m_effect->play();
    }

    void stop() override
    {
        if (m_effect) m_effect->stop();
        m_effect.reset();
    }

    void beep() override {}

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace

class SoundModulePlugin : public QObject, public SoundModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.wenk.SoundModule/1")
    Q_INTERFACES(wenk::SoundModule)
public:
    std::unique_ptr<AlarmOutput> makeOutput() override { return std::make_unique<SoundEffectOutput>(); }
};

} // namespace wenk

#include "SoundModulePlugin.moc"
