// The cooking mode of a 200-step recipe, off screen at 1100 × 760: from the
// model's construction to the first painted frame, and one step change (the
// step card, the navigation bar and the repainted frame).
#include "BenchStore.h"

#include "Kitchen/CookingModel.h"
#include "Kitchen/CookingView.h"
#include "Kitchen/RecipeReader.h"
#include "Model/Note.h"
#include "Platform/FakeLanguageModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

// The text is the same on each call: ingredients run from 50 g to 440 g, and the minutes cycle
// from 1 to 9, so step 10 is back at 1 minute.
QString longRecipe()
{
    QString text = u"# Festival Paella\n#recipe\nServes 12\n\n## Ingredients\n"_s;
    for (int i = 0; i < 40; ++i) text += u"- %1 g ingredient number %2\n"_s.arg(50 + i * 10).arg(i + 1);
    text += u"\n## Steps\n"_s;
    for (int i = 0; i < 200; ++i)
        text += u"%1. Stir the pan gently and let everything simmer for %2 minutes, tasting as you go.\n"_s.arg(i + 1).arg(
            i % 9 + 1);
    return text;
}

// Members are destroyed in reverse order, so the reader goes before the model and the store, the
// store before the defaults it was given a pointer to, and the folder with their files last.
struct Kitchen {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>(false);
    std::unique_ptr<RecipeReader> reader;
    QUuid id = QUuid::createUuid();

    Kitchen()
    {
        defaults = std::make_unique<Defaults>(u"bench.cooking"_s, dir.path() + u"/config"_s);
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, dir.path() + u"/data"_s});
        store->loadBuiltIn();
        bench::settle(*store);
        store->setNotes({Note(id, longRecipe(), QDateTime(QDate(2026, 12, 1), QTime(9, 0)))});
        RecipeReader::Options options;
        options.url = dir.path() + u"/Recipes.json"_s;
        // The reader is told that no language model is available, so the timings do not depend on
        // one. The provider captures this, which is why the Kitchen has to stay where it was
        // built.
        options.isAvailable = [] { return false; };
        options.provider = [this] { return model; };
        options.log = [](const QString &) {};
        reader = std::make_unique<RecipeReader>(options);
    }
};

// The view is built on the model, and the model on the kitchen's store and reader. Declaring the
// model first makes the view go first on destruction; the kitchen has to outlive both.
struct Shown {
    std::unique_ptr<CookingModel> model;
    std::unique_ptr<CookingView> view;

    explicit Shown(Kitchen &kitchen)
    {
        model = std::make_unique<CookingModel>(*kitchen.store, *kitchen.reader, kitchen.id);
        view = std::make_unique<CookingView>(*model, Theme::paper());
        view->resize(1100, 760);
        view->show();
        // Painting in the constructor puts the first frame inside the span that
        // BM_CookingFirstPaint times.
        paint();
    }

    // The whole view's frame as the screen would get it.
    void paint()
    {
        // render() draws at once into the image, without waiting for the event loop to deliver a
        // paint event.
        QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&frame);
    }
};

void BM_CookingFirstPaint(benchmark::State &state)
{
    Kitchen &kitchen = bench::keep(new Kitchen);
    for (auto _ : state) {
        Shown shown(kitchen);
        // Only building and painting count, so the teardown runs with the clock stopped. The view
        // is reset before the model it uses, and the destructor of Shown then has nothing left to
        // free.
        state.PauseTiming();
        shown.view.reset();
        shown.model.reset();
        state.ResumeTiming();
    }
    // Built once more after the timed loop, only to report the number of steps.
    Shown shown(kitchen);
    state.counters["steps"] = double(shown.model->stepCount());
}
BENCHMARK(BM_CookingFirstPaint)->Unit(benchmark::kMillisecond);

void BM_CookingStepChange(benchmark::State &state)
{
    Kitchen &kitchen = bench::keep(new Kitchen);
    Shown shown(kitchen);
    for (auto _ : state) {
        // 300 iterations outrun 200 steps, so the walk has to start over. The jump back is not
        // timed, and each timed round is then a real step forward.
        if (shown.model->isLastStep()) {
            state.PauseTiming();
            shown.model->setStep(0);
            state.ResumeTiming();
        }
        shown.model->nextStep();
        shown.paint();
    }
}
BENCHMARK(BM_CookingStepChange)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace
