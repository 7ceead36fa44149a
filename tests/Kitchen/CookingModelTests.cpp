/*
 * Checks the logic of the cooking mode without any widget: servings, steps, ticked ingredients,
 * timers and reading aloud. Tests change the note through the store, or save a reading through the
 * reader, and expect the live model to follow by itself. Time passes only when the hand-stepped
 * clock is advanced, so timer ends are exact. Speech is checked as an ordered list of recorded
 * calls.
 */
#include "CookingFixture.h"

#include "Kitchen/ExtractedRecipe.h"

#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using CookingModelTest = CookingFixture;

// The factor is the chosen servings over the written ones. With 3 written and 2 chosen it is 2/3,
// so 300 g becomes 200 g.
TEST_F(CookingModelTest, ServingsScaleTheAmountsAndTheSheetsFactor)
{
    setRecipe(recipeText(u"Risotto"_s, {u"300 g rice"_s, u"salt"_s}, {u"Cook."_s}, 3));
    auto model = makeModel();
    model->appear();
    ASSERT_EQ(model->servings(), 3);
    EXPECT_EQ(model->quantityText(0), u"300 g"_s);
    EXPECT_EQ(model->quantityText(1), QString()) << "no amount, no quantity";
    model->fewerServings();
    EXPECT_EQ(CookingModel::servingsText(*model->servings()), u"2 servings"_s);
    EXPECT_EQ(model->quantityText(0), u"200 g"_s);
    EXPECT_DOUBLE_EQ(model->factor(), 2.0 / 3.0);
    model->fewerServings();
    EXPECT_EQ(CookingModel::servingsText(*model->servings()), u"1 serving"_s);
    model->fewerServings();
    EXPECT_EQ(model->servings(), 1) << "never below one";
    // Five steps up from 1 give 6, twice the written 3, so the amount doubles to 600 g.
    for (int i = 0; i < 5; ++i) model->moreServings();
    EXPECT_EQ(model->servings(), 6);
    EXPECT_EQ(model->quantityText(0), u"600 g"_s);

    // A recipe that names no servings has no control and shows what is written.
    setRecipe(recipeText(u"Risotto"_s, {u"300 g rice"_s}, {u"Cook."_s}));
    // A new model, because the servings chosen in the first one are state of that model.
    auto plain = makeModel();
    plain->appear();
    EXPECT_FALSE(plain->servings());
    EXPECT_DOUBLE_EQ(plain->factor(), 1.0);
    EXPECT_EQ(plain->quantityText(0), u"300 g"_s);
}

// A recipe without servings may get them from a later reading, but from then on the number belongs
// to the cook. The rule matters because readings can arrive while the cooking mode is open.
TEST_F(CookingModelTest, ServingsAreFilledInOnceFromALaterReading)
{
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, {u"Chop."_s}));
    auto model = makeModel();
    model->appear();
    EXPECT_FALSE(model->servings());
    // The model's reading names 4 servings: taken, since none was chosen.
    const Note note = *store->note(noteID);
    // The reading is saved under the key of the note's present text; the model takes only an
    // answer that belongs to that text.
    reader->save(ExtractedRecipe{4, {u"2 onions"_s}, {u"Chop."_s}}, RecipeReader::key(note));
    EXPECT_EQ(model->servings(), 4);
    model->moreServings();
    // A later reading of 6 keeps the chosen 5.
    reader->save(ExtractedRecipe{6, {u"2 onions"_s}, {u"Chop."_s}}, RecipeReader::key(note));
    EXPECT_EQ(model->servings(), 5);
    // The chosen 5 stays while the base follows the latest reading, so the factor becomes 5/6
    // rather than 5/4.
    EXPECT_DOUBLE_EQ(model->factor(), 5.0 / 6.0);
}

