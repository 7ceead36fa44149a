#include "LockManagerFixture.h"

#include "Lock/ScreenLockWatch.h"
#include "Platform/Platform.h"

#include <QDirIterator>
#include <QStandardPaths>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

TEST(LockManager, RecognisesLockedTexts)
{
    struct Case {
        QString text;
        bool locked;
    };
    const Case cases[] = {
        {u"🔒 Plans\nwenk-locked:v1:AAAA\n"_s, true},
        {u"🔒 Plans\nplavo-locked:v1:AAAA\n"_s, true},
        {u"🔒wenk-locked:v1:"_s, true},             // the symbol alone starts it
        {u"🔒 Plans\nwenk-locked:v2:AAAA\n"_s, false}, // no known prefix: an ordinary note
        {u"Plans\nwenk-locked:v1:AAAA\n"_s, false},   // a prefix without the symbol
        {u" 🔒 Plans\nwenk-locked:v1:AAAA\n"_s, false},
        {u"🔓 Plans\nwenk-locked:v1:AAAA\n"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases) EXPECT_EQ(LockManager::isLockedText(c.text), c.locked) << qPrintable(c.text);
}

TEST(LockManager, TitleIsTheFirstLineWithoutItsFirstCharacter)
{
    struct Case {
        QString text;
        QString title;
    };
    const Case cases[] = {
        {u"🔒 Plans\nwenk-locked:v1:AAAA\n"_s, u"Plans"_s},
        {u"🔒   Plans  \nwenk-locked:v1:AAAA\n"_s, u"Plans"_s},
        {u"\n\n🔒 Plans\nwenk-locked:v1:AAAA\n"_s, u"Plans"_s},        // leading empty lines
        {u"🔒\u00a0\tTwo  words\u2003\nx"_s, u"Two  words"_s},          // Unicode spaces and tabs
        {u"🔒\ufe0f Plans\n"_s, u"Plans"_s},                           // one user-perceived character
        {u"Xylophone"_s, u"ylophone"_s},                               // whatever the first character is
        {u"🔒 Plans\r\nwenk-locked:v1:AAAA\r\n"_s, u"Plans"_s},        // CR LF ends the line too
        {u"🔒 Plans\u2028more\nx"_s, u"Plans\u2028more"_s},            // only line feeds split
        {u"🔒 \nwenk-locked:v1:AAAA\n"_s, u"Locked Note"_s},
        {u"🔒"_s, u"Locked Note"_s},
        {u"x\nsecond"_s, u"Locked Note"_s},
        {u"\n\n"_s, u"Locked Note"_s},
        {u""_s, u"Locked Note"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(LockManager::lockedTitle(c.text), c.title) << qPrintable(c.text);
}


TEST_F(LockManagerFixture, LockSealsTheFileKeepsItsDateAndLeavesTheNoteOpen)
{
    const QDateTime before = QFileInfo(path(u"Plans.md"_s)).lastModified();
    const QDateTime modified = plans().modified;
    lockPlans();
    EXPECT_EQ(authenticator.reasons, QStringList{u"lock “Plans”"_s});
    const QString file = plansFile();
    EXPECT_TRUE(LockManager::isLockedText(file));
    EXPECT_TRUE(file.startsWith(u"🔒 Plans\nwenk-locked:v1:"_s));
    EXPECT_FALSE(file.contains(u"Zebrafalke"_s));
    EXPECT_EQ(plans().modified, modified);
    EXPECT_EQ(QFileInfo(path(u"Plans.md"_s)).lastModified(), before);
    EXPECT_EQ(manager->unlocked().value(plans().id), QString::fromUtf16(plansText));
    EXPECT_EQ(LockedBox::open(secrets.items.value(LockManager::keyService.toString()), file),
              QString::fromUtf16(plansText));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(LockManagerFixture, WhatIsAskedAndWhatIsLeftAlone)
{
    // A refused prompt changes nothing and says nothing.
    authenticator.answer = false;
    manager->lock(plans());
    answers();
    EXPECT_FALSE(LockManager::isLockedText(storedText()));
    EXPECT_TRUE(manager->unlocked().isEmpty());

    authenticator.answer = true;
    lockPlans();
    // Locking a locked note, or opening an open one, does not even ask.
    authenticator.reasons.clear();
    manager->lock(plans());
    manager->unlock(plans());
    answers();
    EXPECT_TRUE(authenticator.reasons.isEmpty());

    // Opening a plain note does not ask either.
    const Note plain = store->create(u"Plain"_s);
    manager->unlock(plain);
    answers();
    EXPECT_TRUE(authenticator.reasons.isEmpty());

    // After closing, opening asks with the locked title and gives the body
    // back; the key stays in memory, so the keyring is not asked again.
    const int reads = secrets.reads;
    manager->lockAll();
    EXPECT_FALSE(manager->isUnlocked(plans().id));
    manager->unlock(plans());
    ASSERT_TRUE(waitUntil([&] { return manager->isUnlocked(plans().id); }, 2000));
    EXPECT_EQ(authenticator.reasons, QStringList{u"unlock “Plans”"_s});
    EXPECT_EQ(manager->unlocked().value(plans().id), QString::fromUtf16(plansText));
    EXPECT_EQ(secrets.reads, reads);
}

TEST_F(LockManagerFixture, LockTakesTheTextAsItIsWhenThePromptAnswers)
{
    const QUuid id = plans().id;
    authenticator.before = [&] { store->updateText(id, u"Plans\nTyped behind the prompt\n"_s, true); };
    lockPlans();
    EXPECT_EQ(manager->unlocked().value(id), u"Plans\nTyped behind the prompt\n"_s);
    EXPECT_EQ(manager->open(storedText()), u"Plans\nTyped behind the prompt\n"_s);
}

TEST_F(LockManagerFixture, AnUnlockThatCannotOpenSaysSoAlike)
{
    lockPlans();
    manager->lockAll();
    const QString locked = storedText();
    struct Case {
        const char *name;
        QString text;
    };
    const Case cases[] = {
        {"another key", LockedBox::seal(QByteArray(32, 'z'), u"other"_s, u"Plans"_s)},
        {"damaged", locked.left(locked.size() - 6) + u"!!!\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        store->updateText(plans().id, c.text, false);
        manager->unlock(plans());
        ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 2000));
        EXPECT_EQ(alerts.value(0), u"Couldn’t unlock this note"_s);
        EXPECT_EQ(alerts.value(1), u"The key in your keyring doesn’t match this note. A note locked on another "
                                   u"computer opens only with that computer's key."_s);
        EXPECT_FALSE(manager->isUnlocked(plans().id));
    }
}

TEST_F(LockManagerFixture, AKeyringThatFailsLocksNothingAndStoresNothing)
{
    secrets.failing.insert(LockManager::keyService.toString(), u"The keyring is locked."_s);
    manager->lock(plans());
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 2000));
    EXPECT_EQ(alerts.value(0), u"Couldn’t lock this note"_s);
    EXPECT_TRUE(alerts.value(1).contains(u"The keyring is locked."_s));
    EXPECT_TRUE(secrets.added.isEmpty());
    EXPECT_EQ(storedText(), QString::fromUtf16(plansText));
    EXPECT_TRUE(manager->unlocked().isEmpty());
}

TEST_F(LockManagerFixture, EditsOfAnOpenNote)
{
    lockPlans();
    const QUuid id = plans().id;
    const QString sealed = storedText();
    // The same body writes nothing.
    manager->saveUnlockedEdit(id, QString::fromUtf16(plansText));
    EXPECT_EQ(storedText(), sealed);
    EXPECT_TRUE(store->dirty().isEmpty());

    // A new first line retitles the locked text and dates the note now.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    manager->saveUnlockedEdit(id, u"# Voyage\nBuy a boat.\n"_s);
    const QString edited = storedText();
    EXPECT_TRUE(edited.startsWith(u"🔒 Voyage\nwenk-locked:v1:"_s)) << edited.toStdString();
    EXPECT_EQ(plans().title(), u"Voyage"_s);
    EXPECT_GE(plans().modified, before);
    EXPECT_EQ(manager->open(edited), u"# Voyage\nBuy a boat.\n"_s);
    store->saveNow();
    EXPECT_EQ(plansFile(), edited);
    // A note that is not open takes no edits.
    manager->lockAll();
    manager->saveUnlockedEdit(id, u"ignored"_s);
    EXPECT_EQ(storedText(), edited);
    // What is derived from a locked note never comes from its sealed text.
    EXPECT_EQ(plans().wordCount(), 0);
    EXPECT_TRUE(plans().tags().isEmpty());
    EXPECT_EQ(plans().snippet(), u"Locked"_s);
}

TEST_F(LockManagerFixture, AnEditTheStoreCannotTakeStaysOpenUntilItLands)
{
    lockPlans();
    const Note note = plans();
    const QList<Note> all = store->notes();
    // The note is gone from the store for a while.
    QList<Note> without = all;
    without.removeIf([&](const Note &n) { return n.id == note.id; });
    store->setNotes(without);
    manager->saveUnlockedEdit(note.id, u"Plans\nfirst try\n"_s);
    manager->saveUnlockedEdit(note.id, u"Plans\nsecond try\n"_s);
    EXPECT_EQ(alerts.size(), 2); // told once
    EXPECT_EQ(alerts.value(0), u"Couldn’t save this locked note"_s);
    manager->lockAll();
    EXPECT_EQ(manager->unlocked().value(note.id), u"Plans\nsecond try\n"_s);

    // Back again: the next edit lands, and then the note closes.
    store->setNotes(all);
    manager->saveUnlockedEdit(note.id, u"Plans\nthird try\n"_s);
    EXPECT_EQ(manager->open(storedText()), u"Plans\nthird try\n"_s);
    manager->lockAll();
    EXPECT_TRUE(manager->unlocked().isEmpty());
    EXPECT_EQ(alerts.size(), 2);
}

TEST_F(LockManagerFixture, RemovingTheLock)
{
    lockPlans();
    const QUuid id = plans().id;
    manager->saveUnlockedEdit(id, u"Plans\nlatest\n"_s);
    // An open note gives its body in memory; it still asks.
    authenticator.reasons.clear();
    manager->removeLock(plans());
    ASSERT_TRUE(waitUntil([&] { return !manager->isUnlocked(id); }, 2000));
    EXPECT_EQ(authenticator.reasons, QStringList{u"remove the lock from “Plans”"_s});
    EXPECT_EQ(storedText(), u"Plans\nlatest\n"_s);

    // A closed one is opened for it.
    lockPlans();
    manager->lockAll();
    manager->removeLock(plans());
    ASSERT_TRUE(waitUntil([&] { return !LockManager::isLockedText(storedText()); }, 2000));
    EXPECT_EQ(storedText(), u"Plans\nlatest\n"_s);

    // One that can't be opened stays locked, and says why.
    store->updateText(id, LockedBox::seal(QByteArray(32, 'z'), u"x"_s, u"Plans"_s), false);
    manager->removeLock(plans());
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 2000));
    EXPECT_EQ(alerts.value(0), u"Couldn’t remove the lock"_s);
    EXPECT_EQ(alerts.value(1), LockAuthenticationError().description());
    EXPECT_TRUE(LockManager::isLockedText(storedText()));
}

