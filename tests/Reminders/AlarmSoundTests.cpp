/*
 * Covers the alarm sounds from catalogue to playback: the saved choice, the built WAV files, the
 * player's repetition and the signature that combines sound and theme colours. The player tests
 * swap the real output for one that logs each request with its time, then run the event loop and
 * read the log. The folders searched for sounds are shared by the whole program, so a scope guard
 * sets and restores them. The WAV and player tests need the sounds to have been built first.
 */
#include "support/TestSupport.h"

#include "Appearance/Theme.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Reminders/AlarmLook.h"
#include "Reminders/AlarmPlayer.h"
#include "Reminders/AlarmSound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// The folder the build synthesises the sounds into (build/share/...), seen
// from the test program in build/tests/Reminders.
QString builtSoundFolder()
{
    // Two levels up from the program's folder is the build folder; cleanPath folds the dots away.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../../share/wenk-halvira/sounds"_s);
}

// Sounds are looked for in one folder while this lives.
class SoundFolder {
public:
    // The old folders are read in the initialiser list, before the body replaces them.
    explicit SoundFolder(const QString &folder) : m_before(AlarmSound::folders()) { AlarmSound::setFolders({folder}); }
    // Runs on early returns too, so a failed ASSERT does not leave the next test with the wrong
    // folders.
    ~SoundFolder() { AlarmSound::setFolders(m_before); }

private:
    QStringList m_before;
};

} // namespace

TEST(AlarmSound, CatalogueHasEveryCaseWithItsRawValueTitleFamilyAndCalm)
{
    using F = AlarmSound::Family;
    struct Case {
        AlarmSound sound;
        // The raw value is what settings store and what the file name is built from, while the
        // title is only shown: starship appears as Red Alert. Renaming a raw value would make
        // saved choices fall back to chime.
        const char16_t *raw;
        const char16_t *title;
        F family;
        bool calm;
    };
    // Rows stand in the order of AlarmSound::all(), since the loop compares them by index. A new
    // sound needs its row at the same place.
    const Case cases[] = {
        {AlarmSound::chime, u"chime", u"Chime", F::classic, false},
        {AlarmSound::beeps, u"beeps", u"Beeps", F::classic, false},
        {AlarmSound::starship, u"starship", u"Red Alert", F::sciFi, false},
        {AlarmSound::transmission, u"transmission", u"Transmission", F::sciFi, false},
        {AlarmSound::hyperdrive, u"hyperdrive", u"Hyperdrive", F::sciFi, false},
        {AlarmSound::harp, u"harp", u"Harp", F::fantasy, false},
        {AlarmSound::fairy, u"fairy", u"Fairy Dust", F::fantasy, false},
        {AlarmSound::horn, u"horn", u"Horn Call", F::fantasy, false},
        {AlarmSound::morning, u"morning", u"Morning", F::classic, true},
        {AlarmSound::softbell, u"softbell", u"Soft Bell", F::classic, true},
        {AlarmSound::orbit, u"orbit", u"Orbit", F::sciFi, true},
        {AlarmSound::nebula, u"nebula", u"Nebula", F::sciFi, true},
        {AlarmSound::musicbox, u"musicbox", u"Music Box", F::fantasy, true},
        {AlarmSound::windchimes, u"windchimes", u"Wind Chimes", F::fantasy, true},
        {AlarmSound::system, u"system", u"System Sound", F::classic, false},
    };
    // Must stop the test on a mismatch, because the loop below indexes all() by the table's
    // length.
    ASSERT_EQ(std::size(cases), AlarmSound::all().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(QString::fromUtf16(c.raw).toStdString());
        EXPECT_EQ(AlarmSound::all()[i], c.sound); // the pickers' order
        EXPECT_EQ(c.sound.rawValue(), QString::fromUtf16(c.raw));
        EXPECT_EQ(c.sound.title(), QString::fromUtf16(c.title));
        EXPECT_EQ(c.sound.family(), c.family);
        EXPECT_EQ(c.sound.isCalm(), c.calm);
        EXPECT_EQ(AlarmSound::fromRaw(c.sound.rawValue()), c.sound);
    }
    // Matching is exact, so a capital letter already makes the name unknown.
    EXPECT_EQ(AlarmSound::fromRaw(u"Chime"_s), std::nullopt);
    EXPECT_EQ(AlarmSound::fromRaw(QString()), std::nullopt);

    // sounds() leaves the calm ones out and calmSounds() returns just those, so a picker needs
    // both to show a whole family.
    EXPECT_EQ(AlarmSound::sounds(F::classic),
              (QList<AlarmSound>{AlarmSound::chime, AlarmSound::beeps, AlarmSound::system}));
    EXPECT_EQ(AlarmSound::calmSounds(F::classic), (QList<AlarmSound>{AlarmSound::morning, AlarmSound::softbell}));
    EXPECT_EQ(AlarmSound::calmSounds(F::fantasy), (QList<AlarmSound>{AlarmSound::musicbox, AlarmSound::windchimes}));
    EXPECT_EQ(familyTitle(F::classic), u"Classic"_s);
    EXPECT_EQ(familyTitle(F::sciFi), u"Sci-Fi"_s);
    EXPECT_EQ(familyTitle(F::fantasy), u"Fantasy"_s);

    EXPECT_EQ(AlarmSound(AlarmSound::starship).fileName(), u"Alarm-starship.wav"_s);
    EXPECT_EQ(AlarmSound(AlarmSound::system).fileName(), std::nullopt);
}

