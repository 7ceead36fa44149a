/*
 * Checks how a shopping item finds its section: first by the user's own choice, then by a
 * remembered model answer, then by keywords, and last by asking the language model. The early
 * tests cover the section names and the keyword table as plain functions. The later ones build a
 * classifier over a temporary file and an in-memory database, and follow its choices into both and
 * back. Saves, row changes and model answers arrive later, so tests wait for them before
 * comparing.
 */
#include "Kitchen/GroceryClassifier.h"

#include "Database/LocalStore.h"
#include "Database/LocalStoreRecords.h"
#include "Platform/FakeLanguageModel.h"
#include "Platform/LanguageModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

using Category = GroceryCategory;

// The raw values are what the file and the synced row hold, so a changed spelling would make
// stored entries unreadable. Titles are for display only and may differ, as "Fruit & Vegetables"
// does from "produce".
TEST(GroceryCategory, NamesTitlesAndJson)
{
    QStringList raw;
    for (const Category category : GroceryCategories::allCases) raw.append(GroceryCategories::rawValue(category));
    EXPECT_EQ(raw.join(u", "_s),
              u"produce, bakery, meat, dairy, frozen, pantry, spices, snacks, drinks, household, personal, other"_s);
    for (const Category category : GroceryCategories::allCases)
        EXPECT_EQ(GroceryCategories::fromRawValue(GroceryCategories::rawValue(category)), category);
    // Reading a raw value is exact: capitals, outer spaces, unknown words and empty text give no
    // section instead of a near match.
    for (const QString &wrong : {u"Produce"_s, u" produce"_s, u"produce "_s, u"fruit"_s, QString()})
        EXPECT_EQ(GroceryCategories::fromRawValue(wrong), std::nullopt) << wrong.toStdString();
    EXPECT_EQ(GroceryCategories::title(Category::produce), u"Fruit & Vegetables"_s);
    EXPECT_EQ(GroceryCategories::symbol(Category::personal), u"hands.and.sparkles"_s);
    EXPECT_EQ(GroceryCategories::title(Category::other), u"Other"_s);
    EXPECT_EQ(GroceryCategories::toJson(Category::spices), QJsonValue(u"spices"_s));
    EXPECT_EQ(GroceryCategories::fromJson(QJsonValue(u"Spices"_s)), std::nullopt);
    // A JSON value of another type, here a number, is no section either.
    EXPECT_EQ(GroceryCategories::fromJson(QJsonValue(3)), std::nullopt);
}

TEST(GroceryKeywords, TheTable)
{
    QList<qsizetype> counts;
    qsizetype total = 0;
    // Maps each folded word to the section where it was first seen. A repeat within one section is
    // accepted, but the same word in two sections would make the answer depend on their order.
    QHash<QString, Category> sectionOf;
    for (const auto &[category, words] : GroceryClassifier::keywordTable()) {
        counts.append(words.size());
        total += words.size();
        // Other is the answer when nothing matches, so it has no words of its own.
        EXPECT_NE(category, Category::other);
        for (const QString &word : words) {
            const QString folded = GroceryClassifier::keywordText(word);
            const auto seen = sectionOf.constFind(folded);
            EXPECT_TRUE(seen == sectionOf.cend() || *seen == category) << word.toStdString() << " in two sections";
            sectionOf.insert(folded, category);
        }
    }
    // One count for each section but other, in table order. Whoever adds or removes a word has to
    // change its section's count and the total of 541 with it.
    EXPECT_EQ(counts, (QList<qsizetype>{162, 24, 55, 38, 13, 98, 34, 23, 24, 37, 33}));
    EXPECT_EQ(total, 541);
    // The flat list has as many entries as the table, so none are lost or merged on the way.
    EXPECT_EQ(GroceryClassifier::keywords().size(), 541);
    // Longest first.
    const auto &keywords = GroceryClassifier::keywords();
    // The longer word has to be met first: "Kitchen roll" is household, though "Rolls" alone
    // belongs to the bakery.
    for (qsizetype i = 1; i < keywords.size(); ++i) EXPECT_GE(keywords[i - 1].word.size(), keywords[i].word.size());
}