// Counts readings to show that unrelated store and reader signals cost nothing. The changes run in
// order on one model, and each starts from the state the one before it left.
TEST_F(CookingModelTest, TheRecipeIsReadAgainOnlyWhenItsTextOrAnswerChanges)
{
    const QString text = recipeText(u"Soup"_s, {u"1 onion"_s, u"2 carrots"_s}, {u"Chop."_s, u"Boil."_s});
    const Note other(QUuid::createUuid(), u"# Other\nplain"_s, created);
    store->setNotes({Note(noteID, text, created), other});
    auto model = makeModel();
    QSignalSpy changed(model.get(), &CookingModel::recipeChanged);
    // Building the model reads the recipe once, before the spy counts any signal or any change is
    // applied.
    EXPECT_EQ(model->recipeReadings(), 1);

    struct Change {
        const char *what;
        std::function<void()> apply;
        bool reads;
    };
    // Same text with a creation date two days later: a note that differs only in its date must not
    // cause a reading.
    const Note same(noteID, text, created.addDays(2));
    const QList<Change> changes = {
        {"another note changes", [&] { store->setNotes({same, Note(other.id, u"# Other\nnew"_s, created)}); }, false},
        {"an answer for another text", [&] { reader->save(ExtractedRecipe{2, {u"x"_s}, {}}, u"1-a"_s); }, false},
        {"the note's text changes",
         [&] { store->setNotes({Note(noteID, text + u"3. Serve.\n"_s, created), other}); }, true},
        {"the same text again", [&] { store->setNotes({Note(noteID, text + u"3. Serve.\n"_s, created), other}); },
         false},
        {"an answer for the note's text",
         [&] {
             // The key is computed when the change runs, so it belongs to the text with the added
             // third step, not to the first text.
             reader->save(ExtractedRecipe{2, {u"1 leek"_s}, {u"Slice."_s}}, RecipeReader::key(*store->note(noteID)));
         },
         true},
    };
    int readings = 1;
    for (const Change &change : changes) {
        change.apply();
        if (change.reads) ++readings;
        EXPECT_EQ(model->recipeReadings(), readings) << change.what;
    }
    // Three readings, less the one made while building the model, leave two signals.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model->recipe().ingredients.first().name, u"leek"_s) << "the model's reading took the rules' place";
}

TEST_F(CookingModelTest, ADeletedNoteIsAnEmptyRecipeTitledRecipe)
{
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, {u"Chop."_s, u"Boil."_s}));
    auto model = makeModel();
    // Moves to the second step and ticks an ingredient first, so the deletion meets a model whose
    // state points into a recipe that is about to vanish.
    model->nextStep();
    model->toggleIngredient(0);
    store->setNotes({});
    EXPECT_FALSE(model->noteExists());
    EXPECT_EQ(model->recipe().title, u"Recipe"_s);
    EXPECT_TRUE(model->recipe().ingredients.isEmpty());
    EXPECT_TRUE(model->recipe().steps.isEmpty());
    EXPECT_EQ(model->statusText(), u"Cooking mode"_s);
    // With no steps left, the shown index falls back to 0 although the model had moved on to index
    // 1.
    EXPECT_EQ(model->shownIndex(), 0);
    model->appear(); // asks nothing of the reader
    EXPECT_TRUE(reader->queue().isEmpty());
}

TEST_F(CookingModelTest, StepsMoveWithinTheRecipeAndDoneClosesOnlyFromTheButton)
{
    struct Case {
        int steps;
        QString progress;
        bool dots;
    };
    // Six steps are the most shown as dots. The seventh switches to the "1 / 7" text, and the two
    // are never shown together in these cases.
    for (const Case &c : QList<Case>{{7, u"1 / 7"_s, false}, {6, QString(), true}, {1, QString(), true}}) {
        setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, numberedSteps(c.steps)));
        auto model = makeModel();
        EXPECT_EQ(model->progressText(), c.progress) << c.steps;
        EXPECT_EQ(model->showsDots(), c.dots) << c.steps;
        EXPECT_EQ(model->stepHeading(), u"Step 1 of %1"_s.arg(c.steps));
    }

    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, numberedSteps(7)));
    auto model = makeModel();
    QSignalSpy close(model.get(), &CookingModel::closeRequested);
    model->previousStep();
    EXPECT_EQ(model->step(), 0);
    // Ten presses from index 0 stop at 6, the last of seven steps.
    for (int i = 0; i < 10; ++i) model->nextStep();
    EXPECT_EQ(model->step(), 6);
    EXPECT_EQ(model->progressText(), u"7 / 7"_s);
    EXPECT_TRUE(model->isLastStep());
    EXPECT_EQ(close.count(), 0) << "the arrow and space never close";
    // Only this call asks to close, and only on the last step; elsewhere it moves on like
    // nextStep, as from 2 to 3 below.
    model->nextOrDone();
    EXPECT_EQ(close.count(), 1);
    model->setStep(2);
    model->nextOrDone();
    EXPECT_EQ(model->step(), 3);

    // A shorter recipe shows its last step, though the state lies beyond it.
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, numberedSteps(2)));
    // The step is kept as it was and only the shown index is limited: 3 in a recipe of two steps
    // shows index 1.
    EXPECT_EQ(model->step(), 3);
    EXPECT_EQ(model->shownIndex(), 1);
    EXPECT_EQ(model->stepHeading(), u"Step 2 of 2"_s);
}

