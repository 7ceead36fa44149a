#pragma once

#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Store/NoteStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace wenk::test {

// Sets a file's modification date (to the millisecond).
inline void setModified(const QString &path, const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ms / 1000;
    times[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Collects the store's system log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        Platform::setSystemLogSink([this](const QString &line) { m_lines.append(line); });
    }
    ~LogCapture() { Platform::setSystemLogSink({}); }
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// A library folder, a private data folder and preferences, and a store over
// them that opens nothing by itself.
class NoteStoreFixture : public ::testing::Test {
protected:
    TempDir library;
    TempDir data;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<NoteStore> store;

    void SetUp() override
    {
        defaults = std::make_unique<Defaults>(QStringLiteral("test.store"), data.file(QStringLiteral("config")));
    }

    void TearDown() override
    {
        // Background work of this test must not run into the next one.
        if (store) settle();
        store.reset();
    }

    NoteStoreOptions options(bool openLast = false) const
    {
        return NoteStoreOptions{defaults.get(), openLast, data.file(QStringLiteral("data"))};
    }

    NoteStore &makeStore(bool openLast = false)
    {
        if (store) settle();
        // One store per data folder at a time.
        store.reset();
        store = std::make_unique<NoteStore>(options(openLast));
        return *store;
    }

    // Waits until no load or background rescan is under way.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !store->isScanning(); }, 20000));
    }

    void open(const QString &folder = {})
    {
        store->openFolder(folder.isEmpty() ? library.path() : folder);
        settle();
    }

    QString path(const QString &relative) const { return library.file(relative); }

    const Note *noteAt(const QString &relative) const
    {
        for (const Note &note : store->notes())
            if (note.filePath() == library.file(relative)) return &note;
        return nullptr;
    }

    QStringList titles() const
    {
        QStringList out;
        for (const Note &note : store->notes()) out.append(note.title());
        out.sort();
        return out;
    }
};

} // namespace wenk::test
