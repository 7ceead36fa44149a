// The kitchen's views, off screen. The shopping list: a 500-item list in
// three languages with a tenth ticked, from its note to the first painted
// frame (derive, group, the model's rows, the paint), the update after an
// edit of the note, and a tap's repaint of its row.
#include "SteppedClock.h"
#include "BenchStore.h"

#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/ShoppingListModel.h"
#include "Kitchen/ShoppingListView.h"
#include "Appearance/Theme.h"
#include "Platform/WindowClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

using bench::SteppedClock;

// 500 items in English, German and Spanish, some with amounts, some from a
// recipe, every tenth ticked.
QString listText()
{
    const QStringList words{u"milk"_s,     u"bread"_s,    u"apples"_s,   u"chicken"_s,  u"rice"_s,
                            u"Milch"_s,    u"Brot"_s,     u"Äpfel"_s,    u"Hähnchen"_s, u"Nudeln"_s,
                            u"leche"_s,    u"pan"_s,      u"manzanas"_s, u"pollo"_s,    u"arroz"_s,
                            u"paprika"_s,  u"Seife"_s,    u"jabón"_s,    u"chips"_s,    u"Unbekanntes"_s};
    QString text = u"# Big List\n\n#shopping\n\n"_s;
    for (int i = 0; i < 500; ++i) {
        QString item = words[i % words.size()] + u' ' + QString::number(i / words.size());
        if (i % 3 == 0) item = QString::number(i % 7 + 1) + u" g "_s + item;
        if (i % 4 == 0) item += u" — Recipe "_s + QString::number(i % 9);
        text += (i % 10 == 9 ? u"- [x] "_s : u"- [ ] "_s) + item + u'\n';
    }
    return text;
}

struct List {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<GroceryClassifier> classifier;
    SteppedClock clock;
    QUuid id;
    std::unique_ptr<ShoppingListView> view;
    int nextTap = 0;

    List()
    {
        defaults = std::make_unique<Defaults>(u"bench.kitchen"_s, dir.path() + u"/config"_s);
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, dir.path() + u"/data"_s});
        store->loadBuiltIn();
        bench::settle(*store);
        const Note note(QUuid::createUuid(), listText(), QDateTime::currentDateTime());
        id = note.id;
        store->setNotes({note});
        classifier = std::make_unique<GroceryClassifier>(
            GroceryClassifier::Options{dir.path() + u"/GroceryCategories.json"_s, {}, {}, [] { return false; }});
    }

    void show()
    {
        view = std::make_unique<ShoppingListView>(
            ShoppingListModel::Services{store.get(), &clock, classifier.get(), [] { return false; }});
        view->setTheme(Theme::paper());
        view->resize(700, 900);
        view->setNote(id);
        view->show();
        QCoreApplication::processEvents();
    }

    void paint()
    {
        QImage frame(view->list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->list()->viewport()->render(&frame);
    }

    // The next open item drawn in the first screenful.
    int nextOpenRow()
    {
        const auto &rows = view->model().rows();
        for (int i = 0; i < 40; ++i) {
            const int at = (nextTap + i) % 40;
            if (at < rows.size() && rows[at].kind == ShoppingRow::Kind::item && !rows[at].ticked) {
                nextTap = at + 1;
                return at;
            }
        }
        return -1;
    }
};

void BM_ShoppingListFirstPaint(benchmark::State &state)
{
    List list;
    for (auto _ : state) {
        list.show();
        list.paint();
        state.PauseTiming();
        list.view.reset();
        state.ResumeTiming();
    }
    list.show();
    state.counters["rows"] = double(list.view->model().rows().size());
    state.counters["open"] = double(list.view->model().openCount());
}
BENCHMARK(BM_ShoppingListFirstPaint)->Unit(benchmark::kMillisecond);

// An item added to the note: the store's change, the derive, the group, the
// row diff and the repaint.
void BM_ShoppingListUpdate(benchmark::State &state)
{
    List list;
    list.show();
    list.paint();
    QString text = listText();
    int n = 0;
    for (auto _ : state) {
        text += u"- [ ] lemons "_s + QString::number(++n) + u'\n';
        list.store->updateText(list.id, text, true);
        list.view->list()->viewport()->repaint();
    }
}
BENCHMARK(BM_ShoppingListUpdate)->Unit(benchmark::kMillisecond);

// A tap on an open item: drawn ticked at once, the row repainted.
void BM_ShoppingListTickRepaint(benchmark::State &state)
{
    List list;
    list.show();
    list.paint();
    for (auto _ : state) {
        state.PauseTiming();
        const int row = list.nextOpenRow();
        state.ResumeTiming();
        if (row < 0) continue;
        list.view->model().tap(row);
        list.view->list()->viewport()->repaint(list.view->rowRect(row));
    }
}
BENCHMARK(BM_ShoppingListTickRepaint)->Unit(benchmark::kMicrosecond)->Iterations(30);

} // namespace
