/*
 * Follows a recipe note from its text to a stored model answer and back to the recipe that is
 * shown. The first tests check the pure parts: keys, prompts, and the reading and storing of
 * answers. The others drive a reader whose clock, database and model belong to the fixture: a
 * change of notes schedules a refresh, the refresh queues texts without an answer, and each answer
 * goes to memory, a file and a database row. Time moves when a test advances the clock, but
 * background work is real, so tests wait for signals or for writes before they look at results.
 */
#include "Kitchen/RecipeReader.h"

#include "Database/LocalStore.h"
#include "Database/LocalStoreRecords.h"
#include "Kitchen/GroceryClassifier.h"
#include "Model/ContentStamp.h"
#include "Model/Note.h"
#include "Platform/FakeLanguageModel.h"
#include "Platform/Text.h"
#include "Store/BodyLoader.h"

#include "Store/NoteStoreFixture.h"
#include "support/ManualClock.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime created(QDate(2026, 3, 1), QTime(9, 0));

// The spaces, the blank entries and the line break are deliberate: read correctly, this gives one
// ingredient, "200 g spaghetti", and one step, "Boil water."
const QString spaghettiAnswer =
    uR"({"servings":4,"ingredients":[" 200 g spaghetti ","","\n"],"steps":["Boil water.\n"]})"_s;

TEST(RecipeAnswers, KeysAreLengthAndBase36Hash)
{
    struct Case {
        qint64 length;
        quint64 hash;
        QString key;
    };
    // The hash is written in base 36 with digits 0-9 and a-z: 1295 = 35 × 36 + 35 gives "zz", and
    // 36 gives "10".
    const QList<Case> cases = {
        {1200, 1295, u"1200-zz"_s},
        {1200, 0, u"1200-0"_s},
        {0, std::numeric_limits<quint64>::max(), u"0-3w5e11264sgsf"_s},
        {7, 36, u"7-10"_s},
    };
    for (const Case &c : cases) {
        ContentStamp stamp;
        stamp.length = c.length;
        // The stamp holds the hash as a signed number, so the largest unsigned value is stored as
        // -1. The key must read it as unsigned again, or it would hold a minus sign.
        stamp.hash = qint64(c.hash);
        EXPECT_EQ(RecipeReader::key(stamp), c.key);
    }
    // Same text, same key; any change of the text, another.
    const Note a(QUuid::createUuid(), u"# Soup\n#recipe\n- salt"_s, created);
    // Differs from the first note in id and date, which must not enter the key. The next note
    // differs by one space at its end, which must.
    const Note b(QUuid::createUuid(), u"# Soup\n#recipe\n- salt"_s, created.addDays(3));
    const Note c(QUuid::createUuid(), u"# Soup\n#recipe\n- salt "_s, created);
    EXPECT_EQ(RecipeReader::key(a), RecipeReader::key(b));
    EXPECT_NE(RecipeReader::key(a), RecipeReader::key(c));
}

