// A German step said through the speech module (QtTextToSpeech's
// speech-dispatcher engine) to a speech-dispatcher this test starts with a
// configuration of its own: espeak-ng speaks, and ALSA's file plug-in writes
// the sound into a temporary file instead of a sound card.

#include "Kitchen/StepVoice.h"
#include "Kitchen/SpeechTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cstdlib>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// What is missing for the test, or nothing.
QString missingPieces()
{
    // Gathers everything that is absent instead of stopping at the first, so one skipped run names
    // all that has to be installed.
    QStringList missing;
    if (QStandardPaths::findExecutable(u"speech-dispatcher"_s).isEmpty()) missing << u"speech-dispatcher"_s;
    // This path and the one for the ALSA output are fixed, so a system that keeps them elsewhere
    // counts as lacking them.
    if (!QFileInfo::exists(u"/usr/lib/speech-dispatcher-modules/sd_espeak-ng"_s))
        missing << u"its espeak-ng module (speech-dispatcher-espeak-ng)"_s;
    if (!QFileInfo::exists(u"/usr/lib/x86_64-linux-gnu/speech-dispatcher/spd_alsa.so"_s))
        missing << u"its ALSA output (speech-dispatcher-audio-plugins)"_s;
    // Qt is asked for its own plug-in folder, so the engine is looked for in the installation the
    // test runs with.
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/texttospeech/libqtexttospeech_speechd.so"_s;
    if (!QFileInfo::exists(plugin)) missing << u"QtTextToSpeech's speechd engine (qt6-speech-speechd-plugin)"_s;
    return missing.join(u", "_s);
}

// Samples of the 16-bit sound in the file so far that are clearly not silence.
int loudSamples(const QString &path)
{
    QFile file(path);
    // No file yet means no sound yet, which lets the caller start polling before the server has
    // written anything.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = file.readAll();
    int loud = 0;
    // The file may be read while it is being written; an odd last byte is half a sample and is
    // left out.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: 0x34 0x12 gives 0x1234, or 4660. Going through quint8 keeps a
        // byte above 127 from spreading its sign into the upper bits.
        const auto sample = qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
        // The limit is exclusive, so -500 is still quiet and -501 is loud.
        if (std::abs(int(sample)) > 500) ++loud;
    }
    return loud;
}

TEST(SpeechDispatcher, AGermanStepIsSpokenIntoAFile)
{
    if (const QString missing = missingPieces(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString() << " (scripts/setup installs them)";

    // Declared before the server process, so the folder is removed after the process object is
    // gone, also when an assertion ends the test early.
    TempDir dir;
    const QString socket = dir.file(u"speechd.sock"_s);
    const QString sound = dir.file(u"said.raw"_s);
    QDir().mkpath(dir.file(u"modules"_s));
    QDir().mkpath(dir.file(u"log"_s));
    writeFile(dir.file(u"speechd.conf"_s), u"CommunicationMethod \"unix_socket\"\n"
                                           u"SocketPath \"%1\"\n"
                                           u"AudioOutputMethod \"alsa\"\n"
                                           u"AudioALSADevice \"wenkfile\"\n"
                                           u"AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                           u"DefaultModule \"espeak-ng\"\n"
                                           u"DefaultLanguage \"en\"\n"
                                           u"LogLevel 1\n"_s.arg(socket)
                                               .toUtf8());
    writeFile(dir.file(u"modules/espeak-ng.conf"_s), {});
    // The server's own home: ALSA reads the file device from there.
    writeFile(dir.file(u".asoundrc"_s),
              u"pcm.wenkfile { type file; slave.pcm \"null\"; file \"%1\"; format \"raw\" }\n"_s.arg(sound).toUtf8());

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Changes the home folder for the server alone; the test's own environment keeps its value.
    environment.insert(u"HOME"_s, dir.path());
    server.setProcessEnvironment(environment);
    server.setStandardOutputFile(dir.file(u"log/server.txt"_s));
    // Both outputs share one file, and appending keeps the error output from emptying it.
    server.setStandardErrorFile(dir.file(u"log/server.txt"_s), QIODevice::Append);
    // The folder and the socket are passed here as well, so the server uses this test's files and
    // not the user's own setup.
    server.start(u"speech-dispatcher"_s, {u"-s"_s, u"-t"_s, u"0"_s, u"-C"_s, dir.path(), u"-S"_s, socket, u"-L"_s,
                                          dir.file(u"log"_s), u"-c"_s, u"unix_socket"_s});
    ASSERT_TRUE(server.waitForStarted(5000));
    // A started process is not yet a listening one; the socket's appearance is the sign that a
    // client can connect.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000)) << "the server made no socket";
    // Must be set before the voice is made, since the client library takes the server's address
    // from here when it connects.
    qputenv("SPEECHD_ADDRESS", (u"unix_socket:"_s + socket).toUtf8());

    {
        // The block ends the voice, and with it the client's side, before the server is stopped.
        StepVoice voice; // the speech module's engine
        // Set up before the text is given, so the signal cannot be missed.
        QSignalSpy found(&voice, &StepVoice::languageFound);
        voice.setRecipeText(germanRecipeText());
        ASSERT_TRUE(found.wait(5000));
        EXPECT_EQ(voice.language(), u"de"_s);
        voice.speak(u"Die Kartoffeln schälen und in kleine Würfel schneiden."_s);
        // Speaking goes on in another process, so the growing file is polled until more than 2000
        // loud samples are there, for at most 20 seconds.
        EXPECT_TRUE(waitUntil([&] { return loudSamples(sound) > 2000; }, 20000))
            << "no sound in " << sound.toStdString() << " (" << QFileInfo(sound).size() << " bytes)";
    }
    qunsetenv("SPEECHD_ADDRESS");
    // Asks politely first and kills the server if it has not ended within five seconds.
    server.terminate();
    if (!server.waitForFinished(5000)) server.kill();
}

} // namespace
