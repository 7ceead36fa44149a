#include "Store/BodyLoader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <atomic>
#include <random>
#include <thread>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

QUuid id(uint n)
{
    return QUuid(n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
}

// A source over texts kept in memory, counting its calls.
struct Disk {
    std::mutex lock;
    QHash<QUuid, QString> texts;
    std::atomic<int> calls = 0;

    BodyLoader::Source source()
    {
        return [this](const QUuid &note, const QString &) -> std::optional<QString> {
            ++calls;
            std::lock_guard guard(lock);
            if (!texts.contains(note)) return std::nullopt;
            return texts.value(note);
        };
    }
};

// A source that stops inside the read until released, to act while it runs.
// Each read gives a text of its own: "from disk 1", "from disk 2", ...
struct SlowSource {
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> calls = 0;

    BodyLoader::Source source()
    {
        return [this](const QUuid &, const QString &) -> std::optional<QString> {
            const int call = ++calls;
            entered.release();
            release.acquire();
            return u"from disk %1"_s.arg(call);
        };
    }
};

} // namespace

TEST(BodyLoader, MissReadsTheSourceOnceThenHits)
{
    Disk disk;
    disk.texts.insert(id(1), u"one"_s);
    BodyLoader loader(48, 1024, disk.source());

    EXPECT_EQ(loader.text(id(1), u"/n/1.md"_s, true), u"one"_s);
    EXPECT_EQ(loader.text(id(1), u"/n/1.md"_s, true), u"one"_s);
    EXPECT_EQ(disk.calls.load(), 1);
    EXPECT_EQ(loader.sourceReads(), 1);

    // A text the source cannot give is not remembered.
    EXPECT_EQ(loader.text(id(2), {}, true), std::nullopt);
    EXPECT_EQ(loader.text(id(2), {}, true), std::nullopt);
    EXPECT_EQ(disk.calls.load(), 3);
    EXPECT_EQ(loader.sourceReads(), 1);
    EXPECT_EQ(loader.entryCount(), 1);
}

TEST(BodyLoader, BulkReadsStoreOnlyPinnedTexts)
{
    Disk disk;
    disk.texts.insert(id(1), u"one"_s);
    disk.texts.insert(id(2), u"two"_s);
    BodyLoader loader(48, 1024, disk.source());
    loader.pin(id(2)); // pinned before its text is read

    EXPECT_EQ(loader.text(id(1), {}, false), u"one"_s);
    EXPECT_EQ(loader.text(id(2), {}, false), u"two"_s);
    EXPECT_EQ(loader.cachedText(id(1)), std::nullopt);
    EXPECT_EQ(loader.cachedText(id(2)), u"two"_s);
}

TEST(BodyLoader, EvictsTheLeastRecentlyUsedUnpinnedText)
{
    BodyLoader loader(3, 1 << 20, {});
    loader.put(id(1), u"a"_s);
    loader.put(id(2), u"b"_s);
    loader.put(id(3), u"c"_s);
    EXPECT_EQ(loader.text(id(1), {}, true), u"a"_s); // a hit counts as a use
    loader.put(id(4), u"d"_s);
    EXPECT_EQ(loader.cachedText(id(2)), std::nullopt);
    EXPECT_EQ(loader.entryCount(), 3);

    // Replacing a text is a use too, and its old size is not counted twice.
    loader.put(id(3), u"cc"_s);
    loader.put(id(5), u"e"_s);
    EXPECT_EQ(loader.cachedText(id(1)), std::nullopt);
    EXPECT_EQ(loader.cachedText(id(3)), u"cc"_s);
    EXPECT_EQ(loader.byteCount(), 4);
}

TEST(BodyLoader, ByteLimitCountsUtf8)
{
    const QString tenBytes(5, u'é'); // 5 UTF-16 units, 10 UTF-8 bytes
    {
        BodyLoader loader(48, 10, {});
        loader.put(id(1), tenBytes);
        EXPECT_EQ(loader.byteCount(), 10);
        EXPECT_EQ(loader.entryCount(), 1);
    }
    {
        // Too large a text evicts every older entry first, then itself.
        BodyLoader loader(48, 9, {});
        loader.put(id(1), u"abc"_s);
        loader.put(id(2), u"def"_s);
        loader.put(id(3), tenBytes);
        EXPECT_EQ(loader.entryCount(), 0);
        EXPECT_EQ(loader.byteCount(), 0);
    }
}

