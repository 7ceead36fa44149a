// Key events through the application's key chain on an off-screen main
// window: the chain's own cost per physical key-down (its ShortcutOverride
// and KeyPress, as Qt delivers them; the key-up is timed apart), without the
// widgets' handling behind it. The editor has the keyboard; the mix is 80 %
// letters typed there (they pass through), 10 % arrows, which the note
// list's key router takes from any widget of its window, and 10 % command
// chords of the table. Commands go to a bus of their own that nothing acts on.
#include "BenchStore.h"

#include "Editor/EditorView.h"
#include "Events/AppEvents.h"
#include "Keys/KeyRouter.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/MainWindow.h"
#include "Shell/AppKeys.h"
#include "Shell/WindowRegistry.h"
#include "Platform/WindowClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QRandomGenerator>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

struct Setup {
    bench::CorpusStore corpus{u"bench.keys"_s, 200};
    WindowRegistry registry{{corpus.store.get(), corpus.defaults.get()}};
    AppEvents events; // nothing listens: commands cost only their sending
    AppKeys keys{events, WindowClock::system()};
    KeyRouter router{registry.mainWindow().noteList()};
    QWidget *editor = nullptr;
    qint64 routed = 0;

    Setup()
    {
        MainWindow &window = registry.mainWindow();
        window.show();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
        keys.setMenus(&registry.menus());
        router.setHandler([this](const QKeyEvent &event) {
            if (!navigationKey(event)) return false;
            ++routed;
            return true;
        });
        router.start();
        editor = registry.editorPane()->editor()->textView();
    }

    // The filter as the application calls it: once per delivery.
    bool deliver(QWidget *target, QKeyEvent &event)
    {
        return static_cast<QObject &>(keys.layers()).eventFilter(target, &event);
    }

    // Made once per distinct key: making a QKeyEvent costs more than the chain.
    struct Events {
        Events(const Key &k)
            : override(QEvent::ShortcutOverride, k.key, k.modifiers, k.text)
            , press(QEvent::KeyPress, k.key, k.modifiers, k.text)
        {
        }
        QKeyEvent override;
        QKeyEvent press;
    };
    QList<std::shared_ptr<Events>> pool;

    const Events *eventsFor(const Key &k)
    {
        for (const auto &e : std::as_const(pool))
            if (e->press.key() == k.key && e->press.modifiers() == k.modifiers) return e.get();
        pool.append(std::make_shared<Events>(k));
        return pool.last().get();
    }

    void keyDown(const Events &e)
    {
        auto &events = const_cast<Events &>(e);
        events.override.ignore();
        benchmark::DoNotOptimize(deliver(editor, events.override));
        benchmark::DoNotOptimize(deliver(editor, events.press));
    }
};

Setup *made = nullptr;

// Goes while the application still exists: its windows need it.
Setup &setup()
{
    if (!made) {
        made = new Setup;
        qAddPostRoutine([] { delete std::exchange(made, nullptr); });
    }
    return *made;
}

enum class Mix { all, letters, arrows, chords };

QList<Key> keysFor(Mix mix, int count)
{
    QRandomGenerator random(27);
    const int arrows[] = {Qt::Key_Up, Qt::Key_Down};
    const std::pair<int, Qt::KeyboardModifiers> chords[] = {
        {Qt::Key_N, Qt::ControlModifier}, {Qt::Key_K, Qt::ControlModifier},
        {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_1, Qt::AltModifier},
        {Qt::Key_BracketLeft, Qt::ControlModifier}, {Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier},
    };
    QList<Key> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int roll = int(random.bounded(10));
        const Mix kind = mix != Mix::all ? mix : roll < 8 ? Mix::letters : roll == 8 ? Mix::arrows : Mix::chords;
        switch (kind) {
        case Mix::letters: {
            const int letter = int(random.bounded(26));
            keys.append({Qt::Key_A + letter, Qt::NoModifier, QString(QChar(u'a' + letter))});
            break;
        }
        case Mix::arrows:
            keys.append({arrows[random.bounded(2)], Qt::NoModifier, {}});
            break;
        default: {
            const auto &[key, modifiers] = chords[random.bounded(int(std::size(chords)))];
            keys.append({key, modifiers, {}});
            break;
        }
        }
    }
    return keys;
}

void run(benchmark::State &state, Mix mix)
{
    Setup &s = setup();
    QList<const Setup::Events *> keys;
    for (const Key &k : keysFor(mix, 1'000'000)) keys.append(s.eventsFor(k));
    s.editor->setFocus();
    qsizetype i = 0;
    for (auto _ : state) s.keyDown(*keys[i++ % keys.size()]);
    state.counters["routed"] = double(s.routed);
}

// The key-up of a typed letter: only the observers look at it.
void KeysLetterRelease(benchmark::State &state)
{
    Setup &s = setup();
    s.editor->setFocus();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_E, Qt::NoModifier, u"e"_s);
    for (auto _ : state) benchmark::DoNotOptimize(s.deliver(s.editor, release));
}

void KeysMixed(benchmark::State &state) { run(state, Mix::all); }
void KeysTypedLetters(benchmark::State &state) { run(state, Mix::letters); }
void KeysArrowsAtTheRouter(benchmark::State &state) { run(state, Mix::arrows); }
void KeysTableChords(benchmark::State &state) { run(state, Mix::chords); }

} // namespace

BENCHMARK(KeysMixed)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);
BENCHMARK(KeysTypedLetters)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);
BENCHMARK(KeysArrowsAtTheRouter)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);
BENCHMARK(KeysTableChords)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);
BENCHMARK(KeysLetterRelease)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);