TEST(GroceryKeywords, Lookups)
{
    struct Case {
        QString item;
        std::optional<Category> category;
    };
    // Plurals, accents and amounts are covered, and so are German compounds. "brühe" alone is
    // pantry, but as the tail of "Hühnerbrühe" it does not count, while "Tomatensauce" is found by
    // its beginning. Empty text and bare punctuation have no section.
    const QList<Case> cases = {
        {u"Bananas"_s, Category::produce},        {u"Strawberries"_s, Category::produce},
        {u"Olive oil"_s, Category::pantry},       {u"Sunflower oil"_s, Category::pantry},
        {u"Peanut butter"_s, Category::pantry},   {u"Coconut milk"_s, Category::pantry},
        {u"Ice cream"_s, Category::frozen},       {u"Sweet potatoes"_s, Category::produce},
        {u"Kitchen roll"_s, Category::household}, {u"Rolls"_s, Category::bakery},
        {u"Pancakes"_s, std::nullopt},            {u"Rinderhackfleisch"_s, std::nullopt},
        {u"Tomatensauce"_s, Category::produce},   {u"Paprikapulver"_s, Category::produce},
        {u"2 kg Äpfel"_s, Category::produce},     {u"Eier"_s, Category::dairy},
        {u"Tk Erbsen"_s, Category::produce},      {QString(), std::nullopt},
        {u"!?—…"_s, std::nullopt},               {u"Band-Aid"_s, Category::personal},
        {u"Chili con carne"_s, Category::produce}, {u"Gemüsebrühe"_s, Category::produce},
        {u"Hühnerbrühe"_s, std::nullopt},         {u"brühe"_s, Category::pantry},
        {u"Weißbrot"_s, std::nullopt},             {u"Straße"_s, std::nullopt},
    };
    // Both ways of looking up are held to the same table, so a mistake they share is caught here
    // and not only a difference between them.
    for (const Case &c : cases) {
        EXPECT_EQ(GroceryClassifier::keywordCategory(c.item), c.category) << c.item.toStdString();
        EXPECT_EQ(GroceryClassifier::keywordCategoryByScan(c.item), c.category) << c.item.toStdString();
    }
}

TEST(GroceryKeywords, TheIndexAnswersAsTheScan)
{
    // Random texts of keyword pieces, word pieces and punctuation: the index
    // and the plain scan of the list must agree on every one.
    QStringList pieces;
    for (const auto &keyword : GroceryClassifier::keywords()) {
        pieces.append(keyword.word);
        // Adds the first half of the word and one letter more, so a word of six letters gives
        // four. Such pieces come close to a keyword without being one.
        pieces.append(keyword.word.left(keyword.word.size() / 2 + 1));
    }
    pieces += {u"s"_s, u"es"_s, u"ies"_s, u"en"_s, u"chen"_s, u"saft"_s, u"2"_s, u"kg"_s, u"-"_s, u"é"_s, u"ß"_s, u"("_s};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(51);
    for (int round = 0; round < test::rounds(20000); ++round) {
        QString item;
        const int count = 1 + int(random.bounded(4));
        for (int i = 0; i < count; ++i) {
            item += pieces[random.bounded(int(pieces.size()))];
            // A space follows in about two of three cases; otherwise the pieces run together,
            // which makes compounds and odd endings.
            if (random.bounded(3) != 0) item += u' ';
        }
        ASSERT_EQ(GroceryClassifier::keywordCategory(item), GroceryClassifier::keywordCategoryByScan(item))
            << item.toStdString();
    }
}

// ---- The classifier ----

class Classifier : public ::testing::Test {
protected:
    test::TempDir data;
    std::shared_ptr<LocalStore> database = LocalStore::inMemory();
    bool databaseOpens = true;
    // Counts how often the classifier asks for its database, including the times it gets none.
    int opened = 0;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(20, 0));
    std::function<bool()> isAvailable;

    QString file() const { return data.file(GroceryClassifier::fileName); }

    // The callbacks read the fixture when they are called, so a test can move the time or open the
    // database after the classifier is made.
    std::unique_ptr<GroceryClassifier> make()
    {
        GroceryClassifier::Options options;
        options.url = file();
        options.store = [this]() -> std::shared_ptr<LocalStore> {
            ++opened;
            return databaseOpens ? database : nullptr;
        };
        options.now = [this] { return now; };
        // Copied at this point, unlike the time and the database, so a test that wants the model
        // asked must set it before calling make.
        options.isAvailable = isAvailable;
        return std::make_unique<GroceryClassifier>(options);
    }

    // Reads the row straight from the database, past the classifier, to see what was really stored
    // there.
    std::optional<StoredSetting> row() const
    {
        return database->read([](DatabaseConnection &db) {
            return LocalStoreRecord::fetchOne<StoredSetting>(db, {GroceryClassifier::settingKey});
        });
    }

    static GroceryClassifier::Saved savedOf(const QString &json)
    {
        // For text that is expected to parse; there is no value to take from anything else.
        return GroceryClassifier::Saved::fromJson(json.toUtf8()).value();
    }
};