TEST(BodyLoader, PinnedTextsOutliveTheLimits)
{
    BodyLoader loader(2, 1 << 20, {});
    for (uint n = 1; n <= 3; ++n) {
        loader.pin(id(n));
        loader.put(id(n), u"pinned"_s);
    }
    EXPECT_EQ(loader.entryCount(), 3); // above the limit: all pinned

    loader.put(id(4), u"loose"_s); // the only candidate goes at once
    EXPECT_EQ(loader.cachedText(id(4)), std::nullopt);

    // Pins count; the last unpin lets the cache shrink back to its limit.
    loader.pin(id(1));
    loader.unpin(id(1));
    EXPECT_EQ(loader.pinCount(id(1)), 1);
    EXPECT_EQ(loader.entryCount(), 3);
    loader.unpin(id(1));
    EXPECT_EQ(loader.pinCount(id(1)), 0);
    EXPECT_EQ(loader.cachedText(id(1)), std::nullopt);
    EXPECT_EQ(loader.entryCount(), 2);

    // Unpinning what was never pinned changes no pin.
    loader.unpin(id(9));
    loader.unpin(id(1));
    EXPECT_EQ(loader.pinCount(id(9)), 0);
    EXPECT_EQ(loader.pinCount(id(2)), 1);
    EXPECT_EQ(loader.entryCount(), 2);
}

TEST(BodyLoader, ForgetAndRemoveAllKeepPins)
{
    Disk disk;
    disk.texts.insert(id(1), u"disk"_s);
    BodyLoader loader(48, 1024, disk.source());
    loader.pin(id(1));
    loader.put(id(1), u"edited"_s);
    loader.put(id(2), u"other"_s);

    loader.forget(id(1));
    EXPECT_EQ(loader.byteCount(), 5);
    EXPECT_EQ(loader.text(id(1), {}, false), u"disk"_s); // read again, and kept: still pinned
    EXPECT_EQ(loader.cachedText(id(1)), u"disk"_s);

    loader.removeAll();
    EXPECT_EQ(loader.entryCount(), 0);
    EXPECT_EQ(loader.byteCount(), 0);
    EXPECT_EQ(loader.pinCount(id(1)), 1);
}

