/*
 * Checks a store of typed values that keeps each domain in a JSON file of its own inside a given
 * folder. Values are set through one Defaults object and read through a second one on the same
 * folder, so they have to come from the disk and not from memory. The typed getters return the
 * caller's default, or nothing, when a key is absent or its value does not fit. The last test
 * looks only at the path of the shared standard() store and writes nothing.
 */
#include "Platform/Defaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

TEST(Defaults, ValuesKeepTheirTypesAcrossReload)
{
    TempDir dir;
    // The 250 milliseconds count: a date stored in whole seconds would fail the comparison after
    // the reload.
    const QDateTime when = QDateTime(QDate(2026, 12, 1), QTime(9, 30, 15, 250));
    const QVariantMap nested = {{u"a"_s, 1}, {u"b"_s, u"x"_s}};
    {
        // The block ends this object's life before the second one opens the file, so whatever it
        // wrote is on disk by then.
        Defaults d(u"test.domain"_s, dir.path());
        d.set(u"flag"_s, true);
        d.set(u"count"_s, 42);
        // A whole number held as a double. JSON has a single number type, so the store has to keep
        // the difference itself; the typeId check below would otherwise see an integer.
        d.set(u"ratio"_s, 2.0);
        d.set(u"half"_s, 0.5);
        d.set(u"name"_s, u"Notes"_s);
        d.set(u"recentFolders"_s, QStringList{u"/home/a/Notes"_s, u"/home/a/Work"_s});
        d.set(u"when"_s, when);
        // The length is given because the first byte is zero: taken as a C string, the literal
        // would be empty. The bytes are also not valid UTF-8, so they cannot be stored as plain
        // text.
        d.set(u"blob"_s, QByteArray("\x00\x01\xff", 3));
        d.set(u"nested"_s, nested);
        d.set(u"pins:/home/a/Notes"_s, QStringList{u"/home/a/Notes/x.md"_s});
        // Slashes and dots are ordinary characters of a key, not a path into nested values.
        d.set(u"a/b.c"_s, u"slash"_s);
    }
    Defaults d(u"test.domain"_s, dir.path());
    EXPECT_EQ(d.object(u"flag"_s).typeId(), QMetaType::Bool);
    EXPECT_TRUE(d.boolValue(u"flag"_s));
    EXPECT_EQ(d.integerValue(u"count"_s), 42);
    EXPECT_EQ(d.object(u"ratio"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(d.doubleValue(u"half"_s), 0.5);
    EXPECT_EQ(d.stringValue(u"name"_s), u"Notes"_s);
    EXPECT_EQ(d.stringList(u"recentFolders"_s), (QStringList{u"/home/a/Notes"_s, u"/home/a/Work"_s}));
    EXPECT_EQ(d.dateValue(u"when"_s), when);
    EXPECT_EQ(d.object(u"blob"_s).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.object(u"nested"_s).toMap().value(u"b"_s).toString(), u"x"_s);
    EXPECT_EQ(d.stringList(u"pins:/home/a/Notes"_s), QStringList{u"/home/a/Notes/x.md"_s});
    EXPECT_EQ(d.stringValue(u"a/b.c"_s), u"slash"_s);
    // Absent keys give the caller's default.
    EXPECT_TRUE(d.boolValue(u"missing"_s, true));
    EXPECT_EQ(d.integerValue(u"missing"_s, 7), 7);
    EXPECT_FALSE(d.stringValue(u"missing"_s));
    // The key exists but holds a string; it is not wrapped into a list of one.
    EXPECT_FALSE(d.stringList(u"name"_s));
}

// A damaged or hand-edited file: numbers no qint64 holds, and numbers that
// are not finite, read as the caller's default.
TEST(Defaults, NumbersOutOfRangeReadAsTheDefault)
{
    TempDir dir;
    {
        Defaults d(u"test.domain"_s, dir.path());
        d.set(u"huge"_s, 1e300);
        // This is 2^63, one more than the largest qint64, while -2^63 below is exactly the
        // smallest and must still be read.
        d.set(u"edge"_s, 9223372036854775808.0);
        d.set(u"low"_s, -1e19);
        d.set(u"last"_s, -9223372036854775808.0);
        // Stored as text, since JSON has no number for either; a plain conversion of these strings
        // to double would give a value that is not finite.
        d.set(u"nan"_s, u"nan"_s);
        d.set(u"inf"_s, u"inf"_s);
    }
    const Defaults d(u"test.domain"_s, dir.path());
    for (const QString &key : {u"huge"_s, u"edge"_s, u"low"_s})
        EXPECT_EQ(d.integerValue(key, 7), 7) << key.toStdString();
    EXPECT_EQ(d.integerValue(u"last"_s, 7), std::numeric_limits<qint64>::min());
    EXPECT_EQ(d.doubleValue(u"nan"_s, 0.5), 0.5);
    EXPECT_EQ(d.doubleValue(u"inf"_s, 0.5), 0.5);
    // 1e300 is too large only for an integer; as a double it is an ordinary value.
    EXPECT_EQ(d.doubleValue(u"huge"_s, 0.5), 1e300);
}

TEST(Defaults, ChangedFiresOncePerRealChange)
{
    TempDir dir;
    Defaults d(u"test.domain"_s, dir.path());
    QSignalSpy spy(&d, &Defaults::changed);
    d.set(u"k"_s, 1);
    d.set(u"k"_s, 1);
    d.set(u"k"_s, 2);
    d.remove(u"k"_s);
    d.remove(u"k"_s);
    d.set(u"flag"_s, true);
    d.set(u"flag"_s, 1); // a different type is a change
    // The five are: 1, then 2, the first remove, true, and the integer 1 in place of true. Setting
    // 1 again and removing an absent key are silent.
    ASSERT_EQ(spy.count(), 5);
    EXPECT_EQ(spy.at(0).at(0).toString(), u"k"_s);
    EXPECT_FALSE(d.contains(u"k"_s));
}

TEST(Defaults, UnreadableFileIsKeptAside)
{
    TempDir dir;
    const QString path = dir.file(u"test.domain.json"_s);
    writeFile(path, "{ not json");
    Defaults d(u"test.domain"_s, dir.path());
    EXPECT_FALSE(d.contains(u"x"_s));
    EXPECT_EQ(readFile(path), "{ not json") << "reading alone must not touch the file";
    d.set(u"x"_s, true);
    // The first write moves the unreadable content to a second name before a new file takes its
    // place, so nothing of it is lost.
    EXPECT_EQ(readFile(path + u".corrupt"_s), "{ not json");
    EXPECT_TRUE(Defaults(u"test.domain"_s, dir.path()).boolValue(u"x"_s));
}

TEST(Defaults, PersistentDomainReadsAnotherDomain)
{
    TempDir dir;
    // A domain that has no file gives no value at all, which differs from an empty map.
    EXPECT_FALSE(Defaults::persistentDomain(u"other"_s, dir.path()));
    // The temporary object is gone at the end of this statement, so the value is in the file when
    // the next line reads it.
    Defaults(u"other"_s, dir.path()).set(u"editorFont"_s, u"Mono"_s);
    auto domain = Defaults::persistentDomain(u"other"_s, dir.path());
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->value(u"editorFont"_s).toString(), u"Mono"_s);
}

TEST(Defaults, StandardLivesInTheConfigurationFolder)
{
    EXPECT_TRUE(Defaults::standard().filePath().endsWith(u"/fm.dask.wenkhalvira.json"_s));
    EXPECT_TRUE(Defaults::standard().filePath().startsWith(QDir::homePath()));
}
