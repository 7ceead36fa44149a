// The sidebar's model over a library of 10,000 notes in 500 folders with
// 3,000 tags four levels deep and 20 favourites of the three key forms:
// every row built with every tag expanded; one edit that adds a new tag to
// one note, from the store's refresh to the sidebar's rebuild and diff; and
// a rebuild that finds nothing changed.
#include "BenchStore.h"

#include "Appearance/ColorScheme.h"
#include "Events/AppEvents.h"
#include "Sidebar/SidebarModel.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// A fixed answer, so the rows don't depend on the desktop's own colour setting.
class LightAppearance : public SystemAppearance {
public:
    ColorScheme colorScheme() const override { return ColorScheme::light; }
};

constexpr int noteCount = 10000;

// The 3,000 leaf tags: 10 × 5 × 6 × 10, four levels deep.
QString leafTag(int n)
{
    // The digits of n in mixed radix, item fastest: an item changes every 1, a topic every 10, a
    // part every 60 and an area every 300. So 1234 gives area4/part0/topic3/item4, and 0 to 2999
    // give 3,000 different tags.
    const int d = n % 10, c = (n / 10) % 6, b = (n / 60) % 5, a = (n / 300) % 10;
    return u"area%1/part%2/topic%3/item%4"_s.arg(a).arg(b).arg(c).arg(d);
}

// 20 areas of 24 subfolders each: 500 folders.
QString folderOf(int n)
{
    // Numbers 0 to 19 are the areas themselves, the other 480 their subfolders. For n = 1075 the
    // folder is 75 and sub is 55, which gives "Area 02/Sub 07". The 10,000 notes come to 20 in
    // each folder.
    const int folder = n % 500;
    if (folder < 20) return u"Area %1"_s.arg(folder, 2, 10, QChar(u'0'));
    const int sub = folder - 20;
    return u"Area %1/Sub %2"_s.arg(sub / 24, 2, 10, QChar(u'0')).arg(sub % 24, 2, 10, QChar(u'0'));
}

// Declared in order of dependence: root is made from dir, and the window holds pointers to the
// store, defaults, appearance and events above it. Destruction runs the other way, so the sidebar
// and window go before what they use.
struct Setup {
    QTemporaryDir dir;
    QString root = dir.path() + u"/library"_s;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;
    LightAppearance appearance;
    AppEvents events;
    std::unique_ptr<MainWindowModel> window;
    std::unique_ptr<SidebarModel> sidebar;
    QList<QUuid> ids;
    int expandable = 0;

    Setup()
    {
        // A fixed seed, so every run writes the same tags.
        QRandomGenerator random(5);
        for (int i = 0; i < noteCount; ++i) {
            const QString folder = root + u'/' + folderOf(i);
            QDir().mkpath(folder);
            QString text = u"# Note %1\n\nSome words about the note, and a list:\n\n- [ ] one thing\n- [x] another\n\n"_s.arg(i);
            // The first tag walks through all 3,000 leaves, so each occurs at least three times in
            // 10,000 notes. The second is random and spreads the tags over unrelated folders.
            text += u'#' + leafTag(i % 3000) + u" #"_s + leafTag(int(random.bounded(3000))) + u'\n';
            QFile file(folder + u"/Note %1.md"_s.arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(text.toUtf8());
        }
        defaults = std::make_unique<Defaults>(u"bench.sidebar"_s, dir.path() + u"/config"_s);
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, dir.path() + u"/data"_s});
        store->openFolder(root);
        bench::settle(*store);
        for (const Note &note : store->notes()) ids.append(note.id);
        // Sorted so that the picks by index below don't hang on the order in which the store lists
        // its notes.
        std::sort(ids.begin(), ids.end(), [](const QUuid &a, const QUuid &b) { return a.toString() < b.toString(); });

        // 20 favourites: files, folders (inside and outside the library) and notes.
        for (int i = 0; i < 7; ++i) store->setFavorite(u"file:"_s + *store->note(ids[i * 97])->filePath(), true);
        // With the seven files above, the outside folder and the six notes below this makes 20.
        // The indexes of the file and note picks never coincide, so no note is a favourite in both
        // forms.
        for (int i = 0; i < 6; ++i) store->setFavorite(u"folder:"_s + root + u'/' + folderOf(i * 37), true);
        store->setFavorite(u"folder:/elsewhere/Outside"_s, true);
        for (int i = 0; i < 6; ++i)
            store->setFavorite(u"note:"_s + ids[i * 131 + 7].toString(QUuid::WithoutBraces).toUpper(), true);
        // One pinned tag at the top level and one nested, set before the window and sidebar exist
        // so that their first build already sees them.
        defaults->set(u"pinnedTags"_s, u"area1\narea2/part3"_s);

