/*
 * Gives window tests a real NoteStore in temporary folders, with in-memory doubles for appearance
 * and locks and a clock moved by hand. SetUp makes the defaults and the store but loads no
 * library: a test picks a built-in, folder or synced one, then calls makeModel for a model and
 * router on it. The services are passed on as raw pointers to fixture members, so TearDown takes
 * things apart in the reverse order of their making.
 */
#pragma once

#include "Appearance/ColorScheme.h"
#include "Database/LocalStore.h"
#include "Database/SyncedLibrary.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"
#include "Window/CommandRouter.h"
#include "Window/MainWindowModel.h"
#include "Window/NoteLocks.h"
#include "support/ManualClock.h"
#include "Platform/WindowClock.h"

#include "support/RecordingUi.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QMap>

#include <memory>

namespace wenk {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// SidebarItem; failed comparisons then print the item's key.
inline void PrintTo(const SidebarItem &item, std::ostream *os) { *os << item.key().toStdString(); }
} // namespace wenk

namespace wenk::test {

using namespace Qt::StringLiterals;

class FixedAppearance : public SystemAppearance {
public:
    ColorScheme scheme = ColorScheme::light;
    ColorScheme colorScheme() const override { return scheme; }
    void set(ColorScheme value)
    {
        // Stored before the signal, so a slot that calls colorScheme() already gets the new value.
        scheme = value;
        Q_EMIT colorSchemeChanged(value);
    }
};

// Open locked notes held in memory; sealing fails on request.
class FakeLocks : public NoteLocks {
public:
    // Text by note id; an id in here counts as unlocked. A test fills it directly, since unlock,
    // lock and removeLock just log the call and leave it alone.
    QHash<QUuid, QString> open;
    QStringList calls;
    bool failSaving = false;

    bool isUnlocked(const QUuid &id) const override { return open.contains(id); }
    std::optional<QString> unlockedText(const QUuid &id) const override
    {
        if (!open.contains(id)) return std::nullopt;
        return open.value(id);
    }
    void unlock(const Note &note) override { calls << u"unlock "_s + note.title(); }
    void lock(const Note &note) override { calls << u"lock "_s + note.title(); }
    void removeLock(const Note &note) override { calls << u"removeLock "_s + note.title(); }
    void lockAll() override
    {
        calls << u"lockAll"_s;
        // Emptied before changed() goes out, so listeners that ask again find every note locked.
        open.clear();
        Q_EMIT changed();
    }
    void saveUnlockedEdit(const QUuid &id, const QString &text) override
    {
        // Thrown before the insert, so a failed save leaves the earlier text in place.
        if (failSaving) throw Error(u"The note could not be sealed."_s);
        open.insert(id, text);
    }
};

// Runs `turns` turns of the main queue: the work each turn posts waits for the next.
inline void turns(int count)
{
    // Delivers queued calls for all receivers and nothing else. Timers, paint events and deferred
    // deletes stay pending, so a test that depends on those needs waitUntil or spin.
    for (int i = 0; i < count; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A store over a private library folder and data folder, the window's model
// on it with a manual clock, its own event bus and command router.
class WindowFixture : public ::testing::Test {
protected:
    TempDir library;
    TempDir data;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;
    FixedAppearance appearance;
    ManualClock clock;
    FakeLocks locks;
    AppEvents events;
    RecordingUi ui;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<CommandRouter> router;

    void SetUp() override
    {
        // Made first because the store's options take its pointer. Both live under the temporary
        // data folder.
        defaults = std::make_unique<Defaults>(u"test.window"_s, data.file(u"config"_s));
        store = std::make_unique<NoteStore>(NoteStoreOptions{defaults.get(), false, data.file(u"data"_s), {}});
    }

    void TearDown() override
    {
        // The router is built on the model and the model on the store, hence this order.
        router.reset();
        model.reset();
        if (store) {
            // Loading and scanning must end before the store goes. On a timeout the assertion
            // returns from here, and the store is left to its unique_ptr.
            ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
        }
        store.reset();
    }

    // The built-in library holding notes with these texts, newest first.
    QList<QUuid> builtIn(const QStringList &texts)
    {
        store->loadBuiltIn();
        QList<Note> notes;
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // Each note's second date is 60 seconds before the last one's: three texts get base, base
        // - 60 s and base - 120 s, so the first text is the newest. The returned ids keep the
        // order of `texts`.
        for (qsizetype i = 0; i < texts.size(); ++i)
            notes.append(Note(QUuid::createUuid(), texts[i], base, base.addSecs(-60 * i)));
        store->setNotes(notes);
        QList<QUuid> ids;
        for (const Note &note : notes) ids.append(note.id);
        return ids;
    }

    // A folder library of these files (relative path to text), loaded.
    void folderLibrary(const QMap<QString, QString> &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it) writeFile(library.file(it.key()), it.value().toUtf8());
        store->openFolder(library.path());
        // The assertion leaves just this helper: after a timeout the test body still runs on, with
        // the failure recorded.
        ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    }

    // The synced library over "Synced.sqlite" in the data folder, holding
    // the sample notes (Work and Work/Projects among their folders).
    void syncedLibrary()
    {
        const auto database = LocalStore::open(data.file(u"Synced.sqlite"_s));
        ASSERT_TRUE(database);
        SyncedLibrary::seedSampleLibrary(*database, 3);
        store->openSynced(database);
        ASSERT_TRUE(store->library().isSynced());
    }

    // The note whose title is `title`.
    Note noteTitled(const QString &title) const
    {
        for (const Note &note : store->notes())
            if (note.title() == title) return note;
        // ASSERT macros cannot be used in a function that returns a value, so a miss is recorded
        // here and a default Note is returned.
        ADD_FAILURE() << "no note " << title.toStdString();
        return {};
    }

    // The id of the note stored at this path, given relative to the library folder. No match gives
    // a null id and records no failure.
    QUuid idOf(const QString &relative) const
    {
        for (const Note &note : store->notes()) {
            if (note.filePath() == library.file(relative)) return note.id;
        }
        return {};
    }

    MainWindowModel &makeModel(bool appear = true)
    {
        // The old router refers to the old model, so it goes before that model is replaced.
        router.reset();
        model = std::make_unique<MainWindowModel>(
            MainWindowModel::Services{store.get(), defaults.get(), &appearance, &clock, &locks, &events});
        router = std::make_unique<CommandRouter>(*model);
        // With `appear` false the test calls appear() itself, after arranging what should be there
        // beforehand.
        if (appear) model->appear();
        turns(3);
        return *model;
    }

    void send(const QString &command) { sendCommand(command, events); }

    // Titles in the model's own order; makeModel must have run, as `model` is null before it.
    QStringList visibleTitles() const
    {
        QStringList titles;
        for (const Note &note : model->visibleNotes()) titles << note.title();
        return titles;
    }
};

} // namespace wenk::test