TEST(AlarmSound, SavedChoiceFallsBackToChime)
{
    // Nothing stored, an empty text, an unknown name, wrong case and a number all end at chime;
    // only an exact raw value is honoured.
    const struct {
        std::optional<QVariant> stored;
        AlarmSound expected;
    } cases[] = {
        {std::nullopt, AlarmSound::chime},      {QVariant(u""_s), AlarmSound::chime},
        {QVariant(u"bogus"_s), AlarmSound::chime}, {QVariant(u"Harp"_s), AlarmSound::chime},
        {QVariant(42), AlarmSound::chime},       {QVariant(u"system"_s), AlarmSound::system},
        {QVariant(u"nebula"_s), AlarmSound::nebula},
    };
    TempDir dir;
    for (const auto &c : cases) {
        Defaults defaults(u"sound.test"_s, dir.path());
        // The rounds share one folder and name, so the key is set or removed each time and no
        // earlier value can leak into the next case.
        if (c.stored) defaults.set(u"alarmSound"_s, *c.stored);
        else defaults.remove(u"alarmSound"_s);
        EXPECT_EQ(AlarmSound::saved(defaults), c.expected) << (c.stored ? c.stored->toString().toStdString() : "none");
    }
}

TEST(AlarmSound, EveryBuiltSoundIsShortMonoPcmThatIsHeard)
{
    SoundFolder folder(builtSoundFolder());
    for (AlarmSound sound : AlarmSound::all()) {
        SCOPED_TRACE(sound.rawValue().toStdString());
        if (sound == AlarmSound::system) {
            // The system sound has no file of its own, which is why the player beeps for it.
            EXPECT_EQ(sound.filePath(), std::nullopt);
            EXPECT_EQ(sound.notificationSound(), std::nullopt);
            continue;
        }
        const std::optional<QString> path = sound.filePath();
        ASSERT_TRUE(path.has_value()) << builtSoundFolder().toStdString();
        EXPECT_EQ(sound.notificationSound(), path);
        const QByteArray wav = readFile(*path);
        // 44 bytes is the plain WAV header; the fixed offsets read below rely on it being there.
        ASSERT_GE(wav.size(), 44);
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        EXPECT_EQ(wav.left(4), "RIFF");
        // The RIFF size leaves out the first 8 bytes, the tag and the size field itself.
        EXPECT_EQ(u32(4), quint32(wav.size() - 8));
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1);  // PCM
        EXPECT_EQ(u16(22), 1);  // mono
        EXPECT_EQ(u16(34), 16); // bits
        const quint32 rate = u32(24);
        // Bytes per second: one channel of two-byte samples.
        EXPECT_EQ(u32(28), rate * 2);
        // The samples must follow the header directly, with no other chunk between, or the reads
        // from offset 44 would be wrong.
        ASSERT_EQ(wav.mid(36, 4), "data");
        const quint32 bytes = u32(40);
        ASSERT_EQ(bytes, quint32(wav.size() - 44));
        // Two bytes make a sample: 176400 bytes at a rate of 44100 are 88200 samples, or 2
        // seconds.
        const double seconds = double(bytes) / 2 / rate;
        EXPECT_GE(seconds, 1.5);
        EXPECT_LE(seconds, 6.0);
        // Samples are widened to int before abs, since the positive of -32768 does not fit 16
        // bits.
        int peak = 0;
        for (quint32 i = 0; i < bytes / 2; ++i)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i))));
        EXPECT_GT(peak, 16000); // loud enough to wake someone, never clipped at full scale
        EXPECT_LT(peak, 32767);
        // It ends in silence, so a repeat does not click.
        EXPECT_LT(std::abs(int(qFromLittleEndian<qint16>(wav.constData() + wav.size() - 2))), 64);
    }
}

