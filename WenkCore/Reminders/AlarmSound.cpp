/*
 * Gives each alarm sound its raw name, title, family and WAV file, and finds that file on disk.
 * Names and families come from one table indexed by the sound's value, and a saved choice is
 * turned back into a sound through fromRaw. File lookups walk the list from folders, where a list
 * set by setFolders takes the place of the standard one.
 */
#include "Reminders/AlarmSound.h"

#include "Appearance/Prefs.h"
#include "Platform/Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

struct Entry {
    const char16_t *raw;
    const char16_t *title;
    AlarmSound::Family family;
};

// Rows must stand in the order of the sounds' numeric values, because entry indexes by value. The
// raw name is also what saved reads from the preferences and what fileName builds on, so renaming
// one loses saved choices and needs a renamed file.
constexpr Entry entries[] = {
    {u"chime", u"Chime", AlarmSound::Family::classic},
    {u"beeps", u"Beeps", AlarmSound::Family::classic},
    {u"starship", u"Red Alert", AlarmSound::Family::sciFi},
    {u"transmission", u"Transmission", AlarmSound::Family::sciFi},
    {u"hyperdrive", u"Hyperdrive", AlarmSound::Family::sciFi},
    {u"harp", u"Harp", AlarmSound::Family::fantasy},
    {u"fairy", u"Fairy Dust", AlarmSound::Family::fantasy},
    {u"horn", u"Horn Call", AlarmSound::Family::fantasy},
    {u"morning", u"Morning", AlarmSound::Family::classic},
    {u"softbell", u"Soft Bell", AlarmSound::Family::classic},
    {u"orbit", u"Orbit", AlarmSound::Family::sciFi},
    {u"nebula", u"Nebula", AlarmSound::Family::sciFi},
    {u"musicbox", u"Music Box", AlarmSound::Family::fantasy},
    {u"windchimes", u"Wind Chimes", AlarmSound::Family::fantasy},
    {u"system", u"System Sound", AlarmSound::Family::classic},
};
// Catches a missing or extra row, but not two that are swapped.
static_assert(std::size(entries) == 15);

const Entry &entry(AlarmSound sound) { return entries[sound.value()]; }

// Guards folderOverride, which setFolders may replace while another thread looks up a file.
QMutex foldersLock;
QStringList folderOverride;

QList<AlarmSound> familySounds(AlarmSound::Family family, bool calm)
{
    QList<AlarmSound> result;
    for (AlarmSound sound : AlarmSound::all())
        if (sound.family() == family && sound.isCalm() == calm) result.append(sound);
    return result;
}

} // namespace

const std::array<AlarmSound, 15> &AlarmSound::all()
{
    static const std::array<AlarmSound, 15> sounds = {chime,   beeps,    starship, transmission, hyperdrive,
                                                      harp,    fairy,    horn,     morning,      softbell,
                                                      orbit,   nebula,   musicbox, windchimes,   system};
    return sounds;
}

std::optional<AlarmSound> AlarmSound::fromRaw(const QString &raw)
{
    // The match is exact, so "Chime" is not found while "chime" is.
    for (AlarmSound sound : all())
        if (raw == QStringView(entry(sound).raw)) return sound;
    return std::nullopt;
}

QString AlarmSound::rawValue() const { return QString::fromUtf16(entry(*this).raw); }
QString AlarmSound::title() const { return QString::fromUtf16(entry(*this).title); }
AlarmSound::Family AlarmSound::family() const { return entry(*this).family; }
// Calm is a range of values, so a new calm sound must be placed between morning and windchimes.
// The system sound comes after it and is not calm.
bool AlarmSound::isCalm() const { return m_value >= morning && m_value <= windchimes; }

QList<AlarmSound> AlarmSound::sounds(Family family) { return familySounds(family, false); }
QList<AlarmSound> AlarmSound::calmSounds(Family family) { return familySounds(family, true); }

std::optional<QString> AlarmSound::fileName() const
{
    if (m_value == system) return std::nullopt;
    // The harp gives "Alarm-harp.wav".
    return u"Alarm-"_s + rawValue() + u".wav"_s;
}

std::optional<QString> AlarmSound::filePath() const
{
    const std::optional<QString> name = fileName();
    if (!name) return std::nullopt;
    return locate(*name);
}

std::optional<QString> AlarmSound::locate(const QString &fileName)
{
    // The first folder that has the file wins, and a directory of that name is passed over.
    for (const QString &folder : folders()) {
        const QString path = folder + u'/' + fileName;
        if (QFileInfo(path).isFile()) return QFileInfo(path).absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> AlarmSound::notificationSound() const { return filePath(); }

AlarmSound AlarmSound::saved() { return saved(Defaults::standard()); }

AlarmSound AlarmSound::saved(const Defaults &defaults)
{
    const std::optional<QString> raw = defaults.stringValue(Prefs::alarmSound);
    if (!raw) return chime;
    // A saved name that is no longer known falls back to chime, and the stored value is left as it
    // is.
    return fromRaw(*raw).value_or(chime);
}

QStringList AlarmSound::folders()
{
    {
        QMutexLocker locker(&foldersLock);
        // An empty override means none is set. The lock covers only this copy and is released
        // before the standard list is built.
        if (!folderOverride.isEmpty()) return folderOverride;
    }
    QStringList result;
    // The program's path needs an application object; without one, only the data folders are
    // searched. A program in /opt/app/bin looks under /opt/app/share first.
    if (QCoreApplication::instance())
        result.append(QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/wenk-halvira/sounds"_s));
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        result.append(data + u"/wenk-halvira/sounds"_s);
    return result;
}

void AlarmSound::setFolders(const QStringList &folders)
{
    QMutexLocker locker(&foldersLock);
    folderOverride = folders;
}

QString familyTitle(AlarmSound::Family family)
{
    switch (family) {
    case AlarmSound::Family::classic:
        return u"Classic"_s;
    case AlarmSound::Family::sciFi:
        return u"Sci-Fi"_s;
    case AlarmSound::Family::fantasy:
        return u"Fantasy"_s;
    }
    // Reached only by a value outside the enum.
    return {};
}

} // namespace wenk
