#pragma once

#include "LockFakes.h"

#include "Lock/LockManager.h"
#include "Store/SearchStoreFixture.h"

#include <QFileInfo>

namespace wenk::test {

// A folder library with one note, "Plans.md", and a search index; a keyring in memory, a
// prompt that says yes, and the manager over them; alerts are recorded.
class LockManagerFixture : public SearchStoreFixture {
protected:
    FakeSecretStore secrets;
    FakeAuthenticator authenticator;
    QStringList alerts; // message, then informative text
    std::unique_ptr<LockManager> manager;
    static constexpr const char16_t *plansText = u"Plans\nBuy a boat. Zebrafalke.\n";

    void SetUp() override
    {
        SearchStoreFixture::SetUp();
        writeFile(path(QStringLiteral("Plans.md")), QString::fromUtf16(plansText).toUtf8());
        makeSearchStore();
        open();
        manager = std::make_unique<LockManager>(LockManager::Services{
            store.get(), &secrets, &authenticator,
            [this](const QString &message, const QString &informative) { alerts << message << informative; }});
    }

    void TearDown() override
    {
        manager.reset();
        SearchStoreFixture::TearDown();
    }

    Note plans() const { return *noteAt(QStringLiteral("Plans.md")); }
    QString plansFile() const { return QString::fromUtf8(readFile(path(QStringLiteral("Plans.md")))); }
    QString storedText() const { return plans().loadText().value_or(QString()); }

    // Lets queued answers of the prompt and the keyring arrive.
    static void answers() { spin(20); }

    void lockPlans()
    {
        manager->lock(plans());
        ASSERT_TRUE(waitUntil([&] { return manager->isUnlocked(plans().id); }, 2000));
        store->saveNow();
    }
};

} // namespace wenk::test
