// The recipe reader over the 10,000-note corpus with 500 recipe notes added
// (half of them with lazy bodies), without any model time: the refresh pass
// when no recipe text has an answer yet (the model holds every request), the
// pass when every text has one, and the rules' reading of all 500 recipes.
#include "BenchStore.h"
#include "Corpus.h"

#include "Kitchen/KitchenNotes.h"
#include "Kitchen/RecipeReader.h"
#include "Model/Note.h"
#include "Platform/FakeLanguageModel.h"
#include "Platform/WindowClock.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

using namespace wenk;
using namespace wenk::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int recipeCount = 500;

QByteArray recipeText(int i)
{
    QString text = u"# Recipe %1\n\n#recipe\n\nServes %2\n\n## Ingredients\n"_s.arg(i).arg(2 + i % 5);
    const QStringList items = {u"200 g spaghetti"_s, u"2 cloves garlic"_s, u"1 onion, chopped"_s,
                               u"3 tbsp olive oil"_s, u"1 ½ cups tomatoes"_s, u"salt"_s};
    for (int k = 0; k < 4 + i % 3; ++k) text += u"- "_s + items[(i + k) % items.size()] + u'\n';
    text += u"\n## Steps\n1. Boil water and cook the pasta for %1 minutes.\n"_s.arg(8 + i % 4);
    text += u"2. Fry the onion and garlic in the oil.\n3. Add the tomatoes and simmer 15 min.\n"_s;
    return text.toUtf8();
}

// The corpus turned into a library with 500 recipe notes: its own "#recipes"
// tag and "Home/Recipes" folder renamed (they would make thousands of notes
// recipes by their place alone), then every 20th note replaced by a recipe,
// so the library keeps its 10,000 notes. Half of the recipes hold their
// text, half read it through the store's body cache.
void makeRecipes(const QString &folder)
{
    const QStringList files = corpusNoteFiles(folder);
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray bytes = file.readAll();
        file.close();
        if (!bytes.contains("#recipes")) continue;
        bytes.replace("#recipes", "#meals");
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }
    QDir(folder).rename(u"Home/Recipes"_s, u"Home/Meals"_s);
    const QStringList renamed = corpusNoteFiles(folder);
    for (int i = 0; i < recipeCount; ++i) {
        QFile file(renamed[i * 20]);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(recipeText(i));
    }
}

struct Library {
    CorpusStore corpus{u"recipes"_s, 10000, makeRecipes};
    QList<Note> recipes;

    Library()
    {
        NoteStore &store = *corpus.store;
        QList<Note> notes = store.notes();
        int made = 0;
        for (Note &note : notes) {
            if (!isRecipeNote(note)) continue;
            if (made++ % 2 == 0) {
                if (!note.holdsText()) note.setText(note.loadText(false).value_or(QString()));
            } else {
                note.releaseText(store.bodies(), false);
            }
            recipes.append(note);
        }
        store.setNotes(notes);
        if (recipes.size() != recipeCount) qFatal("the corpus holds %d recipe notes", int(recipes.size()));
    }
};

Library &library()
{
    static Library *made = &keep(new Library);
    return *made;
}

// A reader over a private answers file, with no synced database and a model
// that is there and holds every request.
struct Reader {
    QTemporaryDir data;
    std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>(true);
    std::unique_ptr<RecipeReader> reader;

    Reader()
    {
        model->setScript([](const FakeLanguageModel::Request &) { return FakeLanguageModel::Reply{{}, {}, 0, true}; });
        RecipeReader::Options options;
        options.url = data.filePath(RecipeReader::fileName);
        options.isAvailable = [] { return true; };
        options.provider = [this] { return model; };
        options.log = [](const QString &) {};
        reader = std::make_unique<RecipeReader>(options);
    }

    // One whole pass: the main thread's sweep and the background reads.
    void refresh()
    {
        bool finished = false;
        QObject context;
        QObject::connect(reader.get(), &RecipeReader::refreshFinished, &context, [&] { finished = true; });
        reader->refresh(*library().corpus.store);
        runUntil([&] { return finished; });
    }
};

void BM_RefreshAllUnknown(benchmark::State &state)
{
    Library &lib = library();
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = std::make_unique<Reader>();
        state.ResumeTiming();
        reader->refresh();
        state.PauseTiming();
        if (reader->reader->queue().size() + reader->reader->reading().size() != recipeCount)
            state.SkipWithError("not every recipe was queued");
        reader->model->release();
        reader.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = double(lib.corpus.store->notes().size());
}

void BM_RefreshAllAnswered(benchmark::State &state)
{
    Library &lib = library();
    Reader reader;
    const ExtractedRecipe answer{2, {u"1 onion"_s}, {u"Stir."_s}};
    for (const Note &note : lib.recipes) reader.reader->save(answer, RecipeReader::key(note));
    reader.reader->waitForWrites();
    reader.refresh(); // learns which texts the library has
    for (auto _ : state) reader.refresh();
    if (reader.model->requests().size() != 0) state.SkipWithError("an answered text was asked again");
    state.counters["notes"] = double(lib.corpus.store->notes().size());
}

void BM_RecipesByRules(benchmark::State &state)
{
    Library &lib = library();
    Reader reader;
    qsizetype ingredients = 0;
    for (auto _ : state) {
        ingredients = 0;
        for (const Note &note : lib.recipes) ingredients += reader.reader->recipe(note).ingredients.size();
    }
    if (ingredients < recipeCount * 4) state.SkipWithError("the rules missed ingredients");
    state.counters["recipes"] = double(lib.recipes.size());
}

} // namespace

BENCHMARK(BM_RefreshAllUnknown)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RefreshAllAnswered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecipesByRules)->Unit(benchmark::kMillisecond);
