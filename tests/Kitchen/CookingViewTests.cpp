/*
 * Drives the cooking view and its sheet as a user would, with keys, clicks and resizing, and reads
 * back the visible texts and the model's state. The view is built over the fixture's model, so
 * tests can act on either side and expect the other to follow. Timers run on the hand-stepped
 * clock, while the fade between steps runs in real time and is waited for. One test also saves
 * pictures in a light and a dark theme.
 */
#include "CookingFixture.h"

#include "Appearance/AppTheme.h"
#include "Kitchen/CapsuleButton.h"
#include "Kitchen/CookingSheet.h"
#include "Kitchen/CookingView.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The cooking view at a size, over the fixture's model.
class CookingViewTest : public CookingFixture {
protected:
    // Declared before the view that refers to it, so that members are destroyed in the right
    // order: the view first, then the model.
    std::unique_ptr<CookingModel> model;
    std::unique_ptr<CookingView> view;

    // Each call replaces both the model and the view, so references from an earlier call are no
    // longer valid, and steps, ticks and timers start afresh.
    CookingView &show(int width, int height = 700, const Theme &theme = Theme::paper())
    {
        // The old view refers to the old model and has to go before that is replaced.
        view.reset();
        model = makeModel();
        view = std::make_unique<CookingView>(*model, theme);
        view->resize(width, height);
        view->show();
        // The layouts settle before anything is pressed, as on screen.
        QApplication::processEvents();
        return *view;
    }

    // Eight ingredients, nine steps and four servings; the tests rely on these counts. The steps
    // at index 1 and 2 name 5 and 10 minutes, which the timer tests use.
    static QString pancakes()
    {
        return recipeText(u"Buttermilk Pancakes"_s,
                          {u"300 g flour"_s, u"2 eggs"_s, u"450 ml buttermilk"_s, u"2 tbsp sugar"_s,
                           u"1 tsp baking powder"_s, u"½ tsp salt"_s, u"40 g butter"_s, u"maple syrup"_s},
                          {u"Whisk the flour, sugar, baking powder and salt in a large bowl."_s,
                           u"Melt the butter and let it cool for 5 minutes."_s,
                           u"Beat the eggs into the buttermilk, pour into the dry ingredients and stir until just "
                           u"combined; let the batter rest for 10 minutes."_s,
                           u"Heat a pan over medium heat."_s, u"Brush the pan with butter."_s,
                           u"Pour a ladle of batter into the pan."_s,
                           u"Cook for 2 minutes, until bubbles form, then flip."_s,
                           u"Cook the other side for 1 minute."_s, u"Serve warm with maple syrup."_s},
                          4);
    }
};

// A width of 760 is the last narrow one. The narrow layout folds the ingredients behind a title
// with their count, while the wide one has room for the label of the shopping button.
TEST_F(CookingViewTest, SevenSixtyIsNarrowAndOneMoreIsWide)
{
    setRecipe(pancakes());
    struct Case {
        int width;
        bool wide;
    };
    for (const Case &c : QList<Case>{{760, false}, {761, true}, {600, false}, {1100, true}}) {
        CookingView &v = show(c.width);
        EXPECT_EQ(v.isWide(), c.wide) << c.width;
        const QStringList texts = v.visibleTexts();
        EXPECT_EQ(texts.contains(u"Add to Shopping List"_s), c.wide) << "the label shows only when wide";
        EXPECT_EQ(texts.contains(u"Ingredients · 8"_s), !c.wide) << c.width;
        EXPECT_TRUE(texts.contains(u"4 servings"_s)) << c.width;
        EXPECT_TRUE(texts.contains(u"Step 1 of 9"_s)) << c.width;
    }
    // Growing across the line switches the layout.
    view->resize(700, 700);
    EXPECT_FALSE(view->isWide());
    view->resize(900, 700);
    EXPECT_TRUE(view->isWide());
}

// Seven steps are enough for the number text to appear in place of dots, which makes the position
// readable as "3 / 7".
TEST_F(CookingViewTest, KeysAndButtonsMoveThroughTheStepsAndDoneCloses)
{
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, numberedSteps(7)));
    CookingView &v = show(1000);
    QSignalSpy closed(&v, &CookingView::closeRequested);
    EXPECT_FALSE(v.backButton()->isEnabled()) << "Back is off on the first step";
    // Left on the first step does nothing; right and then space lead to index 2, shown as the
    // third step.
    QTest::keyClick(v.stepPane(), Qt::Key_Left);
    EXPECT_EQ(model->step(), 0);
    QTest::keyClick(v.stepPane(), Qt::Key_Right);
    QTest::keyClick(v.stepPane(), Qt::Key_Space);
    EXPECT_EQ(model->step(), 2);
    EXPECT_TRUE(v.visibleTexts().contains(u"3 / 7"_s));
    EXPECT_TRUE(v.backButton()->isEnabled());
    QTest::mouseClick(v.backButton(), Qt::LeftButton);
    EXPECT_EQ(model->step(), 1);
    // From index 1, five presses reach the last step and the other three must have no effect.
    for (int i = 0; i < 8; ++i) QTest::keyClick(v.stepPane(), Qt::Key_Right);
    EXPECT_EQ(model->step(), 6);
    EXPECT_EQ(v.nextButton()->text(), u"Done"_s);
    EXPECT_EQ(closed.count(), 0) << "the right arrow on the last step does not close";
    QTest::mouseClick(v.nextButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    QTest::mouseClick(v.closeButton(), Qt::LeftButton);
    // Done and the close button raise the same signal, so the count goes from one to two.
    EXPECT_EQ(closed.count(), 2);
}