TEST(AlarmSound, MissingFilesHaveNoPath)
{
    TempDir empty;
    // Declared after the directory, so the old folders are back before the directory object is
    // destroyed.
    SoundFolder folder(empty.path());
    EXPECT_EQ(AlarmSound(AlarmSound::chime).filePath(), std::nullopt);
    EXPECT_EQ(AlarmSound(AlarmSound::chime).notificationSound(), std::nullopt);
}

namespace {

// Records what the player asks of its output, with the milliseconds since
// the output was made.
class RecordingOutput : public AlarmOutput {
public:
    struct Event {
        QString what;
        qint64 ms;
    };
    // With loads false the output still logs each load but reports it as failed, which plays the
    // part of a file that cannot be read.
    explicit RecordingOutput(QList<Event> *events, bool loads = true) : m_events(events), m_loads(loads)
    {
        m_clock.start();
    }
    bool load(const QString &path) override
    {
        // Logs the bare file name, so expectations do not depend on where the build lives.
        add(u"load "_s + QFileInfo(path).fileName());
        return m_loads;
    }
    void play() override { add(u"play"_s); }
    void stop() override { add(u"stop"_s); }
    void beep() override { add(u"beep"_s); }

private:
    void add(const QString &what) { m_events->append({what, m_clock.elapsed()}); }
    QList<Event> *m_events;
    bool m_loads;
    QElapsedTimer m_clock;
};

class AlarmPlayerTest : public ::testing::Test {
protected:
    AlarmPlayerTest() : folder(builtSoundFolder()), player(std::make_unique<RecordingOutput>(&events)) {}

    // Times come back in the order of the log, so neighbouring entries can be subtracted to get
    // the gap between rings.
    QList<qint64> times(const QString &what) const
    {
        QList<qint64> result;
        for (const auto &e : events)
            if (e.what == what) result.append(e.ms);
        return result;
    }
    int count(const QString &what) const { return int(times(what).size()); }

    // The order matters: members are built from top to bottom and destroyed in reverse. The folder
    // is set before the player exists, and the log outlives the player that writes to it.
    SoundFolder folder;
    QList<RecordingOutput::Event> events;
    AlarmPlayer player;
};

constexpr double interval = 0.06; // the panel rings every 6 s; the test, a hundred times faster

} // namespace