TEST_F(Classifier, UserChoicesBeatModelAnswersAndKeywords)
{
    // The file is in place before the classifier is made, as it would be after a restart.
    test::writeFile(file(), R"({"model":{"tofu":"meat","milk":"pantry"},"user":{}})");
    auto classifier = make();
    EXPECT_EQ(classifier->category(u"Tofu"_s), Category::meat);
    EXPECT_EQ(classifier->category(u"milk"_s), Category::pantry) << "a remembered answer comes before the keywords";
    EXPECT_EQ(classifier->category(u"Unheard of"_s), Category::other);
    EXPECT_EQ(classifier->category(u"Bananas"_s), Category::produce);
    // A keyword answer can be worked out again at any time. Remembering "Bananas" would freeze it,
    // and a later change of the keyword table would not reach it.
    EXPECT_TRUE(classifier->saved().model.size() == 2) << "keyword answers are not remembered";

    classifier->setUserCategory(Category::dairy, u"tofu"_s);
    EXPECT_EQ(classifier->category(u"TOFU"_s), Category::dairy);
    // Other as a user choice is a real answer and not a gap to be filled, so the keyword for
    // bananas must not come through.
    classifier->setUserCategory(Category::other, u"Bananas"_s);
    EXPECT_EQ(classifier->category(u"bananas"_s), Category::other) << "a user choice of other wins too";
}

TEST_F(Classifier, KeysFoldCaseAccentsAndOuterSpaceOnly)
{
    auto classifier = make();
    classifier->setUserCategory(Category::dairy, u"Crème"_s);
    EXPECT_EQ(classifier->category(u" creme "_s), Category::dairy);
    EXPECT_EQ(classifier->category(u"CRÈME\n"_s), Category::dairy);
    EXPECT_EQ(GroceryClassifier::key(u" Crème "_s), u"creme"_s);
    // The sharp s folds to a double s, so both spellings share one entry.
    EXPECT_EQ(GroceryClassifier::key(u"Weißwurst"_s), u"weisswurst"_s);
    // Hyphens and inner spaces are kept, so these two remain separate items.
    EXPECT_NE(GroceryClassifier::key(u"creme-fraiche"_s), GroceryClassifier::key(u"creme fraiche"_s));
}

TEST_F(Classifier, SavesToTheFileAndTheSyncedRow)
{
    auto classifier = make();
    classifier->setUserCategory(Category::spices, u"Zaatar"_s);
    // Setting a choice does not mean it is on disk yet; without this wait the file and row could
    // be read too early.
    classifier->waitForSaves();
    // The entry is stored under the folded key, zaatar, not under the text the user typed.
    const GroceryClassifier::Saved expected{{}, {{u"zaatar"_s, Category::spices}}};
    EXPECT_EQ(GroceryClassifier::Saved::fromJson(test::readFile(file())), expected);
    const auto stored = row();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->needsUpload);
    EXPECT_EQ(savedOf(stored->value), expected);
    EXPECT_EQ(classifier->lastSynced(), stored->value);
    const QJsonObject json = QJsonDocument::fromJson(stored->value.toUtf8()).object();
    EXPECT_EQ(json.keys(), (QStringList{u"model"_s, u"user"_s}));
    EXPECT_EQ(json.value(u"user"_s).toObject().value(u"zaatar"_s).toString(), u"spices"_s);

    // The same text again is not written to the row again.
    database->write([](DatabaseConnection &db) {
        auto setting = LocalStoreRecord::fetchOne<StoredSetting>(db, {GroceryClassifier::settingKey}).value();
        // Clears the mark by hand, as if the row had been uploaded. Only a new write of the row
        // could set it again.
        setting.needsUpload = false;
        LocalStoreRecord::save(db, setting);
    });
    // The other spelling has the same key and the same section, so the saved text does not change
    // and no needless upload follows.
    classifier->setUserCategory(Category::spices, u"zaatar"_s);
    classifier->waitForSaves();
    EXPECT_FALSE(row()->needsUpload);
}

