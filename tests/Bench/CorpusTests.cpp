/*
 * Checks the generator that writes a folder of sample notes for benchmarks. The output has to
 * depend on its parameters alone, so that measurements can be compared between runs, and it has to
 * contain the kinds of content that make real notes costly to parse. Both tests write to temporary
 * folders and look at nothing but the resulting files and the returned statistics.
 */
#include "Corpus.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Relative path -> SHA-256 of the content, for the whole folder.
QMap<QString, QByteArray> digest(const QString &root)
{
    QMap<QString, QByteArray> out;
    // Hidden files are included, so a stray one would change the digest as well.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The root is cut from the path, since two temporary folders have different names and
        // their digests could never be equal otherwise.
        out.insert(path.mid(root.size()), QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    }
    return out;
}

} // namespace

TEST(Corpus, TenThousandNotesAreReproducible)
{
    TempDir a, b;
    auto stats = bench::generateCorpus(a.path(), {10000, 42, -1});
    bench::generateCorpus(b.path(), {10000, 42, -1});
    EXPECT_EQ(stats.files, 10000);
    const auto first = digest(a.path());
    EXPECT_EQ(first.size(), 10000);
    EXPECT_EQ(first, digest(b.path())) << "the same seed must give the same bytes";
}

TEST(Corpus, NotesLookLikeRealNotes)
{
    TempDir dir;
    auto stats = bench::generateCorpus(dir.path(), {3000, 7, -1});
    QByteArray all;
    int crlf = 0, large = 0, nested = 0;
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = readFile(path);
        crlf += bytes.contains("\r\n");
        large += bytes.size() >= 1024 * 1024;
        // Two slashes after the root mean a note at least two folders deep, such as a/b/c.md.
        nested += path.mid(dir.path().size() + 1).count(u'/') >= 2;
        // A sample of about 20 million bytes is enough to find the markers below and keeps memory
        // use bounded.
        if (all.size() < 20'000'000) all += bytes;
    }
    EXPECT_EQ(large, 1);
    EXPECT_GT(crlf, 0);
    EXPECT_GT(nested, 0);
    for (const char *needle : {"- [ ] ", "- [x] ", "@today", "@remind(2026-12-01 09:00)", "@every(week)", "#work",
                               "#a/b", "#two words#", "[[", "](", "```", "| --- |", "# "})
        EXPECT_TRUE(all.contains(needle)) << needle;
    // That is more than 300 bytes a note on average, 900,000 in total.
    EXPECT_GT(stats.bytes, 3000 * 300);

    TempDir other;
    bench::generateCorpus(other.path(), {50, 8, 0});
    EXPECT_NE(digest(other.path()), digest(dir.path()));
}