TEST_F(AlarmPlayerTest, RepeatsTheCountOneIntervalApartThenStops)
{
    player.play(AlarmSound::chime, 6, interval);
    // Checked before the event loop runs, so play() has to load the file at once rather than on a
    // timer.
    EXPECT_EQ(count(u"load Alarm-chime.wav"_s), 1);
    EXPECT_TRUE(waitUntil([&] { return !player.isRepeating(); }, 2000));
    // Three more intervals give a surplus seventh ring time to show up.
    spin(int(3 * interval * 1000));
    const QList<qint64> plays = times(u"play"_s);
    ASSERT_EQ(plays.size(), 6);
    // At 0, 1, 2 ... 5 intervals: never early, never bunched.
    for (int k = 0; k < 6; ++k) {
        // Measured from the first ring, so delays cannot hide in single gaps. Ring 5 is due after
        // about 300 ms and may come 2 ms early to allow for rounding.
        EXPECT_GE(plays[k] - plays[0], qint64(k * interval * 1000) - 2) << k;
        if (k > 0) {
            // A late ring must not be followed by a hurried one: at least half an interval, 30 ms,
            // lies between two.
            EXPECT_GE(plays[k] - plays[k - 1], qint64(interval * 1000 / 2)) << k;
        }
    }
    EXPECT_EQ(count(u"load Alarm-chime.wav"_s), 1); // replays rewind, never reload
}

TEST_F(AlarmPlayerTest, CountsOfZeroAndOnePlayOnce)
{
    for (int n : {0, 1}) {
        // Both rounds use the same player and log, so the first ring of one must not count for the
        // other.
        events.clear();
        player.play(AlarmSound::harp, n, interval);
        EXPECT_FALSE(player.isRepeating()) << n;
        spin(int(3 * interval * 1000));
        EXPECT_EQ(count(u"play"_s), 1) << n;
    }
}

TEST_F(AlarmPlayerTest, StopEndsTheRepetition)
{
    player.play(AlarmSound::chime, 6, interval);
    // Stops in the middle of the run, with two of six rings done. The four intervals waited below
    // are the time the other four would have taken.
    EXPECT_TRUE(waitUntil([&] { return count(u"play"_s) == 2; }, 2000));
    player.stop();
    EXPECT_FALSE(player.isRepeating());
    spin(int(4 * interval * 1000));
    EXPECT_EQ(count(u"play"_s), 2);
    // Ending the repetition is not enough; the output must be told to stop too, or the ring
    // already sounding would go on.
    EXPECT_EQ(events.last().what, u"stop"_s);
}

TEST_F(AlarmPlayerTest, SystemSoundBeepsTheCount)
{
    player.play(AlarmSound::system, 6, interval);
    EXPECT_TRUE(waitUntil([&] { return !player.isRepeating(); }, 2000));
    // The count applies to beeps just as to files, and no file is played.
    EXPECT_EQ(count(u"beep"_s), 6);
    EXPECT_EQ(count(u"play"_s), 0);
}

TEST_F(AlarmPlayerTest, MissingFileBeepsAndAFileThatWontLoadIsSilent)
{
    {
        TempDir empty;
        // The inner block ends the empty folder's reign, so the second half finds chime's file
        // again and reaches the loading step.
        SoundFolder none(empty.path());
        player.playOnce(AlarmSound::chime);
        EXPECT_EQ(count(u"beep"_s), 1);
        EXPECT_EQ(count(u"play"_s), 0);
    }
    QList<RecordingOutput::Event> refused;
    player.setOutput(std::make_unique<RecordingOutput>(&refused, false));
    player.play(AlarmSound::chime, 3, interval);
    EXPECT_TRUE(waitUntil([&] { return !player.isRepeating(); }, 2000));
    int loads = 0;
    for (const auto &e : refused) {
        // The two failures differ: a file that is not found is replaced by a beep, one that is
        // found but refuses to load makes no sound at all.
        EXPECT_NE(e.what, u"play"_s);
        EXPECT_NE(e.what, u"beep"_s);
        loads += e.what.startsWith(u"load"_s);
    }
    EXPECT_EQ(loads, 3); // each ring tries the file again
}