TEST(RecipeAnswers, InstructionsAndPromptsAreExact)
{
    const QString recipe = RecipeReader::instructions();
    EXPECT_EQ(recipe.size(), 460);
    EXPECT_EQ(recipe,
              u"You extract recipes from personal notes written in English, Spanish, German or Italian.\n"
              u"Copy text from the note; don't invent ingredients or steps, don't translate.\n"
              u"ingredients: each ingredient on its own, with its amount if given (e.g. \"200 g spaghetti\").\n"
              u"steps: the cooking instructions in order, one action or paragraph each. If the note only lists\n"
              u"components without instructions, return no steps.\n"
              u"servings: the number of servings if the note says, else 0."_s);
    const QString grocery = GroceryClassifier::modelInstructions();
    EXPECT_EQ(grocery.size(), 418);
    EXPECT_EQ(grocery,
              u"You sort shopping list items into supermarket sections. Answer with exactly one of: produce, "
              u"bakery, meat, dairy, frozen, pantry, spices, snacks, drinks, household, personal, other.\n"
              u"produce = fruit, vegetables, fresh herbs; meat = meat and fish; dairy = milk, cheese, eggs;\n"
              u"pantry = dry and canned goods; spices = spices, sauces, condiments; personal = toiletries, medicine.\n"
              u"Items may be in English, Spanish or German."_s);
    EXPECT_EQ(GroceryClassifier::modelPrompt(u"Crème fraîche"_s), u"Item: Crème fraîche\nSection:"_s);
    // An empty title keeps its line, with the space after the colon, so the shape of the prompt
    // does not change.
    EXPECT_EQ(RecipeReader::prompt({}, u"body"_s), u"Title: \n\nbody"_s);

    // Bodies are cut by user-perceived characters: an emoji family and a
    // letter with two combining accents each count once.
    const QString unit = u"👨‍👩‍👧e\u0301\u0302x"_s; // three characters
    QString body;
    for (int i = 0; i < 2000; ++i) body += unit;
    ASSERT_EQ(Text::characterCount(body), 6000);
    EXPECT_EQ(RecipeReader::prompt(u"T"_s, body), u"Title: T\n\n"_s + body) << "6,000 characters go whole";
    // The thumb with its skin tone is two code points but one character. A cut that counted code
    // units or code points could leave half of it behind.
    const QString longer = body + u"👍🏽"_s;
    ASSERT_EQ(Text::characterCount(longer), 6001);
    EXPECT_EQ(RecipeReader::prompt(u"T"_s, longer), u"Title: T\n\n"_s + body) << "the 6,001st is cut whole";
    // Dropping the final x leaves 5,999 characters, and the accented e makes 6,000 again. The z
    // added below is then the one past the limit, and the cut must fall after both accents.
    const QString accentLast = body.chopped(1) + u"e\u0301\u0302"_s;
    EXPECT_EQ(RecipeReader::prompt(u"T"_s, accentLast + u"z"_s), u"Title: T\n\n"_s + accentLast)
        << "a combining accent stays with its letter";
}

TEST(RecipeAnswers, ModelAnswersAreReadTrimmedAndChecked)
{
    const auto read = ExtractedRecipe::fromModelAnswer(spaghettiAnswer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->servings, 4);
    EXPECT_EQ(read->ingredients, QStringList{u"200 g spaghetti"_s});
    EXPECT_EQ(read->steps, QStringList{u"Boil water."_s});

    struct Case {
        QString answer;
        bool read;
        std::optional<qint64> servings;
    };
    // Zero or negative servings mean that none are given, and the answer still counts. 2.0 is
    // taken as the whole number 2, but 1.5, 1e300 and the string "4" reject the whole answer. So
    // does a missing field, or an ingredient that is not a string.
    const QList<Case> cases = {
        {uR"({"servings":0,"ingredients":[],"steps":[]})"_s, true, std::nullopt},
        {uR"({"servings":-3,"ingredients":["a"],"steps":[]})"_s, true, std::nullopt},
        {uR"({"servings":2.0,"ingredients":[],"steps":[]})"_s, true, 2},
        {uR"({"servings":2,"ingredients":["a"]})"_s, false, std::nullopt},
        {uR"({"ingredients":[],"steps":[]})"_s, false, std::nullopt},
        {uR"({"servings":"4","ingredients":[],"steps":[]})"_s, false, std::nullopt},
        {uR"({"servings":1.5,"ingredients":[],"steps":[]})"_s, false, std::nullopt},
        {uR"({"servings":1e300,"ingredients":[],"steps":[]})"_s, false, std::nullopt},
        {uR"({"servings":1,"ingredients":[1],"steps":[]})"_s, false, std::nullopt},
        {u"Here is the recipe: 4 servings"_s, false, std::nullopt},
        {u"[]"_s, false, std::nullopt},
        {{}, false, std::nullopt},
    };
    for (const Case &c : cases) {
        QString why;
        const auto answer = ExtractedRecipe::fromModelAnswer(c.answer, &why);
        EXPECT_EQ(bool(answer), c.read) << c.answer.toStdString();
        if (answer) EXPECT_EQ(answer->servings, c.servings) << c.answer.toStdString();
        else EXPECT_FALSE(why.isEmpty()) << c.answer.toStdString();
    }

    struct Section {
        QString answer;
        std::optional<GroceryCategory> category;
    };
    // The section name may stand anywhere in the answer, in capitals or with a full stop. When two
    // are named, their order in the answer does not decide: pantry wins over spices both ways
    // round. "fruit" is what a section holds, not a section, so it gives nothing.
    const QList<Section> sections = {
        {u"Section: dairy"_s, GroceryCategory::dairy},
        {u"Spices."_s, GroceryCategory::spices},
        {u"spices or pantry"_s, GroceryCategory::pantry},
        {u"pantry, maybe spices"_s, GroceryCategory::pantry},
        {u"  PRODUCE\n"_s, GroceryCategory::produce},
        {u"fruit"_s, std::nullopt},
        {u"other"_s, GroceryCategory::other},
        {{}, std::nullopt},
    };
    for (const Section &s : sections) EXPECT_EQ(GroceryClassifier::categoryFromAnswer(s.answer), s.category) << s.answer.toStdString();
}

