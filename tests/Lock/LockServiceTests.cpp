#include "LockManagerFixture.h"

#include "Lock/LockService.h"

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

// The window hears when notes open or close, never per saved keystroke (its
// editor would reload the body under the cursor).
TEST_F(LockManagerFixture, TheWindowHearsOfOpeningAndClosingOnly)
{
    LockService service(*manager);
    int heard = 0;
    QObject::connect(&service, &NoteLocks::changed, [&] { ++heard; });
    const QUuid id = plans().id;
    service.lock(plans());
    ASSERT_TRUE(waitUntil([&] { return service.isUnlocked(id); }, 2000));
    EXPECT_EQ(heard, 1);
    service.saveUnlockedEdit(id, u"Plans\nedited\n"_s);
    service.saveUnlockedEdit(id, u"Plans\nedited again\n"_s);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(service.unlockedText(id), u"Plans\nedited again\n"_s);
    service.lockAll();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(service.unlockedText(id), std::nullopt);
    service.removeLock(plans());
    ASSERT_TRUE(waitUntil([&] { return !LockManager::isLockedText(storedText()); }, 2000));
    EXPECT_EQ(storedText(), u"Plans\nedited again\n"_s);
}