// Ticks belong to positions, not to names, so a new reading neither moves nor clears them.
TEST_F(CookingModelTest, TickedPositionsStayThroughANewReading)
{
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s, u"2 carrots"_s, u"salt"_s}, {u"Chop."_s}));
    auto model = makeModel();
    model->toggleIngredient(1);
    // The reading reverses the list; carrots stay at position 1, while the other two swap places
    // around them.
    reader->save(ExtractedRecipe{std::nullopt, {u"salt"_s, u"2 carrots"_s, u"1 onion"_s}, {u"Chop."_s}},
                 RecipeReader::key(*store->note(noteID)));
    EXPECT_TRUE(model->has(1));
    EXPECT_FALSE(model->has(0));
    model->toggleIngredient(1);
    EXPECT_FALSE(model->has(1));
}

TEST_F(CookingModelTest, TimersStartFromTheStepsMinutesAndTheirEndShowsTheAlert)
{
    setRecipe(recipeText(u"Pancakes"_s, {u"2 eggs"_s}, {u"Rest the batter for 30 seconds."_s, u"Mix."_s,
                                                         u"Bake for 12 minutes."_s}));
    auto model = makeModel();
    EXPECT_EQ(model->timerButtonText(0), u"Start 30 sec timer"_s);
    EXPECT_EQ(model->timerButtonText(1), QString()) << "a step without a time has no button";
    EXPECT_EQ(model->timerButtonText(2), u"Start 12 min timer"_s);
    // A step without a time ignores the toggle, so no timer and no notification come of it.
    model->toggleTimer(1);
    EXPECT_TRUE(model->timers().isEmpty());
    // The later step is started first, so that its request is the first in the list checked below.
    model->toggleTimer(2);
    model->toggleTimer(0);
    EXPECT_EQ(model->timerButtonText(2), u"Cancel timer"_s);
    ASSERT_EQ(center.pendingRequests().size(), 2);
    // The key ends in the index, 2, while the text for the cook counts from one and says step 3.
    EXPECT_EQ(center.pendingRequests().first().key, u"cook-"_s + noteID.toString(QUuid::WithoutBraces).toUpper() + u"-2"_s);
    EXPECT_EQ(center.pendingRequests().first().body, u"Pancakes — step 3"_s);

    QSignalSpy alert(model.get(), &CookingModel::alertChanged);
    // Exactly 30 seconds end the first step's timer; the one for 12 minutes keeps running and
    // raises no alert.
    clock.advance(30'000);
    ASSERT_EQ(alert.count(), 1);
    EXPECT_EQ(model->finishedTimer(), u"Step 1 timer is done"_s);
    EXPECT_EQ(chimes, 1);
    EXPECT_EQ(model->timers().running(), QList<int>{2});
    model->dismissAlert();
    EXPECT_FALSE(model->finishedTimer());
}

TEST_F(CookingModelTest, ReadAloudSpeaksTheShownStepAndStopsWhenOff)
{
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, {u"Chop the onion."_s, u"Boil the water."_s}));
    auto model = makeModel();
    // The recorded calls carry the language, so the search for it must be over before any of them
    // are compared.
    ASSERT_TRUE(waitUntil([&] { return !model->voice().isFindingLanguage(); }, 5000));
    // Drops what was recorded while the model was being made, so the positions used below count
    // from here.
    speech->calls.clear();
    model->nextStep();
    EXPECT_TRUE(speech->calls.isEmpty()) << "nothing is said while read-aloud is off";
    model->previousStep();
    model->setSpeak(true);
    const QString lang = model->voice().language();
    EXPECT_EQ(speech->calls, (QStringList{u"stop"_s, u"say %1: Chop the onion."_s.arg(lang)}));
    model->nextStep();
    // Each spoken step records two calls, a stop and a say. Skipping two leaves those of the
    // second step, and skipping four leaves the stop from switching off.
    EXPECT_EQ(speech->calls.mid(2), (QStringList{u"stop"_s, u"say %1: Boil the water."_s.arg(lang)}))
        << "Next cuts the last step off, then speaks";
    model->setSpeak(false);
    EXPECT_EQ(speech->calls.mid(4), QStringList{u"stop"_s});
    model->setSpeak(true);
    model->disappear();
    EXPECT_EQ(speech->calls.last(), u"stop"_s) << "going off screen stops the voice";
}

} // namespace