TEST(RecipeAnswers, StoredFormAndRecipeOfAnAnswer)
{
    const ExtractedRecipe noServings{std::nullopt, {u"salt"_s}, {}};
    // Unknown servings are left out of the stored form, not written as 0. Reading it back accepts
    // a missing field or a null, which is more lenient than reading a model's answer, but the
    // steps are still required.
    EXPECT_FALSE(noServings.toJsonObject().contains(u"servings"_s));
    EXPECT_EQ(ExtractedRecipe::fromJson(noServings.toJson()), noServings);
    EXPECT_EQ(ExtractedRecipe::fromJson(QByteArray(R"({"servings":null,"ingredients":[],"steps":[]})")),
              (ExtractedRecipe{std::nullopt, {}, {}}));
    EXPECT_FALSE(ExtractedRecipe::fromJson(QByteArray(R"({"servings":2,"ingredients":[]})")));

    // One bad entry drops only itself.
    const auto decoded = RecipeReader::decodeAnswers(
        R"({"1-a":{"servings":2,"ingredients":["x"],"steps":["y"]},"2-b":{"ingredients":"x","steps":[]},)"
        R"("3-c":7,"4-d":{"ingredients":[],"steps":[]}})");
    // "2-b" falls out because its ingredients are a string and "3-c" because it is a number. "4-d"
    // has no servings and stays.
    EXPECT_EQ(decoded.keys().size(), 2);
    EXPECT_TRUE(decoded.contains(u"1-a"_s));
    EXPECT_TRUE(decoded.contains(u"4-d"_s));
    EXPECT_TRUE(RecipeReader::decodeAnswers("not json").isEmpty());
    EXPECT_EQ(RecipeReader::decodeAnswers(RecipeReader::encodeAnswers(decoded)), decoded);

    // Bold marks and the object replacement character must go before the ingredient is parsed,
    // otherwise "**200 g** spaghetti" would not begin with its amount.
    const Recipe recipe = Recipe::fromModelAnswer(
        u"Pasta"_s, ExtractedRecipe{3, {u"**200 g** spaghetti\uFFFC"_s, u"__2__ eggs"_s}, {u"Boil for 10 minutes."_s, {}}});
    EXPECT_EQ(recipe.title, u"Pasta"_s);
    EXPECT_EQ(recipe.servings, 3);
    ASSERT_EQ(recipe.ingredients.size(), 2);
    EXPECT_EQ(recipe.ingredients[0].name, u"spaghetti"_s);
    EXPECT_EQ(recipe.ingredients[0].amount, 200);
    EXPECT_EQ(recipe.ingredients[1].amount, 2);
    ASSERT_EQ(recipe.steps.size(), 2) << "empty steps are kept here";
    EXPECT_EQ(recipe.steps[0].minutes, 10);
    // Step ids count from 0, so the second step has id 1.
    EXPECT_EQ(recipe.steps[1].id, 1);
}

