#include "NoteStoreFixture.h"

#include "Platform/FileIO.h"
#include "Platform/PropertyList.h"
#include "Store/LibrarySnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

Note::Snapshot record(const QString &file, const QString &text)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    Note note(QUuid::createUuid(), text, when, when.addSecs(60), file);
    return *note.snapshot();
}

} // namespace

TEST(LibrarySnapshot, WritesAndReadsItsFile)
{
    TempDir data, root;
    LibrarySnapshot snapshot;
    snapshot.root = root.path();
    snapshot.folders = {u"A"_s, u"A/B"_s};
    snapshot.notes = {record(root.file(u"A/one.md"_s), u"# One\n- [ ] task @today #tag [[Link]]"_s),
                      record(root.file(u"two.md"_s), u"two"_s)};
    LibrarySnapshot::write(snapshot, root.path(), data.path());

    const QString file = LibrarySnapshot::fileURL(root.path(), data.path());
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(QRegularExpression(u"/Snapshots/[0-9a-f]{1,16}\\.plist$"_s).match(file).hasMatch());
    // Two spellings of one folder share the file.
    EXPECT_EQ(LibrarySnapshot::fileURL(root.path() + u"/A/.."_s, data.path()), file);
    const auto read = LibrarySnapshot::read(root.path() + u"/"_s, data.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, snapshot);
}

TEST(LibrarySnapshot, FilesThatDoNotFitAreIgnored)
{
    TempDir data, root, other;
    const QString file = LibrarySnapshot::fileURL(root.path(), data.path());
    LibrarySnapshot good;
    good.root = root.path();
    good.notes = {record(root.file(u"a.md"_s), u"a"_s)};
    const QVariantMap encoded = good.encoded();

    struct Case {
        const char *name;
        std::optional<QByteArray> data;
    };
    QVariantMap version2 = encoded, noNotes = encoded, otherRoot = encoded, badNote = encoded;
    version2.insert(u"version"_s, 2);
    noNotes.remove(u"notes"_s);
    otherRoot.insert(u"root"_s, other.path());
    badNote.insert(u"notes"_s, QVariantList{QVariantMap{{u"id"_s, u"x"_s}}});
    const QList<Case> cases = {
        {"version 2", PropertyList::encodeBinary(version2)},
        {"no notes", PropertyList::encodeBinary(noNotes)},
        {"another root", PropertyList::encodeBinary(otherRoot)},
        {"a broken record", PropertyList::encodeBinary(badNote)},
        {"not a property list", QByteArray("garbage")},
        {"no file", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (c.data) {
            FileIO::createDirectory(QFileInfo(file).absolutePath());
            FileIO::writeData(*c.data, file);
        }
        EXPECT_FALSE(LibrarySnapshot::read(root.path(), data.path()));
    }
}

TEST(LibrarySnapshot, RecordsOutsideTheRootAreDropped)
{
    TempDir data, root;
    LibrarySnapshot snapshot;
    snapshot.root = root.path();
    snapshot.notes = {record(root.file(u"inside.md"_s), u"inside"_s), record(u"/etc/passwd"_s, u"x"_s),
                      record(root.file(u"../escape.md"_s), u"x"_s), record(root.path() + u"x/y.md"_s, u"x"_s)};
    LibrarySnapshot::write(snapshot, root.path(), data.path());
    const auto read = LibrarySnapshot::read(root.path(), data.path());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->notes.size(), 1);
    EXPECT_EQ(read->notes.first().path, root.file(u"inside.md"_s));
}

using LaunchSnapshot = NoteStoreFixture;

TEST_F(LaunchSnapshot, SecondOpenShowsTheSnapshotThenTheScanCorrectsIt)
{
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    for (const char *name : {"same.md", "Sub/kept.md", "edited.md", "deleted.md"}) {
        writeFile(path(QString::fromUtf8(name)), QByteArray("# ") + name);
        setModified(path(QString::fromUtf8(name)), base);
    }
    defaults->set(u"pins:"_s + library.path(), QStringList{u"Sub/kept.md"_s});
    makeStore();
    open();
    ASSERT_EQ(store->notes().size(), 4);
    QHash<QString, QUuid> ids;
    for (const Note &note : store->notes()) ids.insert(*note.filePath(), note.id);
    const QStringList before = titles();
    store->saveNow();
    ASSERT_TRUE(QFile::exists(LibrarySnapshot::fileURL(library.path(), store->dataFolder())));
    store.reset();

    // Meanwhile, on disk.
    writeFile(path(u"edited.md"_s), "# edited again");
    setModified(path(u"edited.md"_s), base.addSecs(10));
    ASSERT_TRUE(QFile::remove(path(u"deleted.md"_s)));
    writeFile(path(u"added.md"_s), "# added");
    QDir().mkpath(path(u"New folder"_s));

    makeStore();
    const qint64 readsBefore = NoteStore::fileReads();
    std::optional<qint64> readsWhenShown;
    QStringList shown;
    QObject context;
    QObject::connect(store.get(), &NoteStore::notesChanged, &context, [&] {
        if (readsWhenShown || store->notes().isEmpty()) return;
        readsWhenShown = NoteStore::fileReads() - readsBefore;
        shown = titles();
        EXPECT_EQ(store->bodies()->sourceReads(), 0);
        for (const Note &note : store->notes()) EXPECT_EQ(note.id, ids.value(*note.filePath()));
        EXPECT_TRUE(noteAt(u"Sub/kept.md"_s)->pinned);
    });
    open();

    ASSERT_TRUE(readsWhenShown);
    EXPECT_EQ(*readsWhenShown, 0);
    EXPECT_EQ(shown, before);

    // The rescan that follows read the two files that changed, nothing else.
    EXPECT_EQ(NoteStore::fileReads() - readsBefore, 2);
    EXPECT_EQ(titles(), (QStringList{u"Sub/kept.md"_s, u"added"_s, u"edited again"_s, u"same.md"_s}));
    EXPECT_EQ(noteAt(u"edited.md"_s)->id, ids.value(path(u"edited.md"_s)));
    EXPECT_EQ(noteAt(u"same.md"_s)->id, ids.value(path(u"same.md"_s)));
    EXPECT_EQ(store->folders(), (QSet<QString>{u"Sub"_s, u"New folder"_s}));
    EXPECT_TRUE(noteAt(u"Sub/kept.md"_s)->pinned);
}
