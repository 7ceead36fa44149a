#pragma once

#include "Store/NoteStoreFixture.h"

#include "Platform/NotificationCenter.h"
#include "Reminders/AlarmSound.h"
#include "Reminders/ReminderScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

namespace wenk::test {

// "- [ ] <text> @remind(2026-12-<day> <hh>:<mm>)"
inline QString remindLine(const QString &text, int hour, int minute, int day = 15)
{
    return QStringLiteral("- [ ] %1 @remind(2026-12-%2 %3:%4)")
        .arg(text)
        .arg(day, 2, 10, QChar(u'0'))
        .arg(hour, 2, 10, QChar(u'0'))
        .arg(minute, 2, 10, QChar(u'0'));
}

// A notification centre that shows nothing: it keeps what it was asked, and
// answers the authorization as told.
class FakeCenter : public NotificationCenter {
public:
    bool allow = true;
    int asked = 0;
    QList<NotificationRequest> shown;
    QStringList hidden;

    void requestAuthorization(std::function<void(bool)> done) override
    {
        ++asked;
        QTimer::singleShot(0, this, [this, done] { done(allow); });
    }
    void userCloses(const QString &key) { closed(key); }
    void answer(const QString &key, const QString &action) { respond(key, action); }
    void appear() { Q_EMIT serviceAppeared(); }

protected:
    void show(const NotificationRequest &request) override { shown.append(request); }
    void hide(const NotificationRequest &request) override { hidden.append(request.key); }
    bool playsSounds() const override { return true; }
};

// A clock that runs in real time from a moment the test sets.
class MovableClock {
public:
    explicit MovableClock(const QDateTime &start = QDateTime::currentDateTime()) { set(start); }
    void set(const QDateTime &moment)
    {
        m_base = moment;
        m_running.start();
    }
    QDateTime now() const { return m_base.addMSecs(m_running.elapsed()); }
    std::function<QDateTime()> function() const
    {
        return [this] { return now(); };
    }

private:
    QDateTime m_base;
    QElapsedTimer m_running;
};

// A library of notes, a store over it, a fake centre, a movable clock and a
// scheduler of its own that hears every change of the store's notes.
class ReminderFixture : public NoteStoreFixture {
protected:
    FakeCenter center;
    MovableClock clock;
    std::unique_ptr<ReminderScheduler> scheduler;
    int rebuilds = 0;
    int pendingChanges = 0;

    void SetUp() override
    {
        NoteStoreFixture::SetUp();
        AlarmSound::setFolders(
            {QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../share/wenk-halvira/sounds"))});
        QObject::connect(&center, &NotificationCenter::pendingChanged, [this] { ++pendingChanges; });
        center.setClock(clock.function());
    }

    void TearDown() override
    {
        scheduler.reset();
        NoteStoreFixture::TearDown();
        AlarmSound::setFolders({});
    }

    // Opens the library with `files` (name → text) and makes the scheduler.
    void openLibrary(const QList<std::pair<QString, QString>> &files)
    {
        for (const auto &[name, text] : files) writeFile(path(name), text.toUtf8());
        makeStore();
        open();
        scheduler = std::make_unique<ReminderScheduler>();
        scheduler->setStore(store.get());
        scheduler->setCenter(&center);
        scheduler->setDefaults(defaults.get());
        scheduler->setClock(clock.function());
        QObject::connect(store.get(), &NoteStore::notesChanged, scheduler.get(), &ReminderScheduler::scheduleSoon);
        QObject::connect(scheduler.get(), &ReminderScheduler::rebuilt, [this] { ++rebuilds; });
    }

    // Starts the scheduler and waits for its first rebuild.
    void start()
    {
        scheduler->start();
        ASSERT_TRUE(waitUntil([&] { return rebuilds >= 1 && !scheduler->isRebuilding(); }, 5000));
    }

    // Waits for `n` more rebuilds than there have been.
    bool waitRebuilds(int before, int n = 1, int timeoutMs = 5000)
    {
        return waitUntil([&] { return rebuilds >= before + n && !scheduler->isRebuilding(); }, timeoutMs);
    }

    const Note &noteNamed(const QString &name) const
    {
        const Note *note = noteAt(name);
        if (!note) throw std::runtime_error("no note " + name.toStdString());
        return *note;
    }

    QStringList pendingTimes() const
    {
        QStringList out;
        for (const NotificationRequest &r : center.pendingRequests()) out.append(r.date.toString(QStringLiteral("HH:mm")));
        out.sort();
        return out;
    }
};

} // namespace wenk::test