// A reader over a private file, an in-memory synced database, a hand-stepped
// clock and a scripted model, and a store whose notes the test sets.
class ReaderFixture : public NoteStoreFixture {
protected:
    ManualClock clock;
    // Belongs to the fixture and not to the reader, so tests can fill it before a reader exists
    // and look into it directly.
    std::shared_ptr<LocalStore> database = LocalStore::inMemory();
    // Looked up each time the reader asks for the database, so a test can switch it off after
    // make().
    bool databaseOpens = true;
    std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>(true);
    QStringList logged;
    std::unique_ptr<RecipeReader> reader;

    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        makeStore();
    }

    void TearDown() override
    {
        // Writes run in the background and go to a file in the test's data folder, and the
        // reader's callbacks point into this fixture. So the writes finish first, then the reader
        // goes, and the base class cleans up last.
        if (reader) reader->waitForWrites();
        reader.reset();
        NoteStoreFixture::TearDown();
    }

    QString file() const { return data.file(RecipeReader::fileName); }

    // Builds a reader that loads whatever the file already holds. The new reader is constructed
    // before the assignment destroys an old one, so a test that wants a second reader resets the
    // first itself.
    RecipeReader &make()
    {
        RecipeReader::Options options;
        options.url = file();
        options.store = [this]() -> std::shared_ptr<LocalStore> { return databaseOpens ? database : nullptr; };
        options.clock = &clock;
        // Asks the model each time instead of copying the answer, so setAvailable() takes effect
        // on a reader that already exists.
        options.isAvailable = [this] { return model->isAvailable(); };
        options.provider = [this] { return model; };
        options.log = [this](const QString &line) { logged.append(line); };
        reader = std::make_unique<RecipeReader>(options);
        return *reader;
    }

    static Note recipeNote(const QString &title, const QString &extra = {})
    {
        // Title and extra text make up the whole body, so two notes with the same arguments have
        // different ids but share one key.
        return Note(QUuid::createUuid(), u"# "_s + title + u"\n#recipe\n- 1 onion\n"_s + extra, created);
    }

    // Fires the pending refresh and waits for its background part.
    void runRefresh()
    {
        // The spy must exist before the clock moves, as the refresh may finish inside advance().
        // wait() sees just signals that are still to come, hence the count is checked first. This
        // moves the clock by the full refresh delay, which tests of waiting times have to
        // subtract.
        QSignalSpy finished(reader.get(), &RecipeReader::refreshFinished);
        clock.advance(RecipeReader::refreshDelayMs);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    }

    void settleRequests()
    {
        // Both conditions are needed: a running request is no longer in the queue, and the queue
        // may still hold others.
        ASSERT_TRUE(waitUntil([&] { return !reader->isRunning() && reader->queue().isEmpty(); }, 5000));
    }

    // Reads the row straight from the database, past the reader's own results, and gives nothing
    // if there is no such row.
    std::optional<StoredSetting> row(const QString &key) const
    {
        return database->read([&](DatabaseConnection &db) {
            return LocalStoreRecord::fetchOne<StoredSetting>(db, {DatabaseValue(RecipeReader::rowPrefix + key)});
        });
    }
};