// Each case names texts that must be visible and texts that must not be. An empty text stands for
// a deleted note.
TEST_F(CookingViewTest, EmptyRecipesShowWhatIsMissing)
{
    struct Case {
        const char *what;
        QString text;
        int width;
        QStringList shown;
        QStringList absent;
    };
    const QString noSteps = u"No steps found — add a “Steps” section with a numbered list."_s;
    const QString noIngredients = u"No “Ingredients” section in this note."_s;
    // A deleted note shows the hint about steps only in the wide layout. The narrow one leaves it
    // out, also for a recipe that has only ingredients, and hides the ingredients title when there
    // are none.
    const QList<Case> cases = {
        {"deleted, wide", {}, 1000, {u"Recipe"_s, u"Cooking mode"_s, noSteps}, {u"Back"_s}},
        {"deleted, narrow", {}, 700, {u"Recipe"_s}, {noSteps, u"Back"_s}},
        {"ingredients only, narrow", recipeText(u"Salad"_s, {u"1 lettuce"_s}, {}), 700, {}, {u"Ingredients · 1"_s, noSteps}},
        {"steps only, narrow", recipeText(u"Tea"_s, {}, {u"Boil."_s}), 700, {u"Step 1 of 1"_s}, {u"Ingredients · 0"_s}},
    };
    for (const Case &c : cases) {
        if (c.text.isEmpty()) store->setNotes({});
        else setRecipe(c.text);
        CookingView &v = show(c.width);
        const QStringList texts = v.visibleTexts();
        for (const QString &text : c.shown) EXPECT_TRUE(texts.contains(text)) << c.what << ": " << text.toStdString();
        for (const QString &text : c.absent) EXPECT_FALSE(texts.contains(text)) << c.what << ": " << text.toStdString();
        EXPECT_EQ(v.addButton()->isEnabled(), !model->recipe().ingredients.isEmpty()) << c.what;
        // None of these recipes names its servings, so there is nothing to adjust and the control
        // stays hidden.
        EXPECT_FALSE(v.servingsControl()->isVisibleTo(&v)) << c.what;
    }
}