TEST_F(AlarmPlayerTest, ANewSoundReplacesTheRepetition)
{
    player.play(AlarmSound::chime, 6, interval);
    player.play(AlarmSound::system, 2, interval);
    // Only the second run is left to wait for; the extra intervals afterwards would reveal rings
    // left over from the first.
    EXPECT_TRUE(waitUntil([&] { return !player.isRepeating(); }, 2000));
    spin(int(3 * interval * 1000));
    EXPECT_EQ(count(u"play"_s), 1); // the chime's first ring only
    EXPECT_EQ(count(u"beep"_s), 2);
}

TEST(AlarmLook, SignatureWritesSoundAndPaletteInShortHex)
{
    // The eight colours are joined by dots without leading zeros, so 0x0F0F0F becomes F0F0F.
    // Nothing separates the sound from the first colour.
    EXPECT_EQ(AlarmLook::signature(u"chime"_s, AlarmLook::Palette{}), u"chime0.0.0.0.0.0.0.0"_s);
    EXPECT_EQ(AlarmLook::signature(u"harp"_s, {0x0000FF, 0xFFFFFF, 0x1A2B3C, 0x10, 0, 1, 0xABCDEF, 0x0F0F0F}),
              u"harpFF.FFFFFF.1A2B3C.10.0.1.ABCDEF.F0F0F"_s);
}

TEST(AlarmLook, PaletteIsTheLightThenDarkThemeAndFollowsTheChoices)
{
    TempDir dir;
    Defaults defaults(u"look.test"_s, dir.path());
    // Rebuilds the palette from the themes: background, text, muted and accent, first light at 0
    // to 3, then dark at 4 to 7. It reads the defaults on each call, so it follows the changes
    // made below.
    const auto expected = [&](const QString &choice) {
        AlarmLook::Palette p{};
        int i = 0;
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const Theme t = Theme::resolve(choice, scheme, defaults);
            for (const QColor &c : {t.editorBG, t.text, t.muted, t.accent}) p[i++] = Platform::hexValue(c);
        }
        return p;
    };
    // No stored theme is "system": the automatic light theme, then the dark one.
    const AlarmLook::Palette system = AlarmLook::palette(defaults);
    EXPECT_EQ(system, expected(u"system"_s));
    // Light and dark backgrounds must differ, or a mix-up of the two halves could go unnoticed.
    EXPECT_NE(system[0], system[4]);
    // The tint is the dark theme's accent, the last of the eight.
    EXPECT_EQ(Platform::hexValue(AlarmLook::tint(defaults)), system[7]);
    EXPECT_EQ(AlarmLook::tint(defaults).alphaF(), 1.0);

    const QString before = AlarmLook::signature(defaults);
    EXPECT_TRUE(before.startsWith(u"chime"_s));
    defaults.set(u"alarmSound"_s, u"orbit"_s);
    const QString sound = AlarmLook::signature(defaults);
    EXPECT_TRUE(sound.startsWith(u"orbit"_s));
    // chime and orbit both have five letters, so what follows is the palette, which a change of
    // sound must leave alone.
    EXPECT_EQ(sound.mid(5), before.mid(5));

    defaults.set(u"theme"_s, u"ember"_s);
    EXPECT_EQ(AlarmLook::palette(defaults), expected(u"ember"_s));
    EXPECT_NE(AlarmLook::signature(defaults), sound);
    // A stored automatic dark theme changes the "system" look too.
    defaults.set(u"theme"_s, u"system"_s);
    // Compared with the signature taken before any theme was stored, only the dark half has a new
    // source.
    defaults.set(u"autoDarkTheme"_s, u"ember"_s);
    EXPECT_EQ(AlarmLook::palette(defaults), expected(u"system"_s));
    EXPECT_NE(AlarmLook::signature(defaults), sound);
}