TEST_F(ReaderFixture, ABurstOfChangesGivesOneRefreshEightSecondsAfterTheLast)
{
    make();
    // The last field holds the reply back until release(), so the request stays open while the
    // test counts.
    model->setScript([](const FakeLanguageModel::Request &) { return FakeLanguageModel::Reply{{}, {}, 0, true}; });
    // As the shared reader's change hook does.
    QObject::connect(store.get(), &NoteStore::notesChanged, reader.get(), [this] { reader->scheduleRefresh(*store); });
    QSignalSpy finished(reader.get(), &RecipeReader::refreshFinished);
    for (int i = 0; i < 10; ++i) {
        // Each call replaces the notes, so by the time of the refresh "Soup 9" is the one note
        // left. That is why one request is expected at the end and not ten.
        store->setNotes({recipeNote(u"Soup %1"_s.arg(i))});
        clock.advance(500);
    }
    // The last request came at 4.5 s; nothing for the next 7.999 s.
    clock.advance(RecipeReader::refreshDelayMs - 500 - 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(reader->isPending());
    clock.advance(1);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(reader->isPending());
    // A further minute shows that the earlier nine requests left no timers behind.
    clock.advance(60 * 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(model->requests().size(), 1);
    // Lets the held request end before the fixture is taken down.
    model->release();
}

TEST_F(ReaderFixture, TheSharedReaderFollowsEveryStore)
{
    // The store knows nothing of recipes: the shared reader arms itself
    // through the store's change hook.
    RecipeReader::shared();
    store->setNotes({recipeNote(u"Soup"_s)});
    // The test does not call scheduleRefresh() here, so the change of notes alone must have armed
    // the shared reader.
    EXPECT_TRUE(RecipeReader::shared().isPending());
}

TEST_F(ReaderFixture, AModelThatComesLaterStillGetsTheLaunchLibrary)
{
    model->setAvailable(false);
    make();
    model->answerAlways(spaghettiAnswer);
    const Note soup = recipeNote(u"Soup"_s);
    store->setNotes({soup});
    reader->scheduleRefresh(*store);
    // The scheduled refresh comes due while there is no model. It must not use up the library's
    // one chance, as no further change of notes will follow in this test.
    clock.advance(RecipeReader::refreshDelayMs);
    EXPECT_TRUE(model->requests().isEmpty());
    model->setAvailable(true);
    clock.advance(1000);
    EXPECT_TRUE(reader->isPending()) << "the first yes arms a refresh";
    runRefresh();
    settleRequests();
    EXPECT_TRUE(reader->results().contains(RecipeReader::key(soup)));
}

TEST_F(ReaderFixture, ARefreshReadsRecipeNotesOneAtATimeAndKeepsTheAnswers)
{
    make();
    model->answerAlways(spaghettiAnswer);
    Note archived = recipeNote(u"Old"_s);
    archived.archived = true;
    Note trashed = recipeNote(u"Gone"_s);
    trashed.trashed = true;
    const Note plain(QUuid::createUuid(), u"# Diary\n- 1 onion"_s, created);
    const Note soup = recipeNote(u"Soup"_s);
    const Note stew = recipeNote(u"Stew"_s, u"Simmer."_s);
    // Same text as the soup under another id and date. It must not cost a request of its own, but
    // must get the soup's answer.
    const Note twin(QUuid::createUuid(), soup.text(), created.addDays(1));
    store->setNotes({archived, soup, plain, trashed, stew, twin});
    reader->scheduleRefresh(*store);
    runRefresh();
    EXPECT_TRUE(reader->isRunning());
    EXPECT_EQ(reader->queue().size(), 1) << "one request runs, the other waits; twins share a key";
    settleRequests();

    const auto requests = model->requests();
    // Six notes give two requests: the archived, the trashed and the untagged one are left out,
    // and the twin shares the soup's key.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].instructions, RecipeReader::instructions());
    EXPECT_EQ(requests[0].prompt, RecipeReader::prompt(u"Soup"_s, soup.text()));
    EXPECT_EQ(requests[0].schema, ExtractedRecipe::modelSchema());
    EXPECT_EQ(requests[0].timeoutMs, RecipeReader::requestTimeoutMs);
    EXPECT_EQ(requests[1].prompt, RecipeReader::prompt(u"Stew"_s, stew.text()));

    const ExtractedRecipe expected{4, {u"200 g spaghetti"_s}, {u"Boil water."_s}};
    EXPECT_EQ(reader->results().value(RecipeReader::key(soup)), expected);
    // Asked with the twin, whose id was never sent to the model: the answer is found by text, not
    // by note.
    const Recipe shown = reader->recipe(twin);
    EXPECT_EQ(shown.steps.size(), 1);
    EXPECT_EQ(shown.steps[0].text, u"Boil water."_s);

    // The file and the row, written off the main thread.
    reader->waitForWrites();
    EXPECT_EQ(RecipeReader::decodeAnswers(readFile(file())).value(RecipeReader::key(soup)), expected);
    const auto stored = row(RecipeReader::key(soup));
    ASSERT_TRUE(stored);
    // An answer made here must be marked for upload, or other devices would not get it.
    EXPECT_TRUE(stored->needsUpload);
    EXPECT_EQ(ExtractedRecipe::fromJson(stored->value.toUtf8()), expected);

    // Answered texts are not sent again, by a refresh or by the cooking view.
    reader->scheduleRefresh(*store);
    runRefresh();
    reader->readIfNeeded(soup);
    EXPECT_EQ(model->requests().size(), 2);

    // A new reader starts from the file.
    reader->waitForWrites();
    reader.reset();
    make();
    EXPECT_EQ(reader->results().value(RecipeReader::key(stew)), expected);
}

TEST_F(ReaderFixture, FailedAnswersAreLoggedStoreNothingAndWaitBeforeTheNextTry)
{
    make();
    int asked = 0;
    model->setScript([&](const FakeLanguageModel::Request &) {
        ++asked;
        // Valid JSON without steps: the model did reply, but the reading fails. The second reply
        // is an error from the model itself, and both must be handled as failures.
        if (asked == 1) return FakeLanguageModel::Reply{u"{\"servings\":2,\"ingredients\":[]}"_s};
        if (asked == 2) return FakeLanguageModel::Reply{{}, u"The model is busy."_s};
        return FakeLanguageModel::Reply{spaghettiAnswer};
    });
    const Note soup = recipeNote(u"Soup"_s);
    store->setNotes({soup});
    reader->scheduleRefresh(*store);
    runRefresh();
    settleRequests();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(u"[Wenk] recipe reading failed for Soup: "_s)) << logged[0].toStdString();
    EXPECT_TRUE(reader->results().isEmpty());
    reader->waitForWrites();
    // A failure must leave no trace in the file or the row, or the text would look answered and
    // not be tried again.
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_FALSE(row(RecipeReader::key(soup)));

    // A minute's wait, then two; refreshes and the cooking view both hold back.
    reader->scheduleRefresh(*store);
    runRefresh();
    reader->readIfNeeded(soup);
    EXPECT_EQ(asked, 1);
    // runRefresh() has already moved the clock by the refresh delay, so the rest of the minute is
    // 60 - 8 = 52 s.
    clock.advance(60 * 1000 - RecipeReader::refreshDelayMs);
    reader->readIfNeeded(soup);
    settleRequests();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1].toStdString(), "[Wenk] recipe reading failed for Soup: The model is busy.");
    clock.advance(60 * 1000);
    reader->readIfNeeded(soup);
    EXPECT_EQ(asked, 2) << "the second failure waits two minutes";
    // The second minute completes the two since the second failure, so the third try may go out.
    clock.advance(60 * 1000);
    reader->readIfNeeded(soup);
    settleRequests();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(reader->results().contains(RecipeReader::key(soup)));
}

