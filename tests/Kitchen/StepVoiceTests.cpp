#include "Kitchen/StepVoice.h"

#include "Platform/LanguageRecognizer.h"
#include "Kitchen/SpeechTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

TEST(StepVoice, AShortStepKeepsTheVoiceOfTheWholeRecipe)
{
    ASSERT_EQ(LanguageRecognizer::dominantLanguage(u"Stir."_s), std::nullopt) << "too short to tell on its own";
    auto *engine = new RecordingSpeech;
    StepVoice voice{std::unique_ptr<SpeechEngine>(engine)};
    QSignalSpy found(&voice, &StepVoice::languageFound);
    voice.setRecipeText(germanRecipeText());
    EXPECT_TRUE(voice.isFindingLanguage());
    // Asked while the language is still being found: said once it is.
    voice.speak(u"Stir."_s);
    ASSERT_TRUE(found.wait(5000));
    EXPECT_EQ(voice.language(), u"de"_s);
    EXPECT_EQ(engine->calls, (QStringList{u"stop"_s, u"say de: Stir."_s}));

    // The same text is not looked at again; the next step stops the last first.
    voice.setRecipeText(germanRecipeText());
    EXPECT_FALSE(voice.isFindingLanguage());
    voice.speak(u"Backen."_s);
    voice.stop();
    EXPECT_EQ(engine->calls.mid(2), (QStringList{u"stop"_s, u"say de: Backen."_s, u"stop"_s}));
}

TEST(StepVoice, ARecipeOfNoKnownLanguageSpeaksInTheDefaultVoice)
{
    auto *engine = new RecordingSpeech;
    StepVoice voice{std::unique_ptr<SpeechEngine>(engine)};
    QSignalSpy found(&voice, &StepVoice::languageFound);
    voice.setRecipeText(u"Soup\n2 x\n3 y"_s);
    ASSERT_TRUE(found.wait(5000));
    voice.speak(u"Stir."_s);
    EXPECT_EQ(engine->calls, (QStringList{u"stop"_s, u"say : Stir."_s}));
    // Stopped before the language came: nothing is said later.
    voice.setRecipeText(germanRecipeText());
    voice.speak(u"Rühren."_s);
    voice.stop();
    ASSERT_TRUE(found.wait(5000));
    EXPECT_EQ(engine->calls.mid(2), (QStringList{u"stop"_s, u"stop"_s}));
}

} // namespace