TEST_F(Classifier, TheDataFolderIsMadeBeforeWriting)
{
    GroceryClassifier::Options options;
    // Two folder levels are missing here. With no store in the options, the file is the only place
    // the choice goes to.
    options.url = data.file(u"gone/deeper/"_s + GroceryClassifier::fileName);
    GroceryClassifier classifier(options);
    classifier.setUserCategory(Category::bakery, u"scones"_s);
    classifier.waitForSaves();
    EXPECT_TRUE(GroceryClassifier::Saved::fromJson(test::readFile(options.url)));
}

TEST_F(Classifier, AnUnknownSectionDropsOnlyItsEntry)
{
    // Neither "fruit" nor the number 7 is a section. Those two entries go, one from each group,
    // while their neighbours are kept.
    test::writeFile(file(), R"({"model":{"apple":"fruit","bread":"bakery"},"user":{"salt":"spices","x":7}})");
    auto classifier = make();
    const GroceryClassifier::Saved expected{{{u"bread"_s, Category::bakery}}, {{u"salt"_s, Category::spices}}};
    EXPECT_EQ(classifier->saved(), expected);
}

TEST_F(Classifier, UnreadableFiles)
{
    struct Case {
        QByteArray bytes;
        bool keptAside;
    };
    // Valid JSON is not enough: an object without "user", a list and an empty file all count as
    // unreadable. Each is copied aside, so the user's entries can still be recovered by hand.
    const QList<Case> cases = {
        {"not json at all", true},
        {R"({"model":{}})", true},
        {R"(["model","user"])", true},
        {"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        // The cases share one fixed time and so one name for the copy; a folder of its own keeps
        // each from meeting the copy of another.
        test::TempDir folder;
        const QString path = folder.file(GroceryClassifier::fileName);
        test::writeFile(path, c.bytes);
        GroceryClassifier::Options options;
        options.url = path;
        options.now = [] { return QDateTime::fromSecsSinceEpoch(1800000000); };
        GroceryClassifier classifier(options);
        EXPECT_TRUE(classifier.saved().model.isEmpty());
        EXPECT_TRUE(classifier.saved().user.isEmpty());
        const QString aside = folder.file(u"GroceryCategories.corrupt-1800000000.json"_s);
        EXPECT_EQ(QFileInfo::exists(aside), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(test::readFile(aside), c.bytes);
        }
        // This save writes a new file under the normal name, and the copy must still hold the old
        // bytes afterwards.
        classifier.setUserCategory(Category::drinks, u"kombucha"_s);
        classifier.waitForSaves();
        EXPECT_EQ(test::readFile(aside), c.bytes) << "the next save leaves the copy alone";
    }
}

TEST_F(Classifier, Merges)
{
    test::writeFile(file(), R"({"model":{"kale":"produce","oat drink":"drinks"},"user":{"tofu":"meat"}})");
    auto classifier = make();

    // A value equal to the last one written or taken is ignored.
    classifier->setUserCategory(Category::meat, u"tofu"_s);
    classifier->waitForSaves();
    const auto written = classifier->lastSynced();
    ASSERT_TRUE(written);
    int changes = 0;
    QObject::connect(classifier.get(), &GroceryClassifier::savedChanged, [&] { ++changes; });
    // None of the three may change anything: the text just written, a missing row, and text that
    // is not JSON.
    classifier->mergeSynced(*written);
    classifier->mergeSynced(std::nullopt);
    classifier->mergeSynced(u"{broken"_s);
    EXPECT_EQ(changes, 0);

    // Adds nothing: nothing changes, nothing is written.
    classifier->mergeSynced(uR"({"model":{"kale":"pantry"},"user":{"tofu":"meat"}})"_s);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(classifier->lastSynced(), written);

    // Model answers: ours stay; user choices: theirs win; new ones are added.
    const QString received = uR"({"model":{"kale":"pantry","rye":"bakery"},"user":{"tofu":"dairy","soap":"personal"}})"_s;
    classifier->mergeSynced(received);
    EXPECT_EQ(changes, 1);
    // Kale stays produce against the received pantry, tofu turns from meat to dairy, rye and soap
    // are added, and oat drink stays although the received text lacks it.
    const GroceryClassifier::Saved merged{
        {{u"kale"_s, Category::produce}, {u"oat drink"_s, Category::drinks}, {u"rye"_s, Category::bakery}},
        {{u"tofu"_s, Category::dairy}, {u"soap"_s, Category::personal}}};
    EXPECT_EQ(classifier->saved(), merged);
    classifier->waitForSaves();
    EXPECT_EQ(GroceryClassifier::Saved::fromJson(test::readFile(file())), merged);
    // The merged text differs from the received one, so it goes back to the row.
    EXPECT_EQ(savedOf(row()->value), merged);
    EXPECT_EQ(classifier->lastSynced(), row()->value);
}

TEST_F(Classifier, FollowsTheSyncedRow)
{
    auto classifier = make();
    EXPECT_EQ(classifier->category(u"bread"_s), Category::bakery); // starts the observation
    // Writes the row directly, as a sync from another device would, without telling the
    // classifier.
    database->setSetting(GroceryClassifier::settingKey, uR"({"model":{},"user":{"bread":"frozen"}})"_s,
                         QDateTime::currentDateTime());
    ASSERT_TRUE(test::waitUntil([&] { return classifier->category(u"bread"_s) == Category::frozen; }, 5000));
    // Every lookup asks for the database; the same one keeps its observation.
    const int before = opened;
    classifier->category(u"milk"_s);
    EXPECT_EQ(opened, before + 1);
    database->setSetting(GroceryClassifier::settingKey, uR"({"model":{},"user":{"bread":"drinks"}})"_s,
                         QDateTime::currentDateTime());
    // A second change arrives as well, so the lookup in between has not cost the classifier its
    // observation.
    ASSERT_TRUE(test::waitUntil([&] { return classifier->category(u"bread"_s) == Category::drinks; }, 5000));
}

TEST_F(Classifier, WithoutADatabaseOnlyTheFile)
{
    databaseOpens = false;
    auto classifier = make();
    classifier->setUserCategory(Category::snacks, u"pretzels"_s);
    classifier->waitForSaves();
    EXPECT_TRUE(GroceryClassifier::Saved::fromJson(test::readFile(file())));
    // Nothing went to a row, so there is no synced text yet, although the file was written.
    EXPECT_FALSE(classifier->lastSynced());
    // Each lookup and save asks again; once it opens, the next save writes the row.
    databaseOpens = true;
    classifier->category(u"pretzels"_s);
    classifier->setUserCategory(Category::snacks, u"crisps"_s);
    classifier->waitForSaves();
    ASSERT_TRUE(row());
    // The first row holds both choices, pretzels from the time without a database and crisps from
    // the save just made.
    EXPECT_EQ(savedOf(row()->value).user.size(), 2);
}

TEST_F(Classifier, UnknownItemsAskTheModelWithinBounds)
{
    auto model = std::make_shared<FakeLanguageModel>(true);
    // The provider is shared by the whole process, so it is taken back at the end of the test.
    LanguageModel::setProvider(model);
    // Has to come before make, which copies the function into the options.
    isAvailable = [] { return true; };
    QHash<QString, QString> answers = {{u"Blorp"_s, u"Section: dairy"_s}, {u"Flumph"_s, u"fruit"_s}};
    model->setScript([&](const FakeLanguageModel::Request &request) {
        // Undoes the prompt: six characters are "Item: " and the last nine are the line break and
        // "Section:". From "Item: Gizmo 0" and its second line, "Gizmo 0" remains.
        const QString item = request.prompt.mid(6).chopped(9);
        return FakeLanguageModel::Reply{answers.value(item, u"other"_s), {}, 0, true};
    });
    auto classifier = make();

    // A list of 100 unknown items drawn twice: two requests run, 64 wait, one per item.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 100; ++i) EXPECT_EQ(classifier->category(u"Gizmo %1"_s.arg(i)), Category::other);
    // Two running and 64 waiting make 66 pending items. The other 34 are turned away with the
    // answer other, and the second round adds no request for an item already pending.
    EXPECT_EQ(model->requests().size(), 2);
    EXPECT_EQ(classifier->waitingCount(), 64);
    EXPECT_EQ(classifier->pending().size(), 66);
    const auto first = model->requests().first();
    EXPECT_EQ(first.instructions, GroceryClassifier::modelInstructions());
    EXPECT_EQ(first.prompt, u"Item: Gizmo 0\nSection:"_s);
    EXPECT_FALSE(first.schema);
    EXPECT_EQ(first.timeoutMs, GroceryClassifier::requestTimeoutMs);
    // Each turn lets the running requests answer, and handling events then starts the next ones
    // from the queue. The limit of 100 turns keeps a stuck queue from hanging the test.
    for (int i = 0; i < 100 && classifier->pending().size() > 0; ++i) {
        model->release();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(test::waitUntil([&] { return classifier->pending().isEmpty(); }, 5000));
    // Exactly the 66 accepted items were asked; those turned away are not caught up on by
    // themselves.
    EXPECT_EQ(model->requests().size(), 66);
    EXPECT_EQ(model->mostUnfinished(), 2);
    EXPECT_TRUE(classifier->saved().model.isEmpty()) << "an answer of other is not remembered";

    // A useful answer is remembered; one naming no section waits a minute, then two.
    EXPECT_EQ(classifier->category(u"Blorp"_s), Category::other);
    // Folds to the same key as the lookup before it, so it joins that request instead of starting
    // another.
    EXPECT_EQ(classifier->category(u" blorp "_s), Category::other);
    EXPECT_EQ(classifier->category(u"Flumph"_s), Category::other);
    model->release();
    ASSERT_TRUE(test::waitUntil([&] { return classifier->pending().isEmpty(); }, 5000));
    // The answer "Section: dairy" was understood despite the word in front, and the accented
    // capitals fold to the same key.
    EXPECT_EQ(classifier->category(u"BLÖRP"_s), Category::dairy);
    EXPECT_EQ(classifier->saved().model.value(u"blorp"_s), Category::dairy);
    const auto asked = model->requests().size();
    classifier->category(u"Flumph"_s);
    // At 59 seconds the item is still held back; one second more completes the minute and lets a
    // single new request through.
    now = now.addSecs(59);
    classifier->category(u"Flumph"_s);
    EXPECT_EQ(model->requests().size(), asked);
    now = now.addSecs(1);
    classifier->category(u"Flumph"_s);
    EXPECT_EQ(model->requests().size(), asked + 1);
    model->release();
    ASSERT_TRUE(test::waitUntil([&] { return classifier->pending().isEmpty(); }, 5000));
    // Sixty seconds were enough after the first failure but are only half of the wait after the
    // second.
    now = now.addSecs(60);
    classifier->category(u"Flumph"_s);
    EXPECT_EQ(model->requests().size(), asked + 1) << "the second failure waits two minutes";

    // Failed requests answer nothing and log nothing.
    model->setScript([](const FakeLanguageModel::Request &) { return FakeLanguageModel::Reply{{}, u"busy"_s}; });
    classifier->category(u"Snorkwort"_s);
    ASSERT_TRUE(test::waitUntil([&] { return classifier->pending().isEmpty(); }, 5000));
    EXPECT_EQ(classifier->category(u"Snorkwort"_s), Category::other);
    classifier->waitForSaves();
    // Takes the fake out again, so that later tests do not ask a model whose script belongs to
    // this one.
    LanguageModel::setProvider(nullptr);
}

// Reports itself as available and keeps everything else from the unavailable model, which is
// enough for a test that never sends a request.
class FixedModel : public UnavailableLanguageModel {
public:
    bool isAvailable() override { return true; }
};

TEST(GroceryModel, AvailabilityIsCheckedOffTheMainThreadAndCached)
{
    // The cached answer outlives a single test, so it is cleared here and again at the end.
    GroceryClassifier::resetModelAvailability();
    LanguageModel::setProvider(std::make_shared<FixedModel>());
    const QDateTime start = QDateTime::currentDateTime();
    EXPECT_FALSE(GroceryClassifier::isModelAvailable(start)) << "the first test answers false and starts the check";
    // Asks with the same time on each try, so the answer cannot grow stale while the check is
    // still running.
    ASSERT_TRUE(test::waitUntil([&] { return GroceryClassifier::isModelAvailable(start); }, 5000));
    // From here a new check would answer false, so a true below can only come from the cache.
    LanguageModel::setProvider(nullptr);
    EXPECT_TRUE(GroceryClassifier::isModelAvailable(start.addSecs(30))) << "cached for a minute";
    // Stale: the old answer while a new check runs, then the new one.
    EXPECT_TRUE(GroceryClassifier::isModelAvailable(start.addSecs(61)));
    ASSERT_TRUE(test::waitUntil([&] { return !GroceryClassifier::isModelAvailable(QDateTime::currentDateTime()); }, 5000));
    GroceryClassifier::resetModelAvailability();
}

} // namespace
