// The modules the program loads on first use: found beside the program,
// and, when one is missing or broken, each feature's own error.
#include "Platform/DesktopTasksModule.h"
#include "Platform/KeyringModule.h"
#include "Platform/Modules.h"
#include "Reminders/SoundModule.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

class ModulesTest : public testing::Test {
protected:
    void TearDown() override { Modules::setSearchPath({test::builtModuleFolder()}); }
};

TEST_F(ModulesTest, TheKeyringAndSoundModulesLoadFromBesideTheProgram)
{
    Modules::setSearchPath({test::builtModuleFolder()});
    QString error;
    EXPECT_NE(Modules::interface<KeyringModule>(u"keyring"_s, &error), nullptr) << error.toStdString();
    EXPECT_NE(Modules::interface<SoundModule>(u"sound"_s, &error), nullptr) << error.toStdString();
    // A module of another kind is not taken for the one asked.
    EXPECT_EQ(Modules::interface<SoundModule>(u"keyring"_s, &error), nullptr);
    EXPECT_TRUE(error.contains(u"another kind"_s)) << error.toStdString();
}

TEST_F(ModulesTest, TheDesktopTaskListsComeFromTheirModuleOrAreLeftOut)
{
    // Built: the import's desktop part is the calendar service's source.
    Modules::setSearchPath({test::builtModuleFolder()});
    const auto source = desktopTaskSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->idPrefix(), u"eds:"_s);

    // Missing: no desktop part (the import reads the folder of calendar files alone).
    QTemporaryDir empty;
    Modules::setSearchPath({empty.path()});
    EXPECT_EQ(desktopTaskSource(), nullptr);
    EXPECT_TRUE(Modules::load(u"eds"_s).error.contains(u"“wenk-eds.so” is missing"_s))
        << Modules::load(u"eds"_s).error.toStdString();
}

TEST_F(ModulesTest, AMissingModuleGivesEachFeatureItsOwnError)
{
    QTemporaryDir empty;
    Modules::setSearchPath({empty.path()});

    // Locked notes: the keyring's answers fail, later, naming the module.
    std::optional<SecretStore::Read> read;
    SecretStore::system().read(u"service"_s, u"key"_s, [&](SecretStore::Read answer) { read = answer; });
    EXPECT_FALSE(read.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }, 2000));
    EXPECT_EQ(read->status, SecretStore::Read::Status::failed);
    EXPECT_TRUE(read->error.contains(u"“wenk-keyring.so” is missing"_s)) << read->error.toStdString();
    std::optional<std::optional<QString>> added;
    SecretStore::system().add(u"service"_s, u"key"_s, u"label"_s, "secret",
                              [&](std::optional<QString> error) { added = error; });
    ASSERT_TRUE(test::waitUntil([&] { return added.has_value(); }, 2000));
    ASSERT_TRUE(added->has_value());
    EXPECT_TRUE((*added)->contains(u"wenk-keyring.so"_s));

    // Alarm sounds: a file plays silently, the beep still sounds.
    QFile wav(empty.filePath(u"Alarm.wav"_s));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.write("RIFF");
    wav.close();
    int beeps = 0;
    ModuleAlarmOutput output([&] { ++beeps; });
    EXPECT_FALSE(output.load(wav.fileName()));
    output.play();
    output.beep();
    EXPECT_EQ(beeps, 1);
}

TEST_F(ModulesTest, AFileThatIsNoModuleIsRefusedWithTheLoadersReason)
{
    QTemporaryDir folder;
    QFile fake(folder.filePath(u"wenk-keyring.so"_s));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a shared library");
    fake.close();
    Modules::setSearchPath({folder.path()});
    const Modules::Loaded &loaded = Modules::load(u"keyring"_s);
    EXPECT_EQ(loaded.instance, nullptr);
    EXPECT_TRUE(loaded.error.startsWith(u"The module “wenk-keyring.so” could not be loaded: "_s))
        << loaded.error.toStdString();
}

} // namespace
