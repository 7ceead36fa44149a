/*
 * Checks how LockManager comes by its 32-byte key: which stored item it uses, when it copies or
 * makes one, and when it gives up. Each test fills an in-memory secret store, builds a manager
 * over it and asks for the key, turning the event loop until the queued answer arrives. The
 * store's items, read count and list of adds then show what was written, while sealing a text and
 * opening it with a known key shows which key is in use.
 */
#include "LockFakes.h"

#include "Lock/LockManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QString current = LockManager::keyService.toString();
const QString legacy = LockManager::legacyKeyService.toString();
const QByteArray currentKey(32, 'c');
const QByteArray legacyKey(32, 'l');

// Both callbacks set `done`, so a wait that times out can be told from a refusal, which has `done`
// true and `ok` false.
struct Outcome {
    bool done = false;
    bool ok = false;
    QString error;
};

// Asks the manager for its key and waits for the answer.
Outcome askKey(LockManager &manager)
{
    Outcome outcome;
    manager.key([&] { outcome = {true, true, {}}; },
                [&](const LockError &error) { outcome = {true, false, error.description()}; });
    EXPECT_TRUE(waitUntil([&] { return outcome.done; }, 2000));
    return outcome;
}

} // namespace

TEST(LockKey, LookupOrder)
{
    struct Case {
        const char *name;
        QHash<QString, QByteArray> items;
        QHash<QString, QString> failing;
        std::optional<QString> addFailure;
        bool ok;
        QHash<QString, QByteArray> itemsAfter; // a new key shows as 32 bytes of '?'
        QByteArray key;                        // the key in use; '?' × 32 for a new one
    };
    // Stands in for a random key, whose bytes no table can name beforehand.
    const QByteArray fresh(32, '?');
    const Case cases[] = {
        {"found: nothing written", {{current, currentKey}}, {}, {}, true, {{current, currentKey}}, currentKey},
        {"legacy only: copied, legacy kept", {{legacy, legacyKey}}, {}, {}, true,
         {{current, legacyKey}, {legacy, legacyKey}}, legacyKey},
        {"legacy only, copy refused: still opens", {{legacy, legacyKey}}, {}, u"refused"_s, true,
         {{legacy, legacyKey}}, legacyKey},
        {"neither: one new key", {}, {}, {}, true, {{current, fresh}}, fresh},
        {"new key refused", {}, {}, u"refused"_s, false, {}, {}},
        {"keyring locked", {}, {{current, u"locked"_s}}, {}, false, {}, {}},
        {"access denied, legacy present", {{legacy, legacyKey}}, {{current, u"denied"_s}}, {}, false,
         {{legacy, legacyKey}}, {}},
        {"no backend", {}, {{current, u"no backend"_s}, {legacy, u"no backend"_s}}, {}, false, {}, {}},
        {"legacy read fails", {}, {{legacy, u"other error"_s}}, {}, false, {}, {}},
        {"wrong length is not replaced", {{current, QByteArray(16, 'x')}}, {}, {}, false,
         {{current, QByteArray(16, 'x')}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretStore secrets;
        secrets.items = c.items;
        secrets.failing = c.failing;
        secrets.addFailure = c.addFailure;
        LockManager manager({nullptr, &secrets, nullptr, {}});
        const Outcome outcome = askKey(manager);
        EXPECT_EQ(outcome.ok, c.ok) << outcome.error.toStdString();
        EXPECT_EQ(manager.hasKey(), c.ok);
        EXPECT_FALSE(manager.keySyncsWithICloud());
        // A new key is random: compare its presence and size only.
        QHash<QString, QByteArray> after = secrets.items;
        // An item is new if its service was not there at the start and its value is not the legacy
        // key. With neither key stored, the random value under `current` becomes 32 × '?' and
        // matches the table; a copied legacy key stays as it is and is compared byte for byte.
        for (auto it = after.begin(); it != after.end(); ++it)
            if (!c.items.contains(it.key()) && it.value() != legacyKey) it.value() = fresh;
        EXPECT_EQ(after, c.itemsAfter);
        if (c.ok) {
            // The key in use is the stored one.
            const QString sealed = manager.seal(u"x"_s, u"t"_s);
            // Only a new key has to be fetched from the store. When the copy was refused nothing
            // lies under `current`, so opening with `legacyKey` shows that the manager works with
            // the old key directly.
            const QByteArray used = c.key == fresh ? secrets.items.value(current) : c.key;
            EXPECT_EQ(LockedBox::open(used, sealed), u"x"_s);
        }
        if (!c.ok) {
            EXPECT_FALSE(outcome.error.isEmpty());
            // Without a key, sealing must throw, never return a text.
            EXPECT_THROW(manager.seal(u"x"_s, u"t"_s), LockError);
        }
    }
}

TEST(LockKey, AKeyStoredMeanwhileIsTakenNotOverwritten)
{
    FakeSecretStore secrets;
    // Reads: current (none), legacy (none), current again (there now).
    secrets.appearOnRead = 3;
    // The fake puts this straight into `items`, so `added` stays empty unless the manager itself
    // stores a key.
    secrets.appearing = currentKey;
    LockManager manager({nullptr, &secrets, nullptr, {}});
    EXPECT_TRUE(askKey(manager).ok);
    EXPECT_TRUE(secrets.added.isEmpty());
    EXPECT_EQ(LockedBox::open(currentKey, manager.seal(u"x"_s, u"t"_s)), u"x"_s);
}

TEST(LockKey, AskedOnceForManyAndThenServedFromMemory)
{
    FakeSecretStore secrets;
    LockManager manager({nullptr, &secrets, nullptr, {}});
    int ready = 0;
    // The fake answers on a later turn of the event loop, so all three requests are made before
    // the first read is answered.
    for (int i = 0; i < 3; ++i) manager.key([&] { ++ready; }, [](const LockError &) { ADD_FAILURE(); });
    ASSERT_TRUE(waitUntil([&] { return ready == 3; }, 2000));
    EXPECT_EQ(secrets.added.size(), 1);
    const int reads = secrets.reads;
    EXPECT_TRUE(askKey(manager).ok);
    EXPECT_EQ(secrets.reads, reads);
}
