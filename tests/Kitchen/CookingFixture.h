/*
 * Builds recipe notes as text and gives the cooking tests a complete world around a CookingModel,
 * with time, notifications, sound and speech under the test's control. A test stores a note with
 * setRecipe and then calls makeModel, which wires the model to the shared store, reader, clock and
 * notification centre. Tests step the clock by hand and then look at the centre, the chime count
 * and the speech record.
 */
#pragma once

#include "Kitchen/CookingModel.h"
#include "Kitchen/RecipeReader.h"
#include "Kitchen/SpeechTestSupport.h"
#include "Model/Note.h"
#include "Platform/FakeLanguageModel.h"

#include "Reminders/ReminderFixture.h"
#include "support/ManualClock.h"

namespace wenk::test {

// "# <title>", "#recipe", an optional servings line, ingredients and
// numbered steps, as a cook writes them.
inline QString recipeText(const QString &title, const QStringList &ingredients, const QStringList &steps,
                          std::optional<int> servings = std::nullopt)
{
    QString text = QStringLiteral("# ") + title + QStringLiteral("\n#recipe\n");
    if (servings) text += QStringLiteral("Serves %1\n").arg(*servings);
    text += QStringLiteral("\n## Ingredients\n");
    for (const QString &ingredient : ingredients) text += QStringLiteral("- ") + ingredient + u'\n';
    text += QStringLiteral("\n## Steps\n");
    // Numbers start at 1, so the step at index 0 is written as "1. ...", while the model's calls
    // count from 0.
    for (int i = 0; i < steps.size(); ++i) text += QStringLiteral("%1. %2\n").arg(i + 1).arg(steps[i]);
    return text;
}

inline QStringList numberedSteps(int count)
{
    QStringList steps;
    for (int i = 0; i < count; ++i) steps.append(QStringLiteral("Do the thing number %1 with care.").arg(i + 1));
    return steps;
}

// A store whose notes the test sets, a reader without a model, a
// hand-stepped clock, a fake notification centre, a counted chime and a
// recording speech engine for each model made.
class CookingFixture : public NoteStoreFixture {
protected:
    ManualClock clock;
    FakeCenter center;
    std::shared_ptr<FakeLanguageModel> languageModel = std::make_shared<FakeLanguageModel>(false);
    std::unique_ptr<RecipeReader> reader;
    int chimes = 0;
    // Borrowed from the options made last, which own it. It is valid only as long as the model
    // that received those options.
    RecordingSpeech *speech = nullptr;
    const QUuid noteID = QUuid::createUuid();
    const QDateTime created{QDate(2026, 3, 1), QTime(9, 0)};

    void SetUp() override
    {
        // The base sets up first, because makeStore and the data folder used below come from it.
        NoteStoreFixture::SetUp();
        makeStore();
        RecipeReader::Options options;
        options.url = data.file(RecipeReader::fileName);
        options.clock = &clock;
        // Both callbacks look at the member when they are called, so they follow a later change of
        // languageModel.
        options.isAvailable = [this] { return languageModel->isAvailable(); };
        options.provider = [this] { return languageModel; };
        options.log = [](const QString &) {};
        reader = std::make_unique<RecipeReader>(options);
    }

    void TearDown() override
    {
        // Pending writes end before the reader goes, and the reader goes before the base takes
        // down what it was built on.
        reader->waitForWrites();
        reader.reset();
        NoteStoreFixture::TearDown();
    }

    // Replaces all notes in the store. The id and creation date stay the same, so a second call
    // acts as an edit of the same note.
    void setRecipe(const QString &text) { store->setNotes({Note(noteID, text, created)}); }

    CookingModel::Options options()
    {
        // Each call makes a new engine and moves the pointer to it; the unique_ptr in the returned
        // options takes ownership.
        speech = new RecordingSpeech;
        return CookingModel::Options{&clock, &center, [this] { ++chimes; }, std::unique_ptr<SpeechEngine>(speech)};
    }

    std::unique_ptr<CookingModel> makeModel() { return std::make_unique<CookingModel>(*store, *reader, noteID, options()); }
};

} // namespace wenk::test