        window = std::make_unique<MainWindowModel>(
            MainWindowModel::Services{store.get(), defaults.get(), &appearance, nullptr, nullptr, &events});
        window->appear();
        QCoreApplication::processEvents();
        sidebar = std::make_unique<SidebarModel>(*window);
        // Every tag expanded.
        const auto expandAll = [&](const auto &self, const QList<TreeNode> &nodes) -> void {
            // The lambda gets itself as a parameter because it cannot name itself. Leaves are
            // skipped, as they have nothing to expand; one node per tag level would give 10 + 50 +
            // 300 = 360 expanded.
            for (const TreeNode &node : nodes) {
                if (node.children.isEmpty()) continue;
                sidebar->setExpanded(u"tag:"_s + node.id, true);
                ++expandable;
                self(self, node.children);
            }
        };
        expandAll(expandAll, store->tagTree());
        QCoreApplication::processEvents();
        // Leaves the model up to date with every expansion, so the first measured rebuild has none
        // of the setup's work to catch up on.
        sidebar->rebuild();
    }
};

Setup &setup()
{
    // All three benchmarks share one library, and the edits of the last one stay in it. It is
    // registered last so the other two, in the default order, see the library as set up.
    static Setup &made = bench::keep(new Setup);
    return made;
}

void BM_SidebarRowsEveryTagExpanded(benchmark::State &state)
{
    Setup &s = setup();
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<SidebarRow> built = s.sidebar->buildRows();
        rows = built.size();
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["rows"] = double(rows);
    state.counters["expanded_nodes"] = s.expandable;
    state.counters["notes"] = double(s.store->notes().size());
}
BENCHMARK(BM_SidebarRowsEveryTagExpanded)->Unit(benchmark::kMicrosecond);

void BM_SidebarRebuildWithoutChanges(benchmark::State &state)
{
    Setup &s = setup();
    int signalled = 0;
    const auto counting = QObject::connect(s.sidebar.get(), &QAbstractItemModel::dataChanged, [&] { ++signalled; });
    for (auto _ : state) s.sidebar->rebuild();
    // The lambda writes to a local variable, and the sidebar outlives this function, so the
    // connection must not stay behind.
    QObject::disconnect(counting);
    state.counters["signals"] = signalled;
}
BENCHMARK(BM_SidebarRebuildWithoutChanges)->Unit(benchmark::kMicrosecond);

void BM_SidebarEditAddsATag(benchmark::State &state)
{
    Setup &s = setup();
    int inserted = 0, changed = 0, removed = 0, resets = 0, edits = 0;
    // Counts rows, not signals: the ranges are inclusive, so first 3 and last 5 add three. A model
    // reset is counted apart, since it replaces the whole list instead of reporting a difference.
    const QList<QMetaObject::Connection> counting = {
        QObject::connect(s.sidebar.get(), &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex &, int first, int last) { inserted += last - first + 1; }),
        QObject::connect(s.sidebar.get(), &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex &, int first, int last) { removed += last - first + 1; }),
        QObject::connect(s.sidebar.get(), &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex &first, const QModelIndex &last) { changed += last.row() - first.row() + 1; }),
        QObject::connect(s.sidebar.get(), &QAbstractItemModel::modelReset, [&] { ++resets; }),
    };
    QList<double> times;
    double storeMs = 0;
    for (auto _ : state) {
        // 613 shares no factor with 10,000, so the 200 edits touch 200 different notes; edit 20
        // takes index 12260 % 10000 = 2260.
        const QUuid id = s.ids[(edits * 613) % s.ids.size()];
        const QString text = s.store->note(id)->text() + u"\n#fresh%1"_s.arg(edits);
        QElapsedTimer timer;
        timer.start();
        s.store->updateText(id, text, true);
        // Read from the timer that keeps running, so the store's share is contained in the total
        // below.
        storeMs += double(timer.nsecsElapsed()) / 1e6;
        s.sidebar->rebuild();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // With manual time this is the figure reported; the sorted list only serves the
        // percentiles.
        state.SetIterationTime(seconds);
        times.append(seconds * 1000.0);
        ++edits;
        state.PauseTiming();
        // What the edit queued (the window's own follow-up) runs outside the measure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        state.ResumeTiming();
    }
    for (const auto &connection : counting) QObject::disconnect(connection);
    std::sort(times.begin(), times.end());
    // For 200 times, 0.95 picks index 190 of the sorted list. The clamp keeps a q of 1 inside it.
    const auto at = [&](double q) { return times[std::min<qsizetype>(times.size() - 1, qsizetype(q * times.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = times.last();
    state.counters["inserted_per_edit"] = double(inserted) / edits;
    state.counters["changed_per_edit"] = double(changed) / edits;
    state.counters["removed_per_edit"] = double(removed) / edits;
    state.counters["resets"] = resets;
    state.counters["store_ms"] = storeMs / edits;
}
BENCHMARK(BM_SidebarEditAddsATag)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