// The signal carries the recipe as written and the factor apart from it, so the receiver must do
// the scaling. Sending scaled amounts as well would apply the factor twice.
TEST_F(CookingViewTest, AddToShoppingListHandsOnTheRecipeAndItsFactor)
{
    setRecipe(recipeText(u"Risotto"_s, {u"300 g rice"_s}, {u"Cook."_s}, 3));
    CookingView &v = show(1000);
    model->fewerServings();
    QSignalSpy asked(&v, &CookingView::addToShoppingListRequested);
    QTest::mouseClick(v.addButton(), Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    const Recipe recipe = asked.first().at(0).value<Recipe>();
    EXPECT_EQ(recipe, model->recipe()) << "unscaled";
    // One serving fewer than the written 3 gives 2/3.
    EXPECT_DOUBLE_EQ(asked.first().at(1).toDouble(), 2.0 / 3.0);
}

TEST_F(CookingViewTest, ATimerButtonStartsAndTheEndAlertsWithOK)
{
    setRecipe(recipeText(u"Eggs"_s, {u"2 eggs"_s}, {u"Boil for 30 seconds."_s, u"Peel."_s}));
    CookingView &v = show(1000);
    ASSERT_TRUE(v.timerButton());
    EXPECT_EQ(v.timerButton()->text(), u"Start 30 sec timer"_s);
    QTest::mouseClick(v.timerButton(), Qt::LeftButton);
    EXPECT_EQ(v.timerButton()->text(), u"Cancel timer"_s);
    // Five of the 30 seconds have passed, which leaves 0:25 on the display.
    clock.advance(5'000);
    EXPECT_TRUE(v.visibleTexts().contains(u"0:25"_s));
    model->nextStep();
    // No button exists at all for a step without a time; the running timer is still listed, under
    // the name of its own step.
    EXPECT_FALSE(v.timerButton()) << "the next step names no time";
    EXPECT_TRUE(v.visibleTexts().contains(u"Step 1"_s)) << "every step lists the running timers";
    // Together with the first five seconds this reaches 30, the end of the timer.
    clock.advance(25'000);
    ASSERT_TRUE(v.alert());
    EXPECT_EQ(v.alert()->text(), u"Step 1 timer is done"_s);
    ASSERT_EQ(v.alert()->buttons().size(), 1);
    EXPECT_EQ(v.alert()->buttons().first()->text(), u"OK"_s);
    EXPECT_EQ(chimes, 1);
    EXPECT_FALSE(v.visibleTexts().contains(u"Step 1"_s));
    // Pressing OK must also clear the finished timer in the model, not just hide the box.
    v.alert()->buttons().first()->click();
    EXPECT_FALSE(model->finishedTimer());
}

TEST_F(CookingViewTest, TheSheetIsWindowModalAtItsSizesAndKeepsTimersPendingWhenClosed)
{
    setRecipe(pancakes());
    QWidget window;
    window.resize(1260, 820);
    window.show();
    // Made on the heap and deleted by hand below, so the test can look at the sheet after Escape
    // has closed it and at the requests after it is gone.
    auto *sheet = new CookingSheet(*store, *reader, noteID, Theme::paper(), options(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(1100, 760));
    EXPECT_EQ(sheet->minimumSize(), QSize(960, 680));
    // Unlike exec, open returns at once, so the test can go on working with the shown sheet.
    sheet->open();
    EXPECT_TRUE(sheet->view().isWide());
    sheet->model().toggleTimer(1);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    delete sheet;
    // The request lives in the notification centre, not in the sheet, so the timer for step 2 can
    // still be announced.
    ASSERT_EQ(center.pendingRequests().size(), 1);
    EXPECT_EQ(center.pendingRequests().first().body, u"Buttermilk Pancakes — step 2"_s);
}

TEST_F(CookingViewTest, Screenshots)
{
    setRecipe(pancakes());
    // The theme is shared by the whole application, so the present one is kept and put back at the
    // end for the tests that follow.
    const Theme before = AppTheme::current();
    for (const Theme &theme : {Theme::paper(), Theme::midnight()}) {
        AppTheme::apply(theme);
        const QString suffix = theme.isDark ? u"dark"_s : u"light"_s;
        CookingView &v = show(1100, 760, theme);
        model->toggleIngredient(0);
        model->toggleIngredient(2);
        model->toggleTimer(1);
        model->toggleTimer(2);
        model->setStep(2);
        // After 65 seconds neither the 5 minute nor the 10 minute timer has ended, so both are in
        // the picture with part of their time gone.
        clock.advance(65'000);
        QApplication::processEvents();
        ASSERT_TRUE(v.visibleTexts().contains(u"Step 3 of 9"_s));
        const QImage shot = v.grab().toImage();
        // The picture is in device pixels; dividing by the ratio gives the view's size on screens
        // of any scale.
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(1100, 760));
        EXPECT_EQ(shot.pixelColor(shot.width() - 4, shot.height() / 2), theme.editorBG) << "the page is the editor's";
        shot.save(screenshotFolder() + u"/kitchen-cooking-"_s + suffix + u".png"_s);

        // Builds a new model and view, so the wide view must not be touched from here on, and the
        // timer for the alert has to be started again.
        CookingView &narrow = show(700, 760, theme);
        narrow.grab().save(screenshotFolder() + u"/kitchen-cooking-narrow-"_s + suffix + u".png"_s);

        model->toggleTimer(1);
        // Exactly the 5 minutes of the step at index 1, so the alert is up when its picture is
        // taken.
        clock.advance(5 * 60'000);
        ASSERT_TRUE(narrow.alert());
        QApplication::processEvents();
        narrow.alert()->grab().save(screenshotFolder() + u"/kitchen-timer-alert-"_s + suffix + u".png"_s);
        narrow.alert()->buttons().first()->click();
    }
    AppTheme::apply(before);
}

} // namespace

// A change of step fades the card in through an opacity effect, which is removed once the fade is
// over, so the card is then painted without that detour.
TEST_F(CookingViewTest, ANewStepFadesInAndThenDrawsDirectly)
{
    setRecipe(recipeText(u"Soup"_s, {u"1 onion"_s}, numberedSteps(3)));
    CookingView &v = show(1000);
    auto *scroll = v.stepPane()->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    QWidget *card = scroll->widget();
    EXPECT_EQ(card->graphicsEffect(), nullptr) << "the first step shows at once";
    // Left on the first step leaves the step as it is, and a fade here would be a flicker without
    // cause.
    QTest::keyClick(v.stepPane(), Qt::Key_Left);
    EXPECT_EQ(card->graphicsEffect(), nullptr) << "no change of step, no fade";
    QTest::keyClick(v.stepPane(), Qt::Key_Right);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // Checked right after the key press, while the fade is still under way.
    EXPECT_LT(effect->opacity(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->graphicsEffect() == nullptr; }, 2000));
    // A recipe read again mid-fade replaces the card; the fade ends quietly.
    QTest::keyClick(v.stepPane(), Qt::Key_Right);
    // The note changes while the effect is still running on the old card. The card pointer from
    // above is not used after this, since the widget may have been replaced.
    setRecipe(recipeText(u"Soup"_s, {u"2 onions"_s}, numberedSteps(4)));
    // Waits 100 ms beyond the length of the fade, so its end is reached with the new card in
    // place.
    QTest::qWait(CookingView::stepFadeMilliseconds + 100);
    EXPECT_FALSE(v.visibleTexts().isEmpty());
}
