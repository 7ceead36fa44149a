#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace wenk {

class Defaults;

// One alarm sound a reminder can ring with. A value type that reads like an
// enumeration: `AlarmSound::chime`, `sound.title()`. Every sound but `system`
// has a WAV file of its own; `system` is the desktop's alert beep.
class AlarmSound {
public:
    enum Value : std::uint8_t {
        chime,
        beeps,
        starship,
        transmission,
        hyperdrive,
        harp,
        fairy,
        horn,
        morning,
        softbell,
        orbit,
        nebula,
        musicbox,
        windchimes,
        system,
    };
    enum class Family { classic, sciFi, fantasy };

    constexpr AlarmSound(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    bool operator==(const AlarmSound &) const = default;

    // Every sound, in the order of the pickers.
    static const std::array<AlarmSound, 15> &all();
    static constexpr std::array<Family, 3> families = {Family::classic, Family::sciFi, Family::fantasy};
    // The sound with this raw value; none for any other text.
    static std::optional<AlarmSound> fromRaw(const QString &raw);

    QString rawValue() const;
    QString title() const;
    Family family() const;
    // The six quiet sounds, morning to windchimes.
    bool isCalm() const;

    // The sounds of a family that are not calm, and its calm ones, in order.
    static QList<AlarmSound> sounds(Family family);
    static QList<AlarmSound> calmSounds(Family family);

    // "Alarm-<raw>.wav"; none for `system`.
    std::optional<QString> fileName() const;
    // The sound's file where it is found (see folders()); none for `system`
    // or when no folder has it.
    std::optional<QString> filePath() const;
    // The file a notification should carry; none means the desktop's own
    // notification sound (for `system`, or when the file is missing).
    std::optional<QString> notificationSound() const;

    // The user's choice: "alarmSound" as a sound, `chime` when missing or unknown.
    static AlarmSound saved();
    static AlarmSound saved(const Defaults &defaults);

    // The sound a cooking timer plays when it ends: one file beside the
    // alarms, with no entry of its own in the pickers.
    static inline const QString timerFileName = QStringLiteral("Timer-done.wav");
    // A sound file by name where it is found (see folders()); none when no
    // folder has it.
    static std::optional<QString> locate(const QString &fileName);

    // Where the sound files are looked for, first match wins: the program's
    // own share folder (bin/../share/wenk-halvira/sounds, which is also where
    // the build puts them), then the data folders of the desktop.
    static QStringList folders();
    // Looks only in `folders` from now on (tests); an empty list restores the default.
    static void setFolders(const QStringList &folders);

private:
    Value m_value;
};

// "Classic", "Sci-Fi", "Fantasy": the family's raw value and title.
QString familyTitle(AlarmSound::Family family);

inline std::size_t qHash(AlarmSound sound, std::size_t seed = 0) noexcept
{
    return std::size_t(sound.value()) ^ seed;
}

} // namespace wenk