TEST_F(ReaderFixture, NoKeyIsQueuedOrReadTwiceAtOnce)
{
    make();
    model->setScript([](const FakeLanguageModel::Request &) { return FakeLanguageModel::Reply{spaghettiAnswer, {}, 0, true}; });
    const Note soup = recipeNote(u"Soup"_s);
    const Note stew = recipeNote(u"Stew"_s);
    store->setNotes({soup, stew});
    reader->scheduleRefresh(*store);
    runRefresh();
    // Replies are held back, so the soup stays in progress and the stew in the queue while the
    // same texts are asked for again.
    EXPECT_TRUE(reader->isReading(soup));
    // The cooking view opens both, a second refresh runs: nothing new.
    reader->readIfNeeded(soup);
    reader->readIfNeeded(stew);
    reader->scheduleRefresh(*store);
    runRefresh();
    EXPECT_EQ(model->requests().size(), 1);
    EXPECT_EQ(reader->queue().size(), 1);
    model->release();
    // The stew's request is held as well. The test waits for it to arrive before the second
    // release, so that there is something to release.
    ASSERT_TRUE(waitUntil([&] { return model->requests().size() == 2; }, 5000));
    model->release();
    settleRequests();
    EXPECT_EQ(model->requests().size(), 2);
    // The most requests that were ever open together; the reader must not start the next before
    // the last has ended.
    EXPECT_EQ(model->mostUnfinished(), 1);
}

