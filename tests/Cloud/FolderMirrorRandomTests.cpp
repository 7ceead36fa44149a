// The folder mirror under random edits on both sides: the folder changed the
// ways people and programs change it (in place, by a temporary renamed over,
// touched, moved, folders renamed, deleted), the database by a second writer,
// and the mirror's process dying now and then, mid-pass too. After every
// round the two sides must agree: each note one file with its text, each
// file one note, and no word lost that its side did not remove.
#include "Cloud/FolderMirror.h"

#include "Database/LocalStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Thrown from a test hook: the mirror's process ends there.
struct Died : std::runtime_error {
    Died() : std::runtime_error("the mirror died") {}
};

class MirrorWorld {
public:
    MirrorWorld(quint32 seed, const QString &parent)
        : m_random(seed), m_root(parent + u"/Notes"_s), m_database(parent + u"/Library.sqlite"_s)
    {
        QDir().mkpath(m_root);
        m_app = LocalStore::open(m_database);
        restart();
    }

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            const int kind = pick(10);
            if (kind < 4) editFolder();
            else if (kind < 7) editDatabase();
            else if (kind < 9) pass();
            else restart();
        }
    }

    // Passes until nothing changes, then checks that both sides agree.
    void settle()
    {
        m_mirror->afterScan = nullptr;
        m_mirror->beforeReplace = nullptr;
        bool quiet = false;
        for (int i = 0; i < 6 && !quiet; ++i) quiet = m_mirror->runPass().isEmpty();
        ASSERT_TRUE(quiet) << "the passes never came to rest";

        QMap<QString, QString> files;
        QDirIterator it(m_root, {u"*.md"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(file.mid(m_root.size() + 1), QString::fromUtf8(readFile(file)));
        }
        QMap<QString, QString> notes;
        for (const StoredNote &note : m_app->allNotes()) {
            EXPECT_FALSE(notes.contains(note.relPath)) << "two notes at " << note.relPath.toStdString();
            notes.insert(note.relPath, note.body);
        }
        EXPECT_EQ(notes.keys(), files.keys()) << "each note one file, each file one note";
        for (auto note = notes.cbegin(); note != notes.cend(); ++note)
            EXPECT_EQ(files.value(note.key()), note.value()) << note.key().toStdString();

        QString everything;
        for (const QString &text : std::as_const(notes)) everything += text;
        for (const QString &marker : std::as_const(m_required))
            EXPECT_TRUE(everything.contains(marker + u'\n')) << marker.toStdString() << " was lost";
    }

private:
    int pick(int n) { return int(m_random() % quint32(n)); }

    QString marker()
    {
        QString word = u"marker%1"_s.arg(++m_markers);
        m_required.insert(word);
        return word;
    }

    // Words of a text that is going away: they may go with it.
    void mayLose(const QString &text)
    {
        static const QRegularExpression words(u"marker\\d+"_s);
        for (auto match = words.globalMatch(text); match.hasNext();) m_required.remove(match.next().captured());
    }

    QString freshName()
    {
        static const QStringList folders{QString(), u"Work/"_s, u"Home/Plans/"_s};
        return folders[pick(int(folders.size()))] + u"note %1.md"_s.arg(++m_names);
    }

    QStringList diskFiles() const
    {
        QStringList found;
        QDirIterator it(m_root, {u"*.md"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) found.append(it.next());
        found.sort();
        return found;
    }

    QString path(const QString &rel) const { return m_root + u'/' + rel; }

    void editFolder()
    {
        const QStringList files = diskFiles();
        const int kind = files.isEmpty() ? 0 : pick(7);
        const QString file = files.isEmpty() ? QString() : files[pick(int(files.size()))];
        switch (kind) {
        case 0: { // a new file
            const QString rel = freshName();
            QDir().mkpath(QFileInfo(path(rel)).absolutePath());
            writeFile(path(rel), (u"# New\n"_s + marker() + u'\n').toUtf8());
            break;
        }
        case 1: { // appended in place
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::Append));
            out.write((marker() + u'\n').toUtf8());
            break;
        }
        case 2: { // saved whole through a temporary renamed over it
            const QByteArray text = readFile(file) + (marker() + u'\n').toUtf8();
            const QString temporary = QFileInfo(file).absolutePath() + u"/.saving"_s;
            writeFile(temporary, text);
            ASSERT_TRUE(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) == 0);
            break;
        }
        case 3: { // touched
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            times[1].tv_sec += 1 + pick(100);
            ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0);
            break;
        }
        case 4: { // moved to a new name
            const QString to = path(freshName());
            QDir().mkpath(QFileInfo(to).absolutePath());
            ASSERT_TRUE(QFile::rename(file, to));
            break;
        }
        case 5: { // its folder renamed
            const QString folder = QFileInfo(file).absolutePath();
            if (folder == m_root) break;
            const QString to = QFileInfo(folder).absolutePath() + u"/Folder %1"_s.arg(++m_names);
            ASSERT_TRUE(QDir().rename(folder, to));
            break;
        }
        case 6: // deleted
            mayLose(QString::fromUtf8(readFile(file)));
            ASSERT_TRUE(QFile::remove(file));
            break;
        }
    }

    void editDatabase()
    {
        const QList<StoredNote> notes = m_app->allNotes();
        const QDateTime now = QDateTime::currentDateTime();
        const int kind = notes.isEmpty() ? 0 : pick(4);
        const StoredNote note = notes.isEmpty() ? StoredNote() : notes[pick(int(notes.size()))];
        switch (kind) {
        case 0:
            m_app->createNote(u"# Typed\n"_s + marker() + u'\n', freshName(), QUuid::createUuid(), now);
            break;
        case 1:
            m_app->saveBody(note.id, note.body + marker() + u'\n', now, 0);
            break;
        case 2:
            m_app->setRelPath(note.id, freshName(), now);
            break;
        case 3:
            mayLose(note.body);
            m_app->removeNote(note.id, now);
            break;
        }
    }

    void pass()
    {
        // Now and then the process ends between a pass's look and its writes.
        const int dies = pick(6);
        m_mirror->afterScan = dies == 0 ? std::function<void()>([] { throw Died(); }) : nullptr;
        m_mirror->beforeReplace = dies == 1 ? std::function<void(const QString &)>([](const QString &) { throw Died(); })
                                            : nullptr;
        try {
            m_mirror->importChanges();
            m_mirror->exportChanges();
        } catch (const Died &) {
            restart();
        }
    }

    // The mirror's process starts again with its database from the disk.
    void restart()
    {
        m_mirror.reset();
        m_store.reset();
        m_store = LocalStore::open(m_database);
        m_mirror = FolderMirror::make(m_root, m_store, u"Work Mac"_s, FolderMirror::DeleteMode::remove);
    }

    std::mt19937 m_random;
    QString m_root;
    QString m_database;
    std::shared_ptr<LocalStore> m_app; // the second writer: the app's edits
    std::shared_ptr<LocalStore> m_store;
    std::shared_ptr<FolderMirror> m_mirror;
    int m_markers = 0;
    int m_names = 0;
    QSet<QString> m_required;
};

class FolderMirrorRandomTest : public ::testing::TestWithParam<int> {};

TEST_P(FolderMirrorRandomTest, BothSidesAgreeAndNoWordIsLost)
{
    const QString replay = qEnvironmentVariable("WENK_SYNC_SEED");
    const quint32 seed = replay.isEmpty() ? 5600 + quint32(GetParam()) : replay.toUInt();
    std::printf("[ seed ] FolderMirrorRandomTest WENK_SYNC_SEED=%u\n", seed);
    std::fflush(stdout);
    SCOPED_TRACE("WENK_SYNC_SEED=" + std::to_string(seed));
    TempDir dir;
    MirrorWorld world(seed, dir.path());
    for (int round = 0; round < 4; ++round) {
        world.run(60);
        world.settle();
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FolderMirrorRandomTest,
                         ::testing::Range(0, qEnvironmentVariableIsEmpty("WENK_SYNC_SEED") ? rounds(6) : 1));

} // namespace