TEST_F(LockManagerFixture, RelockInterval)
{
    struct Case {
        QVariant minutes;
        double seconds;
    };
    const Case cases[] = {
        {QVariant(), 300}, {QVariant(1), 60}, {QVariant(0.5), 30}, {QVariant(u"2"_s), 300}, {QVariant(0), 0},
    };
    for (const Case &c : cases) {
        defaults->set(LockManager::relockMinutesKey.toString(), c.minutes);
        EXPECT_DOUBLE_EQ(manager->relockInterval(), c.seconds) << c.minutes.toString().toStdString();
    }
    // Going away with nothing open arms nothing.
    Q_EMIT Platform::activation().didResignActive();
    EXPECT_EQ(manager->relockRemainingMs(), -1);
    // A text value waits the default five minutes.
    defaults->set(LockManager::relockMinutesKey.toString(), u"soon"_s);
    lockPlans();
    Q_EMIT Platform::activation().didResignActive();
    EXPECT_GT(manager->relockRemainingMs(), 299'000);
    // Coming back in time keeps the note open.
    Q_EMIT Platform::activation().didBecomeActive();
    EXPECT_EQ(manager->relockRemainingMs(), -1);
    EXPECT_TRUE(manager->isUnlocked(plans().id));
}

TEST_F(LockManagerFixture, AwayLongerThanTheIntervalCloses)
{
    defaults->set(LockManager::relockMinutesKey.toString(), 0.05);
    lockPlans();
    QElapsedTimer away;
    away.start();
    Q_EMIT Platform::activation().didResignActive();
    ASSERT_TRUE(waitUntil([&] { return !manager->isUnlocked(plans().id); }, 6000));
    EXPECT_GE(away.elapsed(), 2900);
    EXPECT_LE(away.elapsed(), 4000);
}

TEST_F(LockManagerFixture, ScreensLockingClosesEveryNote)
{
    lockPlans();
    int changes = 0;
    QObject::connect(manager.get(), &LockManager::unlockedChanged, [&] { ++changes; });
    ScreenLockWatch watch(false);
    QObject::connect(&watch, &ScreenLockWatch::screensLocked, manager.get(), &LockManager::lockAll);
    watch.screenSaverActiveChanged(false);
    watch.prepareForSleep(false);
    EXPECT_TRUE(manager->isUnlocked(plans().id));
    watch.screenSaverActiveChanged(true);
    EXPECT_TRUE(manager->unlocked().isEmpty());
    EXPECT_EQ(changes, 1);
    // Nothing open: nobody hears of it.
    watch.sessionLocked();
    EXPECT_EQ(changes, 1);
}

namespace {

// The files below `folder` whose bytes hold `word`, in UTF-8 or UTF-16.
QStringList filesHolding(const QString &folder, const QString &word)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray bytes = readFile(file);
        const QByteArray utf16(reinterpret_cast<const char *>(word.utf16()), word.size() * 2);
        if (bytes.contains(word.toUtf8()) || bytes.contains(utf16)) found.append(file);
    }
    return found;
}

} // namespace

TEST_F(LockManagerFixture, NoTraceOfTheBodyAfterLockingAndQuitting)
{
    const QString marker = u"Zebrafalke"_s;
    // Indexed and in the launch snapshot while plain.
    waitForIndex();
    store->saveNow();
    ASSERT_EQ(store->search(marker, store->notes()).size(), 1);

    lockPlans();
    manager->saveUnlockedEdit(plans().id, QString::fromUtf16(plansText) + u"More about the Zebrafalke.\n"_s);
    waitForIndex();
    EXPECT_TRUE(store->search(marker, store->notes()).isEmpty());
    // Quitting: pending writes land, the store and the index close.
    store->saveNow();
    manager.reset();
    settle();
    store.reset();
    NoteStore::searchIndexQueue().waitForDone();
    index.reset();

    const QString folders[] = {library.path(), data.path(), qEnvironmentVariable("XDG_CACHE_HOME"),
                               QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
    for (const QString &folder : folders) {
        if (folder.isEmpty()) continue;
        EXPECT_EQ(filesHolding(folder, marker), QStringList()) << folder.toStdString();
    }
}