TEST_F(ReaderFixture, LazyBodiesAreReadWithoutFillingTheCache)
{
    make();
    model->answerAlways(spaghettiAnswer);
    const QString text = u"# Bread\n#recipe\n- 500 g flour\n"_s;
    // Atomic because the refresh has a background part, which may be where the loader is called.
    QAtomicInt reads = 0;
    auto loader = std::make_shared<BodyLoader>(8, 1 << 20, [&](const QUuid &, const QString &) -> std::optional<QString> {
        reads.fetchAndAddRelaxed(1);
        return text;
    });
    Note bread(QUuid::createUuid(), text, created, std::nullopt, data.file(u"Bread.md"_s));
    // From here the note holds no text and has to go through the loader to get it.
    bread.releaseText(loader, false);
    ASSERT_FALSE(bread.holdsText());
    // Its loader gives no text, as when a file cannot be read. It must be passed over without a
    // request and without holding up the bread.
    Note unreadable(QUuid::createUuid(), u"# Lost\n#recipe\n"_s, created, std::nullopt, data.file(u"Lost.md"_s));
    unreadable.releaseText(std::make_shared<BodyLoader>(8, 1 << 20, [](const QUuid &, const QString &) {
                               return std::optional<QString>();
                           }),
                           false);
    store->setNotes({bread, unreadable});
    reader->scheduleRefresh(*store);
    runRefresh();
    settleRequests();
    // One load serves the whole way from the sweep to the prompt.
    EXPECT_EQ(reads.loadRelaxed(), 1);
    EXPECT_FALSE(loader->cachedText(bread.id)) << "a sweep keeps no text";
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_EQ(model->requests()[0].prompt, RecipeReader::prompt(u"Bread"_s, text));
}

TEST_F(ReaderFixture, SyncedRowsServeTextsTheLibraryHas)
{
    const Note soup = recipeNote(u"Soup"_s);
    const Note stew = recipeNote(u"Stew"_s);
    const Note pie = recipeNote(u"Pie"_s);
    const ExtractedRecipe theirs{6, {u"2 carrots"_s}, {u"Chop."_s}};
    // Three rows as another device might have left them: a good one for the soup, a broken one for
    // the stew, and a good one whose key matches no note. The pie has no row at all.
    database->write([&](DatabaseConnection &db) {
        const QDateTime when = QDateTime::currentDateTimeUtc();
        LocalStore::setSetting(db, RecipeReader::rowPrefix + RecipeReader::key(soup), QString::fromUtf8(theirs.toJson()), when);
        LocalStore::setSetting(db, RecipeReader::rowPrefix + RecipeReader::key(stew), u"{not json"_s, when);
        LocalStore::setSetting(db, RecipeReader::rowPrefix + u"99-zz"_s, QString::fromUtf8(theirs.toJson()), when);
    });
    make();
    model->answerAlways(spaghettiAnswer);
    store->setNotes({soup, stew, pie});
    reader->scheduleRefresh(*store);
    runRefresh();
    settleRequests();
    // The row serves the soup; the bad row is skipped alone, so the stew and
    // the pie are asked of the model.
    EXPECT_EQ(reader->results().value(RecipeReader::key(soup)), theirs);
    ASSERT_EQ(model->requests().size(), 2);
    EXPECT_TRUE(model->requests()[0].prompt.startsWith(u"Title: Stew"_s));
    EXPECT_FALSE(reader->results().contains(u"99-zz"_s)) << "no note has that text";

    // Through the observation: a row for a key known here changes nothing,
    // a new one for a text of the library is taken.
    reader->observeSyncedSettings();
    const Note tart = recipeNote(u"Tart"_s);
    // Held back so that the tart has no answer of its own when the synced row arrives; an own
    // answer would make the row one for a known key.
    model->setScript([](const FakeLanguageModel::Request &) { return FakeLanguageModel::Reply{{}, {}, 0, true}; });
    store->setNotes({soup, stew, pie, tart});
    reader->scheduleRefresh(*store);
    runRefresh();
    ASSERT_TRUE(reader->isReading(tart));
    QSignalSpy changed(reader.get(), &RecipeReader::resultsChanged);
    const ExtractedRecipe other{1, {u"x"_s}, {}};
    database->write([&](DatabaseConnection &db) {
        const QDateTime when = QDateTime::currentDateTimeUtc();
        LocalStore::setSetting(db, RecipeReader::rowPrefix + RecipeReader::key(soup), QString::fromUtf8(other.toJson()), when);
        LocalStore::setSetting(db, RecipeReader::rowPrefix + RecipeReader::key(tart), QString::fromUtf8(other.toJson()), when);
    });
    // Both rows are written in one go, so once the tart's answer is here the soup's row has been
    // offered too, and the next check shows that it was passed over.
    ASSERT_TRUE(waitUntil([&] { return reader->results().contains(RecipeReader::key(tart)); }, 5000));
    EXPECT_EQ(reader->results().value(RecipeReader::key(soup)), theirs);
    EXPECT_EQ(reader->results().value(RecipeReader::key(tart)), other);
    reader->waitForWrites();
    EXPECT_TRUE(RecipeReader::decodeAnswers(readFile(file())).contains(RecipeReader::key(tart)));
}