// What happens outside the cache while a read is in flight wins over that read.
TEST(BodyLoader, ReadsInFlightNeverOverwriteNewerState)
{
    struct Case {
        const char *name;
        std::function<void(BodyLoader &)> meanwhile;
        std::optional<QString> cachedAfter;
    };
    const Case cases[] = {
        {"forget", [](BodyLoader &l) { l.forget(id(1)); }, std::nullopt},
        {"removeAll", [](BodyLoader &l) { l.removeAll(); }, std::nullopt},
        {"put", [](BodyLoader &l) { l.put(id(1), u"edited"_s); }, u"edited"_s},
        {"put of another note", [](BodyLoader &l) { l.put(id(2), u"x"_s); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SlowSource slow;
        BodyLoader loader(48, 1024, slow.source());
        std::optional<QString> read;
        std::thread reader([&] { read = loader.text(id(1), u"/n/1.md"_s, true); });
        slow.entered.acquire();
        c.meanwhile(loader);
        slow.release.release();
        reader.join();
        EXPECT_EQ(read, u"from disk 1"_s) << c.name; // the caller still gets its text
        EXPECT_EQ(loader.cachedText(id(1)), c.cachedAfter) << c.name;
    }
}

TEST(BodyLoader, TheFirstOfTwoConcurrentReadsIsKept)
{
    SlowSource slow;
    BodyLoader loader(48, 1024, slow.source());
    std::optional<QString> reads[2];
    std::thread first([&] { reads[0] = loader.text(id(1), {}, true); });
    std::thread second([&] { reads[1] = loader.text(id(1), {}, true); });
    slow.entered.acquire(2);
    slow.release.release(); // one of the two completes and stores its text...
    std::optional<QString> stored;
    while (!(stored = loader.cachedText(id(1)))) std::this_thread::yield();
    slow.release.release(); // ...the other finds it there and leaves it
    first.join();
    second.join();

    EXPECT_NE(reads[0], reads[1]);
    EXPECT_TRUE(stored == reads[0] || stored == reads[1]);
    EXPECT_EQ(loader.cachedText(id(1)), stored);
    EXPECT_EQ(loader.entryCount(), 1);
    EXPECT_EQ(loader.byteCount(), 11);
    EXPECT_EQ(loader.sourceReads(), 2);
}

TEST(BodyLoader, FileSourceReadsNoteFiles)
{
    TempDir dir;
    writeFile(dir.file(u"utf8.md"_s), "caf\xc3\xa9 \xf0\x9f\x94\x92");
    writeFile(dir.file(u"bom.md"_s), "\xef\xbb\xbf# Title");
    writeFile(dir.file(u"latin1.md"_s), "caf\xe9");
    writeFile(dir.file(u"latin1-mid.md"_s), "\xa0" "caf\xe9 au lait");
    writeFile(dir.file(u"utf16.md"_s), QByteArray("\xff\xfe" "h\0i\0", 6));
    writeFile(dir.file(u"empty.md"_s), "");

    EXPECT_EQ(BodyLoader::readFile(dir.file(u"utf8.md"_s)), u"café 🔒"_s);
    EXPECT_EQ(BodyLoader::readFile(dir.file(u"bom.md"_s)), u"# Title"_s);
    EXPECT_EQ(BodyLoader::readFile(dir.file(u"latin1.md"_s)), u"café"_s);
    EXPECT_EQ(BodyLoader::readFile(dir.file(u"latin1-mid.md"_s)), u"\u00a0café au lait"_s);
    EXPECT_EQ(BodyLoader::readFile(dir.file(u"utf16.md"_s)), u"hi"_s);
    EXPECT_EQ(BodyLoader::readFile(dir.file(u"empty.md"_s)), u""_s);
    EXPECT_EQ(BodyLoader::readFile(dir.file(u"missing.md"_s)), std::nullopt);
    EXPECT_EQ(BodyLoader::readFile(dir.path()), std::nullopt);

    auto loader = BodyLoader::files();
    EXPECT_EQ(loader->maxEntries(), 48);
    EXPECT_EQ(loader->maxBytes(), 8 * 1024 * 1024);
    EXPECT_EQ(loader->text(id(1), dir.file(u"utf8.md"_s), true), u"café 🔒"_s);
    EXPECT_EQ(loader->text(id(2), QString(), true), std::nullopt); // a note without a file
}

// Several threads putting, pinning, forgetting and reading the same few
// notes. Built with -DWENK_SANITIZE=thread this also checks for data races.
TEST(BodyLoader, StressFromManyThreads)
{
    constexpr uint notes = 24;
    constexpr int threads = 8;
    constexpr int rounds = 20'000;
    auto sourceText = [](const QUuid &note) -> QString { return u"src:"_s + note.toString() + QString(note.data1 * 7, u'x'); };
    BodyLoader loader(8, 1000, [&](const QUuid &note, const QString &) -> std::optional<QString> {
        if (note.data1 % 5 == 0) return std::nullopt;
        return sourceText(note);
    });

    std::atomic<int> wrongTexts = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(t);
            QList<QUuid> pinned;
            for (int i = 0; i < rounds; ++i) {
                const QUuid note = id(random() % notes);
                switch (random() % 8) {
                case 0: loader.put(note, u"put:"_s + note.toString() + u':' + QString::number(i)); break;
                case 1: loader.forget(note); break;
                case 2:
                    loader.pin(note);
                    pinned.append(note);
                    break;
                case 3:
                    if (!pinned.isEmpty()) loader.unpin(pinned.takeAt(random() % pinned.size()));
                    break;
                case 4:
                    if (i % 500 == 0) loader.removeAll();
                    break;
                default:
                    // Every text read belongs to the note asked for.
                    if (auto text = loader.text(note, {}, random() % 2 == 0);
                        text && !text->startsWith(u"src:"_s + note.toString())
                        && !text->startsWith(u"put:"_s + note.toString() + u':'))
                        ++wrongTexts;
                }
            }
            for (const QUuid &note : std::as_const(pinned)) loader.unpin(note);
        });
    }
    for (std::thread &w : workers) w.join();

    EXPECT_EQ(wrongTexts.load(), 0);
    qint64 bytes = 0;
    for (uint n = 0; n < notes; ++n) {
        EXPECT_EQ(loader.pinCount(id(n)), 0);
        if (auto text = loader.cachedText(id(n))) bytes += text->toUtf8().size();
    }
    EXPECT_EQ(loader.byteCount(), bytes);
    // With no pins left, the last unpin brought the cache within its limits.
    EXPECT_LE(loader.entryCount(), loader.maxEntries());
    EXPECT_LE(loader.byteCount(), loader.maxBytes());
}
