// The grocery sections of shopping items: the keyword lookup for 10,000
// generated items (English, Spanish and German, with accents and amounts, a
// fifth matching no keyword), beside the plain scan of the whole keyword list
// it must agree with; and grouping a 500-item list note by section, as the
// shopping list does at every draw.
#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/ShoppingList.h"
#include "Model/Note.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The seed is fixed, so every call draws the same sequence: the 500-item list is the first 500 of
// the 10,000, and runs can be compared.
QStringList generatedItems(int count)
{
    const QStringList known = {
        u"Bananas"_s,       u"Strawberries"_s,  u"Olive oil"_s,      u"Peanut butter"_s,  u"Sweet potatoes"_s,
        u"Kitchen roll"_s,  u"Toilet paper"_s,  u"Sparkling water"_s, u"Chicken breast"_s, u"Cheddar"_s,
        u"Plátanos"_s,      u"Jamón serrano"_s, u"Limón"_s,          u"Champiñones"_s,    u"Pan de molde"_s,
        u"Café molido"_s,   u"Azúcar"_s,        u"Jabón de platos"_s, u"Cerveza"_s,       u"Queso fresco"_s,
        u"Äpfel"_s,         u"Brötchen"_s,      u"Hähnchenbrust"_s,  u"Käse"_s,           u"Gemüsebrühe"_s,
        u"Kürbis"_s,        u"Schokolade"_s,   u"Spülmittel"_s,     u"Zahnbürste"_s,     u"Frischkäse"_s,
    };
    const QStringList unknown = {u"Kerzenhalter"_s, u"Zorblax"_s, u"Geschenkband"_s, u"Velas"_s,
                                 u"Picture hooks"_s};
    // The empty entry leaves some items without an amount, so bare words are looked up too.
    const QStringList amounts = {QString(), u"2 "_s, u"500 g "_s, u"1 ½ kg "_s, u"3 x "_s, u"1 paquete de "_s};
    QRandomGenerator random(16);
    QStringList items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString amount = amounts[random.bounded(int(amounts.size()))];
        // Indexes 4, 9, 14 and so on take an unknown word, which makes exactly 2,000 of 10,000
        // items.
        if (i % 5 == 4) items.append(amount + unknown[random.bounded(int(unknown.size()))]);
        else items.append(amount + known[random.bounded(int(known.size()))]);
    }
    return items;
}

// Both benchmarks share this body. Every item is first looked up both ways, outside the timed
// loop, so the speeds are compared only when the answers agree.
void keywordLookup(benchmark::State &state, bool scan)
{
    const QStringList items = generatedItems(10000);
    int unmatched = 0;
    for (const QString &item : items) {
        const auto indexed = GroceryClassifier::keywordCategory(item);
        if (indexed != GroceryClassifier::keywordCategoryByScan(item)) {
            state.SkipWithError("the index and the scan disagree");
            // SkipWithError only marks the run as failed, so the function has to return by itself
            // before the timed loop.
            return;
        }
        unmatched += indexed ? 0 : 1;
    }
    for (auto _ : state) {
        for (const QString &item : items) {
            auto found = scan ? GroceryClassifier::keywordCategoryByScan(item) : GroceryClassifier::keywordCategory(item);
            // Without this the compiler could drop a lookup whose result nobody reads.
            benchmark::DoNotOptimize(found);
        }
    }
    state.counters["items"] = double(items.size());
    state.counters["unmatched"] = unmatched;
}

// One iteration covers the whole list, so 1 ms reported means 100 ns per item.
void BM_KeywordCategory10k(benchmark::State &state) { keywordLookup(state, false); }
void BM_KeywordCategoryScan10k(benchmark::State &state) { keywordLookup(state, true); }

void BM_GroupListNote500(benchmark::State &state)
{
    QTemporaryDir data;
    // The classifier's file lies in a fresh temporary folder, declared first so that it outlives
    // the classifier.
    GroceryClassifier classifier({data.filePath(GroceryClassifier::fileName), {}, {}});
    const QStringList items = generatedItems(500);
    QString text = u"# Shopping List\n\n#shopping\n\n"_s;
    // Index 3 is ticked, index 4 carries the recipe suffix, and index 24 gets both.
    for (qsizetype i = 0; i < items.size(); ++i)
        text += (i % 7 == 3 ? u"- [x] "_s : u"- [ ] "_s) + items[i] + (i % 4 == 0 ? u" — Soup"_s : QString()) + u'\n';
    const QDateTime now = QDateTime::currentDateTime();
    const Note note(QUuid::createUuid(), text, now, now);
    note.tasks(); // the store derives the note's fields before the list draws it
    qsizetype groups = 0;
    for (auto _ : state) {
        // Reading the items out of the note is timed together with the grouping, while one
        // classifier serves all iterations.
        const auto grouped = ShoppingList::group(ShoppingList::items(note), [&](const QString &name) {
            return classifier.category(name);
        });
        groups = grouped.size();
        benchmark::DoNotOptimize(grouped);
    }
    state.counters["groups"] = double(groups);
}

} // namespace

// Each repetition calls the function anew, so the items are rebuilt and the agreement check
// repeated, both untimed.
BENCHMARK(BM_KeywordCategory10k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_KeywordCategoryScan10k)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GroupListNote500)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