TEST_F(ReaderFixture, OwnAnswersOverwriteTheRowAndMarkItForUpload)
{
    make();
    const ExtractedRecipe answer = *ExtractedRecipe::fromModelAnswer(spaghettiAnswer);
    reader->save(answer, u"1200-zz"_s);
    reader->waitForWrites();
    const auto stored = row(u"1200-zz"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->key, u"kitchen.recipe.1200-zz"_s);
    EXPECT_TRUE(stored->needsUpload);
    // Compared as objects, since the order of fields and the spacing in the stored text do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(stored->value.toUtf8()).object(),
              QJsonDocument::fromJson(R"({"servings":4,"ingredients":["200 g spaghetti"],"steps":["Boil water."]})")
                  .object());

    // Without a database only the file holds it.
    databaseOpens = false;
    // The missing database must not stop the answer from reaching the file.
    reader->save(answer, u"5-a"_s);
    reader->waitForWrites();
    EXPECT_FALSE(row(u"5-a"_s));
    EXPECT_TRUE(RecipeReader::decodeAnswers(readFile(file())).contains(u"5-a"_s));
}

TEST_F(ReaderFixture, AnswersForTextsTheLibraryLacksAreBounded)
{
    make();
    model->setAvailable(false);
    const Note soup = recipeNote(u"Soup"_s);
    const ExtractedRecipe answer{1, {u"x"_s}, {}};
    // Saved first, so the soup's is the oldest answer and would be the first to go if age alone
    // decided.
    reader->save(answer, RecipeReader::key(soup));
    const qsizetype others = RecipeReader::otherAnswers + 20;
    for (qsizetype i = 0; i < others; ++i) reader->save(answer, u"1-%1"_s.arg(i));
    EXPECT_EQ(reader->results().size(), others + 1) << "nothing dropped before the library is known";
    store->setNotes({soup});
    // This is where the reader learns which texts the library has. With 20 answers too many, "1-0"
    // to "1-19" are dropped and "1-20" is the oldest left.
    reader->refresh(*store);
    // The oldest twenty others go; the library's answer stays however old.
    EXPECT_EQ(reader->results().size(), RecipeReader::otherAnswers + 1);
    EXPECT_TRUE(reader->results().contains(RecipeReader::key(soup)));
    EXPECT_FALSE(reader->results().contains(u"1-19"_s));
    EXPECT_TRUE(reader->results().contains(u"1-20"_s));
    // A use makes an old answer young again.
    reader->recipe(Note(QUuid::createUuid(), u"x"_s, created));
    reader->save(answer, u"1-new"_s);
    // Once the library is known, each save keeps the bound as well: "1-new" comes in, the oldest
    // other answer goes out, and the total stays at the bound plus the soup's.
    EXPECT_FALSE(reader->results().contains(u"1-20"_s));
    reader->waitForWrites();
    EXPECT_EQ(RecipeReader::decodeAnswers(readFile(file())).size(), RecipeReader::otherAnswers + 1);
}

TEST_F(ReaderFixture, TheRecipeShownIsTheModelsOrTheRules)
{
    make();
    const Note soup = recipeNote(u"Soup"_s, u"## Steps\n1. Stir for 5 minutes.\n"_s);
    const Recipe byRules = reader->recipe(soup);
    EXPECT_EQ(byRules, Recipe::parse(u"Soup"_s, soup.text()));
    // An empty answer is stored like another, so the choice between model and rules has to look at
    // its content and not just at whether there is one.
    reader->save(ExtractedRecipe{}, RecipeReader::key(soup));
    EXPECT_EQ(reader->recipe(soup), byRules) << "an empty answer shows the rules' reading";
    reader->save(ExtractedRecipe{std::nullopt, {u"3 leeks"_s}, {}}, RecipeReader::key(soup));
    // One ingredient without steps is enough for the answer to be shown. value(0) gives an empty
    // ingredient if the list is empty, so a mistake fails the check instead of reading past the
    // end.
    EXPECT_EQ(reader->recipe(soup).ingredients.value(0).name, u"leeks"_s);
}

} // namespace
